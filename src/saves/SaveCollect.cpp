#include "saves/SaveCollect.h"

#include "app/AppPaths.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "saves/SaveInstall.h"
#include "saves/SaveNaming.h"
#include "tasks/TaskRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kChunk = 1 << 20;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

struct SaveFile {
    QString rel;
    qint64 size = 0;
};

struct SaveTree {
    QStringList dirs; // relative, parents before children
    QList<SaveFile> files;
    qint64 bytes = 0;
};

// Everything below a save, hidden entries included; symbolic links are neither copied nor
// followed, as the save installation does.
SaveTree readTree(const QString& root) {
    SaveTree tree;
    QDirIterator it(root, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymbolicLink())
            continue;
        const QString rel = relativePath(root, info.filePath());
        if (info.isDir()) {
            tree.dirs.append(rel);
        } else if (info.isFile()) {
            tree.files.append({rel, info.size()});
            tree.bytes += info.size();
        }
    }
    std::sort(tree.dirs.begin(), tree.dirs.end());
    return tree;
}

enum class Check { Same, Different, Cancelled };

// Reads both files whole; the cancel flag is looked at once per MiB.
Check compareBytes(const QString& first, const QString& second, const TaskContext& context) {
    QFile a(first), b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return Check::Different;
    while (true) {
        if (context.isCancelled())
            return Check::Cancelled;
        const QByteArray left = a.read(kChunk);
        const QByteArray right = b.read(kChunk);
        if (left != right)
            return Check::Different;
        if (left.isEmpty())
            return a.atEnd() && b.atEnd() ? Check::Same : Check::Different;
    }
}

// One collection run: the bytes of all saves, copied and then read back.
class Collector {
public:
    Collector(TaskContext& context, qint64 totalBytes, int saveCount)
        : context(context), total(std::max<qint64>(2 * totalBytes, 1)), count(saveCount) {}

    // Copies one save into worldDir under a free standard name; the name is taken only by a
    // complete, checked copy. Empty error and no target when cancelled.
    bool copySave(const SaveInfo& save, const SaveTree& tree, const QString& worldDir, int index,
                  CollectedSave* collected, QString* error);

private:
    void report(const QString& step, int index, const SaveInfo& save) {
        context.reportProgress(int(done * 100 / total), QStringLiteral("%1 %2/%3：%4/%5")
                                                            .arg(step)
                                                            .arg(index)
                                                            .arg(count)
                                                            .arg(save.worldName, save.saveName));
    }
    bool fillStaging(const SaveInfo& save, const SaveTree& tree, const QString& staging, int index,
                     QString* error);

    TaskContext& context;
    const qint64 total;
    const int count;
    qint64 done = 0;
};

bool Collector::fillStaging(const SaveInfo& save, const SaveTree& tree, const QString& staging,
                            int index, QString* error) {
    for (const QString& dir : tree.dirs) {
        if (!ensureDir(staging + QLatin1Char('/') + dir, error))
            return false;
    }
    const QString source = QDir::fromNativeSeparators(save.savePath);
    for (const SaveFile& file : tree.files) {
        if (context.isCancelled())
            return false;
        const QString from = source + QLatin1Char('/') + file.rel;
        quint32 code = 0;
        if (!copyFilePlain(from, staging + QLatin1Char('/') + file.rel, &code)) {
            *error = QStringLiteral("复制失败：%1（%2）").arg(native(from), systemErrorText(code));
            return false;
        }
        done += file.size;
        report(QStringLiteral("复制存档"), index, save);
    }
    // Read back only once everything is written, so that the check sees what the disk holds.
    for (const SaveFile& file : tree.files) {
        const QString from = source + QLatin1Char('/') + file.rel;
        const Check check = compareBytes(from, staging + QLatin1Char('/') + file.rel, context);
        if (check == Check::Cancelled)
            return false;
        if (check == Check::Different) {
            *error = QStringLiteral("复制后校验不一致：%1").arg(native(from));
            return false;
        }
        done += file.size;
        report(QStringLiteral("校验存档"), index, save);
    }
    return true;
}

