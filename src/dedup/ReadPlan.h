#pragma once

#include "fs/Devices.h"
#include "work/Work.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <vector>

class QThreadPool;

// How the analysis reads the files it hashes, decided by the disk they are on: on a rotating
// disk concurrent readers turn one stream into seeks and directory order costs a seek per small
// file, so there one reader goes through both trees together in the order the files lie; on
// solid state many readers at once are fastest.
enum class DiskChoice : quint8 {
    Detect, // the disk decides (or QUILLBORNE_DISK: "rotating", "ssd", "unknown")
    Rotating,
    SolidState,
    Unknown, // the middle setting, as for a disk that cannot be told
};

struct ReadingPlan {
    DiskKind disk = DiskKind::Unknown; // what the plan is made for
    int readers = 1;                   // files hashed at once
    bool diskOrder = false;            // both trees in one pass, in the order the files lie
    qint64 readBytes = 0;              // hashFile's request size (0: its default)
};

// For the disk holding dir. poolThreads: the readers of the solid-state plan.
ReadingPlan readingPlanFor(const QString& dir, DiskChoice choice, int poolThreads);
// The readers of the solid-state plan on a machine with that many cores; uncached: for files
// mostly not in the page cache, read past it.
int solidStateReaders(int cores, bool uncached = false);
// Whether the solid-state plan reads large files not in the page cache past it: only when
// QUILLBORNE_PAST_CACHE is 1. It saves the cores the work of filling the cache (a first dedup of
// 6,000 freshly copied files on 2 cores: 0.80 of the time), but the cache's read-ahead keeps
// more of the disk busy than waited-for requests do (60,000 files: 1.06-1.24x).
bool readsPastCache();
// The choice QUILLBORNE_DISK names; Detect when it is unset or names nothing known.
DiskChoice diskChoiceFromEnvironment();

// One file to hash: side 0 the version, 1 the base; index into that side's walk.
struct HashJob {
    quint64 position = 0;
    qint32 index = 0;
    quint8 side = 0;
    bool placed = false; // position known
};

struct DiskOrderCallbacks {
    std::function<QString(const HashJob&)> path;
    std::function<qint64(const HashJob&)> size;
    // A finished hash (empty: unreadable); called under a lock, one at a time.
    std::function<void(const HashJob&, const QByteArray&)> done;
    // After each file the calling thread finished: bytes done of all, and that file.
    std::function<void(qint64 bytesDone, const HashJob&)> progress;
};

// Hashes every job with plan.readers readers (the calling thread one of them), in the order the
// files lie on the disk: files without a known place (small files kept in their metadata,
// tmpfs) first in the order given, then by position. False when cancelled; jobs not reached
// get no done() call.
bool hashInDiskOrder(std::vector<HashJob>& jobs, const ReadingPlan& plan, QThreadPool* pool,
                     CancelToken cancel, const DiskOrderCallbacks& callbacks);
