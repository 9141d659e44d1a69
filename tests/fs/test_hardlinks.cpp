/*
 * Checks file identities, the making and breaking of hard links, and SHA-256 hashing of one file
 * or of a pair, against real files in one temporary folder. Failures come from real conditions
 * (missing files, folders, existing names) or from faults set for the nth call of a file
 * operation, and hooks count or disturb reads at the same points. The folder and the fault state
 * are shared by the tests, so init() and cleanup() reset them around each one. Expected digests
 * come from Qt's own hash or from fixed values, and expected system texts from systemErrorText().
 */
#include "fs/DiskOps.h"
#include "fs/FsBackend.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "fs/ReadTrace.h"
#include "fstestutil.h"
#include "quilltest.h"
#ifndef Q_OS_WIN
#include "fs/posix/LibCrypto.h"
#endif

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <vector>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Lets a test compare identities in one expression. A failed read only logs a warning and returns
// the identity as readFileIdentity left it, so the comparison in the test has to catch it.
FileIdentity identityOf(const QString& path) {
    FileIdentity id;
    QString error;
    if (!readFileIdentity(path, &id, &error))
        qWarning("identity of %s: %s", qPrintable(path), qPrintable(error));
    return id;
}

// Passed by the tests of reading past the page cache; hash calls without it use the default way of
// reading.
constexpr CacheUse past = CacheUse::PastWhenCold;

// Content whose blocks differ from each other, so that a block skipped, repeated or swapped
// changes the digest. The product alone repeats after 256 bytes; the quotient adds one more every
// 4099 bytes. Byte 0 is 0, while byte 65536 is 15, as 65536 * 131 ends in a zero byte and 65536 /
// 4099 is 15.
QByteArray pattern(qint64 size) {
    // The bytes start undefined and the loop sets each one; size 0 gives an empty array.
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    return data;
}

// Names the temporary of breakHardLink could take during the next seconds.
QStringList staleTemporaries(const QString& path) {
    QStringList names;
    // Taken once, so that the names are for consecutive seconds even if the clock ticks during the
    // loop.
    const QDateTime now = QDateTime::currentDateTime();
    // Covers the current second and the two after it: started at 12:00:59, the names end in
    // 120059, 120100 and 120101.
    for (int s = 0; s < 3; ++s)
        names << path + QStringLiteral(".unlink-") +
                     now.addSecs(s).toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                     QStringLiteral(".tmp");
    return names;
}

} // namespace

