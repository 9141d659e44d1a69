#include "quilltest.h"
#include "save_launch_fixture.h"

#include "app/AppConfig.h"
#include "app/AppPaths.h"
#include "launch/LogWatcher.h"
#include "ui/MainWindow.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>

using namespace fixture;

// From the saved settings and library through the real window's "启动版本" to the Linux ways of
// starting the game (the native build; the Windows build through a chosen Proton) and back
// through the game's log.
class TestLaunchLinuxE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Comes before the first row starts a game; reapStartedGames() is the other half of the pair.
    void initTestCase() { adoptDetachedProcesses(); }

    void init() {
#ifndef Q_OS_LINUX
        // A skip raised in init() keeps the following row from running, so it is reported as
        // skipped, not failed.
        QSKIP("the stand-in game and Proton are POSIX sh scripts");
#endif
    }

    void startedAndFollowed_data() {
        QTest::addColumn<bool>("proton");
        QTest::newRow("native build") << false;
        QTest::newRow("Windows build through Proton") << true;
    }

    void startedAndFollowed() {
        QFETCH(bool, proton);
        // A launch within the same second as the previous row's would name the same log.
        QDir(appLogsDir()).removeRecursively();
        QTemporaryDir tmp;
        const QString versionRoot = tmp.filePath(QStringLiteral("versions"));
        const QString gameDir = versionRoot + QStringLiteral("/7 Days To DieV2.0");
        const QString protonDir = tmp.filePath(QStringLiteral("Proton 9.0"));
        // Lies under the home directory, not in tmp, so the temporary directory does not clean it
        // up; the last statement of the test does.
        const QString steam = QDir::homePath() + QStringLiteral("/.steam/steam");
        // The game says it keeps its saves where the settings say: no warning box. Under Proton
        // it says so as a Windows path inside Steam's prefix for the game.
        const QString roaming = QStringLiteral("users/steamuser/AppData/Roaming/7DaysToDie");
        const QString userData =
            proton ? steam + QStringLiteral("/steamapps/compatdata/251570/pfx/drive_c/") + roaming
                   : tmp.filePath(QStringLiteral("home/.local/share/7DaysToDie"));
        const QString saves = userData + QStringLiteral("/Saves");
        QVERIFY(QDir().mkpath(saves));
        StandInScript script;
        script.version = QStringLiteral("V 2.0 (b295)");
        // The same folder as userData, as the game would print it. In the Proton row
        // C:/users/steamuser/AppData/Roaming/7DaysToDie stands for the path below pfx/drive_c, so
        // the last comparison with userData holds only if the drive is mapped back.
        script.userDataFolder = proton ? QStringLiteral("C:/") + roaming : userData;
        script.stepMs = 40;
        if (proton) {
            QVERIFY(installWindowsStandInGame(gameDir, script));
            QVERIFY(!installFakeProton(protonDir).isEmpty());
            QVERIFY(QDir().mkpath(steam + QStringLiteral("/steamapps")));
        } else {
            script.executable = QStringLiteral("7DaysToDie.x86_64");
            QVERIFY(installStandInGame(gameDir, script));
        }

        AppConfig config;
        config.versionRoot = versionRoot;
        config.savesRoot = saves;
        // Comes back as the last game argument, -skipintro.
        config.skipIntro = true;
        if (proton)
            config.protonPath = protonDir;
        QVERIFY(saveConfig(config));
        VersionLibrary library;
        library.root = config.versionRoot;
        library.versions = {version(QStringLiteral("v20"), QStringLiteral("V2.0"), gameDir)};
        QVERIFY(saveLibrary(library));

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        QCoreApplication::processEvents();
        // The start-up scan has to end first, because the launch button is disabled while a task
        // runs.
        UI_WAIT_IDLE(window);
        // Connected before the click, so that an early signal is counted too.
        QSignalSpy userDataSeen(UiFixtures::launcher(window)->logWatcher(),
                                &LogWatcher::userDataFolderDetected);
        QVERIFY(selectVersion(window, QStringLiteral("v20")));
        QVERIFY(
            UiFixtures::namedButton(window, QStringLiteral("launchVersionButton"))->isEnabled());
        UiFixtures::namedButton(window, QStringLiteral("launchVersionButton"))->click();

        QTRY_VERIFY_WITH_TIMEOUT(!launchedLogPath(window).isEmpty(), 20000);
        const QString log = launchedLogPath(window);
        QVERIFY(log.startsWith(
            QDir::toNativeSeparators(appLogsDir() + QStringLiteral("/launch_v20_"))));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log + QStringLiteral(".args")), 20000);
        const QStringList gameArgs{QStringLiteral("-logfile"), log, QStringLiteral("-noeac"),
                                   QStringLiteral("-skipintro")};
        QCOMPARE(standInArguments(log), gameArgs);
        if (proton) {
            // Proton gets its own verb and the .exe first, then exactly the arguments the native
            // build gets.
            QCOMPARE(
                fakeProtonRecord(protonDir, QStringLiteral("args")),
                QStringList({QStringLiteral("run"), gameDir + QStringLiteral("/7DaysToDie.exe")}) +
                    gameArgs);
            const QStringList env = fakeProtonRecord(protonDir, QStringLiteral("env"));
            // The variable names the folder above pfx, not the prefix itself.
            QVERIFY(env.contains(QStringLiteral("STEAM_COMPAT_DATA_PATH=") + steam +
                                 QStringLiteral("/steamapps/compatdata/251570")));
            QVERIFY(env.contains(QStringLiteral("STEAM_COMPAT_CLIENT_INSTALL_PATH=") + steam));
        } else {
            // The trailing space makes sure the executable's name ends there and arguments follow.
            QTRY_VERIFY(fixture::readAll(log).contains(
                "Command line arguments: " + gameDir.toUtf8() + "/7DaysToDie.x86_64 "));
        }

        // What the log watcher reads back from the game lands in the library.
        QTRY_COMPARE_WITH_TIMEOUT(
            window.workspace()->library().findVersionById(QStringLiteral("v20"))->detectedVersion,
            QStringLiteral("V 2.0 (b295)"), 20000);
        UI_WAIT_IDLE(window); // the library file is written in the background
        // Read again from disk: the check above only proves the copy in memory.
        QCOMPARE(loadLibrary(config.versionRoot).versions.at(0).detectedVersion,
                 QStringLiteral("V 2.0 (b295)"));
        QTRY_COMPARE_WITH_TIMEOUT(userDataSeen.size(), 1, 20000);
        QCOMPARE(userDataSeen.at(0).at(0).toString(), userData);
        // Reaped before the log is read, so the game has had time to write its last line.
        QVERIFY(reapStartedGames());
        QVERIFY(fixture::readAll(log).contains(QStringLiteral("StartGame done")));
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QVERIFY(dialogs.prompts.isEmpty());
        UiFixtures::launcher(window)->logWatcher()->stop();
        QDir(QDir::homePath() + QStringLiteral("/.steam")).removeRecursively();
    }

    // Covers a row that failed halfway: a failed check returns at once and skips the reaping
    // there.
    void cleanupTestCase() {
        QVERIFY(reapStartedGames());
    }
};

QUILL_TEST_MAIN_GUI(TestLaunchLinuxE2e)
#include "test_launch_linux_e2e.moc"
