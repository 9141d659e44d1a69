#pragma once

#include <QString>

#include "work/Work.h"

// Turns every multiply-linked file below dir into an independent copy; the count of the links
// broken in unlinkedCount, also when it was cancelled or some failed.
WorkStatus breakVersionLinks(const QString& dir, int* unlinkedCount, const Work& work = {});

// What breaking the links below a folder takes: every file with more than one link becomes a
// copy of its own, so its whole size is written again on the folder's volume.
struct LinkBreakNeed {
    int linkedFiles = 0;
    qint64 bytesNeeded = 0;
    qint64 freeBytes = -1;  // room left on the volume; -1 when it could not be read
    QString freeSpaceError; // why it could not, ready to show
    WorkStatus status;      // the walk's: a folder that could not be read, or a cancel

    bool nothingLinked() const { return status.done() && linkedFiles == 0; }
    // Refuses when the volume is known to lack the room; empty when it has it (or is unknown).
    QString refusal() const;
};

// Walks dir (nothing excluded, as breakVersionLinks does) and reads each file's link count, then
// the free space of dir's volume.
LinkBreakNeed measureLinkBreak(const QString& dir, const Work& work = {});
