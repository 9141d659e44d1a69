/*
 * Replaces a save or world folder by building the new copy in a hidden sibling folder and swapping
 * it in with two renames, the old folder being set aside in between. One listing of the source
 * drives the copy, the progress figures and the decision whether the old folder may go to the
 * recycle bin. Up to the first of the two renames the target is untouched, and if the second fails
 * the old folder is renamed back. Launching runs this for the world, when it is needed, and then
 * for the save.
 */
#include "saves/SaveInstall.h"

#include "app/AppPaths.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "saves/SaveCopy.h"
#include "tasks/TaskRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QtDebug>

namespace {

// Multiplies before dividing, since done / total alone would stay 0 until the end: 3 of 8 gives
// 300 / 8 = 37. A tree of empty files has a total of 0 and counts as finished.
int percentOf(qint64 done, qint64 total) {
    if (total < 1)
        return 100;
    return static_cast<int>(done * 100 / total);
}

// Leaves ok and cancelled false, which is what makes status() report a failure with this text.
SaveInstallResult failed(const QString& error) {
    SaveInstallResult result;
    result.error = error;
    return result;
}

// Returns a reference to the one static hook, so the setter can assign through it and atPoint()
// sees the new value.
SaveCopyHook& copyHook() {
    static SaveCopyHook hook;
    return hook;
}

void atPoint(SaveCopyPoint point) {
    if (copyHook())
        copyHook()(point);
}

// The part after the last slash, or the whole text without one (-1 + 1 = 0).
// makeTemporarySibling() returns a full path, while the calls on an open parent take bare names.
QString fileName(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// 0 when the tree has no files.
qint64 newestTime(const SaveTree& tree) {
    qint64 newest = 0;
    for (const SaveTree::File& file : tree.files)
        newest = qMax(newest, file.mtimeMs);
    return newest;
}

// Compares the relative path, so a "main.ttw" in a subfolder does not count.
QDateTime mainFileTime(const SaveTree& tree) {
    for (const SaveTree::File& file : tree.files)
        if (file.rel == QLatin1String("main.ttw"))
            return QDateTime::fromMSecsSinceEpoch(file.mtimeMs);
    return {};
}

// Files by relative path with their sizes (and times), in one order.
QStringList listingKeys(const SaveTree& tree, bool withTimes) {
    QStringList keys;
    keys.reserve(tree.files.size());
    for (const SaveTree::File& file : tree.files) {
        QString key = file.rel + QLatin1Char('\n') + QString::number(file.size);
        if (withTimes)
            key += QLatin1Char('\n') + QString::number(file.mtimeMs);
        keys.append(key);
    }
    keys.sort();
    return keys;
}

// Only files count here, not empty folders. Equal listings settle it first, then the newest times:
// source 1000 and target 1500 give Newer. When both are 1000 but an older file's time differs,
// equal paths and sizes still give Same, and other paths or sizes give OtherSame.
SaveReplacement compareTrees(const SaveTree& source, const SaveTree& target) {
    SaveReplacement check;
    // A target without files keeps the default kind, NoTarget.
    if (target.files.isEmpty())
        return check;
    const qint64 sourceTime = newestTime(source);
    const qint64 targetTime = newestTime(target);
    check.sourceTime = QDateTime::fromMSecsSinceEpoch(sourceTime);
    check.targetTime = QDateTime::fromMSecsSinceEpoch(targetTime);
    check.sourceSavedTime = mainFileTime(source);
    check.targetSavedTime = mainFileTime(target);
    using Kind = SaveReplacement::Kind;
    if (listingKeys(source, true) == listingKeys(target, true))
        check.kind = Kind::Same;
    else if (targetTime > sourceTime)
        check.kind = Kind::Newer;
    else if (targetTime < sourceTime)
        check.kind = Kind::Older;
    else
        check.kind =
            listingKeys(source, false) == listingKeys(target, false) ? Kind::Same : Kind::OtherSame;
    return check;
}

// The entry name of parent holds what source listed (SaveReplacement::Same); false when unreadable.
bool sameAsSource(const DirHandle& parent, const QString& name, const SaveTree& source) {
    DirHandle dir;
    SaveTree tree;
    QString error;
    // A folder that cannot be opened or listed counts as not the same, so the caller keeps it
    // beside the new one instead of moving it to the recycle bin.
    return openSubdirectory(parent, name, &dir) && listSaveTree(dir, &tree, &error) &&
           compareTrees(source, tree).kind == SaveReplacement::Kind::Same;
}

// cleanPath() drops a trailing slash and the path is made absolute before it is opened.
bool listSaveAt(const QString& path, SaveTree* tree) {
    DirHandle dir;
    QString error;
    return openDirectory(QFileInfo(QDir::cleanPath(path)).absoluteFilePath(), &dir) &&
           listSaveTree(dir, tree, &error);
}

} // namespace

SaveReplacement compareSaveReplacement(const QString& source, const QString& target) {
    SaveTree sourceTree;
    SaveTree targetTree;
    // An unreadable source gives NoTarget as well, not just a missing or unreadable target.
    if (!isExistingDir(target) || !listSaveAt(target, &targetTree) ||
        !listSaveAt(source, &sourceTree))
        return {};
    return compareTrees(sourceTree, targetTree);
}

void setSaveCopyHookForTest(SaveCopyHook hook) {
    copyHook() = std::move(hook);
}

QString keepReplacedVisibly(const DirHandle& parent, const QString& asideName,
                            const QString& targetName, const QString& kind, const QString& why) {
    const QString base = QStringLiteral("%1 (已替换 %2)").arg(targetName, timestampNow());
    QString visible = base;
    for (int counter = 2; entryExists(parent.childPath(visible)); ++counter)
        visible = QStringLiteral("%1_%2").arg(base, QString::number(counter));
    // Starts with the set-aside name and changes only once the rename has worked, so the text
    // names the place where the folder really is.
    QString kept = parent.childPath(asideName);
    if (renameBetween(parent, asideName, parent, visible))
        kept = parent.childPath(visible);
    setHiddenAttribute(kept, false);
    // An empty why means an ordinary replacement and is logged as information; a reason is logged
    // as a warning and put into the text.
    if (why.isEmpty()) {
        const QString text =
            QStringLiteral("被替换的旧%1已保留在：%2").arg(kind, displayPath(kept));
        qInfo().noquote() << text;
        return text;
    }
    const QString text =
        QStringLiteral("被替换的旧%1%2，已保留在：%3").arg(kind, why, displayPath(kept));
    qWarning().noquote() << text;
    return text;
}

bool isTemporarySiblingName(const QString& name) {
    // Anchored at the start but not at the end, so a name with a counter, such as
    // ".Alpha.ready-<time>_2", matches too.
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+\\.(installing|ready|replaced|collecting)-\\d{8}_\\d{6}"));
    return pattern.match(name).hasMatch();
}

// Only finds a free name and creates nothing. Name "Alpha" with tag "ready" gives
// ".Alpha.ready-<time>" in parent, then the same with "_2" if that is taken.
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
    FileStatus ttw;
    if (!statPath(source + QStringLiteral("/main.ttw"), &ttw) || !ttw.isFile)
        return failed(QStringLiteral("源目录不是有效%1（缺少 main.ttw）：%2").arg(kind, source));
    // Messages name the paths as given; the disk work uses clean absolute forms (a trailing
    // separator would otherwise make the target's name empty).
    const QFileInfo targetInfo(QDir::cleanPath(target));
    const QString targetPath = targetInfo.absoluteFilePath();
    // Refuses early, before anything is copied. The entry is looked at again through the open
    // parent just before the renames, as it may have changed during the copy.
    if (entryExists(targetPath) && !isExistingDir(targetPath))
        return failed(QStringLiteral("目标路径已存在且不是目录：%1").arg(target));

