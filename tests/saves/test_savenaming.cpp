/*
 * Builds save folders in a temporary directory, has a rename to standard names planned for them,
 * carries the plan out and checks the disk. Planning reads the folders and returns RenameItem
 * entries; applying works through that list in order, so a plan describes the disk only as it was
 * when made. Further tests cover the names themselves, the printed lines and the version overrides
 * keyed by a save's name. File-system faults are the one state that outlives a test.
 */
#include "SaveFixtures.h"
#include "fs/DiskOps.h"
#include "quilltest.h"
#include "saves/SaveNaming.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace SaveFixtures;

// QtTest runs each private slot as a test of its own, apart from cleanup and the _data slot, which
// supplies rows to the slot it is named after.
class TestSaveNaming : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test, even one that a failed check left early, so a rename fault cannot leak
    // into the next test.
    void cleanup() { clearFsFaults(); }
    void timestampedName();
    void standardName_data();
    void standardName();
    void planRenames();
    void planForLibrary();
    void applyRenames();
    void applyStopsAtExistingTarget();
    void applyStopsAtFailedRename();
    void renameLinesListEveryItem();
    void overridesFollowRename();
};

void TestSaveNaming::timestampedName() {
    const QDateTime t = at(2024, 1, 2, 3, 4, 5);
    QCOMPARE(uniqueTimestampedName("Base", t, {}), QStringLiteral("Base_20240102_030405"));
    // Taken names are compared without regard to case: the lower-case entry blocks the plain stamp
    // and the upper-case one blocks _2, which leaves _3. The counter starts at 2.
    QCOMPARE(uniqueTimestampedName("Base", t, {"base_20240102_030405", "BASE_20240102_030405_2"}),
             QStringLiteral("Base_20240102_030405_3"));
    // A save's own name may hold percent signs; the counter never lands inside it.
    QCOMPARE(uniqueTimestampedName("a%1b%2", t, {"a%1b%2_20240102_030405"}),
             QStringLiteral("a%1b%2_20240102_030405_2"));
    // A null date must still give a full stamp. Only its shape is checked, since no fixed time is
    // passed in.
    const QString now = uniqueTimestampedName("Base", QDateTime(), {});
    QVERIFY2(QRegularExpression("^Base_\\d{8}_\\d{6}$").match(now).hasMatch(), qPrintable(now));
}

void TestSaveNaming::standardName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("standard");
    // The prefix, in either case, and a stamp at the end decide; the part between is free, and a
    // counter may follow the stamp.
    QTest::newRow("standard") << "7DTDSaves_V1.4_20240102_030405" << true;
    QTest::newRow("prefix case") << "7dtdsaves_V1.4_20240102_030405" << true;
    QTest::newRow("anything between") << "7DTDSaves_whatever_20240102_030405" << true;
    QTest::newRow("counter") << "7DTDSaves_V1.4_20240102_030405_2" << true;
    QTest::newRow("no stamp") << "7DTDSaves_V1.4" << false;
    QTest::newRow("no prefix") << "Save_20240102_030405" << false;
}

void TestSaveNaming::standardName() {
    QFETCH(QString, name);
    QFETCH(bool, standard);
    QCOMPARE(isStandardLibraryName(name), standard);
}

void TestSaveNaming::planRenames() {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    const QDateTime t1 = at(2024, 1, 2, 3, 4, 5);
    const QDateTime t2 = at(2024, 5, 6, 7, 8, 9);
    // This save and the next already count as standard and stay out of the plan, although
    // "whatever" is not the version of the second.
    makeSave(r + "/W/7dtdsaves_V1.4_20240102_030405", "V1.4", t1);
    makeSave(r + "/W/7DTDSaves_whatever_20240102_030405", "V1.4", t1);
    makeSave(r + "/W/7DTDSaves_V1.4", "V1.4 (b8)", t1); // takes a name differing only in case
    // No version can be read from this text, so the planned name says Unknown, with the stamp
    // taken from t2.
    QVERIFY(writeFile(r + "/W/Mystery/main.ttw", "no version here", t2));
    makeSave(r + "/W2/A", "V2.1", t2);
    makeSave(r + "/W2/B", "V2.1", t2);
    QVERIFY(QDir().mkpath(r + "/W2/NotASave"));

    // A missing root gives an empty plan.
    QCOMPARE(planLibraryRename(r + "/missing"), QList<RenameItem>());
    const QList<RenameItem> plan = planLibraryRename(r);
    // The order of the list is part of the check. A and B share version and time, so B gets _2
    // only because the name just planned for A counts as taken before it exists on disk.
    const QList<RenameItem> expected{
        {r + "/W/7DTDSaves_V1.4", r + "/W/7DTDSaves_V1.4_20240102_030405_2", "7DTDSaves_V1.4",
         "7DTDSaves_V1.4_20240102_030405_2"},
        {r + "/W/Mystery", r + "/W/7DTDSaves_Unknown_20240506_070809", "Mystery",
         "7DTDSaves_Unknown_20240506_070809"},
        {r + "/W2/A", r + "/W2/7DTDSaves_V2.1_20240506_070809", "A",
         "7DTDSaves_V2.1_20240506_070809"},
        {r + "/W2/B", r + "/W2/7DTDSaves_V2.1_20240506_070809_2", "B",
         "7DTDSaves_V2.1_20240506_070809_2"},
    };
    QCOMPARE(plan, expected);
}

