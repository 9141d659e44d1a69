// quill_screenshot OUTPUT.png [CHART.png [TOP.png]]: renders the main window on whatever profile
// the environment names (scripts/screenshot.sh points it at the demo world) and saves it as a
// PNG, the disk-use picture on its own when a second file is named (an empty name skips it), and
// the top of the window down to the version table's first rows when a third is named (for the
// bar that tells of Steam's updates). Every question is declined,
// so the picture shows the state before the user does anything.

#include "app/AppPaths.h"
#include "ui/Dialogs.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QStatusBar>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

class DecliningDialogs : public Dialogs {
public:
    // The one question answered Yes (for the disk-use picture after a dedup).
    QString accepted;

    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString& title,
                                        const QString&, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton) override {
        if (title == accepted && buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Yes;
        return buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
    }
    int choose(QWidget*, QMessageBox::Icon, const QString&, const QString&,
               const QList<DialogButton>&, int) override {
        return -1;
    }
    int chooseItems(QWidget*, const QString&, const QString&, const QStringList&, QList<bool>*,
                    const QList<DialogButton>&, int) override {
        return -1;
    }
    QString existingDirectory(QWidget*, const QString&, const QString&) override {
        return QString();
    }
    bool getText(QWidget*, const QString&, const QString&, QString*) override { return false; }
    bool getItem(QWidget*, const QString&, const QString&, const QStringList&, int,
                 QString*) override {
        return false;
    }
    bool moveToTrash(const QString&, QString*) override { return false; }
    bool openUrl(const QUrl&) override { return false; }
    void about(QWidget*, const QString&, const QString&) override {}
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    setApplicationIdentity();
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: quill_screenshot OUTPUT.png [CHART.png [TOP.png]]\n");
        return 2;
    }
    DecliningDialogs dialogs;
    MainWindow window(&dialogs);
    window.show();
    // Let the start-up statistics scan run and fill in the sizes.
    QDeadlineTimer deadline(30000);
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (window.isWorking() && !deadline.hasExpired());
    auto* versions = window.findChild<QTableView*>(QStringLiteral("versionTable"));
    auto* saves = window.findChild<QTableView*>(QStringLiteral("saveTable"));
    versions->selectRow(0);
    // The upgraded save, when the demo world has it.
    for (int row = 0; row < saves->model()->rowCount(); ++row)
        if (saves->model()->index(row, 6).data().toString().startsWith(QStringLiteral("已升级")))
            saves->selectRow(row);
    // The status bar's last message would hide the two folder labels.
    window.statusBar()->clearMessage();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 4) {
        auto* table = window.findChild<QTableView*>(QStringLiteral("versionTable"));
        // The header and the first two rows.
        const int rows = std::min(2, table->model()->rowCount());
        int height = table->horizontalHeader()->height() + 2 * table->frameWidth();
        for (int row = 0; row < rows; ++row)
            height += table->rowHeight(row);
        const QPoint below = table->mapTo(&window, QPoint(0, height));
        if (!window.grab(QRect(0, 0, window.width(), below.y()))
                 .save(QString::fromLocal8Bit(argv[3]))) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
    }
    if (argc >= 3 && argv[2][0] != '\0') {
        // The picture after deduplicating the second version against the base, as a user
        // would see it after the first "去重" (the demo's files are temporary).
        if (versions->model()->rowCount() > 1) {
            versions->selectRow(1);
            dialogs.accepted = QStringLiteral("确认去重");
            window.dedupSelectedVersion();
            QDeadlineTimer done(60000);
            do {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            } while (window.isWorking() && !done.hasExpired());
        }
        auto* chart = window.findChild<QWidget*>(QStringLiteral("diskUsageChart"));
        // Larger than beside the table, so that every bar and its figures can be read.
        chart->setParent(nullptr);
        chart->resize(560, chart->sizeHint().height() + 20);
        chart->show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const bool saved = chart->grab().save(QString::fromLocal8Bit(argv[2]));
        delete chart;
        if (!saved) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
