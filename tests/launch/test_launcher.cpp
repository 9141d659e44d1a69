#include "quilltest.h"

#include "../standin/standin.h"
#include "launch/GameLauncher.h"
#include "launch/LogWatcher.h"
#include "library/GameDir.h"

#include <QSignalSpy>
#include <QTemporaryDir>

class TestLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void arguments_data();
    void arguments();
    void logPathNaming();
    void missingExecutable();
    void logFolderCannotBeCreated();
    void executableKinds_data();
    void executableKinds();
    void endToEnd_data();
    void endToEnd();
    void standInLoadModes_data();
    void standInLoadModes();
    void nativeBuild_data();
    void nativeBuild();
    void nativeBuildWithoutExecuteBit();
    void protonRun();
    void protonRefused_data();
    void protonRefused();
};

namespace {

void writeFile(const QString& path, const QByteArray& content, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
    f.close();
    if (executable)
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// PATH replaced for one scope.
struct ScopedPath {
    QByteArray saved = qgetenv("PATH");
    explicit ScopedPath(const QString& value) { qputenv("PATH", value.toLocal8Bit()); }
    ~ScopedPath() { qputenv("PATH", saved); }
};

// A fake wine that records its working folder and arguments in the folder it is started in.
void installFakeWine(const QString& bin) {
    writeFile(bin + QStringLiteral("/wine"),
              "#!/bin/sh\npwd > wine.cwd\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done "
              "> wine.args.tmp\nmv wine.args.tmp wine.args\n",
              true);
}

// A Steam client folder in this test's own HOME for one scope: Proton needs one.
struct ScopedSteamHome {
    const QString steam = QDir::homePath() + QStringLiteral("/.steam/steam");
    explicit ScopedSteamHome(bool present) {
        QDir(QDir::homePath() + QStringLiteral("/.steam")).removeRecursively();
        if (present)
            QDir().mkpath(steam + QStringLiteral("/steamapps"));
    }
    ~ScopedSteamHome() { QDir(QDir::homePath() + QStringLiteral("/.steam")).removeRecursively(); }
};

LaunchRequest requestFor(const QString& gameDir, const QString& logDir) {
    LaunchRequest r;
    r.versionId = QStringLiteral("V1.4");
    r.gameDir = gameDir;
    r.logDir = logDir;
    return r;
}

} // namespace

void TestLauncher::initTestCase() {
#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
    QSKIP("the stand-in game is a POSIX shell script or a Windows program");
#elif defined(Q_OS_LINUX)
    adoptDetachedProcesses();
#endif
}

void TestLauncher::arguments_data() {
    QTest::addColumn<bool>("noEac");
    QTest::addColumn<bool>("skipIntro");
    QTest::addColumn<bool>("autoLoad");
    QTest::addColumn<QString>("world");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QStringList>("expected"); // after "-logfile" and the log path

    QTest::newRow("load with noeac and two options")
        << true << false << true << "W"
        << "S"
        << "-a -b"
        << QStringList{"-noeac", "-LoadSaveGame=true", "-GameWorld=W", "-GameName=S", "-a", "-b"};
    QTest::newRow("plain") << false << false << false << "W"
                           << "S"
                           << "" << QStringList{};
    QTest::newRow("both switches in order") << true << true << false << ""
                                            << ""
                                            << "" << QStringList{"-noeac", "-skipintro"};
    QTest::newRow("auto-load without a save name") << false << true << true << "W"
                                                   << ""
                                                   << "" << QStringList{"-skipintro"};
    QTest::newRow("auto-load without a world") << false << false << true << ""
                                               << "S"
                                               << "" << QStringList{};
    QTest::newRow("names with spaces stay one argument")
        << false << false << true << "East Nezonia"
        << "我的 存档"
        << ""
        << QStringList{"-LoadSaveGame=true", "-GameWorld=East Nezonia", "-GameName=我的 存档"};
    QTest::newRow("extra of only spaces") << false << false << false << ""
                                          << ""
                                          << "   " << QStringList{};
    QTest::newRow("several spaces between two options")
        << false << false << false << ""
        << ""
        << "  -screen-width   1280  " << QStringList{"-screen-width", "1280"};
    QTest::newRow("quotes group") << false << false << false << ""
                                  << ""
                                  << R"(-dir "C:\My Mods" -x)"
                                  << QStringList{"-dir", R"(C:\My Mods)", "-x"};
}

void TestLauncher::arguments() {
    QFETCH(bool, noEac);
    QFETCH(bool, skipIntro);
    QFETCH(bool, autoLoad);
    QFETCH(QString, world);
    QFETCH(QString, save);
    QFETCH(QString, extra);
    QFETCH(QStringList, expected);

    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/7 Days To DieV1.4");
    StandInScript script;
    script.stepMs = 0;
    QVERIFY(installStandInGame(game, script));
    LaunchRequest req = requestFor(game, tmp.path() + QStringLiteral("/data/logs"));
    req.noEac = noEac;
    req.skipIntro = skipIntro;
    req.autoLoad = autoLoad;
    req.worldName = world;
    req.saveName = save;
    req.extraArgs = extra;

    const LaunchResult r = launchGame(req);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.error.isEmpty());
    QVERIFY(r.pid > 0);
    QVERIFY(waitForProcessExit(r.pid, 10000));

