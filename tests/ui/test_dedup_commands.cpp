// The dedup commands of the main window: dedup, verify, break links and the usage scan, driven
// through scripted dialogs on generated game folders.

#include "ScriptedDialogs.h"
#include "dedup/Manifest.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "library/VersionRules.h"
#include "quilltest.h"
#include "ui/MainWindow.h"
#include "ui/TaskBar.h"
#include "ui/VersionTableModel.h"
#include "version_fixture.h"

#include <QLabel>
#include <QSemaphore>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <cerrno>
#include <memory>

// The tests share one path: makePair() builds two equal game folders, pairLibrary() registers
// them, vfix::install() gives the library to a window and a version is selected. run() then
// triggers the command with its queued answers, and the results are read straight afterwards.
// Prompts are compared as "kind|title|text" summaries, while effects are checked on disk through
// link counts and manifests. The temporary folder, the library root and the placeholder values
// come from the WorkspaceState base.
class TestDedupCommands : public QObject, private vfix::WorkspaceState {
    Q_OBJECT

private:
    QString base; // tmp/base
    QString copy; // tmp/copy, identical to the base

    // `count` shared files below Data/Worlds plus one excluded file, the same in both folders.
    void makePair(int count) {
        QList<vfix::GameFile> files;
        // File i has 1000 + i bytes, so no two sizes are alike and a sum shows which files were
        // counted. makeGame adds a 7DaysToDie.exe of 11 bytes, so makePair(3) gives 4 shareable
        // files of 1000 + 1001 + 1002 + 11 = 3014 bytes.
        for (int i = 0; i < count; ++i)
            files.append({QStringLiteral("Data/Worlds/f%1.bin").arg(i, 2, 10, QLatin1Char('0')),
                          1000 + i, i});
        // Identical in both folders and still not shareable: if the command took it in, its 300
        // bytes would show in the expected savings and its link count would rise.
        files.append({QStringLiteral("Data/Config/items.xml"), 300, 99});
        QVERIFY(vfix::makeGame(base, files));
        QVERIFY(vfix::makeGame(copy, files));
    }

    // The order matters to callers: the base is entry 0 and the copy entry 1, and tests that need
    // more versions append them behind these two.
    VersionLibrary pairLibrary() const {
        VersionLibrary library;
        library.versions.append(
            vfix::version(QStringLiteral("base"), QStringLiteral("Base"), base));
        library.versions.append(
            vfix::version(QStringLiteral("copy"), QStringLiteral("Copy"), copy));
        library.baseVersionId = QStringLiteral("base");
        return library;
    }

    // Triggers the command's action (it must be enabled) and answers its dialogs.
    void run(MainWindow& window, ScriptedDialogs& dialogs, const char* command,
             const Answers& steps) {
        // The check sits inside the callback, so a disabled command is recorded as a failure and
        // not triggered. Tests whose command may be disabled look at isEnabled() themselves before
        // they call run().
        vfix::runScripted(window, dialogs, steps, vars, [&] {
            QAction* const command_ = UiFixtures::action(window, QString::fromLatin1(command));
            QVERIFY2(command_ && command_->isEnabled(), command);
            command_->trigger();
        });
    }

    // 1 means the file has its data to itself, 2 that one other name shares it. A file that cannot
    // be read gives -1, which matches no expected count.
    static int linkCount(const QString& path) {
        FileIdentity identity;
        return readFileIdentity(path, &identity) ? int(identity.linkCount) : -1;
    }

private Q_SLOTS:
    // openWorkspace() has to come first because it provides tmp. The two paths are just named
    // here; each test creates the folders it needs, so a test can also leave one out.
    void init() {
        QVERIFY(openWorkspace());
        base = tmp->filePath(QStringLiteral("base"));
        copy = tmp->filePath(QStringLiteral("copy"));
    }

    void cleanup() { closeWorkspace(); }

    // `damage` is what is broken before the window opens, `select` the id of the selected version,
    // empty for none, and `text` the refusal. In it, {tmp} stands for the temporary folder, which
    // does not exist yet when the rows are built.
    void dedupRefused_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("text");

