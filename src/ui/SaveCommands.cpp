// The commands on saves: copy, delete to the recycle bin, assign a version, the save library
// folder, and opening folders.

#include "ui/SavePanel.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/VersionRules.h"
#include "saves/SaveCollect.h"
#include "saves/SaveInstall.h"
#include "saves/SaveRules.h"
#include "ui/Dialogs.h"
#include "ui/TaskBar.h"
#include "ui/WidgetKit.h"
#include "ui/Workspace.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Used for texts shown to the user and, in chooseSaveLibrary(), for the folder written to the
// settings.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The recycle bin as the platform calls it.
QString trashName() {
#ifdef Q_OS_WIN
    return QStringLiteral(" Windows 回收站");
#else
    return QStringLiteral("回收站");
#endif
}

} // namespace

// Picks a target folder in dialogs, then copies in a background task. The target, with the current
// time passed in, is fixed before the task starts, so the path reported at the end is the one that
// was copied to.
void SavePanel::copySelectedSave() {
    const SaveInfo* selected = selectedSaveInfo();
    if (!selected)
        return;
    // A copy, because the pointer need not stay valid while the folder dialog and the task run.
    const SaveInfo save = *selected;

    const QString start =
        save.rootPath.isEmpty() ? workspace->config().saveLibraryRoot : save.rootPath;
    const QString chosen =
        dialogs->existingDirectory(boxParent, QStringLiteral("选择复制目标目录"), start);
    if (chosen.isEmpty())
        return;
    QString refusal;
    // An empty target means the copy is refused, and refusal then holds the text for the user.
    const QString target = saveCopyTarget(save, chosen, QDateTime::currentDateTime(), &refusal);
    if (target.isEmpty()) {
        dialogs->warning(boxParent, QStringLiteral("复制存档"), refusal);
        return;
    }

    const QString source = save.savePath;
    // The body captures two strings by value and nothing of the panel, since it runs in the
    // background; widgets and dialogs are touched only in the completion. An outcome that is
    // neither done nor failed, such as a cancel, ends without a box.
    tasks->run<SaveInstallResult>(
        QStringLiteral("复制存档"),
        [source, target](TaskContext& context) {
            SaveInstallResult result =
                installSaveDirectory(source, target, QStringLiteral("存档"), context);
            context.finish(result.status());
            return result;
        },
        [this, target](const TaskOutcome& outcome, const SaveInstallResult& result) {
            if (outcome.done()) {
                refreshSaveTable(QString());
                QString text = QStringLiteral("已复制到：\n%1").arg(native(target));
                if (!result.notice.isEmpty())
                    text += QStringLiteral("\n\n") + result.notice;
                dialogs->information(boxParent, QStringLiteral("复制存档"), text);
            } else if (outcome.failed()) {
                dialogs->warning(boxParent, QStringLiteral("复制存档失败"), outcome.error);
            }
        });
}

