/*
 * Collects saves from a game folder into a library folder and checks the copies, with real files
 * below one temporary folder. Most tests build saves with makeGameSave, let listGameSaves turn
 * them into SaveInfo entries, pass those to collectGameSaves with a task probe, and then compare
 * folder trees, the result and the probe's outcome. The temporary folder and the two paths belong
 * to the test object and are shared by its tests. init and cleanup therefore run around each test,
 * which starts with an empty library and no game folder.
 */
#include "SaveFixtures.h"
#include "fs/DiskOps.h"
#include "quilltest.h"
#include "saves/SaveCollect.h"
#include "taskprobe.h"
#include "tasks/TaskRunner.h"

#include <QTemporaryDir>

#include <atomic>

using namespace SaveFixtures;

namespace {

using Probe = TaskProbe;

// A game save of three files (one hidden) and an empty folder; main.ttw names the version.
void makeGameSave(const QString& dir, const QByteArray& version, const QDateTime& time) {
    // The given time goes on main.ttw alone; the other two files keep fixed times in June 2023.
    // The tests pass times from 2024 on, so main.ttw is the newest file, and the expected
    // lastModified and the time in a copy's name are its time.
    writeFile(dir + "/main.ttw", ttwHeader(version) + QByteArray(40, '\0'), time);
    // The version is appended to the region bytes too, so two saves of different versions differ
    // in more than their header.
    writeFile(dir + "/Region/r.0.0.7rg", QByteArray(3000, 'r') + version, at(2023, 6, 1, 12, 0, 0));
    writeFile(dir + "/.players/p.ttp", "player " + version, at(2023, 6, 1, 12, 0, 1));
    QDir().mkpath(dir + "/Empty");
}

// Zero-padded fields, as in the names of collected copies: 2024-01-02 03:04:05 becomes
// 20240102_030405.
QString stamp(const QDateTime& time) {
    return time.toString("yyyyMMdd_HHmmss");
}

// Hidden entries are listed as well, so a staging folder left behind shows up in the comparisons.
// A folder that does not exist gives an empty list.
QStringList allEntries(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Sorting ignores letter case to keep the order predictable. In a plain comparison
    // "7DTDSaves…_2" would come before "7dtdsaves…", because capitals have lower codes; here the
    // shorter lower-case name comes first.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return names;
}

} // namespace

class TestSaveCollect : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // Set in init, so they are still empty when the first _data function runs. They lie side by
    // side because a library inside the game folder is refused.
    QString saves, library;

    // Scans the game folder again at each call, so the entry reflects the disk at that moment.
    // Without a match the caller gets a default SaveInfo and no failure here; a misspelt name
    // shows up in a later check.
    SaveInfo gameSave(const QString& world, const QString& name) {
        for (const SaveInfo& save : listGameSaves(saves).saves)
            if (save.worldName == world && save.saveName == name)
                return save;
        return SaveInfo();
    }

