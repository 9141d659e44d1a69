#pragma once

#include <QByteArray>
#include <QString>

// What the window remembers between runs that is not a setting: its size and place, the
// splitter, the save libraries whose renaming offer the user turned off, and what it saw of
// Steam's updates. Kept in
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

// Per Steam app manifest (compared as a path, letter case and separators aside): the build last
// seen there, and the offers before an update that the user muted ("不再提醒此构建").
QString steamBuildSeen(const QString& manifest);
void setSteamBuildSeen(const QString& manifest, const QString& build);
QStringList steamNoticesMuted(const QString& manifest);
void muteSteamNotice(const QString& manifest, const QString& key);

} // namespace WindowState
