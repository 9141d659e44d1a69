/*
 * Checks the save scanner from the bottom up: reading a version out of main.ttw bytes, walking
 * folders for saves, turning one root into a sorted list, and merging the roots of a library while
 * leaving out the game's own save directory. Tests that touch the disk build a real folder tree
 * with the SaveFixtures helpers inside a temporary folder, run one scanner function on it and
 * compare paths, order and error texts. The expected lists are exact, so a change in walk order or
 * sort order fails here as well as a missing save.
 */
#include "SaveFixtures.h"
#include "quilltest.h"
#include "saves/SaveScan.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace SaveFixtures;

// Qt Test finds the private slots through the meta-object and runs a slot once per row of the slot
// with the same name plus _data. Renaming one of such a pair without the other breaks the link
// between them.
class TestSaveScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseVersion_data();
    void parseVersion();
    void readVersionErrors();
    void findSavesTree();
    void depthLimit();
    void linkedFolders();
    void scanRootFields();
    void saveDirectlyInRoot();
    void missingRoot();
    void saveRoots();
    void nestedRootsListedOnce();
    void libraryIsGameSaveDir_data();
    void libraryIsGameSaveDir();
    void libraryContainsGameSaveDir();
    void libraryMissing();
    void equalTimesKeepOrder();
    void librarySaveAndKey();
    void stripSuffix_data();
    void stripSuffix();
};

// Two ways of finding a version are covered: a length-prefixed text in the header, and a search
// for a V-number when that header cannot be used. The header is 9 bytes long, the last of them the
// text length, and accepts any text of 1 to 64 bytes.
void TestSaveScan::parseVersion_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("version");

    // 6 + 58 = 64 bytes, the longest header text still accepted. It holds no V-number, so the
    // search cannot find anything in it and a match must come from the header.
    const QByteArray text64 = QByteArray("Build-") + QByteArray(58, 'x');
    QTest::newRow("header") << ttwHeader("V1.4 (b8)") << true << "V1.4 (b8)";
    QTest::newRow("header trimmed") << ttwHeader("  V2.0\t ") << true << "V2.0";
    QTest::newRow("header any text") << ttwHeader("Alpha") << true << "Alpha";
    // The search would have returned V9.9, so this row proves that a usable header is tried first.
    QTest::newRow("header wins over later text") << ttwHeader("Alpha") + "V9.9" << true << "Alpha";
    QTest::newRow("64 with 73 bytes") << ttwHeader(text64) << true << QString::fromLatin1(text64);
    // The explicit size keeps the zero byte inside the array; without it the text would end after
    // ttw. At 8 bytes there is no length byte to read, so the search has to find V1.2.
    QTest::newRow("shorter than 9") << QByteArray("ttw\0V1.2", 8) << true << "V1.2";
    QTest::newRow("length 0") << ttwHeader("  V1.3", 0) << true << "V1.3";
    // Taken as a header, this text would give a result starting with the y characters. Above 64
    // the length is refused and the search yields v1.5.
    QTest::newRow("length 65") << ttwHeader(QByteArray(65, 'y') + " v1.5") << true << "v1.5";
    // The length byte claims 20 but just 7 bytes follow. Reading on would leave the buffer, so the
    // search takes over and returns V1.6 without the leading "ab ".
    QTest::newRow("past the end") << ttwHeader("ab V1.6", 20) << true << "V1.6";
    // Three spaces trim down to nothing, which counts as no header text, and the search goes on to
    // V1.7.
    QTest::newRow("blank header") << ttwHeader("   ") + "V1.7" << true << "V1.7";
    // One byte short of the row with 73 bytes: 9 + 63 = 72 while the length says 64. The header is
    // refused and the text has no V-number to fall back on.
    QTest::newRow("64 with 72 bytes") << ttwHeader(text64.left(63) + "", 64) << false << "";
    QTest::newRow("other magic") << QByteArray("TTW\0\0\0\0\0\x05Alpha", 14) << false << "";
    // The search allows blanks around the number and inside the brackets, and returns them
    // unchanged.
    QTest::newRow("lower v and build")
        << QByteArray("xx v 1.4 ( b12 ) yy") << true << "v 1.4 ( b12 )";
    // A build number belongs to the version when it follows directly or after blanks; the x in
    // between ends the match at V1.4.
    QTest::newRow("build not adjacent") << QByteArray("V1.4 x(b12)") << true << "V1.4";
    QTest::newRow("zero bytes in text") << QByteArray("\0\0V21.2(b3)\0", 12) << true << "V21.2(b3)";
    QTest::newRow("no version") << QByteArray("nothing 1.4 here") << false << "";
    QTest::newRow("empty") << QByteArray() << false << "";
}

