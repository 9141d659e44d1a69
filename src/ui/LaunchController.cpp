/*
 * Starts the game for a chosen version, with or without a save, and reacts to what the watched log
 * reports. A plain launch goes from the target check straight to launchVersion; starting with a
 * save first settles which version to use. A save from the library then passes through
 * launchLibrarySave, where a task installs it and launches only once that is done. launchedId ties
 * later log reports to the version started, and dirWarned limits the folder warning to one per
 * launch.
 */
#include "ui/LaunchController.h"

#include "app/AppPaths.h"
#include "launch/GameLauncher.h"
#include "launch/LogWatcher.h"
#include "library/VersionRules.h"
#include "saves/LaunchTarget.h"
#include "saves/SaveInstall.h"
#include "saves/WorldData.h"
#include "ui/Dialogs.h"
#include "ui/SavePanel.h"
#include "ui/TaskBar.h"
#include "ui/VersionPanel.h"
#include "ui/Workspace.h"
#include "ui/WorldPromptsUi.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// Gives the caller a value of its own that stays valid when the record behind the pointer changes
// or goes away; null becomes an empty optional.
std::optional<VersionInfo> copyOf(const VersionInfo* version) {
    if (!version)
        return std::nullopt;
    return *version;
}

} // namespace

// The controller is a child of the widget that parents its boxes, and the watcher a child of the
// controller, so they are destroyed together.
LaunchController::LaunchController(Workspace* ws, TaskBar* taskBar, Dialogs* dialogLayer,
                                   VersionPanel* versionPanel, SavePanel* savePanel, QWidget* boxes)
    : QObject(boxes), workspace(ws), tasks(taskBar), dialogs(dialogLayer), versions(versionPanel),
      saves(savePanel), boxParent(boxes), watcher(new LogWatcher(this)) {
    connect(watcher, &LogWatcher::versionDetected, this, &LaunchController::onGameVersionDetected);
    connect(watcher, &LogWatcher::userDataFolderDetected, this,
            &LaunchController::onUserDataFolderDetected);
    connect(watcher, &LogWatcher::autoLoadResult, this, &LaunchController::onAutoLoadResult);
    connect(watcher, &LogWatcher::versionMismatchDetected, this,
            &LaunchController::onVersionMismatch);
    connect(versions, &VersionPanel::launchRequested, this,
            &LaunchController::launchSelectedVersion);
    connect(saves, &SavePanel::startRequested, this, &LaunchController::startGame);
}

// Shows the refusal itself, so callers just return on false. launchVersion does not repeat this
// check; both ways to it have to pass here first.
bool LaunchController::checkLaunchTarget(const VersionInfo& version, const QString& title) {
    // Before a save is installed for it: a launch that cannot start must change nothing.
    const QString refusal =
        launchRefusal(version, workspace->config().protonPath, LaunchDepth::Full);
    if (refusal.isEmpty())
        return true;
    dialogs->warning(boxParent, title, refusal);
    return false;
}

void LaunchController::launchSelectedVersion() {
    const QString title = QStringLiteral("启动版本");
    const std::optional<VersionInfo> version = copyOf(versions->selectedVersion());
    if (!version) {
        dialogs->warning(boxParent, title, QStringLiteral("请先在版本表中选择一个版本。"));
        return;
    }
    if (!checkLaunchTarget(*version, title))
        return;
    // The empty save spec starts the version without a world or save to load.
    launchVersion(*version, QString());
}

