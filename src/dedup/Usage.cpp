#include "dedup/Usage.h"

#include "dedup/Dedup.h"
#include "dedup/Walk.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

bool isSet(const std::atomic_bool* flag) {
    return flag && flag->load();
}

void report(const ProgressFn& progress, int percent, const QString& text) {
    if (progress)
        progress(percent, text);
}

} // namespace

bool breakVersionLinks(const QString& dir, const std::atomic_bool* cancelFlag,
                       const ProgressFn& progress, int* unlinkedCount, QString* error) {
    if (unlinkedCount)
        *unlinkedCount = 0;
    if (!isExistingDir(dir)) {
        if (error)
            *error = QStringLiteral("目录不存在：%1").arg(dir);
        return false;
    }
    const WalkResult walk = walkVersionFiles(dir, {}, cancelFlag);
    if (walk.cancelled)
        return false;
    const int total = std::max(walk.fileCount, 1);
    int unlinked = 0;
    for (int i = 1; i <= walk.entries.size(); ++i) {
        const FileEntry& file = walk.entries[i - 1];
        if (isSet(cancelFlag))
            return false;
        if (i % 100 == 0)
            report(progress, int(100LL * i / total),
                   QStringLiteral("解除链接 %1/%2").arg(i).arg(walk.fileCount));
        FileIdentity identity;
        if (!readFileIdentity(file.absPath, &identity) || identity.linkCount <= 1)
            continue;
        QString breakError;
        if (!breakHardLink(file.absPath, &breakError)) {
            if (error)
                *error = QStringLiteral("%1：%2").arg(file.relPath, breakError);
            return false;
        }
        ++unlinked;
    }
    if (unlinkedCount)
        *unlinkedCount = unlinked;
    report(progress, 100, QStringLiteral("已解除 %1 个文件的链接").arg(unlinked));
    return true;
}

UsageStats scanUsage(const QStringList& versionPaths, const std::atomic_bool* cancelFlag,
                     const ProgressFn& progress) {
    UsageStats stats;
    QHash<QString, qint64> physical;
    const int versions = std::max(int(versionPaths.size()), 1);
    for (int v = 1; v <= versionPaths.size(); ++v) {
        if (isSet(cancelFlag))
            break;
        const QString& path = versionPaths[v - 1];
        const WalkResult walk = walkFiles(path, {}, cancelFlag);
        const QString name =
            QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(path))).fileName();
        const int total = std::max(walk.fileCount, 1);
        QSet<QString> seen;
        for (int i = 1; i <= walk.entries.size(); ++i) {
            if (isSet(cancelFlag))
                break;
            const FileEntry& file = walk.entries[i - 1];
            if (i % 500 == 0)
                report(
                    progress, int((100LL * i / total + 100LL * (v - 1)) / versions),
                    QStringLiteral("统计占用：%1（%2/%3）").arg(name).arg(i).arg(walk.fileCount));
            stats.totalLogicalBytes += quint64(file.size);
            stats.logicalByVersion[path] += file.size;
            ++stats.totalFileCount;
            ++stats.filesByVersion[path];
            FileIdentity identity;
            const QString key = readFileIdentity(file.absPath, &identity)
                                    ? identityKey(identity)
                                    : QStringLiteral("%1|%2").arg(path, file.relPath);
            if (!physical.contains(key))
                physical.insert(key, file.size);
            if (!seen.contains(key)) {
                seen.insert(key);
                stats.physicalByVersion[path] += file.size;
            }
        }
    }
    for (auto it = physical.cbegin(); it != physical.cend(); ++it)
        stats.totalPhysicalBytes += quint64(*it);
    report(progress, 100, QStringLiteral("占用统计完成"));
    return stats;
}
