#pragma once

#include <QByteArray>
#include <QMargins>
#include <QRect>
#include <QString>

// What the window remembers between runs that is not a setting: its size and place, the
// splitter, the save libraries whose renaming offer the user turned off and the renames left
// unchecked in it, and what it saw of Steam's updates. Kept in
// "window.ini" beside config.json, so config.json keeps exactly its keys and every profile
// (data folder) has its own.
namespace WindowState {

QString filePath();

// What a window's frame adds around its contents while the window system has not said yet: a
// Windows 10/11 caption and resize borders (device-independent pixels, so at any scale).
inline constexpr QMargins kFrameAllowance{8, 31, 8, 8};

// The contents' rectangle of a window moved and shrunk so that contents plus frame lie inside
// `available` (a screen's work area, without its taskbar), never below `minimum`; when even
// that does not fit, the top-left corner (the caption) stays inside.
QRect fitIntoArea(const QRect& contents, const QMargins& frame, const QRect& available,
                  const QSize& minimum);

QByteArray geometry();
QByteArray splitter();
void saveLayout(const QByteArray& geometry, const QByteArray& splitter);

// The folder compares as a directory (letter case and separators aside).
bool renameOfferMuted(const QString& libraryFolder);
void muteRenameOffer(const QString& libraryFolder);

// The renames of a library's offer that the user left unchecked, each as renameChoiceKey of the
// save folder and the name proposed for it: it is offered unchecked again while both stay the
// same. Each offer replaces the library's list.
QString renameChoiceKey(const QString& saveFolder, const QString& proposedName);
QStringList renamesLeftUnchecked(const QString& libraryFolder);
void setRenamesLeftUnchecked(const QString& libraryFolder, const QStringList& keys);

// Per Steam app manifest (compared as a path, letter case and separators aside): the build last
// seen there, and the offers before an update that the user muted ("不再提醒此构建").
QString steamBuildSeen(const QString& manifest);
void setSteamBuildSeen(const QString& manifest, const QString& build);
QStringList steamNoticesMuted(const QString& manifest);
void muteSteamNotice(const QString& manifest, const QString& key);

} // namespace WindowState
