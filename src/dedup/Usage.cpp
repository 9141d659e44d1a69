#include "dedup/Usage.h"

#include "dedup/Dedup.h"
#include "dedup/Walk.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <vector>

namespace {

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

// One version's sums, from a visit of its folders: the listing brings each file's identity
// where the platform's does (POSIX), else it is read on the walk's worker (Windows).
VersionSummary scanVersion(const QString& path, CancelToken cancel) {
    VersionSummary summary;
    QMutex merge;
    const FolderVisitor add = [&](const VisitedFolder& folder) {
        VersionSummary part;
        for (const DirEntry& file : folder.files) {
            const FileStatus& st = file.status;
            FileIdentity id;
            id.volumeSerial = st.volumeSerial;
            id.fileIndex = st.fileIndex;
            id.linkCount = st.linkCount;
            if (id.linkCount == 0 &&
                !readFileIdentity(QDir::toNativeSeparators(folder.absDir + file.name), &id)) {
                part.unidentified.append(folder.relDir + file.name);
                part.unidentifiedSizes.push_back(st.size);
            } else if (id.linkCount <= 1) {
                part.singleBytes += st.size;
            } else {
                part.linked.push_back({physicalFile(id), id.linkCount, st.size});
            }
        }
        QMutexLocker lock(&merge);
        summary.singleBytes += part.singleBytes;
        summary.linked.insert(summary.linked.end(), part.linked.begin(), part.linked.end());
        summary.unidentified.append(part.unidentified);
        summary.unidentifiedSizes.insert(summary.unidentifiedSizes.end(),
                                         part.unidentifiedSizes.begin(),
                                         part.unidentifiedSizes.end());
    };
    // The first walk after a crash is often this one: leftovers are put right, then counted.
    bool sawTemporaries = false;
    WalkResult walk = visitFiles(path, {}, cancel, add, &sawTemporaries);
    if (sawTemporaries && !walk.cancelled) {
        recoverDedupTemporaries(path);
        summary = VersionSummary();
        walk = visitFiles(path, {}, cancel, add);
    }
    summary.cancelled = walk.cancelled;
    if (!walk.error.isEmpty() && !walk.cancelled && isExistingDir(path))
        summary.error = walk.error;
    summary.files = walk.fileCount;
    summary.logical = qint64(walk.totalBytes);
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

// One usage scan, in the order it runs: a few versions are walked at once on the pool
// (scanVersion), each handing on only its sums and its linked files; they are added up in list
// order on the calling thread (addVersion); at the end, what each version alone holds
// (findExclusive). Nothing per path outlives its version, so the memory stays that of a few
// walks however many versions there are.
class UsageScan {
public:
    UsageScan(const QStringList& versionPaths, const Work& work)
        : paths(versionPaths), work(work), count(int(versionPaths.size())) {
        versionPool.setMaxThreadCount(kVersionsInFlight);
    }

    UsageStats run() {
        bool cancelled = false;
        for (int v = 0; v < count && !cancelled; ++v) {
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
                return std::move(stats);
            }
            cancelled = s.cancelled || work.isCancelled();
            if (!cancelled)
                addVersion(v, s);
        }
        drain();
        // A partial scan cannot tell whether an unscanned version shares a file.
        if (cancelled || work.isCancelled()) {
            stats.exclusiveByVersion.clear();
            stats.cancelled = true;
        } else {
            findExclusive();
        }
        work.reportProgress(100, QStringLiteral("占用统计完成"));
        return std::move(stats);
    }

private:
    // Keeps two versions in flight: one version's walk overlaps the other's identity reads.
    void fill() {
        while (started < count && int(ahead.size()) < kVersionsInFlight && !work.isCancelled()) {
            ahead.push_back(
                QtConcurrent::run(&versionPool, scanVersion, paths[started], work.cancel));
            ++started;
        }
    }
    void drain() {
        for (QFuture<VersionSummary>& f : ahead)
            f.waitForFinished();
        ahead.clear();
    }

    void addVersion(int v, const VersionSummary& s) {
        const QString& path = paths[v];
        const QString name =
            QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(path))).fileName();
        const int versions = std::max(count, 1);
        const int total = std::max(s.files, 1);
        for (int i = 500; i <= s.files; i += 500)
            work.reportProgress(
                int((100LL * i / total + 100LL * v) / versions),
                QStringLiteral("统计占用：%1（%2/%3）").arg(name).arg(i).arg(s.files));
        qint64 own = s.singleBytes;
        stats.totalPhysicalBytes += quint64(s.singleBytes);
        for (const LinkedFile& file : s.linked)
            own += addLinked(v, file);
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

    // The bytes the linked file adds to version v's own (once per version).
    qint64 addLinked(int v, const LinkedFile& file) {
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
        if (holder.lastCounted == v)
            return 0;
        holder.lastCounted = v;
        return file.size;
    }

    void findExclusive() {
        for (auto it = holders.cbegin(); it != holders.cend(); ++it) {
            // More links than the scan met: something outside still holds the data.
            if (it->version >= 0 && it->linksSeen >= it->links)
                stats.exclusiveByVersion[paths[it->version]] += it->size;
        }
        for (auto it = unidentifiedOwn.cbegin(); it != unidentifiedOwn.cend(); ++it)
            stats.exclusiveByVersion[it.key()] += *it;
    }

    const QStringList& paths;
    const Work& work;
    const int count;
    UsageStats stats;
    // Each version's walk lists its folders on a pool of its own; with three in flight the
    // cores stay busy while one walk's last folders are listed (with two, 7 % longer).
    static constexpr int kVersionsInFlight = 3;
    QThreadPool versionPool;
    std::deque<QFuture<VersionSummary>> ahead;
    int started = 0;
    QHash<PhysicalFile, Holder> holders;
    QSet<QString> unidentifiedSeen; // "version|relative path": a version listed twice counts once
    QMap<QString, qint64> unidentifiedOwn;
};

} // namespace

UsageStats scanUsage(const QStringList& versionPaths, const Work& work) {
    return UsageScan(versionPaths, work).run();
}
