#pragma once

#include "library/VersionLibrary.h"
#include "saves/SaveScan.h"

#include <QString>

// Which version "从版本开始游戏" starts for the selected save and version, and what the user is
// told on the way. Asked by the command and by what enables it.

struct LaunchTarget {
    enum class Kind {
        Nothing,   // neither a save nor a version selected
        NoVersion, // a save no registered version plays, and no version selected
        Ready,     // start `version`
        Choose,    // the save's match and the selected version differ: the user picks one
    };
    Kind kind = Kind::Nothing;
    const VersionInfo* version = nullptr;  // Ready: the one to start; Choose: the save's match
    const VersionInfo* selected = nullptr; // Choose: the selected version
    QString refusal;                       // Nothing and NoVersion: ready to show
};

// save may be null (none selected), selectedId empty (none). Points into library.
LaunchTarget chooseLaunchTarget(const VersionLibrary& library, const SaveInfo* save,
                                const QString& selectedId);

// Empty when the save's last game version and the game's agree in major.minor; otherwise the
// text of the "版本不匹配" warning. A save whose version is unreadable never agrees, and a
// hand-assigned version is held to the same rule.
QString saveVersionMismatch(const SaveInfo& save, const VersionInfo& game);

// "<world>/<name the game finds the save under>": a library save loses its time stamp suffix,
// as it is installed without it.
QString launchSaveSpec(const SaveInfo& save, bool fromLibrary);
