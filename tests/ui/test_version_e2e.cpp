// One user session through the real window and its buttons: import a Steam installation, add a
// second copy, dedup it, verify the base before and after touching it, break the links again and
// remove the copy with its folder. After every step library.json says what the table shows.

#include "ScriptedDialogs.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "quilltest.h"
#include "ui/MainWindow.h"
#include "version_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The Steam installation; the copy differs in three files and has one of its own.
const QList<vfix::GameFile> kSteamFiles{
    {QStringLiteral("7DaysToDie_Data/sharedassets0.assets"), 1536 * 1024, 1},
    {QStringLiteral("7DaysToDie_Data/resources.assets"), 1024 * 1024, 2},
    {QStringLiteral("Data/Worlds/Navezgane/main.ttw"), 400 * 1024, 3},
    {QStringLiteral("Data/Bundles/a.bundle"), 600 * 1024, 4},
    {QStringLiteral("Data/Config/items.xml"), 40 * 1024, 5}, // excluded
    {QStringLiteral("Mods/readme.txt"), 1024, 6},            // excluded
    {QStringLiteral("boot.config"), 100, 7},                 // excluded
    {QStringLiteral("Data/Worlds/Navezgane/prefabs.xml"), 20 * 1024, 8},
    {QStringLiteral("Data/Bundles/b.bundle"), 300 * 1024, 9},
};
const int kExeSize = 11; // written by vfix::makeGame

// The copy is derived from the Steam list by position: index 7 is prefabs.xml and index 8 is
// b.bundle. Inserting or reordering entries before them in kSteamFiles would silently alter other
// files and upset the counts expected in the session. The append must come after these edits or go
// at the end, as here, so the indexes hold.
QList<vfix::GameFile> copyFiles() {
    QList<vfix::GameFile> files = kSteamFiles;
    files[7].seed = 80;         // same size, new content
    files[8].size = 310 * 1024; // new size
    files.append({QStringLiteral("Data/Bundles/new.bundle"), 50 * 1024, 10}); // not in the base
    return files;
}

// Adds the executable, which is not in the lists. The base comes to 3,921 KiB + 111 B; the copy to
// 3,981 KiB + 111 B, from 10 KiB more in b.bundle and 50 KiB in new.bundle.
qint64 treeBytes(const QList<vfix::GameFile>& files) {
    qint64 sum = kExeSize;
    for (const vfix::GameFile& file : files)
        sum += file.size;
    return sum;
}

// -1 marks an unreadable file. It can't equal a real link count, so a missing file fails the
// comparison instead of passing as unlinked.
int linkCount(const QString& path) {
    FileIdentity identity;
    return readFileIdentity(path, &identity) ? int(identity.linkCount) : -1;
}

} // namespace

// The six steps share one window, one dialog script and one version root, and each starts from
// what the one before left on disk. They can't be reordered or run alone: breaking links, for
// instance, needs the links made by the dedup.
class TestVersionE2e : public QObject {
    Q_OBJECT

private:
    // Presses a window button with scripted answers and waits for every task it started.
    void press(MainWindow& window, ScriptedDialogs& dialogs, QPushButton* button,
               const Answers& steps, const QStringList& expected,
               const QMap<QString, QString>& vars) {
        // Starts each press with a fresh script, so the prompts compared below belong to this
        // press alone.
        dialogs.reset();
        QVERIFY2(button->isEnabled(), qPrintable(button->text()));
        // The answers are expanded from vars in here, while the expected prompts are expanded
        // separately below. Control returns once the window is idle, so the comparisons see the
        // final state.
        vfix::runScripted(window, dialogs, steps, vars, [button] { button->click(); });
        // A failed QVERIFY inside runScripted returns only from runScripted; without this check
        // the comparisons below would run on a half-finished command.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(vfix::summaries(dialogs), vfix::expandAll(expected, vars));
        // What the window shows is what library.json says.
        QCOMPARE(vfix::tableRows(window), vfix::diskRows(window.workspace()->config().versionRoot));
    }

    static void selectRow(MainWindow& window, const QString& id) {
        QVERIFY(UiFixtures::selectVersion(window, id));
    }

