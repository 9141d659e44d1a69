// The commands that change the version library (the buttons of the first, second and fourth
// step).

#include "ui/VersionPanel.h"

#include "app/AppConfig.h"
#include "dedup/Manifest.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/GameDir.h"
#include "library/GameVersion.h"
#include "library/LabelRules.h"
#include "library/SnapshotImport.h"
#include "library/SteamAppState.h"
#include "library/VersionRules.h"
#include "ui/Dialogs.h"
#include "ui/TaskBar.h"
#include "ui/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const QString kLabelPrompt = QStringLiteral("版本标签（例如 V1.4）：");

// A new record for a complete game folder, under a fresh id made from the label.
VersionInfo newVersion(const VersionLibrary& library, const QString& label, const QString& path) {
    // Only a value so far: nothing is registered until addVersion takes it. The id is fresh for
    // the library passed in, so that must be the library the record will join.
    VersionInfo version;
    version.id = library.makeVersionId(label);
    version.label = label;
    version.path = path;
    // Derived from the id, so the id has to be set first.
    version.manifest = manifestRelativePath(version.id);
    version.exists = true;
    return version;
}

// The folder's own name, also for a path given with a trailing separator.
QString folderName(const QString& folder) {
    // QFileInfo gives an empty file name for a path that ends in a slash, hence the cleaning:
    // D:/Games/V1/ becomes D:/Games/V1 and yields V1.
    return QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(folder))).fileName();
}

// Asks for a label until one passes the label check and the command's own test of it (`refuse`:
// a refusal, or empty), or the user cancels (empty result). A refused answer comes back with
// the refusal above the prompt, so that the folder chosen before stays chosen.
QString askLabel(Dialogs* dialogs, QWidget* parent, const QString& title,
                 const Workspace* workspace, QString answer,
                 const std::function<QString(const QString&)>& refuse = nullptr) {
    QString prompt = kLabelPrompt;
    // The answer is passed by pointer and survives each round, so a refused label is offered again
    // for editing instead of being lost.
    while (dialogs->getText(parent, title, prompt, &answer)) {
        LabelCheck check = checkVersionLabel(workspace->library(), answer);
        // The command's own test runs only on a label that passed the general check, and gets the
        // checked label rather than the raw answer. Its refusal goes into the same check, so the
        // test below covers both.
        if (check.accepted() && refuse)
            check.refusal = refuse(check.label);
        if (check.accepted())
            return check.label;
        // Built from kLabelPrompt each time, so refusals replace one another and do not pile up
        // above the prompt.
        prompt = check.refusal + QStringLiteral("\n\n") + kLabelPrompt;
    }
    return QString();
}

// Adds the record to the workspace library; false (error set) when the library refuses it.
bool addToLibrary(Workspace* workspace, const VersionInfo& version, QString* error) {
    bool added = false;
    // The lambda writes to locals by reference, which relies on updateLibrary running it before
    // returning. The change is in memory only; callers save it themselves.
    workspace->updateLibrary(
        [&](VersionLibrary& library) { added = library.addVersion(version, error); });
    return added;
}

// What the deletion task hands its completion. removed starts as false, so a body that never
// returned a result counts as a failed deletion and the record is kept.
struct DeletionResult {
    bool removed = false;
    QString error;
};

} // namespace

// The dialog starts in the version root. A dismissed dialog gives an empty path, which the check
// below passes on without a message.
QString VersionPanel::chooseCompleteGameFolder(const QString& title, const QString& dialogTitle) {
    return checkCompleteGameFolder(
        title, dialogs->existingDirectory(boxParent, dialogTitle, workspace->config().versionRoot));
}

// Returns the folder with native separators, or empty when the command should stop. The user has
// then already been told why, unless there was no folder at all, so callers just return.
QString VersionPanel::checkCompleteGameFolder(const QString& title, const QString& chosen) {
    const QString folder = QDir::toNativeSeparators(chosen);
    if (folder.isEmpty())
        return QString();
    QString missing;
    if (!isCompleteGameDir(folder, &missing)) {
        dialogs->warning(boxParent, title,
                         QStringLiteral("所选目录不是完整的七日杀目录，缺少：%1").arg(missing));
        return QString();
    }
    return folder;
}

