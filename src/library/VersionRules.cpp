/*
 * Answers whether a library version or folder may become the base, be deduplicated or be deleted,
 * and carries out two of the changes that follow. checkLinkStep hands each step to its own
 * checker, which returns at the first failed condition, so the order of the tests decides which
 * text the user sees. The record flags in VersionLibrary are read as they stand, so `exists` must
 * be up to date before a caller asks. Refusals are returned as ready text, and an empty text means
 * either consent or a silent no, depending on the function. changeTaskLibrary and
 * removeVersionFolder are the parts that write to disk.
 */
#include "library/VersionRules.h"

#include "fs/DiskOps.h"
#include "fs/FileUse.h"
#include "fs/Paths.h"
#include "library/GameDir.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Cleaned absolute form, so that "." or a trailing separator cannot hide what a path names.
QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

// `path` is `dir` or lies below it (letter case ignored).
bool isAtOrBelow(const QString& path, const QString& dir) {
    const QString p = cleanAbsolute(path);
    const QString d = cleanAbsolute(dir);
    if (p.compare(d, Qt::CaseInsensitive) == 0)
        return true;
    // The added separator keeps siblings apart: "D:/Games/1.20" starts with "D:/Games/1.2" but not
    // with "D:/Games/1.2/". A drive root such as "D:/" already ends in one, and a second would
    // match nothing.
    const QString prefix = d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/');
    return p.startsWith(prefix, Qt::CaseInsensitive);
}

// Without a text this is a silent refusal: the command does nothing and has nothing to show.
LinkVerdict refuse(const QString& text = QString()) {
    return {false, text};
}

// Every version that takes part in linking (present, not Steam's) shares the folder's volume.
QString sameVolumeProblem(const VersionLibrary& library, const QString& folder,
                          const QString& skipId) {
    // The first version that fails ends the loop, so the text concerns that one alone. An empty
    // skipId leaves out no version that has an id.
    QString error;
    for (const VersionInfo& version : library.versions) {
        if (version.id == skipId || !version.exists || version.volatileSource)
            continue;
        if (!requireSameVolume(version.path, folder, &error))
            return error;
    }
    return QString();
}

LinkVerdict checkChooseBase(const VersionLibrary& library, const QString& folder, LinkDepth depth) {
    if (isSteamManaged(folder))
        return refuse(QStringLiteral("不能把 Steam 正在管理的目录（steamapps\\common）设为基准。"
                                     "\n请先把该目录复制为冻结快照。"));
    // At Records depth the volume tests are skipped and only the Steam checks around this block
    // decide.
    if (depth == LinkDepth::Full) {
        QString error;
        if (!requireNtfs(folder, &error))
            return refuse(error);
        error = sameVolumeProblem(library, folder, QString());
        if (!error.isEmpty())
            return refuse(
                QStringLiteral("基准目录必须与所有参与去重的版本位于同一卷：\n%1").arg(error));
    }
    // A folder that is not registered yet gives null here and is allowed, since a base may be
    // picked before it has a record.
    if (const VersionInfo* known = library.findVersionByPath(folder);
        known && known->volatileSource)
        return refuse(QStringLiteral("该版本被标记为 Steam 管理目录，不能作为基准。"));
    return {};
}

LinkVerdict checkSetBase(const VersionLibrary& library, const QString& id, LinkDepth depth) {
    const VersionInfo* version = library.findVersionById(id);
    if (!version)
        return refuse();
    if (version->volatileSource)
        return refuse(QStringLiteral("Steam 管理目录不能作为基准。"));
    // Missing folders and the current base are refused without text here. The Full path below does
    // not ask whether the version is already the base, so setting the same base again passes if
    // the other checks do.
    if (depth == LinkDepth::Records)
        return version->exists && version->id != library.baseVersionId ? LinkVerdict{} : refuse();
    QString missing;
    if (!isCompleteGameDir(version->path, &missing))
        return refuse(QStringLiteral("目录不完整，缺少：%1").arg(missing));
    QString error;
    if (!requireNtfs(version->path, &error))
        return refuse(error);
    // The candidate itself is skipped; only the other linkable versions have to share its volume.
    error = sameVolumeProblem(library, version->path, version->id);
    if (!error.isEmpty())
        return refuse(QStringLiteral("基准目录必须与其他版本位于同一卷：\n%1").arg(error));
    return {};
}

