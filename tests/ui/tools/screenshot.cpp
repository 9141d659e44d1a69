// quill_screenshot --confirm OUTPUT.png: after a dedup of the second version, opens the real
// confirmation of breaking its links and saves what the screen shows of the window then: frame,
// caption, the disk-use picture while the window is inactive, and the box (the Windows
// screenshot: scripts/screenshot-windows.sh runs it under Wine and Xvfb). The box is then
// declined, so nothing changes.
//
// quill_screenshot OUTPUT.png [CHART.png [TOP.png]]: renders the main window on whatever profile
// the environment names (scripts/screenshot.sh points it at the demo world) and saves it as a
// PNG, the disk-use picture on its own with every bar when a second file is named (an empty name
// skips it), and the top of the window down to the version table's first rows when a third is
// named (for the bar that tells of Steam's updates). Every question is declined, so the picture
// shows the state before the user does anything.

#include "app/AppPaths.h"
#include "app/QtTranslations.h"
#include "ui/Dialogs.h"
#include "ui/DiskUsageChart.h"
#include "ui/MainWindow.h"
#include "ui/ProgramIcon.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

class DecliningDialogs : public Dialogs {
public:
    // The one question answered Yes (for the disk-use picture after a dedup).
    QString accepted;
    // The one question shown as the real box; `whileShown` runs once it is on the screen, then
    // the box is declined.
    QString shown;
    std::function<void()> whileShown;

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override {
        if (title == accepted && buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Yes;
        if (title == shown) {
            QTimer::singleShot(2000, [this] {
                whileShown();
                if (QWidget* box = QApplication::activeModalWidget())
                    box->close();
            });
            real.message(parent, icon, title, text, buttons, defaultButton);
            return QMessageBox::No;
        }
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

private:
    ProductionDialogs real;
};

// Waits while the window works (the start-up scan, a dedup).
void waitIdle(const MainWindow& window, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (window.isWorking() && !deadline.hasExpired());
}

// The picture after deduplicating the second version against the base, as a user would see it
// after the first "去重" (the demo's files are temporary).
void dedupSecondVersion(MainWindow& window, DecliningDialogs& dialogs, QTableView* versions) {
    if (versions->model()->rowCount() < 2)
        return;
    versions->selectRow(1);
    dialogs.accepted = QStringLiteral("确认去重");
    window.findChild<QAction*>(QStringLiteral("dedupAction"))->trigger();
    waitIdle(window, 60000);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    setApplicationIdentity();
    const bool confirmShot = argc == 3 && qstrcmp(argv[1], "--confirm") == 0;
    if (!confirmShot && (argc < 2 || argc > 4)) {
        std::fprintf(stderr, "usage: quill_screenshot OUTPUT.png [CHART.png [TOP.png]]\n"
                             "       quill_screenshot --confirm OUTPUT.png\n");
        return 2;
    }
    // Qt's own buttons in Chinese and the window icon, as the program has them.
    installQtTranslations(app);
    QApplication::setWindowIcon(programIcon());
    DecliningDialogs dialogs;
    MainWindow window(&dialogs);
    window.show();
    // Let the start-up statistics scan run and fill in the sizes.
    waitIdle(window, 30000);
    auto* versions = window.findChild<QTableView*>(QStringLiteral("versionTable"));
    if (confirmShot) {
        const QString out = QString::fromLocal8Bit(argv[2]);
        dedupSecondVersion(window, dialogs, versions);
        window.statusBar()->clearMessage();
        bool saved = false;
        dialogs.shown = QStringLiteral("解除链接");
        dialogs.whileShown = [&] {
            const QRect frame = window.frameGeometry();
            saved = window.screen()
                        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                        .save(out);
        };
        // The question comes once the links are counted.
        window.findChild<QAction*>(QStringLiteral("breakLinksAction"))->trigger();
        QDeadlineTimer deadline(60000);
        while (!saved && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!saved) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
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
        dedupSecondVersion(window, dialogs, versions);
        auto* chart = window.findChild<DiskUsageChart*>(QStringLiteral("diskUsageChart"));
        // Wider than beside the table and tall enough for every bar, so that all of them and
        // their figures can be read.
        chart->setParent(nullptr);
        chart->resize(560, chart->minimumSizeHint().height() +
                               DiskUsageChart::kRowHeight * int(chart->bars().size() - 1));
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
