#pragma once

#include "work/Work.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct UsageStats {
    quint64 totalLogicalBytes = 0;
    quint64 totalPhysicalBytes = 0;
    int totalFileCount = 0;
    QMap<QString, qint64> logicalByVersion;
    QMap<QString, qint64> physicalByVersion;
    QMap<QString, int> filesByVersion;
    // Per version path: bytes of the physical files no other scanned version holds and that
    // nothing outside the scanned versions links to, i.e. what deleting the version would free.
    // Filled only by a scan that ran to the end.
    QMap<QString, qint64> exclusiveByVersion;
    // A folder of a version could not be read (ready to show, naming it): the figures would
    // leave its files out, so there are none.
    QString error;
    // Stopped on request: the figures so far, none of exclusiveByVersion.
    bool cancelled = false;

    WorkStatus status() const {
        return cancelled         ? WorkStatus::cancel()
               : error.isEmpty() ? WorkStatus::success()
                                 : WorkStatus::failure(error);
    }
};

// Logical and physical (each physical file once) sizes of the given version folders. A version
// folder that is gone counts as empty.
UsageStats scanUsage(const QStringList& versionPaths, const Work& work = {});
