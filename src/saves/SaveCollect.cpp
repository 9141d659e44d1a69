/*
 * Copies game saves into the save library and finds those that already have an equal copy there.
 * collectGameSaves first checks and lists all the chosen saves and only then lets a Collector
 * write, one save at a time. Each copy is built in a hidden temporary folder, compared with its
 * source and renamed to its final name, so a listed name stands for a finished copy. The
 * Collector's byte counter runs through all saves and drives the progress. Cancelling leaves the
 * error text empty, which is how it is told apart from a failure on the way up.
 */
#include "saves/SaveCollect.h"

#include "app/AppPaths.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/VersionLibrary.h"
#include "saves/SaveCopy.h"
#include "saves/SaveInstall.h"
#include "saves/SaveNaming.h"
#include "tasks/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A save as listed for the copy: its open folder and everything below it.
struct ListedSave {
    // Kept open from the listing until the run ends, because the check after the copy lists the
    // source again through this handle.
    DirHandle root;
    SaveTree tree;
};

// One collection run: the bytes of all saves, copied and then read back.
class Collector {
public:
    // Each byte counts twice, once copied and once read back: saves of 500 bytes in total give
    // 1000, so a run with one save stands at 50% when its copying ends. The minimum of 1 prevents
    // a division by zero when all saves are empty.
    Collector(TaskContext& context, qint64 totalBytes, int saveCount)
        : context(context), total(std::max<qint64>(2 * totalBytes, 1)), count(saveCount) {}

    // Copies one save into worldDir under a free standard name; the name is taken only by a
    // complete, checked copy. Empty error and no target when cancelled.
    bool copySave(const SaveInfo& save, const ListedSave& listed, const QString& worldDir,
                  int index, CollectedSave* collected, QString* error);

private:
    void report(const QString& step, int index, const SaveInfo& save) {
        // The world and save names go in last and in one call, so a "%1" inside a name is not
        // taken for a marker.
        context.reportProgress(int(done * 100 / total), QStringLiteral("%1 %2/%3：%4/%5")
                                                            .arg(step)
                                                            .arg(index)
                                                            .arg(count)
                                                            .arg(save.worldName, save.saveName));
    }
    bool fillStaging(const SaveInfo& save, const ListedSave& listed, const DirHandle& staging,
                     int index, QString* error);

    TaskContext& context;
    const qint64 total;
    const int count;
    // Never reset between saves; it is progress over the whole run.
    qint64 done = 0;
};

bool Collector::fillStaging(const SaveInfo& save, const ListedSave& listed,
                            const DirHandle& staging, int index, QString* error) {
    // The listed size is added for each file, and returning false asks the copy to stop.
    const bool copied = copySaveTree(
        listed.tree, staging, true,
        [&](const SaveTree::File& file) {
            done += file.size;
            report(QStringLiteral("复制存档"), index, save);
            return !context.isCancelled();
        },
        error);
    // Cancellation is asked for separately, as it may arrive after the last file was copied, when
    // `copied` is true.
    if (!copied || context.isCancelled())
        return false;
    // Read back only once everything is written, so that the check sees what the disk holds;
    // both sides are listed again, so a file the listing missed or one added since shows too.
    qint64 checked = 0;
    QString difference;
    const TreeCheck check = compareSaveTrees(
        listed.root, staging,
        [&](qint64 bytes) {
            checked += bytes;
            done += bytes;
            report(QStringLiteral("校验存档"), index, save);
            return !context.isCancelled();
        },
        &difference);
    // Returns without a text, so that the caller sees a cancellation and not a failure.
    if (check == TreeCheck::Cancelled)
        return false;
    if (check == TreeCheck::Different) {
        *error = QStringLiteral("复制后校验不一致：%1").arg(difference);
        return false;
    }
    // Makes up for bytes the comparison did not report, so the next save starts at the right
    // place: with 1000 listed and 900 checked, 100 are added. A surplus is not taken back.
    done += std::max<qint64>(listed.tree.bytes - checked, 0);
    return true;
}

