#include "dedup/Usage.h"

#include "dedup/Dedup.h"
#include "dedup/Walk.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <vector>

namespace {

bool isSet(const std::atomic_bool* flag) {
    return flag && flag->load();
}

void report(const ProgressFn& progress, int percent, const QString& text) {
    if (progress)
        progress(percent, text);
}

} // namespace

namespace {

// A physical file is keyed by its identity when that could be read; files whose identity is
// unreadable are keyed by text ("version|relative path") in a set of their own.
using PhysicalKey = PhysicalFile;

struct VersionScan {
    WalkResult walk;
    std::vector<PhysicalKey> keys;
    std::vector<quint32> links;
    std::vector<bool> identified;
};

// Who holds one physical file: the one version seen with it (-1 once a second one shows up),
// how many of its links the scan met, and how many it has.
struct Holder {
    int version = -1;
    quint32 linksSeen = 0;
    quint32 links = 0;
    qint64 size = 0;
};

} // namespace

UsageStats scanUsage(const QStringList& versionPaths, const std::atomic_bool* cancelFlag,
                     const ProgressFn& progress) {
    UsageStats stats;
    const int versions = std::max(int(versionPaths.size()), 1);
    // Listing and identity reads only read metadata; they run on workers for all versions at
    // once. The figures and the progress are then summed up in list order on this thread.
    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 16));
    std::vector<VersionScan> scans(static_cast<size_t>(versionPaths.size()));
    QList<int> order;
    for (int v = 0; v < versionPaths.size(); ++v)
        order.append(v);
    QtConcurrent::blockingMap(&pool, order, [&](int v) {
        // The first walk after a crash is often this one: leftovers are put right first.
        scans[size_t(v)].walk = walkVersionFiles(versionPaths[v], {}, cancelFlag);
    });
    for (int v = 0; v < versionPaths.size(); ++v) {
        const WalkResult& walk = scans[size_t(v)].walk;
        if (!walk.error.isEmpty() && !walk.cancelled && isExistingDir(versionPaths[v])) {
            stats = UsageStats();
            stats.error = walk.error;
            return stats;
        }
    }
    constexpr int kChunk = 512;
    QList<QPair<int, int>> chunks;
    for (int v = 0; v < versionPaths.size(); ++v) {
        VersionScan& scan = scans[size_t(v)];
        scan.keys.resize(size_t(scan.walk.entries.size()));
        scan.links.resize(size_t(scan.walk.entries.size()));
        scan.identified.resize(size_t(scan.walk.entries.size()));
        for (int c = 0; c < scan.walk.entries.size(); c += kChunk)
            chunks.append({v, c});
    }
    QtConcurrent::blockingMap(&pool, chunks, [&](const QPair<int, int>& chunk) {
        VersionScan& scan = scans[size_t(chunk.first)];
        const int end = std::min(int(scan.walk.entries.size()), chunk.second + kChunk);
        for (int i = chunk.second; i < end; ++i) {
            if (isSet(cancelFlag))
                return;
            FileIdentity identity;
            if (readFileIdentity(scan.walk.absolutePath(i), &identity)) {
                scan.keys[size_t(i)] = physicalFile(identity);
                scan.links[size_t(i)] = identity.linkCount;
                scan.identified[size_t(i)] = true;
            }
        }
    });

    QHash<PhysicalKey, qint64> physical;
    QHash<QString, qint64> unidentified;
    QHash<PhysicalKey, Holder> holders;
    QMap<QString, qint64> unidentifiedOwn; // counted as the version's own: nothing else names them
    for (int v = 1; v <= versionPaths.size(); ++v) {
        if (isSet(cancelFlag))
            break;
        const QString& path = versionPaths[v - 1];
        const VersionScan& scan = scans[size_t(v - 1)];
        const WalkResult& walk = scan.walk;
        const QString name =
            QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(path))).fileName();
        const int total = std::max(walk.fileCount, 1);
        QSet<PhysicalKey> seen;
        QSet<QString> seenUnidentified;
        qint64 logical = 0, own = 0;
        int files = 0;
        for (int i = 1; i <= walk.entries.size(); ++i) {
            if (isSet(cancelFlag))
                break;
            const FileRef file = walk.entries[i - 1];
            if (i % 500 == 0)
                report(
                    progress, int((100LL * i / total + 100LL * (v - 1)) / versions),
                    QStringLiteral("统计占用：%1（%2/%3）").arg(name).arg(i).arg(walk.fileCount));
            stats.totalLogicalBytes += quint64(file.size);
            logical += file.size;
            ++stats.totalFileCount;
            ++files;
            bool first = false;
            if (scan.identified[size_t(i - 1)]) {
                const PhysicalKey key = scan.keys[size_t(i - 1)];
                physical.insert(key, physical.value(key, file.size));
                first = !seen.contains(key);
                if (first)
                    seen.insert(key);
                Holder& holder = holders[key];
                if (holder.linksSeen == 0) {
                    holder.version = v - 1;
                    holder.links = scan.links[size_t(i - 1)];
                    holder.size = file.size;
                } else if (holder.version != v - 1) {
                    holder.version = -1;
                }
                ++holder.linksSeen;
            } else {
                const QString key = QStringLiteral("%1|%2").arg(path, file.relPath.toString());
                unidentified.insert(key, unidentified.value(key, file.size));
                first = !seenUnidentified.contains(key);
                if (first) {
                    seenUnidentified.insert(key);
                    unidentifiedOwn[path] += file.size;
                }
            }
            if (first)
                own += file.size;
        }
        if (files > 0) {
            stats.logicalByVersion[path] += logical;
            stats.filesByVersion[path] += files;
            stats.physicalByVersion[path] += own;
        }
    }
    for (auto it = physical.cbegin(); it != physical.cend(); ++it)
        stats.totalPhysicalBytes += quint64(*it);
    for (auto it = unidentified.cbegin(); it != unidentified.cend(); ++it)
        stats.totalPhysicalBytes += quint64(*it);
    // A partial scan cannot tell whether an unscanned version shares a file.
    if (!isSet(cancelFlag)) {
        for (auto it = holders.cbegin(); it != holders.cend(); ++it) {
            // More links than the scan met: something outside still holds the data.
            if (it->version >= 0 && it->linksSeen >= it->links)
                stats.exclusiveByVersion[versionPaths[it->version]] += it->size;
        }
        for (auto it = unidentifiedOwn.cbegin(); it != unidentifiedOwn.cend(); ++it)
            stats.exclusiveByVersion[it.key()] += *it;
        for (auto it = stats.filesByVersion.cbegin(); it != stats.filesByVersion.cend(); ++it)
            stats.exclusiveByVersion.insert(it.key(), stats.exclusiveByVersion.value(it.key()));
    }
    report(progress, 100, QStringLiteral("占用统计完成"));
    return stats;
}