// Handles a single save with its full details in the question and passes a larger selection to
// deleteSaves(). The order matters: rules, question, move to the bin, and only then the library
// entry, so a refusal, a cancel or a failed move leaves both the save and its assigned version as
// they were.
void SavePanel::deleteSelectedSave() {
    const QList<SaveInfo> chosen = selectedSaveInfos();
    if (chosen.size() > 1) {
        deleteSaves(chosen);
        return;
    }
    if (chosen.isEmpty())
        return;
    const SaveInfo save = chosen.constFirst();

    const QString refusal = saveDeletionRefusal(save, workspace->config().savesRoot,
                                                workspace->config().saveLibraryRoot);
    if (!refusal.isEmpty()) {
        dialogs->warning(boxParent, QStringLiteral("删除存档"), refusal);
        return;
    }

    const QString question =
        QStringLiteral("确定删除选中的存档吗？\n\n世界：%1\n存档：%2\n路径：%3\n\n"
                       "整个存档目录将被移到%4，可从回收站恢复。")
            .arg(save.worldName, save.saveName, native(save.savePath), trashName());
    const QList<DialogButton> buttons{
        {QStringLiteral("移到回收站"), QMessageBox::DestructiveRole},
        {QStringLiteral("取消"), QMessageBox::RejectRole},
    };
    // The answer is an index into buttons: 0 moves the save, any other result ends the command
    // with nothing touched.
    if (dialogs->choose(boxParent, QMessageBox::Warning, QStringLiteral("删除存档"), question,
                        buttons, 1) != 0)
        return;

    QString trashError;
    if (!dialogs->moveToTrash(save.savePath, &trashError)) {
        // The technical reason goes to the log only; the box names the path.
        if (!trashError.isEmpty())
            qWarning("%s", qPrintable(trashError));
        dialogs->warning(boxParent, QStringLiteral("删除存档"),
                         QStringLiteral("无法将存档移到回收站：\n%1").arg(save.savePath));
        return;
    }

    // The assigned version is stored under world and save name, not under the path. Left behind,
    // it would apply to a later save with the same two names.
    const QString key = saveOverrideKey(save.worldName, save.saveName);
    // Checked first so that the library file is written only when there is an entry to remove.
    if (workspace->library().saveVersionOverrides.contains(key)) {
        workspace->updateLibrary(
            [&](VersionLibrary& library) { library.saveVersionOverrides.remove(key); });
        workspace->writeLibraryInBackground();
    }
    refreshSaveTable(QString());
    Q_EMIT stateChanged();
    Q_EMIT statusMessage(QStringLiteral("已将存档移到回收站：%1").arg(key), 10000);
}

// Deletes several saves after one question. The rules are checked for the whole selection first,
// and a single refusal stops the batch before anything is moved. Once moving has begun, a failure
// no longer stops it: the remaining saves are still tried and the failures are reported together
// at the end.
void SavePanel::deleteSaves(const QList<SaveInfo>& chosen) {
    const QString title = QStringLiteral("删除存档");
    QStringList lines;
    for (const SaveInfo& save : chosen) {
        const QString refusal = saveDeletionRefusal(save, workspace->config().savesRoot,
                                                    workspace->config().saveLibraryRoot);
        if (!refusal.isEmpty()) {
            dialogs->warning(boxParent, title, refusal);
            return;
        }
        lines.append(saveOverrideKey(save.worldName, save.saveName));
    }
    // Keeps the question box at a readable height: with 18 saves, 15 are listed and a last line
    // mentions the other 3.
    const int shown = 15;
    QStringList listed = lines.mid(0, shown);
    if (lines.size() > shown)
        listed.append(QStringLiteral("... 其余 %1 个").arg(lines.size() - shown));
    const QString question =
        QStringLiteral("确定删除选中的 %1 个存档吗？\n\n%2\n\n"
                       "这些存档目录将被移到%3，可从回收站恢复。")
            .arg(QString::number(chosen.size()), listed.join(QLatin1Char('\n')), trashName());
    const QList<DialogButton> buttons{
        {QStringLiteral("移到回收站"), QMessageBox::DestructiveRole},
        {QStringLiteral("取消"), QMessageBox::RejectRole},
    };
    if (dialogs->choose(boxParent, QMessageBox::Warning, title, question, buttons, 1) != 0)
        return;

    QStringList failed;
    QStringList removedKeys;
    for (const SaveInfo& save : chosen) {
        QString trashError;
        if (!dialogs->moveToTrash(save.savePath, &trashError)) {
            if (!trashError.isEmpty())
                qWarning("%s", qPrintable(trashError));
            failed.append(native(save.savePath));
            continue;
        }
        // Only saves that really went to the bin are noted, so one that could not be moved keeps
        // its assigned version.
        removedKeys.append(saveOverrideKey(save.worldName, save.saveName));
    }
    bool overridesChanged = false;
    workspace->updateLibrary([&](VersionLibrary& library) {
        // remove() stands left of the || on purpose: it must run for each key. With the flag
        // first, the first successful removal would short-circuit the rest and leave their entries
        // in the library.
        for (const QString& key : removedKeys)
            overridesChanged = library.saveVersionOverrides.remove(key) > 0 || overridesChanged;
    });
    if (overridesChanged)
        workspace->writeLibraryInBackground();
    refreshSaveTable(QString());
    Q_EMIT stateChanged();
    if (!failed.isEmpty())
        dialogs->warning(boxParent, title,
                         QStringLiteral("无法将以下存档移到回收站：\n%1").arg(failed.join('\n')));
    // Counts successes only: with 5 chosen and 2 failed, the message says 3, after the box that
    // lists the 2.
    Q_EMIT statusMessage(
        QStringLiteral("已将 %1 个存档移到回收站。").arg(QString::number(removedKeys.size())),
        10000);
}