void TestSaveScan::parseVersion() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, found);
    QFETCH(QString, version);
    // The old value makes sure a successful call really writes its output. What is left in it
    // after a failure is not checked here.
    QString out = QStringLiteral("stale");
    QCOMPARE(parseSaveVersion(bytes, &out), found);
    if (found)
        QCOMPARE(out, version);
}

void TestSaveScan::readVersionErrors() {
    QTemporaryDir tmp;
    const QString ttw = tmp.filePath(QStringLiteral("main.ttw"));
    QString version;
    QString error;

    // A missing output pointer is reported as an error of its own, before the file matters:
    // main.ttw does not exist yet at this point.
    QVERIFY(!readSaveVersion(ttw, nullptr, &error));
    QCOMPARE(error, QStringLiteral("输出参数为空"));

    version = QStringLiteral("stale");
    QVERIFY(!readSaveVersion(ttw, &version, &error));
    // A failed read empties the output, so a caller cannot go on with the version of an earlier
    // file.
    QVERIFY(version.isEmpty());
    // The rest of the message is the system's reason, which differs by platform, so the test stops
    // at the fixed beginning.
    QVERIFY2(error.startsWith(QStringLiteral("无法读取 %1：").arg(ttw)), qPrintable(error));

    // Only the first 512 bytes are looked at.
    QVERIFY(writeFile(ttw, QByteArray(512, '.') + "V1.4"));
    QVERIFY(!readSaveVersion(ttw, &version, &error));
    QCOMPARE(error, QStringLiteral("无法从 %1 解析版本").arg(ttw));

    // 508 + 4 = 512: the version ends on the last byte looked at and is still found, whereas above
    // it began one byte past the limit.
    QVERIFY(writeFile(ttw, QByteArray(508, '.') + "V1.4"));
    QVERIFY(readSaveVersion(ttw, &version, &error));
    QCOMPARE(version, QStringLiteral("V1.4"));

    // Opening a directory must fail like any unreadable file. The call also shows that the error
    // argument may be left out.
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("dir.ttw")));
    QVERIFY(!readSaveVersion(tmp.filePath(QStringLiteral("dir.ttw")), &version));

#ifndef Q_OS_WIN
    // A named pipe is refused without waiting for a writer.
    const QString pipe = tmp.filePath(QStringLiteral("main.ttw.ext.bak"));
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {pipe}), 0);
    QVERIFY(!readSaveVersion(pipe, &version, &error));
    QCOMPARE(error, QStringLiteral("无法读取 %1：不是普通文件").arg(pipe));
#endif
}