// Each test builds its files under m_dir with path(), acts on them, then checks the result and
// also what must have stayed unchanged: the other link, the link counts and the folder's listing.
// Slots ending in _data supply the rows for the slot of the same name.
class TestHardLinks : public QObject {
    Q_OBJECT
private:
    // One folder for the whole run, removed with this object; between tests only init() empties
    // it.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // a.bin and b.bin: two links of one file.
    void makeLinkedPair(const QByteArray& content = QByteArray("shared content")) {
        // A failed check below returns from this helper only. The calling test is then marked as
        // failed but still runs on.
        writeFile(path(QStringLiteral("a.bin")), content);
        QString error;
        QVERIFY2(
            createHardLink(path(QStringLiteral("b.bin")), path(QStringLiteral("a.bin")), &error),
            qPrintable(error));
    }

private Q_SLOTS:
    // Runs before each test and each data row, so rows may reuse names such as a.bin. It deletes
    // plain files only: a test that makes folders has to remove them itself.
    void init() {
        // Goes first, so that no fault left over can hit the calls that empty the folder.
        clearFsFaults();
        QDir dir(m_dir.path());
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
            clearReadOnly(dir.filePath(name)); // Windows deletes no read-only file
            dir.remove(name);
        }
    }
    // Also runs after a test that ended early on a failed check. Hooks hold references to local
    // variables of their test, so none may stay set for the next one.
    void cleanup() { clearFsFaults(); }

    // The key is the volume serial as 8 hex digits, a colon and the file index as 16, in lower
    // case and padded with zeros. The fixed width keeps serial and index from running into each
    // other.
    void identityKeyFormat() {
        FileIdentity id;
        QCOMPARE(identityKey(id), QStringLiteral("00000000:0000000000000000"));
        id.volumeSerial = 0x0a1b2c3d;
        id.fileIndex = 0x0001000000004f2eULL;
        // The link count must not show in the key: it changes when links come and go, while the
        // file stays the same.
        id.linkCount = 7;
        QCOMPARE(identityKey(id), QStringLiteral("0a1b2c3d:0001000000004f2e"));
        // The largest values show that nothing is cut off or printed with a sign.
        id.volumeSerial = 0xffffffffu;
        id.fileIndex = ~0ULL;
        QCOMPARE(identityKey(id), QStringLiteral("ffffffff:ffffffffffffffff"));
    }

    // Identities must be readable for folders too, and for a file that another handle is still
    // writing.
    void identityOfDirectoryAndOpenFile() {
        FileIdentity id;
        QString error;
        QVERIFY2(readFileIdentity(m_dir.path(), &id, &error), qPrintable(error));
        QVERIFY(id.valid);
        QVERIFY(id.volumeSerial != 0);
#ifdef Q_OS_WIN
        QCOMPARE(id.linkCount, 1u); // NTFS counts no "." entries
#else
        // "." and the entry in the parent; NTFS (through ntfs-3g) counts no "." entries either.
        QVERIFY(id.linkCount >= 2 || isNtfs(m_dir.path()));
#endif

        // Stays open during the read below, which therefore has to get along with a writer on the
        // same file.
        QFile writer(path(QStringLiteral("open.log")));
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write("still writing");
        writer.flush();
        QVERIFY2(readFileIdentity(writer.fileName(), &id, &error), qPrintable(error));
        QVERIFY(id.valid);
        QCOMPARE(id.linkCount, 1u);
        // Equal serials for entries of one volume.
        QCOMPARE(id.volumeSerial, identityOf(m_dir.path()).volumeSerial);
    }

    // Covers the three ways to fail: no output parameter, a file that cannot be opened, and an
    // opened file whose information cannot be read. Each has its own text.
    void identityFailures() {
        QString error;
        // No file x exists, yet the text is about the parameter: the null check comes before the
        // file is touched.
        QVERIFY(!readFileIdentity(path(QStringLiteral("x")), nullptr, &error));
        QCOMPARE(error, QStringLiteral("输出参数为空"));

        FileIdentity id;
        // Filled with values beforehand, so that the reset on failure can be seen.
        id.valid = true;
        id.fileIndex = 5;
        const QString missing = path(QStringLiteral("missing.bin"));
        QVERIFY(!readFileIdentity(missing, &id, &error));
        QCOMPARE(error, QStringLiteral("无法打开文件 %1：%2")
                            .arg(missing, systemErrorText(syscode::fileNotFound)));
        QVERIFY(!id.valid); // reset even on failure
        QCOMPARE(id.fileIndex, 0ULL);

        // An injected fault fails the read of an existing file as its information step.
        const QString present = path(QStringLiteral("present.bin"));
        writeFile(present, "x");
        // The count starts here: the first read passes, the second fails, and the third passes
        // again because a fault fires once.
        setFsFault(FsOp::Identity, 2, EIO);
        QVERIFY(readFileIdentity(present, &id));
        QVERIFY(!readFileIdentity(present, &id, &error));
        QCOMPARE(error, QStringLiteral("读取文件身份失败：%1").arg(systemErrorText(EIO)));
        QVERIFY(!id.valid);
        QVERIFY(readFileIdentity(present, &id));
    }

    // Two hard links are one file under two names, so key and count agree. A copy has the same
    // bytes but is a file of its own on the same volume.
    void twoLinksVersusCopy() {
        makeLinkedPair();
        const FileIdentity a = identityOf(path(QStringLiteral("a.bin")));
        const FileIdentity b = identityOf(path(QStringLiteral("b.bin")));
        QCOMPARE(identityKey(a), identityKey(b));
        QCOMPARE(a.linkCount, 2u);
        QCOMPARE(b.linkCount, 2u);

        QVERIFY(copyFilePlain(path(QStringLiteral("a.bin")), path(QStringLiteral("c.bin"))));
        const FileIdentity c = identityOf(path(QStringLiteral("c.bin")));
        QVERIFY(identityKey(c) != identityKey(a));
        QCOMPARE(c.linkCount, 1u);
        QCOMPARE(c.volumeSerial, a.volumeSerial);

        // A symbolic link is followed, as opening it on Windows does.
        QUILL_REQUIRE_SYMLINK(
            QuillTest::makeSymlink(path(QStringLiteral("a.bin")), path(QStringLiteral("s.bin"))));
        QCOMPARE(identityKey(identityOf(path(QStringLiteral("s.bin")))), identityKey(a));
    }

    // Names are relative to the test folder, where a.bin and other.bin exist and n.bin must never
    // appear. An empty name reaches createHardLink as an empty path.
    void createHardLinkFailures_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::addColumn<quint32>("fault"); // 0: a real failure
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty link") << ""
                                    << "a.bin" << 0u << QStringLiteral("硬链接路径为空");
        QTest::newRow("empty target") << "n.bin"
                                      << "" << 0u << QStringLiteral("硬链接路径为空");
        QTest::newRow("missing target")
            << "n.bin"
            << "missing.bin" << 0u
            << QStringLiteral("创建硬链接失败：%1").arg(systemErrorText(syscode::fileNotFound));
        // A link must not replace an existing file: other.bin has its own content, which the test
        // reads back afterwards.
        QTest::newRow("link exists")
            << "other.bin"
            << "a.bin" << 0u
            << QStringLiteral("创建硬链接失败：%1").arg(systemErrorText(syscode::alreadyExists));
#ifdef Q_OS_WIN
        const quint32 folderAsTarget = syscode::accessDenied;
#else
        // What link() reports for a folder on Linux.
        const quint32 folderAsTarget = EPERM;
