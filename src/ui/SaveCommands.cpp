#include "ui/MainWindow.h"

void MainWindow::copySelectedSave() {}

void MainWindow::deleteSelectedSave() {}

void MainWindow::assignSaveVersion() {}

void MainWindow::chooseSaveLibrary() {}

void MainWindow::openGameSavesDir() {}
