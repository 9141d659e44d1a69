// The version commands of the main window: import, add, choose base, set base, remove, each
// driven through scripted dialogs on generated game folders.

#include "ScriptedDialogs.h"
#include "app/AppConfig.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/VersionRules.h"
#include "quilltest.h"
#include "ui/MainWindow.h"
#include "version_fixture.h"

#include <QDirIterator>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <cerrno>
#include <memory>

namespace {

// Message form of "every required item is missing", joined by the full-width separator the dialogs
// use. The folder "empty" made in init lacks all three, so rows that choose it expect this text
// through {nogame}. A folder that lacks one item is reported with that name alone, as in the
// "no-data" row of setSelectedAsBase.
const QString kNoGame = QStringLiteral("7DaysToDie.exe、7DaysToDie_Data、Data");

} // namespace

// Each command has a table of rows and a test that runs one row. The test builds a library with
// presetLibrary, installs it in a MainWindow, triggers the command's action with queued answers,
// and compares the dialogs that appeared with the expected ones. The library, the selection and
// the disk are checked afterwards. Expected texts hold placeholders such as {tmp}, {root} and
// {steam}, which are expanded from vars only at comparison time, because the folders differ from
// run to run.
class TestVersionCommands : public QObject, private vfix::WorkspaceState {
    Q_OBJECT

private:
    // Set by init for each row. The steamapps/common part of the path matters: the add and
    // choose-base rows expect a folder there to be treated as managed by Steam. The manifest two
    // levels above it is written by importSteam alone.
    QString steam; // a Steam installation with its application manifest

    // Registers the versions named in `preset` ("base", "a", "b", "flagged", "lost", ...).
    VersionLibrary presetLibrary(const QStringList& preset) {
        // The order of `preset` becomes the order of the versions, which the expected id strings
        // such as "base,a" rely on. Names without a branch here add nothing. That lets importSteam
        // put conditions such as "target-exists" or "copy-fault" in the same list and handle them
        // itself.
        VersionLibrary library;
        for (const QString& name : preset) {
            if (name == QLatin1String("base")) {
                vfix::makeGame(tmp->filePath(QStringLiteral("base")));
                library.versions.append(vfix::version(QStringLiteral("base"),
                                                      QStringLiteral("Base"),
                                                      tmp->filePath(QStringLiteral("base"))));
                // The base is set by this name alone; any other preset leaves baseVersionId empty,
                // so a test starts without a base unless it asks for "base".
                library.baseVersionId = QStringLiteral("base");
            } else if (name == QLatin1String("a") || name == QLatin1String("b")) {
                // The name serves as folder and id, its upper-case form as label: "a" gives id "a"
                // and label "A". Dialog texts quote the label, while the id columns use the
                // lower-case form.
                vfix::makeGame(tmp->filePath(name));
                library.versions.append(vfix::version(name, name.toUpper(), tmp->filePath(name)));
            } else if (name == QLatin1String("flagged")) {
                // The record points at the ordinary folder "a", outside steamapps/common and
                // complete. A refusal of this version can therefore come only from its
                // volatileSource flag, not from its path or contents.
                vfix::makeGame(tmp->filePath(QStringLiteral("a")));
                VersionInfo info = vfix::version(QStringLiteral("flagged"), QStringLiteral("F"),
                                                 tmp->filePath(QStringLiteral("a")));
                info.volatileSource = true;
                library.versions.append(info);
            } else if (name == QLatin1String("registered-target")) {
                // No folder is made, so the path is taken in the records but free on disk. That
                // separates the "already registered" refusal from the "target folder exists" one,
                // which uses the same path the other way round.
                library.versions.append(vfix::version(QStringLiteral("lost"),
                                                      QStringLiteral("Lost"),
                                                      root + QStringLiteral("/7 Days To DieV1.4")));
            } else if (name == QLatin1String("v1.4")) {
                // Stored in folder "a" under the label V1.4, so the message about a label already
                // in use has to name a folder that does not itself contain the label.
                vfix::makeGame(tmp->filePath(QStringLiteral("a")));
                library.versions.append(vfix::version(QStringLiteral("v1.4"),
                                                      QStringLiteral("V1.4"),
                                                      tmp->filePath(QStringLiteral("a"))));
            }
        }
        return library;
    }

    // Runs one command with scripted answers; checks the prompts, the button conventions and
    // that library.json matches the table afterwards.
    // Triggers the command's action (it must be enabled), answers its dialogs and compares
    // what was asked.
    void runCommand(MainWindow& window, ScriptedDialogs& dialogs, const char* command,
                    const Answers& steps, const QStringList& expected) {
        vfix::runScripted(window, dialogs, steps, vars, [&] {
            // The action is looked up when the script runs rather than before. An action that is
            // missing or disabled fails here under the command's name instead of showing up later
            // as a list of missing prompts.
            QAction* const command_ = UiFixtures::action(window, QString::fromLatin1(command));
            QVERIFY2(command_ && command_->isEnabled(), command);
            command_->trigger();
        });
        // A failing QVERIFY2 returns only from the lambda it stands in, not from this function.
        // Without this check the comparisons below would run after a failed command and add
        // misleading failures.
        if (QTest::currentTestFailed())
            return;
        // Compares the whole sequence of dialogs, so an extra, missing or reordered prompt fails
        // just as a wrong text does.
        QCOMPARE(vfix::summaries(dialogs), vfix::expandAll(expected, vars));
        // A cancelled or refused command may leave no library file behind, and then there is
        // nothing to compare the table with.
        if (QFileInfo::exists(libraryFilePath(root)))
            QCOMPARE(vfix::tableRows(window), vfix::diskRows(root));
    }