    const QString sourceRoot = QFileInfo(QDir::cleanPath(source)).absoluteFilePath();
    DirHandle sourceDir;
    quint32 code = 0;
    if (!openDirectory(sourceRoot, &sourceDir, &code))
        return failed(QStringLiteral("无法读取目录 %1：%2")
                          .arg(displayPath(sourceRoot), systemErrorText(code)));
    // Taken once and used to the end: for the copy, as the total for the progress, and to judge
    // the old target.
    SaveTree tree;
    QString error;
    if (!listSaveTree(sourceDir, &tree, &error))
        return failed(error);
    if (tree.files.isEmpty())
        return failed(QStringLiteral("源%1目录为空：%2").arg(kind, source));

    const QString parent = targetInfo.absolutePath();
    if (!ensureDir(parent, &error))
        return failed(error);
    // Every write from here on goes through the open parent: a folder on the way swapped for a
    // link meanwhile cannot lead the copy or the renames elsewhere.
    DirHandle parentDir;
    if (!openDirectory(parent, &parentDir, &code))
        return failed(QStringLiteral("无法打开目标目录 %1：%2")
                          .arg(displayPath(parent), systemErrorText(code)));
    const QString targetName = targetInfo.fileName();
    // The staging folder lies beside the target so that the final step is a rename within one
    // folder, not a second copy.
    QString stagingName =
        fileName(makeTemporarySibling(parent, targetName, QStringLiteral("installing")));
    DirHandle staging;
    if (!makeSubdirectory(parentDir, stagingName, &code) ||
        !openSubdirectory(parentDir, stagingName, &staging, &code))
        return failed(
            QStringLiteral("无法创建目录：%1（%2）")
                .arg(displayPath(parentDir.childPath(stagingName)), systemErrorText(code)));
    // Windows hides by attribute, not by a leading dot.
    setHiddenAttribute(parentDir.childPath(stagingName), true);
    // Captures stagingName by reference: once that variable holds the "ready" name, the same call
    // removes the renamed folder.
    const auto discard = [&] { removeTreeBelow(parentDir, stagingName); };

