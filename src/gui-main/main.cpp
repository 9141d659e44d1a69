#include "app/AppPaths.h"
#include "app/QtTranslations.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    setApplicationIdentity();
    qInstallMessageHandler(appLogHandler);
    installQtTranslations(app);
    // Lets the desktop match the window to "quillborne.desktop" and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quillborne"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quillborne")));
    int exitCode = 0;
    {
        MainWindow window;
        window.show();
        exitCode = app.exec();
    }
    return exitCode;
}
