#include "quilltest.h"
#include "save_launch_fixture.h"

#include "app/AppPaths.h"
#include "launch/LogWatcher.h"
#include "ui/MainWindow.h"

#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>

using namespace fixture;

namespace {

const QString kWorld = QStringLiteral("Navezgane");
// A library name with a time suffix. Installed in the game folder it loses the suffix:
// "7DTDSaves_V1.4_20240102_030405" becomes "7DTDSaves_V1.4", which is the name the launch
// arguments carry.
const QString kMatchedSave = QStringLiteral("7DTDSaves_V1.4_20240102_030405");

} // namespace

class TestLaunchFlow : public QObject {
    Q_OBJECT

    // Two stand-in versions (V1.4 and V2.0) that ship the world "Navezgane", a game save folder
    // the stand-in agrees with, a save library and a window on all of it.
    struct Fixture {
        // Declared first and so destroyed last: the folders are still there while the window is
        // being torn down.
        QTemporaryDir tmp;
        QString lib;
        QString saves;
        AppConfig config;
        VersionLibrary library;
        ScriptedDialogs dialogs;
        // Has to stay below dialogs. Members are built in order of declaration and destroyed in
        // reverse, so the dialogs the window points to exist for as long as the window does.
        MainWindow window{&dialogs};

        Fixture() {
            lib = tmp.filePath(QStringLiteral("lib"));
            // Saves sits one level below "game" so that its neighbour game/GeneratedWorlds, where
            // worlds get installed, also falls inside the temporary folder and tests can look for
            // it there.
            saves = tmp.filePath(QStringLiteral("game/Saves"));
            QDir().mkpath(saves);
            QDir().mkpath(lib);
            config.savesRoot = saves;
            config.saveLibraryRoot = lib;
            // Must be set before the addGame calls below, which build their folders from
            // config.versionRoot; addGame reads saves as well.
            config.versionRoot = tmp.filePath(QStringLiteral("versions"));
            library.root = config.versionRoot;
            // Tests rely on this order: versions.at(0) is v14 and versions.at(1) is v20. Append
            // further versions rather than inserting them in front.
            library.versions = {addGame(QStringLiteral("v14"), QStringLiteral("V1.4")),
                                addGame(QStringLiteral("v20"), QStringLiteral("V2.0"))};
            // The window was already constructed, before this body ran, and gets its configuration
            // and library only here. Both therefore have to be complete by now.
            setUp(window, config, library);
        }

        VersionInfo addGame(const QString& id, const QString& label) {
            const QString dir = config.versionRoot + QLatin1Char('/') + id;
            StandInScript script;
            // The game reports the parent of the save folder: with saves at game/Saves it reports
            // game. That agrees with the setting, so an ordinary launch raises no warning about
            // differing folders.
            script.userDataFolder = QFileInfo(saves).absolutePath();
            script.stepMs = 5;
            installStandInGame(dir, script);
            makeWorld(dir + QStringLiteral("/Data/Worlds/") + kWorld);
            return version(id, label, dir);
        }

        // Writes a save to lib/world/name and refreshes the window so that select can find it. An
        // empty version stands for a save whose version cannot be read. Inside this method the
        // parameter "version" hides the helper function of that name which addGame calls.
        QString addSave(const QString& name, const QString& version,
                        const QString& initial = QString(), const QString& world = kWorld) {
            const QString dir = makeSave(lib + QLatin1Char('/') + world + QLatin1Char('/') + name,
                                         version, initial);
            // A test that changes the save's files after this call has to refresh again, or the
            // table keeps what was read here.
            UiFixtures::refreshSaves(window);
            return dir;
        }

        // A complete game folder whose 7DaysToDie.exe is no program (on Linux: a Windows build),
        // registered as `id` (the refresh it starts is still to be waited for). Returns its path.
        QString addUnstartableGame(const QString& id, const QString& label) {
            // Lies directly in the temporary folder, outside config.versionRoot, and is known to
            // the window only through the library entry appended below. That entry comes after v14
            // and v20, so their indexes stay as they are.
            const QString dir = makeGameDir(tmp.filePath(id));
            window.workspace()->updateLibrary(
                [&](VersionLibrary& library) { library.versions.append(version(id, label, dir)); });
            window.refreshViews();
            return dir;
        }

        // Selects the save (empty: none) and the version (empty: none).
        bool select(const QString& saveName, const QString& versionId) {
            // Row -1 clears the selection. When a named save is not found the method returns false
            // without touching the version table, so callers wrap it in QVERIFY.
            if (saveName.isEmpty())
                UiFixtures::clickRow(UiFixtures::saveTable(window), -1);
            else if (!selectSave(window, saveName))
                return false;
            // Done last, so that the version asked for is the one that stands, whatever choosing
            // the save did to the version table. An empty id clears the selection.
            return selectVersion(window, versionId);
        }
    };

    // After a launch: the arguments the stand-in received. The log watcher is stopped so that the
    // game's own lines cannot interfere with the next steps.
    struct Launched {
        QStringList args;
        QString log;
    };
    // Hands its result back through a pointer because the QVERIFY macros return from a void
    // function when they fail. Such a failure leaves only this helper: the test continues with
    // whatever is in run by then.
    static void takeArguments(MainWindow& window, Launched* run) {
        // Installing a library save is a task that runs before the game starts, so the log path is
        // read only after the window is idle.
        UI_WAIT_IDLE(window);
        UiFixtures::launcher(window)->logWatcher()->stop();
        run->log = launchedLogPath(window);
        // An empty path means that nothing was launched. The status bar text goes into the failure
        // message because it may say why.
        QVERIFY2(!run->log.isEmpty(), qPrintable(window.statusBar()->currentMessage()));
        // Until it reads back: a record just removed can still be seen (and not read) on Windows.
        QTRY_VERIFY_WITH_TIMEOUT(!(run->args = standInArguments(run->log)).isEmpty(), 20000);
        // Without this, a later launch that got the same log path could be satisfied by the
        // arguments of this run.
        QFile::remove(run->log + QStringLiteral(".args"));
    }

