#include "dedup/LinkBreak.h"

#include "dedup/Dedup.h"
#include "dedup/Walk.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "tasks/ProgressRate.h"

#include <QElapsedTimer>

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
    if (!walk.error.isEmpty()) { // links in a folder that cannot be read would stay unbroken
        if (error)
            *error = walk.error;
        return false;
    }
    // Counted in bytes walked past: the copies of large linked files are where the time goes.
    ProgressRate rate(qint64(walk.totalBytes), walk.fileCount);
    QElapsedTimer clock;
    clock.start();
    qint64 bytesDone = 0;
    int unlinked = 0;
    for (int i = 1; i <= walk.entries.size(); ++i) {
        const FileRef file = walk.entries[i - 1];
        if (isSet(cancelFlag))
            return false;
        bytesDone += file.size;
        if (i % 100 == 0) {
            rate.update(clock.elapsed(), bytesDone, i);
            report(progress, rate.percent(),
                   QStringLiteral("解除链接 %1/%2，%3")
                       .arg(i)
                       .arg(walk.fileCount)
                       .arg(rate.text(false)));
        }
        FileIdentity identity;
        if (!readFileIdentity(walk.absolutePath(i - 1), &identity) || identity.linkCount <= 1)
            continue;
        QString breakError;
        if (!breakHardLink(walk.absolutePath(i - 1), &breakError)) {
            if (error)
                *error = QStringLiteral("%1：%2").arg(file.relPath.toString(), breakError);
            return false;
        }
        ++unlinked;
    }
    if (unlinkedCount)
        *unlinkedCount = unlinked;
    report(progress, 100, QStringLiteral("已解除 %1 个文件的链接").arg(unlinked));
    return true;
}
