#include "quilltest.h"

#include "../standin/standin.h"
#include "launch/GameLauncher.h"
#include "launch/LogWatcher.h"
#include "library/GameDir.h"

#include <QSignalSpy>
#include <QTemporaryDir>

// Qt Test runs the private slots in the order they are declared, with initTestCase before the
// rest. A slot named like a test plus "_data" fills the table for that test, which then runs once
// per row, so the two names must be changed together.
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
    void launchRefusals_data();
    void launchRefusals();
    void endToEnd_data();
    void endToEnd();
    void standInLoadModes_data();
    void standInLoadModes();
    void nativeBuild_data();
    void nativeBuild();
    void protonRun();
    void protonRefused_data();
    void protonRefused();
};

namespace {

// Creates the parent folders first, so callers can name a file in a folder that is not there yet.
// A failed check returns from this helper only: the test is marked failed, but the caller goes on
// with its next line.
void writeFile(const QString& path, const QByteArray& content, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
    f.close();
    // The owner's execute bit is added to the permissions the new file already has. Without the
    // flag the file stays as created, which the "noexec" kinds of executableKinds depend on.
    if (executable)
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

// A file that can't be opened reads as empty, so a missing log shows up as a failed contains or
// compare in the test and not as a separate error.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// PATH replaced for one scope.
struct ScopedPath {
    // Member initialisers run before the constructor body, so this holds the old PATH by the time
    // qputenv replaces it. Child processes inherit the new value, so the guard must outlive the
    // launch it is meant for.
    QByteArray saved = qgetenv("PATH");
    explicit ScopedPath(const QString& value) { qputenv("PATH", value.toLocal8Bit()); }
    ~ScopedPath() { qputenv("PATH", saved); }
};

// A fake wine that records its working folder and arguments in the folder it is started in.
void installFakeWine(const QString& bin) {
    // The arguments go to a temporary name and are renamed at the end, so once wine.args exists it
    // is complete and wine.cwd has been written too. Tests can therefore wait for that one file.
    // Each argument ends in a newline, which leaves an empty last element when the text is split.
    // The script calls mv, so the PATH of the launch must still reach the system's tools.
    writeFile(bin + QStringLiteral("/wine"),
              "#!/bin/sh\npwd > wine.cwd\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done "
              "> wine.args.tmp\nmv wine.args.tmp wine.args\n",
              true);
}

// A Steam client folder in this test's own HOME for one scope: Proton needs one.
struct ScopedSteamHome {
    // Both the constructor and the destructor delete the whole .steam folder under the home path,
    // so HOME must point at a folder that belongs to the test. Clearing it first also makes
    // present == false mean that no client folder is left from an earlier test.
    const QString steam = QDir::homePath() + QStringLiteral("/.steam/steam");
    explicit ScopedSteamHome(bool present) {
        QDir(QDir::homePath() + QStringLiteral("/.steam")).removeRecursively();
        if (present)
            QDir().mkpath(steam + QStringLiteral("/steamapps"));
    }
    ~ScopedSteamHome() { QDir(QDir::homePath() + QStringLiteral("/.steam")).removeRecursively(); }
};

// Sets only the id and the two folders. Switches, world and save names, extra options and the
// Proton path are for each test to fill in before it launches.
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
    // A skip in initTestCase skips all the tests of the class, so none of them needs its own check
    // for other systems.
    QSKIP("the stand-in game is a POSIX shell script or a Windows program");
#elif defined(Q_OS_LINUX)
    // Done once here because initTestCase runs before the first launch, and the tests later wait
    // for the exit of processes that launchGame started.
    adoptDetachedProcesses();
#endif
}

// The expected lists fix the order as well as the content: -noeac, -skipintro, the three load
// options, then the extra options. The first row turns noEac, world W, save S and "-a -b" into six
// arguments.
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
    // Loading needs the switch and both names. With one name empty, here and in the next row, all
    // three load options are dropped, not just the one without a value, while other switches such
    // as -skipintro stay.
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
    // Blank text must add nothing: an empty string passed on as an argument would make the list
    // one longer than expected.
    QTest::newRow("extra of only spaces") << false << false << false << ""
                                          << ""
                                          << "   " << QStringList{};
    QTest::newRow("several spaces between two options")
        << false << false << false << ""
        << ""
        << "  -screen-width   1280  " << QStringList{"-screen-width", "1280"};
    // Double quotes keep a value with spaces together and are themselves removed, while the
    // backslash stays as it is: -dir "C:\My Mods" -x becomes three arguments, the second being
    // C:\My Mods.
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
    // Neither data nor data/logs existed before the launch, so this path together with the log
    // read below shows that launchGame created both levels.
    QCOMPARE(QFileInfo(r.logPath).path(), tmp.path() + QStringLiteral("/data/logs"));
    // The same list is checked twice: first as the started process received it, then as
    // launchArguments builds it from the request. The first catches quoting or splitting on the
    // way to the process, for example a world name with a space arriving as two arguments.
    QCOMPARE(standInArguments(r.logPath),
             QStringList({QStringLiteral("-logfile"), r.logPath}) + expected);
    QCOMPARE(launchArguments(req, r.logPath),
             QStringList({QStringLiteral("-logfile"), r.logPath}) + expected);
    // It ran in the game folder and wrote the log it was told to write.
    const QByteArray log = readAll(r.logPath);
    QVERIFY(log.contains("INF Current directory: " + game.toUtf8() + "\n"));
    QVERIFY(log.contains("StartGame done"));
}

