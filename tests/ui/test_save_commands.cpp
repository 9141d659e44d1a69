/*
 * Drives the save commands of the main window end to end: copying, recycling, assigning a version,
 * choosing the library, opening the game's folder and collecting from it. A test builds a
 * temporary profile and a window, queues answers for the dialogs it expects and only then triggers
 * the action, because the action uses up those answers while it runs. Where work goes on in the
 * background, the test waits for the window to be idle before it reads results. It then compares
 * the recorded prompts with the workspace, the table and the files on disk. The settings file lies
 * outside the per-test folder, so init() removes it before each test.
 */
#include "quilltest.h"
#include "save_launch_fixture.h"

#include "app/AppConfig.h"
#include "app/AppPaths.h"
#include "saves/SaveRules.h"
#include "saves/SaveScan.h"
#include "ui/MainWindow.h"
#include "ui/TaskBar.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>

using namespace fixture;

class TestSaveCommands : public QObject {
    Q_OBJECT

    struct Setup {
        // Declared first and therefore destroyed last among the members, so the folder outlives
        // everything that names paths in it.
        QTemporaryDir tmp;
        QString lib;   // the save library
        QString saves; // the game's save folder
        QString save;  // lib/Navezgane/Alpha, written by V1.4
        AppConfig config;
        VersionLibrary library;

        // Leaves one V1.4 save in the library, an empty game save folder and two versions. Tests
        // rely on these counts: one listed save, and a V1.4 save that matches v14 when nothing is
        // assigned by hand.
        Setup() {
            lib = tmp.filePath(QStringLiteral("lib"));
            saves = tmp.filePath(QStringLiteral("game/Saves"));
            QDir().mkpath(saves);
            save = makeSave(lib + QStringLiteral("/Navezgane/Alpha"), QStringLiteral("V1.4"));
            config.savesRoot = saves;
            config.saveLibraryRoot = lib;
            config.versionRoot = tmp.filePath(QStringLiteral("versions"));
            library.root = config.versionRoot;
            // The two entries differ on purpose. The first has no separate game version and is
            // listed as "V1.4"; the second has one and is listed as "V2.0（V 2.0 (b295)）".
            library.versions = {
                version(QStringLiteral("v14"), QStringLiteral("V1.4"),
                        makeGameDir(tmp.filePath(QStringLiteral("versions/a")))),
                version(QStringLiteral("v20"), QStringLiteral("V2.0"),
                        makeGameDir(tmp.filePath(QStringLiteral("versions/b"))),
                        QStringLiteral("V 2.0 (b295)")),
            };
        }
    };

    // The setup above plus a window on it.
    struct Fixture : Setup {
        // Must stay before the window, which is built with a pointer to it. Members are destroyed
        // in reverse order, so the window goes first, then the dialogs, and the temporary folder
        // of the base class last.
        ScriptedDialogs dialogs;
        MainWindow window{&dialogs};

        // The overrides map "world/save" to a version id. Without a library only the window's
        // settings lack the path: the folder and its save still exist on disk, so a test can
        // choose them later through s.lib.
        explicit Fixture(const QMap<QString, QString>& overrides = {}, bool withLibrary = true) {
            library.saveVersionOverrides = overrides;
            // A copy is changed, so s.config keeps the full set of paths for the test's own use.
            AppConfig used = config;
            if (!withLibrary)
                used.saveLibraryRoot.clear();
            setUp(window, used, library);
        }
        bool selectAlpha() { return selectSave(window, QStringLiteral("Alpha")); }
    };

private Q_SLOTS:
    // Every window starts from an empty profile.
    void init() { QFile::remove(configFilePath()); }