// Settles everything that may end the start before anything is installed: the version, whether it
// can launch, and whether it fits the save. Leaving at one of these steps changes nothing.
void LaunchController::startGame() {
    const QString title = QStringLiteral("开始游戏");
    const SaveInfo* selectedSave = saves->selectedSaveInfo();
    const bool hasSave = selectedSave != nullptr;
    // From here on the copy is used; the pointer serves only the choice of target below, before
    // the first box opens.
    const SaveInfo save = hasSave ? *selectedSave : SaveInfo();
    const LaunchTarget choice =
        chooseLaunchTarget(workspace->library(), selectedSave, versions->selectedVersionId());
    // Copies: a box runs the event loop, and the library may change meanwhile.
    std::optional<VersionInfo> target = copyOf(choice.version);
    switch (choice.kind) {
    // Both kinds come with their own refusal text and end here, so target is not read for them.
    case LaunchTarget::Kind::Nothing:
    case LaunchTarget::Kind::NoVersion:
        dialogs->warning(boxParent, title, choice.refusal);
        return;
    case LaunchTarget::Kind::Ready:
        break;
    case LaunchTarget::Kind::Choose: {
        // Copied before the box opens, for the same reason as target.
        const VersionInfo selected = *choice.selected;
        const QString question =
            QStringLiteral("存档匹配的版本是 %1，当前选中的版本是 %2。\n\n是否使用匹配版本启动？")
                .arg(versionDisplayName(*target), versionDisplayName(selected));
        // Yes / No / Cancel in meaning, but each button says what it does: a bare "No" hid
        // that it starts the selected version.
        const QList<DialogButton> buttons{
            {QStringLiteral("使用匹配版本"), QMessageBox::YesRole},
            {QStringLiteral("使用所选版本"), QMessageBox::NoRole},
            {QStringLiteral("取消"), QMessageBox::RejectRole},
        };
        // Button 0 keeps the matching version, already in target, and 1 switches to the selected
        // one. Cancel gives 2 and closing the box may give -1; both end the start.
        const int answer = dialogs->choose(boxParent, QMessageBox::Question,
                                           QStringLiteral("选择版本"), question, buttons, 0);
        if (answer == 1)
            target = selected;
        else if (answer != 0)
            return;
        break;
    }
    }
    // Checked only now because the answer above may have replaced the target.
    if (!checkLaunchTarget(*target, title))
        return;

    if (hasSave) {
        // Compares with the final target, so choosing the selected version over the matching one
        // is tested here as well.
        const QString mismatch = saveVersionMismatch(save, *target);
        if (!mismatch.isEmpty()) {
            const QList<DialogButton> buttons{
                {QStringLiteral("仍然强制启动"), QMessageBox::DestructiveRole},
                {QStringLiteral("取消"), QMessageBox::RejectRole},
            };
            // The default is button 1, cancel, and only an explicit click on button 0 goes on; -1
            // from a closed box stops too.
            if (dialogs->choose(boxParent, QMessageBox::Warning, QStringLiteral("版本不匹配"),
                                mismatch, buttons, 1) != 0)
                return;
        }
    }

    // Only a save from the library has to be copied into the game's folder first. Other saves, and
    // a start without a save, launch directly.
    const bool fromLibrary = hasSave && isLibrarySave(save, workspace->config().savesRoot);
    const QString saveSpec = hasSave ? launchSaveSpec(save, fromLibrary) : QString();
    if (fromLibrary)
        launchLibrarySave(save, saveSpec, *target);
    else
        launchVersion(*target, saveSpec);
}

// Installs a library save in the game's save folder and then launches. The questions about world
// data and about replacing a save come first, so that the task runs without asking and a refusal
// leaves the game's folder untouched.
void LaunchController::launchLibrarySave(const SaveInfo& save, const QString& saveSpec,
                                         const VersionInfo& version) {
    const AppConfig& config = workspace->config();
    // Without the game's save folder there is nowhere sound to install the save; refuse before
    // asking anything about worlds.
    if (config.savesRoot.trimmed().isEmpty()) {
        dialogs->warning(boxParent, QStringLiteral("开始游戏"),
                         QStringLiteral("未设置游戏存档目录，无法把存档库中的存档复制到游戏存档"
                                        "目录。\n\n请先在“设置...”中指定游戏存档目录。"));
        return;
    }

    WorldPromptsUi prompts(dialogs, boxParent);
    QString worldSource;
    const WorkStatus world = resolveWorldData(save, version, config, &prompts, &worldSource);
    // Only a failure gets a message. A result that is neither done nor failed ends the start
    // silently at the next check.
    if (world.failed())
        dialogs->warning(boxParent, QStringLiteral("缺少世界数据"), world.error);
    if (!world.done())
        return;
    const QString worldsDir = generatedWorldsDir(config.savesRoot);
    // A source that is set means world data has to be copied, which needs a target folder; with an
    // empty source the missing folder does not stop the launch.
    if (!worldSource.isEmpty() && worldsDir.isEmpty()) {
        dialogs->warning(boxParent, QStringLiteral("缺少世界数据"),
                         QStringLiteral("未设置游戏存档目录，无法复制世界数据。"));
        return;
    }

    const QString targetWorldDir = worldsDir + QLatin1Char('/') + save.worldName;
    // A root of "D:/Saves/", world "W" and a stripped name "A" give "D:/Saves/W/A"; cleanPath
    // removes the doubled slash.
    const QString targetSaveDir =
        QDir::cleanPath(QDir::fromNativeSeparators(config.savesRoot) + QLatin1Char('/') +
                        save.worldName + QLatin1Char('/') + stripLibrarySuffix(save.saveName));

    const SaveReplacement replacement = compareSaveReplacement(save.savePath, targetSaveDir);
    // Asks only where the comparison calls for it; otherwise the install goes ahead without a
    // question.
    if (replacement.isNewer() && !confirmReplacingNewer(save, targetSaveDir, replacement))
        return;

    // Both lambdas capture copies of the locals they use, so they do not depend on this method
    // still running.
    tasks->run<SaveInstallResult>(
        QStringLiteral("准备存档并启动"),
        [save, targetSaveDir, worldSource, targetWorldDir](TaskContext& context) {
            SaveInstallResult result;
            prepareSaveForLaunch(context, save, targetSaveDir, worldSource, targetWorldDir,
                                 &result);
            return result;
        },
        [this, version, saveSpec](const TaskOutcome& outcome, const SaveInstallResult& result) {
            // The launch waits for a completed install, so the game is not started on a
            // half-copied save. An outcome that is neither done nor failed ends without a message.
            if (outcome.done()) {
                saves->refreshSaveTable(QString());
                launchVersion(version, saveSpec);
                // Where the replaced game save went: a box, since the launch's own line takes
                // the status bar.
                if (!result.notice.isEmpty())
                    dialogs->information(boxParent, QStringLiteral("开始游戏"), result.notice);
            } else if (outcome.failed()) {
                dialogs->warning(boxParent, QStringLiteral("准备存档失败"), outcome.error);
            }
        });
}