// The base is tested before the target, so with neither in place the user is first told to choose
// a base.
LinkVerdict checkDedup(const VersionLibrary& library, const QString& id, LinkDepth depth) {
    const VersionInfo* base = library.baseVersion();
    if (!base || !base->exists)
        return refuse(QStringLiteral("请先指定一个存在且完整的基准版本。"));
    const VersionInfo* version = library.findVersionById(id);
    if (!version)
        return refuse(QStringLiteral("请先在版本表中选择一个非基准版本。"));
    if (version->id == base->id)
        return refuse(QStringLiteral("不能对基准版本自身执行去重，请选择其他版本。"));
    if (version->volatileSource)
        return refuse(QStringLiteral("该版本位于 Steam 管理范围，不能参与去重。"));
    if (!version->exists)
        return refuse(QStringLiteral("版本目录不存在：%1").arg(version->path));
    if (depth == LinkDepth::Records)
        return {};
    QString missing;
    // The second test runs only if the first passes, so `missing` comes from the chosen version
    // when that one is incomplete, and otherwise from the base.
    if (!isCompleteGameDir(version->path, &missing) || !isCompleteGameDir(base->path, &missing))
        return refuse(QStringLiteral("目录不完整：%1").arg(missing));
    QString error;
    if (!requireNtfs(version->path, &error) ||
        !requireSameVolume(version->path, base->path, &error))
        return refuse(error);
    // Asked last, so the running programs are looked up only for a pair that could otherwise be
    // linked.
    const QString running = runningGameRefusal(*version, FolderAction::Dedup);
    if (!running.isEmpty())
        return refuse(running);
    return {};
}

// Regular files, links and folders below `dir` (not `dir` itself), as far as it can be listed.
int countEntriesBelow(const QString& dir) {
    QList<DirEntry> entries;
    if (!listDirectory(dir, &entries))
        return 0;
    int count = 0;
    for (const DirEntry& entry : std::as_const(entries)) {
        ++count;
        // A linked folder counts as one entry and is not entered, which keeps the count inside
        // `dir` and free of link loops. For "a.txt" and "sub/b.txt" the result is 3: the file, the
        // folder and the file in it. A subfolder that cannot be listed still counts as 1.
        if (entry.status.isDir && !entry.status.isSymlink)
            count += countEntriesBelow(dir + QLatin1Char('/') + entry.name);
    }
    return count;
}

} // namespace

QString gameVersionOf(const VersionInfo& version) {
    return version.detectedVersion.isEmpty() ? version.label : version.detectedVersion;
}

QString versionDisplayName(const VersionInfo& version) {
    if (version.detectedVersion.isEmpty())
        return version.label;
    return QStringLiteral("%1（%2）").arg(version.label, version.detectedVersion);
}

LinkVerdict checkLinkStep(const VersionLibrary& library, LinkStep step, const QString& target,
                          LinkDepth depth) {
    switch (step) {
    case LinkStep::ChooseBase:
        return checkChooseBase(library, target, depth);
    case LinkStep::SetBase:
        return checkSetBase(library, target, depth);
    case LinkStep::Dedup:
        return checkDedup(library, target, depth);
    }
    // Reached only by a value outside the enumerators; it is refused rather than let through.
    return refuse();
}

// `detail` is filled by whichever call fails first. With no base in the library, only the file
// system is tested.
VolumeCheck checkLinkVolume(const VersionLibrary& library, const QString& folder) {
    VolumeCheck check;
    if (!requireNtfs(folder, &check.detail))
        check.problem = VolumeProblem::NoHardLinks;
    else if (const VersionInfo* base = library.baseVersion();
             base && !requireSameVolume(base->path, folder, &check.detail))
        check.problem = VolumeProblem::OtherVolume;
    return check;
}

