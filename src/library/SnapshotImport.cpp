#include "library/SnapshotImport.h"

#include "app/AppPaths.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/GameDir.h"
#include "tasks/TaskRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// Hidden and system entries are neither listed nor entered; links are never followed.
constexpr QDir::Filters kFileFilter = QDir::Files | QDir::NoSymLinks;
constexpr QDir::Filters kDirFilter = QDir::Dirs | QDir::NoDotAndDotDot;

bool pathIsInside(const QString& inner, const QString& outer) {
    const QString in = QDir::cleanPath(QFileInfo(inner).absoluteFilePath());
    QString out = QDir::cleanPath(QFileInfo(outer).absoluteFilePath());
    if (!out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    return in.startsWith(out, cs);
}

} // namespace

ImportResult importSnapshot(const QString& source, const QString& target,
                            const std::atomic_bool* cancelFlag, const ImportProgress& progress) {
    ImportResult result;

    if (!requireCompleteGameDir(source, &result.error))
        return result;
    if (entryExists(target)) {
        result.error = QStringLiteral("目标目录已存在：%1").arg(target);
        return result;
    }
    // Copying into the source itself would walk into the growing copy.
    if (pathIsInside(target, source)) {
        result.error = QStringLiteral("目标目录不能位于源目录之内：%1").arg(target);
        return result;
    }
    const QString parent = QFileInfo(target).absolutePath();
    if (!requireNtfs(parent, &result.error))
        return result;
    if (!ensureDir(target, &result.error))
        return result;

    auto failAndRemove = [&](const QString& error) {
        result.error = error;
        removeTree(target);
        return result;
    };

    int total = 0;
    {
        QDirIterator it(source, kFileFilter, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++total;
        }
    }

    const SteamInfo steam = readSteamInfo(source);
    result.steamBuildId = steam.buildId;
    result.steamBetaKey = steam.betaKey;

    const QDir targetDir(target);
    {
        QDirIterator it(source, kDirFilter, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QString error;
            if (!ensureDir(targetDir.filePath(relativePath(source, it.next())), &error))
                return failAndRemove(error);
        }
    }

    QString lastDir; // the folder pass made them all; this only skips repeated checks
    QDirIterator it(source, kFileFilter, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (cancelFlag && cancelFlag->load()) {
            result.cancelled = true;
            return failAndRemove(cancelledMessage());
        }
        const QString rel = relativePath(source, file);
        const QString dest = targetDir.filePath(rel);
        const QString destDir = QFileInfo(dest).path();
        if (destDir != lastDir) {
            QString error;
            if (!ensureDir(destDir, &error))
                return failAndRemove(error);
            lastDir = destDir;
        }
        const qint64 size = it.fileInfo().size();
        quint32 code = 0;
        if (!copyFilePlain(file, dest, &code))
            return failAndRemove(
                QStringLiteral("复制失败：%1（%2）").arg(file, systemErrorText(code)));
        ++result.fileCount;
        result.totalBytes += size;
        if (progress) {
            const int percent = total > 0 ? int(qint64(result.fileCount) * 100 / total) : 0;
            progress(percent,
                     QStringLiteral("复制 %1/%2：%3").arg(result.fileCount).arg(total).arg(rel));
        }
    }

    result.ok = true;
    return result;
}

void runImportTask(TaskContext& context, const QString& source, const QString& target,
                   ImportResult& result) {
    result = importSnapshot(source, target, context.cancelFlag,
                            [&context](int percent, const QString& message) {
                                context.reportProgress(percent, message);
                            });
    if (!result.ok && !result.cancelled)
        context.fail(result.error);
}

TaskBody importTaskBody(const QString& source, const QString& target,
                        std::shared_ptr<ImportResult> result) {
    return [source, target, result](TaskContext& context) {
        runImportTask(context, source, target, *result);
    };
}
