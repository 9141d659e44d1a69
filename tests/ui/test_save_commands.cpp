#include "quilltest.h"
#include "save_launch_fixture.h"

#include "app/AppConfig.h"
#include "app/AppPaths.h"
#include "saves/SaveScan.h"
#include "ui/MainWindow.h"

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
        QTemporaryDir tmp;
        QString lib;   // the save library
        QString saves; // the game's save folder
        QString save;  // lib/Navezgane/Alpha, written by V1.4
        AppConfig config;
        VersionLibrary library;

        Setup() {
            lib = tmp.filePath(QStringLiteral("lib"));
            saves = tmp.filePath(QStringLiteral("game/Saves"));
            QDir().mkpath(saves);
            save = makeSave(lib + QStringLiteral("/Navezgane/Alpha"), QStringLiteral("V1.4"));
            config.savesRoot = saves;
            config.saveLibraryRoot = lib;
            config.versionRoot = tmp.filePath(QStringLiteral("versions"));
            library.root = config.versionRoot;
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
        ScriptedDialogs dialogs;
        MainWindow window{&dialogs};

        explicit Fixture(bool withLibrary = true) {
            AppConfig used = config;
            if (!withLibrary)
                used.saveLibraryRoot.clear();
            setUp(window, used, library);
        }
        bool selectAlpha() { return selectSave(window, QStringLiteral("Alpha")); }
    };

    static void waitIdle(MainWindow& window) {
        QTRY_VERIFY_WITH_TIMEOUT(!window.taskRunner->isRunning(), 20000);
    }