// A save is a folder holding a regular file main.ttw. The walk stops at a save, skips certain
// folder names whatever their letter case, and returns paths in name order.
void TestSaveScan::findSavesTree() {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    makeSave(r + "/W1/S1", "V1.4");
    makeSave(r + "/W1/S1/Inner", "V1.4"); // inside a save: never found
    // Here main.ttw is a directory, so S2 is not a save and the walk enters it like any other
    // folder, finding X inside.
    makeSave(r + "/W2/S2/main.ttw/X", "V1.4");
    QVERIFY(QDir().mkpath(r + "/W2/S3/main.ttw")); // a directory named main.ttw is no save
    makeSave(r + "/generatedworlds/W/S", "V1.4");
    // This skipped folder and the next one lie several levels down, so the name check must apply
    // at each depth and not just below the start. Deep, beside this one, is still found.
    makeSave(r + "/W3/a/b/SAVESLOCAL/S", "V1.4");
    makeSave(r + "/W3/a/GeneratedWORLDS/W/S", "V1.4");
    makeSave(r + "/W3/a/b/Deep", "V1.4");
    makeSave(r + "/.hidden/W/S", "V1.4");
    // Save installation's own staging and set-aside folders, on every platform.
    makeSave(r + "/W1/.S9.installing-20260101_120000", "V1.4");
    makeSave(r + "/W1/.S1.replaced-20260101_120000_2", "V1.4");

    QStringList found;
    findSaveDirectories(r, &found);
    QStringList expected{r + "/W1/S1", r + "/W2/S2/main.ttw/X", r + "/W3/a/b/Deep"};
#ifdef Q_OS_WIN
    expected.prepend(r + "/.hidden/W/S"); // Windows hides by attribute, not by a leading dot
#endif
    QCOMPARE(found, expected);

    findSaveDirectories(r, nullptr); // no list: nothing to do, no crash
}

void TestSaveScan::depthLimit() {
    QTemporaryDir tmp;
    QString deepest = tmp.path();
    for (int i = 1; i <= 33; ++i)
        deepest += QStringLiteral("/d%1").arg(i);
    // path() drops the last component, giving the folder d32, which is 32 levels below the start.
    const QString at32 = QFileInfo(deepest).path();
    makeSave(at32, "V1.4");
    QStringList found;
    findSaveDirectories(tmp.path(), &found);
    QCOMPARE(found, QStringList{at32});

    // The save at level 32 has to go first, as it would otherwise be found and the list could not
    // be empty. makeSave then builds the chain again down to d33, one level too deep.
    QVERIFY(QDir(at32).removeRecursively());
    makeSave(deepest, "V1.4");
    found.clear();
    findSaveDirectories(tmp.path(), &found);
    QVERIFY(found.isEmpty());
}

void TestSaveScan::linkedFolders() {
    QTemporaryDir tmp;
    const QString r = tmp.path() + "/Lib";
    const QString elsewhere = tmp.path() + "/Elsewhere";
    makeSave(r + "/W/S", "V1.4");
    makeSave(elsewhere + "/W9/S9", "V1.4");
    QUILL_REQUIRE_SYMLINK(
        QuillTest::makeSymlink(r, r + "/W/Back")); // leads back up: never followed
    QUILL_REQUIRE_SYMLINK(
        QuillTest::makeSymlink(elsewhere, r + "/W/Linked")); // somewhere else: followed
    QUILL_REQUIRE_SYMLINK(
        QuillTest::makeSymlink(tmp.path() + "/gone", r + "/X")); // dangling: nothing there
    // Paths found through a link keep the link's name instead of the target's path, and the link
    // is sorted by that name: Linked comes before S.
    QStringList found;
    findSaveDirectories(r, &found);
    QCOMPARE(found, (QStringList{r + "/W/Linked/W9/S9", r + "/W/S"}));

    // A relative start gives absolute paths all the same.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path()));
    found.clear();
    // Starting at W, the link Back points above the start folder and still must not be followed,
    // or the saves would show up a second time below W/Back.
    findSaveDirectories("Lib/W/", &found);
    // Restored before the comparison, because a failing QCOMPARE returns from the function and
    // would leave the changed directory to later tests.
    QDir::setCurrent(previous);
    QCOMPARE(found, (QStringList{r + "/W/Linked/W9/S9", r + "/W/S"}));
}

