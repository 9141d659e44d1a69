#include "dedup/LinkBreak.h"

#include "dedup/Dedup.h"
#include "dedup/FolderChain.h"
#include "dedup/Walk.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "tasks/ProgressRate.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <vector>

namespace {

// A copy is mostly waiting: on the disk for its data (on Windows also on its own flush). Many in
// flight keep the disk busy.
constexpr int kBreakThreads = 32;

// Below this many linked files the copies run on the task's own thread.
constexpr int kParallelBreakFiles = 16;

struct BreakItem {
    DirHandle dir;
    QString name;
    QString temporary;
    FileIdentity before; // the linked file as found
    qint64 size = 0;
    qint64 mtime = 0;
};

struct BreakOutcome {
    bool done = false;
    QString error;
};

// Replaces the linked file by its copy in the temporary: the file must still be the one copied,
// in the folder it was found in. The copy is durable before this is called.
void finishOne(const BreakItem& item, const QString& root, BreakOutcome* out) {
    quint32 code = 0;
    FileStatus status;
    FileIdentity now;
    QString moved;
    if (!foldersInPlace(item.dir, DirHandle(), root, root, &moved)) {
        removeAt(item.dir, item.temporary);
        out->error = moved;
        return;
    }
    if (!statEntryAt(item.dir, item.name, &status, &now) || !status.isFile || status.isSymlink ||
        physicalFile(now) != physicalFile(item.before) ||
        now.changeTime != item.before.changeTime || status.size != item.size ||
        status.mtimeMs != item.mtime) {
        removeAt(item.dir, item.temporary);
        out->error = QStringLiteral("文件在复制时已被改动，未替换");
        return;
    }
    if (!renameAt(item.dir, item.temporary, item.name, true, &code)) {
        removeAt(item.dir, item.temporary);
        out->error = QStringLiteral("替换原文件失败：%1").arg(systemErrorText(code));
        return;
    }
    if (!foldersInPlace(item.dir, DirHandle(), root, root, &moved)) {
        out->error = moved;
        return;
    }
    out->done = true;
}

bool copyOne(const BreakItem& item, bool durable, BreakOutcome* out) {
    quint32 code = 0;
    if (copyAt(item.dir, item.name, item.temporary, durable, &code))
        return true;
    out->error = QStringLiteral("复制文件以解除链接失败：%1").arg(systemErrorText(code));
    return false;
}

// Copies the linked file to a temporary beside it, makes the copy durable, then renames it
// over the file: no rename before its copy is on disk, so a crash leaves the linked file or its
// copy, never an empty one. Every call goes through the held folder.
void breakOne(const BreakItem& item, const QString& root, BreakOutcome* out) {
    if (copyOne(item, true, out))
        finishOne(item, root, out);
}

struct Pending {
    BreakItem item;
    BreakOutcome* out = nullptr;
    bool copied = false;
    bool leftOut = false; // not begun before a cancel
};

// A batch is copied on the workers without a flush each, made durable by one flush of the
// volume, and only then renamed over its files: the same order as breakOne, with one flush for
// the batch instead of thousands (each a journal commit). Where no volume flush exists, every
// copy is flushed on its own. After a cancel the copies not yet begun are left out: their
// files keep their links and are not counted. Whether any was left out.
bool runBatch(std::vector<Pending>* batch, const QString& root, QThreadPool* pool,
              const CancelToken& cancel) {
    const bool together = canFlushVolume();
    for (Pending& p : *batch)
        pool->start([&p, together, cancel] {
            p.leftOut = cancel.requested();
            p.copied = !p.leftOut && copyOne(p.item, !together, p.out);
        });
    pool->waitForDone();
    if (together) {
        quint32 code = 0;
        const auto first =
            std::find_if(batch->begin(), batch->end(), [](const Pending& p) { return p.copied; });
        if (first != batch->end() && !flushVolume(first->item.dir, &code)) {
            for (Pending& p : *batch) {
                if (!p.copied)
                    continue;
                removeAt(p.item.dir, p.item.temporary);
                p.out->error =
                    QStringLiteral("副本写入磁盘失败，原文件未替换：%1").arg(systemErrorText(code));
                p.copied = false;
            }
        }
    }
    for (Pending& p : *batch)
        if (p.copied)
            pool->start([&p, &root] { finishOne(p.item, root, p.out); });
    pool->waitForDone();
    const bool leftOut =
        std::any_of(batch->begin(), batch->end(), [](const Pending& p) { return p.leftOut; });
    batch->clear();
    return leftOut;
}

// How much one batch holds before it is made durable and renamed.
constexpr size_t kBatchFiles = 4096;
constexpr qint64 kBatchBytes = qint64(1) << 30;

QString summary(int done, const QStringList& failures) {
    constexpr int kShown = 10;
    QString text = QStringLiteral("已解除 %1 个文件的链接，%2 个文件未能解除（其余文件已处理；"
                                  "关闭占用它们的程序后再次运行即可完成）：")
                       .arg(done)
                       .arg(failures.size());
    for (qsizetype i = 0; i < std::min<qsizetype>(failures.size(), kShown); ++i)
        text += QLatin1Char('\n') + failures[i];
    if (failures.size() > kShown)
        text += QStringLiteral("\n……另有 %1 个").arg(failures.size() - kShown);
    return text;
}

} // namespace

