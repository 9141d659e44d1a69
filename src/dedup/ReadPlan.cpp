#include "dedup/ReadPlan.h"

#include "fs/HardLinks.h"

#include <QFuture>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// A rotating disk reads one file front to back in a few long requests, not in 64 KiB pieces
// between which another request may come.
constexpr qint64 kRotatingReadBytes = 8 * 1024 * 1024;
constexpr qint64 kMiddleReadBytes = 2 * 1024 * 1024;
constexpr int kMiddleReaders = 2;
// A solid-state disk answers many requests at once, and a reader waiting for its next piece
// leaves its core idle. Analysis of a cold 6,000-file pair (4.3 GB), pairs read together with
// the next ones asked for ahead, medians of 5: 2 cores, 2 readers 1.81 s, 4 1.39 s, 8-16
// 1.43-1.53 s; 4 cores, 4-32 readers 1.04-1.11 s. Each reader costs ~150 KB of memory.
constexpr int kReadersPerCore = 2;
constexpr int kMinSolidReaders = 4;
constexpr int kMaxSolidReaders = 16;
// Read past the page cache the readers wait on the disk's queue, not on a core: its depth sets
// their least count. The freshly written 6,000-file pair on 2 cores, 256 KiB reads: the analysis
// 1.94-2.37 s with 8 readers, 2.08-2.67 s with 16, 2.27-3.34 s with 4, 3.55-4.08 s through the
// cache with 4 (other load on the machine); the first dedup 0.80 of the build reading through the
// cache. At 60,000 files (6 GB a tree) reading past the cache was slower in every run: on 4
// cores 1.24x (256 KiB) and 1.06x (1 MiB, 42 % more memory), on 2 cores 1.11x (8 readers) and
// 1.14x (4). So it is off unless asked for (QUILLBORNE_PAST_CACHE=1).
constexpr int kMinUncachedReaders = 8;

} // namespace

DiskChoice diskChoiceFromEnvironment() {
    const QString value = qEnvironmentVariable("QUILLBORNE_DISK").trimmed().toLower();
    if (value == QLatin1String("rotating") || value == QLatin1String("hdd"))
        return DiskChoice::Rotating;
    if (value == QLatin1String("ssd") || value == QLatin1String("solid"))
        return DiskChoice::SolidState;
    if (value == QLatin1String("unknown"))
        return DiskChoice::Unknown;
    return DiskChoice::Detect;
}

bool readsPastCache() {
    return qEnvironmentVariable("QUILLBORNE_PAST_CACHE").trimmed() == QLatin1String("1");
}

int solidStateReaders(int cores, bool uncached) {
    const int readers = std::clamp(kReadersPerCore * cores, kMinSolidReaders, kMaxSolidReaders);
    return uncached ? std::max(readers, kMinUncachedReaders) : readers;
}

ReadingPlan readingPlanFor(const QString& dir, DiskChoice choice, int poolThreads) {
    if (choice == DiskChoice::Detect)
        choice = diskChoiceFromEnvironment();
    DiskKind kind = DiskKind::Unknown;
    switch (choice) {
    case DiskChoice::Detect:
        kind = diskKindOf(dir);
        break;
    case DiskChoice::Rotating:
        kind = DiskKind::Rotating;
        break;
    case DiskChoice::SolidState:
        kind = DiskKind::SolidState;
        break;
    case DiskChoice::Unknown:
        kind = DiskKind::Unknown;
        break;
    }
    ReadingPlan plan;
    plan.disk = kind;
    switch (kind) {
    case DiskKind::Rotating:
        plan.readers = 1;
        plan.diskOrder = true;
        plan.readBytes = kRotatingReadBytes;
        break;
    case DiskKind::SolidState:
        plan.readers = std::max(1, poolThreads);
        break;
    case DiskKind::Unknown:
        plan.readers = std::min(kMiddleReaders, std::max(1, poolThreads));
        plan.diskOrder = true;
        plan.readBytes = kMiddleReadBytes;
        break;
    }
    return plan;
}

bool hashInDiskOrder(std::vector<HashJob>& jobs, const ReadingPlan& plan, QThreadPool* pool,
                     CancelToken cancel, const DiskOrderCallbacks& callbacks) {
    const auto cancelled = [cancel] { return cancel.requested(); };
    // Where each file lies: metadata only, already read for the identities, so the pool asks
    // for all of them at once.
    constexpr size_t kChunk = 256;
    QList<size_t> chunks;
    for (size_t c = 0; c < jobs.size(); c += kChunk)
        chunks.append(c);
    QtConcurrent::blockingMap(pool, chunks, [&](size_t first) {
        for (size_t i = first; i < std::min(jobs.size(), first + kChunk); ++i) {
            if (cancelled())
                return;
            PhysicalPosition p;
            HashJob& job = jobs[i];
            if (readPhysicalPosition(callbacks.path(job), &p) && p.known) {
                job.position = p.offset;
                job.placed = true;
            }
        }
    });
    if (cancelled())
        return false;
    std::stable_sort(jobs.begin(), jobs.end(), [](const HashJob& a, const HashJob& b) {
        if (a.placed != b.placed)
            return !a.placed;
        return a.position < b.position;
    });

    std::atomic<size_t> next{0};
    std::atomic<qint64> bytesDone{0};
    QMutex doneMutex;
    const auto reader = [&](bool reports) {
        for (;;) {
            if (cancelled())
                return;
            const size_t i = next++;
            if (i >= jobs.size())
                return;
            const HashJob& job = jobs[i];
            const QByteArray hash = hashFile(callbacks.path(job), nullptr, cancel, plan.readBytes);
            // A hash the cancel cut short is no answer.
            if (hash.isEmpty() && cancelled())
                return;
            {
                QMutexLocker lock(&doneMutex);
                callbacks.done(job, hash);
            }
            const qint64 total = bytesDone += callbacks.size(job);
            if (reports && callbacks.progress)
                callbacks.progress(total, job);
        }
    };
    QList<QFuture<void>> others;
    for (int r = 1; r < plan.readers; ++r)
        others.append(QtConcurrent::run(pool, reader, false));
    reader(true);
    for (QFuture<void>& f : others)
        f.waitForFinished();
    return !cancelled();
}