    qint32 filesCopied = 0;
    qint64 bytesCopied = 0;
    bool cancelled = false;
    const bool copied = copySaveTree(
        tree, staging, true,
        [&](const SaveTree::File& file) {
            ++filesCopied;
            bytesCopied += file.size;
            work.reportProgress(
                percentOf(bytesCopied, tree.bytes),
                QStringLiteral("复制%1 %2/%3").arg(kind).arg(filesCopied).arg(tree.files.size()));
            // Remembered here because copySaveTree() returns false for a stop as well as for an
            // error, and a stop leaves error empty.
            cancelled = work.isCancelled();
            return !cancelled;
        },
        &error);
    // A cancel can also arrive after the last file, while folders are being flushed; then copied
    // is true and the result is still cancelled. A copy that failed by itself reports its error
    // even if a cancel came in meanwhile.
    if (!copied || work.isCancelled()) {
        discard();
        if (copied || cancelled) {
            SaveInstallResult result;
            result.cancelled = true;
            return result;
        }
        return failed(error);
    }
    // Complete and on disk: the name says so, for the recovery after a crash.
    const QString readyName =
        fileName(makeTemporarySibling(parent, targetName, QStringLiteral("ready")));
    if (!renameBetween(parentDir, stagingName, parentDir, readyName, &code)) {
        discard();
        return failed(
            QStringLiteral("无法写入目标%1：%2（%3）").arg(kind, target, systemErrorText(code)));
    }
    // From here on discard() and the final rename mean the folder under its new name.
    stagingName = readyName;
    // Asks for the "ready" name to reach the disk before the target is touched, since recovery
    // goes by that name.
    flushDirectory(parentDir);
    atPoint(SaveCopyPoint::BeforeRenames);
    // The open handle follows the folder itself, so after a move the renames would succeed in a
    // place the given path no longer leads to.
    if (!directoryStillAtPath(parentDir)) {
        discard();
        return failed(QStringLiteral("目标目录在复制期间被移动或替换，未写入目标%1：%2")
                          .arg(kind, displayPath(parent)));
    }

