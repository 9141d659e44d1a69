#include "saves/SaveInstall.h"

#include "app/AppPaths.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "tasks/TaskRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QtDebug>

namespace {

struct SourceFile {
    QString path;
    qint64 size = 0;
};

// Regular files below dir, hidden ones included; symbolic links are neither listed nor
// followed, and directories themselves are not listed.
QList<SourceFile> listSourceFiles(const QString& dir, qint64* totalBytes) {
    QList<SourceFile> files;
    *totalBytes = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymbolicLink() || !info.isFile())
            continue;
        files.append({info.filePath(), info.size()});
        *totalBytes += info.size();
    }
    return files;
}

int percentOf(qint64 done, qint64 total) {
    if (total < 1)
        return 100;
    return static_cast<int>(done * 100 / total);
}

SaveInstallResult failed(const QString& error) {
    SaveInstallResult result;
    result.error = error;
    return result;
}

void discardStaging(const QString& staging) {
    removeTree(staging);
}

// The replaced save may hold newer play than the copy that replaced it: keep it recoverable.
void retireReplaced(const QString& aside, const QString& kind) {
    QString error;
    if (moveToTrash(aside, nullptr, &error))
        return;
    setHiddenAttribute(aside, false); // the user is told where it stays
    qWarning().noquote() << QStringLiteral("被替换的旧%1已保留在：%2（%3）")
                                .arg(kind, QDir::toNativeSeparators(aside), error);
}

} // namespace

bool isTemporarySiblingName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+\\.(installing|replaced)-\\d{8}_\\d{6}"));
    return pattern.match(name).hasMatch();
}

QString makeTemporarySibling(const QString& parent, const QString& name, const QString& tag) {
    const QString base =
        parent + QLatin1Char('/') + QStringLiteral(".%1.%2-%3").arg(name, tag, timestampNow());
    QString candidate = base;
    // One arg() call: a "%1" in the parent path or the name must not take the counter.
    for (int counter = 2; entryExists(candidate); ++counter)
        candidate = QStringLiteral("%1_%2").arg(base, QString::number(counter));
    return candidate;
}

SaveInstallResult installSaveDirectory(const QString& source, const QString& target,
                                       const QString& kind, const Work& work) {
    if (!isExistingDir(source))
        return failed(QStringLiteral("源%1目录不存在：%2").arg(kind, source));
    if (!QFileInfo(source + QStringLiteral("/main.ttw")).isFile())
        return failed(QStringLiteral("源目录不是有效%1（缺少 main.ttw）：%2").arg(kind, source));
    // Messages name the paths as given; the disk work uses clean absolute forms (a trailing
    // separator would otherwise make the target's name empty).
    const QFileInfo targetInfo(QDir::cleanPath(target));
    const QString targetPath = targetInfo.absoluteFilePath();
    if (entryExists(targetPath) && !targetInfo.isDir())
        return failed(QStringLiteral("目标路径已存在且不是目录：%1").arg(target));

    const QString sourceRoot = QFileInfo(QDir::cleanPath(source)).absoluteFilePath();
    qint64 totalBytes = 0;
    const QList<SourceFile> files = listSourceFiles(sourceRoot, &totalBytes);
    if (files.isEmpty())
        return failed(QStringLiteral("源%1目录为空：%2").arg(kind, source));

    QString error;
    const QString parent = targetInfo.absolutePath();
    if (!ensureDir(parent, &error))
        return failed(error);
    const QString targetName = targetInfo.fileName();
    const QString staging = makeTemporarySibling(parent, targetName, QStringLiteral("installing"));
    if (!ensureDir(staging, &error))
        return failed(error);
    // Windows hides by attribute, not by a leading dot.
    setHiddenAttribute(staging, true);

    qint32 filesCopied = 0;
    qint64 bytesCopied = 0;
    for (const SourceFile& file : files) {
        if (work.isCancelled()) {
            discardStaging(staging);
            SaveInstallResult result;
            result.cancelled = true;
            return result;
        }
        const QString destination =
            staging + QLatin1Char('/') + relativePath(sourceRoot, file.path);
        if (!ensureDir(QFileInfo(destination).path(), &error)) {
            discardStaging(staging);
            return failed(error);
        }
        if (!copyFilePlain(file.path, destination)) {
            discardStaging(staging);
            return failed(QStringLiteral("复制失败：%1").arg(file.path));
        }
        ++filesCopied;
        bytesCopied += file.size;
        work.reportProgress(
            percentOf(bytesCopied, totalBytes),
            QStringLiteral("复制%1 %2/%3").arg(kind).arg(filesCopied).arg(files.size()));
    }

    QString aside;
    if (isExistingDir(targetPath)) {
        aside = makeTemporarySibling(parent, targetName, QStringLiteral("replaced"));
        if (!renameEntry(targetPath, aside)) {
            discardStaging(staging);
            return failed(QStringLiteral("无法替换目标%1：%2").arg(kind, target));
        }
        setHiddenAttribute(aside, true);
    }
    if (!renameEntry(staging, targetPath)) {
        QString text = QStringLiteral("无法写入目标%1：%2").arg(kind, target);
        // Should the old one not go back either, the user must learn where it is now.
        if (!aside.isEmpty() && renameEntry(aside, targetPath)) {
            setHiddenAttribute(targetPath, false);
        } else if (!aside.isEmpty()) {
            setHiddenAttribute(aside, false); // where the user is told to look
            const QString kept =
                QStringLiteral("原有%1已保留在：%2").arg(kind, QDir::toNativeSeparators(aside));
            qWarning().noquote() << kept;
            text += QLatin1Char('\n') + kept;
        }
        discardStaging(staging);
        return failed(text);
    }
    setHiddenAttribute(targetPath, false);
    if (!aside.isEmpty())
        retireReplaced(aside, kind);

    SaveInstallResult result;
    result.ok = true;
    result.filesCopied = filesCopied;
    result.bytesCopied = bytesCopied;
    return result;
}

void prepareSaveForLaunch(TaskContext& context, const SaveInfo& save, const QString& targetSaveDir,
                          const QString& worldSource, const QString& targetWorldDir,
                          SaveInstallResult* result) {
    const bool worldPresent = !targetWorldDir.isEmpty() &&
                              QFileInfo(targetWorldDir + QStringLiteral("/main.ttw")).isFile();
    const bool copyWorld = !worldPresent && !worldSource.isEmpty();
    if (copyWorld && targetWorldDir.trimmed().isEmpty()) {
        context.fail(QStringLiteral("未设置游戏存档目录，无法复制世界数据。"));
        return;
    }
    if (copyWorld) {
        const SaveInstallResult world = installSaveDirectory(
            worldSource, targetWorldDir, QStringLiteral("世界"), context.part(0, 15));
        if (!world.ok) {
            context.finish(world.status());
            return;
        }
    }
    Work saveWork = context.part(copyWorld ? 15 : 0, 100);
    saveWork.progress = [inner = saveWork.progress](int percent, const QString& text) {
        inner(percent, QStringLiteral("复制到游戏存档目录：%1").arg(text));
    };
    const SaveInstallResult saveResult =
        installSaveDirectory(save.savePath, targetSaveDir, QStringLiteral("存档"), saveWork);
    if (result)
        *result = saveResult;
    context.finish(saveResult.status());
}