WorkStatus breakVersionLinks(const QString& dir, int* unlinkedCount, const Work& work) {
    if (unlinkedCount)
        *unlinkedCount = 0;
    if (!isExistingDir(dir))
        return WorkStatus::failure(QStringLiteral("目录不存在：%1").arg(dir));
    const WalkResult walk = walkVersionFiles(dir, {}, work.cancel);
    // Links in a folder that cannot be read would stay unbroken.
    if (!walk.status().done())
        return walk.status();
    FolderChain folders;
    QString openError;
    if (!folders.open(dir, &openError))
        return WorkStatus::failure(openError);
    // The linked files are found on this thread, in walk order; their copies run on workers.
    // A started copy always runs to its end, so a cancelled run has broken exactly the links
    // of the files it reached. A file that cannot be broken (held open by another program,
    // access denied) does not stop the others: they are named at the end.
    const qsizetype n = walk.entries.size();
    std::vector<BreakOutcome> outcomes(static_cast<size_t>(n));
    std::vector<qsizetype> linked;
    QThreadPool pool;
    pool.setMaxThreadCount(kBreakThreads);
    std::vector<Pending> batch;
    qint64 batchBytes = 0;
    // Counted in bytes walked past: the copies of large linked files are where the time goes.
    ProgressRate rate(qint64(walk.totalBytes), walk.fileCount);
    QElapsedTimer clock;
    clock.start();
    qint64 bytesDone = 0;
    bool cancelled = false;
    const QString root = dir;
    for (qsizetype i = 0; i < n; ++i) {
        const FileRef file = walk.entries[i];
        if (work.isCancelled()) {
            cancelled = true;
            break;
        }
        bytesDone += file.size;
        if ((i + 1) % 100 == 0) {
            rate.update(clock.elapsed(), bytesDone, int(i + 1));
            work.reportProgress(rate.percent(), QStringLiteral("解除链接 %1/%2，%3")
                                                    .arg(i + 1)
                                                    .arg(walk.fileCount)
                                                    .arg(rate.text(false)));
        }
        BreakItem item;
        BreakOutcome& out = outcomes[size_t(i)];
        QString folderError;
        if (!folders.folderOf(file.relPath, &item.dir, &item.name, &folderError)) {
            out.error = folderError;
            linked.push_back(i);
            continue;
        }
        FileStatus status;
        if (!statEntryAt(item.dir, item.name, &status, &item.before) || !status.isFile ||
            status.isSymlink || item.before.linkCount <= 1)
            continue;
        linked.push_back(i);
        item.size = status.size;
        item.mtime = status.mtimeMs;
        item.temporary = temporaryName(item.name, QStringLiteral("unlink"));
        if (walk.fileCount < kParallelBreakFiles) {
            breakOne(item, root, &out);
            continue;
        }
        batchBytes += item.size;
        batch.push_back(Pending{std::move(item), &out});
        if (batch.size() >= kBatchFiles || batchBytes >= kBatchBytes) {
            cancelled = runBatch(&batch, root, &pool, work.cancel);
            batchBytes = 0;
            if (cancelled)
                break;
        }
    }
    // Also after a cancel: the copies already begun run to their end.
    cancelled = runBatch(&batch, root, &pool, work.cancel) || cancelled;
    int unlinked = 0;
    QStringList failures;
    for (const qsizetype i : linked) {
        const BreakOutcome& out = outcomes[size_t(i)];
        if (out.done)
            ++unlinked;
        else
            failures.append(
                QStringLiteral("%1：%2").arg(walk.entries[i].relPath.toString(), out.error));
    }
    if (unlinkedCount)
        *unlinkedCount = unlinked;
    if (cancelled)
        return WorkStatus::cancel();
    if (!failures.isEmpty())
        return WorkStatus::failure(summary(unlinked, failures));
    work.reportProgress(100, QStringLiteral("已解除 %1 个文件的链接").arg(unlinked));
    return WorkStatus::success();
}

QString LinkBreakNeed::refusal() const {
    if (freeBytes < 0 || freeBytes >= bytesNeeded)
        return QString();
    return QStringLiteral("解除链接需要 %1 可用空间（%2 个共享文件将各自复制一份），所在卷只剩 "
                          "%3。\n请先腾出至少 %4 再试。")
        .arg(formatSize(bytesNeeded), QString::number(linkedFiles), formatSize(freeBytes),
             formatSize(bytesNeeded - freeBytes));
}

LinkBreakNeed measureLinkBreak(const QString& dir, const Work& work) {
    LinkBreakNeed need;
    if (!isExistingDir(dir)) {
        need.status = WorkStatus::failure(QStringLiteral("目录不存在：%1").arg(dir));
        return need;
    }
    const WalkResult walk = walkVersionFiles(dir, {}, work.cancel);
    need.status = walk.status();
    if (!need.status.done())
        return need;
    for (qsizetype i = 0; i < walk.entries.size(); ++i) {
        if (work.isCancelled()) {
            need.status = WorkStatus::cancel();
            return need;
        }
        if ((i + 1) % 500 == 0)
            work.reportProgress(
                int(100 * (i + 1) / walk.entries.size()),
                QStringLiteral("检查共享文件 %1/%2").arg(i + 1).arg(walk.fileCount));
        // An identity that cannot be read is left alone by the breaking too.
        FileIdentity identity;
        if (readFileIdentity(walk.absolutePath(i), &identity) && identity.linkCount > 1) {
            ++need.linkedFiles;
            need.bytesNeeded += walk.entries[i].size;
        }
    }
    if (!readFreeSpace(dir, &need.freeBytes, &need.freeSpaceError))
        need.freeBytes = -1;
    return need;
}