bool Collector::copySave(const SaveInfo& save, const ListedSave& listed, const QString& worldDir,
                         int index, CollectedSave* collected, QString* error) {
    const QString ttw = QDir::fromNativeSeparators(save.savePath) + QStringLiteral("/main.ttw");
    // Name by what is copied now: the game may have written the save since it was listed.
    QString version;
    readSaveVersion(ttw, &version);
    FileStatus status;
    QDateTime time;
    // The save's time is that of main.ttw, or of its folder when that file cannot be found. If
    // neither can be read, `time` stays invalid and is passed on that way.
    if (statPath(ttw, &status) && status.exists)
        time = QDateTime::fromMSecsSinceEpoch(status.mtimeMs);
    else if (statPath(save.savePath, &status) && status.exists)
        time = QDateTime::fromMSecsSinceEpoch(status.mtimeMs);

    // Must be asked before ensureDir creates the folder; the cleanup below removes the world
    // folder only if this run made it.
    const bool worldExisted = isExistingDir(worldDir);
    if (!ensureDir(worldDir, error))
        return false;
    DirHandle world;
    quint32 code = 0;
    QList<DirEntry> entries;
    if (!openDirectory(worldDir, &world, &code) || !listDirectory(world, &entries, &code)) {
        *error =
            QStringLiteral("无法读取目录 %1：%2").arg(displayPath(worldDir), systemErrorText(code));
        return false;
    }
    // Files count as taken too: the rename must never meet an entry of that name.
    QStringList taken;
    for (const DirEntry& entry : std::as_const(entries))
        taken.append(entry.name);
    const QString name = uniqueTimestampedName(standardLibraryBase(version), time, taken);
    const QString target = worldDir + QLatin1Char('/') + name;
    // Placed in the same world folder as the target, so the final step is a rename within one
    // directory and not a second copy.
    const QString stagingPath = makeTemporarySibling(worldDir, name, QStringLiteral("collecting"));
    const QString stagingName = stagingPath.mid(stagingPath.lastIndexOf(QLatin1Char('/')) + 1);

    DirHandle staging;
    // Both calls share `code`; the second is skipped when the first fails, so the code belongs to
    // the step that failed.
    bool ok = makeSubdirectory(world, stagingName, &code) &&
              openSubdirectory(world, stagingName, &staging, &code);
    if (!ok) {
        *error = QStringLiteral("无法创建目录：%1（%2）")
                     .arg(displayPath(stagingPath), systemErrorText(code));
    } else {
        // Windows hides by attribute, not by a leading dot.
        setHiddenAttribute(world.childPath(stagingName), true);
        ok = fillStaging(save, listed, staging, index, error);
    }
    // The open handle keeps pointing at the same directory even if it is moved. Without this test
    // the rename could succeed somewhere other than the path reported as `target`.
    if (ok && !directoryStillAtPath(world)) {
        *error = QStringLiteral("存档库目录在复制期间被移动或替换：%1").arg(displayPath(worldDir));
        ok = false;
    }
    // From this step on the copy is visible under its final name; every failure before it leaves
    // at most the temporary folder to clear away.
    if (ok && !renameBetween(world, stagingName, world, name, &code)) {
        *error = QStringLiteral("无法写入存档库：%1（%2）")
                     .arg(displayPath(target), systemErrorText(code));
        ok = false;
    }
    if (!ok) {
        // Works through the open handle and not the path, so it reaches the temporary folder even
        // if the world folder was moved.
        removeTreeBelow(world, stagingName);
        if (!worldExisted)
            removeDirectory(worldDir); // only when empty: a world folder we made for nothing
        return false;
    }
    // The hidden attribute set on the temporary folder survives the rename and has to be cleared.
    setHiddenAttribute(world.childPath(name), false);
    flushDirectory(world);
    // Filled in only after success; on failure the caller's record is untouched.
    collected->source = save.savePath;
    collected->target = native(target);
    return true;
}

} // namespace

SaveScanResult listGameSaves(const QString& savesRoot) {
    if (savesRoot.trimmed().isEmpty()) {
        SaveScanResult result;
        result.error = QStringLiteral("未设置游戏存档目录。");
        return result;
    }
    return scanSaveRoot(savesRoot);
}

// Returns one entry per game save in the same order, empty where no copy was found, so callers can
// match the two lists by index. The first matching library save is taken.
QStringList collectedCopies(const QList<SaveInfo>& gameSaves, const QList<SaveInfo>& librarySaves) {
    const auto ttwSize = [](const SaveInfo& save) {
        FileStatus status;
        // -1 marks a main.ttw that is missing or not a regular file, apart from a real file of 0
        // bytes.
        return statPath(save.savePath + QStringLiteral("/main.ttw"), &status) && status.isFile
                   ? status.size
                   : -1;
    };
    QStringList copies;
    for (const SaveInfo& game : gameSaves) {
        QString found;
        const qint64 size = ttwSize(game);
        // Without the test for size >= 0, two saves that both lack main.ttw would compare as -1 ==
        // -1 and go on to the full comparison. A library entry that is the game save itself is not
        // counted as its copy.
        for (const SaveInfo& library : librarySaves) {
            // The cheap signs first; then the listings, and the bytes only where names and
            // sizes agree (sameSaveContent).
            if (library.worldName == game.worldName && size >= 0 && ttwSize(library) == size &&
                !sameDirectory(library.savePath, game.savePath) &&
                sameSaveContent(game.savePath, library.savePath)) {
                found = native(library.savePath);
                break;
            }
        }
        copies.append(found);
    }
    return copies;
}

