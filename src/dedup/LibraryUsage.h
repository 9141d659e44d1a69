#pragma once

#include "dedup/Usage.h"
#include "library/VersionLibrary.h"

#include <QtGlobal>

// The library-wide figures of the last usage scan.
struct UsageTotals {
    bool valid = false; // false until a scan's figures were stored
    qint64 logicalBytes = 0;
    qint64 physicalBytes = 0;
    qint32 fileCount = 0;
};

// Writes a scan's per-folder figures into the versions whose folders exist (missing ones keep
// their stored sizes; a folder the scan did not measure keeps its logical size and file count
// and has no physical figure) and returns the totals.
UsageTotals applyUsageStats(const UsageStats& stats, VersionLibrary* library);