void TestSaveNaming::planForLibrary() {
    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/Lib";
    const QDateTime t = at(2024, 1, 2, 3, 4, 5);
    makeSave(lib + "/Saves/W/InGame", "V1.4", t);
    makeSave(lib + "/Backup/W/Deep", "V1.4", t);
    makeSave(lib + "/W1/Top", "V1.4", t);

    // The first path is left out of the plan, and it is matched without regard to case: LIB/Saves
    // still excludes InGame under Lib/Saves.
    const QList<RenameItem> plan = planLibraryRenameForLibrary(tmp.path() + "/LIB/Saves", lib);
    QStringList old;
    for (const RenameItem& item : plan)
        old << item.oldName;
    QCOMPARE(old, (QStringList{"Deep", "Top"}));
    // Each save once, although the library root and "Backup" both reach "Deep".
    QString error;
    QVERIFY2(applyLibraryRename(plan, &error), qPrintable(error));
    QVERIFY(planLibraryRenameForLibrary(tmp.path() + "/LIB/Saves", lib).isEmpty());

    // When the excluded folder is the library itself nothing is left to rename; the trailing slash
    // must not hide that they are the same.
    QVERIFY(planLibraryRenameForLibrary(lib, lib + "/").isEmpty());
    QVERIFY(planLibraryRenameForLibrary(QString(), QString()).isEmpty());
    QVERIFY(planLibraryRenameForLibrary(QString(), tmp.path() + "/missing").isEmpty());
}

void TestSaveNaming::applyRenames() {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    makeSave(r + "/W/A", "V1.4", at(2024, 1, 2, 3, 4, 5));
    makeSave(r + "/W/B", "V1.5", at(2024, 1, 2, 3, 4, 6));
    const auto before = treeState(r + "/W/A");
    const QList<RenameItem> plan = planLibraryRename(r);
    QCOMPARE(plan.size(), 2);
    QString error;
    QVERIFY(applyLibraryRename(plan, &error));
    QCOMPARE(treeState(r + "/W/7DTDSaves_V1.4_20240102_030405"), before);
    QVERIFY(QFileInfo(r + "/W/7DTDSaves_V1.5_20240102_030406").isDir());
    QVERIFY(!QFileInfo::exists(r + "/W/A"));
    // Renamed saves are standard, so planning again finds nothing.
    QVERIFY(planLibraryRename(r).isEmpty());
}

void TestSaveNaming::applyStopsAtExistingTarget() {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    makeSave(r + "/W/A", "V1.4", at(2024, 1, 2, 3, 4, 5));
    makeSave(r + "/W/B", "V1.5", at(2024, 1, 2, 3, 4, 6));
    makeSave(r + "/W/C", "V1.6", at(2024, 1, 2, 3, 4, 7));
    const QList<RenameItem> plan = planLibraryRename(r);
    QCOMPARE(plan.size(), 3);
    QVERIFY(QDir().mkpath(plan[1].newPath)); // appears between planning and renaming
    QString error;
    QVERIFY(!applyLibraryRename(plan, &error));
    QCOMPARE(error, QStringLiteral("目标目录已存在，无法重命名：%1").arg(plan[1].newPath));
    QVERIFY(QFileInfo(plan[0].newPath).isDir()); // done before the failure: kept
    // B keeps its old name, and so does C, whose own target is free: the run ends at the first
    // obstacle and does not skip past it.
    QVERIFY(QFileInfo(plan[1].oldPath).isDir());
    QVERIFY(QFileInfo(plan[2].oldPath).isDir());
}

void TestSaveNaming::applyStopsAtFailedRename() {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    makeSave(r + "/W/A", "V1.4", at(2024, 1, 2, 3, 4, 5));
    makeSave(r + "/W/B", "V1.5", at(2024, 1, 2, 3, 4, 6));
    const QList<RenameItem> plan = planLibraryRename(r);
    // The first rename goes through and the second fails, so A has moved while B stays put with no
    // new folder.
    setFsFault(FsOp::Rename, 2, 13);
    QString error;
    QVERIFY(!applyLibraryRename(plan, &error));
    QCOMPARE(error, QStringLiteral("重命名失败：%1 → %2").arg(plan[1].oldPath, plan[1].newPath));
    QVERIFY(QFileInfo(plan[0].newPath).isDir());
    QVERIFY(QFileInfo(plan[1].oldPath).isDir());
    QVERIFY(!QFileInfo::exists(plan[1].newPath));
}

void TestSaveNaming::renameLinesListEveryItem() {
    QList<RenameItem> plan;
    // The paths stay empty because the lines show only names. Twelve items make sure that a long
    // list is not shortened.
    for (int i = 1; i <= 12; ++i)
        plan.append(
            {QString(), QString(), QStringLiteral("old%1").arg(i), QStringLiteral("new%1").arg(i)});
    const QStringList lines = renameLines(plan);
    QCOMPARE(lines.size(), 12);
    QCOMPARE(lines.first(), QStringLiteral("old1 → new1"));
    QCOMPARE(lines.last(), QStringLiteral("old12 → new12"));
}

void TestSaveNaming::overridesFollowRename() {
    const QList<RenameItem> plan{
        {"/lib/W/Old", "/lib/W/New", "Old", "New"},
        {"/lib/W/Other", "/lib/W/Other2", "Other", "Other2"},
    };
    // Keys are world and save name. "Other" is renamed in W, but this override belongs to X, so it
    // must stay.
    QMap<QString, QString> overrides{{"W/Old", "v14"}, {"X/Other", "v15"}};
    // The result counts the overrides moved, here one for two plan items; the map is changed in
    // place and the value v14 is kept.
    QCOMPARE(moveRenamedOverrides(plan, &overrides), 1);
    const QMap<QString, QString> expected{{"W/New", "v14"}, {"X/Other", "v15"}};
    QCOMPARE(overrides, expected);
}

QUILL_TEST_MAIN_CORE(TestSaveNaming)
#include "test_savenaming.moc"