// Ties a save to one game version by hand, or returns it to automatic matching. The library is
// changed in memory first and then written, and the table is refreshed with the same save
// selected.
void SavePanel::assignSaveVersion() {
    const SaveInfo* selected = selectedSaveInfo();
    if (!selected)
        return;
    // Asked before the list opens, so the user does not choose a version that could not be stored.
    if (const QString refusal = workspace->libraryRefusal(); !refusal.isEmpty()) {
        dialogs->warning(boxParent, QStringLiteral("指定存档版本"), refusal);
        return;
    }
    const SaveInfo save = *selected;
    const VersionLibrary& library = workspace->library();
    const QString currentId = library.saveVersionOverride(save.worldName, save.saveName);

    // items and ids run in parallel: entry 0 is automatic matching with an empty id, and entry n
    // is library.versions[n - 1]. With two versions there are three entries, and position 2 takes
    // the id of the second version.
    QStringList items{QStringLiteral("自动匹配（清除手动指定）")};
    QStringList ids{QString()};
    for (const VersionInfo& version : library.versions) {
        // The id in brackets keeps two versions with the same display name apart; the choice comes
        // back as text and is looked up by that text below.
        items.append(QStringLiteral("%1  [%2]").arg(versionDisplayName(version), version.id));
        ids.append(version.id);
    }
    // An assigned id that is no longer among the versions gives -1 from indexOf(), which is raised
    // to 0, the automatic entry.
    const int preselected = currentId.isEmpty() ? 0 : qMax(0, ids.indexOf(currentId));

    const QString key = saveOverrideKey(save.worldName, save.saveName);
    QString chosen;
    if (!dialogs->getItem(boxParent, QStringLiteral("指定存档版本"),
                          QStringLiteral("选择用于存档 %1 的游戏版本：").arg(key), items,
                          preselected, &chosen))
        return;
    const int position = items.indexOf(chosen);
    if (position < 0)
        return;
    // Set before the library changes, so that it is in place for any refresh the change sets off.
    keyToSelect = saveKey(save);
    workspace->updateLibrary([&](VersionLibrary& changed) {
        if (position == 0)
            changed.saveVersionOverrides.remove(key);
        else
            changed.saveVersionOverrides.insert(key, ids.at(position));
    });

    // Written at once, not in the background as after a deletion, so that an error can be shown
    // here. If writing fails, the assignment still holds in memory and the table shows it.
    QString error;
    if (!workspace->writeLibrary(&error))
        dialogs->warning(boxParent, QStringLiteral("保存版本库失败"), error);
    refreshSaveTable(saveKey(save));
    Q_EMIT stateChanged();
}

