#include "dedup/Usage.h"

#include "dedup/Dedup.h"
#include "dedup/Walk.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <bit>
#include <deque>
#include <functional>
#include <utility>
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
    bool started = false;
    QString error;
    bool cancelled = false;
    int files = 0;
    qint64 logical = 0;
    qint64 singleBytes = 0; // files with one link: nobody else holds them
    std::vector<LinkedFile> linked;
    QStringList unidentified;
    std::vector<qint64> unidentifiedSizes;
};

// Takes a version's linked files folder by folder while its walk goes on, in place of its
// summary's list: add is called on the walk's workers (several at once), restart when the walk
// starts over.
struct LinkedSink {
    std::function<void(const std::vector<LinkedFile>&)> add;
    std::function<void()> restart;
};

// One version's sums, from a visit of its folders: the listing brings each file's identity
// where the platform's does (POSIX), else it is read on the walk's worker (Windows).
VersionSummary scanVersion(const QString& path, CancelToken cancel,
                           const LinkedSink* sink = nullptr) {
    VersionSummary summary;
    summary.started = true;
    QMutex merge;
    const FolderVisitor add = [&](const VisitedFolder& folder) {
        VersionSummary part;
        part.linked.reserve(size_t(folder.files.size()));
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
        if (sink && !part.linked.empty())
            sink->add(part.linked);
        QMutexLocker lock(&merge);
        summary.singleBytes += part.singleBytes;
        if (!sink)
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
        summary.started = true;
        if (sink)
            sink->restart();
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

// The holders of the physical files with several links in one flat table (open addressing, at
// most half full): no node per file, and a lookup is one or two probes of adjacent slots. A slot
// is taken once its linksSeen is set, which addLinked does at once.
class HolderTable {
public:
    struct Slot {
        PhysicalFile key;
        Holder holder;
    };

    // The holder of key, a fresh one (linksSeen 0) when the table has none yet.
    Holder& at(const PhysicalFile& key) {
        if (2 * (count + 1) > slots.size())
            grow(std::max<size_t>(64, 2 * slots.size()));
        Slot& slot = find(key);
        if (slot.holder.linksSeen == 0) {
            slot.key = key;
            ++count;
        }
        return slot.holder;
    }
    // Room for n holders without growing.
    void reserve(size_t n) {
        if (2 * n > slots.size())
            grow(std::bit_ceil(2 * n));
    }
    void clear() { *this = HolderTable(); }
    template <typename Visit> void forEach(Visit visit) const {
        for (const Slot& slot : slots)
            if (slot.holder.linksSeen != 0)
                visit(slot.holder);
    }

private:
    Slot& find(const PhysicalFile& key) {
        quint64 h = key.index * 0x9e3779b97f4a7c15ull ^ key.volume;
        h ^= h >> 29;
        for (size_t i = size_t(h) & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1)) {
            Slot& slot = slots[i];
            if (slot.holder.linksSeen == 0 || slot.key == key)
                return slot;
        }
    }
    void grow(size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots);
        for (const Slot& slot : old)
            if (slot.holder.linksSeen != 0)
                find(slot.key) = slot;
    }

    std::vector<Slot> slots; // a power of two of them
    size_t count = 0;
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
            const VersionSummary s = nextVersion();
            if (!s.started) {
                cancelled = true;
                break;
            }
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
    // The next version's sums in list order; not started when the scan was stopped before it.
    VersionSummary nextVersion() {
        // One version alone is walked on this thread: no worker to start and wait for. Its
        // linked files are summed as its folders come (there is no version before it to wait
        // for), so the summing overlaps the walk instead of following it.
        if (count == 1) {
            if (work.isCancelled())
                return {};
            ++started;
            const LinkedSink sink{[this](const std::vector<LinkedFile>& files) { sumEarly(files); },
                                  [this] { dropEarlySums(); }};
            VersionSummary s = scanVersion(paths[0], work.cancel, &sink);
            sumEarly({}); // what was still queued when the walk ended
            // A stopped walk's sums are not taken, as addVersion would not take them.
            if (s.cancelled || work.isCancelled())
                dropEarlySums();
            return s;
        }
        fill();
        if (ahead.empty())
            return {};
        VersionSummary s = ahead.front().result();
        ahead.pop_front();
        return s;
    }

    // Keeps two versions in flight: one version's walk overlaps the other's identity reads.
    void fill() {
        while (started < count && int(ahead.size()) < kVersionsInFlight && !work.isCancelled()) {
            ahead.push_back(
                QtConcurrent::run(&versionPool, [path = paths[started], cancel = work.cancel] {
                    return scanVersion(path, cancel);
                }));
            ++started;
        }
    }
    void drain() {
        for (QFuture<VersionSummary>& f : ahead)
            f.waitForFinished();
        ahead.clear();
    }

    // Version 0's linked files while its walk runs: each worker queues its folder's, and whoever
    // finds the table free sums everything queued, so no worker waits for another's summing
    // (what is left when the walk ends is summed after it).
    void sumEarly(const std::vector<LinkedFile>& files) {
        {
            QMutexLocker lock(&queueMutex);
            queued.insert(queued.end(), files.begin(), files.end());
        }
        while (tableMutex.tryLock()) {
            {
                QMutexLocker lock(&queueMutex);
                summing.swap(queued);
            }
            for (const LinkedFile& file : summing)
                linkedOwn += addLinked(0, file);
            summing.clear();
            tableMutex.unlock();
            // Queued by a worker that found the table taken: summed now, not left behind.
            QMutexLocker lock(&queueMutex);
            if (queued.empty())
                break;
        }
    }

    // Only version 0 is summed early, before anything else is added: back to nothing.
    void dropEarlySums() {
        holders.clear();
        queued.clear();
        stats.totalPhysicalBytes = 0;
        linkedOwn = 0;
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
        // The linked files of a version summed during its walk are in linkedOwn already.
        qint64 own = s.singleBytes + std::exchange(linkedOwn, 0);
        // The first version's linked files are most of those of the whole library.
        holders.reserve(s.linked.size());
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
        Holder& holder = holders.at(file.key);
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
        // Summed by index first: one map lookup per version, not one per linked file.
        std::vector<qint64> exclusive(size_t(count), 0);
        holders.forEach([&](const Holder& holder) {
            // More links than the scan met: something outside still holds the data.
            if (holder.version >= 0 && holder.linksSeen >= holder.links)
                exclusive[size_t(holder.version)] += holder.size;
        });
        // A version holding a linked file has files, so addVersion made its entry already.
        for (int v = 0; v < count; ++v)
            if (exclusive[size_t(v)] != 0)
                stats.exclusiveByVersion[paths[v]] += exclusive[size_t(v)];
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
    HolderTable holders;
    // Version 0's linked files summed during its walk (sumEarly): the bytes addLinked gave it,
    // those waiting to be summed, and the table's turn.
    qint64 linkedOwn = 0;
    QMutex queueMutex;
    std::vector<LinkedFile> queued, summing;
    QMutex tableMutex;
    QSet<QString> unidentifiedSeen; // "version|relative path": a version listed twice counts once
    QMap<QString, qint64> unidentifiedOwn;
};

} // namespace

UsageStats scanUsage(const QStringList& versionPaths, const Work& work) {
    return UsageScan(versionPaths, work).run();
}
