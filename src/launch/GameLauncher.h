#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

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

// logDir joined with "launch_<versionId or game>_<yyyyMMdd_HHmmss>.log", native separators.
QString launchLogPath(const QString& logDir, const QString& versionId);

// The game's command line after the executable, in the game's fixed order.
QStringList launchArguments(const LaunchRequest& request, const QString& logPath);
