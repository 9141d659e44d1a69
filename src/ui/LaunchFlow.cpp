/*
 * Starts the game with a version alone or with a save, and reacts to what the game's log then
 * reports. launchSelectedVersion and startGame settle on a version, check its directory and end in
 * launchVersion; a library save takes a detour through launchLibrarySave, which installs it in a
 * task and launches only when that task succeeds. launchVersion stores the launched id, clears the
 * folder warning flag and starts the log watcher, and the handlers at the end work from that
 * state. A refusal or a cancelled question on the way returns before the game is started.
 */
#include "ui/MainWindow.h"

#include "app/AppPaths.h"
#include "launch/GameLauncher.h"
#include "launch/LogWatcher.h"
#include "library/GameDir.h"
#include "library/GameVersion.h"
#include "saves/SaveInstall.h"
#include "saves/WorldData.h"
#include "ui/Dialogs.h"
#include "ui/WorldPromptsUi.h"

#include <QDir>
#include <QStatusBar>

#include <memory>
#include <optional>

namespace {

// Callers keep a value instead of a pointer into the library, because dialogs and tasks run
// between the lookup and the launch and the library may change meanwhile. Null becomes an empty
// optional.
std::optional<VersionInfo> copyOf(const VersionInfo* version) {
    if (!version)
        return std::nullopt;
    return *version;
}

} // namespace

// The exists flag is taken as stored in the record, while completeness is checked at the path. The
// flag comes first, so an absent directory gets its own message and not one about a missing part.
bool MainWindow::checkLaunchTarget(const VersionInfo& version, const QString& title) {
    if (!version.exists) {
        dialogs->warning(this, title, QStringLiteral("版本目录不存在：%1").arg(version.path));
        return false;
    }
    QString missing;
    if (!isCompleteGameDir(version.path, &missing)) {
        dialogs->warning(this, title, QStringLiteral("版本目录不完整，缺少：%1").arg(missing));
        return false;
    }
    return true;
}

void MainWindow::launchSelectedVersion() {
    const QString title = QStringLiteral("启动版本");
    const QString id = selectedVersionId();
    // An empty id skips the lookup; an id the library does not know ends in the same warning.
    const std::optional<VersionInfo> version =
        id.isEmpty() ? std::nullopt : copyOf(library.findVersionById(id));
    if (!version) {
        dialogs->warning(this, title, QStringLiteral("请先在版本表中选择一个版本。"));
        return;
    }
    if (!checkLaunchTarget(*version, title))
        return;
    // The empty save spec leaves world and save names unset in launchVersion, which also keeps
    // automatic loading off.
    launchVersion(*version, QString());
}