    // The copy's plain destination would be lib/Navezgane/Alpha, which is the source itself. The
    // name is therefore taken, and the copy has to get a time stamp and stand beside the original.
    void copyIntoItsOwnRootMakesTimestampedSibling() {
        Fixture s;
        QVERIFY(s.selectAlpha());

        // Answers are queued in the order the prompts appear: first the folder chooser, then the
        // closing information box.
        s.dialogs.folder(QDir::toNativeSeparators(s.lib)).information();
        UI_TRIGGER(s.window, "copySaveAction");
        UI_WAIT_IDLE(s.window);
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));

        const Prompt chooser = s.dialogs.prompts.at(0);
        QCOMPARE(chooser.title, QStringLiteral("选择复制目标目录"));
        QCOMPARE(chooser.initial, QDir::toNativeSeparators(s.lib));
        const Prompt done = lastPrompt(s.dialogs);
        QCOMPARE(done.title, QStringLiteral("复制存档"));
        // Group 1 is the whole path and group 2 the folder name alone, such as
        // Alpha_20240506_070809. Either kind of separator is accepted because the message shows
        // native paths.
        const QRegularExpression shown(
            QStringLiteral("^已复制到：\n(.*[/\\\\]Navezgane[/\\\\](Alpha_\\d{8}_\\d{6}))$"));
        const QRegularExpressionMatch match = shown.match(done.text);
        QVERIFY2(match.hasMatch(), qPrintable(done.text));
        // Compares the whole tree, so a copy with files left out would not pass.
        QCOMPARE(SaveFixtures::treeState(match.captured(1)), SaveFixtures::treeState(s.save));
        // The table was rescanned and lists the copy.
        QVERIFY(rowOf(UiFixtures::saveTable(s.window), 1, match.captured(2)) >= 0);
    }

    void secondCopyInOneSecondGetsCounter() {
        Fixture s;
        QVERIFY(s.selectAlpha());

        // The target world already holds the plain name and a time-stamped copy of every second
        // around now, as two copies made within one second would leave it.
        const QString target = s.tmp.filePath(QStringLiteral("out"));
        // Written as V1.0 while the source is V1.4, so merging into it or overwriting it would
        // change its recorded state.
        const QString present =
            makeSave(target + QStringLiteral("/Navezgane/Alpha"), QStringLiteral("V1.0"));
        const auto presentState = SaveFixtures::treeState(present);
        const QDateTime now = QDateTime::currentDateTime();
        // Makes 32 folders, one for each second from one before now to 30 after. The copy picks
        // its stamp a little later than this loop, and whichever second it takes in that span is
        // already occupied.
        for (int second = -1; second <= 30; ++second)
            QDir().mkpath(target + QStringLiteral("/Navezgane/Alpha_") +
                          now.addSecs(second).toString(QStringLiteral("yyyyMMdd_HHmmss")));

        s.dialogs.folder(target).information();
        UI_TRIGGER(s.window, "copySaveAction");
        UI_WAIT_IDLE(s.window);
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        // The first free name is the stamped one with the counter 2, for example
        // Alpha_20240506_070809_2.
        const QRegularExpression shown(
            QStringLiteral("^已复制到：\n(.*[/\\\\]Navezgane[/\\\\]Alpha_\\d{8}_\\d{6}_2)$"));
        const QRegularExpressionMatch match = shown.match(lastPrompt(s.dialogs).text);
        QVERIFY2(match.hasMatch(), qPrintable(lastPrompt(s.dialogs).text));
        QVERIFY(QFileInfo(match.captured(1) + QStringLiteral("/main.ttw")).isFile());
        // The save that was there is untouched.
        QCOMPARE(SaveFixtures::treeState(present), presentState);
    }

    void copyToNewFolderKeepsWorldAndName() {
        Fixture s;
        QVERIFY(s.selectAlpha());

        // Neither level of this path exists yet, so the copy has to create them. As nothing is in
        // the way, it keeps the plain name without a time stamp.
        const QString target = s.tmp.filePath(QStringLiteral("elsewhere/deeper"));
        s.dialogs.folder(target).information();
        UI_TRIGGER(s.window, "copySaveAction");
        UI_WAIT_IDLE(s.window);
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        const QString copy = target + QStringLiteral("/Navezgane/Alpha");
        QCOMPARE(lastPrompt(s.dialogs).text,
                 QStringLiteral("已复制到：\n%1").arg(QDir::toNativeSeparators(copy)));
        QVERIFY(QFileInfo(copy + QStringLiteral("/Region/r.0.0.7rg")).isFile());
    }

    // The choice is appended to the save's path, so an empty string picks the save folder itself.
    // The fixture creates "Region"; "/REGION" must be refused too, even on a file system that
    // tells the two spellings apart.
    void copyIntoTheSaveItselfIsRefused_data() {
        QTest::addColumn<QString>("chosen"); // relative to the save
        QTest::newRow("the save") << QString();
        QTest::newRow("a subfolder") << QStringLiteral("/Region");
        QTest::newRow("other letter case") << QStringLiteral("/REGION");
    }
    // A destination inside the source would make the copy part of what is being copied. The
    // refusal has to come before anything is created.
    void copyIntoTheSaveItselfIsRefused() {
        QFETCH(QString, chosen);
        Fixture s;
        QVERIFY(s.selectAlpha());

        s.dialogs.folder(s.save + chosen).warning();
        UI_TRIGGER(s.window, "copySaveAction");
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        // There is no wait before this check: the refusal comes from the command itself, and no
        // task may have been started.
        QVERIFY(!s.window.isBusy());
        const Prompt refusal = lastPrompt(s.dialogs);
        QCOMPARE(refusal.title, QStringLiteral("复制存档"));
        // The message names the final destination, with world and save name added, and not the
        // folder that was picked.
        QCOMPARE(refusal.text, QStringLiteral("目标目录不能是存档自身或其子目录：\n%1")
                                   .arg(QDir::toNativeSeparators(
                                       s.save + chosen + QStringLiteral("/Navezgane/Alpha"))));
        // Not even the world folder may be left behind, since it would have become part of the
        // save.
        QVERIFY(!QFileInfo::exists(s.save + chosen + QStringLiteral("/Navezgane")));
    }

    // Goes through the ways a copy ends without a result: no selection, a cancelled chooser, a
    // failing installation and a cancelled task. They share one window, so each step also shows
    // that the one before left the command usable.
    void copyFailureAndCancelAndNoSelection() {
        Fixture s;

        // Nothing selected: the command is disabled.
        UiFixtures::clickRow(UiFixtures::saveTable(s.window), -1);
        // Row -1 clears the selection, which the window may have set when it listed the save.
        QVERIFY(!UiFixtures::action(s.window, QStringLiteral("copySaveAction"))->isEnabled());

        QVERIFY(selectSave(s.window, QStringLiteral("Alpha")));
        // A cancelled chooser ends silently.
        s.dialogs.folder(QString());
        UI_TRIGGER(s.window, "copySaveAction");
        QVERIFY(!s.window.isBusy());

        // A file where the world folder must go: the installer fails.
        const QString target = s.tmp.filePath(QStringLiteral("blocked"));
        // A regular file has the name of the world folder, so no folder can be created there and
        // the failure arises in the running task, not in the check before it.
        writeFile(target + QStringLiteral("/Navezgane"), "file");
        s.dialogs.folder(target).warning();
        UI_TRIGGER(s.window, "copySaveAction");
        UI_WAIT_IDLE(s.window);
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        QCOMPARE(lastPrompt(s.dialogs).title, QStringLiteral("复制存档失败"));
        QVERIFY(!lastPrompt(s.dialogs).text.isEmpty());

        // Cancelled at once, before the body runs: no box at all. (A cancel that comes after the
        // copy completed is no cancel: the copy is there.)
        const int before = s.dialogs.prompts.size();
        // Only the chooser is scripted. A success or failure box would be one prompt too many,
        // which the count below would show.
        s.dialogs.folder(s.tmp.filePath(QStringLiteral("cancelled")));
        // The signal is the earliest point at which there is a task to cancel. The connection is
        // cut right after the trigger so that it cannot cancel a later task of this window.
        const QMetaObject::Connection pressCancel =
            connect(s.window.findChild<TaskBar*>()->taskRunner(), &TaskRunner::started, &s.window,
                    [&] { s.window.cancelTask(); });
        UI_TRIGGER(s.window, "copySaveAction");
        disconnect(pressCancel);
        UI_WAIT_IDLE(s.window);
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        QCOMPARE(s.dialogs.prompts.size(), before + 1);
    }

    // The rows cover the two conditions for deletion: the save must lie inside the library, and it
    // must not lie inside the game's save folder. With "game" as the library,
    // game/Saves/Navezgane/Alpha meets the first but not the second; the SAVES row asks the same
    // of a different spelling.
    void deleteRefusesSavesOutsideTheLibrary_data() {
        QTest::addColumn<QString>("library"); // relative to tmp; empty: none set
        QTest::addColumn<QString>("savePath");
        QTest::newRow("no library") << QString() << QStringLiteral("lib/Navezgane/Alpha");
        QTest::newRow("outside the library")
            << QStringLiteral("lib") << QStringLiteral("other/Navezgane/Alpha");
        QTest::newRow("in the game's saves inside the library")
            << QStringLiteral("game") << QStringLiteral("game/Saves/Navezgane/Alpha");
        QTest::newRow("game's saves in other letter case")
            << QStringLiteral("game") << QStringLiteral("game/SAVES/Navezgane/Alpha");
    }
    void deleteRefusesSavesOutsideTheLibrary() {
        QFETCH(QString, library);
        QFETCH(QString, savePath);
        // Setup is used without Fixture because the library path differs per row and must be in
        // the settings handed to setUp().
        Setup s;
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        AppConfig config = s.config;
        config.saveLibraryRoot = library.isEmpty() ? QString() : s.tmp.filePath(library);
        setUp(window, config, s.library);

        // The table never lists such saves; put one in by hand.
        SaveInfo save;
        save.worldName = QStringLiteral("Navezgane");
        save.saveName = QStringLiteral("Alpha");
        save.savePath = QDir::toNativeSeparators(s.tmp.filePath(savePath));
        // Two steps up from the save: lib/Navezgane/Alpha gives lib/Navezgane, then lib.
        save.rootPath = QFileInfo(QFileInfo(save.savePath).absolutePath()).absolutePath();
        makeSave(save.savePath, QStringLiteral("V1.4"));
        // Replaces the scanned list, so row 0 is now the save made by hand. The selection is
        // checked next; without one the command would be disabled for another reason and the test
        // would prove nothing.
        window.workspace()->setSaves({save});
        UiFixtures::clickRow(UiFixtures::saveTable(window), 0);
        QCOMPARE(UiFixtures::selectedSave(window), 0);

        // The command cannot be reached, its menu entry and key included; the rule that
        // disables it is the command's own refusal.
        QAction* const remove = UiFixtures::action(window, QStringLiteral("deleteSaveAction"));
        QVERIFY(!remove->isEnabled());
        QVERIFY(!UiFixtures::namedButton(window, QStringLiteral("deleteSaveButton"))->isEnabled());
        // The key is a third way to the command. No prompt may follow, not even the question
        // whether to delete.
        QTest::keyClick(UiFixtures::saveTable(window), Qt::Key_Delete);
        QVERIFY(dialogs.prompts.isEmpty());
        // Calls the rule directly with the window's current settings, since the disabled command
        // never gets to show this text.
        QCOMPARE(saveDeletionRefusal(save, window.workspace()->config().savesRoot,
                                     window.workspace()->config().saveLibraryRoot),
                 QStringLiteral("只能删除存档库中的存档：\n%1").arg(save.savePath));
        QVERIFY(QFileInfo(save.savePath + QStringLiteral("/main.ttw")).isFile());
    }

    void deleteMovesToTrashAndDropsOverride() {
#ifndef Q_OS_LINUX
        QSKIP("only a Linux recycle bin can be kept inside the test profile");
#endif
        // Two overrides are set so that the test can tell removing the deleted save's entry from
        // clearing the whole map.
        Fixture s({{QStringLiteral("Navezgane/Alpha"), QStringLiteral("v20")},
                   {QStringLiteral("Navezgane/Other"), QStringLiteral("v14")}});
        QVERIFY(s.selectAlpha());

        // Declined in both ways first: nothing changes.
        s.dialogs.click(QStringLiteral("取消")).dismiss();
        UI_TRIGGER(s.window, "deleteSaveAction");
        UI_TRIGGER(s.window, "deleteSaveAction");
        QVERIFY(QFileInfo(s.save).isDir());
        const Prompt ask = s.dialogs.prompts.at(0);
        QCOMPARE(ask.kind, PromptKind::Choice);
        QCOMPARE(ask.title, QStringLiteral("删除存档"));
#ifdef Q_OS_WIN
        const QString trash = QStringLiteral(" Windows 回收站");
#else
        const QString trash = QStringLiteral("回收站"); // the Linux text names no Windows
#endif
        QCOMPARE(
            ask.text,
            QStringLiteral("确定删除选中的存档吗？\n\n世界：Navezgane\n存档：Alpha\n路径：%1\n\n"
                           "整个存档目录将被移到%2，可从回收站恢复。")
                .arg(QDir::toNativeSeparators(s.save), trash));
        QCOMPARE(ask.buttons, QStringList({QStringLiteral("移到回收站"), QStringLiteral("取消")}));
        QCOMPARE(ask.roles, QList<QMessageBox::ButtonRole>(
                                {QMessageBox::DestructiveRole, QMessageBox::RejectRole}));
        QCOMPARE(ask.icon, QMessageBox::Warning);

        // The script lets the move to the recycle bin go through, so the save really leaves the
        // library and can be looked up in the trash folder afterwards.
        s.dialogs.click(QStringLiteral("移到回收站")).trash(true);
        UI_TRIGGER(s.window, "deleteSaveAction");
        UI_WAIT_IDLE(s.window);
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        QVERIFY(!QFileInfo::exists(s.save));
        // On Linux the home trash is the folder Trash under XDG_DATA_HOME, with the items
        // themselves in "files".
        const QString trashed =
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/Alpha/main.ttw");
        QVERIFY2(QFileInfo(trashed).isFile(), qPrintable(trashed));
        QVERIFY(!s.window.workspace()->library().saveVersionOverrides.contains(
            QStringLiteral("Navezgane/Alpha")));
        // Read back from disk: the entry must be gone from the stored library as well as from
        // memory, or it would return at the next start.
        const VersionLibrary stored = loadLibrary(s.config.versionRoot);
        QCOMPARE(
            stored.saveVersionOverrides,
            (QMap<QString, QString>{{QStringLiteral("Navezgane/Other"), QStringLiteral("v14")}}));
        QCOMPARE(s.window.workspace()->saves().size(), 0);
        QCOMPARE(UiFixtures::selectedSave(s.window), -1);
        QVERIFY(
            !UiFixtures::namedButton(s.window, QStringLiteral("deleteSaveButton"))->isEnabled());
        QCOMPARE(s.window.statusBar()->currentMessage(),
                 QStringLiteral("已将存档移到回收站：Navezgane/Alpha"));

        // A save later put back under that name is matched automatically again.
        makeSave(s.save, QStringLiteral("V1.4"));
        UiFixtures::refreshSaves(s.window);
        // Column 5 shows the matched version. Had the override for v20 survived, this new save
        // would show V2.0 marked as set by hand, although nobody assigned it.
        QCOMPARE(UiFixtures::cell(UiFixtures::saveTable(s.window), 0, 5), QStringLiteral("V1.4"));
    }

    void deleteThatCannotReachTheTrashKeepsTheSave() {
#ifndef Q_OS_LINUX
        QSKIP("only a Linux recycle bin can be kept inside the test profile");
#endif
        Fixture s({{QStringLiteral("Navezgane/Alpha"), QStringLiteral("v20")}});
        QVERIFY(s.selectAlpha());

        // Refused by the recycle bin.
        s.dialogs.click(QStringLiteral("移到回收站")).trash(false).warning();
        // Nothing is waited for here: the warning must already have been recorded when the trigger
        // returns.
        UI_TRIGGER(s.window, "deleteSaveAction");
        QCOMPARE(lastPrompt(s.dialogs).title, QStringLiteral("删除存档"));
        QCOMPARE(
            lastPrompt(s.dialogs).text,
            QStringLiteral("无法将存档移到回收站：\n%1").arg(QDir::toNativeSeparators(s.save)));

        // No usable trash folder: Qt reports success but puts the item into ./files; that
        // counts as a failure and the save is back where it was.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", s.tmp.filePath(QStringLiteral("no/such/data")).toLocal8Bit());
        s.dialogs.click(QStringLiteral("移到回收站")).trash(true).warning();
        UI_TRIGGER(s.window, "deleteSaveAction");
        qputenv("XDG_DATA_HOME", dataHome);
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        QCOMPARE(
            lastPrompt(s.dialogs).text,
            QStringLiteral("无法将存档移到回收站：\n%1").arg(QDir::toNativeSeparators(s.save)));

        QVERIFY(QFileInfo(s.save + QStringLiteral("/main.ttw")).isFile());
        QVERIFY(QFileInfo(s.save + QStringLiteral("/Region/r.0.0.7rg")).isFile());
        // The misplaced item would be here, relative to the working directory. It must have been
        // moved back, not copied back.
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/files/Alpha")));
        // The override goes only together with the save. As the save is still there, its entry
        // must be kept.
        QCOMPARE(s.window.workspace()->library().saveVersionOverride(QStringLiteral("Navezgane"),
                                                                     QStringLiteral("Alpha")),
                 QStringLiteral("v20"));
        QCOMPARE(s.window.workspace()->saves().size(), 1);
    }

    // Follows one save through cancel, assign and clear in the same window, since each step starts
    // from the state the last one left: no override, then v20, then none.
    void assignStoresAndClearsOverride() {
        Fixture s;
        QVERIFY(s.selectAlpha());
        // Each version entry ends with its id in brackets, which keeps entries apart even if two
        // versions have the same name. The first entry stands for no override.
        const QStringList items{QStringLiteral("自动匹配（清除手动指定）"),
                                QStringLiteral("V1.4  [v14]"),
                                QStringLiteral("V2.0（V 2.0 (b295)）  [v20]")};

        // Cancel changes nothing.
        s.dialogs.cancelInput();
        UI_TRIGGER(s.window, "assignVersionAction");
        QVERIFY(s.window.workspace()->library().saveVersionOverrides.isEmpty());
        QCOMPARE(s.dialogs.prompts.at(0).title, QStringLiteral("指定存档版本"));
        QCOMPARE(s.dialogs.prompts.at(0).text,
                 QStringLiteral("选择用于存档 Navezgane/Alpha 的游戏版本："));
        QCOMPARE(s.dialogs.prompts.at(0).items, items);
        QCOMPARE(s.dialogs.prompts.at(0).initial, items.at(0));

        s.dialogs.item(items.at(2));
        UI_TRIGGER(s.window, "assignVersionAction");
        QCOMPARE(s.window.workspace()->library().saveVersionOverride(QStringLiteral("Navezgane"),
                                                                     QStringLiteral("Alpha")),
                 QStringLiteral("v20"));
        // The stored file must agree with memory after the assignment, so the choice survives a
        // restart.
        QCOMPARE(loadLibrary(s.config.versionRoot).saveVersionOverrides,
                 s.window.workspace()->library().saveVersionOverrides);
        // Still selected, now matched by hand.
        QVERIFY(UiFixtures::selectedSave(s.window) >= 0);
        QCOMPARE(UiFixtures::cell(UiFixtures::saveTable(s.window),
                                  UiFixtures::selectedSave(s.window), 5),
                 QStringLiteral("V2.0（V 2.0 (b295)）（手动）"));

        // The current assignment is preselected; the first item clears it.
        s.dialogs.item(items.at(0));
        UI_TRIGGER(s.window, "assignVersionAction");
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        // Shows that the dialog opened on the assignment made in the step before, not on the
        // automatic entry as it did the first time.
        QCOMPARE(s.dialogs.prompts.last().initial, items.at(2));
        QVERIFY(s.window.workspace()->library().saveVersionOverrides.isEmpty());
        QVERIFY(loadLibrary(s.config.versionRoot).saveVersionOverrides.isEmpty());
        // With the override gone the V1.4 save matches v14 again and loses the mark for manual
        // assignment.
        QCOMPARE(UiFixtures::cell(UiFixtures::saveTable(s.window),
                                  UiFixtures::selectedSave(s.window), 5),
                 QStringLiteral("V1.4"));
    }

    void assignWithoutOverrideStillSavesAndStaleOverrideIsNotPreselected() {
        // The override names an id that neither version has, as when the version was taken out of
        // the library after the assignment.
        Fixture s({{QStringLiteral("Navezgane/Alpha"), QStringLiteral("removed")}});
        QVERIFY(s.selectAlpha());
        // No library file exists yet, so the one found after the command must have been written by
        // it. Choosing the automatic entry saves even though it is also the preselected one.
        QVERIFY(!QFileInfo::exists(libraryFilePath(s.config.versionRoot)));

        s.dialogs.item(QStringLiteral("自动匹配（清除手动指定）"));
        UI_TRIGGER(s.window, "assignVersionAction");
        QCOMPARE(s.dialogs.prompts.last().initial, QStringLiteral("自动匹配（清除手动指定）"));
        QVERIFY(QFileInfo(libraryFilePath(s.config.versionRoot)).isFile());
        QVERIFY(s.window.workspace()->library().saveVersionOverrides.isEmpty());

        // A library that cannot be written: the warning, and the change stays in memory.
        const QString rootFile = s.tmp.filePath(QStringLiteral("rootfile"));
        // The root is pointed at a path that then becomes a regular file. The library file would
        // have to lie inside it, so saving fails whatever rights the user has.
        s.window.workspace()->updateLibrary(
            [&](VersionLibrary& library) { library.root = rootFile; });
        writeFile(rootFile, "not a folder");
        s.dialogs.item(QStringLiteral("V1.4  [v14]")).warning();
        UI_TRIGGER(s.window, "assignVersionAction");
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        QCOMPARE(lastPrompt(s.dialogs).title, QStringLiteral("保存版本库失败"));
        QVERIFY(!lastPrompt(s.dialogs).text.isEmpty());
        QCOMPARE(s.window.workspace()->library().saveVersionOverride(QStringLiteral("Navezgane"),
                                                                     QStringLiteral("Alpha")),
                 QStringLiteral("v14"));
        // The table is still usable after the failed save: the row stays selected.
        QVERIFY(UiFixtures::selectedSave(s.window) >= 0);
    }

    void libraryCannotBeTheGameSaveFolder_data() {
        QTest::addColumn<QString>("form");
        // Each row is a different spelling of the same folder, and the row name doubles as the
        // value that picks the change below.
        for (const char* form : {"same", "letter case", "trailing separator", "backslashes",
                                 "dot segments", "doubled separator"})
            QTest::newRow(form) << QString::fromLatin1(form);
    }
    void libraryCannotBeTheGameSaveFolder() {
        QFETCH(QString, form);
        Fixture s;
        // Starts from tmp/game/Saves. Upper case changes the whole path, "/../Saves/." leads out
        // of the folder and back into it, and the last form gives game//Saves. All of them have to
        // be recognised as the game's folder, so paths cannot be compared as plain text.
        QString answer = s.saves;
        if (form == QStringLiteral("letter case"))
            answer = answer.toUpper();
        else if (form == QStringLiteral("trailing separator"))
            answer += QLatin1Char('/');
        else if (form == QStringLiteral("backslashes"))
            answer.replace(QLatin1Char('/'), QLatin1Char('\\'));
        else if (form == QStringLiteral("dot segments"))
            answer += QStringLiteral("/../Saves/.");
        else if (form == QStringLiteral("doubled separator"))
            answer.replace(QStringLiteral("/Saves"), QStringLiteral("//Saves"));

        s.dialogs.folder(answer).information();
        UI_TRIGGER(s.window, "chooseSaveLibraryAction");
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        QCOMPARE(s.dialogs.prompts.at(0).title, QStringLiteral("选择存档目录"));
        QCOMPARE(s.dialogs.prompts.at(0).initial, s.lib);
        QCOMPARE(lastPrompt(s.dialogs).title, QStringLiteral("添加存档目录"));
        QCOMPARE(lastPrompt(s.dialogs).text,
                 QStringLiteral("该目录就是游戏存档目录，无需重复添加。"));
        QCOMPARE(s.window.workspace()->config().saveLibraryRoot, s.lib);
        // init() removed the settings file, so its absence shows that a refused choice writes
        // nothing.
        QVERIFY(!QFileInfo::exists(configFilePath()));
    }

    void chooseLibrarySavesAndOffersRenamingAgain() {
        // The window starts without a library, but the folder s.lib with its save "Alpha" is there
        // to be chosen.
        Fixture s({}, false);
        s.window.show();
        QVERIFY(UiFixtures::settle(s.window));

        // Starts in the game's save folder when no library is set; cancel changes nothing.
        s.dialogs.folder(QString());
        UI_TRIGGER(s.window, "chooseSaveLibraryAction");
        QCOMPARE(s.dialogs.prompts.at(0).initial, s.saves);
        QVERIFY(s.window.workspace()->config().saveLibraryRoot.isEmpty());

        // The new library holds a non-standard save: the renaming offer comes, and comes again
        // when the library is chosen anew although it was declined.
        for (int round = 0; round < 2; ++round) {
            // No question about replacing the library is scripted: in the first round none is set,
            // and in the second the same folder is chosen again. The only prompt after the chooser
            // is the renaming list, which is declined.
            s.dialogs.folder(s.lib).checkItems(QStringLiteral("暂不重命名"));
            UI_TRIGGER(s.window, "chooseSaveLibraryAction");
            QVERIFY(UiFixtures::settle(s.window));
            QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
            QCOMPARE(lastPrompt(s.dialogs).title, QStringLiteral("存档库目录重命名"));
            QVERIFY(UiFixtures::savePanel(s.window)->renameOfferWasDeclined());
        }
        QCOMPARE(s.window.workspace()->config().saveLibraryRoot, QDir::toNativeSeparators(s.lib));
        // Loaded from the settings file, which shows that the choice was stored and not just put
        // to use.
        QCOMPARE(loadConfig().saveLibraryRoot, QDir::toNativeSeparators(s.lib));
        QCOMPARE(s.window.workspace()->saves().size(), 1);
        QVERIFY(UiFixtures::label(s.window, QStringLiteral("saveLibraryLabel"))
                    ->text()
                    .contains(QStringLiteral("共 1 个存档")));
    }

    void chooseLibraryReportsUnwritableSettings() {
        Fixture s({}, false);
        QFile::remove(configFilePath());
        // The path must be free before the folder is made, hence the removal above. With a folder
        // in its place the settings file cannot be opened for writing.
        QVERIFY(QDir().mkpath(configFilePath())); // a folder where the file must go

        const QString other = s.tmp.filePath(QStringLiteral("other-lib"));
        // The save already has a standard name, so no renaming offer comes and the warning stays
        // the only prompt after the chooser.
        makeSave(other + QStringLiteral("/W/7DTDSaves_V1.4_20240102_030405"),
                 QStringLiteral("V1.4"));
        s.dialogs.folder(other).warning();
        UI_TRIGGER(s.window, "chooseSaveLibraryAction");
        UI_WAIT_IDLE(s.window);
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        QCOMPARE(lastPrompt(s.dialogs).title, QStringLiteral("保存配置失败"));
        // Still in use for this run, and the views were refreshed.
        QCOMPARE(s.window.workspace()->config().saveLibraryRoot, QDir::toNativeSeparators(other));
        QCOMPARE(s.window.workspace()->saves().size(), 1);
        // init() uses QFile::remove(), which does not delete folders. Left in place, this one
        // would keep later tests from writing their settings.
        QDir(configFilePath()).removeRecursively();
    }

    // Three states of the setting in turn: an existing folder is opened as a file URL, a missing
    // one is named in a warning, and an empty one gives the same warning with nothing after the
    // colon.
    void openGameSavesDir() {
        Fixture s;

        s.dialogs.openUrl();
        UI_TRIGGER(s.window, "openGameSavesAction");
        QCOMPARE(lastPrompt(s.dialogs).kind, PromptKind::OpenUrl);
        QCOMPARE(lastPrompt(s.dialogs).text, QUrl::fromLocalFile(s.saves).toString());

        UiFixtures::editConfig(s.window, [&](AppConfig& c) {
            c.savesRoot = s.tmp.filePath(QStringLiteral("missing"));
        });
        s.dialogs.warning();
        UI_TRIGGER(s.window, "openGameSavesAction");
        QCOMPARE(lastPrompt(s.dialogs).title, QStringLiteral("打开存档目录"));
        QCOMPARE(
            lastPrompt(s.dialogs).text,
            QStringLiteral("存档目录不存在：%1").arg(s.window.workspace()->config().savesRoot));

        UiFixtures::editConfig(s.window, [](AppConfig& c) { c.savesRoot.clear(); });
        s.dialogs.warning();
        UI_TRIGGER(s.window, "openGameSavesAction");
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        QCOMPARE(lastPrompt(s.dialogs).text, QStringLiteral("存档目录不存在："));
    }

    // "收集游戏存档": the checked saves of the game's folder are copied into the library under
    // standard names; the game's folder stays as it was.
    void collectGameSaves() {
        // The fixture's game folder is empty, so the two saves made here are the whole list. Their
        // fixed times make the expected rows and the name of the copy predictable.
        Fixture s;
        const QString played =
            SaveFixtures::makeSave(s.saves + QStringLiteral("/Navezgane/Played"), "V1.4",
                                   SaveFixtures::at(2024, 5, 6, 7, 8, 9));
        SaveFixtures::makeSave(s.saves + QStringLiteral("/Navezgane/Skipped"), "V2.0",
                               SaveFixtures::at(2024, 5, 1, 7, 8, 9));
        const auto before = SaveFixtures::treeState(s.saves);

        // Both rows start checked, and the 1 stands for the second row, which is cleared before
        // the button is pressed. Only "Played" is left to copy.
        s.dialogs.checkItems(QStringLiteral("复制到存档库"), {1}).information();
        UiFixtures::namedButton(s.window, QStringLiteral("collectSavesButton"))->click();
        UI_WAIT_IDLE(s.window);
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        const Prompt list = s.dialogs.prompts.at(0);
        QCOMPARE(list.kind, PromptKind::CheckList);
        QCOMPARE(list.title, QStringLiteral("收集游戏存档"));
        QCOMPARE(list.items,
                 QStringList({QStringLiteral("Navezgane/Played    V1.4    2024-05-06 07:08"),
                              QStringLiteral("Navezgane/Skipped    V2.0    2024-05-01 07:08")}));
        QCOMPARE(list.checked, QList<bool>({true, true}));
        QCOMPARE(list.buttons,
                 QStringList({QStringLiteral("复制到存档库"), QStringLiteral("取消")}));

        // The standard name is built from the save's version and its own time, not from the time
        // of copying: V1.4 and 2024-05-06 07:08:09 give 7DTDSaves_V1.4_20240506_070809.
        const QString copy = s.lib + QStringLiteral("/Navezgane/7DTDSaves_V1.4_20240506_070809");
        QCOMPARE(SaveFixtures::treeState(copy), SaveFixtures::treeState(played));
        // Exactly one collected folder: the cleared row must not have been copied.
        QCOMPARE(SaveFixtures::entriesStartingWith(s.lib + QStringLiteral("/Navezgane"),
                                                   QStringLiteral("7DTDSaves_"))
                     .size(),
                 1);
        // Collecting copies and never moves, so the game's folder must equal the state recorded
        // before the command.
        QCOMPARE(SaveFixtures::treeState(s.saves), before);
        QCOMPARE(s.dialogs.prompts.at(1).title, QStringLiteral("收集游戏存档"));
        QVERIFY(s.dialogs.prompts.at(1).text.contains(QDir::toNativeSeparators(copy)));
        QVERIFY(rowOf(UiFixtures::saveTable(s.window), 1,
                      QStringLiteral("7DTDSaves_V1.4_20240506_070809")) >= 0);

        // The next time the copied save is shown as collected and unchecked; cancelled in the
        // list, nothing is copied.
        s.dialogs.checkItems(QStringLiteral("取消"));
        s.window.findChild<SavePanel*>()->collectGameSaves();
        QVERIFY(!s.window.isBusy());
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        const Prompt again = s.dialogs.prompts.last();
        QCOMPARE(again.items,
                 QStringList({QStringLiteral("Navezgane/Played    V1.4    2024-05-06 07:08    "
                                             "已收集：7DTDSaves_V1.4_20240506_070809"),
                              QStringLiteral("Navezgane/Skipped    V2.0    2024-05-01 07:08")}));
        // The row collected before now starts unchecked, so accepting the list as it stands would
        // not copy it a second time. "Skipped" was never copied and is still offered.
        QCOMPARE(again.checked, QList<bool>({false, true}));
    }

    // With a library set, choosing another folder asks first, naming both; "取消" keeps it.
    void changingTheLibraryAsksFirst_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("changed");
        QTest::newRow("kept") << QStringLiteral("取消") << false;
        QTest::newRow("replaced") << QStringLiteral("更换存档库") << true;
    }
    void changingTheLibraryAsksFirst() {
        QFETCH(QString, button);
        QFETCH(bool, changed);
        Fixture s;
        const QString other = s.tmp.filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(other));
        // The chooser comes first and the question second, so the question is prompt 1 in the
        // checks below.
        s.dialogs.folder(other).click(button);
        UI_TRIGGER(s.window, "chooseSaveLibraryAction");
        UI_WAIT_IDLE(s.window);
        QVERIFY2(s.dialogs.done(), qPrintable(s.dialogs.problems()));
        const Prompt ask = s.dialogs.prompts.at(1);
        QCOMPARE(ask.kind, PromptKind::Choice);
        QCOMPARE(ask.title, QStringLiteral("添加存档目录"));
        QCOMPARE(ask.text,
                 QStringLiteral("当前存档库：%1\n新的存档库：%2\n\n存档表将改为只列出新目录中的存档"
                                "（当前存档库中的 1 个存档不会被删除，只是不再列出）。是否更换？")
                     .arg(QDir::toNativeSeparators(s.lib), QDir::toNativeSeparators(other)));
        QCOMPARE(ask.buttons, QStringList({QStringLiteral("更换存档库"), QStringLiteral("取消")}));
        // The button that changes nothing is the default, so pressing Enter by habit keeps the
        // library.
        QCOMPARE(ask.defaultButton, QStringLiteral("取消"));
        // Which folder, not how it is spelt: the kept one is as the profile wrote it.
        QCOMPARE(QDir::fromNativeSeparators(s.window.workspace()->config().saveLibraryRoot),
                 QDir::fromNativeSeparators(changed ? other : s.lib));
        // The new folder is empty, so a change leaves no saves listed; if the library is kept, the
        // one save is still there.
        QCOMPARE(s.window.workspace()->saves().size(), changed ? 0 : 1);
        // Holds for both rows: replacing the library changes what is listed and deletes nothing.
        QVERIFY(QFileInfo(s.save).isDir());
    }
};

QUILL_TEST_MAIN_GUI(TestSaveCommands)
#include "test_save_commands.moc"
