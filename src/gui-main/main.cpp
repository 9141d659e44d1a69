#include "app/AppPaths.h"
#include "app/HeapPolicy.h"
#include "app/ProcessEnd.h"
#include "app/QtTranslations.h"
#include "app/SingleInstance.h"
#include "ui/MainWindow.h"
#include "ui/ProgramIcon.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

// No lock could be had: said, not passed over in silence; the user decides.
bool runWithoutLock(const QString& why, int quitAfterMs) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quillborne"),
                    why +
                        QStringLiteral("\n\n两份同时运行可能互相覆盖设置和版本库。是否仍然启动？"),
                    QMessageBox::NoButton);
    QAbstractButton* run = box.addButton(QStringLiteral("仍然启动"), QMessageBox::AcceptRole);
    QPushButton* quit = box.addButton(QStringLiteral("退出"), QMessageBox::RejectRole);
    box.setDefaultButton(quit);
    if (quitAfterMs > 0)
        QTimer::singleShot(std::min(quitAfterMs, 5000), &box, &QMessageBox::reject);
    box.exec();
    return box.clickedButton() == run;
}

// Everything Qt: when it returns, the window, the lock and the application object are gone and
// every file they wrote is closed.
int run(int argc, char** argv) {
    QApplication app(argc, argv);
    setApplicationIdentity();
    // Scripted runs (the exit test, screenshots) close the window after this many milliseconds,
    // through the same path as the user's click.
    const int quitAfterMs = qEnvironmentVariableIntValue("QUILL_QUIT_AFTER_MS");
    // Before anything is logged or read: a second copy on this profile touches no file.
    SingleInstance instance(appDataDir());
    const SingleInstance::Outcome outcome = instance.acquire();
    if (outcome == SingleInstance::Outcome::Failed &&
        !runWithoutLock(instance.errorText(), quitAfterMs)) {
        return 1;
    }
    if (outcome == SingleInstance::Outcome::AlreadyRunning) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Quillborne"),
                        SingleInstance::alreadyRunningText(), QMessageBox::NoButton);
        box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        QTimer::singleShot(quitAfterMs > 0 ? std::min(quitAfterMs, 5000) : 5000, &box,
                           &QMessageBox::accept);
        box.exec();
        return 0;
    }
    qInstallMessageHandler(appLogHandler);
    installQtTranslations(app);
    // Lets the desktop match the window to "quillborne.desktop" and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quillborne"));
    QApplication::setWindowIcon(programIcon());
    int exitCode = 0;
    {
        MainWindow window;
        QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.show();
            window.raise();
            window.activateWindow();
            qInfo("另一次启动请求显示窗口");
        });
        window.show();
        if (quitAfterMs > 0)
            QTimer::singleShot(quitAfterMs, &window, &QWidget::close);
        exitCode = app.exec();
        qInfo("窗口已关闭，程序退出");
    }
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    // First of all: a later start may signal this process as soon as it runs.
    SingleInstance::prepareProcess();
    limitHeapRetention();
    return endProcess(run(argc, argv));
}