    // Builds the summary line from expected numbers, using the same formatSize as the table rows.
    // The saving is logical minus physical, held at 0 if physical is the larger. The numbers are
    // turned into strings first because this form of arg() takes strings only and fills all the
    // places in one pass.
    static QString statsSummary(int versions, qint64 logical, qint64 physical, int files) {
        return QStringLiteral("版本 %1 个；逻辑合计 %2；物理占用 %3；共享节省 %4；文件 %5 个")
            .arg(QString::number(versions), formatSize(logical), formatSize(physical),
                 formatSize(qMax<qint64>(0, logical - physical)), QString::number(files));
    }

private Q_SLOTS:
    // Both rows run the same session; only the folder names differ. Each copy name has to contain
    // "V2.0", since step 2 expects that label to be proposed for the folder.
    void session_data() {
        QTest::addColumn<QString>("rootName");
        QTest::addColumn<QString>("steamName");
        QTest::addColumn<QString>("copyName");
        QTest::newRow("plain paths") << "versions"
                                     << "SteamLibrary"
                                     << "7 Days To Die V2.0";
        QTest::newRow("spaces and Chinese") << "我的 版本 根目录"
                                            << "Steam 游戏库"
                                            << "7 Days To Die V2.0 副本 甲";
    }

    void session() {
        QFETCH(QString, rootName);
        QFETCH(QString, steamName);
        QFETCH(QString, copyName);
        // Has to come before the window is made: a settings file left by another run would
        // otherwise be loaded at start-up.
        vfix::removeSettingsFile();
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString root = tmp.filePath(rootName);
        const QString steam =
            tmp.filePath(steamName + QStringLiteral("/steamapps/common/7 Days To Die"));
        // The folder the import is expected to create: the source folder's name followed directly
        // by the label typed in step 1.
        const QString snapshot = root + QStringLiteral("/7 Days To DieV1.4");
        const QString copy = root + QLatin1Char('/') + copyName;
        QVERIFY(QDir().mkpath(root));
        QVERIFY(vfix::makeGame(steam, kSteamFiles));
        // The manifest lies in steamapps, two levels above the game's files. Its buildid is the
        // value the imported version must carry in step 1.
        QVERIFY(vfix::writeFile(
            tmp.filePath(steamName + QStringLiteral("/steamapps/appmanifest_251570.acf")),
            "\"AppState\"\n{\n\t\"appid\"\t\t\"251570\"\n\t\"buildid\"\t\t"
            "\"18311234\"\n}\n"));
        const qint64 baseBytes = treeBytes(kSteamFiles);
        const qint64 copyBytes = treeBytes(copyFiles());
        // One more than the list for the executable: 10 files in the base, 11 in the copy.
        const int baseFiles = int(kSteamFiles.size()) + 1;
        const int copyFileCount = int(copyFiles().size()) + 1;
        // Shared: the executable and the first four files; three excluded, two differ, one new.
        const qint64 saved = kExeSize + 1536 * 1024 + 1024 * 1024 + 400 * 1024 + 600 * 1024;
        // Values for the {name} places in answers and expected prompts. Paths are spelled with
        // '/', as the summaries are compared that way on Windows too.
        const QMap<QString, QString> vars{{QStringLiteral("root"), root},
                                          {QStringLiteral("steam"), steam},
                                          {QStringLiteral("snapshot"), snapshot},
                                          {QStringLiteral("copy"), copy},
                                          {QStringLiteral("baseBytes"), formatSize(baseBytes)},
                                          {QStringLiteral("saved"), formatSize(saved)}};

        ScriptedDialogs dialogs;
        // Declared after dialogs, so it is destroyed first and never outlives the object it was
        // given.
        MainWindow window(&dialogs);
        vfix::install(window, root);
        UiFixtures::editConfig(window, [&](AppConfig& c) { c.steamRoot = steam; });

        // 1. Import the Steam installation: it becomes the base, with Steam's build id.
        press(window, dialogs, UiFixtures::namedButton(window, QStringLiteral("importSteamButton")),
              Answers{Answer::text("V1.4"), Answer::yes(), Answer::information()},
              {"text|导入 Steam 版本|版本标签（例如 V1.4）：",
               "question|确认导入|将把以下完整游戏目录复制为独立版本快照：\n\n源：{steam}\n目标："
               "{snapshot}\n\n约 20GB，可能需要数分钟。是否继续？",
               QStringLiteral("information|导入完成|已导入 V1.4\n\n路径：{snapshot}\n文件：%1 个\n"
                              "大小：{baseBytes}")
                   .arg(baseFiles)},
              vars);
        // Read afresh from disk, so these checks don't depend on what the window holds in memory.
        // The id is the label in lower case.
        VersionLibrary disk = loadLibrary(root);
        QCOMPARE(disk.baseVersionId, QStringLiteral("v1.4"));
        QCOMPARE(disk.versions.size(), 1);
        QCOMPARE(disk.versions.at(0).steamBuildId, QStringLiteral("18311234"));
        QCOMPARE(disk.versions.at(0).path, QDir::toNativeSeparators(snapshot));
        // Physical equals logical: the snapshot is a real copy that shares nothing with another
        // version.
        QCOMPARE(UiFixtures::label(window, QStringLiteral("summaryLabel"))->text(),
                 statsSummary(1, baseBytes, baseBytes, baseFiles));

        // 2. Add a second, mostly identical copy.
        QVERIFY(vfix::makeGame(copy, copyFiles()));
        // The last field of the text prompt is its initial value, "V2.0", found even when more
        // words follow it in the folder's name.
        press(window, dialogs, UiFixtures::namedButton(window, QStringLiteral("addExistingButton")),
              Answers{Answer::folder("{copy}"), Answer::text("V2.0")},
              {"folder|添加已有游戏目录||{root}", "text|添加版本|版本标签（例如 V1.4）：|V2.0"},
              vars);
        QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("v2.0"));
        // Identical content alone saves nothing: until the files are linked, both copies count in
        // full, 21 files together.
        QCOMPARE(UiFixtures::label(window, QStringLiteral("summaryLabel"))->text(),
                 statsSummary(2, baseBytes + copyBytes, baseBytes + copyBytes,
                              baseFiles + copyFileCount));