private Q_SLOTS:
    void copyIntoItsOwnRootMakesTimestampedSibling() {
        Fixture s;
        auto& [dialogs, window] = s.parts();
        QVERIFY(s.selectAlpha());

        dialogs.folder(QDir::toNativeSeparators(s.lib)).information();
        window.copySelectedSave();
        waitIdle(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));

        const Prompt chooser = dialogs.prompts.at(0);
        QCOMPARE(chooser.title, QStringLiteral("选择复制目标目录"));
        QCOMPARE(chooser.initial, QDir::toNativeSeparators(s.lib));
        const Prompt done = lastPrompt(dialogs);
        QCOMPARE(done.title, QStringLiteral("复制存档"));
        const QRegularExpression shown(
            QStringLiteral("^已复制到：\n(.*/Navezgane/(Alpha_\\d{8}_\\d{6}))$"));
        const QRegularExpressionMatch match = shown.match(done.text);
        QVERIFY2(match.hasMatch(), qPrintable(done.text));
        QCOMPARE(fixture::readAll(match.captured(1) + QStringLiteral("/main.ttw")),
                 fixture::readAll(s.save + QStringLiteral("/main.ttw")));
        QVERIFY(QFileInfo(s.save + QStringLiteral("/main.ttw")).isFile());
        // The table was rescanned and lists the copy.
        QVERIFY(rowOf(window.saveTable, 1, match.captured(2)) >= 0);
    }

    void secondCopyInOneSecondGetsCounter() {
        Fixture s;
        auto& [dialogs, window] = s.parts();
        QVERIFY(s.selectAlpha());

        // The target world already holds the plain name and a time-stamped copy of every second
        // around now, as two copies made within one second would leave it.
        const QString target = s.tmp.filePath(QStringLiteral("out"));
        makeSave(target + QStringLiteral("/Navezgane/Alpha"), QStringLiteral("V1.0"));
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = -1; second <= 30; ++second)
            QDir().mkpath(target + QStringLiteral("/Navezgane/Alpha_") +
                          now.addSecs(second).toString(QStringLiteral("yyyyMMdd_HHmmss")));

        dialogs.folder(target).information();
        window.copySelectedSave();
        waitIdle(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        const QRegularExpression shown(
            QStringLiteral("^已复制到：\n(.*/Navezgane/Alpha_\\d{8}_\\d{6}_2)$"));
        const QRegularExpressionMatch match = shown.match(lastPrompt(dialogs).text);
        QVERIFY2(match.hasMatch(), qPrintable(lastPrompt(dialogs).text));
        QVERIFY(QFileInfo(match.captured(1) + QStringLiteral("/main.ttw")).isFile());
        // The save that was there is untouched.
        QCOMPARE(fixture::readAll(target + QStringLiteral("/Navezgane/Alpha/main.ttw")),
                 fixture::readAll(s.tmp.filePath(QStringLiteral("v10.ttw"))));
    }

    void copyToNewFolderKeepsWorldAndName() {
        Fixture s;
        auto& [dialogs, window] = s.parts();
        QVERIFY(s.selectAlpha());

        const QString target = s.tmp.filePath(QStringLiteral("elsewhere/deeper"));
        dialogs.folder(target).information();
        window.copySelectedSave();
        waitIdle(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        const QString copy = target + QStringLiteral("/Navezgane/Alpha");
        QCOMPARE(lastPrompt(dialogs).text,
                 QStringLiteral("已复制到：\n%1").arg(QDir::toNativeSeparators(copy)));
        QVERIFY(QFileInfo(copy + QStringLiteral("/Region/r.0.0.7rg")).isFile());
    }

    void copyIntoTheSaveItselfIsRefused_data() {
        QTest::addColumn<QString>("chosen"); // relative to the save
        QTest::newRow("the save") << QString();
        QTest::newRow("a subfolder") << QStringLiteral("/Region");
        QTest::newRow("other letter case") << QStringLiteral("/REGION");
    }
    void copyIntoTheSaveItselfIsRefused() {
        QFETCH(QString, chosen);
        Fixture s;
        auto& [dialogs, window] = s.parts();
        QVERIFY(s.selectAlpha());

        dialogs.folder(s.save + chosen).warning();
        window.copySelectedSave();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QVERIFY(!window.taskRunner->isRunning());
        const Prompt refusal = lastPrompt(dialogs);
        QCOMPARE(refusal.title, QStringLiteral("复制存档"));
        QCOMPARE(refusal.text, QStringLiteral("目标目录不能是存档自身或其子目录：\n%1")
                                   .arg(QDir::toNativeSeparators(
                                       s.save + chosen + QStringLiteral("/Navezgane/Alpha"))));
        QVERIFY(!QFileInfo::exists(s.save + chosen + QStringLiteral("/Navezgane")));
    }

    void copyFailureAndCancelAndNoSelection() {
        Fixture s;
        auto& [dialogs, window] = s.parts();

        // Nothing selected: nothing asked.
        window.saveTable->setCurrentCell(-1, -1);
        window.copySelectedSave();
        QVERIFY(dialogs.prompts.isEmpty());

        QVERIFY(selectSave(window, QStringLiteral("Alpha")));
        // A cancelled chooser ends silently.
        dialogs.folder(QString());
        window.copySelectedSave();
        QVERIFY(!window.taskRunner->isRunning());

        // A file where the world folder must go: the installer fails.
        const QString target = s.tmp.filePath(QStringLiteral("blocked"));
        writeFile(target + QStringLiteral("/Navezgane"), "file");
        dialogs.folder(target).warning();
        window.copySelectedSave();
        waitIdle(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(lastPrompt(dialogs).title, QStringLiteral("复制存档失败"));
        QVERIFY(!lastPrompt(dialogs).text.isEmpty());

        // Cancelled at once: no box at all.
        const int before = dialogs.prompts.size();
        dialogs.folder(s.tmp.filePath(QStringLiteral("cancelled")));
        window.copySelectedSave();
        QVERIFY(window.taskRunner->isRunning());
        window.cancelTask();
        waitIdle(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.size(), before + 1);
    }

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
        save.rootPath = QFileInfo(QFileInfo(save.savePath).absolutePath()).absolutePath();
        makeSave(save.savePath, QStringLiteral("V1.4"));
        window.saveList = {save};
        window.saveTable->setRowCount(1);
        window.saveTable->setCurrentCell(0, 0);

        dialogs.warning();
        window.deleteSelectedSave();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.size(), 1);
        QCOMPARE(dialogs.prompts.at(0).title, QStringLiteral("删除存档"));
        QCOMPARE(dialogs.prompts.at(0).text,
                 QStringLiteral("只能删除存档库中的存档：\n%1").arg(save.savePath));
        QVERIFY(QFileInfo(save.savePath + QStringLiteral("/main.ttw")).isFile());
    }

    void deleteMovesToTrashAndDropsOverride() {
        Setup s;
        s.library.saveVersionOverrides.insert(QStringLiteral("Navezgane/Alpha"),
                                              QStringLiteral("v20"));
        s.library.saveVersionOverrides.insert(QStringLiteral("Navezgane/Other"),
                                              QStringLiteral("v14"));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        setUp(window, s.config, s.library);
        QVERIFY(selectSave(window, QStringLiteral("Alpha")));

        // Declined in both ways first: nothing changes.
        dialogs.click(QStringLiteral("取消")).dismiss();
        window.deleteSelectedSave();
        window.deleteSelectedSave();
        QVERIFY(QFileInfo(s.save).isDir());
        const Prompt ask = dialogs.prompts.at(0);
        QCOMPARE(ask.kind, PromptKind::Choice);
        QCOMPARE(ask.title, QStringLiteral("删除存档"));
        QCOMPARE(
            ask.text,
            QStringLiteral("确定删除选中的存档吗？\n\n世界：Navezgane\n存档：Alpha\n路径：%1\n\n"
                           "整个存档目录将被移到 Windows 回收站，可从回收站恢复。")
                .arg(QDir::toNativeSeparators(s.save)));
        QCOMPARE(ask.buttons, QStringList({QStringLiteral("移到回收站"), QStringLiteral("取消")}));

        dialogs.click(QStringLiteral("移到回收站")).trash(true);
        window.deleteSelectedSave();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QVERIFY(!QFileInfo::exists(s.save));
        const QString trashed =
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/Alpha/main.ttw");
        QVERIFY2(QFileInfo(trashed).isFile(), qPrintable(trashed));
        QVERIFY(!window.library.saveVersionOverrides.contains(QStringLiteral("Navezgane/Alpha")));
        const VersionLibrary stored = loadLibrary(s.config.versionRoot);
        QCOMPARE(
            stored.saveVersionOverrides,
            (QMap<QString, QString>{{QStringLiteral("Navezgane/Other"), QStringLiteral("v14")}}));
        QCOMPARE(window.saveList.size(), 0);
        QCOMPARE(window.selectedSave(), -1);
        QVERIFY(!window.deleteSaveButton->isEnabled());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("已将存档移到回收站：Navezgane/Alpha"));
    }

    void deleteThatCannotReachTheTrashKeepsTheSave() {
        Setup s;
        s.library.saveVersionOverrides.insert(QStringLiteral("Navezgane/Alpha"),
                                              QStringLiteral("v20"));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        setUp(window, s.config, s.library);
        QVERIFY(selectSave(window, QStringLiteral("Alpha")));

        // Refused by the recycle bin.
        dialogs.click(QStringLiteral("移到回收站")).trash(false).warning();
        window.deleteSelectedSave();
        QCOMPARE(lastPrompt(dialogs).title, QStringLiteral("删除存档"));
        QCOMPARE(
            lastPrompt(dialogs).text,
            QStringLiteral("无法将存档移到回收站：\n%1").arg(QDir::toNativeSeparators(s.save)));

        // No usable trash folder: Qt reports success but puts the item into ./files; that
        // counts as a failure and the save is back where it was.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", s.tmp.filePath(QStringLiteral("no/such/data")).toLocal8Bit());
        dialogs.click(QStringLiteral("移到回收站")).trash(true).warning();
        window.deleteSelectedSave();
        qputenv("XDG_DATA_HOME", dataHome);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(
            lastPrompt(dialogs).text,
            QStringLiteral("无法将存档移到回收站：\n%1").arg(QDir::toNativeSeparators(s.save)));

        QVERIFY(QFileInfo(s.save + QStringLiteral("/main.ttw")).isFile());
        QVERIFY(QFileInfo(s.save + QStringLiteral("/Region/r.0.0.7rg")).isFile());
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/files/Alpha")));
        QCOMPARE(window.library.saveVersionOverride(QStringLiteral("Navezgane"),
                                                    QStringLiteral("Alpha")),
                 QStringLiteral("v20"));
        QCOMPARE(window.saveList.size(), 1);
    }

    void assignStoresAndClearsOverride() {
        Fixture s;
        auto& [dialogs, window] = s.parts();
        QVERIFY(s.selectAlpha());
        const QStringList items{QStringLiteral("自动匹配（清除手动指定）"),
                                QStringLiteral("V1.4  [v14]"),
                                QStringLiteral("V2.0（V 2.0 (b295)）  [v20]")};

        // Cancel changes nothing.
        dialogs.cancelInput();
        window.assignSaveVersion();
        QVERIFY(window.library.saveVersionOverrides.isEmpty());
        QCOMPARE(dialogs.prompts.at(0).title, QStringLiteral("指定存档版本"));
        QCOMPARE(dialogs.prompts.at(0).text,
                 QStringLiteral("选择用于存档 Navezgane/Alpha 的游戏版本："));
        QCOMPARE(dialogs.prompts.at(0).items, items);
        QCOMPARE(dialogs.prompts.at(0).initial, items.at(0));

        dialogs.item(items.at(2));
        window.assignSaveVersion();
        QCOMPARE(window.library.saveVersionOverride(QStringLiteral("Navezgane"),
                                                    QStringLiteral("Alpha")),
                 QStringLiteral("v20"));
        QCOMPARE(loadLibrary(s.config.versionRoot).saveVersionOverrides,
                 window.library.saveVersionOverrides);
        // Still selected, now matched by hand.
        QVERIFY(window.selectedSave() >= 0);
        QCOMPARE(window.saveTable->item(window.selectedSave(), 5)->text(),
                 QStringLiteral("V2.0（V 2.0 (b295)）（手动）"));

        // The current assignment is preselected; the first item clears it.
        dialogs.item(items.at(0));
        window.assignSaveVersion();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.last().initial, items.at(2));
        QVERIFY(window.library.saveVersionOverrides.isEmpty());
        QVERIFY(loadLibrary(s.config.versionRoot).saveVersionOverrides.isEmpty());
        QCOMPARE(window.saveTable->item(window.selectedSave(), 5)->text(), QStringLiteral("V1.4"));
    }

    void assignWithoutOverrideStillSavesAndStaleOverrideIsNotPreselected() {
        Setup s;
        s.library.saveVersionOverrides.insert(QStringLiteral("Navezgane/Alpha"),
                                              QStringLiteral("removed"));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        setUp(window, s.config, s.library);
        QVERIFY(selectSave(window, QStringLiteral("Alpha")));
        QVERIFY(!QFileInfo::exists(libraryFilePath(s.config.versionRoot)));

        dialogs.item(QStringLiteral("自动匹配（清除手动指定）"));
        window.assignSaveVersion();
        QCOMPARE(dialogs.prompts.last().initial, QStringLiteral("自动匹配（清除手动指定）"));
        QVERIFY(QFileInfo(libraryFilePath(s.config.versionRoot)).isFile());
        QVERIFY(window.library.saveVersionOverrides.isEmpty());

        // A library that cannot be written: the warning, and the change stays in memory.
        window.library.root = s.tmp.filePath(QStringLiteral("rootfile"));
        writeFile(window.library.root, "not a folder");
        dialogs.item(QStringLiteral("V1.4  [v14]")).warning();
        window.assignSaveVersion();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(lastPrompt(dialogs).title, QStringLiteral("保存版本库失败"));
        QVERIFY(!lastPrompt(dialogs).text.isEmpty());
        QCOMPARE(window.library.saveVersionOverride(QStringLiteral("Navezgane"),
                                                    QStringLiteral("Alpha")),
                 QStringLiteral("v14"));
        QVERIFY(window.selectedSave() >= 0);
    }

    void libraryCannotBeTheGameSaveFolder_data() {
        QTest::addColumn<QString>("form");
        for (const char* form : {"same", "letter case", "trailing separator", "backslashes",
                                 "dot segments", "doubled separator"})
            QTest::newRow(form) << QString::fromLatin1(form);
    }
    void libraryCannotBeTheGameSaveFolder() {
        QFETCH(QString, form);
        Fixture s;
        auto& [dialogs, window] = s.parts();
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

        dialogs.folder(answer).information();
        window.chooseSaveLibrary();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.at(0).title, QStringLiteral("选择存档目录"));
        QCOMPARE(dialogs.prompts.at(0).initial, s.lib);
        QCOMPARE(lastPrompt(dialogs).title, QStringLiteral("添加存档目录"));
        QCOMPARE(lastPrompt(dialogs).text,
                 QStringLiteral("该目录就是游戏存档目录，无需重复添加。"));
        QCOMPARE(window.config.saveLibraryRoot, s.lib);
        QVERIFY(!QFileInfo::exists(configFilePath()));
    }

    void chooseLibrarySavesAndOffersRenamingAgain() {
        Setup s;
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        AppConfig config = s.config;
        config.saveLibraryRoot.clear();
        setUp(window, config, s.library);

        // Starts in the game's save folder when no library is set; cancel changes nothing.
        dialogs.folder(QString());
        window.chooseSaveLibrary();
        QCOMPARE(dialogs.prompts.at(0).initial, s.saves);
        QVERIFY(window.config.saveLibraryRoot.isEmpty());

        // The new library holds a non-standard save: the renaming offer comes although it was
        // declined before.
        QVERIFY(window.renameOfferDeclined);
        dialogs.folder(s.lib).no();
        window.chooseSaveLibrary();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(lastPrompt(dialogs).title, QStringLiteral("存档库目录重命名"));
        QCOMPARE(window.config.saveLibraryRoot, QDir::toNativeSeparators(s.lib));
        QCOMPARE(loadConfig().saveLibraryRoot, QDir::toNativeSeparators(s.lib));
        QCOMPARE(window.saveList.size(), 1);
        QVERIFY(window.saveLibraryLabel->text().contains(QStringLiteral("共 1 个存档")));
    }

    void chooseLibraryReportsUnwritableSettings() {
        Setup s;
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        AppConfig config = s.config;
        config.saveLibraryRoot.clear();
        setUp(window, config, s.library);
        QFile::remove(configFilePath());
        QVERIFY(QDir().mkpath(configFilePath())); // a folder where the file must go

        const QString other = s.tmp.filePath(QStringLiteral("other-lib"));
        makeSave(other + QStringLiteral("/W/7DTDSaves_V1.4_20240102_030405"),
                 QStringLiteral("V1.4"));
        dialogs.folder(other).warning();
        window.chooseSaveLibrary();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(lastPrompt(dialogs).title, QStringLiteral("保存配置失败"));
        // Still in use for this run, and the views were refreshed.
        QCOMPARE(window.config.saveLibraryRoot, QDir::toNativeSeparators(other));
        QCOMPARE(window.saveList.size(), 1);
        QDir(configFilePath()).removeRecursively();
    }

    void openGameSavesDir() {
        Fixture s;
        auto& [dialogs, window] = s.parts();

        dialogs.openUrl();
        window.openGameSavesDir();
        QCOMPARE(lastPrompt(dialogs).kind, PromptKind::OpenUrl);
        QCOMPARE(lastPrompt(dialogs).text, QUrl::fromLocalFile(s.saves).toString());

        window.config.savesRoot = s.tmp.filePath(QStringLiteral("missing"));
        dialogs.warning();
        window.openGameSavesDir();
        QCOMPARE(lastPrompt(dialogs).title, QStringLiteral("打开存档目录"));
        QCOMPARE(lastPrompt(dialogs).text,
                 QStringLiteral("存档目录不存在：%1").arg(window.config.savesRoot));

        window.config.savesRoot.clear();
        dialogs.warning();
        window.openGameSavesDir();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(lastPrompt(dialogs).text, QStringLiteral("存档目录不存在："));
    }
};

QUILL_TEST_MAIN_GUI(TestSaveCommands)
#include "test_save_commands.moc"
