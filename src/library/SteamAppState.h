#pragma once

#include "library/VersionLibrary.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What Steam's application manifest of the game says about updates: the build on disk, the one
// an update will bring, whether an update runs, and the branch chosen and the branch on disk.
// Read-only; nothing here writes Steam's files. The build and branch a snapshot records stay
// those of readSteamInfo (GameDir.h).

// Bits of the manifest's "StateFlags".
namespace SteamStateFlag {
inline constexpr quint32 UpdateRequired = 2;
inline constexpr quint32 FullyInstalled = 4;
inline constexpr quint32 UpdateQueued = 8; // newer clients
inline constexpr quint32 FilesMissing = 32;
inline constexpr quint32 UpdateRunning = 256;
inline constexpr quint32 UpdatePaused = 512;
inline constexpr quint32 UpdateStarted = 1024;
} // namespace SteamStateFlag

struct SteamAppState {
    bool found = false;    // the manifest was read
    QString manifestPath;  // forward slashes; empty outside a Steam library
    QString installDir;    // "installdir"; the game's folder under steamapps/common
    QString buildId;       // "buildid"
    QString targetBuildId; // "TargetBuildID"; empty or "0" while Steam knows no newer build
    bool hasStateFlags = false;
    quint32 stateFlags = 0;
    qint64 bytesToDownload = 0;
    qint64 bytesDownloaded = 0;
    int autoUpdateBehavior = -1;    // 0 always, 1 only when launched, 2 high priority; -1 absent
    qint64 scheduledAutoUpdate = 0; // seconds since the epoch; 0 when none is scheduled
    qint64 lastUpdated = 0;         // seconds since the epoch
    QString userBetaKey;            // "UserConfig" "BetaKey": the branch the user chose
    QString mountedBetaKey;         // "MountedConfig" "BetaKey": the branch on disk
    bool hasMountedConfig = false;  // older clients write no "MountedConfig"

    friend bool operator==(const SteamAppState&, const SteamAppState&) = default;
};

// The manifest's text. Top-level keys are taken at their first occurrence (the nesting is not
// interpreted, as readSteamInfo does); the two branches from their own blocks. Absent or
// malformed values keep their defaults.
SteamAppState parseSteamAppState(const QString& text);
// The manifest at this path; `found` false when it cannot be read.
SteamAppState readSteamAppManifest(const QString& manifestPath);
// The manifest of the Steam library holding this game folder (steamManifestPath).
SteamAppState readSteamAppState(const QString& dir);

// "Steam 正在更新游戏，快照会混入两个构建的文件；请等待更新完成"
QString steamUpdatingMessage();
// Empty when the files on disk are one whole build; else why a snapshot now would mix two
// builds: an update running, paused or started, files missing, not fully installed, a download
// begun but not finished, or a branch switch not downloaded yet.
QString steamSnapshotBlocker(const SteamAppState& state);
// Steam means to replace the build on disk: an update required, queued, running or started, a
// newer target build, a scheduled auto-update or a branch switch.
bool steamUpdatePending(const SteamAppState& state);
// Empty when `after` (read once a copy ended) describes the same files as `before`; else the
// failure text of the import. Flags that only announce an update do not count.
QString steamChangeDuringCopy(const SteamAppState& before, const SteamAppState& after);

// The game's manifest in every Steam library found: those holding the given game folders, the
// libraries their "libraryfolders.vdf" names, the libraries under home (steamLibraries) and, on
// Windows, the registry's Steam client with its libraries.
// Existing files only, each once, forward slashes.
QStringList steamAppManifests(const QStringList& gameDirs, const QString& home);
// The game folder a manifest describes ("steamapps/common/" + installdir).
QString steamGameDirOf(const SteamAppState& state);

// What the window offers about one Steam installation.
struct SteamNotice {
    enum Kind { None, BeforeUpdate, AfterUpdate } kind = None;
    QString text;    // the bar's text
    QString build;   // the build the offer is about: X before an update, Y after it
    QString muteKey; // what "不再提醒此构建" remembers (before an update)
    QString blocked; // the snapshot is refused now, with this text
    // The build to remember as last seen (empty: keep what is remembered).
    QString seenBuild;
};

// Before an update: the build on disk is not in the library yet and Steam means to replace it.
// After an update: Steam's build is none of the library's snapshots and differs from the last
// one seen (a first sighting is only remembered). `muted`: the keys of "不再提醒此构建".
SteamNotice steamUpdateNotice(const SteamAppState& state, const VersionLibrary& library,
                              const QString& lastSeenBuild, const QStringList& muted);