// Returns true only when the replace button is clicked. Keeping the game's save is the default,
// and closing the box counts as keeping it.
bool LaunchController::confirmReplacingNewer(const SaveInfo& save, const QString& targetSaveDir,
                                             const SaveReplacement& replacement) {
    const auto format = [](const QDateTime& when) {
        return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    // The table's time first; the newest file's too where it differs, since that one decides.
    const auto time = [&format](const QDateTime& saved, const QDateTime& newest) {
        if (!saved.isValid())
            return QStringLiteral("最新文件修改：%1").arg(format(newest));
        // Compares the printed texts rather than the times, so two times within the same second
        // give one line instead of two that look alike.
        if (format(saved) == format(newest))
            return QStringLiteral("最后修改：%1").arg(format(saved));
        return QStringLiteral("最后修改：%1（main.ttw）\n最新文件修改：%2")
            .arg(format(saved), format(newest));
    };
    const QString name = save.worldName + QLatin1Char('/') + stripLibrarySuffix(save.saveName);
    // Two cases lead here: the game's save is newer, or the times are equal but the contents
    // differ. Each gets its own opening sentence.
    const QString why = replacement.kind == SaveReplacement::Kind::Newer
                            ? QStringLiteral("游戏存档目录中已有同名存档“%1”，比存档库中要启动的"
                                             "副本更新：")
                            : QStringLiteral("游戏存档目录中已有同名存档“%1”，修改时间与存档库中"
                                             "的副本相同，但内容不同：");
    // The name is filled into its own sentence before the rest is joined on. Each part has its own
    // "%1", and a "%" in the name cannot disturb the numbering of the second part.
    const QString text =
        why.arg(name) + QStringLiteral("\n\n游戏存档目录中的存档：%1\n%2\n\n存档库中的副本：%3\n"
                                       "%4\n\n替换后，游戏存档目录中原有的存档不会删除，会改名为"
                                       "“%5 (已替换 日期_时间)”，保留在：\n%6\n\n"
                                       "选择“保留游戏中的存档”则不做任何更改，也不启动游戏。")
                            .arg(QDir::toNativeSeparators(targetSaveDir),
                                 time(replacement.targetSavedTime, replacement.targetTime),
                                 QDir::toNativeSeparators(save.savePath),
                                 time(replacement.sourceSavedTime, replacement.sourceTime),
                                 QFileInfo(targetSaveDir).fileName(),
                                 QDir::toNativeSeparators(QFileInfo(targetSaveDir).path()));
    const QList<DialogButton> buttons{
        {QStringLiteral("替换并启动"), QMessageBox::AcceptRole},
        {QStringLiteral("保留游戏中的存档"), QMessageBox::RejectRole},
    };
    return dialogs->choose(boxParent, QMessageBox::Warning, QStringLiteral("替换游戏存档"), text,
                           buttons, 1) == 0;
}

// The common last step of each launch. It reads the settings at this point, so after an install
// task it uses those in force when the task has ended.
void LaunchController::launchVersion(const VersionInfo& version, const QString& saveSpec) {
    const AppConfig& config = workspace->config();
    LaunchRequest request;
    request.versionId = version.id;
    request.gameDir = version.path;
    request.logDir = appLogsDir();
    const qsizetype slash = saveSpec.indexOf(QLatin1Char('/'));
    // Splits at the first slash: "World/My Save" gives "World" and "My Save". Without a slash, or
    // with one at the very start, both names stay empty and the game starts without loading a
    // save.
    if (slash > 0) {
        request.worldName = saveSpec.left(slash);
        request.saveName = saveSpec.mid(slash + 1);
    }
    request.noEac = config.useNoEac;
    request.skipIntro = config.skipIntro;
    // Needs both names besides the setting, so a spec such as "World/" does not ask for automatic
    // loading.
    request.autoLoad =
        config.autoLoadSave && !request.worldName.isEmpty() && !request.saveName.isEmpty();
    request.extraArgs = config.extraArgs;
    request.protonPath = config.protonPath;

    const LaunchResult launched = launchGame(request);
    // Returns before the fields below change, so a failed start leaves the watch on an earlier
    // launch as it was.
    if (!launched.ok) {
        dialogs->warning(boxParent, QStringLiteral("启动失败"), launched.error);
        return;
    }
    // Set before the watcher starts, so that its reports are matched to this launch; clearing
    // dirWarned allows one new folder warning.
    launchedId = version.id;
    dirWarned = false;
    watcher->start(launched.logPath, 600000, launched.winePrefix);
    Q_EMIT statusMessage(QStringLiteral("已启动 %1；日志：%2").arg(version.label, launched.logPath),
                         12000);
}

// Records the version the log reports for the launched entry. The entry is looked up by id,
// because it may have been removed since the launch; the report is then dropped.
void LaunchController::onGameVersionDetected(const QString& version) {
    const VersionInfo* launched = workspace->library().findVersionById(launchedId);
    if (!launched)
        return;
    Q_EMIT statusMessage(QStringLiteral("游戏版本：%1").arg(version), 8000);
    // An unchanged version ends here, which avoids a needless write and refresh.
    if (launched->detectedVersion == version)
        return;
    // Kept as a copy because the pointer may not outlive the update; the record is looked up again
    // inside it for the same reason.
    const QString id = launched->id;
    workspace->updateLibrary([&](VersionLibrary& library) {
        if (VersionInfo* record = library.findVersionById(id))
            record->detectedVersion = version;
    });
    workspace->writeLibraryInBackground();
    versions->selectVersion(id);
    saves->refreshSaveTable(QString());
    Q_EMIT stateChanged();
}

// Compares the folder the game reports with the configured one and only warns; neither the setting
// nor a save is changed.
void LaunchController::onUserDataFolderDetected(const QString& path) {
    // The log gives the user data folder, while the setting names the folder of saves inside it,
    // so "/Saves" is added before comparing.
    const QString actual = QDir::cleanPath(path + QStringLiteral("/Saves"));
    const QString configured = QDir::cleanPath(workspace->config().savesRoot);
    if (dirWarned || sameDirectory(actual, configured))
        return;
    // Set before the box opens: the box runs the event loop, and a second report arriving
    // meanwhile would otherwise open another one.
    dirWarned = true;
    dialogs->warning(boxParent, QStringLiteral("存档目录不一致"),
                     QStringLiteral("游戏实际使用的存档目录：\n%1\n\n工具配置的存档目录：\n%2\n\n"
                                    "工具不会自动复制存档。请把设置中的存档目录改为游戏实际目录，"
                                    "否则启动的存档与工具显示的存档可能不是同一份。")
                         .arg(actual, configured));
}

// Uses the status bar for both results, so no box opens while the game is running. A failure also
// passes on the detail from the log.
void LaunchController::onAutoLoadResult(bool ok, const QString& detail) {
    if (ok)
        Q_EMIT statusMessage(QStringLiteral("游戏已自动加载选中的存档。"), 12000);
    else
        Q_EMIT statusMessage(QStringLiteral("自动加载未成功，请在游戏内选择存档：%1").arg(detail),
                             20000);
}

// The launch is left to go on; the argument is not used, as the message is the same for each
// mismatch.
void LaunchController::onVersionMismatch(const QString&) {
    Q_EMIT statusMessage(QStringLiteral("游戏日志提示：该存档由其他版本创建/保存，请留意兼容性。"),
                         20000);
}