QString collectRefusal(const QString& savesRoot, const QString& saveLibraryRoot) {
    if (savesRoot.trimmed().isEmpty())
        return QStringLiteral("未设置游戏存档目录。");
    if (!isExistingDir(savesRoot))
        return QStringLiteral("存档目录不存在：%1").arg(savesRoot);
    if (saveLibraryRoot.trimmed().isEmpty())
        return QStringLiteral("未设置存档库目录，请先用“添加存档目录”选择一个。");
    if (!isExistingDir(saveLibraryRoot))
        return QStringLiteral("存档库目录不存在：%1").arg(saveLibraryRoot);
    // Only this direction is refused. A library folder that contains the game's saves is accepted,
    // and collectTargetRoot then leaves the game's own root out of its choice.
    if (isPathAtOrBelow(saveLibraryRoot, savesRoot))
        return QStringLiteral("存档库位于游戏存档目录内，无法收集：%1").arg(saveLibraryRoot);
    return QString();
}

QString collectTargetRoot(const QString& savesRoot, const QString& saveLibraryRoot) {
    QStringList roots = findSaveRoots(saveLibraryRoot);
    if (!savesRoot.trimmed().isEmpty())
        roots.removeIf([&](const QString& root) { return isPathAtOrBelow(root, savesRoot); });
    // A single remaining root is used, for example "D:/Lib/Saves" under "D:/Lib". With none or
    // several the choice would be unclear, so the library folder itself becomes the target.
    return native(roots.size() == 1 ? roots.first() : QDir::cleanPath(saveLibraryRoot));
}

void collectGameSaves(TaskContext& context, const QList<SaveInfo>& saves, const QString& savesRoot,
                      const QString& saveLibraryRoot, CollectResult* result) {
    // The caller may pass no result; the local one then takes the writes, so the code below needs
    // no null tests.
    CollectResult local;
    CollectResult& out = result ? *result : local;
    out = CollectResult();
    const auto fail = [&](const QString& text) {
        out.error = text;
        context.fail(text);
    };
    if (const QString refusal = collectRefusal(savesRoot, saveLibraryRoot); !refusal.isEmpty())
        return fail(refusal);

    const QString targetRoot =
        QDir::fromNativeSeparators(collectTargetRoot(savesRoot, saveLibraryRoot));
    // All saves are opened and listed before the first write. One unusable save therefore stops
    // the run with nothing copied, and the total for the progress is known in advance.
    QList<ListedSave> trees;
    qint64 totalBytes = 0;
    for (const SaveInfo& save : saves) {
        FileStatus ttw;
        if (!isPathAtOrBelow(save.savePath, savesRoot) ||
            !statPath(save.savePath + QStringLiteral("/main.ttw"), &ttw) || !ttw.isFile)
            return fail(QStringLiteral("不是游戏存档目录中的存档：%1").arg(save.savePath));
        const QString worldDir = targetRoot + QLatin1Char('/') + save.worldName;
        // The game's folder is only ever read.
        if (isPathAtOrBelow(worldDir, savesRoot))
            return fail(QStringLiteral("目标位于游戏存档目录内：%1").arg(native(worldDir)));
        ListedSave listed;
        quint32 code = 0;
        QString error;
        if (!openDirectory(save.savePath, &listed.root, &code))
            return fail(QStringLiteral("无法读取目录 %1：%2")
                            .arg(displayPath(save.savePath), systemErrorText(code)));
        if (!listSaveTree(listed.root, &listed.tree, &error))
            return fail(error);
        totalBytes += listed.tree.bytes;
        trees.append(std::move(listed));
    }

    Collector collector(context, totalBytes, int(saves.size()));
    for (qsizetype i = 0; i < saves.size(); ++i) {
        if (context.isCancelled())
            break;
        const SaveInfo& save = saves.at(i);
        CollectedSave collected;
        QString error;
        if (!collector.copySave(save, trees.at(i), targetRoot + QLatin1Char('/') + save.worldName,
                                int(i + 1), &collected, &error)) {
            // A cancellation counts as such only without an error text; a real failure that
            // coincides with it is still reported as a failure.
            if (context.isCancelled() && error.isEmpty())
                break;
            // Saves finished earlier in the run stay in the library and in out.copied, so a failed
            // result can still list copies.
            return fail(error);
        }
        out.copied.append(collected);
        out.bytesCopied += trees.at(i).tree.bytes;
    }
    // Decided by the number of copies and not by isCancelled(): a cancel that arrives after the
    // last save is complete still ends in success.
    if (out.copied.size() < saves.size()) {
        out.cancelled = true;
        context.finish(WorkStatus::cancel());
        return;
    }
    out.ok = true;
    context.finish(WorkStatus::success());
}
