#include "dedup/Usage.h"

#include "dedup/Dedup.h"
#include "dedup/Walk.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <vector>

namespace {

bool isSet(const std::atomic_bool* flag) {
    return flag && flag->load();
}

void report(const ProgressFn& progress, int percent, const QString& text) {
    if (progress)
        progress(percent, text);
}

// A file with more than one link, as one version's scan met it: the only per-file record that
// outlives a version's walk, and only until that version is summed up.
struct LinkedFile {
    PhysicalFile key;
    quint32 links = 0;
    qint64 size = 0;
};

// What one version's scan hands on: its sums, its linked files, and the files whose identity
// could not be read (rare: their paths name them).
struct VersionSummary {
    QString error;
    bool cancelled = false;
    int files = 0;
    qint64 logical = 0;
    qint64 singleBytes = 0; // files with one link: nobody else holds them
    std::vector<LinkedFile> linked;
    QStringList unidentified;
    std::vector<qint64> unidentifiedSizes;
};

VersionSummary scanVersion(const QString& path, QThreadPool* pool,
                           const std::atomic_bool* cancelFlag) {
    VersionSummary summary;
    // The first walk after a crash is often this one: leftovers are put right first.
    const WalkResult walk = walkVersionFiles(path, {}, cancelFlag);
    summary.cancelled = walk.cancelled;
    if (!walk.error.isEmpty() && !walk.cancelled && isExistingDir(path))
        summary.error = walk.error;
    if (!summary.error.isEmpty() || walk.cancelled)
        return summary;
    const int n = int(walk.entries.size());
    summary.files = n;
    // Identity reads only read metadata; a version's files are read in chunks on the pool, each
    // chunk summed up on its worker and merged, so no per-file record is kept for them.
    constexpr int kChunk = 512;
    QList<int> chunks;
    for (int c = 0; c < n; c += kChunk)
        chunks.append(c);
    QMutex merge;
    QtConcurrent::blockingMap(pool, chunks, [&](int first) {
        VersionSummary part;
        for (int i = first; i < std::min(n, first + kChunk); ++i) {
            if (isSet(cancelFlag))
                return;
            const FileRef file = walk.entries[i];
            FileIdentity id;
            part.logical += file.size;
            if (!readFileIdentity(walk.absolutePath(i), &id)) {
                part.unidentified.append(file.relPath.toString());
                part.unidentifiedSizes.push_back(file.size);
            } else if (id.linkCount <= 1) {
                part.singleBytes += file.size;
            } else {
                part.linked.push_back({physicalFile(id), id.linkCount, file.size});
            }
        }
        QMutexLocker lock(&merge);
        summary.logical += part.logical;
        summary.singleBytes += part.singleBytes;
        summary.linked.insert(summary.linked.end(), part.linked.begin(), part.linked.end());
        summary.unidentified.append(part.unidentified);
        summary.unidentifiedSizes.insert(summary.unidentifiedSizes.end(),
                                         part.unidentifiedSizes.begin(),
                                         part.unidentifiedSizes.end());
    });
    if (isSet(cancelFlag))
        summary.cancelled = true;
    return summary;
}

// Who holds one physical file with several links: the first version seen with it (-1 once a
// second one shows up), the last one that counted it as its own, its links met and in all.
struct Holder {
    qint64 size = 0;
    quint32 links = 0;
    quint32 linksSeen = 0;
    qint32 version = -1;
    qint32 lastCounted = -1;
};

} // namespace