// The name is launch_, the version id, eight digits, six digits and .log, joined by underscores.
// An empty id is replaced by "game", so the middle part is never blank; V1.4-2 is kept unchanged,
// dot and hyphen included.
void TestLauncher::logPathNaming() {
    const QRegularExpression form(QStringLiteral("^launch_(.+)_\\d{8}_\\d{6}\\.log$"));
    const QString dir = QDir::toNativeSeparators(QStringLiteral("/x/logs"));
    for (const QString& id : {QString(), QStringLiteral("V1.4-2")}) {
        const QString path = launchLogPath(QStringLiteral("/x/logs"), id);
        const QString name = QFileInfo(QDir::fromNativeSeparators(path)).fileName();
        // Rebuilding the path from the native folder, one separator and the bare name shows that
        // nothing else was put between them and that the separators are the platform's own.
        QCOMPARE(path, dir + QDir::separator() + name);
        const QRegularExpressionMatch m = form.match(name);
        QVERIFY2(m.hasMatch(), qPrintable(name));
        QCOMPARE(m.captured(1), id.isEmpty() ? QStringLiteral("game") : id);
    }
}

// The folder has Data but nothing to start. The refusal must come before the log folder is made,
// so the test looks for data, the parent of data/logs: if even that is missing, nothing was
// created on the way.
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
    // A plain file called data makes it impossible to create data/logs below it. This blocks the
    // launch whatever rights the user running the test has, which a read-only folder would not do
    // for root. The game itself is installed, so the missing executable can't be the reason for
    // the refusal.
    writeFile(tmp.path() + QStringLiteral("/data"), "a file where a folder must be");
    const QString logDir = tmp.path() + QStringLiteral("/data/logs");
    const LaunchResult r = launchGame(requestFor(game, logDir));
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("无法创建目录：%1").arg(logDir));
    QCOMPARE(r.pid, qint64(0));
}