        // 3. Dedup it: the analysis numbers, the apply, and the scan's savings.
        selectRow(window, QStringLiteral("v2.0"));
        // The copy's 11 files split into 5 shareable, 2 with other content (prefabs.xml,
        // b.bundle), 1 absent from the base (new.bundle) and 3 excluded, which the question
        // doesn't mention.
        press(window, dialogs, UiFixtures::namedButton(window, QStringLiteral("dedupButton")),
              Answers{Answer::yes(), Answer::information()},
              {"question|确认去重|基准：V1.4（{snapshot}）\n目标：V2.0（{copy}）\n\n可共享文件：5 "
               "个\n预计节省：{saved}\n已共"
               "享：0，内容不同：2，基准缺失：1\n\n执行后目标版本中这些文件将与基准共用同一份数据。"
               "是否继续？",
               "information|去重完成|已共享 5 个文件，节省 {saved}。"},
              vars);
        // Two names for one file: the snapshot's and the copy's. items.xml is identical in both
        // but excluded, so it keeps its single link.
        QCOMPARE(linkCount(copy + QStringLiteral("/Data/Bundles/a.bundle")), 2);
        QCOMPARE(linkCount(copy + QStringLiteral("/Data/Config/items.xml")), 1);
        QVERIFY(window.workspace()->totals().physicalBytes <
                window.workspace()->totals().logicalBytes);
        QCOMPARE(UiFixtures::label(window, QStringLiteral("summaryLabel"))->text(),
                 statsSummary(2, baseBytes + copyBytes, baseBytes + copyBytes - saved,
                              baseFiles + copyFileCount));
        QVERIFY(UiFixtures::label(window, QStringLiteral("summaryLabel"))
                    ->text()
                    .contains(QStringLiteral("共享节省 ") + formatSize(saved)));