        QTest::newRow("no base") << "no-base"
                                 << "copy"
                                 << "请先指定一个存在且完整的基准版本。";
        QTest::newRow("base folder missing") << "base-missing"
                                             << "copy"
                                             << "请先指定一个存在且完整的基准版本。";
        QTest::newRow("nothing selected") << ""
                                          << ""
                                          << "请先在版本表中选择一个非基准版本。";
        QTest::newRow("the base selected") << ""
                                           << "base"
                                           << "不能对基准版本自身执行去重，请选择其他版本。";
        QTest::newRow("Steam-managed version") << ""
                                               << "steam"
                                               << "该版本位于 Steam 管理范围，不能参与去重。";
        QTest::newRow("version folder missing") << ""
                                                << "gone"
                                                << "版本目录不存在：{tmp}/gone";
        QTest::newRow("version incomplete") << "copy-no-data"
                                            << "copy"
                                            << "目录不完整：Data";
        QTest::newRow("base incomplete") << "base-no-exe"
                                         << "copy"
                                         << "目录不完整：7DaysToDie.exe";
    }

    void dedupRefused() {
        QFETCH(QString, damage);
        QFETCH(QString, select);
        QFETCH(QString, text);
        makePair(2);
        VersionLibrary library = pairLibrary();
        // This folder is complete, so the Steam mark is the one thing that can refuse it. Without
        // makeGame the row could pass for a missing folder instead.
        VersionInfo steam = vfix::version(QStringLiteral("steam"), QStringLiteral("S"),
                                          tmp->filePath(QStringLiteral("steamapps/common/G")));
        QVERIFY(vfix::makeGame(steam.path));
        steam.volatileSource = true;
        library.versions.append(steam);
        library.versions.append(vfix::version(QStringLiteral("gone"), QStringLiteral("Gone"),
                                              tmp->filePath(QStringLiteral("gone"))));
        if (damage == QLatin1String("no-base"))
            library.baseVersionId.clear();
        if (damage == QLatin1String("base-missing"))
            QVERIFY(QDir(base).removeRecursively());
        // Just the Data folder goes, and the version's own folder stays. That passes a plain
        // existence check, so the refusal has to come from the check for completeness and name the
        // missing part.
        if (damage == QLatin1String("copy-no-data"))
            QVERIFY(QDir(copy + QStringLiteral("/Data")).removeRecursively());
        if (damage == QLatin1String("base-no-exe"))
            QVERIFY(QFile::remove(base + QStringLiteral("/7DaysToDie.exe")));

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, library);
        vfix::selectVersion(window, select);
        if (!UiFixtures::action(window, QStringLiteral("dedupAction"))->isEnabled()) {
            // Refused from the records alone: the command cannot be reached, and the rule that
            // disables it gives the refusal the command would show.
            const LinkVerdict verdict =
                checkLinkStep(window.workspace()->library(), LinkStep::Dedup,
                              UiFixtures::selectedVersionId(window), LinkDepth::Records);
            // The refusal may name a path with native separators, so they are turned into forward
            // slashes before the comparison with the expanded text.
            QCOMPARE(QDir::fromNativeSeparators(verdict.refusal), vfix::expand(text, vars));
            return;
        }
        run(window, dialogs, "dedupAction", Answers{Answer::warning()});
        QCOMPARE(vfix::summaries(dialogs),
                 QStringList{vfix::expand(QStringLiteral("warning|去重|") + text, vars)});
        // The refusal has to come before the analysis, which would have written a manifest for the
        // base.
        QVERIFY(!QFileInfo::exists(manifestPath(root, QStringLiteral("base"))));
    }

    // A version on another volume than the base is refused with both volume roots named.
    void dedupOtherVolume() {
        VFIX_NEED_OTHER_VOLUME("dedupOtherVolume");
        const QString far = vfix::otherVolumeDir() + QStringLiteral("/far");
        // Both folders are complete, so the differing volume is the one reason left to refuse.
        // Hard links cannot cross volumes.
        QVERIFY(vfix::makeGame(base) && vfix::makeGame(far));
        VersionLibrary library = pairLibrary();
        library.versions[1].path = far;

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, library);
        vfix::selectVersion(window, QStringLiteral("copy"));
        run(window, dialogs, "dedupAction", Answers{Answer::warning()});
        QCOMPARE(vfix::summaries(dialogs),
                 vfix::expandAll({QStringLiteral("warning|去重|两个目录不在同一卷（%1 与 %2）")
                                      .arg(volumeRoot(far), volumeRoot(base))},
                                 {}));
    }

    // Data functions run before init() creates the folders of a row, so the paths stay as {base}
    // and {copy} until the test expands them. The savings do not depend on the folder and are
    // filled in here at once.
    void dedupOutcomes_data() {
        QTest::addColumn<bool>("prelinked"); // every shared file already linked to the base
        QTest::addColumn<Answers>("steps");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<int>("linksAfter"); // link count of a shared file afterwards

        const QString confirm =
            QStringLiteral(
                "question|确认去重|基准：Base（{base}）\n目标：Copy（{copy}）\n\n可共享文件：4 "
                "个\n预计节省：%1\n已共享：0，"
                "内容不同：0，基准缺失：0\n\n执行后目标版本中这些文件将与基准共用同一份"
                "数据。是否继续？")
                .arg(formatSize(1000 + 1001 + 1002 + 11));
        // Five files are linked beforehand, but the report counts 4 as shared: items.xml is
        // excluded from the analysis and appears in none of its numbers.
        QTest::newRow("all already shared")
            << true << Answers{Answer::information()}
            << QStringList{"information|去重分析|没有可共享的文件。\n\n相同文件：0\n已共享：4\n内"
                           "容不同：0\n基准中缺失：0\n哈希失败：0"}
            << 2;
        QTest::newRow("confirmation declined")
            << false << Answers{Answer::no()} << QStringList{confirm} << 1;
        QTest::newRow("applied")
            << false << Answers{Answer::yes(), Answer::information()}
            << QStringList{confirm,
                           QStringLiteral("information|去重完成|已共享 4 个文件，节省 %1。")
                               .arg(formatSize(1000 + 1001 + 1002 + 11))}
            << 2;
    }

    void dedupOutcomes() {
        QFETCH(bool, prelinked);
        QFETCH(Answers, steps);
        QFETCH(QStringList, prompts);
        QFETCH(int, linksAfter);
        makePair(3);
        // The copy's file is removed first because a hard link cannot be created over an existing
        // name. linkFile takes the new name first and the existing file second; swapped, it would
        // look for its source where the file was just removed.
        if (prelinked) {
            const QStringList shared{"7DaysToDie.exe", "Data/Worlds/f00.bin", "Data/Worlds/f01.bin",
                                     "Data/Worlds/f02.bin", "Data/Config/items.xml"};
            for (const QString& rel : shared) {
                QVERIFY(QFile::remove(copy + QLatin1Char('/') + rel));
                QVERIFY(linkFile(copy + QLatin1Char('/') + rel, base + QLatin1Char('/') + rel));
            }
        }

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, pairLibrary());
        vfix::selectVersion(window, QStringLiteral("copy"));
        run(window, dialogs, "dedupAction", steps);
        QCOMPARE(
            vfix::summaries(dialogs),
            vfix::expandAll(prompts, {{QStringLiteral("base"), QDir::toNativeSeparators(base)},
                                      {QStringLiteral("copy"), QDir::toNativeSeparators(copy)}}));

        // f01 stands for all the shared files. Declining must leave it at 1, which shows that the
        // analysis and the question alone link nothing.
        QCOMPARE(linkCount(copy + QStringLiteral("/Data/Worlds/f01.bin")), linksAfter);
        // Excluded files are never linked by the command.
        QCOMPARE(linkCount(copy + QStringLiteral("/Data/Config/items.xml")), prelinked ? 2 : 1);
        // The analysis wrote both manifests whatever the user answered.
        QVERIFY(QFileInfo::exists(manifestPath(root, QStringLiteral("base"))));
        QVERIFY(QFileInfo::exists(manifestPath(root, QStringLiteral("copy"))));
        if (steps.contains(Answer::yes())) {
            // The scan that followed sees the shared bytes once.
            const UsageTotals& totals = window.workspace()->totals();
            QVERIFY(totals.valid);
            // Each folder holds 3014 + 300 = 3314 bytes, 6628 together. After linking, the 3014
            // shared bytes are stored once and items.xml twice, 3614 in all, so the difference is
            // again 3014, the saving the dialog announced.
            QCOMPARE(totals.logicalBytes - totals.physicalBytes, qint64(1000 + 1001 + 1002 + 11));
        }
    }

    // The analysis body is held back (the pool's only thread is busy) while the folder goes
    // away or the user cancels; then it runs.
    void analysisInterrupted_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<Answers>("steps");
        QTest::addColumn<QStringList>("prompts");
        QTest::newRow("base folder removed meanwhile")
            << false << Answers{Answer::warning()}
            << QStringList{"warning|去重分析失败|源目录或基准目录不存在"};
        QTest::newRow("cancelled: nothing said") << true << Answers() << QStringList();
    }

    void analysisInterrupted() {
        QFETCH(bool, cancel);
        QFETCH(Answers, steps);
        QFETCH(QStringList, prompts);
        makePair(2);
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, pairLibrary());
        vfix::selectVersion(window, QStringLiteral("copy"));

        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        // With one thread, held by the blocker below, the analysis can be queued but cannot begin.
        // That gives the test a fixed moment between the start of the task and the first line of
        // its body, without relying on timing.
        pool->setMaxThreadCount(1);
        QSemaphore started;
        QSemaphore release;
        pool->start([&] {
            started.release();
            release.acquire();
        });
        // Waits until the blocker really occupies the thread. Otherwise the analysis might be
        // taken up first and finish before the folder is removed or the task cancelled.
        started.acquire();
        // Whatever fails below, the pool gets its thread back.
        auto unblock = qScopeGuard([&] {
            release.release();
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        });
        vfix::queue(dialogs, steps, vars);
        // Triggered on its own instead of through run(), because the test has to act while the
        // task is still pending. The answers are queued beforehand, as the box may open as soon as
        // the task ends.
        UI_TRIGGER(window, "dedupAction");
        QVERIFY(window.isBusy());
        if (cancel)
            window.cancelTask();
        else
            QVERIFY(QDir(base).removeRecursively());
        // From here the test does the guard's work by hand, so the guard is dismissed. It waits
        // through the window instead of blocking on the pool, and the thread limit returns after
        // the task has ended.
        unblock.dismiss();
        release.release();
        VFIX_WAIT_IDLE(window);
        pool->setMaxThreadCount(threads);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(vfix::summaries(dialogs), prompts);
        // Both rows end before anything is recorded: an interrupted analysis must not leave a
        // manifest that a later command would take for a finished one.
        QVERIFY(!QFileInfo::exists(manifestPath(root, QStringLiteral("copy"))));
    }

    void applyFailuresListTen() {
        makePair(29); // 30 shareable files with the executable
        // Link attempts 1 to 25 fail and the rest go through, so of the 30 shareable files 25 fail
        // and 5 are linked. That is enough failures to exceed the ten that the box lists.
        for (int i = 1; i <= 25; ++i)
            setFsFault(FsOp::Link, i, EPERM);

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, pairLibrary());
        vfix::selectVersion(window, QStringLiteral("copy"));
        run(window, dialogs, "dedupAction", Answers{Answer::yes(), Answer::warning()});
        QCOMPARE(dialogs.prompts.size(), 2);
        const Prompt& box = dialogs.prompts.at(1);
        QCOMPARE(box.kind, PromptKind::Warning);
        QCOMPARE(box.title, QStringLiteral("去重完成但有错误"));
        // Five files were linked after the 25 failures; they carry the savings.
        QStringList shared{QStringLiteral("7DaysToDie.exe")};
        for (int i = 0; i < 29; ++i)
            shared.append(QStringLiteral("Data/Worlds/f%1.bin").arg(i, 2, 10, QLatin1Char('0')));
        qint64 savedBytes = 0;
        int linked = 0;
        // Which five files succeed depends on the order in which the command links them. The test
        // does not assume one: it finds them by their link count of 2 and adds up their sizes for
        // the expected saving.
        for (const QString& rel : shared) {
            const QString path = copy + QLatin1Char('/') + rel;
            if (linkCount(path) == 2) {
                savedBytes += QFileInfo(path).size();
                ++linked;
            }
        }
        QCOMPARE(linked, 5);
        const QStringList lines = box.text.split(QLatin1Char('\n'));
        QCOMPARE(lines.mid(0, 4),
                 (QStringList{QStringLiteral("成功：5"), QStringLiteral("失败：25"),
                              QStringLiteral("节省：") + formatSize(savedBytes), QString()}));
        // Three counts and an empty line, ten failures and one closing line make 15 lines. The
        // closing line accounts for the other 25 - 10 = 15 failures.
        QCOMPARE(lines.size(), 4 + 10 + 1);
        for (const QString& line : lines.mid(4, 10))
            QVERIFY2(line.contains(QStringLiteral("：")) && !line.startsWith(QLatin1String("...")),
                     qPrintable(line));
        QCOMPARE(lines.last(), QStringLiteral("... 其余 15 条已省略"));
    }

    void verify_data() {
        QTest::addColumn<QString>("setup"); // "no-base", "no-manifest", or a drift count
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("head");
        QTest::addColumn<bool>("omitted");

        QTest::newRow("no base") << "no-base"
                                 << "warning|校验基准"
                                 << "尚未设置基准版本。" << false;
        QTest::newRow("before any analysis")
            << "no-manifest"
            << "information|校验基准"
            << "尚未生成基准文件清单。\n请先对另一个版本执行一次“去重”分析。" << false;
        QTest::newRow("no drift") << "0"
                                  << "information|校验基准"
                                  << "清单共 3 项，未发现漂移。" << false;
        // 20 is the most the box lists. With exactly 20 there is no closing line; with 21, in the
        // next row, 20 are listed and the closing line speaks of 1 more.
        QTest::newRow("20 drifts: all listed")
            << "20"
            << "warning|基准漂移"
            << "检测到 20 个文件与清单不一致。\n基准被修改会影响所有共享这些文件的版本。\n\n"
            << false;
        QTest::newRow("21 drifts: 20 listed and one line for the rest")
            << "21"
            << "warning|基准漂移"
            << "检测到 21 个文件与清单不一致。\n基准被修改会影响所有共享这些文件的版本。\n\n"
            << true;
    }

    void verify() {
        QFETCH(QString, setup);
        QFETCH(QString, title);
        QFETCH(QString, head);
        QFETCH(bool, omitted);
        makePair(3);
        VersionLibrary library = pairLibrary();
        if (setup == QLatin1String("no-base"))
            library.baseVersionId.clear();
        const QString manifest = manifestPath(root, QStringLiteral("base"));
        bool ok = false;
        // For the two word setups toInt() gives 0 and sets ok to false. `ok` is thus what
        // separates "no-manifest" from a written manifest with 0 drifts, and no manifest is
        // written for the words.
        const int drifts = setup.toInt(&ok);
        if (ok) {
            // Three true entries, and `drifts` for files that are not there.
            Manifest entries;
            for (int i = 0; i < 3; ++i) {
                const QString rel =
                    QStringLiteral("Data/Worlds/f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
                const QFileInfo info(base + QLatin1Char('/') + rel);
                // Size and time are the file's real ones, but the hash is made up. The row without
                // drift therefore shows that a file whose size and time agree is accepted without
                // its content being compared with the hash.
                entries.insert(rel, {info.size(), info.lastModified().toMSecsSinceEpoch(),
                                     QByteArray(64, 'a')});
            }
            for (int i = 0; i < drifts; ++i)
                entries.insert(QStringLiteral("Gone/g%1.bin").arg(i), {5, 5, QByteArray(64, 'b')});
            writeManifest(manifest, base, entries);
            QVERIFY(QFileInfo::exists(manifest));
        }

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, library);
        if (!UiFixtures::action(window, QStringLiteral("verifyBaseAction"))->isEnabled()) {
            // Without a base the command cannot be reached.
            QVERIFY(window.workspace()->library().baseVersion() == nullptr);
            return;
        }
        // The kind of box is the first part of the expected title, so the same column decides
        // which answer is queued.
        run(window, dialogs, "verifyBaseAction",
            {title.startsWith(QLatin1String("warning")) ? Answer::warning()
                                                        : Answer::information()});
        QCOMPARE(dialogs.prompts.size(), 1);
        const QString seen = vfix::summary(dialogs.prompts.first());
        // These texts have no list of files and no advice after it, so the whole summary can be
        // compared at once.
        if (drifts == 0 || !ok) {
            QCOMPARE(seen, title + QLatin1Char('|') + head);
            return;
        }
        // The lines follow the verification's own order.
        QStringList lines;
        // The expected list comes from the same function the command relies on, so the test fixes
        // which entries are shown and where the list is cut, but not how the manifest is sorted.
        // The count is checked separately, so an empty result cannot pass.
        const QList<ManifestDrift> expected = verifyManifest(base, manifest).drifts;
        QCOMPARE(expected.size(), drifts);
        for (int i = 0; i < qMin(20, drifts); ++i)
            lines.append(expected.at(i).path + QStringLiteral("：文件缺失"));
        if (omitted)
            lines.append(QStringLiteral("... 其余 %1 项已省略").arg(drifts - 20));
        // Missing files are shared by nobody.
        QCOMPARE(seen, title + QLatin1Char('|') + head + lines.join(QLatin1Char('\n')) +
                           QStringLiteral("\n\n接下来：\n1. 恢复这些文件（或确认改动无误）后，再次"
                                          "“校验基准”。\n2. 没有其他版本与基准共用这些文件，无需"
                                          "解除链接。"));
    }

    // A base file changed in place changes every version linked to it: the box names them and
    // the base's row says it drifted until a verification finds the base as its manifest says.
    void driftNamesTheSharingVersionsAndMarksTheBase() {
        makePair(2);
        const QString rel = QStringLiteral("Data/Worlds/f00.bin");
        // The copy shares f00 by a link, while Third, below, has equal bytes in a file of its own.
        // The box must name Copy and leave out Third, which tells real sharing from equal content.
        QVERIFY(QFile::remove(copy + QLatin1Char('/') + rel));
        QVERIFY(linkFile(copy + QLatin1Char('/') + rel, base + QLatin1Char('/') + rel));
        const QString third = tmp->filePath(QStringLiteral("third"));
        QVERIFY(vfix::makeGame(third, {{rel, 1000, 0}})); // the same bytes, its own file
        VersionLibrary library = pairLibrary();
        library.versions.append(
            vfix::version(QStringLiteral("third"), QStringLiteral("Third"), third));
        const QString manifest = manifestPath(root, QStringLiteral("base"));
        const QFileInfo info(base + QLatin1Char('/') + rel);
        const qint64 mtime = info.lastModified().toMSecsSinceEpoch();
        // The recorded time is five seconds before the real one and the size is right, so the
        // single drift is reported as a changed time. The file itself stays untouched, which lets
        // the second half undo the drift by rewriting the manifest.
        writeManifest(manifest, base, {{rel, {info.size(), mtime - 5000, QByteArray(64, 'a')}}});

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, library);
        const QTableView* table = UiFixtures::versionTable(window);
        const int baseRow = UiFixtures::versionRow(window, QStringLiteral("base"));
        // Checked before the verification as well, so that the drift shown later is known to come
        // from the command and not from installing the library.
        QCOMPARE(UiFixtures::cell(table, baseRow, VersionTableModel::Status),
                 QStringLiteral("基准；就绪"));
        run(window, dialogs, "verifyBaseAction", {Answer::warning()});
        QCOMPARE(
            vfix::summary(dialogs.prompts.last()),
            QStringLiteral("warning|基准漂移|检测到 1 个文件与清单不一致。\n基准被修改会影响所有"
                           "共享这些文件的版本。\n\nData/Worlds/f00.bin：修改时间变化\n\n接下来："
                           "\n1. 恢复这些文件（或确认改动无误）后，再次“校验基准”。\n2. 对共用"
                           "这些文件的版本执行“解除链接”，使它们不再随基准改变：Copy。"));
        QCOMPARE(UiFixtures::cell(table, baseRow, VersionTableModel::Status),
                 QStringLiteral("基准；漂移 1 个文件"));
        QVERIFY(UiFixtures::cell(table, baseRow, VersionTableModel::Status, Qt::ToolTipRole)
                    .startsWith(QStringLiteral("上次“校验基准”发现 1 个文件与基准清单不一致")));
        // The copy shares the changed file and still reads as ready: the drift mark belongs to the
        // base, whose manifest is the one verified.
        QCOMPARE(UiFixtures::cell(table, UiFixtures::versionRow(window, QStringLiteral("copy")),
                                  VersionTableModel::Status),
                 QStringLiteral("就绪"));

        // The base as its manifest says again: ready.
        writeManifest(manifest, base, {{rel, {info.size(), mtime, QByteArray(64, 'a')}}});
        // Clears the script and the recorded prompts of the first run, so the second verification
        // is judged by its own box.
        dialogs.reset();
        run(window, dialogs, "verifyBaseAction", {Answer::information()});
        QCOMPARE(UiFixtures::cell(table, baseRow, VersionTableModel::Status),
                 QStringLiteral("基准；就绪"));
    }

    // "校验基准" is a task: its progress reaches the task bar, and its cancel button stops it with
    // no box; a manifest that cannot be read is an error box, not "no drift".
    void verifyAsTask_data() {
        // The modes share one manifest of 500 entries for files that do not exist, unless it is
        // damaged. Run to its end the task must report drift, cancelled it must stay silent, and
        // unreadable it must fail.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("prompt"); // empty: none
        QTest::newRow("runs") << "run"
                              << "warning|基准漂移";
        QTest::newRow("cancelled") << "cancel"
                                   << "";
        QTest::newRow("unreadable") << "damaged"
                                    << "warning|校验基准失败";
    }
    void verifyAsTask() {
        QFETCH(QString, mode);
        QFETCH(QString, prompt);
        makePair(3);
        const QString manifest = manifestPath(root, QStringLiteral("base"));
        Manifest entries;
        for (int i = 0; i < 500; ++i)
            entries.insert(QStringLiteral("Gone/g%1.bin").arg(i), {5, 5, QByteArray(64, 'b')});
        writeManifest(manifest, base, entries);
        if (mode == QLatin1String("damaged")) {
            QFile file(manifest);
            // Truncating leaves just these nine bytes, the beginning of a JSON object with no
            // value and no end. The file still exists, so this is not the case of a manifest that
            // was never written.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write("{\"root\": "), qint64(9));
        }

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, pairLibrary());
        TaskRunner* runner = window.findChild<TaskBar*>()->taskRunner();
        // Both spies are attached before the command starts; signals sent earlier than that would
        // be lost, and the first progress text is one of the things checked.
        QSignalSpy progress(runner, &TaskRunner::progress);
        QSignalSpy completed(runner, &TaskRunner::completed);
        // Pressed as the task starts, before its body runs: the body sees the request at once.
        if (mode == QLatin1String("cancel"))
            connect(runner, &TaskRunner::started, &window,
                    [&] { UiFixtures::cancelButton(window)->click(); });
        // When cancelled, the script is empty, so a box of any kind would count as a deviation
        // from it.
        run(window, dialogs, "verifyBaseAction",
            prompt.isEmpty() ? Answers{} : Answers{Answer::warning()});
        QCOMPARE(completed.size(), 1);
        const auto outcome = completed.at(0).at(0).value<TaskOutcome>();
        QStringList seen;
        // Keeps the first two parts, kind and title. The text is left out here because for 500
        // drifts it is long, and the tests above cover it.
        for (const auto& p : dialogs.prompts)
            seen.append(vfix::summary(p).section(QLatin1Char('|'), 0, 1));
        QCOMPARE(seen, prompt.isEmpty() ? QStringList() : QStringList{prompt});
        if (mode == QLatin1String("run")) {
            QCOMPARE(outcome, TaskOutcome::success());
            // The number of reports is left open beyond a first and a last one: the first has to
            // name entry 1 of 500, and the last has to reach 100 percent.
            QVERIFY(progress.size() >= 2);
            QCOMPARE(progress.first().at(1).toString(), QStringLiteral("校验基准 1/500"));
            QCOMPARE(progress.last().at(0).toInt(), 100);
        } else if (mode == QLatin1String("cancel")) {
            QCOMPARE(outcome, TaskOutcome::cancel());
            // The request is in place before the body runs, so the body must look for it before it
            // reports its first entry.
            QVERIFY(progress.isEmpty());
        } else {
            QVERIFY(outcome.failed());
            QVERIFY2(outcome.error.startsWith(QStringLiteral("基准文件清单已损坏")),
                     qPrintable(outcome.error));
        }
    }

    void breakLinks_data() {
        QTest::addColumn<QString>("select");
        QTest::addColumn<bool>("fault");
        QTest::addColumn<qint64>("room"); // free bytes the volume reports; -1: it cannot be read
        QTest::addColumn<Answers>("steps");
        // The last prompt ("*" at the end for a prefix); {need} and {room} are the two linked
        // files' bytes and the room, formatted.
        QTest::addColumn<QString>("last");
        // Counted on the base's f00.bin. 2 means the copy still shares it, 1 that the link is
        // broken, whichever of the two versions was unlinked.
        QTest::addColumn<int>("linksAfter");

        const qint64 plenty = qint64(64) << 30;
        const char* question =
            "question|解除链接|将把版本 Copy 中所有链接数大于 1 的文件（2 个）复制为独立副本。\n\n"
            "这会恢复该版本的独立性，但需要额外 {need} 磁盘空间，所在卷可用 {room}，并可能需要较长"
            "时间。\n是否继续？";
        QTest::newRow("nothing selected") << "" << false << plenty << Answers{Answer::warning()}
                                          << "warning|解除链接|请选择一个存在的版本。" << 2;
        QTest::newRow("folder missing") << "gone" << false << plenty << Answers{Answer::warning()}
                                        << "warning|解除链接|请选择一个存在的版本。" << 2;
        QTest::newRow("declined") << "copy" << false << plenty << Answers{Answer::no()} << question
                                  << 2;
        QTest::newRow("unlinked, then scanned")
            << "copy" << false << plenty << Answers{Answer::yes(), Answer::information()}
            << "information|解除链接|已解除 2 个文件的链接。" << 1;
        // Breaking both links needs 1000 + 1001 = 2001 bytes. Exactly that much room is enough;
        // the next row has 2000 and is refused before any question, with 1 B to free.
        QTest::newRow("exactly the room it needs")
            << "copy" << false << qint64(2001) << Answers{Answer::yes(), Answer::information()}
            << "information|解除链接|已解除 2 个文件的链接。" << 1;
        QTest::newRow("one byte short: refused, nothing asked")
            << "copy" << false << qint64(2000) << Answers{Answer::warning()}
            << "warning|解除链接|解除链接需要 {need} 可用空间（2 个共享文件将各自复制一份），所在卷"
               "只剩 {room}。\n请先腾出至少 1 B 再试。"
            << 2;
        QTest::newRow("room unknown: asked, saying so")
            << "copy" << false << qint64(-1) << Answers{Answer::no()}
            << "question|解除链接|将把版本 Copy 中所有链接数大于 1 的文件（2 个）复制为独立副本。"
               "\n\n这会恢复该版本的独立性，但需要额外 {need} 磁盘空间（无法读取 {copy} 所在卷的"
               "可用空间：{eio}），并可能需要较长时间。\n是否继续？"
            << 2;
        // The lone version has nothing to unlink, and the 2 at the end shows that the pair's links
        // were left alone.
        QTest::newRow("nothing linked")
            << "lone" << false << plenty << Answers{Answer::information()}
            << "information|解除链接|版本 Lone 中没有链接数大于 1 的文件，无需解除链接。" << 2;
        QTest::newRow("the base may be unlinked too")
            << "base" << false << plenty << Answers{Answer::yes(), Answer::information()}
            << "information|解除链接|已解除 2 个文件的链接。" << 1;
        // The first copy fails and the second succeeds, hence one file in each count. f00 keeps
        // its 2 links, so this row also depends on f00 being handled before f01.
        QTest::newRow("copy fails")
            << "copy" << true << plenty << Answers{Answer::yes(), Answer::warning()}
            << "warning|解除链接失败|已解除 1 个文件的链接，1 个文件未能解除*" << 2;
    }

    void breakLinks() {
        QFETCH(QString, select);
        QFETCH(bool, fault);
        QFETCH(qint64, room);
        QFETCH(Answers, steps);
        QFETCH(QString, last);
        QFETCH(int, linksAfter);
        makePair(2);
        // Just these two files are linked. The executable and items.xml are equal in both folders
        // but separate files, so the question has to speak of 2 files and not of 4.
        for (const QString& rel :
             {QStringLiteral("Data/Worlds/f00.bin"), QStringLiteral("Data/Worlds/f01.bin")}) {
            QVERIFY(QFile::remove(copy + QLatin1Char('/') + rel));
            QVERIFY(linkFile(copy + QLatin1Char('/') + rel, base + QLatin1Char('/') + rel));
        }
        const QString lone = tmp->filePath(QStringLiteral("lone"));
        QVERIFY(vfix::makeGame(lone, {{QStringLiteral("Data/a.bin"), 500, 1}}));
        VersionLibrary library = pairLibrary();
        library.versions.append(vfix::version(QStringLiteral("gone"), QStringLiteral("Gone"),
                                              tmp->filePath(QStringLiteral("gone"))));
        library.versions.append(
            vfix::version(QStringLiteral("lone"), QStringLiteral("Lone"), lone));
        if (fault)
            setFsFault(FsOp::Copy, 1, ENOSPC);
        // The free space is dictated, so the rows do not depend on the disk the tests run on. For
        // -1 the query itself fails with EIO, which is a different case from a volume that reports
        // little room.
        if (room >= 0)
            setFreeSpaceFault(room);
        else
            setFsFault(FsOp::FreeSpace, 1, EIO);
        last = vfix::expand(last, {{QStringLiteral("need"), formatSize(1000 + 1001)},
                                   {QStringLiteral("room"), formatSize(room)},
                                   {QStringLiteral("copy"), QDir::toNativeSeparators(copy)},
                                   {QStringLiteral("eio"), systemErrorText(EIO)}});

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, library);
        vfix::selectVersion(window, select);
        if (select == QLatin1String("") || select == QLatin1String("gone")) {
            // No existing version selected: the command cannot be reached.
            QVERIFY(!UiFixtures::action(window, QStringLiteral("breakLinksAction"))->isEnabled());
            return;
        }
        run(window, dialogs, "breakLinksAction", steps);
        const QString seen = vfix::summary(dialogs.prompts.last());
        // The star marks a text compared by its beginning, because what follows the counts is not
        // fixed by the row. chopped(1) drops the star itself.
        if (last.endsWith(QLatin1Char('*')))
            QVERIFY2(seen.startsWith(last.chopped(1)), qPrintable(seen));
        else
            QCOMPARE(seen, last);
        // Read from the base's side, which works for every row: breaking the link from either
        // version leaves this file with a single name.
        QCOMPARE(linkCount(base + QStringLiteral("/Data/Worlds/f00.bin")), linksAfter);
        if (linksAfter == 1) {
            // The scan that followed finds nothing shared any more.
            QVERIFY(window.workspace()->totals().valid);
            // Nothing is shared between the folders any more, so the bytes stored equal the sum of
            // the file sizes.
            QCOMPARE(window.workspace()->totals().physicalBytes,
                     window.workspace()->totals().logicalBytes);
        }
    }

    void scanWritesSizes() {
        QVERIFY(vfix::makeGame(copy, {{QStringLiteral("Data/a.bin"), 2000, 1}}));
        // An existing folder without files, unlike "gone", whose folder is not created. The scan
        // visits the first and skips the second, and the two must end up different.
        QVERIFY(QDir().mkpath(tmp->filePath(QStringLiteral("hollow"))));
        VersionLibrary library;
        library.versions.append(
            vfix::version(QStringLiteral("copy"), QStringLiteral("Copy"), copy));
        VersionInfo gone = vfix::version(QStringLiteral("gone"), QStringLiteral("Gone"),
                                         tmp->filePath(QStringLiteral("gone")));
        // Old values no scan of these folders could produce, so finding them afterwards shows that
        // they were kept and not measured again.
        gone.logicalBytes = 123;
        gone.fileCount = 4;
        library.versions.append(gone);
        VersionInfo hollow = vfix::version(QStringLiteral("hollow"), QStringLiteral("Hollow"),
                                           tmp->filePath(QStringLiteral("hollow")));
        hollow.logicalBytes = 55;
        hollow.fileCount = 3;
        library.versions.append(hollow);

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, library);
        // Set in the workspace after the install, so these are the values in memory when the scan
        // starts. The 77 has to survive, while the 99 has to give way to -1.
        window.workspace()->updateLibrary([](VersionLibrary& changed) {
            changed.versions[1].physicalBytes = 77;
            changed.versions[2].physicalBytes = 99;
        });
        UiFixtures::versionPanel(window)->scanStatistics();
        VFIX_WAIT_IDLE(window);
        QVERIFY(dialogs.prompts.isEmpty());

        // The data file plus the 11 bytes of the executable, 2011 in two files. Nothing is linked,
        // so logical and physical size agree.
        const qint64 copyBytes = 2000 + 11;
        const VersionLibrary& scanned = window.workspace()->library();
        const VersionInfo& c = scanned.versions.at(0);
        const VersionInfo& g = scanned.versions.at(1);
        const VersionInfo& h = scanned.versions.at(2);
        QCOMPARE((QList<qint64>{c.logicalBytes, c.fileCount, c.physicalBytes}),
                 (QList<qint64>{copyBytes, 2, copyBytes}));
        // Not scanned (its folder is missing): everything kept.
        QCOMPARE((QList<qint64>{g.logicalBytes, g.fileCount, g.physicalBytes}),
                 (QList<qint64>{123, 4, 77}));
        // Scanned without files: sizes kept, physical usage unknown.
        QCOMPARE((QList<qint64>{h.logicalBytes, h.fileCount, h.physicalBytes}),
                 (QList<qint64>{55, 3, -1}));
        QVERIFY(window.workspace()->totals().valid);
        // All three versions are counted, but the sums hold just what the scan found: 2011 bytes
        // and 2 files, without the 123 and 55 kept from before. Both %1 are replaced by the one
        // arg() call.
        QCOMPARE(UiFixtures::label(window, QStringLiteral("summaryLabel"))->text(),
                 QStringLiteral("版本 3 个；逻辑合计 %1；物理占用 %1；共享节省 0 B；文件 2 个")
                     .arg(formatSize(copyBytes)));
        // The table is compared with the library as stored on disk, so the scan has to save its
        // sizes and not merely show them.
        QCOMPARE(vfix::tableRows(window), vfix::diskRows(root));
        // Column 5 is the physical size, where the -1 of the hollow version appears as a dash and
        // not as a negative size.
        QCOMPARE(UiFixtures::cell(UiFixtures::versionTable(window), 2, 5), QStringLiteral("-"));
        QCOMPARE(UiFixtures::cell(UiFixtures::versionTable(window), 0, 5), formatSize(copyBytes));
    }

    void scanSkipsWithoutFolders() {
        VersionLibrary library;
        library.versions.append(vfix::version(QStringLiteral("gone"), QStringLiteral("Gone"),
                                              tmp->filePath(QStringLiteral("gone"))));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        UiFixtures::versionPanel(window)->scanStatistics(); // empty library
        // Checked without waiting: with nothing to scan, no task may start at all. The totals also
        // stay invalid at the end, since a valid total of zero would pass for a measured result.
        QVERIFY(!window.isBusy());
        vfix::install(window, root, library);
        UiFixtures::versionPanel(window)->scanStatistics(); // no folder exists
        QVERIFY(!window.isBusy());
        QVERIFY(!window.workspace()->totals().valid);
    }

    // A scan that ends after the library was replaced (another version root) is dropped.
    void scanOfReplacedLibraryDropped() {
        QVERIFY(vfix::makeGame(copy));
        VersionLibrary library;
        library.versions.append(
            vfix::version(QStringLiteral("copy"), QStringLiteral("Copy"), copy));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, library);
        // No wait follows here on purpose. The scan is still running when the settings and the
        // library are replaced below, and VFIX_WAIT_IDLE then lets it end against the new library.
        UiFixtures::versionPanel(window)->scanStatistics();
        QVERIFY(window.isBusy());
        const QString otherRoot = tmp->filePath(QStringLiteral("other"));
        AppConfig config = window.workspace()->config();
        config.versionRoot = otherRoot;
        window.workspace()->setConfig(config);
        VersionLibrary other = loadLibrary(otherRoot);
        // The new library has a version of the same id and the same folder, so a result matched by
        // id or path would fit it. It has to be dropped because the library it was measured for is
        // gone.
        other.versions.append(vfix::version(QStringLiteral("copy"), QStringLiteral("Copy"), copy));
        other.versions[0].exists = true;
        window.workspace()->setLibrary(other);
        VFIX_WAIT_IDLE(window);
        QVERIFY(!window.workspace()->totals().valid);
        QCOMPARE(window.workspace()->library().versions.at(0).physicalBytes, qint64(-1));
        // The dropped scan must not save either: a write at this point would create a library file
        // under the new root.
        QVERIFY(!QFileInfo::exists(libraryFilePath(otherRoot)));
    }
};

QUILL_TEST_MAIN_GUI(TestDedupCommands)
#include "test_dedup_commands.moc"
