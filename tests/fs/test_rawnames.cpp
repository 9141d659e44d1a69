// Names that are no UTF-8, look-alike names beside symbolic links and paths longer than
// PATH_MAX, on real trees built with the system's own calls.

#include "quilltest.h"

#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include "rawtree.h"
#endif

// Trees are built and read back with byte names relative to open folder descriptors, while the
// functions under test get QString paths. A mistake in converting names therefore cannot hide by
// happening on both sides.
class TestRawNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
#ifdef Q_OS_WIN
    // Keeps one slot on Windows, so the program reports a skip with its reason.
    void linuxOnly() {
        QSKIP("byte names and PATH_MAX are Linux matters");
    }
#else
    void everyNameIsHandledByItsBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("lookAlike"); // the name a lossy decoding would give
        QTest::addColumn<bool>("raw");             // shown with escapes
        // The UTF-8 form of U+FFFD, which a lossy decoder puts in place of bytes it cannot read.
        const QByteArray fffd("\xef\xbf\xbd");
        QTest::newRow("lone 0xff") << QByteArray("\xff") << fffd << true;
        QTest::newRow("two invalid bytes and a suffix")
            << QByteArray("\xff\xfe.bin") << fffd + fffd + ".bin" << true;
        // 0xc3 opens a two-byte sequence whose second byte is missing.
        QTest::newRow("cut-off sequence") << QByteArray("a\xc3") << "a" + fffd << true;
        // Decoded loosely, ed b2 80 is U+DC80, the very unit that stands for a raw byte 0x80 in a
        // listed name. Accepting it would turn three bytes into one on the way back and lead to
        // another file, so each byte has to be kept by itself.
        QTest::newRow("encoded surrogate")
            << QByteArray("\xed\xb2\x80x") << fffd + fffd + fffd + "x" << true;
        // A loose decoder reads c0 af as "/", which would split the name into two path parts.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << fffd + fffd << true;
        // The mark is valid UTF-8, so nothing is escaped, but a decoder that drops it would arrive
        // at "a". The literal is split because "\xbfa" would be read as one hex escape.
        QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbf"
                                                             "a")
                                               << QByteArray("a") << false;
        // A name that really holds U+FFFD is ordinary text and must not be taken for a damaged
        // one. It has no look-alike, hence the empty column.
        QTest::newRow("real U+FFFD") << fffd << QByteArray() << false;
        // Only the last byte is bad. The valid character before it must stay a character.
        QTest::newRow("valid UTF-8 beside a bad byte")
            << QByteArray("\xe4\xb8\xad\x80") << QByteArray("\xe4\xb8\xad") + fffd << true;
    }
    // Listed, stat'ed, hashed, copied, linked, renamed and deleted by its exact bytes, with the
    // look-alike beside it that must never be touched.
    void everyNameIsHandledByItsBytes() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, lookAlike);
        QFETCH(bool, raw);
        QTemporaryDir tmp;
        const QString dir = tmp.path() + QStringLiteral("/d");
        QVERIFY(makeDirectory(dir));
        RawTree::Dir d(dir);
        // The hex of the name makes the content differ from that of the look-alike, so a hash or a
        // copy tells which file was read.
        const QByteArray content = "own bytes of " + name.toHex();
        QVERIFY(RawTree::writeAt(d.fd, name, content));
        const bool hasLookAlike = !lookAlike.isEmpty();
        if (hasLookAlike)
            QVERIFY(RawTree::writeAt(d.fd, lookAlike, "look-alike"));

        QList<DirEntry> entries;
        QVERIFY(listDirectory(dir, &entries));
        QCOMPARE(entries.size(), hasLookAlike ? 2 : 1);
        QString listed;
        // The listed form of the name is found by elimination: it is the entry that is not the
        // look-alike. The steps below use that string as the listing gave it.
        for (const DirEntry& e : std::as_const(entries)) {
            if (!hasLookAlike || e.name != QString::fromUtf8(lookAlike))
                listed = e.name;
        }
        QVERIFY(!listed.isEmpty());
        QCOMPARE(hasRawNameUnits(listed), raw);
        const QString path = dir + QLatin1Char('/') + listed;

        FileStatus status;
        QVERIFY(statPath(path, &status));
        QVERIFY(status.isFile);
        QCOMPARE(status.size, qint64(content.size()));
        QString error;
        QCOMPARE(hashFile(path),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());

        const QString other = tmp.path() + QStringLiteral("/o");
        QVERIFY(makeDirectory(other));
        QVERIFY(copyFilePlain(path, other + QLatin1Char('/') + listed));
        QVERIFY(createHardLink(other + QStringLiteral("/link"), path, &error));
        // A suffix added to the listed string must leave the odd bytes before it alone: "\xff"
        // becomes "\xff.moved".
        QVERIFY(renameEntry(other + QStringLiteral("/link"),
                            other + QLatin1Char('/') + listed + QStringLiteral(".moved")));
        RawTree::Dir o(other);
        // Read back as bytes, the folder holds the copy and the renamed link, and the name "link"
        // is gone.
        QCOMPARE(RawTree::namesAt(o.fd), (QList<QByteArray>{name, name + ".moved"}));
        QCOMPARE(RawTree::readAt(o.fd, name), content);

        // Deleting by a lossy name would hit the look-alike, so the checks want this name gone and
        // the other file still there with its content.
        QVERIFY(removeFile(path));
        QVERIFY(!RawTree::existsAt(d.fd, name));
        if (hasLookAlike)
            QCOMPARE(RawTree::readAt(d.fd, lookAlike), QByteArray("look-alike"));
        QVERIFY(removeTree(other, &error));
        QVERIFY(!entryExists(other));
    }

    // A folder "\xff" beside a symbolic link spelt as its lossy decoding (U+FFFD) that leads
    // out of the tree: removing the tree removes the link, never what it points at.
    void removeTreeBesideALookAlikeLink() {
        QTemporaryDir tmp;
        const QString outside = tmp.path() + QStringLiteral("/outside");
        const QString version = tmp.path() + QStringLiteral("/version");
        QVERIFY(makeDirectory(outside) && makeDirectory(version));
        RawTree::Dir out(outside);
        // Both folders hold a.txt and b.txt, so a removal that went through the link by mistake
        // would find files of the right names and delete them.
        QVERIFY(RawTree::writeAt(out.fd, "a.txt", "A") && RawTree::writeAt(out.fd, "b.txt", "B"));
        RawTree::Dir v(version);
        QCOMPARE(::mkdirat(v.fd, "\xff", 0755), 0);
        RawTree::Dir bad(v.fd, "\xff");
        QVERIFY(RawTree::writeAt(bad.fd, "a.txt", "mine") &&
                RawTree::writeAt(bad.fd, "b.txt", "mine"));
        // The link carries the name that a lossy decoding of "\xff" gives, and it points at the
        // outside folder by absolute path.
        QCOMPARE(::symlinkat(RawTree::bytes(outside).constData(), v.fd, "\xef\xbf\xbd"), 0);

        QString error;
        QVERIFY2(removeTree(version, &error), qPrintable(error));
        QVERIFY(!entryExists(version));
        // Both files must still be there, and the next line checks that the content was not
        // replaced by "mine".
        QCOMPARE(RawTree::namesAt(out.fd), (QList<QByteArray>{"a.txt", "b.txt"}));
        QCOMPARE(RawTree::readAt(out.fd, "a.txt"), QByteArray("A"));
    }

    // Entries reached from an open folder: a link swapped in for a listed file or folder leads
    // nowhere, and a folder renamed away keeps being read where it is now.
    void openFoldersNeverFollowLinks() {
        QTemporaryDir tmp;
        const QString outside = tmp.path() + QStringLiteral("/outside");
        const QString tree = tmp.path() + QStringLiteral("/tree");
        QVERIFY(makeDirectory(outside) && makeDirectory(tree));
        RawTree::Dir out(outside);
        QVERIFY(RawTree::writeAt(out.fd, "secret", "outside"));
        RawTree::Dir t(tree);
        QVERIFY(RawTree::writeAt(t.fd, "f", "inside"));
        QCOMPARE(::mkdirat(t.fd, "sub", 0755), 0);

        // The handle is opened before anything is swapped, so what follows tests access through it
        // and not a fresh look-up of the path.
        DirHandle dir;
        QVERIFY(openDirectory(tree, &dir));
        QList<DirEntry> entries;
        QVERIFY(listDirectory(dir, &entries));
        QCOMPARE(entries.size(), 2);
        // Swapped after the listing: the file and the folder become links out of the tree.
        QCOMPARE(::unlinkat(t.fd, "f", 0), 0);
        QCOMPARE(
            ::symlinkat(RawTree::bytes(outside + QStringLiteral("/secret")).constData(), t.fd, "f"),
            0);
        // unlinkat removes a folder only with AT_REMOVEDIR, and only an empty one, so "sub" is
        // left without files.
        QCOMPARE(::unlinkat(t.fd, "sub", AT_REMOVEDIR), 0);
        QCOMPARE(::symlinkat(RawTree::bytes(outside).constData(), t.fd, "sub"), 0);
        quint32 code = 0;
        const QString copy = tmp.path() + QStringLiteral("/copy");
        QVERIFY(!copyFileFrom(dir, QStringLiteral("f"), copy, &code));
        // ELOOP is what Linux reports when a file is opened without following links and the last
        // part of its name is one.
        QCOMPARE(code, quint32(ELOOP));
        // A refused source must not leave an empty target behind.
        QVERIFY(!entryExists(copy));
        DirHandle sub;
        QVERIFY(!openSubdirectory(dir, QStringLiteral("sub"), &sub, &code));
        QVERIFY(code == ELOOP || code == ENOTDIR); // Linux says ENOTDIR for O_DIRECTORY first
        // The outside folder does exist at that place, so the refusal is due to the name: only a
        // direct entry of the open folder is accepted.
        QVERIFY(!openSubdirectory(dir, QStringLiteral("../outside"), &sub, &code));

        // The open folder moved elsewhere is still the one read.
        QVERIFY(renameEntry(tree, tmp.path() + QStringLiteral("/moved")));
        // Written through the other open descriptor, the file lands in the moved folder. The old
        // path no longer exists, so only a handle bound to the folder itself can find "g".
        QVERIFY(RawTree::writeAt(t.fd, "g", "later"));
        QVERIFY(copyFileFrom(dir, QStringLiteral("g"), copy));
        // The path is absolute, so AT_FDCWD has no effect on where it leads.
        QCOMPARE(RawTree::readAt(AT_FDCWD, RawTree::bytes(copy)), QByteArray("later"));
    }

    // A failure names the entry with its odd bytes escaped, never a look-alike.
    void failuresNameTheEntryEscaped() {
        QTemporaryDir tmp;
        const QString version = tmp.path() + QStringLiteral("/version");
        QVERIFY(makeDirectory(version));
        RawTree::Dir v(version);
        QCOMPARE(::mkdirat(v.fd, "x\xfe", 0755), 0);
        RawTree::Dir sub(v.fd, "x\xfe");
        QVERIFY(RawTree::writeAt(sub.fd, "f", "f"));
        // Contents are deleted before their folder, so the first deletion, and with it the
        // failure, falls on the file "f" inside "x\xfe".
        setFsFault(FsOp::Delete, 1, EACCES);
        QString error;
        QVERIFY(!removeTree(version, &error));
        clearFsFaults();
        // The doubled backslash asks for the visible characters \xfe in the message, not for the
        // byte.
        QVERIFY2(error.contains(QStringLiteral("x\\xfe/f")), qPrintable(error));
        QVERIFY(RawTree::existsAt(sub.fd, "f"));
        // With the fault cleared, the same call finishes the job, so a failed removal leaves a
        // tree that can be removed again.
        QVERIFY(removeTree(version, &error));
    }

    // 20 levels of 240-character folders: more than 4,096 bytes of path.
    void pathsBeyondPathMax() {
        QTemporaryDir tmp;
        const QString root = tmp.path() + QStringLiteral("/deep");
        QVERIFY(makeDirectory(root));
        const QString deep = RawTree::makeDeepTree(root, 21, 240, "bottom");
        QVERIFY(!deep.isEmpty());
        // 21 levels of 240 bytes and a slash come to 21 * 241 = 5061 bytes. Linux refuses a single
        // path argument beyond PATH_MAX (4096 bytes) with ENAMETOOLONG, so the calls below cannot
        // simply pass the whole path on.
        QVERIFY(RawTree::bytes(deep).size() > 5000);
        const QString file = deep + QStringLiteral("/deep.bin");

        FileStatus status;
        QVERIFY(statPath(file, &status));
        QVERIFY(status.isFile);
        QVERIFY(isExistingDir(deep));
        QString error;
        QCOMPARE(hashFile(file),
                 QCryptographicHash::hash("bottom", QCryptographicHash::Sha256).toHex());
        QVERIFY(copyFilePlain(file, deep + QStringLiteral("/copy.bin")));
        QVERIFY2(createHardLink(deep + QStringLiteral("/link.bin"), file, &error),
                 qPrintable(error));
        FileIdentity identity;
        QVERIFY(readFileIdentity(file, &identity, &error));
        // The file counts its own name and link.bin. The copy is a separate file and adds nothing.
        QCOMPARE(identity.linkCount, 2u);
        QVERIFY2(breakHardLink(deep + QStringLiteral("/link.bin"), &error), qPrintable(error));
        QVERIFY(makeDirectory(deep + QStringLiteral("/more")));
        QList<DirEntry> entries;
        QVERIFY(listDirectory(deep, &entries));
        // deep.bin, copy.bin, link.bin and "more": breaking the link has to keep its name and
        // leave no helper file behind.
        QCOMPARE(entries.size(), 4);

        QVERIFY2(removeTree(root, &error), qPrintable(error));
        QVERIFY(!entryExists(root));
    }

    void displayPathEscapes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("/a/b") << QStringLiteral("/a/b");
        // U+DCFF stands for the raw byte 0xff: the low eight bits of the unit are the byte shown
        // after \x.
        QTest::newRow("byte") << QStringLiteral("/a/") + QChar(0xdcff) + QStringLiteral(".bin")
                              << QStringLiteral("/a/\\xff.bin");
        QTest::newRow("other lone surrogate")
            << QString(QChar(0xd800)) << QStringLiteral("\\ud800");
        // U+1F600 is stored as the pair D83D DE00. Both halves are surrogates, so units have to be
        // judged together with their neighbours, or a valid character would be escaped.
        QTest::newRow("pair kept")
            << QString::fromUtf8("\xf0\x9f\x98\x80") << QString::fromUtf8("\xf0\x9f\x98\x80");
    }
    void displayPathEscapes() {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(displayPath(path), shown);
    }
#endif
};

QUILL_TEST_MAIN_CORE(TestRawNames)
#include "test_rawnames.moc"