// Shows the library's refusal, if it has one, and returns false. Commands ask this before their
// first change, so a library that refuses changes is left as it was.
bool VersionPanel::requireWritableLibrary(const QString& title) {
    const QString refusal = workspace->libraryRefusal();
    if (refusal.isEmpty())
        return true;
    dialogs->warning(boxParent, title, refusal);
    return false;
}

// A root that does not exist yet is accepted as long as its parent is a folder: with D:/Games
// present, D:/Games/Versions passes. An empty setting, a path that names a file, or a missing
// parent is refused.
bool VersionPanel::requireVersionRoot(const QString& title) {
    const QString root = workspace->config().versionRoot.trimmed();
    QString problem;
    if (root.isEmpty()) {
        problem = QStringLiteral("尚未设置版本汇集目录。");
    } else {
        // The parent is taken from the cleaned path below because a trailing slash would shift it:
        // the path of D:/A/B/ is D:/A/B, the folder itself, while the cleaned D:/A/B gives D:/A.
        const QFileInfo info(root);
        if (info.exists() && !info.isDir())
            problem = QStringLiteral("版本汇集目录不可用：%1\n该路径不是文件夹。")
                          .arg(QDir::toNativeSeparators(root));
        else if (!info.exists() && !QFileInfo(QFileInfo(QDir::cleanPath(root)).path()).isDir())
            problem = QStringLiteral("版本汇集目录不可用：%1\n它的上级文件夹不存在。")
                          .arg(QDir::toNativeSeparators(root));
    }
    if (problem.isEmpty())
        return true;
#ifdef Q_OS_WIN
    const QString volume = QStringLiteral("同一 NTFS 卷");
#else
    const QString volume = QStringLiteral("支持硬链接的同一卷");
#endif
    // arg binds to the second literal alone, before the two parts are joined, so a percent sign in
    // the user's folder path is never taken for a placeholder.
    const QString text =
        problem + QStringLiteral("\n\n请在“设置”中选择版本汇集目录：版本库 library.json、文件清单"
                                 "和导入的版本快照都放在这里，它应与游戏版本位于%1。")
                      .arg(volume);
    const QList<DialogButton> buttons{
        {QStringLiteral("打开设置"), QMessageBox::AcceptRole},
        {QStringLiteral("取消"), QMessageBox::RejectRole},
    };
    // The result is the index of the button, 0 being the one that opens the settings. The command
    // is given up in either case, and the user starts it again once the root is set.
    if (dialogs->choose(boxParent, QMessageBox::Warning, title, text, buttons, 0) == 0)
        Q_EMIT settingsRequested();
    return false;
}

void VersionPanel::importSteamVersion() {
    importSteamFrom(QString());
}

