/*
 * Works out what can start a version's game on this machine, builds its command line and starts it
 * as a detached process. launchRefusal at full depth and launchGame both go through launchProgram,
 * so the check and the start follow the same choice between the game itself, Proton and Wine.
 * Nothing is remembered between the two: launchGame chooses again, but does not repeat the
 * complete-folder and running-game checks that launchRefusal makes. Failures travel back as text
 * ready to show, and an empty text means there is no objection.
 */
#include "launch/GameLauncher.h"

#include "app/AppPaths.h"
#include "fs/Paths.h"
#include "library/GameDir.h"
#include "library/SteamLocations.h"
#include "library/VersionRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {

#ifndef Q_OS_WIN
// A script with "#!" or an ELF binary: the kernel runs it itself (given the execute bit). Anything
// else named 7DaysToDie.exe is taken for the Windows game.
bool looksNative(const QString& exe) {
    // A missing, unreadable or very short file gives false here and is then handled as the Windows
    // game.
    if (!QFileInfo(exe).isFile())
        return false;
    QFile file(exe);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    // The literal is in two pieces because a hex escape takes in every hex digit after it, and the
    // "E" of "ELF" is one.
    return head.startsWith("#!") || head == QByteArray("\x7f"
                                                       "ELF");
}
#endif

} // namespace

QString launchLogPath(const QString& logDir, const QString& versionId) {
    const QString name = versionId.isEmpty() ? QStringLiteral("game") : versionId;
    // Passing both values in one arg() call fills the places in a single pass, so a "%2" inside a
    // version id stays as it is.
    const QString file = QStringLiteral("launch_%1_%2.log").arg(name, timestampNow());
    return QDir::toNativeSeparators(QDir(logDir).filePath(file));
}

QStringList launchArguments(const LaunchRequest& request, const QString& logPath) {
    QStringList args{QStringLiteral("-logfile"), logPath};
    if (request.noEac)
        args << QStringLiteral("-noeac");
    if (request.skipIntro)
        args << QStringLiteral("-skipintro");
    // Both names are needed to pick a save. If either is empty, all three options are left out and
    // the game starts without loading one. Each name is joined to its option as one list element,
    // so spaces in it need no quoting.
    if (request.autoLoad && !request.worldName.isEmpty() && !request.saveName.isEmpty()) {
        args << QStringLiteral("-LoadSaveGame=true")
             << QStringLiteral("-GameWorld=") + request.worldName
             << QStringLiteral("-GameName=") + request.saveName;
    }
    // The user's own options come last. splitCommand honours double quotes: -a "b c" becomes the
    // two arguments -a and b c.
    const QString extra = request.extraArgs.trimmed();
    if (!extra.isEmpty())
        args << QProcess::splitCommand(extra);
    return args;
}

LaunchProgram launchProgram(const QString& gameDir, const QString& protonPath) {
    LaunchProgram chosen;
    // Builds a fresh object, so a refusal carries the error alone and none of the fields already
    // filled in chosen.
    const auto refuse = [](const QString& error) {
        LaunchProgram refused;
        refused.error = error;
        return refused;
    };
    chosen.game = QDir(gameDir).filePath(QStringLiteral("7DaysToDie.exe"));
#ifndef Q_OS_WIN
    // The native Linux build, when the folder has it, is the one to start.
    const QString nativeExe = QDir(gameDir).filePath(QStringLiteral("7DaysToDie.x86_64"));
    const bool nativeBuild = QFileInfo::exists(nativeExe);
    if (nativeBuild)
        chosen.game = nativeExe;
#endif
    if (!QFileInfo::exists(chosen.game))
        return refuse(QStringLiteral("未找到游戏可执行文件：%1").arg(chosen.game));
    chosen.program = chosen.game;
#ifdef Q_OS_WIN
    Q_UNUSED(protonPath) // Windows starts its own build itself
#else
    const QFileInfo info(chosen.game);
    // A native file without the execute bit is refused here and never handed on to Proton or Wine.
    if (nativeBuild || looksNative(chosen.game)) {
        // Wine cannot stand in for a missing execute bit (a copy from Windows or a FAT disk
        // loses it); only the user can give it back.
        if (!info.isFile() || !info.isExecutable())
            return refuse(QStringLiteral("游戏文件不可执行（没有执行权限）：%1\n\n"
                                         "请为它加上执行权限（例如 chmod +x）后重试。")
                              .arg(chosen.game));
        // Kind, leading arguments and prefix keep their defaults: the file is started directly,
        // and paths it logs need no translation.
        return chosen;
    }
    // Once a Proton path is set, a problem with it is reported; the code does not fall back to
    // Wine behind the user's choice.
    if (!protonPath.trimmed().isEmpty()) {
        const QString proton = protonScript(protonPath);
        if (proton.isEmpty())
            return refuse(QStringLiteral("未找到 Proton：%1").arg(protonPath));
        const ProtonEnvironment steam = protonEnvironment(QDir::homePath());
        if (steam.clientInstallPath.isEmpty())
            return refuse(QStringLiteral("未找到 Steam 客户端目录，无法通过 Proton 启动：%1")
                              .arg(chosen.game));
        chosen.kind = LaunchProgram::Kind::Proton;
        chosen.program = proton;
        chosen.leadingArgs = {QStringLiteral("run"), chosen.game};
        // Proton picks the game's own fixes by the application ids.
        chosen.environment = {
            {QStringLiteral("STEAM_COMPAT_DATA_PATH"), steam.compatDataPath},
            {QStringLiteral("STEAM_COMPAT_CLIENT_INSTALL_PATH"), steam.clientInstallPath},
            {QStringLiteral("SteamAppId"), QLatin1String(kGameAppId)},
            {QStringLiteral("SteamGameId"), QLatin1String(kGameAppId)},
        };
        // Proton keeps the actual Wine prefix in "pfx" under its compatibility data folder, and
        // "drive_c" lies in there.
        chosen.winePrefix = steam.compatDataPath + QStringLiteral("/pfx");
        return chosen;
    }
    const QStringList wineNames{QStringLiteral("wine"), QStringLiteral("wine64")};
    QString wine;
    // The first name found on PATH wins; wine ends up empty only when neither is there.
    for (const QString& name : wineNames) {
        wine = QStandardPaths::findExecutable(name);
        if (!wine.isEmpty())
            break;
    }
    if (wine.isEmpty())
        return refuse(QStringLiteral("未找到 Wine，无法在 Linux 上启动 Windows 版游戏：%1\n\n"
                                     "已在 PATH（%2）中查找 %3。\n"
                                     "请安装 Wine，或在“设置...”中选择 Proton 后重试。")
                          .arg(chosen.game, qEnvironmentVariable("PATH"),
                               wineNames.join(QStringLiteral("、"))));
    chosen.kind = LaunchProgram::Kind::Wine;
    chosen.program = wine;
    chosen.leadingArgs = {chosen.game};
    // Wine inherits our environment and reads the same variable, falling back to "~/.wine", so
    // this names the prefix it will really use. Nothing is set here; the value is only passed on
    // for translating the game's paths.
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    chosen.winePrefix =
        QDir::cleanPath(prefix.isEmpty() ? QDir::homePath() + QStringLiteral("/.wine") : prefix);
#endif
    return chosen;
}

