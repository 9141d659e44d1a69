#include "library/SnapshotImport.h"

#include "app/AppPaths.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/GameDir.h"
#include "library/SteamAppState.h"
#include "tasks/ProgressRate.h"
#include "tasks/TaskRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace {

// What a walk of the source meets: a folder to make (before anything in it), a file to copy
// from its open folder. Returning false ends the walk.
struct SourceVisitor {
    std::function<bool(const QString& rel)> folder;
    std::function<bool(const DirHandle& dir, const QString& name, const QString& rel, qint64 size)>
        file;
};

// Hidden and system entries are neither listed nor entered; links are never followed. Each
// folder is opened from its open parent, files are copied from it, and every name is kept as the
// system gives it, so no file is left out or taken from outside the tree; a folder that cannot
// be read fails the import.
bool walkSource(const DirHandle& dir, const QString& rel, const SourceVisitor& visit,
                QString* error) {
    QList<DirEntry> entries;
    quint32 code = 0;
    if (!listDirectory(dir, &entries, &code)) {
        *error = QStringLiteral("无法读取目录 %1：%2")
                     .arg(displayPath(dir.path()), systemErrorText(code));
        return false;
    }
    for (const DirEntry& entry : std::as_const(entries)) {
        const FileStatus& st = entry.status;
        if (st.isHidden)
            continue;
        const QString path = rel.isEmpty() ? entry.name : rel + QLatin1Char('/') + entry.name;
        if (st.isSymlink) {
            // A link to a folder stands for an empty folder in the copy; nothing is followed.
            if (st.isDir && !visit.folder(path))
                return false;
            continue;
        }
        if (st.isFile) {
            if (!visit.file(dir, entry.name, path, st.size))
                return false;
        } else if (st.isDir) {
            DirHandle child;
            if (!openSubdirectory(dir, entry.name, &child, &code)) {
                *error = QStringLiteral("无法读取目录 %1：%2")
                             .arg(displayPath(dir.childPath(entry.name)), systemErrorText(code));
                return false;
            }
            if (!visit.folder(path) || !walkSource(child, path, visit, error))
                return false;
        }
    }
    return true;
}

QString withSlash(const QString& dir) {
    QString out = QDir::fromNativeSeparators(dir);
    if (!out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return out;
}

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

ImportResult importSnapshot(const QString& source, const QString& target, const Work& work) {
    ImportResult result;

    if (!requireCompleteGameDir(source, &result.error))
        return result;
    // A folder Steam is changing would give a snapshot of two builds at once.
    const SteamAppState steamBefore = readSteamAppState(source);
    result.error = steamSnapshotBlocker(steamBefore);
    if (!result.error.isEmpty())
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

    DirHandle root;
    {
        quint32 code = 0;
        if (!openDirectory(source, &root, &code))
            return failAndRemove(QStringLiteral("无法读取目录 %1：%2")
                                     .arg(displayPath(source), systemErrorText(code)));
    }
    // A first walk counts the files and bytes for the progress; the second copies them.
    int total = 0;
    qint64 totalBytes = 0;
    {
        QString error;
        const SourceVisitor count{
            [](const QString&) { return true; },
            [&total, &totalBytes](const DirHandle&, const QString&, const QString&, qint64 size) {
                ++total;
                totalBytes += size;
                return true;
            }};
        if (!walkSource(root, QString(), count, &error))
            return failAndRemove(error);
    }

    const SteamInfo steam = readSteamInfo(source);
    result.steamBuildId = steam.buildId;
    result.steamBetaKey = steam.betaKey;

    const QString sourcePrefix = withSlash(source);
    const QString targetPrefix = withSlash(target);
    QString error;
    ProgressRate rate(totalBytes, total);
    QElapsedTimer clock;
    clock.start();
    const SourceVisitor copy{
        [&](const QString& rel) {
            quint32 code = 0;
            if (makeDirectory(targetPrefix + rel, &code))
                return true;
            error = QStringLiteral("无法创建目录：%1（%2）")
                        .arg(displayPath(targetPrefix + rel), systemErrorText(code));
            return false;
        },
        [&](const DirHandle& dir, const QString& name, const QString& rel, qint64 size) {
            if (work.isCancelled()) {
                result.cancelled = true;
                return false;
            }
            quint32 code = 0;
            if (!copyFileFrom(dir, name, targetPrefix + rel, &code)) {
                error = QStringLiteral("复制失败：%1（%2）")
                            .arg(displayPath(sourcePrefix + rel), systemErrorText(code));
                return false;
            }
            ++result.fileCount;
            result.totalBytes += size;
            if (work.progress) {
                // A file that grew since the count must not push the figures past the end.
                rate.update(clock.elapsed(), std::min(result.totalBytes, totalBytes),
                            std::min(result.fileCount, total));
                work.progress(rate.percent(), QStringLiteral("复制 %1/%2：%3，%4")
                                                  .arg(result.fileCount)
                                                  .arg(std::max(total, result.fileCount))
                                                  .arg(rel, rate.text(false)));
            }
            return true;
        }};
    if (!walkSource(root, QString(), copy, &error))
        return failAndRemove(error);
    // An update that began while the copy ran has replaced some of the files already copied.
    const QString changed = steamChangeDuringCopy(steamBefore, readSteamAppState(source));
    if (!changed.isEmpty())
        return failAndRemove(changed);

    result.ok = true;
    return result;
}

void runImportTask(TaskContext& context, const QString& source, const QString& target,
                   ImportResult& result) {
    result = importSnapshot(source, target, context);
    context.finish(result.status());
}

TaskBody importTaskBody(const QString& source, const QString& target,
                        std::shared_ptr<ImportResult> result) {
    return [source, target, result](TaskContext& context) {
        runImportTask(context, source, target, *result);
    };
}