void MainWindow::startGame() {
    const QString title = QStringLiteral("开始游戏");
    const int row = selectedSave();
    // The row is checked against the list, so a stale or negative one counts as no save, and a
    // default SaveInfo stands in.
    const bool hasSave = row >= 0 && row < saveList.size();
    const SaveInfo save = hasSave ? saveList.at(row) : SaveInfo();
    const QString selectedId = selectedVersionId();
    const std::optional<VersionInfo> selected =
        selectedId.isEmpty() ? std::nullopt : copyOf(library.findVersionById(selectedId));

    // Past this point a missing save implies a selected version, which the branches below rely on.
    if (!hasSave && !selected) {
        dialogs->warning(this, title, QStringLiteral("请先选择一个存档，或选择一个游戏版本。"));
        return;
    }

    std::optional<VersionInfo> target;
    if (!hasSave) {
        target = selected;
    } else {
        // With a save matched to A: no selection or A selected starts A without asking; B selected
        // asks, where Yes takes A, No takes B and any other answer ends the launch.
        const std::optional<VersionInfo> matched = copyOf(matchSaveVersion(save));
        if (matched && (!selected || selected->id == matched->id)) {
            target = matched;
        } else if (matched) {
            const QString question =
                QStringLiteral(
                    "存档匹配的版本是 %1，当前选中的版本是 %2。\n\n是否使用匹配版本启动？")
                    .arg(versionDisplayName(*matched), versionDisplayName(*selected));
            const QMessageBox::StandardButton answer = dialogs->question(
                this, QStringLiteral("选择版本"), question,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
            if (answer == QMessageBox::Yes)
                target = matched;
            else if (answer == QMessageBox::No)
                target = selected;
            else
                return;
        } else {
            // May still be empty when no version is selected; the check below catches that.
            target = selected;
        }
    }

    // Reached only with a save, since without one the target is the selected version, so
    // save.lastSavedVersion is real data here.
    if (!target) {
        const QString version =
            save.lastSavedVersion.isEmpty() ? QStringLiteral("未知") : save.lastSavedVersion;
        dialogs->warning(this, title,
                         QStringLiteral("没有与存档版本 %1 匹配的游戏版本。\n\n"
                                        "请添加对应版本，或在版本表中选择一个版本后重试。")
                             .arg(version));
        return;
    }
    // Comes before the mismatch question, so the user is not asked to force a version that cannot
    // start.
    if (!checkLaunchTarget(*target, title))
        return;

    if (hasSave) {
        // A manual assignment is not trusted blindly either: only the numbers decide.
        const QString gameVersion =
            target->detectedVersion.isEmpty() ? target->label : target->detectedVersion;
        // A save without a recorded version counts as disagreeing, so it is asked about too.
        const bool agree =
            !save.lastSavedVersion.isEmpty() && sameMajorMinor(save.lastSavedVersion, gameVersion);
        if (!agree) {
            QString text =
                QStringLiteral(
                    "存档：%1\n存档最后保存版本：%2\n所选游戏版本：%3\n\n"
                    "版本不一致可能导致存档无法加载或损坏。\n继续启动不会自动备份该存档。")
                    .arg(save.worldName + QLatin1Char('/') + save.saveName,
                         save.lastSavedVersion.isEmpty() ? QStringLiteral("无法识别")
                                                         : save.lastSavedVersion,
                         versionDisplayName(*target));
            if (save.upgraded)
                text += QStringLiteral("\n\n注意：该存档已从 %1 升级为 %2。")
                            .arg(save.initialVersion, save.lastSavedVersion);
            const QList<DialogButton> buttons{
                {QStringLiteral("仍然强制启动"), QMessageBox::DestructiveRole},
                {QStringLiteral("取消"), QMessageBox::RejectRole},
            };
            // Index 0 is the force button, first in the list above; any other result stops the
            // launch.
            if (dialogs->choose(this, QMessageBox::Warning, QStringLiteral("版本不匹配"), text,
                                buttons, 1) != 0)
                return;
        }
    }

    const bool fromLibrary = hasSave && isLibrarySave(save, config.savesRoot);
    QString saveSpec;
    if (hasSave) {
        // The spec must name the save as it will be called in the game's folder. launchLibrarySave
        // strips the suffix in the same way for the target directory, and the two must stay alike.
        const QString name = fromLibrary ? stripLibrarySuffix(save.saveName) : save.saveName;
        saveSpec = save.worldName + QLatin1Char('/') + name;
    }
    if (fromLibrary)
        launchLibrarySave(save, saveSpec, *target);
    else
        launchVersion(*target, saveSpec);
}

void MainWindow::launchLibrarySave(const SaveInfo& save, const QString& saveSpec,
                                   const VersionInfo& version) {
    // Without the game's save folder there is nowhere sound to install the save; refuse before
    // asking anything about worlds.
    if (config.savesRoot.trimmed().isEmpty()) {
        dialogs->warning(this, QStringLiteral("开始游戏"),
                         QStringLiteral("未设置游戏存档目录，无法把存档库中的存档复制到游戏存档"
                                        "目录。\n\n请先在“设置...”中指定游戏存档目录。"));
        return;
    }

    WorldPromptsUi prompts(dialogs, this);
    QString worldSource;
    QString error;
    if (!resolveWorldData(save, version, config, &prompts, &worldSource, &error)) {
        // cancelledMessage() marks the user's own cancel, which needs no warning.
        if (error != cancelledMessage())
            dialogs->warning(this, QStringLiteral("缺少世界数据"), error);
        return;
    }
    const QString worldsDir = generatedWorldsDir(config.savesRoot);
    // A worlds folder is required only when there is world data to copy.
    if (!worldSource.isEmpty() && worldsDir.isEmpty()) {
        dialogs->warning(this, QStringLiteral("缺少世界数据"),
                         QStringLiteral("未设置游戏存档目录，无法复制世界数据。"));
        return;
    }

    const QString targetWorldDir = worldsDir + QLatin1Char('/') + save.worldName;
    const QString targetSaveDir =
        QDir::cleanPath(QDir::fromNativeSeparators(config.savesRoot) + QLatin1Char('/') +
                        save.worldName + QLatin1Char('/') + stripLibrarySuffix(save.saveName));

    // Shared with the task body, so it stays alive after this function has returned.
    auto result = std::make_shared<SaveInstallResult>();
    // The body captures copies and not the window, so it touches no widgets; the table refresh and
    // the launch belong to the completion.
    runTask(
        QStringLiteral("准备存档并启动"),
        [save, targetSaveDir, worldSource, targetWorldDir, result](TaskContext& context) {
            prepareSaveForLaunch(context, save, targetSaveDir, worldSource, targetWorldDir,
                                 result.get());
        },
        [this, version, saveSpec](bool ok, const QString& message) {
            if (ok) {
                refreshSaveTable(QString());
                launchVersion(version, saveSpec);
            } else if (message != cancelledMessage()) {
                dialogs->warning(this, QStringLiteral("准备存档失败"), message);
            }
        });
}

void MainWindow::launchVersion(const VersionInfo& version, const QString& saveSpec) {
    LaunchRequest request;
    request.versionId = version.id;
    request.gameDir = version.path;
    request.logDir = appLogsDir();
    // Splits at the first slash: "W/S" gives world W and save S. An empty spec gives -1 and leaves
    // both names empty, and a leading slash is refused as well.
    const qsizetype slash = saveSpec.indexOf(QLatin1Char('/'));
    if (slash > 0) {
        request.worldName = saveSpec.left(slash);
        request.saveName = saveSpec.mid(slash + 1);
    }
    request.noEac = config.useNoEac;
    request.skipIntro = config.skipIntro;
    request.autoLoad =
        config.autoLoadSave && !request.worldName.isEmpty() && !request.saveName.isEmpty();
    request.extraArgs = config.extraArgs;
    request.protonPath = config.protonPath;

    // On failure the id, flag and watcher of an earlier launch stay as they were.
    const LaunchResult launched = launchGame(request);
    if (!launched.ok) {
        dialogs->warning(this, QStringLiteral("启动失败"), launched.error);
        return;
    }
    // Set before the watcher starts, because onGameVersionDetected looks the version up by this
    // id.
    launchedVersionId = version.id;
    saveDirWarned = false;
    logWatcher->start(launched.logPath, 600000, launched.winePrefix);
    statusBar()->showMessage(
        QStringLiteral("已启动 %1；日志：%2").arg(version.label, launched.logPath), 12000);
}

// Looks the version up again by id, since it may have been removed while the game ran; then the
// report is dropped.
void MainWindow::onGameVersionDetected(const QString& version) {
    VersionInfo* launched = library.findVersionById(launchedVersionId);
    if (!launched)
        return;
    statusBar()->showMessage(QStringLiteral("游戏版本：%1").arg(version), 8000);
    if (launched->detectedVersion == version)
        return;
    launched->detectedVersion = version;
    // Copied out so that the refresh calls below do not lean on the pointer into the library.
    const QString id = launched->id;
    QString error;
    // A failed write is only logged; the detected version stays in memory and is still shown.
    if (!saveLibrary(library, &error))
        qWarning("%s", qPrintable(error));
    fillVersionTable(id);
    refreshSaveTable(QString());
    updateActions();
}

// The log names the user data folder, so /Saves is appended before comparing: D:/Data is compared
// as D:/Data/Saves.
void MainWindow::onUserDataFolderDetected(const QString& path) {
    const QString actual = QDir::cleanPath(path + QStringLiteral("/Saves"));
    const QString configured = QDir::cleanPath(config.savesRoot);
    if (saveDirWarned || sameDirectory(actual, configured))
        return;
    // Set before the dialog opens, because its event loop could deliver the same report again.
    saveDirWarned = true;
    dialogs->warning(this, QStringLiteral("存档目录不一致"),
                     QStringLiteral("游戏实际使用的存档目录：\n%1\n\n工具配置的存档目录：\n%2\n\n"
                                    "工具不会自动复制存档。请把设置中的存档目录改为游戏实际目录，"
                                    "否则启动的存档与工具显示的存档可能不是同一份。")
                         .arg(actual, configured));
}

// A failure stays up longer, 20 seconds against 12, as the user has to act on it.
void MainWindow::onAutoLoadResult(bool ok, const QString& detail) {
    if (ok)
        statusBar()->showMessage(QStringLiteral("游戏已自动加载选中的存档。"), 12000);
    else
        statusBar()->showMessage(
            QStringLiteral("自动加载未成功，请在游戏内选择存档：%1").arg(detail), 20000);
}

void MainWindow::onVersionMismatch(const QString&) {
    statusBar()->showMessage(
        QStringLiteral("游戏日志提示：该存档由其他版本创建/保存，请留意兼容性。"), 20000);
}