bool Collector::copySave(const SaveInfo& save, const SaveTree& tree, const QString& worldDir,
                         int index, CollectedSave* collected, QString* error) {
    const QString ttw = QDir::fromNativeSeparators(save.savePath) + QStringLiteral("/main.ttw");
    // Name by what is copied now: the game may have written the save since it was listed.
    QString version;
    readSaveVersion(ttw, &version);
    QDateTime time = QFileInfo(ttw).lastModified();
    if (!time.isValid())
        time = QFileInfo(save.savePath).lastModified();

    const bool worldExisted = isExistingDir(worldDir);
    if (!ensureDir(worldDir, error))
        return false;
    // Files count as taken too: the rename must never meet an entry of that name.
    const QStringList taken = QDir(worldDir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    const QString name = uniqueTimestampedName(standardLibraryBase(version), time, taken);
    const QString target = worldDir + QLatin1Char('/') + name;
    const QString staging = makeTemporarySibling(worldDir, name, QStringLiteral("collecting"));

    bool ok = ensureDir(staging, error) && fillStaging(save, tree, staging, index, error);
    if (ok && !renameEntry(staging, target)) {
        *error = QStringLiteral("无法写入存档库：%1").arg(native(target));
        ok = false;
    }
    if (!ok) {
        removeTree(staging);
        if (!worldExisted)
            removeDirectory(worldDir); // only when empty: a world folder we made for nothing
        return false;
    }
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

QString collectRefusal(const QString& savesRoot, const QString& saveLibraryRoot) {
    if (savesRoot.trimmed().isEmpty())
        return QStringLiteral("未设置游戏存档目录。");
    if (!isExistingDir(savesRoot))
        return QStringLiteral("存档目录不存在：%1").arg(savesRoot);
    if (saveLibraryRoot.trimmed().isEmpty())
        return QStringLiteral("未设置存档库目录，请先用“添加存档目录”选择一个。");
    if (!isExistingDir(saveLibraryRoot))
        return QStringLiteral("存档库目录不存在：%1").arg(saveLibraryRoot);
    if (isPathAtOrBelow(saveLibraryRoot, savesRoot))
        return QStringLiteral("存档库位于游戏存档目录内，无法收集：%1").arg(saveLibraryRoot);
    return QString();
}

QString collectTargetRoot(const QString& savesRoot, const QString& saveLibraryRoot) {
    QStringList roots = findSaveRoots(saveLibraryRoot);
    if (!savesRoot.trimmed().isEmpty())
        roots.removeIf([&](const QString& root) { return isPathAtOrBelow(root, savesRoot); });
    return native(roots.size() == 1 ? roots.first() : QDir::cleanPath(saveLibraryRoot));
}

void collectGameSaves(TaskContext& context, const QList<SaveInfo>& saves, const QString& savesRoot,
                      const QString& saveLibraryRoot, CollectResult* result) {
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
    QList<SaveTree> trees;
    qint64 totalBytes = 0;
    for (const SaveInfo& save : saves) {
        if (!isPathAtOrBelow(save.savePath, savesRoot) ||
            !QFileInfo(save.savePath + QStringLiteral("/main.ttw")).isFile())
            return fail(QStringLiteral("不是游戏存档目录中的存档：%1").arg(save.savePath));
        const QString worldDir = targetRoot + QLatin1Char('/') + save.worldName;
        // The game's folder is only ever read.
        if (isPathAtOrBelow(worldDir, savesRoot))
            return fail(QStringLiteral("目标位于游戏存档目录内：%1").arg(native(worldDir)));
        trees.append(readTree(QDir::fromNativeSeparators(save.savePath)));
        totalBytes += trees.last().bytes;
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
            if (context.isCancelled() && error.isEmpty())
                break;
            return fail(error);
        }
        out.copied.append(collected);
        out.bytesCopied += trees.at(i).bytes;
    }
    if (out.copied.size() < saves.size()) {
        out.cancelled = true;
        context.finish(WorkStatus::cancel());
        return;
    }
    out.ok = true;
    context.finish(WorkStatus::success());
}
