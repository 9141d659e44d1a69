#pragma once

#include <QByteArray>
#include <QString>

// What the window remembers between runs that is not a setting: its size and place, the
// splitter, and the save libraries whose renaming offer the user turned off. Kept in
// "window.ini" beside config.json, so config.json keeps exactly its keys and every profile
// (data folder) has its own.
namespace WindowState {

QString filePath();

QByteArray geometry();
QByteArray splitter();
void saveLayout(const QByteArray& geometry, const QByteArray& splitter);

// The folder compares as a directory (letter case and separators aside).
bool renameOfferMuted(const QString& libraryFolder);
void muteRenameOffer(const QString& libraryFolder);

} // namespace WindowState