    QCOMPARE(r.logPath, QDir::toNativeSeparators(r.logPath));
    QCOMPARE(QFileInfo(r.logPath).path(), tmp.path() + QStringLiteral("/data/logs"));
    QCOMPARE(standInArguments(r.logPath),
             QStringList({QStringLiteral("-logfile"), r.logPath}) + expected);
    QCOMPARE(launchArguments(req, r.logPath),
             QStringList({QStringLiteral("-logfile"), r.logPath}) + expected);
    // It ran in the game folder and wrote the log it was told to write.
    const QByteArray log = readAll(r.logPath);
    QVERIFY(log.contains("INF Current directory: " + game.toUtf8() + "\n"));
    QVERIFY(log.contains("StartGame done"));
}

void TestLauncher::logPathNaming() {
    const QRegularExpression form(QStringLiteral("^launch_(.+)_\\d{8}_\\d{6}\\.log$"));
    const QString dir = QDir::toNativeSeparators(QStringLiteral("/x/logs"));
    for (const QString& id : {QString(), QStringLiteral("V1.4-2")}) {
        const QString path = launchLogPath(QStringLiteral("/x/logs"), id);
        const QString name = QFileInfo(QDir::fromNativeSeparators(path)).fileName();
        QCOMPARE(path, dir + QDir::separator() + name);
        const QRegularExpressionMatch m = form.match(name);
        QVERIFY2(m.hasMatch(), qPrintable(name));
        QCOMPARE(m.captured(1), id.isEmpty() ? QStringLiteral("game") : id);
    }
}

void TestLauncher::missingExecutable() {
    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/game");
    QDir().mkpath(game + QStringLiteral("/Data"));
    const QString logDir = tmp.path() + QStringLiteral("/data/logs");
    const LaunchResult r = launchGame(requestFor(game, logDir));
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("未找到游戏可执行文件：%1").arg(game + "/7DaysToDie.exe"));
    QVERIFY(r.logPath.isEmpty());
    QCOMPARE(r.pid, qint64(0));
    QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/data")));
}

void TestLauncher::logFolderCannotBeCreated() {
    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/game");
    QVERIFY(installStandInGame(game));
    writeFile(tmp.path() + QStringLiteral("/data"), "a file where a folder must be");
    const QString logDir = tmp.path() + QStringLiteral("/data/logs");
    const LaunchResult r = launchGame(requestFor(game, logDir));
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("无法创建目录：%1").arg(logDir));
    QCOMPARE(r.pid, qint64(0));
}

void TestLauncher::executableKinds_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withWine");
    for (bool wine : {false, true}) {
        const char* suffix = wine ? ", wine on PATH" : ", no wine";
        QTest::addRow("Windows binary%s", suffix) << "pe" << wine;
        QTest::addRow("script without exec bit%s", suffix) << "noexec" << wine;
        QTest::addRow("folder of that name%s", suffix) << "dir" << wine;
        QTest::addRow("ELF binary%s", suffix) << "elf" << wine;
    }
}