// Sets the one folder listed as the save library. Saves are neither moved nor deleted; only the
// setting changes, and the views are then asked to refresh.
void SavePanel::chooseSaveLibrary() {
    if (const QString refusal = workspace->configRefusal(); !refusal.isEmpty()) {
        dialogs->warning(boxParent, QStringLiteral("添加存档目录"), refusal);
        return;
    }
    // A copy to edit: every early return below leaves the shared settings untouched.
    AppConfig config = workspace->config();
    const QString start =
        config.saveLibraryRoot.isEmpty() ? config.savesRoot : config.saveLibraryRoot;
    const QString chosen =
        dialogs->existingDirectory(boxParent, QStringLiteral("选择存档目录"), start);
    if (chosen.isEmpty())
        return;
    const QString folder = native(chosen);
    // The game's own save folder cannot double as the library. An unset savesRoot is skipped, as
    // there is nothing to compare with.
    if (!config.savesRoot.isEmpty() && sameDirectory(folder, config.savesRoot)) {
        dialogs->information(boxParent, QStringLiteral("添加存档目录"),
                             QStringLiteral("该目录就是游戏存档目录，无需重复添加。"));
        return;
    }

    // Only one save library is listed: choosing another one replaces it, so ask first.
    if (!config.saveLibraryRoot.isEmpty() && !sameDirectory(folder, config.saveLibraryRoot)) {
        const QString question =
            QStringLiteral("当前存档库：%1\n新的存档库：%2\n\n存档表将改为只列出新目录中的存档"
                           "（当前存档库中的 %3 个存档不会被删除，只是不再列出）。是否更换？")
                .arg(native(config.saveLibraryRoot), folder,
                     QString::number(workspace->saves().size()));
        const QList<DialogButton> buttons{
            {QStringLiteral("更换存档库"), QMessageBox::AcceptRole},
            {QStringLiteral("取消"), QMessageBox::RejectRole},
        };
        if (dialogs->choose(boxParent, QMessageBox::Question, QStringLiteral("添加存档目录"),
                            question, buttons, 1) != 0)
            return;
    }

    // Choosing the current library again also arrives here, without the question, and causes a
    // refresh.
    config.saveLibraryRoot = folder;
    // The new folder takes effect in the workspace before it is written to disk, so it holds for
    // this run even when saveConfig() fails and the warning appears.
    workspace->setConfig(config);
    renameOfferDeclined = false;
    QString error;
    if (!saveConfig(config, &error))
        dialogs->warning(boxParent, QStringLiteral("保存配置失败"), error);
    Q_EMIT viewsRefreshRequested();
}