    // PATH of an empty folder for one scope: no Wine to be found.
    struct NoWineOnPath {
        // Read before the constructor body replaces PATH; the destructor puts this value back.
        QByteArray saved = qgetenv("PATH");
        QString bin;
        explicit NoWineOnPath(const QString& folder) : bin(folder) {
            QDir().mkpath(bin);
            // Changes the environment of the whole test process, so the scope should hold no more
            // than the launch attempt that needs it.
            qputenv("PATH", bin.toLocal8Bit());
        }
        ~NoWineOnPath() { qputenv("PATH", saved); }
        // A copy would restore PATH when it is destroyed, possibly while the first object still
        // needs the empty folder.
        NoWineOnPath(const NoWineOnPath&) = delete;
        NoWineOnPath& operator=(const NoWineOnPath&) = delete;
    };

    // The three load options in the order the launcher passes them. For "7DTDSaves_V1.4" they are
    // -LoadSaveGame=true, -GameWorld=Navezgane and -GameName=7DTDSaves_V1.4. The world is fixed to
    // kWorld, so tests with another world cannot use this.
    static QStringList loadArgs(const QString& save) {
        return {QStringLiteral("-LoadSaveGame=true"), QStringLiteral("-GameWorld=") + kWorld,
                QStringLiteral("-GameName=") + save};
    }

private Q_SLOTS:
    void initTestCase() { adoptDetachedProcesses(); }

    void init() {
#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
        // A skip in init applies to the test function about to run, and init comes before every
        // one of them, so on other platforms no test body is entered.
        QSKIP("the stand-in game is a POSIX sh script or a Windows program");
#endif
    }

    void cleanup() {
        QVERIFY2(reapStartedGames(), "a stand-in game had to be killed");
        QVERIFY(childProcesses().isEmpty());
    }

    void onlyAVersionLaunchesWithoutLoadOptions() {
        Fixture f;
        // The save is in the library but stays unselected. It shows that the mere presence of a
        // matching save adds no load options and installs nothing.
        f.addSave(kMatchedSave, QStringLiteral("V1.4"));
        QVERIFY(f.select(QString(), QStringLiteral("v20")));
        // Two separate edits on purpose: the second must not undo the first. Both -skipintro and
        // the extra arguments are expected below.
        UiFixtures::editConfig(f.window, [&](AppConfig& c) { c.skipIntro = true; });
        UiFixtures::editConfig(f.window, [&](AppConfig& c) {
            // Exercises the splitting: surrounding blanks are dropped and quotes hold a word
            // together. The text gives two arguments, "-dev" and "-name=two words", the latter
            // without its quotes.
            c.extraArgs = QStringLiteral("  -dev   \"-name=two words\" ");
        });

        UI_TRIGGER(f.window, "startGameAction");
        Launched run;
        takeArguments(f.window, &run);
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        QVERIFY(f.dialogs.prompts.isEmpty());
        // The order is part of the check: log file, the option from the settings, then the user's
        // own arguments last. No edit in this test asks for -noeac, so it is there by default.
        QCOMPARE(run.args,
                 QStringList({QStringLiteral("-logfile"), run.log, QStringLiteral("-noeac"),
                              QStringLiteral("-skipintro"), QStringLiteral("-dev"),
                              QStringLiteral("-name=two words")}));
        // The log is named after the version's id, "v20", while the status bar message below shows
        // its label, "V2.0".
        QVERIFY(run.log.startsWith(
            QDir::toNativeSeparators(appLogsDir() + QStringLiteral("/launch_v20_"))));
        QCOMPARE(UiFixtures::launcher(f.window)->launchedVersionId(), QStringLiteral("v20"));
        QCOMPARE(f.window.statusBar()->currentMessage(),
                 QStringLiteral("已启动 V2.0；日志：%1").arg(run.log));
        // Nothing was installed.
        QVERIFY(QDir(f.saves).isEmpty());
    }

    void librarySaveMatchedToSelectedVersionIsInstalledWithoutSuffix() {
        Fixture f;
        const QString source = f.addSave(kMatchedSave, QStringLiteral("V1.4"));
        // With this setting off, the list below shrinks to the log file pair and the three load
        // options.
        UiFixtures::editConfig(f.window, [&](AppConfig& c) { c.useNoEac = false; });
        QVERIFY(f.select(kMatchedSave, QStringLiteral("v14")));

        UI_TRIGGER(f.window, "startGameAction");
        Launched run;
        takeArguments(f.window, &run);
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        QVERIFY(f.dialogs.prompts.isEmpty());
        QCOMPARE(run.args, QStringList({QStringLiteral("-logfile"), run.log}) +
                               loadArgs(QStringLiteral("7DTDSaves_V1.4")));
        const QString installed = f.saves + QStringLiteral("/Navezgane/7DTDSaves_V1.4");
        // Compares the whole tree, so a file left out of or added to the installed copy fails the
        // test as well.
        QCOMPARE(SaveFixtures::treeState(installed), SaveFixtures::treeState(source));
        QCOMPARE(UiFixtures::launcher(f.window)->launchedVersionId(), QStringLiteral("v14"));
        // A world shipped with the version is not copied.
        QVERIFY(!QFileInfo::exists(f.tmp.filePath(QStringLiteral("game/GeneratedWorlds"))));
    }

