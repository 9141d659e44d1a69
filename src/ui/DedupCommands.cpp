#include "ui/MainWindow.h"

void MainWindow::dedupSelectedVersion() {}

void MainWindow::verifySelectedBase() {}

void MainWindow::breakLinksSelectedVersion() {}

void MainWindow::scanStatistics() {}