        // 4. Verify the base: clean; then touch one of its files and verify again.
        press(window, dialogs, UiFixtures::namedButton(window, QStringLiteral("verifyBaseButton")),
              Answers{Answer::information()}, {"information|校验基准|清单共 6 项，未发现漂移。"},
              vars);
        {
            // The inner block closes the file before the base is verified again. Only the time
            // changes, by an hour; size and content stay, so the warning must give the time as the
            // reason.
            QFile touched(snapshot + QStringLiteral("/Data/Bundles/a.bundle"));
            QVERIFY(touched.open(QIODevice::ReadWrite));
            QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                                        QFileDevice::FileModificationTime));
        }
        // V2.0 is named in the advice because a.bundle is one of the files it shares with the base
        // since step 3.
        press(window, dialogs, UiFixtures::namedButton(window, QStringLiteral("verifyBaseButton")),
              Answers{Answer::warning()},
              {"warning|基准漂移|检测到 1 个文件与清单不一致。\n基准被修改会影响所有共享这些文件的"
               "版本。\n\nData/Bundles/a.bundle：修改时间变化\n\n接下来：\n1. 恢复这些文件（或确认"
               "改动无误）后，再次“校验基准”。\n2. 对共用这些文件的版本执行“解除链接”，使它们不再"
               "随基准改变：V2.0。"},
              vars);

        // 5. Break the copy's links: the question names the bytes of the exe and the four files
        // linked above (3,560 KiB + 11 B) and the room; the next scan finds no savings.
        selectRow(window, QStringLiteral("v2.0"));
        // Fixes the free space at 64 GiB so the question's "64.00 GB" doesn't depend on the
        // machine. The cast comes before the shift because 64 << 30 overflows an int.
        setFreeSpaceFault(qint64(64) << 30);
        press(window, dialogs, UiFixtures::namedButton(window, QStringLiteral("breakLinksButton")),
              Answers{Answer::yes(), Answer::information()},
              {"question|解除链接|将把版本 V2.0 中所有链接数大于 1 的文件（5 个）复制为独立副本。"
               "\n\n这会恢复该版本的独立性，但需要额外 3.5 MB 磁盘空间，所在卷可用 64.00 GB，"
               "并可能需要较长时间。\n是否继续？",
               "information|解除链接|已解除 5 个文件的链接。"},
              vars);
        // Lifted at once, so the removal below runs without the made-up figure.
        clearFsFaults();
        QCOMPARE(linkCount(copy + QStringLiteral("/Data/Bundles/a.bundle")), 1);
        QCOMPARE(window.workspace()->totals().physicalBytes,
                 window.workspace()->totals().logicalBytes);
        QVERIFY(UiFixtures::label(window, QStringLiteral("summaryLabel"))
                    ->text()
                    .contains(QStringLiteral("共享节省 0 B")));

        // 6. Remove the copy with its folder.
        selectRow(window, QStringLiteral("v2.0"));
        // Deleting the folder takes two answers: the button in the first box, then a separate Yes.
        press(window, dialogs,
              UiFixtures::namedButton(window, QStringLiteral("removeVersionButton")),
              Answers{Answer::click("同时删除目录"), Answer::yes()},
              {"choice|删除版本|确定删除版本 V2.0？\n\n“仅移除记录”不会删除磁盘文件。\n“同时删除目"
               "录”会永久删除：\n{copy}",
               "question|再次确认|将永久删除整个目录及其中的全部文件：\n{copy}\n\n此操作不可恢复，"
               "确定继续？"},
              vars);
        QVERIFY(!QFileInfo::exists(copy));
        // Only the copy's folder may go; the base keeps its file of the same relative path.
        QVERIFY(QFileInfo::exists(snapshot + QStringLiteral("/Data/Bundles/a.bundle")));
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("已删除目录：%1").arg(QDir::toNativeSeparators(copy)));
        disk = loadLibrary(root);
        QCOMPARE(disk.versions.size(), 1);
        QCOMPARE(disk.baseVersionId, QStringLiteral("v1.4"));
    }
};

QUILL_TEST_MAIN_GUI(TestVersionE2e)
#include "test_version_e2e.moc"
