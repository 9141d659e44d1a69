// quill_screenshot OUTPUT.png: renders the main window on whatever profile the environment names
// (scripts/screenshot.sh points it at the demo world) and saves it as a PNG. Every question is
// declined, so the picture shows the state before the user does anything.

#include "app/AppPaths.h"
#include "ui/Dialogs.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QStatusBar>
#include <QTableView>

#include <cstdio>

namespace {

class DecliningDialogs : public Dialogs {
public:
    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton) override {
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: quill_screenshot OUTPUT.png\n");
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
    return 0;
}