// Lists the saves in the game's folder, lets the user tick some and copies those into the library.
// Listing and choosing happen here, before any task exists; only the copying runs in the
// background.
void SavePanel::collectGameSaves() {
    const QString title = QStringLiteral("收集游戏存档");
    const QString savesRoot = workspace->config().savesRoot;
    const QString libraryRoot = workspace->config().saveLibraryRoot;
    const QString refusal = collectRefusal(savesRoot, libraryRoot);
    if (!refusal.isEmpty()) {
        dialogs->warning(boxParent, title, refusal);
        return;
    }
    // An error and an empty list are told apart, so that an unreadable folder is not reported as
    // one without saves.
    const SaveScanResult found = listGameSaves(savesRoot);
    if (!found.error.isEmpty()) {
        dialogs->warning(boxParent, title, found.error);
        return;
    }
    if (found.saves.isEmpty()) {
        dialogs->information(boxParent, title,
                             QStringLiteral("游戏存档目录中没有存档：\n%1").arg(native(savesRoot)));
        return;
    }
    // Saves the library already holds byte for byte are shown, unchecked: only new or
    // changed ones are offered.
    const QStringList copies = collectedCopies(found.saves, workspace->saves());
    QStringList items;
    QList<bool> checked;
    // copies, items and checked all follow the order of found.saves. An empty entry in copies
    // means the save is not yet collected: for copies of "", "X" the first starts ticked, and the
    // second starts unticked with X named behind it.
    for (qsizetype i = 0; i < found.saves.size(); ++i) {
        const SaveInfo& save = found.saves.at(i);
        QString item = QStringLiteral("%1/%2    %3    %4")
                           .arg(save.worldName, save.saveName,
                                save.lastSavedVersion.isEmpty() ? QStringLiteral("无法识别")
                                                                : save.lastSavedVersion,
                                save.lastModified.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        if (!copies.value(i).isEmpty())
            item += QStringLiteral("    已收集：%1").arg(QFileInfo(copies.value(i)).fileName());
        items.append(item);
        checked.append(copies.value(i).isEmpty());
    }
    const QString text =
        QStringLiteral("选择要复制到存档库的游戏存档（世界/存档、版本、最后修改）。\n每个存档按"
                       "版本和时间命名为 7DTDSaves_<版本>_<时间戳>，复制后逐字节校验；游戏存档目录"
                       "只读取，不会改动。\n\n目标：%1")
            .arg(collectTargetRoot(savesRoot, libraryRoot));
    const QList<DialogButton> buttons{
        {QStringLiteral("复制到存档库"), QMessageBox::AcceptRole},
        {QStringLiteral("取消"), QMessageBox::RejectRole},
    };
    // checked goes in as the proposal and comes back as the user's ticks, still in the order of
    // found.saves.
    if (dialogs->chooseItems(boxParent, title, text, items, &checked, buttons, 0) != 0)
        return;
    QList<SaveInfo> chosen;
    for (int i = 0; i < found.saves.size(); ++i) {
        if (checked.value(i))
            chosen.append(found.saves.at(i));
    }
    // Confirming with nothing ticked ends quietly, without starting a task.
    if (chosen.isEmpty())
        return;

    tasks->run<CollectResult>(
        title,
        [chosen, savesRoot, libraryRoot](TaskContext& context) {
            // Filled through the pointer while the copying goes on, so the saves finished before
            // an early end are still in it when it is returned. The call needs its leading ::
            // because the method of the same name would otherwise hide the free function.
            CollectResult result;
            ::collectGameSaves(context, chosen, savesRoot, libraryRoot, &result);
            return result;
        },
        [this, title](const TaskOutcome& outcome, const CollectResult& result) {
            // Saves copied before a cancel or a failure are complete and stay in the library.
            if (!result.copied.isEmpty())
                refreshSaveTable(QString());
            QStringList names;
            for (const CollectedSave& save : result.copied)
                names.append(save.target);
            if (outcome.done()) {
                dialogs->information(
                    boxParent, title,
                    QStringLiteral("已复制 %1 个存档到存档库：\n%2")
                        .arg(QString::number(result.copied.size()), names.join(QLatin1Char('\n'))));
            } else if (outcome.failed()) {
                // With nothing copied the box shows the error alone; if 2 saves were finished
                // before the failure, it adds that those 2 stay in the library.
                dialogs->warning(boxParent, QStringLiteral("收集游戏存档失败"),
                                 names.isEmpty()
                                     ? outcome.error
                                     : QStringLiteral("%1\n\n已完成的 %2 个存档保留在存档库中。")
                                           .arg(outcome.error, QString::number(names.size())));
            }
            // Sent for every outcome, a cancel included, because some saves may have been copied
            // by then.
            Q_EMIT stateChanged();
        });
}

void SavePanel::openGameSavesDir() {
    const QString savesRoot = workspace->config().savesRoot;
    // Tested here so that a folder that is unset or gone gives a warning with its path instead of
    // an attempt to open it.
    if (isExistingDir(savesRoot)) {
        openFolderReported(dialogs, boxParent, QStringLiteral("打开存档目录"), savesRoot);
        return;
    }
    dialogs->warning(boxParent, QStringLiteral("打开存档目录"),
                     QStringLiteral("存档目录不存在：%1").arg(savesRoot));
}

void SavePanel::copySelectedSavePath() {
    // Without a chosen save this does nothing: neither the clipboard nor the status bar changes.
    if (const SaveInfo* save = selectedSaveInfo()) {
        copyPathToClipboard(save->savePath);
        Q_EMIT statusMessage(QStringLiteral("已复制路径：%1").arg(native(save->savePath)), 5000);
    }
}

void SavePanel::openSelectedSaveDir() {
    if (const SaveInfo* save = selectedSaveInfo())
        openFolderReported(dialogs, boxParent, QStringLiteral("打开存档目录"), save->savePath);
}