    // Joins the ids in library order, so a comparison checks the order as well as the content: an
    // import into a library with "base" has to give "base,v1.5", not the reverse. An empty library
    // gives an empty string.
    QString versionIds(const MainWindow& window) const {
        QStringList ids;
        for (const VersionInfo& v : window.workspace()->library().versions)
            ids.append(v.id);
        return ids.join(QLatin1Char(','));
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and again before every data row, so each row
    // gets its own call to openWorkspace and newly made game folders.
    void init() {
        QVERIFY(openWorkspace());
        QVERIFY(QDir().mkpath(tmp->filePath(QStringLiteral("empty"))));
        steam = tmp->filePath(QStringLiteral("SteamLibrary/steamapps/common/7 Days To Die"));
        // The sizes are chosen for the totals checked after an import. The two listed files hold
        // 3000 + 500 bytes, and the snapshot is expected to have 3 files and 3511 bytes, so 11
        // bytes belong to the one file makeGame adds. Changing a size here means changing the
        // counts and the "3.4 KB" text in importSteam.
        QVERIFY(vfix::makeGame(steam, {{QStringLiteral("7DaysToDie_Data/level0"), 3000, 1},
                                       {QStringLiteral("Data/Config/items.xml"), 500, 2}}));
        // Makes {steam} and {nogame} usable in every row. The _data functions can write these
        // placeholders as plain text because they are expanded only when the test function runs.
        vars.insert(QStringLiteral("steam"), steam);
        vars.insert(QStringLiteral("nogame"), kNoGame);
    }

    void cleanup() { closeWorkspace(); }

    // Qt Test pairs a function named X_data with the test X and runs X once for each row. QFETCH
    // finds columns by name and type, so renaming or retyping a column here has to be matched in
    // importSteam.
    void importSteam_data() {
        QTest::addColumn<QString>("steamRoot");
        QTest::addColumn<QString>("betaKey");
        QTest::addColumn<QStringList>("preset");
        QTest::addColumn<Answers>("steps");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("ids");  // registered afterwards
        QTest::addColumn<QString>("base"); // base afterwards

        // The part after the last bar is the prefilled answer, and a prompt with an empty prefill
        // is summarised without that bar. Rows therefore append the suggestion, as in labelPrompt
        // + "V1.5", or use chopped(1) to drop the bar when the prompt should start empty.
        const QString labelPrompt = QStringLiteral("text|导入 Steam 版本|版本标签（例如 V1.4）：|");
        // %1 is the source and %2 the version without its V, since the text supplies the V itself.
        // A typed "2.0" and a typed "V2.0" would both have to end in "7 Days To DieV2.0".
        const QString confirm =
            QStringLiteral("question|确认导入|将把以下完整游戏目录复制为独立版本快照：\n\n源：%1\n"
                           "目标：{root}/7 Days To DieV%2\n\n约 20GB，可能需要数分钟。是否继续？");
        // arg() replaces every occurrence of %1, so one call fills both the label and the path.
        // The size follows from the fixture: 3511 / 1024 is about 3.43, shown as 3.4 KB.
        const QString done =
            QStringLiteral("information|导入完成|已导入 V%1\n\n路径：{root}/7 Days "
                           "To DieV%1\n文件：3 个\n大小：3.4 KB");

        // Covers two rules at once: a label typed without V is normalised to id "v2.0", and the
        // first version in a library that has no base becomes the base.
        QTest::newRow("configured source, first import becomes the base")
            << "{steam}"
            << "" << QStringList()
            << Answers{Answer::text("2.0"), Answer::yes(), Answer::information()}
            << QStringList{labelPrompt.chopped(1), confirm.arg("{steam}", "2.0"), done.arg("2.0")}
            << "v2.0"
            << "v2.0";
        QTest::newRow("beta branch suggests the label, existing base kept")
            << "{steam}"
            << "v1.5" << QStringList{"base"}
            << Answers{Answer::text("V1.5"), Answer::yes(), Answer::information()}
            << QStringList{labelPrompt + "V1.5", confirm.arg("{steam}", "1.5"), done.arg("1.5")}
            << "base,v1.5"
            << "base";
        // The branch name contains no major.minor number, so nothing can be suggested. The key
        // itself is still stored with the version, which importSteam checks through steamBetaKey.
        QTest::newRow("a branch name is no label: the prompt starts empty")
            << "{steam}"
            << "latest_experimental" << QStringList{"base"}
            << Answers{Answer::text("V2.1"), Answer::yes(), Answer::information()}
            << QStringList{labelPrompt.chopped(1), confirm.arg("{steam}", "2.1"), done.arg("2.1")}
            << "base,v2.1"
            << "base";
        QTest::newRow("no source set: chooser in the version root, incomplete folder refused")
            << ""
            << "" << QStringList() << Answers{Answer::folder("{tmp}/empty"), Answer::warning()}
            << QStringList{"folder|选择 Steam 游戏安装目录||{root}",
                           "warning|导入版本|不是完整游戏目录，缺少：{nogame}"}
            << ""
            << "";
        // The final question is answered No, yet the chosen folder has to stay in the settings.
        // importSteam checks that at its end, keyed on this row's steamRoot value.
        QTest::newRow("incomplete source set: chooser starts there, choice kept, declined")
            << "{tmp}/empty"
            << "" << QStringList()
            << Answers{Answer::folder("{steam}"), Answer::text("V1.4"), Answer::no()}
            << QStringList{"folder|选择 Steam 游戏安装目录||{tmp}/empty", labelPrompt.chopped(1),
                           confirm.arg("{steam}", "1.4")}
            << ""
            << "";
        // An empty path tends to resolve to the working directory. Here that directory is a
        // complete game folder, so code that tested the empty setting as a path would find a valid
        // source and skip the chooser. The chooser has to appear all the same.
        QTest::newRow("empty setting while the working directory is a game folder")
            << ""
            << "" << QStringList{"cwd-game"} << Answers{Answer::folder("")}
            << QStringList{"folder|选择 Steam 游戏安装目录||{root}"} << ""
            << "";
        // An empty folder answer stands for a chooser closed without a choice. The command then
        // has to end without any further dialog.
        QTest::newRow("chooser cancelled")
            << ""
            << "" << QStringList() << Answers{Answer::folder("")}
            << QStringList{"folder|选择 Steam 游戏安装目录||{root}"} << ""
            << "";
        // A refused label is asked for again, the refusal above the prompt and the answer kept.
        const QString again =
            QStringLiteral("text|导入 Steam 版本|%1\n\n版本标签（例如 V1.4）：|%2");
        // The rejected text "Beta" comes back as the prefill of the second prompt, so the user
        // corrects the answer instead of typing it anew. The accepted "2.0" then leads through the
        // normal import.
        QTest::newRow("label without major and minor: asked again")
            << "{steam}"
            << "" << QStringList()
            << Answers{Answer::text("Beta"), Answer::text("2.0"), Answer::yes(),
                       Answer::information()}
            << QStringList{labelPrompt.chopped(1),
                           again.arg("版本标签必须包含主次版本号，例如 V1.4。", "Beta"),
                           confirm.arg("{steam}", "2.0"), done.arg("2.0")}
            << "v2.0"
            << "v2.0";
        QTest::newRow("label cancelled") << "{steam}"
                                         << "" << QStringList() << Answers{Answer::cancelInput()}
                                         << QStringList{labelPrompt.chopped(1)} << ""
                                         << "";
        // The folder is on disk but in no record. The user then cancels, so neither a version nor
        // a change of base may result.
        QTest::newRow("target folder exists: asked again")
            << "{steam}"
            << "" << QStringList{"target-exists"}
            << Answers{Answer::text("1.4"), Answer::cancelInput()}
            << QStringList{labelPrompt.chopped(1),
                           again.arg("目标目录已存在：\n{root}/7 Days To DieV1.4\n\n请换一个"
                                     "标签，或先处理已有目录。",
                                     "1.4")}
            << ""
            << "";
        QTest::newRow("target path already registered: asked again")
            << "{steam}"
            << "" << QStringList{"registered-target"}
            << Answers{Answer::text("V1.4"), Answer::cancelInput()}
            << QStringList{labelPrompt.chopped(1), again.arg("该目录已在版本库中登记。", "V1.4")}
            << "lost"
            << "";
        // Which file the copy fails on depends on the order in which files are copied, so the
        // expected text stops after the source folder. importSteam compares this last prompt by
        // its start and its end instead of in full.
        QTest::newRow("copy fails")
            << "{steam}"
            << "" << QStringList{"copy-fault"}
            << Answers{Answer::text("V1.4"), Answer::yes(), Answer::warning()}
            << QStringList{labelPrompt.chopped(1), confirm.arg("{steam}", "1.4"),
                           "warning|导入失败|复制失败：{steam}/"}
            << ""
            << "";
    }

    void importSteam() {
        QFETCH(QString, steamRoot);
        QFETCH(QString, betaKey);
        QFETCH(QStringList, preset);
        QFETCH(Answers, steps);
        QFETCH(QStringList, prompts);
        QFETCH(QString, ids);
        QFETCH(QString, base);

        // A minimal application manifest with the two values the import is expected to read: the
        // build id, checked later as "4242", and the branch. The UserConfig block is left out when
        // betaKey is empty, so those rows cover a manifest without the key and not one with an
        // empty value.
        QByteArray acf("\"AppState\"\n{\n\t\"appid\"\t\t\"251570\"\n\t\"buildid\"\t\t\"4242\"\n");
        if (!betaKey.isEmpty())
            acf += "\t\"UserConfig\"\n\t{\n\t\t\"BetaKey\"\t\t\"" + betaKey.toUtf8() + "\"\n\t}\n";
        acf += "}\n";
        QVERIFY(vfix::writeFile(
            tmp->filePath(QStringLiteral("SteamLibrary/steamapps/appmanifest_251570.acf")), acf));
        if (preset.contains(QStringLiteral("target-exists")))
            QVERIFY(QDir().mkpath(root + QStringLiteral("/7 Days To DieV1.4")));
        if (preset.contains(QStringLiteral("copy-fault")))
            setFsFault(FsOp::Copy, 1, EIO);
        // Read before any row changes the directory, so that the guard below has the real starting
        // point to go back to.
        const QString workingDir = QDir::currentPath();
        if (preset.contains(QStringLiteral("cwd-game")))
            QVERIFY(QDir::setCurrent(steam));
        // The guard also runs when a failing QVERIFY returns early. Without it the process would
        // stay inside a temporary game folder, and later rows that use relative paths or clean up
        // that folder would be affected.
        const auto restoreWorkingDir = qScopeGuard([&] { QDir::setCurrent(workingDir); });

        // The window is given a pointer to the dialogs, so they have to outlive it. Declared
        // first, they are destroyed last; the other tests keep the same order.
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, presetLibrary(preset));
        UiFixtures::editConfig(window,
                               [&](AppConfig& c) { c.steamRoot = vfix::expand(steamRoot, vars); });

        // A failed copy names the file; only its start is fixed.
        QStringList expected = prompts;
        const bool prefixLast = preset.contains(QStringLiteral("copy-fault"));
        // Does by hand what runCommand does elsewhere, because the failed-copy row cannot be
        // compared in full. The answers have to be queued before the trigger, as the first dialogs
        // open while the action is still running.
        vfix::queue(dialogs, steps, vars);
        UI_TRIGGER(window, "importSteamAction");
        // The copy continues after the trigger returns, and the closing message appears only when
        // it ends. Reading the prompts earlier would miss that message.
        VFIX_WAIT_IDLE(window);
        QStringList seen = vfix::summaries(dialogs);
        if (prefixLast && !seen.isEmpty()) {
            QVERIFY2(seen.last().startsWith(vfix::expand(expected.last(), vars)),
                     qPrintable(seen.last()));
            // The message has to end with the system's text for the injected error code in
            // full-width brackets, which shows that the cause reaches the user and not just the
            // fact of a failure.
            QVERIFY(seen.last().endsWith(QStringLiteral("（%1）").arg(systemErrorText(EIO))));
            // Once its two ends are checked, the variable prompt is dropped from both lists, so
            // the exact comparison below still covers every prompt before it.
            seen.removeLast();
            expected.removeLast();
        }
        QCOMPARE(seen, vfix::expandAll(expected, vars));
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QVERIFY(vfix::buttonProblems(dialogs).isEmpty());

        QCOMPARE(versionIds(window), ids);
        QCOMPARE(window.workspace()->library().baseVersionId, base);
        // A new version is appended, so the last id is the imported one: "base,v1.5" gives "v1.5".
        // Rows where nothing was imported give an empty id or "lost", a record that was there
        // beforehand, and take the else branch.
        const QString importedId = ids.section(QLatin1Char(','), -1);
        const VersionInfo* imported = window.workspace()->library().findVersionById(importedId);
        if (imported && importedId != QLatin1String("lost") &&
            importedId != QLatin1String("base")) {
            QCOMPARE(imported->steamBuildId, QStringLiteral("4242"));
            QCOMPARE(imported->steamBetaKey, betaKey);
            QCOMPARE(imported->fileCount, 3);
            QCOMPARE(imported->logicalBytes, qint64(3511));
            QCOMPARE(UiFixtures::selectedVersionId(window), importedId);
            // The completion started the usage scan, which has measured the snapshot.
            QVERIFY(window.workspace()->totals().valid);
            // Equal to the logical size because an import makes a full copy. Even with a base
            // registered, no file is shared by hard links until deduplication is run.
            QCOMPARE(imported->physicalBytes, qint64(3511));
            QCOMPARE(vfix::tableRows(window), vfix::diskRows(root));
        } else {
            // An import that was refused, declined or failed leaves no target folder. This matters
            // most for the failed copy, where a partly filled folder would block the next attempt
            // with the same label. In the "target-exists" row the test made the folder itself.
            QVERIFY(!QFileInfo::exists(root + QStringLiteral("/7 Days To DieV1.4")) ||
                    preset.contains(QStringLiteral("target-exists")));
        }
        if (steamRoot == QLatin1String("{tmp}/empty")) {
            // The chosen installation is remembered in the settings file.
            QCOMPARE(QDir::fromNativeSeparators(window.workspace()->config().steamRoot), steam);
            QCOMPARE(QDir::fromNativeSeparators(loadConfig().steamRoot), steam);
        }
    }