// The first word of kind picks what is put in the game folder, and a trailing "noexec" leaves out
// the execute bit. The expected column names the outcome that launchProgram and then launchGame
// must agree on.
void TestLauncher::executableKinds_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("wine");     // on PATH: "", "wine", "wine64"
    QTest::addColumn<QString>("expected"); // native, wine, no wine, not executable
    QTest::newRow("Windows binary, no wine") << "pe"
                                             << ""
                                             << "no wine";
    QTest::newRow("Windows binary, wine") << "pe"
                                          << "wine"
                                          << "wine";
    QTest::newRow("Windows binary, only wine64") << "pe"
                                                 << "wine64"
                                                 << "wine";
    // Wine is the program that gets executed and the exe is only its argument, so a missing
    // execute bit on a Windows binary must not stop the launch. For an ELF file or a script the
    // same missing bit is a refusal, even with Wine at hand.
    QTest::newRow("Windows binary without exec bit, wine") << "pe noexec"
                                                           << "wine"
                                                           << "wine";
    QTest::newRow("folder of that name, wine") << "dir"
                                               << "wine"
                                               << "wine";
    QTest::newRow("ELF binary") << "elf"
                                << "wine"
                                << "native";
    QTest::newRow("ELF without exec bit") << "elf noexec"
                                          << "wine"
                                          << "not executable";
    QTest::newRow("script without exec bit, no wine") << "noexec"
                                                      << ""
                                                      << "not executable";
    QTest::newRow("script without exec bit, wine") << "noexec"
                                                   << "wine"
                                                   << "not executable";
    QTest::newRow("native build") << "x86_64"
                                  << "wine"
                                  << "native";
    QTest::newRow("native build without exec bit") << "x86_64 noexec"
                                                   << "wine"
                                                   << "not executable";
}

// What starts a game folder's game on Linux, and what a launch says when nothing can: the
// choice alone, then launchGame with the same folder.
void TestLauncher::executableKinds() {
#ifdef Q_OS_WIN
    QSKIP("how Linux starts a game folder's 7DaysToDie.exe (itself or through Wine)");
#endif
    QFETCH(QString, kind);
    QFETCH(QString, wine);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    const QString game = tmp.path() + QStringLiteral("/game");
    // "pe noexec" and "elf noexec" pass this flag on as false. The bare "noexec" is the script
    // kind, whose writeFile call leaves the bit out by default.
    const bool exec = !kind.endsWith(QLatin1String("noexec"));
    QString file = game + QStringLiteral("/7DaysToDie.exe");
    if (kind.startsWith(QLatin1String("pe"))) {
        // The length 4 is given because the literal holds a zero byte, at which a plain C string
        // would end after three bytes. With the 60 zeros the file is 64 bytes long.
        writeFile(file, QByteArray("MZ\x90\x00", 4) + QByteArray(60, '\0'), exec);
    } else if (kind == QLatin1String("noexec")) {
        writeFile(file, "#!/bin/sh\nexit 0\n");
    } else if (kind == QLatin1String("dir")) {
        QDir().mkpath(file);
    } else if (kind.startsWith(QLatin1String("elf"))) {
        // A copy of the system's true is a real binary that exits at once whatever options it is
        // given, so the native rows can be launched for real.
        writeFile(file, readAll(QStringLiteral("/bin/true")), exec);
    } else {
        // The native build gets an executable Windows exe beside it, and file then moves on to the
        // native one. Both rows so prove that the native build is the one chosen: without its
        // execute bit the launch is refused under its name, and does not fall back to the exe and
        // Wine.
        writeFile(file, QByteArray("MZ\x90\x00", 4) + QByteArray(60, '\0'), true);
        file = game + QStringLiteral("/7DaysToDie.x86_64");
        writeFile(file, readAll(QStringLiteral("/bin/true")), exec);
    }
    const QString bin = tmp.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    if (!wine.isEmpty()) {
        installFakeWine(bin);
        // Renamed, not copied, so that in the wine64 row no plain wine is left for the search to
        // find first.
        if (wine != QLatin1String("wine"))
            QVERIFY(QFile::rename(bin + QStringLiteral("/wine"), bin + QLatin1Char('/') + wine));
    }
    // Without a Wine of the test's own, none of the machine's either (nothing is started then);
    // otherwise the fake one needs the system's tools.
    const QString pathValue = wine.isEmpty() ? bin : bin + QStringLiteral(":/usr/bin:/bin");
    const ScopedPath path(pathValue);

    // Must come after PATH is replaced, since the search for Wine reads it. The same guard stays
    // in force for launchGame below, so both calls choose under the same conditions.
    const LaunchProgram program = launchProgram(game, QString());
    if (program.ok())
        QCOMPARE(program.game, file);
    if (expected == QLatin1String("native")) {
        QVERIFY2(program.ok(), qPrintable(program.error));
        QCOMPARE(program.kind, LaunchProgram::Kind::Native);
        QCOMPARE(program.program, file);
        QVERIFY(program.leadingArgs.isEmpty());
        QVERIFY(program.winePrefix.isEmpty());
    } else if (expected == QLatin1String("wine")) {
        QVERIFY2(program.ok(), qPrintable(program.error));
        QCOMPARE(program.kind, LaunchProgram::Kind::Wine);
        QCOMPARE(program.program, bin + QLatin1Char('/') + wine);
        QCOMPARE(program.leadingArgs, QStringList{file});
        // The prefix follows the environment of the machine running the test: WINEPREFIX in
        // cleaned form if it is set, otherwise .wine in the home folder. An empty value counts as
        // not set.
        const QString winePrefix = qEnvironmentVariable("WINEPREFIX");
        QCOMPARE(program.winePrefix, winePrefix.isEmpty()
                                         ? QDir::homePath() + QStringLiteral("/.wine")
                                         : QDir::cleanPath(winePrefix));
    } else if (expected == QLatin1String("no wine")) {
        QVERIFY(!program.ok());
        QCOMPARE(program.error,
                 QStringLiteral("未找到 Wine，无法在 Linux 上启动 Windows 版游戏：%1\n\n"
                                "已在 PATH（%2）中查找 wine、wine64。\n"
                                "请安装 Wine，或在“设置...”中选择 Proton 后重试。")
                     .arg(file, pathValue));
    } else {
        QVERIFY(!program.ok());
        QCOMPARE(program.error, QStringLiteral("游戏文件不可执行（没有执行权限）：%1\n\n"
                                               "请为它加上执行权限（例如 chmod +x）后重试。")
                                    .arg(file));
    }

    const QString logDir = tmp.path() + QStringLiteral("/logs");
    LaunchRequest req = requestFor(game, logDir);
    req.skipIntro = true;
    req.extraArgs = QStringLiteral("-x");
    const LaunchResult r = launchGame(req);
    if (!program.ok()) { // refused before anything is written or started
        QVERIFY(!r.ok);
        QCOMPARE(r.error, program.error);
        QCOMPARE(r.pid, qint64(0));
        QVERIFY(r.logPath.isEmpty());
        QVERIFY(!QFileInfo::exists(logDir));
        return;
    }
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(waitForProcessExit(r.pid, 10000));
    QCOMPARE(r.winePrefix, program.winePrefix);
    if (program.kind == LaunchProgram::Kind::Native) {
        QVERIFY(!QFileInfo::exists(game + QStringLiteral("/wine.cwd")));
        return;
    }
    // The wait ends when the fake Wine's final rename has happened, so the arguments and the
    // working folder can both be read from here on.
    QTRY_VERIFY(QFileInfo::exists(game + QStringLiteral("/wine.args")));
    // The exe comes first because it is Wine's own argument, followed by the game's command line.
    // Five lines split at newlines give six elements, the last one empty, hence the closing
    // QString().
    QCOMPARE(QString::fromUtf8(readAll(game + QStringLiteral("/wine.args"))).split('\n'),
             QStringList({file, QStringLiteral("-logfile"), r.logPath, QStringLiteral("-skipintro"),
                          QStringLiteral("-x"), QString()}));
    QCOMPARE(readAll(game + QStringLiteral("/wine.cwd")).trimmed(), game.toUtf8());
}

