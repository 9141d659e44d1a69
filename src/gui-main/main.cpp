#include "app/AppPaths.h"
#include "app/HeapPolicy.h"
#include "app/QtTranslations.h"
#include "app/SingleInstance.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

int main(int argc, char** argv) {
    limitHeapRetention();
    QApplication app(argc, argv);
    setApplicationIdentity();
    // Before anything is logged or read: a second copy on this profile touches no file.
    SingleInstance instance(appDataDir());
    if (instance.acquire() == SingleInstance::Outcome::AlreadyRunning) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Quillborne"),
                        SingleInstance::alreadyRunningText(), QMessageBox::NoButton);
        box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        QTimer::singleShot(5000, &box, &QMessageBox::accept);
        box.exec();
        return 0;
    }
    qInstallMessageHandler(appLogHandler);
    installQtTranslations(app);
    // Lets the desktop match the window to "quillborne.desktop" and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quillborne"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quillborne")));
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
        exitCode = app.exec();
    }
    return exitCode;
}
