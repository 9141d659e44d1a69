/*
 * Sets identity and log handler before building the window, then returns the event loop's exit
 * code.
 */
#include "app/AppPaths.h"
#include "ui/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    setApplicationIdentity();
    qInstallMessageHandler(appLogHandler);
    int exitCode = 0;
    {
        MainWindow window;
        window.show();
        exitCode = app.exec();
    }
    return exitCode;
}