// Covers what a scan fills in for a save: names, paths, both versions, time and the upgraded flag.
// The version in main.ttw.ext.bak is the initial one, that in main.ttw the last saved one.
void TestSaveScan::scanRootFields() {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    makeSave(r + "/W1/Upgraded", "V1.4", at(2024, 1, 3, 0, 0, 0), "V1.3");
    makeSave(r + "/W1/Same", "V1.4", at(2024, 1, 5, 0, 0, 0), "V1.4");
    makeSave(r + "/W1/CaseOnly", "v1.4", at(2024, 1, 1, 0, 0, 0), "V1.4");
    makeSave(r + "/W2/NoBackup", "V1.4", at(2024, 1, 4, 0, 0, 0));
    makeSave(r + "/W2/BackupDir", "V1.4", at(2024, 1, 2, 0, 0, 0));
    // A directory in place of the backup gives no initial version. Creating it also touches the
    // save folder now, yet the save keeps its place at 2 January, so the folder's own time is not
    // what counts.
    QVERIFY(QDir().mkpath(r + "/W2/BackupDir/main.ttw.ext.bak"));
    QVERIFY(writeFile(r + "/W2/Garbage/main.ttw", "no version", at(2023, 12, 31, 0, 0, 0)));
    QVERIFY(writeFile(r + "/W2/Garbage/main.ttw.ext.bak", "V1.2"));

    const SaveScanResult scan = scanSaveRoot(r);
    QVERIFY(scan.error.isEmpty());
    QStringList order;
    for (const SaveInfo& s : scan.saves)
        order << s.saveName;
    // Newest first, from 5 January 2024 down to 31 December 2023. The creation order above
    // differs, so the list must really have been sorted.
    QCOMPARE(order,
             (QStringList{"Same", "NoBackup", "Upgraded", "BackupDir", "CaseOnly", "Garbage"}));

    // An unknown name yields an empty SaveInfo, which would pass the isEmpty and !upgraded checks
    // below. The comparison of names above rules that out.
    const auto byName = [&](const QString& name) {
        for (const SaveInfo& s : scan.saves)
            if (s.saveName == name)
                return s;
        return SaveInfo();
    };
    const SaveInfo up = byName("Upgraded");
    QCOMPARE(up.worldName, QStringLiteral("W1"));
    QCOMPARE(up.savePath, QDir::toNativeSeparators(r + "/W1/Upgraded"));
    QCOMPARE(up.rootPath, QDir::toNativeSeparators(r));
    QCOMPARE(up.lastSavedVersion, QStringLiteral("V1.4"));
    QCOMPARE(up.initialVersion, QStringLiteral("V1.3"));
    QCOMPARE(up.lastModified, at(2024, 1, 3, 0, 0, 0));
    QVERIFY(up.upgraded);

    QVERIFY(!byName("Same").upgraded);
    // The versions are compared with letter case, so V1.4 followed by v1.4 counts as an upgrade.
    QVERIFY(byName("CaseOnly").upgraded);
    QVERIFY(byName("NoBackup").initialVersion.isEmpty());
    QVERIFY(!byName("NoBackup").upgraded);
    QVERIFY(byName("BackupDir").initialVersion.isEmpty());
    QVERIFY(!byName("BackupDir").upgraded);
    // Unreadable main.ttw: listed all the same; a known backup alone is no upgrade.
    QVERIFY(byName("Garbage").lastSavedVersion.isEmpty());
    QCOMPARE(byName("Garbage").initialVersion, QStringLiteral("V1.2"));
    QVERIFY(!byName("Garbage").upgraded);
}

// The world is the save's parent folder and the root the folder above that. With a save right
// below the scanned folder, the root therefore lies outside it: Lib becomes the world and the
// temporary folder the root.
void TestSaveScan::saveDirectlyInRoot() {
    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/Lib";
    makeSave(lib + "/Solo", "V1.4");
    const SaveScanResult scan = scanSaveRoot(lib);
    QCOMPARE(scan.saves.size(), 1);
    QCOMPARE(scan.saves[0].worldName, QStringLiteral("Lib"));
    QCOMPARE(scan.saves[0].rootPath, QDir::toNativeSeparators(tmp.path()));
}

void TestSaveScan::missingRoot() {
    QTemporaryDir tmp;
    const QString missing = tmp.path() + "/nope/";
    const SaveScanResult scan = scanSaveRoot(missing);
    QVERIFY(scan.saves.isEmpty());
    // The message repeats the path as it was passed in, trailing slash included.
    QCOMPARE(scan.error, QStringLiteral("存档目录不存在：%1").arg(missing));
}

