#pragma once

#include <QString>
#include <QStringList>

// What an interrupted save installation or collection (a crash, a kill, a power cut) leaves
// beside the saves, put right at the next start.
//
// Installation copies into ".<name>.installing-<time>", renames the complete, flushed copy to
// ".<name>.ready-<time>", sets the old save aside as ".<name>.replaced-<time>" and renames the
// ready copy to <name>; collection copies into ".<name>.collecting-<time>" and renames it to
// <name> once checked. So in a folder:
// - a copy still "installing" or "collecting" is incomplete: removed (its source still exists);
// - with <name> missing, the newest "ready" copy takes its place; failing that, the newest
//   "replaced" one goes back;
// - a "ready" copy beside an existing <name> is removed (the installation never replaced it);
// - a "replaced" save beside an existing <name> is kept under the visible name
//   "<name> (已替换 <time>)", as an installation keeps every replaced save that differs from
//   its new copy.

struct SaveRecoveryReport {
    int restored = 0;     // saves put (back) in place
    int removed = 0;      // stale staging copies removed
    int keptVisible = 0;  // replaced saves now under a visible name
    QStringList messages; // ready to show: what was put back, what stays where, what failed
};

// The leftovers directly in folder (a world folder holding saves).
void recoverSaveLeftoversIn(const QString& folder, SaveRecoveryReport* report);
// Those in every folder below each root that the save scan walks, and in the roots.
SaveRecoveryReport recoverSaveLeftovers(const QStringList& roots);
