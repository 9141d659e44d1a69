#pragma once

#include "library/VersionLibrary.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>

// Starts a version's game with its own log file; does not wait for it or watch it.

struct LaunchRequest {
    QString versionId; // names the log file
    QString gameDir;
    QString logDir; // the data folder's "logs"
    QString worldName;
    QString saveName;
    bool noEac = false;
    bool skipIntro = false;
    bool autoLoad = false;
    QString extraArgs; // as typed by the user
    // Outside Windows: the Proton that starts a Windows build; empty means Wine. The native
    // Linux build ("7DaysToDie.x86_64") is always started directly.
    QString protonPath;
};

struct LaunchResult {
    bool ok = false;
    QString error;   // ready-to-show text when ok is false
    QString logPath; // native separators; empty when nothing was started
    qint64 pid = 0;  // the started process (on Linux possibly Wine's), 0 when none
    // Outside Windows, for the Windows build: the Wine or Proton prefix it runs in (its
    // "drive_c" is the game's C:); empty otherwise.
    QString winePrefix;
};

LaunchResult launchGame(const LaunchRequest& request);

// What starts the game of a version folder on this machine: the game itself (Windows, the native
// Linux build, a native 7DaysToDie.exe), or outside Windows the Windows build through Proton
// (protonPath set) or Wine.
struct LaunchProgram {
    enum class Kind { Native, Wine, Proton };
    Kind kind = Kind::Native;
    QString game;    // the game's own file
    QString program; // what is started
    // Before the game's arguments: the game for Wine, "run" and the game for Proton.
    QStringList leadingArgs;
    QList<std::pair<QString, QString>> environment; // added to ours (Proton's Steam variables)
    QString winePrefix; // the prefix whose "drive_c" is the game's C:; empty for Native
    QString error;      // ready to show when nothing can start the game; the rest is then unset
    bool ok() const { return error.isEmpty(); }
};
LaunchProgram launchProgram(const QString& gameDir, const QString& protonPath);

// How far a launch check goes: the record alone (enough to enable a button, no disk access), or
// everything the command needs before it installs or starts anything.
enum class LaunchDepth { Records, Full };

// Why the version cannot be started, ready to show; empty when it can. Full adds: the folder is
// a complete game folder, no game runs from it, and launchProgram finds what starts it.
QString launchRefusal(const VersionInfo& version, const QString& protonPath, LaunchDepth depth);

// logDir joined with "launch_<versionId or game>_<yyyyMMdd_HHmmss>.log", native separators.
QString launchLogPath(const QString& logDir, const QString& versionId);

// The game's command line after the executable, in the game's fixed order.
QStringList launchArguments(const LaunchRequest& request, const QString& logPath);