void TestSaveScan::saveRoots() {
    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/Lib";
    QVERIFY(findSaveRoots(QString()).isEmpty());
    // The library does not exist yet and is still returned as its own root, with the path cleaned.
    // That lets a later scan report the missing folder instead of silently finding nothing.
    QCOMPARE(findSaveRoots(lib + "/x/.."), QStringList{QDir::toNativeSeparators(lib)});
    QVERIFY(QDir().mkpath(lib + "/Empty/World"));
    QCOMPARE(findSaveRoots(lib + "/"), QStringList{QDir::toNativeSeparators(lib)});

    makeSave(lib + "/W1/S1", "V1.4");
    makeSave(lib + "/W1/S2", "V1.4");
    makeSave(lib + "/Backup/W2/S3", "V1.4");
    makeSave(lib + "/Backup/Old/W3/S4", "V1.4");
    // Inner roots come before the ones around them. W1 holds two saves but adds Lib once, and the
    // empty world folder adds no root.
    const QStringList expected{QDir::toNativeSeparators(lib + "/Backup/Old"),
                               QDir::toNativeSeparators(lib + "/Backup"),
                               QDir::toNativeSeparators(lib)};
    QCOMPARE(findSaveRoots(lib), expected);
}

// Lib, Lib/Backup and Lib/Backup/Old are all roots, and a scan of Lib also walks into the other
// two. S3 could thus turn up three times but must be listed once.
void TestSaveScan::nestedRootsListedOnce() {
    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/Lib";
    makeSave(lib + "/W1/S1", "V1.4", at(2024, 1, 1, 0, 0, 0));
    makeSave(lib + "/Backup/W2/S2", "V1.4", at(2024, 1, 2, 0, 0, 0));
    makeSave(lib + "/Backup/Old/W3/S3", "V1.4", at(2024, 1, 3, 0, 0, 0));
    // An old entry shows that the error list is cleared on entry and not merely appended to.
    QStringList errors{"stale"};
    const QList<SaveInfo> saves = collectLibrarySaves(tmp.path() + "/Game/Saves", lib, &errors);
    QVERIFY(errors.isEmpty());
    QStringList paths;
    QStringList keys;
    for (const SaveInfo& s : saves) {
        paths << s.savePath;
        keys << saveKey(s);
    }
    QCOMPARE(paths, (QStringList{QDir::toNativeSeparators(lib + "/Backup/Old/W3/S3"),
                                 QDir::toNativeSeparators(lib + "/Backup/W2/S2"),
                                 QDir::toNativeSeparators(lib + "/W1/S1")}));
    // The key is the cleaned root, a line break, then world/save. S2 belongs to Backup, not to the
    // outer Lib.
    QCOMPARE(keys.at(1), QDir::cleanPath(lib + "/Backup") + "\nW2/S2");
}

void TestSaveScan::libraryIsGameSaveDir_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("same") << "";
    QTest::newRow("trailing separator") << "/";
    QTest::newRow("other case") << "CASE";
}

void TestSaveScan::libraryIsGameSaveDir() {
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    const QString saves = tmp.path() + "/Saves";
    makeSave(saves + "/W/S", "V1.4");
    // CASE is a marker for a differently written path, not a suffix. Where file names are
    // case-sensitive SAVES does not exist, and the missing error list entry shows that the paths
    // are compared before the disk is scanned.
    const QString library = suffix == "CASE" ? tmp.path() + "/SAVES" : saves + suffix;
    QStringList errors;
    QVERIFY(collectLibrarySaves(saves, library, &errors).isEmpty());
    QVERIFY(errors.isEmpty());
    QVERIFY(collectLibrarySaves(saves, QString(), &errors).isEmpty());
    QVERIFY(errors.isEmpty());
}

void TestSaveScan::libraryContainsGameSaveDir() {
    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/Lib";
    makeSave(lib + "/Saves/W/GameSave", "V1.4");
    // The root of this save is Saves/W and not Saves, so comparing roots for equality would let it
    // through. Whatever lies below the game's save directory has to be left out.
    makeSave(lib + "/Saves/W/Deeper/GameSave2", "V1.4");
    makeSave(lib + "/W1/LibSave", "V1.4");
    QStringList errors;
    // Letter case and a trailing separator do not matter.
    const QList<SaveInfo> saves = collectLibrarySaves(tmp.path() + "/LIB/saves/", lib, &errors);
    QVERIFY(errors.isEmpty());
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves[0].saveName, QStringLiteral("LibSave"));
}

