/*
 * Copies a usage scan's figures, looked up by version path, into the library's existing versions
 * and returns the scan's totals marked valid.
 */
#include "dedup/LibraryUsage.h"

UsageTotals applyUsageStats(const UsageStats& stats, VersionLibrary* library) {
    for (VersionInfo& version : library->versions) {
        if (!version.exists)
            continue;
        version.logicalBytes = stats.logicalByVersion.value(version.path, version.logicalBytes);
        version.fileCount = stats.filesByVersion.value(version.path, version.fileCount);
        // No earlier figure is kept here: -1 marks a folder the scan did not measure.
        version.physicalBytes = stats.physicalByVersion.value(version.path, -1);
    }
    UsageTotals totals;
    totals.valid = true;
    totals.logicalBytes = qint64(stats.totalLogicalBytes);
    totals.physicalBytes = qint64(stats.totalPhysicalBytes);
    totals.fileCount = stats.totalFileCount;
    return totals;
}
