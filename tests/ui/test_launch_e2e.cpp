#include "quilltest.h"
#include "save_launch_fixture.h"

#include "app/AppConfig.h"
#include "app/AppPaths.h"
#include "launch/LogWatcher.h"
#include "ui/MainWindow.h"

#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

using namespace fixture;

// The whole way from the saved settings and library through the real window to the stand-in
// game and back through its log.
class TestLaunchE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { adoptDetachedProcesses(); }

    void init() {
#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
        QSKIP("the stand-in game is a POSIX sh script or a Windows program");
#endif
    }

    void librarySaveWithLibraryWorldIsInstalledAndLaunched() {
        QTemporaryDir tmp;
        const QString versionRoot = tmp.filePath(QStringLiteral("versions"));
        const QString gameDir = versionRoot + QStringLiteral("/7 Days To DieV1.4");
        const QString lib = tmp.filePath(QStringLiteral("lib"));
        const QString saves = tmp.filePath(QStringLiteral("game/Saves"));
        const QString worlds = tmp.filePath(QStringLiteral("game/GeneratedWorlds"));
        const QString world = QStringLiteral("Pregen06");
        const QString librarySave = QStringLiteral("7DTDSaves_V1.4_20240102_030405");
        const QString gameName = QStringLiteral("7DTDSaves_V1.4");

        // The game reports a version and a user-data folder other than the setting.
        StandInScript script;
        script.version = QStringLiteral("V 1.4 (b8)");
        script.userDataFolder = tmp.filePath(QStringLiteral("roaming/7DaysToDie"));
        script.load = QStringLiteral("found");
        script.stepMs = 40;
        QVERIFY(installStandInGame(gameDir, script));

        // The world exists only in the library's GeneratedWorlds; the game already has an older
        // save of the name the library save is installed under.
        const QString source =
            makeSave(lib + QLatin1Char('/') + world + QLatin1Char('/') + librarySave,
                     QStringLiteral("V1.4"));
        const QString libraryWorld = makeWorld(lib + QStringLiteral("/GeneratedWorlds/") + world);
        const QString oldGameSave = saves + QLatin1Char('/') + world + QLatin1Char('/') + gameName;
        SaveFixtures::makeSave(oldGameSave, "V1.3", SaveFixtures::at(2023, 3, 4, 5, 6, 7));
        SaveFixtures::writeFile(oldGameSave + QStringLiteral("/only-in-old.txt"), "played before",
                                SaveFixtures::at(2023, 3, 4, 5, 6, 7));
        const auto oldState = SaveFixtures::treeState(oldGameSave);
        QVERIFY(!QFileInfo::exists(worlds));

        AppConfig config;
        config.versionRoot = QDir::toNativeSeparators(versionRoot);
        config.savesRoot = saves;
        config.saveLibraryRoot = QDir::toNativeSeparators(lib);
        QVERIFY(saveConfig(config));
        VersionLibrary library;
        library.root = config.versionRoot;
        library.versions = {version(QStringLiteral("v14"), QStringLiteral("V1.4"), gameDir)};
        QVERIFY(saveLibrary(library));

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        // The start-up statistics scan, started once the event loop runs.
        QCoreApplication::processEvents();
        UI_WAIT_IDLE(window);
        QCOMPARE(window.workspace()->saves().size(), 1);

        QVERIFY(selectSave(window, librarySave));
        QVERIFY(selectVersion(window, QString()));
        QVERIFY(UiFixtures::namedButton(window, QStringLiteral("startGameButton"))->isEnabled());
        dialogs.information(); // where the replaced game save stays
        dialogs.warning();     // "存档目录不一致", once
        UiFixtures::namedButton(window, QStringLiteral("startGameButton"))->click();

        // Preparation task, then the launch.
        QTRY_VERIFY_WITH_TIMEOUT(!launchedLogPath(window).isEmpty(), 20000);
        const QString log = launchedLogPath(window);
        QCOMPARE(UiFixtures::launcher(window)->launchedVersionId(), QStringLiteral("v14"));
        QVERIFY(log.startsWith(
            QDir::toNativeSeparators(appLogsDir() + QStringLiteral("/launch_v14_"))));

        // World and save are in the game's folders, the save under its name without suffix.
        QCOMPARE(SaveFixtures::treeState(worlds + QLatin1Char('/') + world),
                 SaveFixtures::treeState(libraryWorld));
        QCOMPARE(SaveFixtures::treeState(oldGameSave), SaveFixtures::treeState(source));
        // The game save it replaced differs from the new one: it stays beside it, complete,
        // under a visible name, and the user is told where.
        const QStringList beside =
            QDir(saves + QLatin1Char('/') + world)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(beside.size(), 2);
        QCOMPARE(beside.at(0), gameName);
        QVERIFY2(beside.at(1).startsWith(gameName + QStringLiteral(" (已替换 ")),
                 qPrintable(beside.at(1)));
        const QString kept = saves + QLatin1Char('/') + world + QLatin1Char('/') + beside.at(1);
        QCOMPARE(SaveFixtures::treeState(kept), oldState);
        QCOMPARE(QDir(worlds).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{world});

        // Exactly the game's command line.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log + QStringLiteral(".args")), 20000);
        QCOMPARE(standInArguments(log),
                 QStringList({QStringLiteral("-logfile"), log, QStringLiteral("-noeac"),
                              QStringLiteral("-LoadSaveGame=true"),
                              QStringLiteral("-GameWorld=") + world,
                              QStringLiteral("-GameName=") + gameName}));

        // What the log watcher reads back from the game.
        QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(),
                                  QStringLiteral("游戏已自动加载选中的存档。"), 20000);
        QCOMPARE(
            window.workspace()->library().findVersionById(QStringLiteral("v14"))->detectedVersion,
            QStringLiteral("V 1.4 (b8)"));
        UI_WAIT_IDLE(window);
        window.workspace()->finishWrites(); // the library file is written in the background
        const VersionLibrary onDisk = loadLibrary(config.versionRoot);
        QVERIFY(!onDisk.versions.isEmpty());
        QCOMPARE(onDisk.versions.at(0).detectedVersion, QStringLiteral("V 1.4 (b8)"));
        QCOMPARE(UiFixtures::cell(UiFixtures::versionTable(window), 0, 1),
                 QStringLiteral("V 1.4 (b8)"));
        QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("v14"));

        QVERIFY(reapStartedGames());
        QVERIFY(childProcesses().isEmpty());
        // A later user-data line (appended once the game has ended, then a line whose effect
        // shows that it was read) brings no second warning.
        QVERIFY(fixture::readAll(log).contains(QStringLiteral("StartGame done")));
        {
            QFile file(log);
            QVERIFY(file.open(QIODevice::Append));
            file.write("UserDataFolder: /elsewhere/7DaysToDie\n"
                       "WRN Loaded world file from different version: Pregen06\n");
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            window.statusBar()->currentMessage(),
            QStringLiteral("游戏日志提示：该存档由其他版本创建/保存，请留意兼容性。"), 20000);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.size(), 2);
        QCOMPARE(dialogs.prompts.at(0).title, QStringLiteral("开始游戏"));
        QCOMPARE(dialogs.prompts.at(0).text,
                 QStringLiteral("被替换的旧存档已保留在：") + QDir::toNativeSeparators(kept));
        QCOMPARE(dialogs.prompts.at(1).title, QStringLiteral("存档目录不一致"));
        QCOMPARE(dialogs.prompts.at(1).text,
                 QStringLiteral("游戏实际使用的存档目录：\n%1\n\n工具配置的存档目录：\n%2\n\n"
                                "工具不会自动复制存档。请把设置中的存档目录改为游戏实际目录，"
                                "否则启动的存档与工具显示的存档可能不是同一份。")
                     .arg(script.userDataFolder + QStringLiteral("/Saves"), saves));
        UiFixtures::launcher(window)->logWatcher()->stop();
    }

    void cleanupTestCase() {
        QVERIFY(reapStartedGames());
    }
};

QUILL_TEST_MAIN_GUI(TestLaunchE2e)
#include "test_launch_e2e.moc"