// Finds the source folder, asks for a label that gives a free target, confirms, then copies in a
// background task whose completion registers the version. A folder passed in must be complete or
// the command ends; an unusable setting leads to a folder dialog instead.
void VersionPanel::importSteamFrom(const QString& steamFolder) {
    const QString title = QStringLiteral("导入版本");
    if (!requireWritableLibrary(title) || !requireVersionRoot(title))
        return;
    QString error;
    // A copy, so the target folder is worked out from the same version root throughout this
    // command, even if the settings change while a box is open.
    AppConfig config = workspace->config();
    QString source = steamFolder.isEmpty() ? config.steamRoot : steamFolder;
    if (!steamFolder.isEmpty()) {
        if (!requireCompleteGameDir(source, &error)) {
            dialogs->warning(boxParent, title, error);
            return;
        }
    } else if (source.isEmpty() || !requireCompleteGameDir(source)) {
        // An empty setting would name the working directory.
        const QString start = source.isEmpty() ? config.versionRoot : source;
        const QString chosen = QDir::toNativeSeparators(dialogs->existingDirectory(
            boxParent, QStringLiteral("选择 Steam 游戏安装目录"), start));
        if (chosen.isEmpty())
            return;
        if (!requireCompleteGameDir(chosen, &error)) {
            dialogs->warning(boxParent, title, error);
            return;
        }
        // The workspace takes the new folder before it is saved, so this session uses it even when
        // the settings file cannot be written.
        config.steamRoot = chosen;
        workspace->setConfig(config);
        // The import goes on either way; the setting is only remembered for next time.
        QString saveError = workspace->configRefusal();
        // The file is not touched when the workspace already refuses to save settings; that
        // refusal and a failed save end in the same warning.
        if (saveError.isEmpty() && !saveConfig(config, &saveError))
            qWarning("%s", qUtf8Printable(saveError));
        if (!saveError.isEmpty())
            dialogs->warning(boxParent, QStringLiteral("保存配置失败"),
                             QStringLiteral("Steam 安装目录未能记入设置：\n%1").arg(saveError));
        source = chosen;
    }
    // Said now rather than after the label and the confirmation; the copy checks again.
    if (const QString updating = steamSnapshotBlocker(readSteamAppState(source));
        !updating.isEmpty()) {
        dialogs->warning(boxParent, title, updating);
        return;
    }

    // Native separators: the same text is shown, stored and compared.
    const auto targetOf = [&config](const QString& label) {
        // The one place where a label becomes a folder. The test of the label and the copy both go
        // through it, so the folder found free is the folder written to.
        return QDir::toNativeSeparators(
            QDir(config.versionRoot).filePath(snapshotFolderName(label)));
    };
    // The snapshot's folder comes from the label, so a taken one asks for another label.
    const QString label = askLabel(
        dialogs, boxParent, QStringLiteral("导入 Steam 版本"), workspace,
        suggestFolderLabel(source), [this, &targetOf](const QString& candidate) {
            // Both tests are needed: a folder can be on disk without being registered, and a
            // registered one can be gone from disk while its record still claims the path.
            const QString target = targetOf(candidate);
            if (entryExists(target))
                return QStringLiteral("目标目录已存在：\n%1\n\n请换一个标签，或先处理已有目录。")
                    .arg(target);
            if (workspace->library().findVersionByPath(target))
                return QStringLiteral("该目录已在版本库中登记。");
            return QString();
        });
    if (label.isEmpty())
        return;
    const QString target = targetOf(label);
    const VersionLibrary& library = workspace->library();
    // Hard links cannot cross volumes, so a snapshot on another volume than the base could never
    // share files with it. The import stops here, whereas adding an existing folder lets the user
    // go on.
    if (const VolumeCheck volume = checkLinkVolume(library, config.versionRoot); !volume.ok()) {
        dialogs->warning(
            boxParent, title,
            volume.problem == VolumeProblem::OtherVolume
                ? QStringLiteral("版本汇集目录与基准版本不在同一卷，无法进行硬链接去重：\n%1")
                      .arg(volume.detail)
                : volume.detail);
        return;
    }
    if (!dialogs->confirm(
            boxParent, QStringLiteral("确认导入"),
            QStringLiteral("将把以下完整游戏目录复制为独立版本快照：\n\n源：%1\n目标："
                           "%2\n\n约 20GB，可能需要数分钟。是否继续？")
                .arg(source, target)))
        return;

    // Shared by the task body and the completion, both of which run after this function may have
    // returned; the last of them to go frees it.
    auto result = std::make_shared<ImportResult>();
    // Copied by value, since the workspace may hold another library by the time the copy ends and
    // the completion must find the one the import began with.
    const QString importRoot = library.root;
    tasks->run(
        QStringLiteral("导入 %1").arg(label), importTaskBody(source, target, result),
        [this, result, label, target, importRoot](const TaskOutcome& outcome) {
            // A cancel that came after the last file leaves a complete copy: keep it
            // registered rather than orphaned in the version root.
            if (!outcome.done() && !result->ok) {
                // A cancelled import ends without a box, because TaskBar has already sent the
                // cancel message to the status bar.
                if (outcome.failed())
                    dialogs->warning(boxParent, QStringLiteral("导入失败"), outcome.error);
                return;
            }
            // The snapshot belongs to the library of the root it was copied into.
            QString id;
            const TaskLibraryChange registered = changeTaskLibrary(
                workspace->library(), importRoot, [&](VersionLibrary& into, QString* error) {
                    // Built inside the change, against the library as it is when the copy ends, so
                    // the id is also distinct from versions added while the task ran.
                    VersionInfo version = newVersion(into, label, target);
                    version.steamBuildId = result->steamBuildId;
                    version.steamBetaKey = result->steamBetaKey;
                    version.logicalBytes = result->totalBytes;
                    version.fileCount = result->fileCount;
                    if (!into.addVersion(version, error))
                        return false;
                    // The first version becomes the base.
                    if (into.baseVersionId.isEmpty())
                        into.setBaseVersion(version.id);
                    // Set only after addVersion has accepted the record, for the selection that
                    // follows.
                    id = version.id;
                    return true;
                });
            // The copied folder stays on disk in this case; only its record is missing, and the
            // warning says so.
            if (!registered.changed) {
                dialogs->warning(boxParent, QStringLiteral("导入完成但登记失败"), registered.error);
                return;
            }
            // When the import's library is still the open one, the workspace takes over the
            // changed copy, saves it and selects the new version. Otherwise the open library knows
            // nothing of this id, so there is nothing to select and only a failed save is
            // reported.
            if (registered.inUse) {
                workspace->setLibrary(registered.library);
                saveLibraryReported();
                selectVersion(id);
            } else if (!registered.saveError.isEmpty()) {
                dialogs->warning(boxParent, QStringLiteral("保存版本库失败"), registered.saveError);
            }
            dialogs->information(boxParent, QStringLiteral("导入完成"),
                                 QStringLiteral("已导入 %1\n\n路径：%2\n文件：%3 个\n大小：%4")
                                     .arg(label, target, QString::number(result->fileCount),
                                          formatSize(result->totalBytes)));
            scanStatistics();
        });
}