private Q_SLOTS:
    // Qt Test runs this before each test and each data row. The library is created because a
    // missing one is refused; the game folder is left to makeGameSave.
    void init() {
        QVERIFY(tmp.isValid());
        saves = tmp.filePath("game/Saves");
        library = tmp.filePath("library");
        QDir().mkpath(library);
    }
    void cleanup() {
        clearFsFaults();
        // tmp lives as long as the test object, so its content has to be emptied by hand. Making
        // the folder again at the same path keeps tmp usable for the next test.
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
    }

    void listsTheGameSaves() {
        makeGameSave(saves + "/Navezgane/Old", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 5));
        // The backup holds the older header, and initialVersion is expected to come from it: 1.3
        // there against 1.4 in main.ttw makes the save count as upgraded.
        writeFile(saves + "/Navezgane/Old/main.ttw.ext.bak", ttwHeader("V 1.3 (b2)"));
        // Made second and later in the alphabet, yet expected first, so the list has to be ordered
        // by time with the newest save in front.
        makeGameSave(saves + "/Pregen06/New", "V 2.0 (b295)", at(2025, 4, 1, 10, 0, 0));
        const SaveScanResult list = listGameSaves(saves);
        QVERIFY(list.error.isEmpty());
        QCOMPARE(list.saves.size(), 2);
        const SaveInfo& newest = list.saves.at(0);
        QCOMPARE(newest.worldName + "/" + newest.saveName, QStringLiteral("Pregen06/New"));
        QCOMPARE(newest.lastSavedVersion, QStringLiteral("V 2.0 (b295)"));
        QCOMPARE(newest.lastModified, at(2025, 4, 1, 10, 0, 0));
        QCOMPARE(list.saves.at(1).initialVersion, QStringLiteral("V 1.3 (b2)"));
        QVERIFY(list.saves.at(1).upgraded);

        // A root of nothing but a space counts as unset, which is a different error from a folder
        // that does not exist.
        QCOMPARE(listGameSaves(" ").error, QStringLiteral("未设置游戏存档目录。"));
        QVERIFY(listGameSaves(tmp.filePath("nowhere")).saves.isEmpty());
        QVERIFY(!listGameSaves(tmp.filePath("nowhere")).error.isEmpty());
    }

    // Standard names by version and time, a taken name (in any letter case) gives the next free
    // one, the copies equal their sources, and the game's folder is left exactly as it was.
    void collectsUnderStandardNames() {
        const QDateTime t1 = at(2024, 1, 2, 3, 4, 5), t2 = at(2025, 5, 6, 7, 8, 9);
        makeGameSave(saves + "/Navezgane/A", "V 1.4 (b8)", t1);
        makeGameSave(saves + "/Navezgane/B", "V1.4", t1);
        makeGameSave(saves + "/My World/C", "no version here", t2);
        // Takes the plain name for version 1.4 and time t1 in lower case. "V 1.4 (b8)" and "V1.4"
        // shorten to the same V1.4, so A gets _2 and B, next in the chosen order, gets _3.
        QDir().mkpath(library + "/Navezgane/7dtdsaves_v1.4_" + stamp(t1));
        const auto gameBefore = treeState(saves);

        const QList<SaveInfo> chosen{gameSave("Navezgane", "A"), gameSave("Navezgane", "B"),
                                     gameSave("My World", "C")};
        Probe probe;
        CollectResult result;
        collectGameSaves(probe.context, chosen, saves, library, &result);
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(!probe.outcome().failed());

        const QString a = "7DTDSaves_V1.4_" + stamp(t1) + "_2";
        const QString b = "7DTDSaves_V1.4_" + stamp(t1) + "_3";
        const QString c = "7DTDSaves_Unknown_" + stamp(t2);
        QCOMPARE(allEntries(library + "/Navezgane"),
                 (QStringList{"7dtdsaves_v1.4_" + stamp(t1), a, b}));
        QCOMPARE(allEntries(library + "/My World"), QStringList{c});
        const QStringList targets{library + "/Navezgane/" + a, library + "/Navezgane/" + b,
                                  library + "/My World/" + c};
        QCOMPARE(result.copied.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // The results keep the order of the chosen saves, so one index fits chosen, copied and
            // targets.
            QCOMPARE(result.copied.at(i).source, chosen.at(i).savePath);
            QCOMPARE(result.copied.at(i).target, QDir::toNativeSeparators(targets.at(i)));
            QCOMPARE(treeState(targets.at(i)), treeState(chosen.at(i).savePath));
            QVERIFY(QFileInfo(targets.at(i) + "/Empty").isDir());
        }
        QCOMPARE(treeState(saves), gameBefore);

        QCOMPARE(probe.reports.last(), (QPair<int, QString>{100, "校验存档 3/3：My World/C"}));
        QCOMPARE(probe.reports.first().second, QStringLiteral("复制存档 1/3：Navezgane/A"));
        // Percentages may repeat from one report to the next but must not go back, also when the
        // work passes from copying to checking.
        for (int i = 1; i < probe.reports.size(); ++i)
            QVERIFY(probe.reports.at(i).first >= probe.reports.at(i - 1).first);
    }

    // The save in hand leaves nothing behind (nor the world folder made for it); the one
    // collected before it stays complete.
    void stopLeavesNoPartialCopy_data() {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("error");
        QTest::newRow("cancel") << "cancel"
                                << ""; // a cancel is a kind, not a text
        QTest::newRow("copy fails") << "fault"
                                    << "复制失败：";
        QTest::newRow("copy differs") << "corrupt"
                                      << "复制后校验不一致：";
    }
    void stopLeavesNoPartialCopy() {
        QFETCH(QString, stop);
        QFETCH(QString, error);
        const QDateTime time = at(2024, 1, 2, 3, 4, 5);
        makeGameSave(saves + "/Navezgane/A", "V1.4", time);
        // The library has no "New World" folder yet. It is made for this save, so stopping has to
        // remove it again.
        makeGameSave(saves + "/New World/B", "V2.0", time);
        const QList<SaveInfo> chosen{gameSave("Navezgane", "A"), gameSave("New World", "B")};

        Probe probe;
        bool acted = false;
        probe.onReport = [&](const QString& text) {
            // Acts once, at the first report about the second save. By then the first save is
            // collected and a staging folder for the second exists.
            if (acted || !text.startsWith("复制存档 2/2"))
                return;
            acted = true;
            if (stop == "cancel") {
                probe.cancel = true;
            } else if (stop == "corrupt") {
                // The staged copy changes behind the writer's back.
                const QString world = library + "/New World";
                // The staging folder has a hidden name in the world folder, so a leading dot is
                // enough to find it. One byte is added to each file already there, and the check
                // after the copy has to notice.
                for (const QString& staging : entriesStartingWith(world, "."))
                    for (auto it = QDirIterator(world + "/" + staging, QDir::Files | QDir::Hidden,
                                                QDirIterator::Subdirectories);
                         it.hasNext();) {
                        QFile file(it.next());
                        QVERIFY(file.open(QIODevice::Append));
                        file.write("!");
                    }
            }
        };
        if (stop == "fault")
            setFsFault(FsOp::Copy, 5, 28); // the second file of the second save
        CollectResult result;
        collectGameSaves(probe.context, chosen, saves, library, &result);

        QVERIFY(!result.ok);
        // The rows with an error give its beginning, since a path follows it; a cancel must leave
        // the text empty.
        QVERIFY(error.isEmpty() ? result.error.isEmpty() : result.error.startsWith(error));
        QCOMPARE(result.cancelled, stop == "cancel");
        QCOMPARE(probe.outcome().failed(), stop != "cancel");
        QCOMPARE(probe.outcome().cancelled(), stop == "cancel");
        QCOMPARE(result.copied.size(), 1);
        const QString first = "7DTDSaves_V1.4_" + stamp(time);
        QCOMPARE(allEntries(library), (QStringList{"Navezgane"}));
        QCOMPARE(allEntries(library + "/Navezgane"), QStringList{first});
        QCOMPARE(treeState(library + "/Navezgane/" + first), treeState(chosen.at(0).savePath));
    }

    // A game save the library holds byte for byte counts as collected; a changed byte, a new
    // file or another world does not.
    void collectedCopiesAreFound() {
        const QDateTime time = at(2024, 1, 2, 3, 4, 5);
        makeGameSave(saves + "/Navezgane/A", "V1.4", time);
        makeGameSave(saves + "/Navezgane/B", "V2.0", time);
        Probe probe;
        CollectResult result;
        collectGameSaves(probe.context, {gameSave("Navezgane", "A"), gameSave("Navezgane", "B")},
                         saves, library, &result);
        QVERIFY2(result.ok, qPrintable(result.error));
        const QList<SaveInfo> librarySaves = collectLibrarySaves(saves, library);
        QCOMPARE(librarySaves.size(), 2);
        const QList<SaveInfo> game{gameSave("Navezgane", "A"), gameSave("Navezgane", "B")};
        QCOMPARE(collectedCopies(game, librarySaves),
                 (QStringList{result.copied[0].target, result.copied[1].target}));

        // Same name and same length as before, 3000 + 4 bytes, so a comparison by size alone would
        // still take A for collected.
        writeFile(saves + "/Navezgane/A/Region/r.0.0.7rg", QByteArray(3000, 'x') + "V1.4");
        writeFile(saves + "/Navezgane/B/new.dat", "played on");
        // The entries in game were listed before these edits, so collectedCopies has to look at
        // the files themselves. The answer has one entry per game save, in order, and is empty
        // where no copy matches.
        QCOMPARE(collectedCopies(game, librarySaves), (QStringList{QString(), QString()}));
        // Moving the extra file out makes B equal to its copy again. The second entry then points
        // at the same files and differs in its world name alone.
        QVERIFY(QDir().rename(saves + "/Navezgane/B/new.dat", saves + "/B-new.dat"));
        SaveInfo elsewhere = gameSave("Navezgane", "B");
        elsewhere.worldName = "Other";
        QCOMPARE(collectedCopies({gameSave("Navezgane", "B"), elsewhere}, librarySaves),
                 (QStringList{result.copied[1].target, QString()}));
    }

    void refusals_data() {
        QTest::addColumn<QString>("savesRoot");
        QTest::addColumn<QString>("libraryRoot");
        QTest::addColumn<QString>("error");
        QTest::newRow("game folder unset") << ""
                                           << "{lib}"
                                           << "未设置游戏存档目录。";
        QTest::newRow("library unset") << "{saves}"
                                       << " "
                                       << "未设置存档库目录，请先用“添加存档目录”选择一个。";
        QTest::newRow("library missing") << "{saves}"
                                         << "{tmp}/gone"
                                         << "存档库目录不存在：{tmp}/gone";
        QTest::newRow("library is the game folder, other spelling")
            << "{saves}"
            << "{saves}/"
            << "存档库位于游戏存档目录内，无法收集：{saves}/";
        QTest::newRow("library inside the game folder")
            << "{saves}"
            << "{saves}/Navezgane"
            << "存档库位于游戏存档目录内，无法收集：{saves}/Navezgane";
    }
    void refusals() {
        QFETCH(QString, savesRoot);
        QFETCH(QString, libraryRoot);
        QFETCH(QString, error);
        makeGameSave(saves + "/Navezgane/A", "V1.4", at(2024, 1, 2, 3, 4, 5));
        // The rows use placeholders because Qt Test calls the _data function before init has set
        // the paths. The text is taken by value since replace changes it in place.
        const auto expand = [&](QString text) {
            return text.replace("{saves}", saves)
                .replace("{lib}", library)
                .replace("{tmp}", tmp.path());
        };
        const auto gameBefore = treeState(saves);
        Probe probe;
        CollectResult result;
        collectGameSaves(probe.context, {gameSave("Navezgane", "A")}, expand(savesRoot),
                         expand(libraryRoot), &result);
        QCOMPARE(result.error, expand(error));
        QVERIFY(probe.outcome().failed());
        QCOMPARE(probe.outcome().error, expand(error));
        QCOMPARE(treeState(saves), gameBefore);
        QCOMPARE(allEntries(saves), QStringList{"Navezgane"});
    }

    // A save from anywhere but the game's folder is not collected.
    void onlyTheGameFoldersSaves() {
        makeSave(library + "/Navezgane/Mine", "V1.4");
        SaveInfo save;
        save.worldName = "Navezgane";
        save.saveName = "Mine";
        save.savePath = QDir::toNativeSeparators(library + "/Navezgane/Mine");
        // The game folder exists, so the refusal is about where the save lies and not about a
        // missing root.
        QDir().mkpath(saves);
        Probe probe;
        CollectResult result;
        collectGameSaves(probe.context, {save}, saves, library, &result);
        QVERIFY(probe.outcome().failed());
        QCOMPARE(result.error, "不是游戏存档目录中的存档：" + save.savePath);
        QCOMPARE(allEntries(library + "/Navezgane"), QStringList{"Mine"});
    }

    // Collected saves join the library's saves where it keeps them.
    void targetRoot() {
        QDir().mkpath(saves);
        // An empty library is its own target. Once the saves lie below one subfolder, "Kept", that
        // becomes the target; with a second one, "Other", the choice is no longer clear and the
        // library itself is used again.
        QCOMPARE(collectTargetRoot(saves, library), QDir::toNativeSeparators(library));
        makeSave(library + "/Kept/Pregen06/S1", "V1.4");
        QCOMPARE(collectTargetRoot(saves, library), QDir::toNativeSeparators(library + "/Kept"));
        makeSave(library + "/Other/Navezgane/S2", "V1.4");
        QCOMPARE(collectTargetRoot(saves, library), QDir::toNativeSeparators(library));
    }
};

QUILL_TEST_MAIN_CORE(TestSaveCollect)
#include "test_savecollect.moc"