// Records only asks what the record says (it enables the buttons); Full is what the command
// checks before it installs a save or starts anything.
void TestLauncher::launchRefusals_data() {
    QTest::addColumn<QString>("folder"); // missing, incomplete, no wine, ready
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("full"); // the start of the refusal
    // An empty cell means that no refusal is expected. Only the start of the text is compared,
    // because paths in the temporary directory follow it.
    QTest::newRow("folder gone") << "missing"
                                 << "版本目录不存在："
                                 << "版本目录不存在：";
    QTest::newRow("incomplete") << "incomplete"
                                << ""
                                << "版本目录不完整，缺少：";
#ifndef Q_OS_WIN
    // Not a row on Windows, where the exe needs no Wine to start.
    QTest::newRow("Windows build without Wine") << "no wine"
                                                << ""
                                                << "未找到 Wine，无法在 Linux 上启动";
#endif
    QTest::newRow("ready") << "ready"
                           << ""
                           << "";
}

// Asks about the same version at both depths. In the "incomplete" row exists is true and only a
// Data folder is there, so Records has nothing to object to while Full looks at the folder and
// refuses.
void TestLauncher::launchRefusals() {
    QFETCH(QString, folder);
    QFETCH(QString, records);
    QFETCH(QString, full);
    QTemporaryDir tmp;
    VersionInfo version;
    version.id = QStringLiteral("v");
    version.path = QDir::toNativeSeparators(tmp.path() + QStringLiteral("/game"));
    version.exists = folder != QLatin1String("missing");
    if (folder == QLatin1String("incomplete"))
        QDir().mkpath(tmp.path() + QStringLiteral("/game/Data"));
    else if (folder == QLatin1String("no wine"))
        QVERIFY(installWindowsStandInGame(tmp.path() + QStringLiteral("/game")));
    else if (folder == QLatin1String("ready"))
        QVERIFY(installStandInGame(tmp.path() + QStringLiteral("/game")));
    const QString bin = tmp.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    // PATH holds just one empty folder, so no Wine of the machine can be found and the "no wine"
    // row gives the same answer everywhere. The "ready" game must pass all the same.
    const ScopedPath path(bin);
    const QString recordsRefusal = launchRefusal(version, QString(), LaunchDepth::Records);
    const QString fullRefusal = launchRefusal(version, QString(), LaunchDepth::Full);
    // The empty case is tested apart because every string starts with the empty string: startsWith
    // alone would let an unexpected refusal through.
    QVERIFY2(records.isEmpty() ? recordsRefusal.isEmpty() : recordsRefusal.startsWith(records),
             qPrintable(recordsRefusal));
    QVERIFY2(full.isEmpty() ? fullRefusal.isEmpty() : fullRefusal.startsWith(full),
             qPrintable(fullRefusal));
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
    // A user name outside ASCII has to survive the trip through the log and the watcher unchanged;
    // it is compared in full below.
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
    // The spies are attached before the watcher starts, so no signal can be sent before they
    // count.
    QSignalSpy version(&watcher, &LogWatcher::versionDetected);
    QSignalSpy folder(&watcher, &LogWatcher::userDataFolderDetected);
    QSignalSpy load(&watcher, &LogWatcher::autoLoadResult);
    QSignalSpy finished(&watcher, &LogWatcher::finished);

    const LaunchResult r = launchGame(req);
    QVERIFY2(r.ok, qPrintable(r.error));
    watcher.start(r.logPath, 600000); // the real interval and limit
    QTRY_COMPARE_WITH_TIMEOUT(load.size(), 1, 10000);
    // Once the load result has arrived, the version and the user data folder must already have
    // been reported, exactly once each.
    QCOMPARE(version.size(), 1);
    QCOMPARE(version.at(0).at(0).toString(), QStringLiteral("V 2.0 (b295)"));
    QCOMPARE(folder.size(), 1);
    QCOMPARE(folder.at(0).at(0).toString(), userData);
    QCOMPARE(load.at(0).at(0).toBool(), loadOk);
    QVERIFY2(load.at(0).at(1).toString().endsWith(loadLine),
             qPrintable(load.at(0).at(1).toString()));
    // The load result does not end the watching: the watcher is still active and has not sent
    // finished, so the test has to stop it itself.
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
    // With no load answer in the log there must be no result signal at all. The ok value of this
    // row is not looked at, because the test reads it only when a result is expected.
    QTest::newRow("none") << "none" << 0 << false;
}

