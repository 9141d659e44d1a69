#include "library/SnapshotImport.h"

#include "app/AppPaths.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/GameDir.h"
#include "tasks/TaskRunner.h"

#include <QDir>
#include <QFileInfo>

namespace {

struct SourceTree {
    QStringList dirs;                    // relative, parents first
    QList<QPair<QString, qint64>> files; // relative path and size
};

// Hidden and system entries are neither listed nor entered; links are never followed. Each
// folder is opened from its open parent and every name is kept as the system gives it, so no
// file is left out or taken from outside the tree; a folder that cannot be read fails the import.
bool listSource(const DirHandle& dir, const QString& rel, SourceTree* tree, QString* error) {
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
            if (st.isDir)
                tree->dirs.append(path);
            continue;
        }
        if (st.isFile) {
            tree->files.append({path, st.size});
        } else if (st.isDir) {
            DirHandle child;
            if (!openSubdirectory(dir, entry.name, &child, &code)) {
                *error = QStringLiteral("无法读取目录 %1：%2")
                             .arg(displayPath(dir.childPath(entry.name)), systemErrorText(code));
                return false;
            }
            tree->dirs.append(path);
            if (!listSource(child, path, tree, error))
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

    SourceTree tree;
    {
        DirHandle root;
        quint32 code = 0;
        if (!openDirectory(source, &root, &code))
            return failAndRemove(QStringLiteral("无法读取目录 %1：%2")
                                     .arg(displayPath(source), systemErrorText(code)));
        QString error;
        if (!listSource(root, QString(), &tree, &error))
            return failAndRemove(error);
    }
    const int total = int(tree.files.size());

    const SteamInfo steam = readSteamInfo(source);
    result.steamBuildId = steam.buildId;
    result.steamBetaKey = steam.betaKey;

    const QString sourcePrefix = withSlash(source);
    const QString targetPrefix = withSlash(target);
    for (const QString& dir : std::as_const(tree.dirs)) {
        quint32 code = 0;
        if (!makeDirectory(targetPrefix + dir, &code))
            return failAndRemove(QStringLiteral("无法创建目录：%1（%2）")
                                     .arg(displayPath(targetPrefix + dir), systemErrorText(code)));
    }

    for (const auto& [rel, size] : std::as_const(tree.files)) {
        if (cancelFlag && cancelFlag->load()) {
            result.cancelled = true;
            return failAndRemove(cancelledMessage());
        }
        const QString file = sourcePrefix + rel;
        quint32 code = 0;
        if (!copyFilePlain(file, targetPrefix + rel, &code))
            return failAndRemove(
                QStringLiteral("复制失败：%1（%2）").arg(displayPath(file), systemErrorText(code)));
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
