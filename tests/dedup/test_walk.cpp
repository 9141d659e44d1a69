/*
 * Checks the exclude rules, the path list with its index, and the folder walk on real trees in
 * temporary folders. Pattern cases are tables that feed isExcluded and wildcardMatch row by row.
 * The walk tests build a tree on disk, run walkFiles or visitFiles over it and compare the names,
 * sizes and times that come back, with walkFilesWithIterator as the reference for the larger tree.
 * Tests that touch the disk make their own temporary folder, so they share no files, but a fault
 * set with setFsFault has to be cleared by the test that set it.
 */
#include "DedupFixture.h"
#include "quilltest.h"

#include "app/AppConfig.h"
#include "dedup/Walk.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include "rawtree.h"
#endif

using namespace DedupFixture;

class TestWalk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs this table with excludes() by the _data suffix and runs that method once per
    // row. QFETCH looks columns up by name and type, so a renamed or retyped column must change in
    // both methods.
    void excludes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<bool>("excluded");
        // Rows using this list depend on the application's default patterns, so a change to those
        // defaults can turn these rows over without any change in the matcher.
        const QStringList defaults = defaultExcludes();
        QTest::newRow("Mods/a.dll") << "Mods/a.dll" << defaults << true;
        QTest::newRow("mods/x/y.xml") << "mods/x/y.xml" << defaults << true;
        QTest::newRow("MODS/z") << "MODS/z" << defaults << true;
        // A folder rule covers whole path components: Mods takes in Mods/a.dll in any letter case
        // but not ModsExtra/a.dll, which merely starts with the same letters.
        QTest::newRow("ModsExtra/a.dll") << "ModsExtra/a.dll" << defaults << false;
        // The folder rule also takes the bare name, so a path equal to the folder itself is
        // excluded along with what lies below it.
        QTest::newRow("root file named mods") << "mods" << defaults << true;
        QTest::newRow("a.log at root") << "a.log" << defaults << true;
        QTest::newRow("deep b.LOG") << "Data/Worlds/b.LOG" << defaults << true;
        QTest::newRow("boot.config at root") << "boot.config" << defaults << true;
        // The rule that excludes boot.config is tied to the root: the same name one folder down
        // stays in, unlike *.log, whose star reaches into Data/Worlds.
        QTest::newRow("boot.config deeper") << "7DaysToDie_Data/boot.config" << defaults << false;
        QTest::newRow("Data/Config") << "Data/Config/entityclasses.xml" << defaults << true;
        QTest::newRow("Data/ConfigBackup") << "Data/ConfigBackup/x" << defaults << false;
        QTest::newRow("plain game file") << "7DaysToDie_Data/level0" << defaults << false;
        // Paths are normalised before matching: a backslash counts as a slash, and leading slashes
        // are dropped, so //Logs/out.txt is tested as Logs/out.txt.
        QTest::newRow("path with backslashes") << "Mods\\a.dll" << defaults << true;
        QTest::newRow("path with leading slash") << "//Logs/out.txt" << defaults << true;
        QTest::newRow("backslash pattern")
            << "data/config/x.xml" << QStringList{"Data\\Config\\**"} << true;
        // A pattern of spaces trims to nothing and must then match nothing; treating it as a match
        // would drop files from the walk because of a blank settings line.
        QTest::newRow("blank pattern") << "a.txt" << QStringList{"   "} << false;
        QTest::newRow("trimmed pattern") << "a.txt" << QStringList{"  A.TXT "} << true;
        QTest::newRow("empty list") << "a.txt" << QStringList{} << false;
        QTest::newRow("any depth, root") << "foo.txt" << QStringList{"**/foo.txt"} << true;
        QTest::newRow("any depth, deep") << "a/b/foo.txt" << QStringList{"**/foo.txt"} << true;
        QTest::newRow("any depth, not a suffix of a name")
            << "a/xfoo.txt" << QStringList{"**/foo.txt"} << false;
        QTest::newRow("any depth is literal") << "a/foo.txt" << QStringList{"**/f*.txt"} << false;
        QTest::newRow("leading slash pattern") << "mods/a" << QStringList{"/mods/**"} << false;
        QTest::newRow("**/logs/** is a dir rule")
            << "a/logs/b" << QStringList{"**/logs/**"} << false;
        QTest::newRow("** alone") << "a/b/c.bin" << QStringList{"**"} << true;
        QTest::newRow("? one char") << "abc.txt" << QStringList{"a?c.txt"} << true;
        QTest::newRow("? matches slash") << "a/c.txt" << QStringList{"a?c.txt"} << true;
        QTest::newRow("? needs a char") << "ac.txt" << QStringList{"a?c.txt"} << false;
        // The folder part gets no wildcard treatment: a? stands for a folder spelt with a question
        // mark, so ab/x is not covered.
        QTest::newRow("dir rule is literal") << "ab/x" << QStringList{"a?/**"} << false;
        QTest::newRow("second pattern matches") << "x.dmp" << QStringList{"*.log", "*.dmp"} << true;
    }
    void excludes() {
        QFETCH(QString, path);
        QFETCH(QStringList, patterns);
        QFETCH(bool, excluded);
        QCOMPARE(isExcluded(path, patterns), excluded);
    }

    // wildcardMatch gets text and pattern as they are, with no trimming or case folding. That is
    // why abc against ABC fails here while isExcluded accepts A.TXT for a.txt.
    void wildcard_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("match");
        QTest::newRow("empty both") << ""
                                    << "" << true;
        QTest::newRow("star on empty") << ""
                                       << "***" << true;
        QTest::newRow("needs char") << ""
                                    << "?" << false;
        QTest::newRow("exact") << "abc"
                               << "abc" << true;
        QTest::newRow("case is exact") << "abc"
                                       << "ABC" << false;
        QTest::newRow("star crosses slashes") << "a/b/c.log"
                                              << "*.log" << true;
        QTest::newRow("backtracking") << "aaab"
                                      << "*a*b" << true;
        // The star first stops before the b at index 1; ? takes c, and e fails against the second
        // b. Retried from index 3, ? takes d and no character is left for e, so the result is
        // false.
        QTest::newRow("backtracking fails") << "abcbd"
                                            << "*b?e" << false;
        QTest::newRow("star in middle") << "data/x/y.xml"
                                        << "data/*.xml" << true;
        QTest::newRow("trailing text") << "abcd"
                                       << "abc" << false;
        QTest::newRow("trailing pattern") << "abc"
                                          << "abcd" << false;
        QTest::newRow("trailing stars") << "abc"
                                        << "abc**" << true;
    }
    void wildcard() {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, match);
        QCOMPARE(wildcardMatch(text, pattern), match);
    }

    // Paths of every kind come back exactly, in order, and are found by either form of their
    // text: one-byte text, wide text (CJK, lone surrogates of undecodable names), a path longer
    // than a chunk, enough paths to fill several chunks, and lists joined from pieces.
    void fileListKeepsEveryPath() {
        QStringList paths{QStringLiteral("Data/Config/items.xml"),
                          QStringLiteral("caf\u00e9/x"),
                          QStringLiteral("存档/世界.bin"),
                          QString(QChar(0xdcff)) + QStringLiteral(".bin"),
                          QString(70000, QChar('a')),
                          QString(70000, QChar(0x4e16)),
                          QString()};
        // These names add about 190,000 characters, with the index in each so that no two paths
        // are equal and find() has one right answer.
        for (int i = 0; i < 6000; ++i)
            paths.append(QStringLiteral("Data/Prefabs/Parts/part_%1.tts").arg(i));
        FileList list;
        // Size i and time -i tie each record to its position, so a path paired with another
        // record's numbers is caught; the negative times also show that the sign survives.
        for (int i = 0; i < paths.size(); ++i)
            list.append(paths[i], i, -i);
        FileList joined;
        // The two appends split the list at index 3, between one-byte and wide paths, and the size
        // check below shows that nothing is lost or doubled at the seam.
        joined.append(list, 0, 3);
        joined.append(list, 3);
        joined.squeeze();
        const FileList copy = joined; // shares the data
        for (const FileList* l : std::initializer_list<const FileList*>{&list, &joined, &copy}) {
            QCOMPARE(l->size(), paths.size());
            const FileIndex index(*l);
            for (int i = 0; i < paths.size(); ++i) {
                const FileRef f = (*l)[i];
                QCOMPARE(f.relPath.toString(), paths[i]);
                QCOMPARE(f.size, qint64(i));
                QCOMPARE(f.mtime, qint64(-i));
                QCOMPARE(index.find(QStringView(paths[i])), i);
                // Only text that survives a Latin-1 round trip can be looked up by its one-byte
                // form: café/x does, while the CJK path comes back as question marks and is
                // skipped.
                if (QString::fromLatin1(paths[i].toLatin1()) == paths[i])
                    QCOMPARE(index.find(QLatin1StringView(paths[i].toLatin1())), i);
            }
            QCOMPARE(index.find(u"Data/Config/Items.xml"), -1); // exact letter case
            QCOMPARE(index.find(u"missing"), -1);
        }
        // An index built without a list has to answer -1 for a lookup.
        QCOMPARE(FileIndex().find(u"x"), -1);
        // The source grows while it is being read, so its old size must bound the copy. With 6007
        // paths, 6003 are added from index 4, giving 12010, and entry 6007 equals paths[4].
        joined.append(joined, 4); // from itself
        QCOMPARE(joined.size(), 2 * paths.size() - 4);
        QCOMPARE(joined[paths.size()].relPath.toString(), paths[4]);
        QCOMPARE(joined[joined.size() - 1].relPath.toString(), paths.last());
    }

    void walkListsRegularFiles() {
        QTemporaryDir dir;
        const QString root = dir.path();
        writeFile(root, "a.bin", "12345", 1600000000123);
        writeFile(root, "Data/b.txt", "xy");
        writeFile(root, "Mods/m.dll", "mod");
        writeFile(root, "Data/x.log", "log");
        writeFile(root, ".hidden", "h");
        writeFile(root, ".cache/inside", "h");
        // Links are not walked (Wine makes none: nothing to skip there).
        QVERIFY(
            QuillTest::makeSymlink(QDir(root).filePath("a.bin"), QDir(root).filePath("link.bin")) ||
            QuillTest::runningUnderWine());
        const WalkResult walk = walkFiles(root, defaultExcludes());
        QVERIFY(walk.error.isEmpty());
        QVERIFY(!walk.cancelled);
        QStringList rel;
        for (const FileEntry& e : walk.toEntries())
            rel.append(e.relPath);
        // Sorting takes the walk order out of this test. The sort goes by character code, so
        // Data/b.txt comes before a.bin.
        rel.sort();
#ifdef Q_OS_WIN
        // Hidden is an attribute there; a leading dot hides nothing.
        QCOMPARE(rel, (QStringList{".cache/inside", ".hidden", "Data/b.txt", "a.bin"}));
        QCOMPARE(walk.fileCount, 4);
        QCOMPARE(walk.totalBytes, quint64(9));
#else
        QCOMPARE(rel, (QStringList{"Data/b.txt", "a.bin"}));
        QCOMPARE(walk.fileCount, 2);
        // The total counts listed files only: 5 bytes of a.bin plus 2 of b.txt. The excluded and
        // hidden files add nothing.
        QCOMPARE(walk.totalBytes, quint64(7));
#endif
        for (const FileEntry& e : walk.toEntries()) {
            QCOMPARE(e.absPath, QDir::toNativeSeparators(QDir(root).filePath(e.relPath)));
            if (e.relPath == "a.bin") {
                QCOMPARE(e.size, qint64(5));
                // The 123 at the end shows that milliseconds survive and the time is not cut to
                // whole seconds.
                QCOMPARE(e.mtime, qint64(1600000000123));
            }
        }
    }

    void sameAsDirectoryIterator() {
        // The fast walk must list exactly what QDirIterator lists, in its order.
        QTemporaryDir dir;
        const QString root = dir.path() + "/tree";
        // The fixed seed gives the same tree on every run, so a failure can be repeated.
        QRandomGenerator rng(3);
        for (int i = 0; i < 400; ++i) {
            QString rel;
            const int depth = int(rng.bounded(4));
            for (int d = 0; d < depth; ++d)
                rel += QStringLiteral("dir%1/").arg(rng.bounded(5));
            // The running number keeps names unique whatever folder is drawn, and every ninth file
            // is a .log, so the default patterns have something to drop in many folders.
            rel += QStringLiteral("f%1%2").arg(i).arg(i % 9 == 0 ? ".log" : ".bin");
            writeFile(root, rel, QByteArray(int(rng.bounded(100)), 'x'), 1600000000000 + i * 1001);
        }
        writeFile(root, ".hidden/inside.bin", "h");
        writeFile(root, "dir1/.dotfile", "h");
        writeFile(root, "Mods/a/b.dll", "m");
        writeFile(root, "名字/文件 ü.bin", "u");
        // The second name gives one file a link count of 2, so the identity check below does not
        // see only ones. Both names lie under Mods and so appear only in the pass without
        // patterns.
        QVERIFY(createHardLink(root + "/Mods/twin.bin", root + "/Mods/a/b.dll"));
        QUILL_REQUIRE_SYMLINK(QuillTest::makeSymlink(root + "/dir1", root + "/linkdir"));
        QUILL_REQUIRE_SYMLINK(QuillTest::makeSymlink(root + "/f1.bin", root + "/linkfile"));
        QUILL_REQUIRE_SYMLINK(QuillTest::makeSymlink(root + "/nothing", root + "/dangling"));
        // A trailing slash or native separators in the root must not leak into relative paths or
        // change the result.
        for (const QString& r : {root, root + "/", QDir::toNativeSeparators(root)}) {
            for (const QStringList& patterns : {QStringList{}, defaultExcludes()}) {
                const WalkResult fast = walkFiles(r, patterns);
                const WalkResult slow = walkFilesWithIterator(r, patterns);
                // QCOMPARE leaves the method on a mismatch, so the index loop below is not reached
                // with differing file counts. That loop compares by position, which makes order
                // part of the check.
                QCOMPARE(fast.fileCount, slow.fileCount);
                QCOMPARE(fast.totalBytes, slow.totalBytes);
                for (int i = 0; i < slow.entries.size(); ++i) {
                    QCOMPARE(fast.entries[i].relPath, slow.entries[i].relPath);
                    QCOMPARE(fast.absolutePath(i), slow.absolutePath(i));
                    QCOMPARE(fast.entries[i].size, slow.entries[i].size);
                    QCOMPARE(fast.entries[i].mtime, slow.entries[i].mtime);
                }
                // A visit hands over the same files, a folder at a time in any order, with
                // the identity where the listing has it.
                QMutex mutex;
                QStringList visited;
                QList<QPair<QString, FileStatus>> statuses;
                const WalkResult visit = visitFiles(r, patterns, {}, [&](const VisitedFolder& f) {
                    // One lock guards both lists for the whole folder, since the callback may run
                    // on several threads at once.
                    QMutexLocker lock(&mutex);
                    for (const DirEntry& e : f.files) {
                        // Folder and name are joined without a separator, so relDir must end in a
                        // slash, or be empty for the root, to equal the relative paths of the slow
                        // walk.
                        visited.append(f.relDir + e.name + ":" + QString::number(e.status.size));
                        statuses.append({f.absDir + e.name, e.status});
                    }
                });
                QStringList expected;
                for (const FileEntry& e : slow.toEntries())
                    expected.append(e.relPath + ":" + QString::number(e.size));
                visited.sort();
                expected.sort();
                QCOMPARE(visited, expected);
                QCOMPARE(visit.fileCount, slow.fileCount);
                QCOMPARE(visit.totalBytes, slow.totalBytes);
                QVERIFY(visit.error.isEmpty() && !visit.cancelled);
                // Identities are read again by path after the visit has ended, which checks the
                // listing's values against a separate source.
                for (const auto& [path, status] : std::as_const(statuses)) {
                    FileIdentity id;
                    QVERIFY(readFileIdentity(path, &id));
#ifdef Q_OS_WIN
                    QCOMPARE(status.linkCount, 0u); // not in a listing there
#else
                    QCOMPARE(status.linkCount, id.linkCount);
                    QCOMPARE(status.fileIndex, id.fileIndex);
                    QCOMPARE(status.volumeSerial, id.volumeSerial);
#endif
                }
            }
        }
    }

    void walkEdges() {
        QTemporaryDir dir;
        // The flag is already set before the first walk, so the outcome depends on where it is
        // looked at and not on timing.
        std::atomic_bool cancel{true};
        const QString empty = QDir(dir.path()).filePath("empty");
        QDir().mkpath(empty);
        WalkResult walk = walkFiles(empty, {}, CancelToken(&cancel));
        QVERIFY(!walk.cancelled); // the flag is not looked at without a file
        QVERIFY(walk.error.isEmpty());
        QCOMPARE(walk.totalBytes, quint64(0));
        QVERIFY(walk.entries.isEmpty());

        writeFile(dir.path(), "full/a", "a");
        walk = walkFiles(QDir(dir.path()).filePath("full"), {}, CancelToken(&cancel));
        QVERIFY(walk.cancelled);
        // A cancelled walk hands back no partial list.
        QVERIFY(walk.entries.isEmpty());

        const auto ignore = [](const VisitedFolder&) {};
        QVERIFY(visitFiles(QDir(dir.path()).filePath("full"), {}, CancelToken(&cancel), ignore)
                    .cancelled);

        const QString missing = QDir(dir.path()).filePath("nope");
        walk = walkFiles(missing, {});
        QCOMPARE(walk.error,
                 QStringLiteral("目录不存在：%1").arg(QDir::toNativeSeparators(missing)));
        QVERIFY(walk.entries.isEmpty());
        QCOMPARE(visitFiles(missing, {}, {}, ignore).error, walk.error);

        // A subfolder that cannot be listed is named, not passed over.
        const QString tree = QDir(dir.path()).filePath("tree");
        writeFile(tree, "a/x", "x");
        writeFile(tree, "b/y", "y");
        setFsFault(FsOp::List, 2, 5);
        const QString error = visitFiles(tree, {}, {}, ignore).error;
        // Faults are cleared before the checks, because a failing QVERIFY2 returns at once and
        // would leave the fault active for later tests.
        clearFsFaults();
        const auto names = [&](const char* sub) {
            return error.contains(QDir::toNativeSeparators(tree + "/" + sub));
        };
        // Either folder name is accepted because the visit order is not fixed. The message must
        // also end with the system text for code 5, the one given to setFsFault.
        QVERIFY2(error.startsWith(QStringLiteral("无法读取目录 ")) && (names("a") || names("b")) &&
                     error.endsWith(systemErrorText(5)),
                 qPrintable(error));
    }