// The checks run in order and the first reason found is returned, so each later one can count on
// the earlier ones: the program is looked for only in an existing, complete folder that no game
// runs from.
QString launchRefusal(const VersionInfo& version, const QString& protonPath, LaunchDepth depth) {
    if (!version.exists)
        return QStringLiteral("版本目录不存在：%1").arg(version.path);
    if (depth == LaunchDepth::Records)
        return QString();
    QString missing;
    if (!isCompleteGameDir(version.path, &missing))
        return QStringLiteral("版本目录不完整，缺少：%1").arg(missing);
    const QString running = runningGameRefusal(version, FolderAction::Launch);
    if (!running.isEmpty())
        return running;
    return launchProgram(version.path, protonPath).error;
}

LaunchResult launchGame(const LaunchRequest& request) {
    LaunchResult result;
    const LaunchProgram program = launchProgram(request.gameDir, request.protonPath);
    if (!program.ok()) {
        result.error = program.error;
        return result;
    }
    // The folder must exist before the start, since the game is told to write its log there. On
    // failure ensureDir gets the error field to fill, and ok is still false.
    if (!ensureDir(request.logDir, &result.error))
        return result;
    result.logPath = launchLogPath(request.logDir, request.versionId);

    QProcess process;
    process.setWorkingDirectory(QDir::toNativeSeparators(request.gameDir));
    process.setProgram(program.program);
    // The leading arguments must come first: for Proton the line reads "run", the exe, "-logfile",
    // the log path and then the options.
    process.setArguments(program.leadingArgs + launchArguments(request, result.logPath));
    if (!program.environment.isEmpty()) {
        // An environment set on a QProcess replaces the inherited one, so it starts as a full copy
        // of ours; with the Steam variables alone the child would lose PATH and HOME.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : program.environment)
            env.insert(name, value);
        process.setProcessEnvironment(env);
    }
#ifndef Q_OS_WIN
    // The game outlives us and must not hold our terminal or a test runner's pipes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#endif
    qint64 pid = 0;
    // The member form of startDetached uses the directory, environment and redirections set above.
    // The game keeps running when process is destroyed at the end of this function.
    if (!process.startDetached(&pid)) {
        const QString reason = process.errorString();
        qWarning("launch of %s failed: %s", qPrintable(program.game), qPrintable(reason));
        // The system's reason is what tells a missing permission from a broken file.
        result.error = reason.isEmpty()
                           ? QStringLiteral("启动游戏失败：%1").arg(program.game)
                           : QStringLiteral("启动游戏失败：%1（%2）").arg(program.game, reason);
        // The path was filled in before the start because the arguments need it; it is cleared so
        // that nobody waits for a log that will not come.
        result.logPath.clear();
        return result;
    }
    result.ok = true;
    result.pid = pid;
    result.winePrefix = program.winePrefix;
    return result;
}