void TestLauncher::executableKinds() {
#ifdef Q_OS_WIN
    QSKIP("how Linux starts a game folder's 7DaysToDie.exe (itself or through Wine)");
#endif
    QFETCH(QString, kind);
    QFETCH(bool, withWine);
    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/game");
    const QString exe = game + QStringLiteral("/7DaysToDie.exe");
    if (kind == QLatin1String("pe"))
        writeFile(exe, QByteArray("MZ\x90\x00", 4) + QByteArray(60, '\0'), true);
    else if (kind == QLatin1String("noexec"))
        writeFile(exe, "#!/bin/sh\nexit 0\n");
    else if (kind == QLatin1String("dir"))
        QDir().mkpath(exe);
    else
        writeFile(exe, readAll(QStringLiteral("/bin/true")), true);

    const QString bin = tmp.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    if (withWine)
        installFakeWine(bin);
    const ScopedPath path(bin + QStringLiteral(":/usr/bin:/bin"));

    LaunchRequest req = requestFor(game, tmp.path() + QStringLiteral("/logs"));
    req.skipIntro = true;
    req.extraArgs = QStringLiteral("-x");
    const LaunchResult r = launchGame(req);
    if (kind == QLatin1String("elf")) { // started directly, never through wine
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(waitForProcessExit(r.pid, 10000));
        QVERIFY(!QFileInfo::exists(game + QStringLiteral("/wine.cwd")));
        return;
    }
    if (!withWine) {
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("启动游戏失败：%1").arg(exe));
        QCOMPARE(r.pid, qint64(0));
        QVERIFY(r.logPath.isEmpty());
        return;
    }
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(waitForProcessExit(r.pid, 10000));
    QTRY_VERIFY(QFileInfo::exists(game + QStringLiteral("/wine.args")));
    QCOMPARE(QString::fromUtf8(readAll(game + QStringLiteral("/wine.args"))).split('\n'),
             QStringList({exe, QStringLiteral("-logfile"), r.logPath, QStringLiteral("-skipintro"),
                          QStringLiteral("-x"), QString()}));
    QCOMPARE(readAll(game + QStringLiteral("/wine.cwd")).trimmed(), game.toUtf8());
    const QString winePrefix = qEnvironmentVariable("WINEPREFIX");
    QCOMPARE(r.winePrefix, winePrefix.isEmpty() ? QDir::homePath() + QStringLiteral("/.wine")
                                                : QDir::cleanPath(winePrefix));
}

void TestLauncher::endToEnd_data() {
    QTest::addColumn<bool>("saveInstalled");
    QTest::addColumn<bool>("loadOk");
    QTest::addColumn<QString>("loadLine");
    QTest::newRow("save found") << true << true
                                << "[LoadSaveGame] Loading existing save game 'S 1' in world 'W'";
    QTest::newRow("save missing") << false << false
                                  << "[LoadSaveGame] Save game 'S 1' in world 'W' does not exist";
}

void TestLauncher::endToEnd() {
    QFETCH(bool, saveInstalled);
    QFETCH(bool, loadOk);
    QFETCH(QString, loadLine);
    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/versions/7 Days To DieV2.0");
    const QString userData = tmp.path() + QStringLiteral("/用户/7DaysToDie");
    if (saveInstalled)
        QDir().mkpath(userData + QStringLiteral("/Saves/W/S 1"));
    StandInScript script;
    script.version = QStringLiteral("V 2.0 (b295)");
    script.compatibilityVersion = QStringLiteral("V 2.0");
    script.userDataFolder = userData;
    QVERIFY(installStandInGame(game, script));

    LaunchRequest req = requestFor(game, tmp.path() + QStringLiteral("/data/logs"));
    req.noEac = true;
    req.autoLoad = true;
    req.worldName = QStringLiteral("W");
    req.saveName = QStringLiteral("S 1");
    LogWatcher watcher;
    QSignalSpy version(&watcher, &LogWatcher::versionDetected);
    QSignalSpy folder(&watcher, &LogWatcher::userDataFolderDetected);
    QSignalSpy load(&watcher, &LogWatcher::autoLoadResult);
    QSignalSpy finished(&watcher, &LogWatcher::finished);

    const LaunchResult r = launchGame(req);
    QVERIFY2(r.ok, qPrintable(r.error));
    watcher.start(r.logPath, 600000); // the real interval and limit
    QTRY_COMPARE_WITH_TIMEOUT(load.size(), 1, 10000);
    QCOMPARE(version.size(), 1);
    QCOMPARE(version.at(0).at(0).toString(), QStringLiteral("V 2.0 (b295)"));
    QCOMPARE(folder.size(), 1);
    QCOMPARE(folder.at(0).at(0).toString(), userData);
    QCOMPARE(load.at(0).at(0).toBool(), loadOk);
    QVERIFY2(load.at(0).at(1).toString().endsWith(loadLine),
             qPrintable(load.at(0).at(1).toString()));
    QVERIFY(watcher.isWatching());
    QVERIFY(finished.isEmpty());
    watcher.stop();
    QVERIFY(waitForProcessExit(r.pid, 10000));
}