void VersionPanel::addExistingVersion() {
    addExistingFolder(QString());
}

// An empty path asks the user for a folder; a given one goes through the same completeness check.
// The folder is registered where it stands, nothing is copied.
void VersionPanel::addExistingFolder(const QString& given) {
    const QString title = QStringLiteral("添加版本");
    if (!requireWritableLibrary(title) || !requireVersionRoot(title))
        return;
    const QString folder = given.isEmpty()
                               ? chooseCompleteGameFolder(title, QStringLiteral("添加已有游戏目录"))
                               : checkCompleteGameFolder(title, given);
    if (folder.isEmpty())
        return;
    const VersionLibrary& library = workspace->library();
    if (const VersionInfo* known = library.findVersionByPath(folder)) {
        // Copied because known points into the library, and the selection and the box that follow
        // could outlast that record.
        const QString knownId = known->id;
        const QString knownLabel = known->label;
        selectVersion(knownId);
        dialogs->information(boxParent, title,
                             QStringLiteral("该目录已登记为版本 %1。").arg(knownLabel));
        return;
    }
    // The question is asked only when the volume check fails. Declining it ends the command;
    // accepting registers a version that cannot share files through hard links.
    if (const VolumeCheck volume = checkLinkVolume(library, folder);
        !volume.ok() &&
        !dialogs->confirm(
            boxParent, title,
            (volume.problem == VolumeProblem::OtherVolume
                 ? QStringLiteral("%1\n\n与基准版本不在同一卷，无法去重，是否仍然登记？")
                 : QStringLiteral("%1\n\n该目录无法参与硬链接去重，是否仍然登记？"))
                .arg(volume.detail)))
        return;

    // No further test of the label is passed, because the folder already exists and its name does
    // not depend on the label.
    const QString label =
        askLabel(dialogs, boxParent, title, workspace, suggestFolderLabel(folder));
    if (label.isEmpty())
        return;

    VersionInfo version = newVersion(workspace->library(), label, folder);
    // Steam may rewrite a folder it manages at any update, and hard-linked files would carry such
    // a change into other versions. The flag marks the record as one for display only.
    version.volatileSource = isSteamManaged(folder);
    QString error;
    if (!addToLibrary(workspace, version, &error)) {
        dialogs->warning(boxParent, title, error);
        return;
    }
    // Reached only after the library accepted the record, so a refused one is neither saved nor
    // selected.
    saveLibraryReported();
    selectVersion(version.id);
    if (version.volatileSource)
        dialogs->information(
            boxParent, title,
            QStringLiteral("该目录位于 Steam 管理范围（steamapps\\common），已登记为"
                           "只读展示版本，不能设为基准或参与去重。"));
    scanStatistics();
}