#endif
        // The dot stands for the test folder itself.
        QTest::newRow("directory target")
            << "n.bin"
            << "." << 0u
            << QStringLiteral("创建硬链接失败：%1").arg(systemErrorText(folderAsTarget));
        // Both names are fine here, so without the fault this link would be made.
        QTest::newRow("system refuses")
            << "n.bin"
            << "a.bin" << quint32(EACCES)
            << QStringLiteral("创建硬链接失败：%1").arg(systemErrorText(EACCES));
    }
    void createHardLinkFailures() {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(quint32, fault);
        QFETCH(QString, expected);
        writeFile(path(QStringLiteral("a.bin")), "target");
        writeFile(path(QStringLiteral("other.bin")), "other");
        if (fault)
            setFsFault(FsOp::Link, 1, fault);
        // Joined to the folder, an empty name would no longer be empty and the check for empty
        // paths would not be reached.
        const QString linkPath = link.isEmpty() ? QString() : path(link);
        const QString targetPath = target.isEmpty() ? QString() : path(target);
        QString error;
        QVERIFY(!createHardLink(linkPath, targetPath, &error));
        QCOMPARE(error, expected);
        // Nothing was created and nothing changed.
        QVERIFY(!QFile::exists(path(QStringLiteral("n.bin"))));
        QCOMPARE(readAll(path(QStringLiteral("other.bin"))), QByteArray("other"));
        // A count of 1 also rules out a link created under some other name.
        QCOMPARE(identityOf(path(QStringLiteral("a.bin"))).linkCount, 1u);
        // The first call used up the fault, so the second needs it set again to fail in the same
        // way.
        if (fault)
            setFsFault(FsOp::Link, 1, fault);
        QVERIFY(!createHardLink(linkPath, targetPath)); // silent without a text
    }

    // The failures here come after the system has made the link: createHardLink reads both
    // identities back and compares them.
    void createHardLinkVerification() {
        // link() links a symbolic link itself, and a relative one resolves from the directory
        // of each name: the new link then leads elsewhere than the target, and the check sees it.
        QVERIFY(QDir().mkpath(path(QStringLiteral("one"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("two"))));
        // Both folders hold an x, so the symbolic link leads to an existing file from either
        // place: one/s to "first", two/l to "second". Without two/x the new link would dangle and
        // fail with the other text.
        writeFile(path(QStringLiteral("one/x")), "first");
        writeFile(path(QStringLiteral("two/x")), "second");
        QUILL_REQUIRE_SYMLINK(
            QuillTest::makeSymlink(QStringLiteral("x"), path(QStringLiteral("one/s"))));
        QString error;
        QVERIFY(
            !createHardLink(path(QStringLiteral("two/l")), path(QStringLiteral("one/s")), &error));
        QCOMPARE(error, QStringLiteral("硬链接校验失败：链接与目标不是同一文件"));
        QVERIFY(QFileInfo(path(QStringLiteral("two/l"))).isSymLink()); // the new link stays

        // When the new link cannot be read back, that read's text comes out; the link stays.
        QUILL_REQUIRE_SYMLINK(QuillTest::makeSymlink(QStringLiteral("nowhere"),
                                                     path(QStringLiteral("one/dangling"))));
        // No file called nowhere exists in either folder: the link itself is made, but opening it
        // to read its identity finds nothing.
        const QString link = path(QStringLiteral("two/d"));
        QVERIFY(!createHardLink(link, path(QStringLiteral("one/dangling")), &error));
        QCOMPARE(error, QStringLiteral("无法打开文件 %1：%2")
                            .arg(link, systemErrorText(syscode::fileNotFound)));
        QVERIFY(QFileInfo(link).isSymLink());
        // init() leaves folders alone, so both are removed here.
        for (const char* dir : {"one", "two"})
            QVERIFY(QDir(path(QString::fromLatin1(dir))).removeRecursively());
    }

    // With a link count of 1 there is nothing to break: success is reported without copying or
    // replacing the file.
    void breakSingleLinkDoesNothing() {
        writeFile(path(QStringLiteral("game.dll")), "alone");
        // Files under the names a temporary could take: had a copy been made, one of them would
        // have been overwritten or moved away.
        const QStringList stale = staleTemporaries(path(QStringLiteral("game.dll")));
        for (const QString& name : stale)
            writeFile(name, "stale");
        const QString before = identityKey(identityOf(path(QStringLiteral("game.dll"))));
        // A text set beforehand shows that success leaves the caller's error string as it was.
        QString error = QStringLiteral("untouched");
        QVERIFY(breakHardLink(path(QStringLiteral("game.dll")), &error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(identityKey(identityOf(path(QStringLiteral("game.dll")))), before);
        for (const QString& name : stale)
            QCOMPARE(readAll(name), QByteArray("stale"));
    }

    // The break copies the content to a temporary beside b.bin and renames it over b.bin. So b.bin
    // becomes a new file, while a.bin keeps the old one with one link fewer.
    void breakOneOfTwoLinks() {
        makeLinkedPair(pattern(3 * 1048576 + 17));
        const QString a = path(QStringLiteral("a.bin"));
        const QString b = path(QStringLiteral("b.bin"));
        // Mode and time belong to the file and not to the name, so setting them through a.bin sets
        // them for b.bin too.
        QVERIFY(QFile::setPermissions(a, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        // The odd 123 milliseconds show whether the copy keeps parts of a second.
        const QDateTime old = QDateTime::fromMSecsSinceEpoch(1500000000123);
        {
            // The file is read-only by now, so it is opened for reading; setFileTime() needs an
            // open file.
            QFile f(a);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        // A stale temporary from an earlier run must not get in the way.
        for (const QString& name : staleTemporaries(b))
            writeFile(name, "stale");
        const QString keyBefore = identityKey(identityOf(a));

        QString error;
        QVERIFY2(breakHardLink(b, &error), qPrintable(error));
        const FileIdentity ia = identityOf(a);
        const FileIdentity ib = identityOf(b);
        QCOMPARE(ia.linkCount, 1u);
        QCOMPARE(ib.linkCount, 1u);
        // The key from before the break must still be that of a.bin and no longer that of b.bin,
        // which tells which of the two names was given the new file.
        QCOMPARE(identityKey(ia), keyBefore);
        QVERIFY(identityKey(ib) != keyBefore);
        QCOMPARE(readAll(b), readAll(a));
        QCOMPARE(readAll(a), pattern(3 * 1048576 + 17));
        // The copy keeps mode and modification time. Wine's CopyFileW onto an existing file (the
        // stale temporary) keeps that file's attributes; Windows copies the source's.
        if (!QuillTest::runningUnderWine())
            QCOMPARE(QFileInfo(b).permissions(), QFileInfo(a).permissions());
        QCOMPARE(QFileInfo(b).lastModified().toMSecsSinceEpoch(), old.toMSecsSinceEpoch());
        // The temporary took one of the stale names and is gone now.
        const QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("b.bin.unlink-*")});
        // Three stale names were written and one of them was renamed over b.bin, which leaves 2.
        // This counts on the break choosing its name within the three seconds covered.
        QCOMPARE(left.size(), 2);
    }

    void breakReadOnlyLinks() {
        // Windows refuses to rename over a read-only file, and every link and the copy share
        // that attribute; the break still happens and the file stays read-only.
        makeLinkedPair();
        const QString a = path(QStringLiteral("a.bin"));
        const QString b = path(QStringLiteral("b.bin"));
        QVERIFY(QFile::setPermissions(a, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QString error;
        QVERIFY2(breakHardLink(b, &error), qPrintable(error));
        QCOMPARE(identityOf(a).linkCount, 1u);
        QCOMPARE(identityOf(b).linkCount, 1u);
        QCOMPARE(readAll(b), QByteArray("shared content"));
        // Both names are checked: before the break they shared one attribute, and it has to hold
        // afterwards on the copy as well as on the old file.
        QVERIFY(!(QFileInfo(b).permissions() & QFileDevice::WriteOwner));
        QVERIFY(!(QFileInfo(a).permissions() & QFileDevice::WriteOwner));
        QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("b.bin.unlink-*")}).isEmpty());
    }

    // Fault columns hold the error code for one step, in the order the steps run: copy, flush,
    // replace, then the delete that cleans up. A 0 leaves the step alone.
    void breakFailures_data() {
        QTest::addColumn<int>("copyFault");
        QTest::addColumn<int>("flushFault");
        QTest::addColumn<int>("renameFault");
        QTest::addColumn<int>("deleteFault");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("temporaryLeft");
        QTest::newRow("copy fails")
            << int(ENOSPC) << 0 << 0 << 0
            << QStringLiteral("复制文件以解除链接失败：%1").arg(systemErrorText(ENOSPC)) << false;
        // The copy's data could not be made durable: it must not replace the user's file.
        QTest::newRow("flush of the copy fails")
            << 0 << int(EIO) << 0 << 0
            << QStringLiteral("复制文件以解除链接失败：%1").arg(systemErrorText(EIO)) << false;
        QTest::newRow("replace fails")
            << 0 << 0 << int(EACCES) << 0
            << QStringLiteral("替换原文件失败：%1").arg(systemErrorText(EACCES)) << false;
        // The caller gets the reason the replace failed. The failed cleanup does not show in the
        // text; only the temporary left behind tells of it.
        QTest::newRow("replace and cleanup fail")
            << 0 << 0 << int(EACCES) << int(EBUSY)
            << QStringLiteral("替换原文件失败：%1").arg(systemErrorText(EACCES)) << true;
    }
    // Whatever step fails, the user's file must stay readable under its name and still be the same
    // linked file.
    void breakFailures() {
        QFETCH(int, copyFault);
        QFETCH(int, flushFault);
        QFETCH(int, renameFault);
        QFETCH(int, deleteFault);
        QFETCH(QString, expected);
        QFETCH(bool, temporaryLeft);
        makeLinkedPair();
        const QString a = path(QStringLiteral("a.bin"));
        const QString b = path(QStringLiteral("b.bin"));
        const QString key = identityKey(identityOf(a));
        // Faults are set only after the pair exists, so that their counts start with the calls of
        // breakHardLink.
        if (copyFault)
            setFsFault(FsOp::Copy, 1, copyFault);
        if (flushFault)
            setFsFault(FsOp::Flush, 1, flushFault);
        if (renameFault)
            setFsFault(FsOp::RenameReplace, 1, renameFault);
        if (deleteFault)
            setFsFault(FsOp::Delete, 1, deleteFault);
        QString error;
        QVERIFY(!breakHardLink(b, &error));
        QCOMPARE(error, expected);
        // The entry at the path is still the old link.
        QCOMPARE(identityKey(identityOf(b)), key);
        // Still 2: the failed break has not taken b.bin off the shared file.
        QCOMPARE(identityOf(a).linkCount, 2u);
        QCOMPARE(readAll(b), QByteArray("shared content"));
        const QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("b.bin.unlink-*")});
        // The temporary is removed after a failure, and only a failed delete leaves it, as a
        // single file.
        QCOMPARE(left.size(), temporaryLeft ? 1 : 0);
    }

    // The text is the one readFileIdentity gives for a missing file, passed on without words about
    // copying or replacing.
    void breakMissingFile() {
        const QString missing = path(QStringLiteral("missing.bin"));
        QString error;
        QVERIFY(!breakHardLink(missing, &error));
        QCOMPARE(error, QStringLiteral("无法打开文件 %1：%2")
                            .arg(missing, systemErrorText(syscode::fileNotFound)));
    }

    // Sizes around the chunk of 1048576 bytes: nothing, far less than one, exactly one, one byte
    // more, and three with a rest of 12345. They catch a last part that is dropped or an extra
    // read at the end.
    void hashContents_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("abc") << QByteArray("abc");
        QTest::newRow("one chunk exactly") << pattern(1048576);
        QTest::newRow("chunk plus one") << pattern(1048577);
        QTest::newRow("several chunks") << pattern(3 * 1048576 + 12345);
    }
    void hashContents() {
        QFETCH(QByteArray, content);
        const QString file = path(QStringLiteral("h.bin"));
        writeFile(file, content);
        // Starts as cancelled, so that done() below proves hashFile set it.
        WorkStatus status = WorkStatus::cancel();
        const QByteArray digest = hashFile(file, &status);
        QVERIFY(status.done());
        QCOMPARE(digest, QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        // SHA-256 gives 32 bytes, written as two hex digits each.
        QCOMPARE(digest.size(), 64);
    }

    // Published digests as fixed text, independent of the Qt hash that the other tests compare
    // with. The calls also show that the status pointer may be left out.
    void hashKnownDigests() {
        writeFile(path(QStringLiteral("empty")), QByteArray());
        writeFile(path(QStringLiteral("abc")), "abc");
        QCOMPARE(hashFile(path(QStringLiteral("empty"))),
                 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        QCOMPARE(hashFile(path(QStringLiteral("abc"))),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void hashCancelledBeforeFirstChunk() {
        writeFile(path(QStringLiteral("data")), pattern(4096));
        writeFile(path(QStringLiteral("empty")), QByteArray());
        // Set before the call. The 4096 bytes are less than one chunk, so an empty result means
        // the flag is looked at before the first chunk and not just between chunks.
        const std::atomic_bool cancel{true};
        WorkStatus status;
        QVERIFY(hashFile(path(QStringLiteral("data")), &status, CancelToken(&cancel)).isEmpty());
        QCOMPARE(status, WorkStatus::cancel());
        // An empty file is done before the first chunk: no cancellation point.
        QCOMPARE(hashFile(path(QStringLiteral("empty")), &status, CancelToken(&cancel)),
                 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        // The same variable held the cancellation from the call before: a success must overwrite
        // it.
        QCOMPARE(status, WorkStatus::success());
        // A token whose flag is not set must not change the result.
        const std::atomic_bool notCancelled{false};
        QCOMPARE(hashFile(path(QStringLiteral("data")), &status, CancelToken(&notCancelled)).size(),
                 64);
    }

    // A missing file fails when it is opened. A folder fails when opened or when first read,
    // depending on the system, hence the two texts.
    void hashFailures() {
        const QString missing = path(QStringLiteral("missing.bin"));
        WorkStatus status;
        QVERIFY(hashFile(missing, &status).isEmpty());
        QCOMPARE(status,
                 WorkStatus::failure(QStringLiteral("无法读取文件 %1：%2")
                                         .arg(missing, systemErrorText(syscode::fileNotFound))));
        QVERIFY(hashFile(m_dir.path(), &status).isEmpty());
        QVERIFY(status.failed());
        const QString error = status.error;
#ifdef Q_OS_WIN
        // A directory does not open as a file there.
        QVERIFY2(error.startsWith(QStringLiteral("无法读取文件 %1：").arg(m_dir.path())),
                 qPrintable(error));
#else
        // A directory opens but cannot be read.
        QCOMPARE(error, QStringLiteral("读取文件失败：%1").arg(systemErrorText(EISDIR)));
#endif
    }

#ifndef Q_OS_WIN
    // libcrypto is loaded at the first hash: when it cannot be loaded every hash fails with the
    // same words (no crash, no digest), and once the build's own can be, hashing works again.
    void hashWithoutLibcrypto() {
        const QString a = path(QStringLiteral("a.bin")), b = path(QStringLiteral("b.bin"));
        writeFile(a, "abc");
        writeFile(b, "abd");
        // One value for all checks below: a single file and both sides of a pair must fail in the
        // same words.
        const WorkStatus unavailable = WorkStatus::failure(
            QStringLiteral("读取文件失败：%1").arg(QStringLiteral("SHA-256 不可用")));
        libcrypto::useLibraryForTests("libquillborne-no-such-crypto.so.0");
        WorkStatus status;
        QVERIFY(hashFile(a, &status).isEmpty());
        QCOMPARE(status, unavailable);
        const PairHash failed = hashFilePair(a, b);
        QCOMPARE(failed.baseStatus, unavailable);
        QCOMPARE(failed.versionStatus, unavailable);
        QVERIFY(failed.base.isEmpty() && failed.version.isEmpty());
        // Goes back to the build's own library. The hash tests after this one depend on it.
        libcrypto::useLibraryForTests(nullptr);
        QCOMPARE(hashFile(a, &status),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(status, WorkStatus::success());
        const PairHash pair = hashFilePair(a, b);
        QCOMPARE(pair.versionStatus, WorkStatus::success());
        QCOMPARE(pair.version, QCryptographicHash::hash("abd", QCryptographicHash::Sha256).toHex());
    }
#endif

    // Pairs are read in pieces of 65536 bytes, so rows put the first difference, or the end of one
    // file, inside a piece and on either side of its border. Both digests must be right wherever
    // the files part.
    void hashPairContents_data() {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("version");
        constexpr int piece = 65536;
        const QByteArray data = pattern(3 * piece + 12345);
        // Inverts all bits of one byte in a copy, which differs from the old value whatever that
        // was; a fixed byte could happen to equal it.
        const auto changedAt = [&](qint64 at) {
            QByteArray changed = data;
            changed[at] = static_cast<char>(~changed[at]);
            return changed;
        };
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("alike, several pieces") << data << data;
        QTest::newRow("alike, whole pieces") << pattern(4 * piece) << pattern(4 * piece);
        QTest::newRow("alike, past a cancellation check")
            << pattern(2 * 1048576 + 5) << pattern(2 * 1048576 + 5);
        QTest::newRow("first byte") << data << changedAt(0);
        // Offset 161072, in the third piece, which runs from 131072 to 196607. The two pieces
        // before it are alike.
        QTest::newRow("middle of a later piece") << data << changedAt(2 * piece + 30000);
        QTest::newRow("last byte") << data << changedAt(data.size() - 1);
        // Offset 65536 opens the second piece; the next row changes 65535, which closes the first.
        QTest::newRow("first byte of a piece") << data << changedAt(piece);
        QTest::newRow("last byte of a piece") << data << changedAt(piece - 1);
        QTest::newRow("version shorter") << data << data.left(data.size() - 10);
        // Alike for all 131072 bytes of the base, which ends just on a border: only the further
        // piece of the version tells them apart.
        QTest::newRow("version one piece longer") << data.left(2 * piece) << data.left(3 * piece);
        QTest::newRow("base shorter, ends on a piece") << data.left(piece) << data;
        QTest::newRow("base empty") << QByteArray() << data;
        QTest::newRow("version empty") << data << QByteArray();
    }
    void hashPairContents() {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, version);
        const QString b = path(QStringLiteral("base.bin")), v = path(QStringLiteral("version.bin"));
        writeFile(b, base);
        writeFile(v, version);
        const PairHash pair = hashFilePair(b, v);
        QCOMPARE(pair.baseStatus, WorkStatus::success());
        QCOMPARE(pair.versionStatus, WorkStatus::success());
        QCOMPARE(pair.base, QCryptographicHash::hash(base, QCryptographicHash::Sha256).toHex());
        QCOMPARE(pair.version,
                 QCryptographicHash::hash(version, QCryptographicHash::Sha256).toHex());
        // A pair must give the digest that hashing the file alone gives, as callers may compare
        // the two.
        QCOMPARE(pair.base, hashFile(b));
        // The flag has to follow from the contents, also when one file is just the start of the
        // other.
        QCOMPARE(pair.same, base == version);
    }

    // The side that cannot be read fails with hashFile's text; the other still gets its hash.
    void hashPairOneSideFails() {
        // Three whole pieces of 65536 and 3392 bytes more, so the readable side has to go on well
        // past the point where the other failed.
        const QByteArray data = pattern(200000);
        const QString good = path(QStringLiteral("good.bin"));
        writeFile(good, data);
        const QByteArray want = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
        QStringList bad{path(QStringLiteral("missing.bin")), m_dir.path()};
#ifndef Q_OS_WIN
        // Root may read a file whatever its mode, so the locked file would not fail there.
        if (!QuillTest::isRoot()) {
            const QString locked = path(QStringLiteral("locked.bin"));
            // Has the same bytes as good.bin: a side that could not be read must not count as the
            // same even so.
            writeFile(locked, data);
            QVERIFY(QFile(locked).setPermissions(QFileDevice::Permissions()));
            bad.append(locked);
        }
#endif
        for (const QString& unreadable : std::as_const(bad)) {
            // Taken from hashFile itself, so the texts of single and paired hashing cannot drift
            // apart.
            WorkStatus expected;
            QVERIFY(hashFile(unreadable, &expected).isEmpty());
            QVERIFY(expected.failed());
            // Puts the unreadable file on each side in turn, since either may fail.
            for (const bool baseFails : {true, false}) {
                const PairHash pair =
                    baseFails ? hashFilePair(unreadable, good) : hashFilePair(good, unreadable);
                QCOMPARE(baseFails ? pair.baseStatus : pair.versionStatus, expected);
                QVERIFY((baseFails ? pair.base : pair.version).isEmpty());
                QCOMPARE(baseFails ? pair.versionStatus : pair.baseStatus, WorkStatus::success());
                QCOMPARE(baseFails ? pair.version : pair.base, want);
                QVERIFY(!pair.same);
            }
        }
    }

    // The files are alike, yet a cancelled pair must not be reported as the same: nothing was
    // compared to the end.
    void hashPairCancelled() {
        writeFile(path(QStringLiteral("a")), pattern(300000));
        writeFile(path(QStringLiteral("b")), pattern(300000));
        writeFile(path(QStringLiteral("empty")), QByteArray());
        const std::atomic_bool cancel{true};
        const PairHash pair = hashFilePair(path(QStringLiteral("a")), path(QStringLiteral("b")),
                                           CancelToken(&cancel));
        QCOMPARE(pair.baseStatus, WorkStatus::cancel());
        QCOMPARE(pair.versionStatus, WorkStatus::cancel());
        QVERIFY(pair.base.isEmpty() && pair.version.isEmpty() && !pair.same);
        // Empty files are done before the first cancellation point, as with hashFile.
        const PairHash empty = hashFilePair(path(QStringLiteral("empty")),
                                            path(QStringLiteral("empty")), CancelToken(&cancel));
        QCOMPARE(empty.versionStatus, WorkStatus::success());
        QCOMPARE(empty.version, hashFile(path(QStringLiteral("empty"))));
        QVERIFY(empty.same);
    }

    // Files read past the page cache or through it give the same digests, alone and in a pair
    // (alike, and differing in the last byte).
    void hashUncached_data() {
        // Direct reads work in aligned blocks, so the tails lie just below, on and above a page of
        // 4096 bytes and around one request. That is where bytes could be lost or hashed twice.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("cached");
        constexpr qint64 request = fsbackend::kUncachedRequest; // one read past the cache
        constexpr qint64 least = fsbackend::kUncachedMinBytes;  // smaller: through the cache
        const QList<std::pair<const char*, qint64>> sizes{
            {"empty", 0},
            {"one byte", 1},
            {"below the least", least - 1},
            {"the least", least},
            {"a tail of one byte", least + 1},
            {"a tail of a page less one", least + 4095},
            {"a tail of a page", least + 4096},
            {"a tail of a page and one", least + 4097},
            {"a tail of a request less one", least + request - 1},
            {"a tail of a request and one", least + request + 1},
            {"requests past cancellation checks and a tail", least + 5 * request + 12345},
        };
        // Each of the 11 sizes runs once as cached and once as not cached: 22 rows.
        for (const auto& [name, size] : sizes) {
            for (const bool cached : {true, false})
                QTest::addRow("%s, %s", name, cached ? "cached" : "not cached") << size << cached;
        }
    }
    void hashUncached() {
        QFETCH(qint64, size);
        QFETCH(bool, cached);
        const QByteArray data = pattern(size);
        QByteArray changed = data;
        // An empty file has no last byte to change, so c.bin then equals a.bin, and the comparison
        // at the end expects the pair to be the same for size 0.
        if (size > 0)
            changed[size - 1] = static_cast<char>(~changed[size - 1]);
        const QString a = path(QStringLiteral("a.bin")), b = path(QStringLiteral("b.bin")),
                      c = path(QStringLiteral("c.bin"));
        writeFile(a, data);
        writeFile(b, data);
        writeFile(c, changed);
        // Files just written are still in the page cache; the fault makes them count as not cached
        // without having to drop them.
        if (!cached)
            setNotCachedFault();
        int uncachedReads = 0;
        // A hook fires for one numbered read only, so one is set for each of the first 64. The
        // check needs just zero or more than zero, not the exact number.
        for (int nth = 1; nth <= 64; ++nth)
            setFsHook(FsOp::UncachedRead, nth, [&] { ++uncachedReads; });
        const QByteArray want = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
        WorkStatus status;
        QCOMPARE(hashFile(a, &status, {}, 0, past), want);
        QVERIFY(status.done());
        const PairHash alike = hashFilePair(a, b, {}, past);
        QVERIFY(alike.baseStatus.done() && alike.versionStatus.done());
        QCOMPARE(alike.base, want);
        QCOMPARE(alike.version, want);
        QVERIFY(alike.same);
        const PairHash differ = hashFilePair(a, c, {}, past);
        QCOMPARE(differ.base, want);
        QCOMPARE(differ.version,
                 QCryptographicHash::hash(changed, QCryptographicHash::Sha256).toHex());
        QCOMPARE(differ.same, size == 0);
#ifdef Q_OS_LINUX
        // Cached files stay in the cache; the others are read past it, small ones aside.
        QCOMPARE(uncachedReads > 0, !cached && size >= fsbackend::kUncachedMinBytes);
#else
        // Elsewhere the request to read past the cache leads to no such read, whatever the size.
        QCOMPARE(uncachedReads, 0);
#endif
    }

#ifdef Q_OS_LINUX
    // The page cache decides: a file whose pages were dropped is read past it and stays out of
    // it; once read through the cache, it is read from there.
    void hashUncachedByCacheState() {
        // Unlike hashUncached, no fault decides here: the pages are really dropped and later read
        // in again.
        const QByteArray data = pattern(fsbackend::kUncachedMinBytes + 100);
        const QString a = path(QStringLiteral("a.bin"));
        writeFile(a, data);
        const QByteArray name = QFile::encodeName(a);
        // Counts the file's pages that are in memory. Mapping the file reads nothing, as no byte
        // of it is touched; mincore() then sets the lowest bit for each page present. The result
        // is 0 too when the mapping fails.
        const auto cachedPages = [&] {
            const int fd = ::open(name.constData(), O_RDONLY);
            void* map = ::mmap(nullptr, size_t(data.size()), PROT_READ, MAP_SHARED, fd, 0);
            // One entry per page, rounded up: 4097 bytes would need 2.
            std::vector<unsigned char> pages((size_t(data.size()) + 4095) / 4096);
            int count = 0;
            if (map != MAP_FAILED && ::mincore(map, size_t(data.size()), pages.data()) == 0)
                count = int(std::count_if(pages.begin(), pages.end(),
                                          [](unsigned char p) { return p & 1; }));
            if (map != MAP_FAILED)
                ::munmap(map, size_t(data.size()));
            ::close(fd);
            return count;
        };
        // Written data goes to the disk first, because dropping leaves pages that are still dirty.
        // Offset and length 0 mean the whole file.
        const int fd = ::open(name.constData(), O_RDONLY);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
        if (cachedPages() > 0)
            QSKIP("the test folder's file system keeps its files in memory");
        const QByteArray want = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
        int uncachedReads = 0;
        for (int nth = 1; nth <= 8; ++nth)
            setFsHook(FsOp::UncachedRead, nth, [&] { ++uncachedReads; });
        QCOMPARE(hashFile(a, nullptr, {}, 0, past), want);
        QVERIFY(uncachedReads > 0);
        // Hashing must leave the cache as it was, or reading a large file would push out other
        // pages.
        QCOMPARE(cachedPages(), 0);
        // An ordinary read, which also brings the pages into the cache for the second half of the
        // test.
        QCOMPARE(readAll(a), data);
        clearFsFaults();
        uncachedReads = 0;
        // One hook is enough here, as not even a first read past the cache may happen.
        setFsHook(FsOp::UncachedRead, 1, [&] { ++uncachedReads; });
        QCOMPARE(hashFile(a, nullptr, {}, 0, past), want);
        QCOMPARE(uncachedReads, 0);
    }
#endif

    // A file system refusing reads past the cache (no direct I/O), at the first read or midway:
    // the rest is read through it, the digests stay right. Another failure is the file's.
    void hashUncachedRefused() {
        const QByteArray data = pattern(fsbackend::kUncachedMinBytes + 5000);
        const QString a = path(QStringLiteral("a.bin")), b = path(QStringLiteral("b.bin"));
        writeFile(a, data);
        writeFile(b, data);
        const QByteArray want = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
        // With 1 the very first read is refused; with 2 one request is already hashed, and the
        // rest must go on from there without repeating or skipping bytes.
        for (const int nth : {1, 2}) {
            setNotCachedFault();
            setFsFault(FsOp::UncachedRead, nth, EINVAL);
            QCOMPARE(hashFile(a, nullptr, {}, 0, past), want);
            // Set again, because hashing the single file used up the first one.
            setFsFault(FsOp::UncachedRead, nth, EINVAL);
            const PairHash pair = hashFilePair(a, b, {}, past);
            QCOMPARE(pair.base, want);
            QCOMPARE(pair.version, want);
            QVERIFY(pair.same);
            // Drops a fault that never fired, so that it cannot add to that of the next round.
            clearFsFaults();
        }
#ifdef Q_OS_LINUX
        setNotCachedFault();
        // EIO is no refusal: falling back to the cache would hide a real read error, so the hash
        // must fail with its text.
        setFsFault(FsOp::UncachedRead, 2, EIO);
        WorkStatus status;
        QVERIFY(hashFile(a, &status, {}, 0, past).isEmpty());
        QCOMPARE(status,
                 WorkStatus::failure(QStringLiteral("读取文件失败：%1").arg(systemErrorText(EIO))));
#endif
    }

#ifdef Q_OS_LINUX
    // A file cut short or grown between two reads past the cache is hashed as it then reads:
    // the short read before the old end goes on through the cache.
    void hashUncachedSizeChanges() {
        constexpr qint64 request = fsbackend::kUncachedRequest;
        const QByteArray data = pattern(fsbackend::kUncachedMinBytes + 777);
        const QByteArray grown = data + pattern(100000); // within the MiB it ended in
        // Both new contents begin with the bytes of the first request, which is hashed before the
        // file changes. Only so can the digest equal that of the new content as a whole.
        for (const QByteArray& now : {data.left(request + 5000), grown}) {
            const QString a = path(QStringLiteral("a.bin"));
            writeFile(a, data);
            setNotCachedFault();
            // Rewrites the file at the second read, after the first request has been taken from
            // the old content.
            setFsHook(FsOp::UncachedRead, 2, [&] { writeFile(a, now); });
            WorkStatus status;
            QCOMPARE(hashFile(a, &status, {}, 0, past),
                     QCryptographicHash::hash(now, QCryptographicHash::Sha256).toHex());
            QVERIFY(status.done());
            // The hook refers to variables of this round and must be gone before they are.
            clearFsFaults();
        }
    }
#endif

    // Each file's reads, in order and without gaps, from its start to its end.
    void hashPairTracesBothFiles() {
        const QString a = path(QStringLiteral("a.bin")), b = path(QStringLiteral("b.bin"));
        writeFile(a, pattern(3 * 1048576 + 7));
        QByteArray other = pattern(3 * 1048576 + 7);
        // A difference early in the second MiB, so the trace also covers reading after the files
        // part. The pattern has 136 at this offset and 'x' is 120, so the byte really changes.
        other[1048576 + 3] = 'x';
        writeFile(b, other);
        // Started after the files are written, so that it records the reads of the hashing.
        startReadTrace();
        QVERIFY(hashFilePair(a, b).versionStatus.done());
        const QString traceFile = path(QStringLiteral("trace.tsv"));
        QVERIFY(writeReadTrace(traceFile));
        // For each file, the offset at which its next read has to start.
        QHash<QString, qint64> next;
        for (const QByteArray& line : readAll(traceFile).split('\n')) {
            // The text ends with a line break, which leaves an empty last part.
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split('\t');
            const QString file = QString::fromUtf8(fields[0]);
            // Fields are path, offset and length. A file not seen before gives 0, so its first
            // read must start at 0; a gap or a repeated part fails here.
            QCOMPARE(fields[1].toLongLong(), next.value(file));
            next[file] = fields[1].toLongLong() + fields[2].toLongLong();
        }
        // Both end at 3145735, the full size. A file missing from the trace would give 0.
        QCOMPARE(next.value(a), 3 * 1048576 + 7);
        QCOMPARE(next.value(b), 3 * 1048576 + 7);
    }
};

QUILL_TEST_MAIN_CORE(TestHardLinks)
#include "test_hardlinks.moc"