// The scripted answers other tests and the demo rely on are ones the watcher understands.
void TestLauncher::standInLoadModes_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("results");
    QTest::addColumn<bool>("ok");
    QTest::newRow("found") << "found" << 1 << true;
    QTest::newRow("new") << "new" << 1 << true;
    QTest::newRow("missing") << "missing" << 1 << false;
    QTest::newRow("archived") << "archived" << 1 << false;
    QTest::newRow("failed") << "failed" << 1 << false;
    QTest::newRow("unsupported") << "unsupported" << 1 << false;
    QTest::newRow("none") << "none" << 0 << false;
}

void TestLauncher::standInLoadModes() {
    QFETCH(QString, mode);
    QFETCH(int, results);
    QFETCH(bool, ok);
    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/game");
    StandInScript script;
    script.load = mode;
    script.worldMismatch = true;
    script.stepMs = 0;
    QVERIFY(installStandInGame(game, script));
    LaunchRequest req = requestFor(game, tmp.path() + QStringLiteral("/logs"));
    req.autoLoad = true;
    req.worldName = QStringLiteral("W");
    req.saveName = QStringLiteral("S");
    const LaunchResult r = launchGame(req);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(waitForProcessExit(r.pid, 10000));

    // The game has exited: one poll reads its whole log.
    LogWatcher watcher;
    watcher.setPollIntervalForTesting(0);
    QSignalSpy load(&watcher, &LogWatcher::autoLoadResult);
    QSignalSpy mismatch(&watcher, &LogWatcher::versionMismatchDetected);
    QSignalSpy version(&watcher, &LogWatcher::versionDetected);
    watcher.start(r.logPath, 60000);
    watcher.pollNow();
    QCOMPARE(version.size(), 1);
    QCOMPARE(version.at(0).at(0).toString(), QStringLiteral("V 1.4 (b8)"));
    QCOMPARE(load.size(), results);
    if (results)
        QCOMPARE(load.at(0).at(0).toBool(), ok);
    QCOMPARE(mismatch.size(), 1);
}

// The native Linux build is started itself, in its folder, with the game's command line, and
// its log is followed as the Windows build's is: also when a Windows exe, wine and a Proton are
// there too.
void TestLauncher::nativeBuild_data() {
    QTest::addColumn<bool>("withWindowsBuild");
    QTest::newRow("native build alone") << false;
    QTest::newRow("beside a Windows exe, with wine and a Proton") << true;
}

