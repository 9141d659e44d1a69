#include "ui/MainWindow.h"

void MainWindow::importSteamVersion() {}

void MainWindow::addExistingVersion() {}

void MainWindow::chooseBaseDirectory() {}

void MainWindow::setSelectedAsBase() {}

void MainWindow::removeSelectedVersion() {}
