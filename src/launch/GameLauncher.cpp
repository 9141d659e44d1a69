#include "launch/GameLauncher.h"

#include "app/AppPaths.h"
#include "fs/Paths.h"
#include "library/SteamLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {

#ifndef Q_OS_WIN
// A script with "#!" or an ELF binary, with the execute bit: the kernel runs it itself. Anything
// else named 7DaysToDie.exe is taken for the Windows game.
bool runsNatively(const QString& exe) {
    const QFileInfo info(exe);
    if (!info.isFile() || !info.isExecutable())
        return false;
    QFile file(exe);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head.startsWith("#!") || head == QByteArray("\x7f"
                                                       "ELF");
}
#endif

} // namespace

QString launchLogPath(const QString& logDir, const QString& versionId) {
    const QString name = versionId.isEmpty() ? QStringLiteral("game") : versionId;
    const QString file = QStringLiteral("launch_%1_%2.log").arg(name, timestampNow());
    return QDir::toNativeSeparators(QDir(logDir).filePath(file));
}

QStringList launchArguments(const LaunchRequest& request, const QString& logPath) {
    QStringList args{QStringLiteral("-logfile"), logPath};
    if (request.noEac)
        args << QStringLiteral("-noeac");
    if (request.skipIntro)
        args << QStringLiteral("-skipintro");
    if (request.autoLoad && !request.worldName.isEmpty() && !request.saveName.isEmpty()) {
        args << QStringLiteral("-LoadSaveGame=true")
             << QStringLiteral("-GameWorld=") + request.worldName
             << QStringLiteral("-GameName=") + request.saveName;
    }
    const QString extra = request.extraArgs.trimmed();
    if (!extra.isEmpty())
        args << QProcess::splitCommand(extra);
    return args;
}

LaunchResult launchGame(const LaunchRequest& request) {
    LaunchResult result;
    QString exe = QDir(request.gameDir).filePath(QStringLiteral("7DaysToDie.exe"));
#ifndef Q_OS_WIN
    // The native Linux build, when the folder has it, is the one to start.
    const QString nativeExe = QDir(request.gameDir).filePath(QStringLiteral("7DaysToDie.x86_64"));
    const bool nativeBuild = QFileInfo::exists(nativeExe);
    if (nativeBuild)
        exe = nativeExe;
#endif
    if (!QFileInfo::exists(exe)) {
        result.error = QStringLiteral("未找到游戏可执行文件：%1").arg(exe);
        return result;
    }
    if (!ensureDir(request.logDir, &result.error))
        return result;
    result.logPath = launchLogPath(request.logDir, request.versionId);
    const QStringList args = launchArguments(request, result.logPath);

    QProcess process;
    process.setWorkingDirectory(QDir::toNativeSeparators(request.gameDir));
#ifdef Q_OS_WIN
    process.setProgram(exe);
    process.setArguments(args);
#else
    const auto refuse = [&result](const QString& error) {
        result.error = error;
        result.logPath.clear(); // no game was told to write it
        return result;
    };
    if (nativeBuild || runsNatively(exe)) {
        process.setProgram(exe);
        process.setArguments(args);
    } else if (!request.protonPath.trimmed().isEmpty()) {
        const QString proton = protonScript(request.protonPath);
        if (proton.isEmpty())
            return refuse(QStringLiteral("未找到 Proton：%1").arg(request.protonPath));
        const ProtonEnvironment steam = protonEnvironment(QDir::homePath());
        if (steam.clientInstallPath.isEmpty())
            return refuse(
                QStringLiteral("未找到 Steam 客户端目录，无法通过 Proton 启动：%1").arg(exe));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("STEAM_COMPAT_DATA_PATH"), steam.compatDataPath);
        env.insert(QStringLiteral("STEAM_COMPAT_CLIENT_INSTALL_PATH"), steam.clientInstallPath);
        // Proton picks the game's own fixes by these.
        env.insert(QStringLiteral("SteamAppId"), QLatin1String(kGameAppId));
        env.insert(QStringLiteral("SteamGameId"), QLatin1String(kGameAppId));
        process.setProcessEnvironment(env);
        result.winePrefix = steam.compatDataPath + QStringLiteral("/pfx");
        process.setProgram(proton);
        process.setArguments(QStringList{QStringLiteral("run"), exe} + args);
    } else {
        const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
        if (wine.isEmpty())
            return refuse(QStringLiteral("启动游戏失败：%1").arg(exe));
        process.setProgram(wine);
        process.setArguments(QStringList{exe} + args);
        const QString prefix = qEnvironmentVariable("WINEPREFIX");
        result.winePrefix = QDir::cleanPath(
            prefix.isEmpty() ? QDir::homePath() + QStringLiteral("/.wine") : prefix);
    }
    // The game outlives us and must not hold our terminal or a test runner's pipes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#endif
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        const QString reason = process.errorString();
        qWarning("launch of %s failed: %s", qPrintable(exe), qPrintable(reason));
        // The system's reason is what tells a missing permission from a broken file.
        result.error = reason.isEmpty() ? QStringLiteral("启动游戏失败：%1").arg(exe)
                                        : QStringLiteral("启动游戏失败：%1（%2）").arg(exe, reason);
        result.logPath.clear();
        result.winePrefix.clear();
        return result;
    }
    result.ok = true;
    result.pid = pid;
    return result;
}