void TestLauncher::nativeBuild() {
#ifdef Q_OS_WIN
    QSKIP("the native Linux build of the game");
#endif
    QFETCH(bool, withWindowsBuild);
    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/versions/7 Days To DieV2.0 原生");
    const QString userData = tmp.path() + QStringLiteral("/home/.local/share/7DaysToDie");
    QDir().mkpath(userData + QStringLiteral("/Saves/W/S 1"));
    StandInScript script;
    script.executable = QStringLiteral("7DaysToDie.x86_64");
    script.version = QStringLiteral("V 2.0 (b295)");
    script.userDataFolder = userData;
    script.stepMs = 40;
    QVERIFY(installStandInGame(game, script));
    const QString bin = tmp.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString protonDir = tmp.path() + QStringLiteral("/Proton 9.0");
    const ScopedSteamHome steam(withWindowsBuild);
    if (withWindowsBuild) {
        writeFile(game + QStringLiteral("/7DaysToDie.exe"), QByteArray("MZ\x90\x00", 4));
        installFakeWine(bin);
        QVERIFY(!installFakeProton(protonDir).isEmpty());
    }
    const ScopedPath path(bin + QStringLiteral(":/usr/bin:/bin"));
    QVERIFY(isCompleteGameDir(game)); // it can be registered

    LaunchRequest req = requestFor(game, tmp.path() + QStringLiteral("/data/logs"));
    req.noEac = true;
    req.autoLoad = true;
    req.worldName = QStringLiteral("W");
    req.saveName = QStringLiteral("S 1");
    req.extraArgs = QStringLiteral("-screen-width 1280");
    if (withWindowsBuild)
        req.protonPath = protonDir;
    LogWatcher watcher;
    watcher.setPollIntervalForTesting(50);
    QSignalSpy version(&watcher, &LogWatcher::versionDetected);
    QSignalSpy folder(&watcher, &LogWatcher::userDataFolderDetected);
    QSignalSpy load(&watcher, &LogWatcher::autoLoadResult);

    const LaunchResult r = launchGame(req);
    QVERIFY2(r.ok, qPrintable(r.error));
    watcher.start(r.logPath, 600000);
    QTRY_COMPARE_WITH_TIMEOUT(load.size(), 1, 10000);
    QVERIFY(waitForProcessExit(r.pid, 10000));
    QCOMPARE(standInArguments(r.logPath), launchArguments(req, r.logPath));
    QCOMPARE(standInArguments(r.logPath).mid(0, 3),
             QStringList({QStringLiteral("-logfile"), r.logPath, QStringLiteral("-noeac")}));
    const QByteArray log = readAll(r.logPath);
    QVERIFY(log.contains("Command line arguments: " + game.toUtf8() + "/7DaysToDie.x86_64 "));
    QVERIFY(log.contains("INF Current directory: " + game.toUtf8() + "\n"));
    QCOMPARE(version.at(0).at(0).toString(), QStringLiteral("V 2.0 (b295)"));
    QCOMPARE(folder.at(0).at(0).toString(), userData);
    QVERIFY(load.at(0).at(0).toBool());
    QVERIFY(!QFileInfo::exists(game + QStringLiteral("/wine.args")));
    QVERIFY(!QFileInfo::exists(protonDir + QStringLiteral("/proton.args")));
    QVERIFY(r.winePrefix.isEmpty());
}

// A copy that lost its execute bit is not handed to Wine instead; the failure names it.
void TestLauncher::nativeBuildWithoutExecuteBit() {
#ifdef Q_OS_WIN
    QSKIP("the native Linux build of the game");
#endif
    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/game");
    QVERIFY(installWindowsStandInGame(game));
    const QString native = game + QStringLiteral("/7DaysToDie.x86_64");
    writeFile(native, "#!/bin/sh\nexit 0\n");
    const QString bin = tmp.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    installFakeWine(bin);
    const ScopedPath path(bin + QStringLiteral(":/usr/bin:/bin"));
    const LaunchResult r = launchGame(requestFor(game, tmp.path() + QStringLiteral("/logs")));
    QVERIFY(!r.ok);
    // The system's reason follows the path.
    const QString prefix = QStringLiteral("启动游戏失败：%1（").arg(native);
    QVERIFY2(r.error.startsWith(prefix) && r.error.endsWith(QStringLiteral("）")) &&
                 r.error.size() > prefix.size() + 1,
             qPrintable(r.error));
    QVERIFY2(r.error.contains(QStringLiteral("ermission")), qPrintable(r.error));
    QVERIFY(r.logPath.isEmpty());
    QCOMPARE(r.pid, 0); // nothing was started, so nothing can write later
    QVERIFY(!QFileInfo::exists(game + QStringLiteral("/wine.args")));
}