UsageStats scanUsage(const QStringList& versionPaths, const std::atomic_bool* cancelFlag,
                     const ProgressFn& progress) {
    UsageStats stats;
    const int count = int(versionPaths.size());
    const int versions = std::max(count, 1);
    // A few versions are walked at once on the pool, each handing on only its sums and its
    // linked files; they are summed up in list order on this thread. Nothing per path outlives
    // its version, so the memory stays that of a few walks however many versions there are.
    QThreadPool pool;
    const int threads = std::clamp(QThread::idealThreadCount(), 2, 16);
    pool.setMaxThreadCount(threads);
    // Two: one version's walk overlaps the other's identity reads.
    const int window = 2;
    std::deque<QFuture<VersionSummary>> ahead;
    int started = 0;
    const auto fill = [&] {
        while (started < count && int(ahead.size()) < window && !isSet(cancelFlag)) {
            ahead.push_back(
                QtConcurrent::run(&pool, scanVersion, versionPaths[started], &pool, cancelFlag));
            ++started;
        }
    };
    const auto drain = [&] {
        for (QFuture<VersionSummary>& f : ahead)
            f.waitForFinished();
        ahead.clear();
    };

    QHash<PhysicalFile, Holder> holders;
    QSet<QString> unidentifiedSeen; // "version|relative path": a version listed twice counts once
    QMap<QString, qint64> unidentifiedOwn;
    bool cancelled = false;
    for (int v = 0; v < count; ++v) {
        fill();
        if (ahead.empty()) {
            cancelled = true;
            break;
        }
        const VersionSummary s = ahead.front().result();
        ahead.pop_front();
        if (!s.error.isEmpty()) {
            drain();
            stats = UsageStats();
            stats.error = s.error;
            return stats;
        }
        if (s.cancelled || isSet(cancelFlag)) {
            cancelled = true;
            break;
        }
        const QString& path = versionPaths[v];
        const QString name =
            QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(path))).fileName();
        const int total = std::max(s.files, 1);
        for (int i = 500; i <= s.files; i += 500)
            report(progress, int((100LL * i / total + 100LL * v) / versions),
                   QStringLiteral("统计占用：%1（%2/%3）").arg(name).arg(i).arg(s.files));
        qint64 own = s.singleBytes;
        stats.totalPhysicalBytes += quint64(s.singleBytes);
        for (const LinkedFile& file : s.linked) {
            Holder& holder = holders[file.key];
            if (holder.linksSeen == 0) {
                holder.version = v;
                holder.links = file.links;
                holder.size = file.size;
                stats.totalPhysicalBytes += quint64(file.size);
            } else if (holder.version != v) {
                holder.version = -1;
            }
            ++holder.linksSeen;
            if (holder.lastCounted != v) {
                holder.lastCounted = v;
                own += file.size;
            }
        }
        for (qsizetype i = 0; i < s.unidentified.size(); ++i) {
            const QString key = QStringLiteral("%1|%2").arg(path, s.unidentified[i]);
            if (unidentifiedSeen.contains(key))
                continue;
            unidentifiedSeen.insert(key);
            const qint64 size = s.unidentifiedSizes[size_t(i)];
            stats.totalPhysicalBytes += quint64(size);
            unidentifiedOwn[path] += size;
            own += size;
        }
        stats.totalFileCount += s.files;
        stats.totalLogicalBytes += quint64(s.logical);
        if (s.files > 0) {
            stats.logicalByVersion[path] += s.logical;
            stats.filesByVersion[path] += s.files;
            stats.physicalByVersion[path] += own;
            // Files with one link are the version's alone.
            stats.exclusiveByVersion[path] += s.singleBytes;
        }
    }
    drain();
    // A partial scan cannot tell whether an unscanned version shares a file.
    if (cancelled || isSet(cancelFlag)) {
        stats.exclusiveByVersion.clear();
    } else {
        for (auto it = holders.cbegin(); it != holders.cend(); ++it) {
            // More links than the scan met: something outside still holds the data.
            if (it->version >= 0 && it->linksSeen >= it->links)
                stats.exclusiveByVersion[versionPaths[it->version]] += it->size;
        }
        for (auto it = unidentifiedOwn.cbegin(); it != unidentifiedOwn.cend(); ++it)
            stats.exclusiveByVersion[it.key()] += *it;
    }
    report(progress, 100, QStringLiteral("占用统计完成"));
    return stats;
}
