#pragma once

#include "dedup/ReadPlan.h"
#include "dedup/Walk.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the analysis reads besides the two folders.
struct DedupOptions {
    QStringList excludes;
    QString baseManifest;
    QString sourceManifest;
    // How the files to compare are read; Detect asks the disk (and QUILLBORNE_DISK).
    DiskChoice disk = DiskChoice::Detect;
};

// The relative path is DedupPlan::relPath of the item and the absolute paths of both files are
// sourcePath / basePath: a plan of 100,000 files holds no text of its own, only the walk's.
struct DedupItem {
    qint32 file = -1; // index in DedupPlan::files
    quint64 size = 0;
    qint64 baseMtime = 0;
    // The version's file as the analysis hashed it; apply refuses to replace a changed file.
    qint64 sourceSize = 0;
    qint64 sourceMtime = 0;
    // Change times of both files as they were before hashing (FileIdentity): a rewrite that
    // puts size and modification time back still moves the change time.
    qint64 baseChangeTime = 0;
    qint64 sourceChangeTime = 0;
};

struct DedupPlan {
    QString sourceDir;
    QString baseDir;
    QList<DedupItem> items;
    FileList files; // the version's files as the analysis walked them
    quint64 bytesSaved = 0;
    quint32 shareableCount = 0;
    int alreadySharedCount = 0;
    int differentCount = 0;
    int missingInBaseCount = 0;
    int hashFailedCount = 0;
    // Files of either folder whose data is not on disk (cloud placeholders), relative paths:
    // neither hashed nor linked, so nothing is downloaded unasked.
    QStringList notLocal;
    bool cancelled = false;
    QString error;
    DiskKind readFor = DiskKind::Unknown; // the disk the reading plan was made for

    WorkStatus status() const {
        return cancelled         ? WorkStatus::cancel()
               : error.isEmpty() ? WorkStatus::success()
                                 : WorkStatus::failure(error);
    }
    QAnyStringView relPath(const DedupItem& item) const { return files.relPath(item.file); }
    // sourceDir / baseDir joined with the item's relative path, native separators.
    QString sourcePath(const DedupItem& item) const;
    QString basePath(const DedupItem& item) const;
};

struct DedupApplyResult {
    bool ok = false;
    bool cancelled = false;
    int linkedCount = 0;
    quint64 bytesSaved = 0;
    quint32 failedCount = 0;
    quint32 busyCount = 0; // of the failures, files another program holds (a later run links them)
    QStringList errors;
    // Items left as they are because the base's file is at the file system's link limit (NTFS:
    // 1023 names); not failures.
    quint32 linkLimitCount = 0;
    QStringList skipped;
    QString error;

    WorkStatus status() const {
        if (cancelled)
            return WorkStatus::cancel();
        if (!error.isEmpty())
            return WorkStatus::failure(error);
        if (failedCount > 0)
            return WorkStatus::failure(QStringLiteral("%1 个文件处理失败").arg(failedCount));
        return WorkStatus::success();
    }
};

// Progress 0-90 %, the apply's 90-100 %.
DedupPlan analyzeDedup(const QString& sourceDir, const QString& baseDir,
                       const DedupOptions& options, const Work& work = {});
DedupApplyResult applyDedup(const DedupPlan& plan, const Work& work = {});
// path + ".<tag>-<pid>-<counter>"; the process-wide counter starts at 1.
QString dedupTempName(const QString& path, const QString& tag);
// The temporary name beside the file `name` (one name, no folder): dedupTempName of it where
// that fits the file system's name limit, else the short ".qd-new-<pid>-<counter>" (tag
// "unlink": ".qd-unl-…"), which recovery knows too.
QString temporaryName(const QString& name, const QString& tag);

// Undoes what an interrupted apply or link breaking left behind below dir: a parked
// ".dedup-old-" file whose original path is missing is moved back; one whose original exists is
// deleted when both are readable and of equal size and hash, and kept otherwise; a ".dedup-new-"
// link whose original exists is removed. A ".unlink-" copy (".unlink-<pid>-<n>", before
// ".unlink-<time>.tmp") whose original is missing is moved back; one beside its original (a
// file at least as large) is deleted. Of the short names, a ".qd-new-" link is removed while
// another name of its file is left, a ".qd-unl-" copy always (neither ever stands in for a
// missing file). Returns the number of files moved back. The start-up scan calls it for each
// version folder.
int recoverDedupTemporaries(const QString& dir);

// Walks dir like walkFiles, after recovering interrupted applies found in it.
WalkResult walkVersionFiles(const QString& dir, const QStringList& patterns,
                            CancelToken cancel = {});