// A Windows build with a Proton chosen: "proton run" in the game folder with Steam's variables,
// and the game it starts writes the log that is followed.
void TestLauncher::protonRun() {
#ifdef Q_OS_WIN
    QSKIP("Proton, a Linux launch path");
#endif
    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/versions/7 Days To DieV1.4");
    StandInScript script;
    script.load = QStringLiteral("found");
    script.stepMs = 40;
    script.userDataFolder = QStringLiteral(R"(C:\users\steamuser\AppData\Roaming\7DaysToDie)");
    QVERIFY(installWindowsStandInGame(game, script));
    const QString protonDir = tmp.path() + QStringLiteral("/Proton 9.0");
    QVERIFY(!installFakeProton(protonDir).isEmpty());
    const QString bin = tmp.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    installFakeWine(bin);
    const ScopedPath path(bin + QStringLiteral(":/usr/bin:/bin"));
    const ScopedSteamHome steam(true);

    LaunchRequest req = requestFor(game, tmp.path() + QStringLiteral("/data/logs"));
    req.skipIntro = true;
    req.autoLoad = true;
    req.worldName = QStringLiteral("W");
    req.saveName = QStringLiteral("S");
    req.protonPath = protonDir + QStringLiteral("/proton");
    LogWatcher watcher;
    watcher.setPollIntervalForTesting(50);
    QSignalSpy version(&watcher, &LogWatcher::versionDetected);
    QSignalSpy folder(&watcher, &LogWatcher::userDataFolderDetected);
    QSignalSpy load(&watcher, &LogWatcher::autoLoadResult);

    const LaunchResult r = launchGame(req);
    QVERIFY2(r.ok, qPrintable(r.error));
    const QString prefix = steam.steam + QStringLiteral("/steamapps/compatdata/251570/pfx");
    QCOMPARE(r.winePrefix, prefix);
    watcher.start(r.logPath, 600000, r.winePrefix);
    QTRY_COMPARE_WITH_TIMEOUT(load.size(), 1, 10000);
    QVERIFY(waitForProcessExit(r.pid, 10000));
    const QString exe = game + QStringLiteral("/7DaysToDie.exe");
    QCOMPARE(fakeProtonRecord(protonDir, QStringLiteral("args")),
             QStringList({QStringLiteral("run"), exe}) + launchArguments(req, r.logPath));
    QCOMPARE(
        fakeProtonRecord(protonDir, QStringLiteral("env")),
        QStringList({QStringLiteral("PWD=") + game,
                     QStringLiteral("STEAM_COMPAT_DATA_PATH=") + steam.steam +
                         QStringLiteral("/steamapps/compatdata/251570"),
                     QStringLiteral("STEAM_COMPAT_CLIENT_INSTALL_PATH=") + steam.steam,
                     QStringLiteral("SteamAppId=251570"), QStringLiteral("SteamGameId=251570")}));
    QCOMPARE(standInArguments(r.logPath), launchArguments(req, r.logPath));
    QCOMPARE(version.at(0).at(0).toString(), QStringLiteral("V 1.4 (b8)"));
    // Where the game keeps its saves, as a folder of this machine.
    QCOMPARE(folder.at(0).at(0).toString(),
             prefix + QStringLiteral("/drive_c/users/steamuser/AppData/Roaming/7DaysToDie"));
    QVERIFY(load.at(0).at(0).toBool());
    QVERIFY(!QFileInfo::exists(game + QStringLiteral("/wine.args")));
}

void TestLauncher::protonRefused_data() {
    QTest::addColumn<bool>("protonThere");
    QTest::addColumn<bool>("steamThere");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("namesProton"); // %1 the Proton folder, else the exe
    QTest::newRow("chosen Proton gone") << false << true << "未找到 Proton：%1" << true;
    QTest::newRow("no Steam client")
        << true << false << "未找到 Steam 客户端目录，无法通过 Proton 启动：%1" << false;
}

void TestLauncher::protonRefused() {
#ifdef Q_OS_WIN
    QSKIP("Proton, a Linux launch path");
#endif
    QFETCH(bool, protonThere);
    QFETCH(bool, steamThere);
    QFETCH(QString, error);
    QFETCH(bool, namesProton);
    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/game");
    QVERIFY(installWindowsStandInGame(game));
    const QString protonDir = tmp.path() + QStringLiteral("/Proton 9.0");
    if (protonThere)
        QVERIFY(!installFakeProton(protonDir).isEmpty());
    const ScopedSteamHome steam(steamThere);
    LaunchRequest req = requestFor(game, tmp.path() + QStringLiteral("/logs"));
    req.protonPath = protonDir;
    const LaunchResult r = launchGame(req);
    QVERIFY(!r.ok);
    QCOMPARE(r.error,
             error.arg(namesProton ? protonDir : game + QStringLiteral("/7DaysToDie.exe")));
    QVERIFY(r.logPath.isEmpty());
    QCOMPARE(r.pid, qint64(0));
    QVERIFY(!QFileInfo::exists(protonDir + QStringLiteral("/proton.args")));
}

QUILL_TEST_MAIN_CORE(TestLauncher)
#include "test_launcher.moc"