#ifndef Q_OS_WIN
    // Byte names are listed as themselves, so the file a relative path leads to is the one
    // listed; a link spelt as the lossy decoding of a folder's name is not entered.
    void oddNamesAndLookAlikeLinks() {
        QTemporaryDir tmp;
        RAWTREE_NEED_BYTE_NAMES(tmp.path());
        const QString outside = tmp.path() + QStringLiteral("/outside");
        const QString version = tmp.path() + QStringLiteral("/version");
        QVERIFY(QDir().mkpath(outside) && QDir().mkpath(version));
        RawTree::Dir out(outside);
        QVERIFY(RawTree::writeAt(out.fd, "keep", "outside"));
        RawTree::Dir v(version);
        QVERIFY(RawTree::writeAt(v.fd, "\xff\xfe.bin", "odd file"));
        QCOMPARE(::mkdirat(v.fd, "\xff", 0755), 0);
        RawTree::Dir bad(v.fd, "\xff");
        QVERIFY(RawTree::writeAt(bad.fd, "keep", "inside"));
        // These three bytes are UTF-8 for U+FFFD, the replacement character that a lossy decoder
        // puts in place of the byte ff. A walk reopening the folder by such a name would follow
        // this link and read outside instead of inside.
        QCOMPARE(::symlinkat(RawTree::bytes(outside).constData(), v.fd, "\xef\xbf\xbd"), 0);

        const WalkResult walk = walkFiles(version, {});
        QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
        QMap<QString, QByteArray> hashes;
        // Hashing through absPath proves that the reported path opens the intended file; names
        // alone would look right even if the content came from elsewhere.
        for (const FileEntry& e : walk.toEntries())
            hashes.insert(e.relPath, hashFile(e.absPath));
        // An undecodable byte maps to 0xDC00 plus its value, so ff becomes U+DCFF and fe becomes
        // U+DCFE, and the original bytes can be recovered.
        const QString dirName(QChar(0xdcff));
        const QMap<QString, QByteArray> expected{
            {dirName + QStringLiteral("/keep"),
             QCryptographicHash::hash("inside", QCryptographicHash::Sha256).toHex()},
            {QString(QChar(0xdcff)) + QChar(0xdcfe) + QStringLiteral(".bin"),
             QCryptographicHash::hash("odd file", QCryptographicHash::Sha256).toHex()},
        };
        QCOMPARE(hashes, expected);
        QVERIFY(removeTree(tmp.path())); // QTemporaryDir cannot reach these names
    }

    // More than PATH_MAX bytes of path: the file at the bottom is found.
    void deepTree() {
        QTemporaryDir tmp;
        const QString root = tmp.path() + QStringLiteral("/v");
        QVERIFY(QDir().mkpath(root));
        writeFile(root, QStringLiteral("top.bin"), "top");
        // 21 times 240 is 5040, which takes the path past the 4096 bytes of PATH_MAX on Linux, so
        // a single call with the full path would be refused.
        QVERIFY(!RawTree::makeDeepTree(root, 21, 240, "bottom").isEmpty());
        const WalkResult walk = walkFiles(root, {});
        QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
        QCOMPARE(walk.fileCount, 2);
        QCOMPARE(walk.totalBytes, quint64(3 + 6));
        WorkStatus status;
        // Listing the bottom file is not enough: hashFile must also open it by its full path, and
        // an empty hash means it failed.
        for (const FileEntry& e : walk.toEntries())
            QVERIFY2(!hashFile(e.absPath, &status).isEmpty(), qPrintable(status.error));
        QVERIFY(removeTree(tmp.path())); // QTemporaryDir cannot reach these depths
    }
#endif
};

QUILL_TEST_MAIN_CORE(TestWalk)
#include "test_walk.moc"