    FileStatus existing;
    statEntry(parentDir, targetName, &existing);
    QString asideName;
    bool replacedSame = false;
    if (existing.exists) {
        // A link is refused even where it leads to a folder.
        if (existing.isSymlink || !existing.isDir) {
            discard();
            return failed(QStringLiteral("目标路径已存在且不是目录：%1").arg(target));
        }
        // Whether the old one may go to the recycle bin is decided by what it holds now.
        replacedSame = sameAsSource(parentDir, targetName, tree);
        // A non-empty asideName tells the steps below that an old target has been set aside and
        // must be put back or dealt with.
        asideName = fileName(makeTemporarySibling(parent, targetName, QStringLiteral("replaced")));
        if (!renameBetween(parentDir, targetName, parentDir, asideName)) {
            discard();
            return failed(QStringLiteral("无法替换目标%1：%2").arg(kind, target));
        }
        setHiddenAttribute(parentDir.childPath(asideName), true);
    }
    atPoint(SaveCopyPoint::BetweenRenames);
    // Between the two renames nothing stands under the target's name; this one fills it.
    if (!renameBetween(parentDir, stagingName, parentDir, targetName)) {
        QString text = QStringLiteral("无法写入目标%1：%2").arg(kind, target);
        // Should the old one not go back either, the user must learn where it is now.
        if (!asideName.isEmpty() && renameBetween(parentDir, asideName, parentDir, targetName)) {
            setHiddenAttribute(parentDir.childPath(targetName), false);
        } else if (!asideName.isEmpty()) {
            text += QLatin1Char('\n') + keepReplacedVisibly(parentDir, asideName, targetName, kind,
                                                            QStringLiteral("未能放回"));
        }
        discard();
        return failed(text);
    }
    // The copy was hidden while it was staging and the attribute stays with a renamed folder, so
    // it is cleared here.
    setHiddenAttribute(parentDir.childPath(targetName), false);
    flushDirectory(parentDir);

    SaveInstallResult result;
    result.ok = true;
    result.filesCopied = filesCopied;
    result.bytesCopied = bytesCopied;
    // The new copy is already in place, so trouble with the old one yields a notice and leaves ok
    // true.
    if (!asideName.isEmpty()) {
        // Only a copy of what replaced it may go to the recycle bin (which may be emptied); any
        // other may hold play found nowhere else and stays, visibly, beside the new one.
        if (!replacedSame)
            result.notice = keepReplacedVisibly(parentDir, asideName, targetName, kind, QString());
        else if (!moveToTrash(parentDir.childPath(asideName), nullptr, &error))
            result.notice = keepReplacedVisibly(parentDir, asideName, targetName, kind,
                                                QStringLiteral("无法移到回收站（%1）").arg(error));
    }
    return result;
}

void prepareSaveForLaunch(TaskContext& context, const SaveInfo& save, const QString& targetSaveDir,
                          const QString& worldSource, const QString& targetWorldDir,
                          SaveInstallResult* result) {
    // A target world counts as present only if its "main.ttw" is a regular file; a bare folder is
    // not enough.
    FileStatus worldTtw;
    const bool worldPresent = !targetWorldDir.isEmpty() &&
                              statPath(targetWorldDir + QStringLiteral("/main.ttw"), &worldTtw) &&
                              worldTtw.isFile;
    const bool copyWorld = !worldPresent && !worldSource.isEmpty();
    // Without a world to copy, an empty world folder is no error and the save is still installed.
    if (copyWorld && targetWorldDir.trimmed().isEmpty()) {
        context.fail(QStringLiteral("未设置游戏存档目录，无法复制世界数据。"));
        return;
    }
    if (copyWorld) {
        const SaveInstallResult world = installSaveDirectory(
            worldSource, targetWorldDir, QStringLiteral("世界"), context.part(0, 15));
        // A failed or cancelled world ends the task before the save is touched, and result keeps
        // what the caller put there.
        if (!world.ok) {
            context.finish(world.status());
            return;
        }
    }
    Work saveWork = context.part(copyWorld ? 15 : 0, 100);
    // The init-capture takes a copy of the old function first; calling saveWork.progress inside
    // would make the wrapper call itself.
    saveWork.progress = [inner = saveWork.progress](int percent, const QString& text) {
        inner(percent, QStringLiteral("复制到游戏存档目录：%1").arg(text));
    };
    const SaveInstallResult saveResult =
        installSaveDirectory(save.savePath, targetSaveDir, QStringLiteral("存档"), saveWork);
    // Stored before finish(), so the outcome is there when the task reports its end.
    if (result)
        *result = saveResult;
    context.finish(saveResult.status());
}
