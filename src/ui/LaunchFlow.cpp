#include "ui/MainWindow.h"

void MainWindow::launchSelectedVersion() {}

void MainWindow::startGame() {}

void MainWindow::launchLibrarySave(const SaveInfo&, const QString&, const VersionInfo&) {}

void MainWindow::launchVersion(const VersionInfo&, const QString&) {}

void MainWindow::onGameVersionDetected(const QString&) {}

void MainWindow::onUserDataFolderDetected(const QString&) {}

void MainWindow::onAutoLoadResult(bool, const QString&) {}

void MainWindow::onVersionMismatch(const QString&) {}