void VersionPanel::chooseBaseDirectory() {
    const QString title = QStringLiteral("指定基准版本");
    if (!requireWritableLibrary(title) || !requireVersionRoot(title))
        return;
    const QString folder = chooseCompleteGameFolder(title, QStringLiteral("指定基准版本目录"));
    if (folder.isEmpty())
        return;
    // Checked before anything is registered, so a folder refused as base leaves no new record
    // behind.
    const LinkVerdict verdict = checkLinkStep(workspace->library(), LinkStep::ChooseBase, folder);
    if (!verdict.allowed) {
        dialogs->warning(boxParent, title, verdict.refusal);
        return;
    }

    QString error;
    QString baseId;
    // A folder already in the library keeps its record and id; only an unknown one gets a new
    // record. Either way baseId names a registered version from here on.
    if (const VersionInfo* known = workspace->library().findVersionByPath(folder)) {
        baseId = known->id;
    } else {
        // A folder chosen as base is registered under its suggested name, unchecked.
        const VersionInfo version =
            newVersion(workspace->library(), suggestVersionLabel(folderName(folder)), folder);
        if (!addToLibrary(workspace, version, &error)) {
            dialogs->warning(boxParent, title, error);
            return;
        }
        baseId = version.id;
    }
    // Stays false unless setBaseVersion accepts the id; the reason for a refusal arrives in error.
    bool set = false;
    workspace->updateLibrary(
        [&](VersionLibrary& library) { set = library.setBaseVersion(baseId, &error); });
    if (!set) {
        dialogs->warning(boxParent, title, error);
        return;
    }
    saveLibraryReported();
    selectVersion(baseId);

    // Fetched again after the updates, so the label shown is the one now stored. The lookup may
    // find nothing, hence the neutral wording as a fallback.
    const VersionLibrary& library = workspace->library();
    const VersionInfo* base = library.findVersionById(baseId);
    QString text = QStringLiteral("已将 %1 设为基准版本。")
                       .arg(base ? base->label : QStringLiteral("所选目录"));
    // With a single version there is nothing to link again, so the hint appears only from the
    // second version on.
    if (library.versions.size() > 1)
        text += QStringLiteral("\n\n现有硬链接不会自动改变。如要让所有版本改为以新基准共享，"
                               "请选择其他版本并执行“去重”。");
    dialogs->information(boxParent, QStringLiteral("基准版本"), text);
}

void VersionPanel::setSelectedAsBase() {
    const QString title = QStringLiteral("设为基准");
    const VersionInfo* selected = selectedVersion();
    if (!selected || !requireWritableLibrary(title))
        return;
    // A copy of the record, since selected points into the library that updateLibrary is about to
    // change, and the id and label are still needed afterwards.
    const VersionInfo chosen = *selected;
    const LinkVerdict verdict = checkLinkStep(workspace->library(), LinkStep::SetBase, chosen.id);
    if (!verdict.allowed) {
        // A verdict can forbid the step without giving a reason; the command then ends silently
        // instead of showing an empty box.
        if (!verdict.refusal.isEmpty())
            dialogs->warning(boxParent, title, verdict.refusal);
        return;
    }
    QString error;
    bool set = false;
    workspace->updateLibrary(
        [&](VersionLibrary& library) { set = library.setBaseVersion(chosen.id, &error); });
    if (!set) {
        dialogs->warning(boxParent, title, error);
        return;
    }
    saveLibraryReported();
    selectVersion(chosen.id);
    dialogs->information(boxParent, title,
                         QStringLiteral("已将 %1 设为基准版本。\n\n已有硬链接不会自动改变，"
                                        "如需重新共享请执行“去重”。")
                             .arg(chosen.label));
}

// Offers to drop the record alone or to delete the folder as well. The second way passes a
// conflict check, a check for a running game and a second confirmation before the background task
// starts.
void VersionPanel::removeSelectedVersion() {
    const QString title = QStringLiteral("删除版本");
    const VersionInfo* selected = selectedVersion();
    if (!selected || !requireWritableLibrary(title))
        return;
    // Id, label and path are copied before the first box opens, because the library may change
    // while it waits and selected would then point to a record that is gone.
    const QString id = selected->id;
    const QString label = selected->label;
    const QString path = selected->path;
    // Noted now, since after the removal the library can no longer tell whether this version was
    // the base.
    const bool wasBase = id == workspace->library().baseVersionId;

    const int choice = dialogs->choose(
        boxParent, QMessageBox::Warning, title,
        QStringLiteral(
            "确定删除版本 %1？\n\n“仅移除记录”不会删除磁盘文件。\n“同时删除目录”会永久删除："
            "\n%2")
            .arg(label, path),
        {{QStringLiteral("同时删除目录"), QMessageBox::DestructiveRole},
         {QStringLiteral("仅移除记录"), QMessageBox::AcceptRole},
         {QStringLiteral("取消"), QMessageBox::RejectRole}});
    // The indexes follow the button order: 0 deletes the folder too, 1 drops the record only.
    // Anything else, cancel included, changes nothing.
    if (choice != 0 && choice != 1)
        return;
    if (choice == 0) {
        // Refused before anything changes; "仅移除记录" stays possible.
        const QString conflict =
            directoryDeletionConflict(workspace->library(), workspace->config().versionRoot, id);
        if (!conflict.isEmpty()) {
            dialogs->warning(boxParent, title, conflict);
            return;
        }
        // Looked up again by id after the boxes above. If the record has gone meanwhile, the test
        // for a running game is skipped.
        const VersionInfo* current = workspace->library().findVersionById(id);
        const QString running =
            current ? runningGameRefusal(*current, FolderAction::Delete) : QString();
        if (!running.isEmpty()) {
            dialogs->warning(boxParent, title, running);
            return;
        }
        if (dialogs->confirm(
                boxParent, QStringLiteral("再次确认"),
                QStringLiteral("将永久删除整个目录及其中的全部文件：\n%1\n\n此操作不可恢复，"
                               "确定继续？")
                    .arg(path)))
            removeWithDirectory(id, path, wasBase);
        // Returns whether or not the user confirmed, so declining the second question does not
        // fall through to removing the record.
        return;
    }

    // Only the record goes; the folder and its files are not touched.
    forgetVersion(id);
    if (wasBase)
        dialogs->information(
            boxParent, title,
            QStringLiteral("基准版本记录已删除。请重新使用“指定基准版本...”设置基准。"));
}