TaskLibraryChange changeTaskLibrary(const VersionLibrary& inUse, const QString& taskRoot,
                                    const std::function<bool(VersionLibrary&, QString*)>& change) {
    TaskLibraryChange result;
    result.inUse = sameDirectory(taskRoot, inUse.root);
    if (result.inUse) {
        // A copy, because the library in use is const here: the change takes effect only when the
        // caller adopts result.library and saves it.
        result.library = inUse;
    } else {
        // Stopping on a load error matters: the library returned then is empty, and saving it
        // after the change would replace the records on disk.
        result.library = loadLibrary(taskRoot, &result.error);
        if (!result.error.isEmpty())
            return result;
    }
    result.changed = change(result.library, &result.error);
    // `changed` stays true when this save fails, so a caller has to look at saveError as well
    // before it reports success for another root.
    if (result.changed && !result.inUse)
        saveLibrary(result.library, &result.saveError);
    return result;
}

QString runningGameRefusal(const VersionInfo& version, FolderAction action) {
    if (version.path.trimmed().isEmpty() || !isExistingDir(version.path))
        return QString();
    const QList<RunningProgram> programs = programsRunningFrom(version.path);
    if (programs.isEmpty())
        return QString();
    QString then;
    // There is no default, so a new FolderAction needs its own case; otherwise `then` stays empty
    // and the sentence ends without its last step.
    switch (action) {
    case FolderAction::Dedup:
        then = QStringLiteral("再去重");
        break;
    case FolderAction::BreakLinks:
        then = QStringLiteral("再解除链接");
        break;
    case FolderAction::Delete:
        then = QStringLiteral("再删除其目录");
        break;
    case FolderAction::Launch:
        then = QStringLiteral("再启动");
        break;
    }
    // One arg() call with three strings fills all markers in a single pass, so a label that
    // contains "%2" is shown as it is.
    return QStringLiteral("版本 %1 的游戏正在运行：%2\n\n它正在使用该版本目录中的文件。请先退出"
                          "游戏，%3。")
        .arg(versionDisplayName(version), programListText(programs), then);
}

QString directoryDeletionConflict(const VersionLibrary& library, const QString& versionRoot,
                                  const QString& id) {
    const VersionInfo* version = library.findVersionById(id);
    const QString path = version ? version->path : QString();
    if (path.trimmed().isEmpty())
        return QString();
    // Only this direction is a conflict. With the root at "D:/V", a version in "D:/V/1.2" may be
    // deleted, but one registered at "D:/V" or "D:/" may not.
    if (!versionRoot.trimmed().isEmpty() && isAtOrBelow(versionRoot, path))
        return QStringLiteral("该目录就是版本根目录或包含版本根目录（版本库文件、清单和其他版本的"
                              "快照都在其中），不能同时删除：\n%1\n\n如只需移除记录，请选择“仅移除"
                              "记录”。")
            .arg(path);
    // Here both directions count, since deleting either an outer or an inner folder would take
    // files of the other version. Versions whose folder is currently absent are compared too, as
    // `exists` is not consulted.
    for (const VersionInfo& other : library.versions) {
        if (other.id == id || other.path.trimmed().isEmpty() ||
            (!isAtOrBelow(other.path, path) && !isAtOrBelow(path, other.path)))
            continue;
        return QStringLiteral("该目录与已登记版本 %1 的目录重叠（相同、包含或位于其中），不能同时"
                              "删除：\n%2\n\n版本 %1 的目录：\n%3\n\n如只需移除记录，请选择“仅移除"
                              "记录”。")
            .arg(other.label, path, other.path);
    }
    return QString();
}

bool removeVersionFolder(const QString& path, QString* error) {
    QString detail;
    // The existence test comes first, so deleting a folder that is already gone succeeds and the
    // caller can go on.
    if (!entryExists(path) || removeTree(path, &detail))
        return true;
    if (!detail.isEmpty())
        qWarning("%s", qUtf8Printable(detail));
    if (error) {
        *error = QStringLiteral("目录删除失败：%1").arg(path);
        // Looked up again after the attempt, because a failed deletion may have removed part of
        // the tree. The text says the record was kept, so a caller must drop the record only after
        // this function returns true.
        if (entryExists(path))
            *error += QStringLiteral("\n\n版本记录已保留。目录中仍剩余 %1 个文件或文件夹。")
                          .arg(countEntriesBelow(QDir::fromNativeSeparators(path)));
    }
    return false;
}