    // A game save of that name with newer play: the user is asked, with both times, before
    // it is replaced; keeping it changes nothing, replacing keeps it visibly beside the new one.
    void newerGameSaveIsReplacedOnlyWhenAsked_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("keep") << false;
        QTest::newRow("replace") << true;
    }

    // Three times decide this case: the library save has main.ttw from 2030-01-01 and a region
    // file from 2030-06-01, the game's save is from 2031-02-03. The game's save is later than even
    // the newest file in the library copy, so the question has to come.
    void newerGameSaveIsReplacedOnlyWhenAsked() {
        QFETCH(bool, replace);
        Fixture f;
        const QString source = f.addSave(kMatchedSave, QStringLiteral("V1.4"));
        // The library copy's region file is newer than its main.ttw, the time its table row
        // shows: the question names both.
        const auto touch = [](const QString& path, const QDateTime& when) {
            // ReadWrite opens the file without truncating it. QFile sets a time only on an open
            // file, and the content must survive because the trees are compared later.
            QFile file(path);
            return file.open(QIODevice::ReadWrite) &&
                   file.setFileTime(when, QFileDevice::FileModificationTime);
        };
        QVERIFY(touch(source + QStringLiteral("/main.ttw"), SaveFixtures::at(2030, 1, 1, 8, 0, 0)));
        QVERIFY(touch(source + QStringLiteral("/Region/r.0.0.7rg"),
                      SaveFixtures::at(2030, 6, 1, 12, 0, 0)));
        // addSave has already shown the save with its earlier times. Without a second refresh the
        // table would not carry the 2030 date checked below.
        UiFixtures::refreshSaves(f.window);
        const QString world = f.saves + QLatin1Char('/') + kWorld;
        const QString game = world + QStringLiteral("/7DTDSaves_V1.4");
        SaveFixtures::makeSave(game, "V1.4", SaveFixtures::at(2031, 2, 3, 4, 5, 6));
        // Both states are taken before the launch. Afterwards the game folder must equal one or
        // the other, depending on the answer.
        const auto gameState = SaveFixtures::treeState(game);
        const auto sourceState = SaveFixtures::treeState(source);
        QVERIFY(f.select(kMatchedSave, QStringLiteral("v14")));

        // Answers are queued before the command runs. Replacing needs a second one, for the notice
        // that tells where the old save was kept; keeping ends with the question.
        f.dialogs.click(replace ? QStringLiteral("替换并启动")
                                : QStringLiteral("保留游戏中的存档"));
        if (replace)
            f.dialogs.information();
        UI_TRIGGER(f.window, "startGameAction");
        // The "keep" row launches nothing that could be waited for, so the window becoming idle is
        // what marks the end in both rows.
        UI_WAIT_IDLE(f.window);
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        const Prompt question = f.dialogs.prompts.at(0);
        QCOMPARE(question.title, QStringLiteral("替换游戏存档"));
        QCOMPARE(question.buttons,
                 QStringList({QStringLiteral("替换并启动"), QStringLiteral("保留游戏中的存档")}));
        // Keeping is the default, so pressing Enter in the box loses no play.
        QCOMPARE(question.defaultButton, QStringLiteral("保留游戏中的存档"));
        // The game save's one file gives one time.
        for (const QString& part :
             {QStringLiteral("比存档库中要启动的副本更新"),
              QDir::toNativeSeparators(game) +
                  QStringLiteral("\n最后修改：2031-02-03 04:05:06\n\n"),
              QDir::toNativeSeparators(source) +
                  QStringLiteral("\n最后修改：2030-01-01 08:00:00（main.ttw）\n"
                                 "最新文件修改：2030-06-01 12:00:00\n\n"),
              QDir::toNativeSeparators(world)})
            QVERIFY2(question.text.contains(part), qPrintable(question.text + "\n--- " + part));
        // The table's time for it is the first of the two.
        QDateTime shown;
        // Saves are found by path in native separators, the form savePath has. If none matches,
        // shown stays an invalid time and the comparison below fails.
        for (const SaveInfo& save : f.window.workspace()->saves())
            if (save.savePath == QDir::toNativeSeparators(source))
                shown = save.lastModified;
        QCOMPARE(shown, SaveFixtures::at(2030, 1, 1, 8, 0, 0));

        // Hidden entries are included so that a leftover working folder would be counted too.
        // Sorting by name puts the plain "7DTDSaves_V1.4" at index 0 and the longer name of the
        // kept save at index 1.
        const QStringList entries = QDir(world).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // Holds for both answers: installing copies the library save and leaves the original as it
        // was.
        QCOMPARE(SaveFixtures::treeState(source), sourceState);
        // Keeping the game's save also cancels the launch: the game is not started with the old
        // save instead.
        if (!replace) {
            QCOMPARE(f.dialogs.prompts.size(), 1);
            QCOMPARE(entries, QStringList{QStringLiteral("7DTDSaves_V1.4")});
            QCOMPARE(SaveFixtures::treeState(game), gameState);
            QVERIFY(UiFixtures::launcher(f.window)->launchedVersionId().isEmpty());
            return;
        }
        Launched run;
        takeArguments(f.window, &run);
        // The folder under the plain name now holds the library save, while the one beside it
        // still has the complete earlier state.
        QCOMPARE(SaveFixtures::treeState(game), sourceState);
        QCOMPARE(entries.size(), 2);
        QVERIFY2(entries.at(1).startsWith(QStringLiteral("7DTDSaves_V1.4 (已替换 ")),
                 qPrintable(entries.at(1)));
        const QString kept = world + QLatin1Char('/') + entries.at(1);
        QCOMPARE(SaveFixtures::treeState(kept), gameState);
        QCOMPARE(f.dialogs.prompts.at(1).title, QStringLiteral("开始游戏"));
        QCOMPARE(f.dialogs.prompts.at(1).text,
                 QStringLiteral("被替换的旧存档已保留在：") + QDir::toNativeSeparators(kept));
        QCOMPARE(UiFixtures::launcher(f.window)->launchedVersionId(), QStringLiteral("v14"));
    }

    // Taking the matching version settles the matter with one box. Insisting on the selected one
    // leads to a second box that warns about the mismatch, and only "仍然强制启动" there gets to a
    // launch.
    void matchedAndSelectedVersionsDiffer_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("mismatchButton"); // empty: no mismatch box expected
        QTest::addColumn<QString>("launched");       // empty: nothing launched
        QTest::newRow("the match")
            << Answer::click(QStringLiteral("使用匹配版本")) << QString() << QStringLiteral("v14");
        QTest::newRow("the selection, force")
            << Answer::click(QStringLiteral("使用所选版本")) << QStringLiteral("仍然强制启动")
            << QStringLiteral("v20");
        QTest::newRow("the selection, then cancel")
            << Answer::click(QStringLiteral("使用所选版本")) << QStringLiteral("取消") << QString();
        QTest::newRow("cancel") << Answer::click(QStringLiteral("取消")) << QString() << QString();
        QTest::newRow("closed") << Answer::dismiss() << QString() << QString();
    }
    void matchedAndSelectedVersionsDiffer() {
        QFETCH(Answer, answer);
        QFETCH(QString, mismatchButton);
        QFETCH(QString, launched);
        Fixture f;
        f.addSave(kMatchedSave, QStringLiteral("V1.4"));
        QVERIFY(f.select(kMatchedSave, QStringLiteral("v20")));
        // Gives v20 a detected version and leaves v14 without one, so the texts below show both
        // forms: "V2.0（V 2.0 (b295)）" with the detected version in brackets, and "V1.4" alone.
        f.window.workspace()->updateLibrary([](VersionLibrary& library) {
            library.findVersionById(QStringLiteral("v20"))->detectedVersion =
                QStringLiteral("V 2.0 (b295)");
        });

        // The answers are used up in the order the boxes appear, so the one for the version
        // question has to be queued before the one for the mismatch warning.
        f.dialogs.queue(answer);
        if (!mismatchButton.isEmpty())
            f.dialogs.click(mismatchButton);
        UI_TRIGGER(f.window, "startGameAction");

        // Read without waiting: the version question is asked while the command is still being
        // triggered, before any task starts.
        const Prompt question = f.dialogs.prompts.at(0);
        QCOMPARE(question.kind, PromptKind::Choice);
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.title, QStringLiteral("选择版本"));
        QCOMPARE(question.text,
                 QStringLiteral("存档匹配的版本是 V1.4，当前选中的版本是 V2.0（V 2.0 (b295)）。\n\n"
                                "是否使用匹配版本启动？"));
        QCOMPARE(question.buttons,
                 QStringList({QStringLiteral("使用匹配版本"), QStringLiteral("使用所选版本"),
                              QStringLiteral("取消")}));
        // Cancel has the reject role, and QMessageBox treats a single such button as its escape
        // button. That is why the rows "cancel" and "closed" expect the same outcome.
        QCOMPARE(question.roles,
                 QList<QMessageBox::ButtonRole>(
                     {QMessageBox::YesRole, QMessageBox::NoRole, QMessageBox::RejectRole}));
        QCOMPARE(question.defaultButton, QStringLiteral("使用匹配版本"));
        if (!mismatchButton.isEmpty()) {
            const Prompt warning = f.dialogs.prompts.at(1);
            QCOMPARE(warning.kind, PromptKind::Choice);
            QCOMPARE(warning.title, QStringLiteral("版本不匹配"));
            // The warning names the save as it is in the library, with its time suffix. The short
            // name only appears in the game's arguments.
            QCOMPARE(warning.text,
                     QStringLiteral(
                         "存档：Navezgane/%1\n存档最后保存版本：V1.4\n"
                         "所选游戏版本：V2.0（V 2.0 (b295)）\n\n"
                         "版本不一致可能导致存档无法加载或损坏。\n继续启动不会自动备份该存档。")
                         .arg(kMatchedSave));
            QCOMPARE(warning.buttons,
                     QStringList({QStringLiteral("仍然强制启动"), QStringLiteral("取消")}));
            QCOMPARE(warning.roles, QList<QMessageBox::ButtonRole>(
                                        {QMessageBox::DestructiveRole, QMessageBox::RejectRole}));
            QCOMPARE(warning.icon, QMessageBox::Warning);
        }
        // Giving up at either box must come before any preparation: no task is running, no version
        // counts as launched and the game's save folder is still empty.
        if (launched.isEmpty()) {
            QVERIFY(!f.window.isBusy());
            QVERIFY(UiFixtures::launcher(f.window)->launchedVersionId().isEmpty());
            QVERIFY(QDir(f.saves).isEmpty());
        } else {
            Launched run;
            takeArguments(f.window, &run);
            QCOMPARE(UiFixtures::launcher(f.window)->launchedVersionId(), launched);
            // mid(2) drops "-logfile" and its path, which differ from run to run. The save name
            // stays "7DTDSaves_V1.4" even when v20 is launched, since it comes from the save and
            // not from the version.
            QCOMPARE(run.args.mid(2), QStringList{QStringLiteral("-noeac")} +
                                          loadArgs(QStringLiteral("7DTDSaves_V1.4")));
        }
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
    }

    void noUsableVersion_data() {
        QTest::addColumn<QString>("saveVersion");
        QTest::addColumn<QString>("shown");
        // A readable version that no entry has is shown as it is, an unreadable one as "未知". The
        // save's name contains no version, so the text cannot have been taken from there.
        QTest::newRow("unregistered version") << QStringLiteral("V3.0") << QStringLiteral("V3.0");
        QTest::newRow("unreadable save") << QString() << QStringLiteral("未知");
    }
    void noUsableVersion() {
        QFETCH(QString, saveVersion);
        QFETCH(QString, shown);
        Fixture f;
        f.addSave(QStringLiteral("7DTDSaves_X_20240102_030405"), saveVersion);
        // No version is selected here. With one selected, the same unreadable save leads to the
        // mismatch warning instead, as the first row of mismatchWarningTexts shows.
        QVERIFY(f.select(QStringLiteral("7DTDSaves_X_20240102_030405"), QString()));

        f.dialogs.warning();
        UI_TRIGGER(f.window, "startGameAction");
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        QCOMPARE(lastPrompt(f.dialogs).title, QStringLiteral("开始游戏"));
        QCOMPARE(lastPrompt(f.dialogs).text,
                 QStringLiteral("没有与存档版本 %1 匹配的游戏版本。\n\n"
                                "请添加对应版本，或在版本表中选择一个版本后重试。")
                     .arg(shown));
        QVERIFY(!f.window.isBusy());
    }

    void mismatchWarningTexts_data() {
        QTest::addColumn<QString>("saveVersion");
        QTest::addColumn<QString>("initialVersion");
        QTest::addColumn<QString>("assigned"); // manual assignment, or empty
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expected");
        const QString base =
            QStringLiteral("存档：Navezgane/7DTDSaves_S_20240102_030405\n存档最后保存版本：%1\n"
                           "所选游戏版本：%2\n\n版本不一致可能导致存档无法加载或损坏。\n"
                           "继续启动不会自动备份该存档。");
        // This warning calls an unreadable version "无法识别", unlike the "未知" in noUsableVersion. The
        // two texts are separate and have to be changed separately.
        QTest::newRow("unreadable save")
            << QString() << QString() << QString() << QStringLiteral("v14")
            << base.arg(QStringLiteral("无法识别"), QStringLiteral("V1.4"));
        // The note about an upgrade is appended only in this row, where the save has an initial
        // version, V1.4, that differs from its last one, V3.1.
        QTest::newRow("upgraded save")
            << QStringLiteral("V3.1") << QStringLiteral("V1.4") << QString()
            << QStringLiteral("v14")
            << base.arg(QStringLiteral("V3.1"), QStringLiteral("V1.4")) +
                   QStringLiteral("\n\n注意：该存档已从 V1.4 升级为 V3.1。");
        // The manual assignment wins over the match by number: v14 would fit a V1.4 save, yet V2.0
        // is proposed. Being assigned does not silence the warning, because the numbers still
        // differ.
        QTest::newRow("assignment with other numbers")
            << QStringLiteral("V1.4") << QString() << QStringLiteral("v20") << QString()
            << base.arg(QStringLiteral("V1.4"), QStringLiteral("V2.0"));
    }
    void mismatchWarningTexts() {
        QFETCH(QString, saveVersion);
        QFETCH(QString, initialVersion);
        QFETCH(QString, assigned);
        QFETCH(QString, selected);
        QFETCH(QString, expected);
        Fixture f;
        const QString name = QStringLiteral("7DTDSaves_S_20240102_030405");
        // Inserted before addSave so that its refresh already sees the assignment. The key is
        // world and save name joined by a slash, here "Navezgane/7DTDSaves_S_20240102_030405",
        // with no library path in it.
        if (!assigned.isEmpty())
            f.window.workspace()->updateLibrary([&](VersionLibrary& library) {
                library.saveVersionOverrides.insert(kWorld + QLatin1Char('/') + name, assigned);
            });
        f.addSave(name, saveVersion, initialVersion);
        QVERIFY(f.select(name, selected));

        f.dialogs.dismiss(); // Escape or closing the box stops like "取消"
        UI_TRIGGER(f.window, "startGameAction");
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        // A single box, because no row has both a matching version and a different selected one.
        // That combination would bring the question "选择版本" first.
        QCOMPARE(f.dialogs.prompts.size(), 1);
        QCOMPARE(lastPrompt(f.dialogs).title, QStringLiteral("版本不匹配"));
        QCOMPARE(lastPrompt(f.dialogs).text, expected);
        QVERIFY(!f.window.isBusy());
        QVERIFY(UiFixtures::launcher(f.window)->launchedVersionId().isEmpty());
    }

    void refusalsBeforeLaunch_data() {
        QTest::addColumn<bool>("viaStartGame");
        QTest::addColumn<QString>("versionState"); // "none", "missing", "incomplete"
        QTest::addColumn<QString>("expected");
        // The same folder problems are tried through both commands, since the check is shared
        // while the title of the warning depends on the command used.
        for (bool start : {false, true}) {
            const QByteArray tag = start ? "start game, " : "launch version, ";
            QTest::newRow(tag + "missing")
                << start << QStringLiteral("missing") << QStringLiteral("版本目录不存在：%1");
            QTest::newRow(tag + "incomplete")
                << start << QStringLiteral("incomplete")
                << QStringLiteral("版本目录不完整，缺少：7DaysToDie_Data、Data");
        }
        QTest::newRow("launch version, nothing selected")
            << false << QStringLiteral("none") << QStringLiteral("请先在版本表中选择一个版本。");
        QTest::newRow("start game, nothing selected")
            << true << QStringLiteral("none")
            << QStringLiteral("请先选择一个存档，或选择一个游戏版本。");
    }
    void refusalsBeforeLaunch() {
        QFETCH(bool, viaStartGame);
        QFETCH(QString, versionState);
        QFETCH(QString, expected);
        Fixture f;
        // For "missing" and "none" this folder is never created. For "incomplete" it holds nothing
        // but the executable, so the two data folders are what the message lists.
        const QString odd = f.tmp.filePath(QStringLiteral("odd"));
        if (versionState == QStringLiteral("incomplete"))
            writeFile(odd + QStringLiteral("/7DaysToDie.exe"), "exe");
        // The entry is added for "none" as well; that row differs only in leaving it unselected.
        f.window.workspace()->updateLibrary([&](VersionLibrary& library) {
            library.versions.append(version(QStringLiteral("odd"), QStringLiteral("V1.4"), odd));
        });
        f.window.refreshViews();
        UI_WAIT_IDLE(f.window);
        QVERIFY(f.select(
            QString(), versionState == QStringLiteral("none") ? QString() : QStringLiteral("odd")));

        QAction* const command =
            UiFixtures::action(f.window, viaStartGame ? QStringLiteral("startGameAction")
                                                      : QStringLiteral("launchVersionAction"));
        // The two ways of having nothing to launch end here with a disabled command. An incomplete
        // folder still leaves the command enabled and is refused with a warning when it is used.
        if (versionState != QStringLiteral("incomplete")) {
            // Nothing to launch by the records: the command cannot be reached at all.
            QVERIFY(!command->isEnabled());
            QVERIFY(f.dialogs.prompts.isEmpty());
            return;
        }
        f.dialogs.warning();
        if (viaStartGame)
            UI_TRIGGER(f.window, "startGameAction");
        else
            UI_TRIGGER(f.window, "launchVersionAction");
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        // The title tells which command was refused, although the message is the same for both.
        QCOMPARE(lastPrompt(f.dialogs).title,
                 viaStartGame ? QStringLiteral("开始游戏") : QStringLiteral("启动版本"));
        QCOMPARE(lastPrompt(f.dialogs).text, expected.contains(QStringLiteral("%1"))
                                                 ? expected.arg(QDir::toNativeSeparators(odd))
                                                 : expected);
        QVERIFY(UiFixtures::launcher(f.window)->launchedVersionId().isEmpty());
    }

    void librarySaveNeedsTheGameSaveFolder() {
        Fixture f;
        f.addSave(kMatchedSave, QStringLiteral("V1.4"), QString(), QStringLiteral("Elsewhere"));
        UiFixtures::editConfig(f.window, [](AppConfig& c) { c.savesRoot.clear(); });
        UiFixtures::refreshSaves(f.window);
        QVERIFY(f.select(kMatchedSave, QString()));

        // Refused before world resolution could ask anything.
        f.dialogs.warning();
        UI_TRIGGER(f.window, "startGameAction");
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        QCOMPARE(f.dialogs.prompts.size(), 1);
        QCOMPARE(lastPrompt(f.dialogs).title, QStringLiteral("开始游戏"));
        QVERIFY(lastPrompt(f.dialogs).text.startsWith(QStringLiteral("未设置游戏存档目录")));
        QVERIFY(!f.window.isBusy());
        // With an empty save folder setting, a path built from it could end up relative to the
        // current directory. This makes sure nothing was created there.
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/Elsewhere")));
    }

    // Several attempts run on one Fixture. The list of prompts keeps growing across them, so the
    // fixed indexes below hold only for the first two attempts, and the later ones use lastPrompt.
    void missingWorldIsAskedFor() {
        Fixture f;
        const QString world = QStringLiteral("Pregen06");
        f.addSave(kMatchedSave, QStringLiteral("V1.4"), QString(), world);
        QVERIFY(f.select(kMatchedSave, QString()));
        const QString picked =
            makeWorld(f.tmp.filePath(QStringLiteral("stash/GeneratedWorlds/")) + world);
        // The parent folder of the stash: the world lies two levels below it, and it has no
        // main.ttw of its own, so choosing it must be refused.
        const QString notAWorld = f.tmp.filePath(QStringLiteral("stash"));

        // Cancelled at the question, then at the chooser: nothing else happens.
        f.dialogs.dismiss();
        // An empty folder stands for a cancelled chooser. The first attempt uses the dismissal
        // above, the second uses this click and folder, which makes three prompts: question,
        // question, chooser.
        f.dialogs.click(QStringLiteral("选择世界目录...")).folder(QString());
        UI_TRIGGER(f.window, "startGameAction");
        UI_TRIGGER(f.window, "startGameAction");
        const Prompt ask = f.dialogs.prompts.at(0);
        QCOMPARE(ask.title, QStringLiteral("缺少世界数据"));
        QVERIFY(ask.text.startsWith(QStringLiteral("存档所在世界“Pregen06”不存在。")));
        QCOMPARE(ask.buttons,
                 QStringList({QStringLiteral("选择世界目录..."), QStringLiteral("取消")}));
        QCOMPARE(ask.roles, QList<QMessageBox::ButtonRole>(
                                {QMessageBox::ActionRole, QMessageBox::RejectRole}));
        QCOMPARE(ask.icon, QMessageBox::Warning);
        QCOMPARE(f.dialogs.prompts.at(2).title, QStringLiteral("选择世界目录（包含 main.ttw）"));
        // The chooser starts in the library's GeneratedWorlds folder, even though Fixture does not
        // create it.
        QCOMPARE(f.dialogs.prompts.at(2).initial,
                 QDir::toNativeSeparators(f.lib + QStringLiteral("/GeneratedWorlds")));
        QCOMPARE(f.dialogs.prompts.size(), 3);

        // A folder without the world.
        f.dialogs.click(QStringLiteral("选择世界目录...")).folder(notAWorld).warning();
        UI_TRIGGER(f.window, "startGameAction");
        QCOMPARE(lastPrompt(f.dialogs).title, QStringLiteral("缺少世界数据"));
        QCOMPARE(lastPrompt(f.dialogs).text,
                 QStringLiteral("所选目录不是有效的世界目录（缺少 main.ttw）：%1").arg(notAWorld));
        QVERIFY(!f.window.isBusy());

        // The world folder itself: installed under GeneratedWorlds, then the game starts.
        f.dialogs.click(QStringLiteral("选择世界目录...")).folder(picked);
        UI_TRIGGER(f.window, "startGameAction");
        Launched run;
        takeArguments(f.window, &run);
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        // The world goes beside the save folder, from game/Saves to game/GeneratedWorlds, under
        // its own name, which is also what -GameWorld passes.
        const QString installed = f.tmp.filePath(QStringLiteral("game/GeneratedWorlds/")) + world;
        QCOMPARE(SaveFixtures::treeState(installed), SaveFixtures::treeState(picked));
        QVERIFY(run.args.contains(QStringLiteral("-GameWorld=") + world));
    }

    void failedPreparationLaunchesNothing() {
        Fixture f;
        f.addSave(kMatchedSave, QStringLiteral("V1.4"));
        QVERIFY(f.select(kMatchedSave, QString()));
        // The plain file occupies the path at which the world's folder would have to be created,
        // so installing the save cannot succeed.
        writeFile(f.saves + QStringLiteral("/Navezgane"), "a file where the world folder goes");

        f.dialogs.warning();
        UI_TRIGGER(f.window, "startGameAction");
        // The preparation runs as a task and its failure is reported from there, so the warning
        // can be checked only once the window is idle.
        UI_WAIT_IDLE(f.window);
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        QCOMPARE(lastPrompt(f.dialogs).title, QStringLiteral("准备存档失败"));
        QVERIFY(!lastPrompt(f.dialogs).text.isEmpty());
        QVERIFY(UiFixtures::launcher(f.window)->launchedVersionId().isEmpty());
        // The failed attempt must not have removed or replaced the file that was in its way.
        QVERIFY(QFileInfo(f.saves + QStringLiteral("/Navezgane")).isFile());
    }

    // A library save is not installed for a game that cannot start: the refusal comes first.
    void unstartableGameInstallsNothing() {
#ifdef Q_OS_WIN
        QSKIP("Wine, a Linux launch path");
#else
        Fixture f;
        // Version and save are both V3.0, so the save finds its version without a selection and
        // without a mismatch warning. What remains to stop the launch is that Wine cannot be
        // found.
        f.addUnstartableGame(QStringLiteral("win"), QStringLiteral("V3.0"));
        UI_WAIT_IDLE(f.window);
        UI_WAIT_IDLE(f.window);
        const QString name = QStringLiteral("7DTDSaves_V3.0_20240102_030405");
        f.addSave(name, QStringLiteral("V3.0"));
        QVERIFY(f.select(name, QString()));
        {
            // The scope includes the wait, so that PATH stays empty until the whole attempt is
            // over.
            const NoWineOnPath path(f.tmp.filePath(QStringLiteral("empty-bin")));
            f.dialogs.warning();
            UI_TRIGGER(f.window, "startGameAction");
            UI_WAIT_IDLE(f.window);
        }
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        QCOMPARE(lastPrompt(f.dialogs).title, QStringLiteral("开始游戏"));
        QVERIFY2(lastPrompt(f.dialogs).text.startsWith(QStringLiteral("未找到 Wine")),
                 qPrintable(lastPrompt(f.dialogs).text));
        // The point of the test: had the save been installed before the check for Wine, its world
        // folder would be here.
        QVERIFY(QDir(f.saves).isEmpty());
        QVERIFY(UiFixtures::launcher(f.window)->launchedVersionId().isEmpty());
#endif
    }

    // A launch that cannot start says why (on Linux: no Wine for the Windows build) and leaves
    // the last launch's state alone.
    void failedStartKeepsState() {
        Fixture f;
        const QString dir = f.addUnstartableGame(QStringLiteral("broken"), QStringLiteral("V1.4"));
        UI_WAIT_IDLE(f.window);
        UI_WAIT_IDLE(f.window);
        // A running game of v14 whose save folder was already reported.
        LaunchController* launcher = UiFixtures::launcher(f.window);
        UiFixtures::launcher(f.window)->launchVersion(
            f.window.workspace()->library().versions.at(0), QString());
        Launched first;
        // Besides collecting the arguments this stops the log watcher, which is why the last line
        // of the test expects it not to be watching.
        takeArguments(f.window, &first);
        f.dialogs.warning();
        // Called directly, as if the game's log had named another folder. It uses up the queued
        // warning and sets the flag that the failed start must leave alone.
        launcher->onUserDataFolderDetected(f.tmp.filePath(QStringLiteral("elsewhere")));
        QVERIFY(launcher->saveDirWarned());
        QVERIFY(f.select(QString(), QStringLiteral("broken")));

        const QString exe = QDir::fromNativeSeparators(dir) + QStringLiteral("/7DaysToDie.exe");
#ifdef Q_OS_WIN
        f.dialogs.warning();
        UI_TRIGGER(f.window, "launchVersionAction");
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        QCOMPARE(lastPrompt(f.dialogs).title, QStringLiteral("启动失败"));
        // The system's reason follows the path.
        QVERIFY2(QDir::fromNativeSeparators(lastPrompt(f.dialogs).text)
                     .startsWith(QStringLiteral("启动游戏失败：%1").arg(exe)),
                 qPrintable(lastPrompt(f.dialogs).text));
#else
        const QString bin = f.tmp.filePath(QStringLiteral("empty-bin"));
        {
            // Here the scope holds only the trigger: a plain version launch is refused at once,
            // with no task to wait for. The folder also appears in the expected message as the
            // PATH that was searched.
            const NoWineOnPath path(bin);
            f.dialogs.warning();
            UI_TRIGGER(f.window, "launchVersionAction");
        }
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        QCOMPARE(lastPrompt(f.dialogs).title, QStringLiteral("启动版本"));
        QCOMPARE(lastPrompt(f.dialogs).text,
                 QStringLiteral("未找到 Wine，无法在 Linux 上启动 Windows 版游戏：%1\n\n"
                                "已在 PATH（%2）中查找 wine、wine64。\n"
                                "请安装 Wine，或在“设置...”中选择 Proton 后重试。")
                     .arg(exe, bin));
#endif
        // Still the id of the launch that worked, not "broken".
        QCOMPARE(launcher->launchedVersionId(), QStringLiteral("v14"));
        QVERIFY(launcher->saveDirWarned());
        QVERIFY(!UiFixtures::launcher(f.window)->logWatcher()->isWatching());
    }

    // The save is passed as "world/save" and both halves are needed. "Navezgane/" has no save and
    // "/Alpha" no world; either way the game starts without any load option.
    void saveSpecWithoutSaveNameHasNoLoadOptions() {
        Fixture f;
        UiFixtures::launcher(f.window)->launchVersion(
            f.window.workspace()->library().versions.at(0), QStringLiteral("Navezgane/"));
        Launched run;
        takeArguments(f.window, &run);
        QCOMPARE(run.args,
                 QStringList({QStringLiteral("-logfile"), run.log, QStringLiteral("-noeac")}));
        UiFixtures::launcher(f.window)->launchVersion(
            f.window.workspace()->library().versions.at(0), QStringLiteral("/Alpha"));
        takeArguments(f.window, &run);
        QCOMPARE(run.args,
                 QStringList({QStringLiteral("-logfile"), run.log, QStringLiteral("-noeac")}));
    }

    void detectedVersionIsStoredOnlyWhenItChanges() {
        Fixture f;
        f.addSave(QStringLiteral("7DTDSaves_V3.0_20240102_030405"), QStringLiteral("V3.0"));
        const QString file = libraryFilePath(f.config.versionRoot);

        LaunchController* launcher = UiFixtures::launcher(f.window);
        // Nothing launched yet: nothing happens.
        launcher->onGameVersionDetected(QStringLiteral("V 3.0 (b1)"));
        // Fixture writes no library file, so its existence later shows that the detected version
        // was stored.
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(f.window.statusBar()->currentMessage().isEmpty());

        UiFixtures::launcher(f.window)->launchVersion(
            f.window.workspace()->library().versions.at(1), QString());
        Launched run;
        takeArguments(f.window, &run);
        // The launched version is v20, but v14 is selected before the report arrives. The report
        // must go to the launched version, and the selection is expected to move back to v20.
        QVERIFY(f.select(QString(), QStringLiteral("v14")));
        launcher->onGameVersionDetected(QStringLiteral("V 3.0 (b1)"));
        UI_WAIT_IDLE(f.window);
        QCOMPARE(f.window.statusBar()->currentMessage(), QStringLiteral("游戏版本：V 3.0 (b1)"));
        QCOMPARE(
            f.window.workspace()->library().findVersionById(QStringLiteral("v20"))->detectedVersion,
            QStringLiteral("V 3.0 (b1)"));
        QCOMPARE(loadLibrary(f.config.versionRoot).versions.at(1).detectedVersion,
                 QStringLiteral("V 3.0 (b1)"));
        QCOMPARE(UiFixtures::selectedVersionId(f.window), QStringLiteral("v20"));
        // Looks the row up by its label and does not assume where the table places V2.0. Column 1
        // holds the detected version.
        const int row = rowOf(UiFixtures::versionTable(f.window), 0, QStringLiteral("V2.0"));
        QCOMPARE(UiFixtures::cell(UiFixtures::versionTable(f.window), row, 1),
                 QStringLiteral("V 3.0 (b1)"));
        // The save of V3.0 now matches the version that reported it.
        QCOMPARE(UiFixtures::cell(UiFixtures::saveTable(f.window), 0, 5),
                 QStringLiteral("V2.0（V 3.0 (b1)）"));

        // The same version again saves nothing.
        QVERIFY(QFile::remove(file));
        launcher->onGameVersionDetected(QStringLiteral("V 3.0 (b1)"));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
    }

    void userDataFolderWarnsOncePerLaunch() {
        Fixture f;
        LaunchController* launcher = UiFixtures::launcher(f.window);
        // The game uses the configured folder (in another letter case): no warning.
        launcher->onUserDataFolderDetected(QFileInfo(f.saves).absolutePath().toUpper());
        // What is passed is the parent of the save folder, in upper case. Comparing the paths
        // exactly would have raised a warning here, and none is queued.
        QVERIFY(!launcher->saveDirWarned());

        const QString other = f.tmp.filePath(QStringLiteral("elsewhere/7DaysToDie"));
        // One warning is queued for two identical reports. A second box would show up in the
        // dialogs' problems or in the prompt count.
        f.dialogs.warning();
        launcher->onUserDataFolderDetected(other);
        launcher->onUserDataFolderDetected(other);
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        QCOMPARE(f.dialogs.prompts.size(), 1);
        QCOMPARE(lastPrompt(f.dialogs).title, QStringLiteral("存档目录不一致"));
        // The game reports its user data folder, and the launcher adds "/Saves" before comparing
        // it with the setting and showing it.
        QCOMPARE(lastPrompt(f.dialogs).text,
                 QStringLiteral("游戏实际使用的存档目录：\n%1\n\n工具配置的存档目录：\n%2\n\n"
                                "工具不会自动复制存档。请把设置中的存档目录改为游戏实际目录，"
                                "否则启动的存档与工具显示的存档可能不是同一份。")
                     .arg(other + QStringLiteral("/Saves"), f.saves));

        // A new launch allows the warning again.
        UiFixtures::launcher(f.window)->launchVersion(
            f.window.workspace()->library().versions.at(0), QString());
        Launched run;
        takeArguments(f.window, &run);
        QVERIFY(!launcher->saveDirWarned());
        f.dialogs.warning();
        launcher->onUserDataFolderDetected(other);
        QVERIFY2(f.dialogs.done(), qPrintable(f.dialogs.problems()));
        QCOMPARE(f.dialogs.prompts.size(), 2);
    }

    // These handlers work without a launch, unlike the one for the game version, which does
    // nothing until a version has been launched. They write to the status bar and open no dialog.
    void autoLoadAndWorldVersionNotes() {
        Fixture f;
        LaunchController* launcher = UiFixtures::launcher(f.window);
        launcher->onAutoLoadResult(true,
                                   QStringLiteral("[LoadSaveGame] Loading existing save game"));
        QCOMPARE(f.window.statusBar()->currentMessage(),
                 QStringLiteral("游戏已自动加载选中的存档。"));
        // The reason for a failure is appended to the message. On success the game's log text is
        // left out, as it is for the note on differing versions.
        launcher->onAutoLoadResult(false, QStringLiteral("无此存档"));
        QCOMPARE(f.window.statusBar()->currentMessage(),
                 QStringLiteral("自动加载未成功，请在游戏内选择存档：无此存档"));
        launcher->onVersionMismatch(QStringLiteral("Loaded world file from different version"));
        QCOMPARE(f.window.statusBar()->currentMessage(),
                 QStringLiteral("游戏日志提示：该存档由其他版本创建/保存，请留意兼容性。"));
        QVERIFY(f.dialogs.prompts.isEmpty());
    }
};

QUILL_TEST_MAIN_GUI(TestLaunchFlow)
#include "test_launch_flow.moc"