// Drops the record from the open library, saves and refreshes. Both ways of deleting end here, the
// one with the folder only if its library is still open.
void VersionPanel::forgetVersion(const QString& id) {
    workspace->updateLibrary([&](VersionLibrary& library) { library.removeVersion(id); });
    // The measured totals and the picture still count the removed version: they are dropped
    // (the summary falls back to the records' sums) and measured again.
    workspace->setTotals(UsageTotals());
    saveLibraryReported();
    Q_EMIT stateChanged();
    // Posted to the event loop so that the caller, which may be a task's completion, can return
    // first. With no versions left there is nothing to measure.
    if (!workspace->library().versions.isEmpty())
        QTimer::singleShot(0, this, [this] {
            // Another task may have started in between; TaskBar::run would answer a second one
            // with a box the user did not ask for.
            if (!tasks->isBusy())
                scanStatistics();
        });
}

void VersionPanel::removeWithDirectory(const QString& id, const QString& path, bool wasBase) {
    // The record goes only once its folder is gone, so that a failure leaves both the record and
    // whatever could not be deleted, and the user can try again.
    const QString root = workspace->library().root;
    // The result type is named because it cannot be deduced from the lambdas. If a task is already
    // running, run refuses with its own box and nothing is deleted.
    tasks->run<DeletionResult>(
        QStringLiteral("删除版本目录"),
        [path](TaskContext& context) {
            // Step, full-width colon, path: the shape TaskBar::progressText knows, so a long path
            // is shortened in its middle and the step stays readable.
            context.reportProgress(0, QStringLiteral("正在删除：%1").arg(path));
            // Once started the removal runs to its end; a link is removed, never followed.
            DeletionResult result;
            result.removed = removeVersionFolder(path, &result.error);
            return result;
        },
        [this, id, path, wasBase, root](const TaskOutcome&, const DeletionResult& result) {
            // Decided by the result and not by the task's outcome, so a cancel that came too late
            // to stop the removal still lets the record go.
            if (!result.removed) {
                dialogs->warning(boxParent, QStringLiteral("删除目录失败"), result.error);
                return;
            }
            // The settings may have switched libraries meanwhile; the record lives in the old one.
            const TaskLibraryChange removal = changeTaskLibrary(
                workspace->library(), root,
                [&id](VersionLibrary& from, QString*) { return from.removeVersion(id); });
            // Unlike the import, the changed copy is not handed to the workspace: forgetVersion
            // removes the id from the open library itself, then saves and refreshes. A library no
            // longer open only has its save error reported.
            if (removal.inUse)
                forgetVersion(id);
            else if (!removal.saveError.isEmpty())
                dialogs->warning(boxParent, QStringLiteral("保存版本库失败"), removal.saveError);
            if (wasBase)
                dialogs->information(
                    boxParent, QStringLiteral("删除版本"),
                    QStringLiteral("基准版本记录已删除。请重新使用“指定基准版本...”设置基准。"));
            Q_EMIT statusMessage(QStringLiteral("已删除目录：%1").arg(path), 8000);
        });
}