// The mismatch line is switched on for all modes, so each row also shows that it is reported once
// and is not taken for a load result, including in "none", where zero results are expected.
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
    // The event loop does not run between start and the checks, so the counts come from what start
    // and this poll read and do not depend on timing.
    watcher.pollNow();
    QCOMPARE(version.size(), 1);
    QCOMPARE(version.at(0).at(0).toString(), QStringLiteral("V 1.4 (b8)"));
    QCOMPARE(load.size(), results);
    // With zero results the spy is empty and has no first entry to read.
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

// The row with withWindowsBuild set offers every other way to start the game at once: an exe, a
// Wine on PATH, a chosen Proton and a Steam folder. None of them may be used, which the missing
// record files at the end show.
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
    // Declared outside the if so that it lasts until the end of the test; in the row without a
    // Windows build it makes sure there is no Steam folder.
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
    // The comparison above only shows that the process received what launchArguments returns.
    // Spelling out the first three here also pins the order itself.
    QCOMPARE(standInArguments(r.logPath).mid(0, 3),
             QStringList({QStringLiteral("-logfile"), r.logPath, QStringLiteral("-noeac")}));
    const QByteArray log = readAll(r.logPath);
    // The space after the file name marks its end, so the line must name the native build by its
    // full path and continue with the arguments.
    QVERIFY(log.contains("Command line arguments: " + game.toUtf8() + "/7DaysToDie.x86_64 "));
    QVERIFY(log.contains("INF Current directory: " + game.toUtf8() + "\n"));
    QCOMPARE(version.at(0).at(0).toString(), QStringLiteral("V 2.0 (b295)"));
    QCOMPARE(folder.at(0).at(0).toString(), userData);
    QVERIFY(load.at(0).at(0).toBool());
    // Either file would exist if its script had been run: wine.args in the game folder,
    // proton.args in the Proton folder. The empty prefix says the same of the result.
    QVERIFY(!QFileInfo::exists(game + QStringLiteral("/wine.args")));
    QVERIFY(!QFileInfo::exists(protonDir + QStringLiteral("/proton.args")));
    QVERIFY(r.winePrefix.isEmpty());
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
    // A Windows path as the game would log it. It is no folder of this machine until C: is
    // replaced by drive_c in the prefix.
    script.userDataFolder = QStringLiteral(R"(C:\users\steamuser\AppData\Roaming\7DaysToDie)");
    QVERIFY(installWindowsStandInGame(game, script));
    const QString protonDir = tmp.path() + QStringLiteral("/Proton 9.0");
    QVERIFY(!installFakeProton(protonDir).isEmpty());
    const QString bin = tmp.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    // A working Wine is on PATH as well, so the missing wine.args at the end proves that the
    // chosen Proton came first.
    installFakeWine(bin);
    const ScopedPath path(bin + QStringLiteral(":/usr/bin:/bin"));
    const ScopedSteamHome steam(true);

    LaunchRequest req = requestFor(game, tmp.path() + QStringLiteral("/data/logs"));
    req.skipIntro = true;
    req.autoLoad = true;
    req.worldName = QStringLiteral("W");
    req.saveName = QStringLiteral("S");
    // Here the path names the proton script itself; protonRefused gives the folder that holds it.
    // Both forms have to be accepted.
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
    // Proton's own two arguments come first, then the same command line that a direct start would
    // get.
    QCOMPARE(fakeProtonRecord(protonDir, QStringLiteral("args")),
             QStringList({QStringLiteral("run"), exe}) + launchArguments(req, r.logPath));
    // PWD shows that Proton was started in the game folder. The data path is the parent of the
    // prefix, without the final pfx, so the two must not be mixed up.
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
    // Each row lacks exactly one of the two things Proton needs, so the error can have only one
    // cause. It names the Proton folder when that is missing and the exe when the Steam folder is.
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
    // PATH is left as the machine has it, so a Wine may or may not be installed. The result has to
    // be the same: a chosen Proton that can't be used is a refusal, not a reason to try Wine.
    const LaunchResult r = launchGame(req);
    QVERIFY(!r.ok);
    QCOMPARE(r.error,
             error.arg(namesProton ? protonDir : game + QStringLiteral("/7DaysToDie.exe")));
    // As with the other refusals that come before the start, there is no log path and the pid is
    // 0. The missing proton.args shows that the script, where installed, was not run.
    QVERIFY(r.logPath.isEmpty());
    QCOMPARE(r.pid, qint64(0));
    QVERIFY(!QFileInfo::exists(protonDir + QStringLiteral("/proton.args")));
}

// The class is declared with Q_OBJECT in a source file, not a header, so its moc output has to be
// included at the end, after the class is known.
QUILL_TEST_MAIN_CORE(TestLauncher)
#include "test_launcher.moc"