    void importCancelled_data() {
        QTest::addColumn<bool>("late"); // the request comes after the copy has finished
        QTest::addColumn<Answers>("steps");
        QTest::newRow("during the copy: nothing left, nothing said")
            << false << Answers{Answer::text("V1.4"), Answer::yes()};
        QTest::newRow("after the last file: the complete copy is registered")
            << true << Answers{Answer::text("V1.4"), Answer::yes(), Answer::information()};
    }

    void importCancelled() {
        QFETCH(bool, late);
        QFETCH(Answers, steps);
        // 3000 small files keep the copy busy long enough for the cancel request to arrive while
        // it is running. The late case waits for the copy to finish anyway, so 3 files are enough
        // there.
        QList<vfix::GameFile> many;
        for (int i = 0; i < (late ? 3 : 3000); ++i)
            many.append({QStringLiteral("Data/Many/f%1.txt").arg(i), 16, i});
        QVERIFY(vfix::makeGame(steam, many));

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root);
        UiFixtures::editConfig(window, [&](AppConfig& c) { c.steamRoot = steam; });
        vfix::queue(dialogs, steps, vars);
        UI_TRIGGER(window, "importSteamAction");
        // Confirms that the copy is still pending when the trigger returns. If the import had
        // already finished, the cancel request below would test nothing.
        QVERIFY(window.isBusy());
        // The body may end before the window hears of it; a cancel in between comes too late.
        if (late)
            QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
        window.cancelTask();
        VFIX_WAIT_IDLE(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));

        const QString target = root + QStringLiteral("/7 Days To DieV1.4");
        // Both outcomes are all or nothing. A cancel during the copy removes what was already
        // written, and a cancel after the last file keeps the complete folder together with its
        // record.
        QCOMPARE(QFileInfo::exists(target), late);
        QCOMPARE(versionIds(window), late ? QStringLiteral("v1.4") : QString());
        QCOMPARE(vfix::tableRows(window), vfix::diskRows(root));
        if (late)
            QCOMPARE(dialogs.prompts.last().title, QStringLiteral("导入完成"));
    }

    // An import that ends after the settings switched to another version root registers the
    // snapshot in the library of the root it was copied into, not in the one now shown.
    void importEndsAfterTheLibraryWasReplaced() {
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, presetLibrary({"base"}));
        // Writes the base record to the first root's file. After the switch the window no longer
        // holds that library in memory, so the finished import can find the base only on disk, and
        // the check for two versions depends on it.
        QVERIFY(saveLibrary(window.workspace()->library()));
        UiFixtures::editConfig(window, [&](AppConfig& c) { c.steamRoot = steam; });
        vfix::queue(dialogs, Answers{Answer::text("V1.4"), Answer::yes(), Answer::information()},
                    vars);
        UI_TRIGGER(window, "importSteamAction");
        QVERIFY(window.isBusy());
        const QString otherRoot = tmp->filePath(QStringLiteral("other"));
        // Switches the root while the copy is under way, in the order the change needs: first the
        // setting, then the library of the new root, then the views. The new root has no library
        // file, so its library is empty.
        UiFixtures::editConfig(window, [&](AppConfig& c) { c.versionRoot = otherRoot; });
        window.workspace()->setLibrary(loadLibrary(otherRoot));
        window.refreshViews();
        VFIX_WAIT_IDLE(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.last().title, QStringLiteral("导入完成"));

        // Read back from disk because the window now shows the other root. The import has to have
        // added its record to the stored library, leaving "base" in first place and still the
        // base.
        const VersionLibrary first = loadLibrary(root);
        QCOMPARE(first.versions.size(), 2);
        QCOMPARE(first.versions.at(1).id, QStringLiteral("v1.4"));
        QCOMPARE(QDir::fromNativeSeparators(first.versions.at(1).path),
                 root + QStringLiteral("/7 Days To DieV1.4"));
        QCOMPARE(first.baseVersionId, QStringLiteral("base"));
        QVERIFY(window.workspace()->library().versions.isEmpty());
        QCOMPARE(UiFixtures::rowCount(UiFixtures::versionTable(window)), 0);
        // The other root had no library file before, so one appearing now would mean the finished
        // import had saved to the wrong root.
        QVERIFY(!QFileInfo::exists(libraryFilePath(otherRoot)));
    }

    void addExisting_data() {
        QTest::addColumn<QStringList>("preset");
        QTest::addColumn<Answers>("steps");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("selected");

        const QString chooser = QStringLiteral("folder|添加已有游戏目录||{root}");
        const QString label = QStringLiteral("text|添加版本|版本标签（例如 V1.4）：|");
        // The suggestion comes from the end of the folder name: "7 Days To Die V1.3" gives "V1.3"
        // and the id "v1.3". The lone 7 at the front is no major.minor version and is not taken.
        QTest::newRow("registered under the suggested label, then scanned")
            << QStringList{"base"}
            << Answers{Answer::folder("{tmp}/7 Days To Die V1.3"), Answer::text("V1.3")}
            << QStringList{chooser, label + "V1.3"} << "base,v1.3"
            << "v1.3";
        QTest::newRow("incomplete folder")
            << QStringList() << Answers{Answer::folder("{tmp}/empty"), Answer::warning()}
            << QStringList{chooser, "warning|添加版本|所选目录不是完整的七日杀目录，缺少：{nogame}"}
            << ""
            << "";
        // The trailing slash makes the chosen path differ from the stored one as text. The folder
        // still has to be recognised as version B, which is then selected without asking for a
        // label.
        QTest::newRow("already registered, other spelling: selected and told")
            << QStringList{"a", "b"} << Answers{Answer::folder("{tmp}/b/"), Answer::information()}
            << QStringList{chooser, "information|添加版本|该目录已登记为版本 B。"} << "a,b"
            << "b";
        // The folder is accepted here, while chooseBase refuses the same one. The record gets
        // volatileSource, which addExisting checks by comparing the path with `steam`.
        QTest::newRow("Steam-managed folder is registered for display only")
            << QStringList()
            << Answers{Answer::folder("{steam}"), Answer::text("1.4"), Answer::information()}
            << QStringList{chooser, label.chopped(1),
                           "information|添加版本|该目录位于 Steam 管理范围（steamapps\\common），已"
                           "登记为只读展示版本，不能设为基准或参与去重。"}
            << "v1.4"
            << "v1.4";
        // The prefill is the game version the folder's name holds, not the name.
        QTest::newRow("folder named otherwise: its version suggested")
            << QStringList() << Answers{Answer::folder("{tmp}/Game V4.0"), Answer::text("V4.0")}
            << QStringList{chooser, label + "V4.0"} << "v4.0"
            << "v4.0";
        QTest::newRow("no version in the name: the prompt starts empty")
            << QStringList() << Answers{Answer::folder("{tmp}/Backup"), Answer::text("V1.2")}
            << QStringList{chooser, label.chopped(1)} << "v1.2"
            << "v1.2";
        // A refused label is asked for again with the folder kept.
        const QString again = QStringLiteral("text|添加版本|%1\n\n版本标签（例如 V1.4）：|%2");
        QTest::newRow("label without major and minor: asked again")
            << QStringList()
            << Answers{Answer::folder("{tmp}/7 Days To Die V1.3"), Answer::text("Beta"),
                       Answer::text("V1.3")}
            << QStringList{chooser, label + "V1.3",
                           again.arg("版本标签必须包含主次版本号，例如 V1.4。", "Beta")}
            << "v1.3"
            << "v1.3";
        QTest::newRow("label cancelled")
            << QStringList()
            << Answers{Answer::folder("{tmp}/7 Days To Die V1.3"), Answer::cancelInput()}
            << QStringList{chooser, label + "V1.3"} << ""
            << "";
        QTest::newRow("chooser cancelled")
            << QStringList() << Answers{Answer::folder("")} << QStringList{chooser} << ""
            << "";
        // Two versions showing one label could not be told apart in any message.
        QTest::newRow("a label another version shows is refused, asked again")
            << QStringList{"v1.4"}
            << Answers{Answer::folder("{tmp}/7 Days To Die V1.3"), Answer::text("v1.4"),
                       Answer::cancelInput()}
            << QStringList{chooser, label + "V1.3",
                           again.arg("已有标签为 V1.4 的版本：{tmp}/a\n请换一个标签，以便"
                                     "区分两个版本。",
                                     "v1.4")}
            << "v1.4"
            << "";
    }

    void addExisting() {
        QFETCH(QStringList, preset);
        QFETCH(Answers, steps);
        QFETCH(QStringList, prompts);
        QFETCH(QString, ids);
        QFETCH(QString, selected);
        // The three folders have the same contents and differ only in name, so a difference in the
        // suggested label can come only from the name.
        for (const char* name : {"7 Days To Die V1.3", "Game V4.0", "Backup"})
            QVERIFY(vfix::makeGame(tmp->filePath(QString::fromLatin1(name)),
                                   {{QStringLiteral("Data/a.bin"), 2048, 7}}));

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, presetLibrary(preset));
        runCommand(window, dialogs, "addExistingAction", steps, prompts);

        QCOMPARE(versionIds(window), ids);
        QCOMPARE(UiFixtures::selectedVersionId(window), selected);
        // Looks only at a version that this command created. In the "already registered" row the
        // selected "b" comes from the preset, and where nothing was added the selected id is
        // empty.
        if (const VersionInfo* added = window.workspace()->library().findVersionById(selected);
            added && !preset.contains(selected)) {
            // The stored path may use native separators, while `steam` is written with forward
            // slashes, so it is converted before the comparison. The flag has to be set for the
            // Steam folder and for no other.
            QCOMPARE(added->volatileSource, QDir::fromNativeSeparators(added->path) == steam);
            QCOMPARE(added->manifest, QStringLiteral(".meta/%1.manifest.json").arg(selected));
            // The scan that followed measured the new folder.
            QVERIFY(window.workspace()->totals().valid);
            QVERIFY(added->physicalBytes > 0);
            QVERIFY(added->fileCount > 0);
        }
    }

    void chooseBase_data() {
        QTest::addColumn<QStringList>("preset");
        QTest::addColumn<Answers>("steps");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("base");

        const QString chooser = QStringLiteral("folder|指定基准版本目录||{root}");
        // Unlike adding, choosing a base asks for no label. The folder name is used as it stands,
        // with "backup" as id, although it has no major.minor number.
        QTest::newRow("unregistered folder registered under its own name, no label check")
            << QStringList() << Answers{Answer::folder("{tmp}/Backup"), Answer::information()}
            << QStringList{chooser, "information|基准版本|已将 Backup 设为基准版本。"} << "backup"
            << "backup";
        // The note about existing links appears here because other versions are registered whose
        // links still belong to the old arrangement. The row above, with the base as the only
        // version, expects the message without it.
        QTest::newRow("registered folder among others: note on existing links")
            << QStringList{"a", "b"} << Answers{Answer::folder("{tmp}/b"), Answer::information()}
            << QStringList{chooser, "information|基准版本|已将 B 设为基准版本。\n\n现有硬链接不会"
                                    "自动改变。如要让所有版本改为以新基准共享，请选择其他版本并"
                                    "执行“去重”。"}
            << "a,b"
            << "b";
        QTest::newRow("Steam-managed folder")
            << QStringList() << Answers{Answer::folder("{steam}"), Answer::warning()}
            << QStringList{chooser, "warning|指定基准版本|不能把 Steam 正在管理的目录（steamapps"
                                    "\\common）设为基准。\n请先把该目录复制为冻结快照。"}
            << ""
            << "";
        QTest::newRow("incomplete folder")
            << QStringList() << Answers{Answer::folder("{tmp}/empty"), Answer::warning()}
            << QStringList{chooser,
                           "warning|指定基准版本|所选目录不是完整的七日杀目录，缺少：{nogame}"}
            << ""
            << "";
        // The chosen folder is an ordinary one, so the path check lets it through and the flag on
        // the record has to stop it. The wording differs from the row that is refused for its
        // path.
        QTest::newRow("record flagged as Steam-managed")
            << QStringList{"flagged"} << Answers{Answer::folder("{tmp}/a"), Answer::warning()}
            << QStringList{chooser,
                           "warning|指定基准版本|该版本被标记为 Steam 管理目录，不能作为基准。"}
            << "flagged"
            << "";
        QTest::newRow("chooser cancelled")
            << QStringList() << Answers{Answer::folder("")} << QStringList{chooser} << ""
            << "";
    }

    void chooseBase() {
        QFETCH(QStringList, preset);
        QFETCH(Answers, steps);
        QFETCH(QStringList, prompts);
        QFETCH(QString, ids);
        QFETCH(QString, base);
        QVERIFY(vfix::makeGame(tmp->filePath(QStringLiteral("Backup"))));

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, presetLibrary(preset));
        runCommand(window, dialogs, "chooseBaseAction", steps, prompts);
        QCOMPARE(versionIds(window), ids);
        QCOMPARE(window.workspace()->library().baseVersionId, base);
        // Rows that end without a base were cancelled or refused, and the selection is not part of
        // what they promise.
        if (!base.isEmpty())
            QCOMPARE(UiFixtures::selectedVersionId(window), base);
    }

    void setSelectedAsBase_data() {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("damage"); // "no-data": the folder loses "Data"; "root-file"
        QTest::addColumn<Answers>("steps");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("base");

        const QString done = QStringLiteral("information|设为基准|已将 A 设为基准版本。\n\n已有硬"
                                            "链接不会自动改变，如需重新共享请执行“去重”。");
        QTest::newRow("becomes the base")
            << "a"
            << "" << Answers{Answer::information()} << QStringList{done} << "a";
        // The command is disabled for this record, so the dialog never opens. setSelectedAsBase
        // compares this text with the refusal given by checkLinkStep, written in the same form as
        // a dialog summary.
        QTest::newRow("Steam-managed record")
            << "flagged"
            << "" << Answers{Answer::warning()}
            << QStringList{"warning|设为基准|Steam 管理目录不能作为基准。"} << "base";
        QTest::newRow("incomplete folder")
            << "a"
            << "no-data" << Answers{Answer::warning()}
            << QStringList{"warning|设为基准|目录不完整，缺少：Data"} << "base";
        QTest::newRow("nothing selected") << ""
                                          << "" << Answers() << QStringList() << "base";
        // The save failure is reported first and the success message still follows, because the
        // new base stays in effect in the window although it is not on disk.
        QTest::newRow("library cannot be saved: reported, change kept")
            << "a"
            << "root-file" << Answers{Answer::warning(), Answer::information()}
            << QStringList{"warning|保存版本库失败|无法创建目录：{tmp}/rootfile", done} << "a";
    }

    void setSelectedAsBase() {
        QFETCH(QString, select);
        QFETCH(QString, damage);
        QFETCH(Answers, steps);
        QFETCH(QStringList, prompts);
        QFETCH(QString, base);

        VersionLibrary library = presetLibrary({"base", "a"});
        // Has a complete folder of its own, outside steamapps/common, so only the flag can cause
        // the refusal. It is added for every row, which also means that other versions are always
        // registered when A becomes the base.
        VersionInfo flagged = vfix::version(QStringLiteral("flagged"), QStringLiteral("F"),
                                            tmp->filePath(QStringLiteral("base")) + "/sub");
        vfix::makeGame(flagged.path);
        flagged.volatileSource = true;
        library.versions.append(flagged);
        if (damage == QLatin1String("no-data"))
            QVERIFY(QDir(tmp->filePath(QStringLiteral("a/Data"))).removeRecursively());
        QString versionRoot = root;
        // A regular file takes the place of the version root. No folder can be created there, so
        // saving the library fails on the file system itself without an injected fault.
        if (damage == QLatin1String("root-file")) {
            versionRoot = tmp->filePath(QStringLiteral("rootfile"));
            QVERIFY(vfix::writeFile(versionRoot, "not a folder"));
        }

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, versionRoot, library);
        vfix::selectVersion(window, select);
        if (!UiFixtures::action(window, QStringLiteral("setBaseAction"))->isEnabled()) {
            // Refused from the records alone: the command cannot be reached, and the rule that
            // disables it gives the refusal the command would show.
            const LinkVerdict verdict =
                checkLinkStep(window.workspace()->library(), LinkStep::SetBase,
                              UiFixtures::selectedVersionId(window), LinkDepth::Records);
            // With nothing selected the row expects no prompts at all, so an empty refusal has to
            // leave this list empty instead of adding a title without a text.
            QStringList refused;
            if (!verdict.refusal.isEmpty())
                refused.append(QStringLiteral("warning|设为基准|") + verdict.refusal);
            QCOMPARE(refused, vfix::expandAll(prompts, vars));
            QCOMPARE(window.workspace()->library().baseVersionId, base);
            return;
        }
        runCommand(window, dialogs, "setBaseAction", steps, prompts);
        QCOMPARE(window.workspace()->library().baseVersionId, base);
        QCOMPARE(UiFixtures::selectedVersionId(window), select);
    }

    void removeVersion_data() {
        QTest::addColumn<QString>("select");
        QTest::addColumn<bool>("fault"); // the directory removal fails
        QTest::addColumn<Answers>("steps");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("dirGone");

        // %1 is the label and %2 the folder below {tmp}, which differ in letter case: box.arg("A",
        // "a"). The folder is named in the first dialog already, before the user picks between
        // removing the record and removing the files.
        const QString box = QStringLiteral("choice|删除版本|确定删除版本 "
                                           "%1？\n\n“仅移除记录”不会删除磁盘文件。\n“同时删除目录”"
                                           "会永久删除：\n{tmp}/%2");
        const QString again = QStringLiteral("question|再次确认|将永久删除整个目录及其中的全部文"
                                             "件：\n{tmp}/%1\n\n此操作不可恢复，确定继续？");
        QTest::newRow("cancelled") << "a" << false << Answers{Answer::click("取消")}
                                   << QStringList{box.arg("A", "a")} << "base,a"
                                   << "base" << false;
        QTest::newRow("closed with Escape") << "a" << false << Answers{Answer::dismiss()}
                                            << QStringList{box.arg("A", "a")} << "base,a"
                                            << "base" << false;
        // Only the record of the base goes. Its folder has to survive, baseVersionId has to become
        // empty rather than keep an id that no longer exists, and the user is told to choose a new
        // base.
        QTest::newRow("base, record only: folder kept, base cleared")
            << "base" << false << Answers{Answer::click("仅移除记录"), Answer::information()}
            << QStringList{box.arg("Base", "base"),
                           "information|删除版本|基准版本记录已删除。请重新使用“指定基准版本..."
                           "”设置基准。"}
            << "a"
            << "" << false;
        // Choosing to delete the folder needs a second consent. No at that point cancels the whole
        // command and does not fall back to removing only the record.
        QTest::newRow("second confirmation answered No")
            << "a" << false << Answers{Answer::click("同时删除目录"), Answer::no()}
            << QStringList{box.arg("A", "a"), again.arg("a")} << "base,a"
            << "base" << false;
        QTest::newRow("with its directory")
            << "a" << false << Answers{Answer::click("同时删除目录"), Answer::yes()}
            << QStringList{box.arg("A", "a"), again.arg("a")} << "base"
            << "base" << true;
        // The record goes only with its folder: a failure keeps it and says what is left.
        QTest::newRow("directory removal fails: record kept")
            << "a" << true
            << Answers{Answer::click("同时删除目录"), Answer::yes(), Answer::warning()}
            << QStringList{box.arg("A", "a"), again.arg("a"),
                           "warning|删除目录失败|目录删除失败：{tmp}/a\n\n版本记录已保留。目录中仍"
                           "剩余 {left} 个文件或文件夹。"}
            << "base,a"
            << "base" << false;
        QTest::newRow("nothing selected") << "" << false << Answers() << QStringList() << "base,a"
                                          << "base" << false;
    }

    void removeVersion() {
        QFETCH(QString, select);
        QFETCH(bool, fault);
        QFETCH(Answers, steps);
        QFETCH(QStringList, prompts);
        QFETCH(QString, ids);
        QFETCH(QString, base);
        QFETCH(bool, dirGone);

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, presetLibrary({"base", "a"}));
        // Puts the library on disk first. A cancelled removal writes nothing, and the checks below
        // read the file, so without this step those rows would have nothing to compare with.
        QVERIFY(saveLibrary(window.workspace()->library()));
        vfix::selectVersion(window, select);
        // Armed after the library is installed and saved, so that the fault meets the command
        // under test and not its preparation.
        if (fault)
            setFsFault(FsOp::RemoveDir, 1, EACCES);
        if (select.isEmpty()) {
            QVERIFY(
                !UiFixtures::action(window, QStringLiteral("removeVersionAction"))->isEnabled());
            return;
        }
        // runCommand compares the prompts at once, but the failure message contains the number of
        // entries left over, which can be counted only after the command has run. The comparison
        // is therefore done below, once {left} is known.
        vfix::runScripted(window, dialogs, steps, vars,
                          [&] { UI_TRIGGER(window, "removeVersionAction"); });
        if (QTest::currentTestFailed())
            return;
        // Counts files and folders at every depth, hidden ones included, to match the number in
        // the failure message. If the folder is gone the loop does not run and the count is 0.
        int left = 0;
        for (QDirIterator it(tmp->filePath(QStringLiteral("a")),
                             QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++left;
        vars.insert(QStringLiteral("left"), QString::number(left));
        QCOMPARE(vfix::summaries(dialogs), vfix::expandAll(prompts, vars));
        QCOMPARE(vfix::tableRows(window), vfix::diskRows(root));

        QCOMPARE(versionIds(window), ids);
        if (fault)
            QVERIFY(left > 0);
        QCOMPARE(window.workspace()->library().baseVersionId, base);
        // The same check against the file, so that a base cleared only in memory, or only on disk,
        // is noticed.
        QCOMPARE(loadLibrary(root).baseVersionId, base);
        QCOMPARE(QFileInfo::exists(tmp->filePath(QStringLiteral("a"))), !dirGone);
        QVERIFY(QFileInfo::exists(tmp->filePath(QStringLiteral("base"))));
        if (dirGone)
            QCOMPARE(window.statusBar()->currentMessage(),
                     QStringLiteral("已删除目录：%1")
                         .arg(QDir::toNativeSeparators(tmp->filePath(QStringLiteral("a")))));
        // When a record was removed, no other version may take over the selection, as the next
        // command would then act on a version the user did not pick.
        if (ids != QLatin1String("base,a"))
            QCOMPARE(UiFixtures::selectedVersionId(window), QString());
    }

    // "同时删除目录" never takes the version root or another version's folder with it: refused
    // before anything changes, and the record can still be removed alone.
    void removeDirectoryWhereOthersLive_data() {
        QTest::addColumn<QString>("path"); // of version "x", below {tmp}
        QTest::addColumn<QString>("text");

        // Shown when the folder is the version root or contains it. For the path "." both refusals
        // would apply, since {tmp} holds the root and the folder of A, and the row expects this
        // one, so the root has to be checked before the other versions.
        const QString rootText = QStringLiteral(
            "该目录就是版本根目录或包含版本根目录（版本库文件、清单和其他版本的快照都在其中），"
            "不能同时删除：\n{tmp}/%1\n\n如只需移除记录，请选择“仅移除记录”。");
        const QString otherText = QStringLiteral(
            "该目录与已登记版本 A 的目录重叠（相同、包含或位于其中），不能同时删除：\n{tmp}/%1\n\n"
            "版本 A 的目录：\n{tmp}/a\n\n如只需移除记录，请选择“仅移除记录”。");
        QTest::newRow("the version root") << "versions" << rootText.arg("versions");
        // Letter case and a trailing separator must not hide that this is the version root. The
        // message repeats the path as recorded, "VERSIONS/", and not the cleaned form.
        QTest::newRow("the version root, other letter case and a trailing separator")
            << "VERSIONS/" << rootText.arg("VERSIONS/");
        QTest::newRow("above the version root") << "." << rootText.arg(".");
        QTest::newRow("the folder of another version") << "a" << otherText.arg("a");
        QTest::newRow("above another version's folder") << "x" << otherText.arg("x");
        QTest::newRow("inside another version's folder") << "a/Mods" << otherText.arg("a/Mods");
    }

    void removeDirectoryWhereOthersLive() {
        QFETCH(QString, path);
        QFETCH(QString, text);

        VersionLibrary library = presetLibrary({"base"});
        if (path == QLatin1String("x")) {
            // "a" lives inside the folder of "x".
            QVERIFY(vfix::makeGame(tmp->filePath(QStringLiteral("x"))));
            QVERIFY(vfix::makeGame(tmp->filePath(QStringLiteral("x/a"))));
            library.versions.append(vfix::version(QStringLiteral("a"), QStringLiteral("A"),
                                                  tmp->filePath(QStringLiteral("x/a"))));
            // The shared text places version A directly below {tmp}, but in this row it lives in
            // x/a. The line break in the pattern limits the replacement to a path that ends there:
            // "{tmp}/a" becomes "{tmp}/x/a", and the line naming {tmp}/x stays as it is.
            text.replace(QStringLiteral("{tmp}/a\n"), QStringLiteral("{tmp}/x/a\n"));
        } else {
            // Takes over only the version entry, so the base id already set in `library` stays.
            // The call also creates the folder "a" on disk.
            library.versions.append(presetLibrary({"a"}).versions);
        }
        const QString xPath = QDir::cleanPath(tmp->path() + QLatin1Char('/') + path);
        VersionInfo x = vfix::version(QStringLiteral("x"), QStringLiteral("X"), xPath);
        // Replaces the cleaned path with the raw spelling, so that "." and the trailing slash
        // reach the command. With the cleaned form, the rows about unusual spellings would test
        // nothing new.
        x.path = QDir::toNativeSeparators(tmp->path() + QLatin1Char('/') + path);
        library.versions.append(x);

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, library);
        QVERIFY(saveLibrary(window.workspace()->library()));
        // The raw text of the file, compared after the refusal. It shows that nothing was
        // rewritten, which a comparison of the loaded versions alone could miss.
        const QString before = vfix::readAll(libraryFilePath(root));
        vfix::selectVersion(window, QStringLiteral("x"));
        const QString box =
            QStringLiteral("choice|删除版本|确定删除版本 X？\n\n“仅移除记录”不会删除"
                           "磁盘文件。\n“同时删除目录”会永久删除：\n{tmp}/%1")
                .arg(path);
        // The warning comes straight after the first choice, in place of the second confirmation.
        // The user is not asked to confirm a deletion that will not be carried out.
        runCommand(window, dialogs, "removeVersionAction",
                   Answers{Answer::click("同时删除目录"), Answer::warning()},
                   {box, "warning|删除版本|" + text});
        QCOMPARE(versionIds(window), QStringLiteral("base,a,x"));
        QCOMPARE(vfix::readAll(libraryFilePath(root)), before);
        QVERIFY(QFileInfo(tmp->filePath(QStringLiteral("base/7DaysToDie.exe"))).isFile());
        QVERIFY(QFileInfo(libraryFilePath(root)).isFile());
        QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("x"));

        // The record alone still goes.
        dialogs.reset();
        // The same record with the other choice: one dialog, no warning and no message about the
        // base, as X is not the base. The library file has to remain even when X's folder is the
        // version root.
        runCommand(window, dialogs, "removeVersionAction", Answers{Answer::click("仅移除记录")},
                   {box});
        QCOMPARE(versionIds(window), QStringLiteral("base,a"));
        QVERIFY(QFileInfo(libraryFilePath(root)).isFile());
    }

    // Folders on another volume than the base (a tmpfs of the child's own): nothing is
    // registered that could never be deduplicated without the user's consent.
    void otherVolume() {
        VFIX_NEED_OTHER_VOLUME("otherVolume");
        const QString far = vfix::otherVolumeDir() + QStringLiteral("/7 Days To Die V1.3");
        QVERIFY(vfix::makeGame(far));
        const QString farRoot = vfix::otherVolumeDir() + QStringLiteral("/versions");
        QVERIFY(QDir().mkpath(farRoot));
        vars.insert(QStringLiteral("far"), far);

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, presetLibrary({"base"}));
        QString sameVolume;
        // Checks the rule itself before the commands: it returns false and fills in a text with
        // both volume roots. That text then becomes {volumes}, so the dialogs below are expected
        // to pass it on unchanged.
        QVERIFY(!requireSameVolume(tmp->filePath(QStringLiteral("base")), far, &sameVolume));
        QCOMPARE(sameVolume,
                 QStringLiteral("两个目录不在同一卷（%1 与 %2）")
                     .arg(volumeRoot(tmp->filePath(QStringLiteral("base"))), volumeRoot(far)));
        vars.insert(QStringLiteral("volumes"), sameVolume);

        // The question about the volume comes before the label prompt. Answering No therefore ends
        // the command without a label being asked for and without a record.
        runCommand(
            window, dialogs, "addExistingAction", Answers{Answer::folder("{far}"), Answer::no()},
            {"folder|添加已有游戏目录||{root}",
             "question|添加版本|{volumes}\n\n与基准版本不在同一卷，无法去重，是否仍然登记？"});
        QCOMPARE(versionIds(window), QStringLiteral("base"));

        dialogs.reset();
        // Adding lets the user go ahead after a question, but a base on another volume is refused
        // outright, because hard links cannot cross volumes and no registered version could share
        // files with it. The old base has to stay.
        runCommand(
            window, dialogs, "chooseBaseAction",
            Answers{Answer::folder("{far}"), Answer::warning()},
            {"folder|指定基准版本目录||{root}",
             "warning|指定基准版本|基准目录必须与所有参与去重的版本位于同一卷：\n{volumes}"});
        QCOMPARE(versionIds(window), QStringLiteral("base"));
        QCOMPARE(window.workspace()->library().baseVersionId, QStringLiteral("base"));

        // A version root on the other volume cannot receive snapshots to share with the base.
        dialogs.reset();
        UiFixtures::editConfig(window, [&](AppConfig& c) { c.versionRoot = farRoot; });
        UiFixtures::editConfig(window, [&](AppConfig& c) { c.steamRoot = steam; });
        QString rootVolumes;
        QVERIFY(!requireSameVolume(tmp->filePath(QStringLiteral("base")), farRoot, &rootVolumes));
        vars.insert(QStringLiteral("rootVolumes"), rootVolumes);
        // The refusal follows the label and precedes the confirmation, so nothing has been copied
        // by then. The prompt starts empty because this test writes no manifest that could suggest
        // a label.
        runCommand(window, dialogs, "importSteamAction",
                   Answers{Answer::text("V1.4"), Answer::warning()},
                   {"text|导入 Steam 版本|版本标签（例如 V1.4）：",
                    "warning|导入版本|版本汇集目录与基准版本不在同一卷，无法进行硬链接去重：\n"
                    "{rootVolumes}"});
        QVERIFY(!QFileInfo::exists(farRoot + QStringLiteral("/7 Days To DieV1.4")));
    }
};

// Supplies main() for the test class. The moc file is included at the end because a class with
// Q_OBJECT defined in a .cpp file needs its generated code in the same file, after the class
// definition.
QUILL_TEST_MAIN_GUI(TestVersionCommands)
#include "test_version_commands.moc"