void TestSaveScan::libraryMissing() {
    QTemporaryDir tmp;
    QStringList errors;
    const QString lib = tmp.path() + "/gone/./Lib/";
    QVERIFY(collectLibrarySaves(QString(), lib, &errors).isEmpty());
    // In contrast to a direct scanSaveRoot call, the message shows the cleaned path: the "." and
    // the trailing slash are gone.
    QCOMPARE(errors, QStringList{QStringLiteral("存档目录不存在：%1")
                                     .arg(QDir::toNativeSeparators(tmp.path() + "/gone/Lib"))});
}

void TestSaveScan::equalTimesKeepOrder() {
    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/Lib";
    const QDateTime t = at(2024, 2, 2, 2, 2, 2);
    // Two roots; within the outer root's scan the saves come in walk order.
    makeSave(lib + "/A/W/S1", "V1.4", t);
    makeSave(lib + "/B/W/S2", "V1.4", t);
    makeSave(lib + "/C/W/S3", "V1.4", at(2024, 3, 3, 3, 3, 3));
    // S3 is newest and comes first although it is walked last. S1 and S2 share one time, so
    // sorting must be stable to keep A before B. The error list is optional.
    const QList<SaveInfo> saves = collectLibrarySaves(QString(), lib);
    QCOMPARE(saves.size(), 3);
    QCOMPARE(saves[0].saveName, QStringLiteral("S3"));
    QCOMPARE(saves[1].saveName, QStringLiteral("S1"));
    QCOMPARE(saves[2].saveName, QStringLiteral("S2"));
}

void TestSaveScan::librarySaveAndKey() {
    SaveInfo s;
    // Without a root a save cannot be assigned to the library, whatever the game directory is.
    QVERIFY(!isLibrarySave(s, QStringLiteral("/g/Saves")));
    s.rootPath = QStringLiteral("/g/Saves");
    QVERIFY(!isLibrarySave(s, QStringLiteral("/G/saves/")));
    QVERIFY(isLibrarySave(s, QStringLiteral("/g/Other")));
    // With no game save directory configured there is nothing to exclude, so a save with a root
    // counts as a library save.
    QVERIFY(isLibrarySave(s, QString()));

    s.rootPath = QStringLiteral("/lib/./x/");
    s.worldName = QStringLiteral("W");
    s.saveName = QStringLiteral("S");
    QCOMPARE(saveKey(s), QStringLiteral("/lib/x\nW/S"));
}

// The suffix is an underscore, 8 digits, an underscore and 6 digits, optionally followed by
// another underscore and a counter, and it must end the name.
void TestSaveScan::stripSuffix_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("stamp") << "My_20240102_030405"
                           << "My";
    QTest::newRow("counter") << "My_20240102_030405_2"
                             << "My";
    QTest::newRow("long counter") << "7DTDSaves_V1.4_20240102_030405_12345"
                                  << "7DTDSaves_V1.4";
    // Stripping would leave an empty name, so the name stays as it is.
    QTest::newRow("only a stamp") << "_20240102_030405"
                                  << "_20240102_030405";
    QTest::newRow("short date") << "My_2024_030405"
                                << "My_2024_030405";
    QTest::newRow("not at the end") << "My_20240102_030405x"
                                    << "My_20240102_030405x";
    QTest::newRow("plain") << "My Save"
                           << "My Save";
}

void TestSaveScan::stripSuffix() {
    QFETCH(QString, name);
    QFETCH(QString, stripped);
    QCOMPARE(stripLibrarySuffix(name), stripped);
}

// The .moc include below supplies the meta-object code, since the Q_OBJECT class is declared in
// this .cpp and not in a header. Without it the program does not link.
QUILL_TEST_MAIN_CORE(TestSaveScan)
#include "test_savescan.moc"
