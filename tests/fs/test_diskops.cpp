/*
 * Tests the file layer's primitives one at a time on real files in a fresh temporary folder: copy,
 * rename, link, delete, flush, open, stat, list, tree removal and trash. A typical test builds a
 * small layout, calls a primitive, then checks both the reported code and what is left on disk.
 * Failures that are hard to provoke come from setFsFault, which makes a chosen upcoming call of
 * one operation fail with a given code. Armed faults outlast the call that set them, so init and
 * cleanup clear them around each test. Expected system codes come from syscode where the platforms
 * differ.
 */
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "fstestutil.h"
#include "quilltest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

class TestDiskOps : public QObject {
    Q_OBJECT
private:
    // Owned here and replaced for every test and data row, so leftovers such as read-only files or
    // sockets never reach the next one.
    QTemporaryDir* m_dir = nullptr;
    QString path(const QString& name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    void init() {
        clearFsFaults();
        m_dir = new QTemporaryDir();
        QVERIFY(m_dir->isValid());
    }
    // Faults are cleared even when a test returned early at a failed check with some still armed.
    void cleanup() {
        clearFsFaults();
        delete m_dir;
        m_dir = nullptr;
    }

    // The fault is set on the second delete: the first passes, the rename in between is not
    // counted, the second fails, and the third passes again because the fault is used up.
    void faultHitsTheNthCallOnly() {
        for (const char* name : {"1", "2", "3"})
            writeFile(path(QString::fromLatin1(name)), "x");
        setFsFault(FsOp::Delete, 2, EACCES);
        quint32 code = 0;
        QVERIFY(removeFile(path(QStringLiteral("1")), &code));
        // Other primitives do not count towards it.
        QVERIFY(renameEntry(path(QStringLiteral("3")), path(QStringLiteral("4"))));
        QVERIFY(!removeFile(path(QStringLiteral("2")), &code));
        QCOMPARE(code, quint32(EACCES));
        QVERIFY(QFile::exists(path(QStringLiteral("2")))); // the disk was not touched
        QVERIFY(removeFile(path(QStringLiteral("2")), &code));

        writeFile(path(QStringLiteral("5")), "x");
        setFsFault(FsOp::Delete, 1, EBUSY);
        // Cancels a fault that has not struck yet; otherwise the next delete would fail with
        // EBUSY.
        clearFsFaults();
        QVERIFY(removeFile(path(QStringLiteral("5"))));
    }

    // The operation travels as an int because FsOp is not declared as a metatype here. The codes
    // are Win32 values and are only passed through as numbers on other systems.
    void transientFailuresRetried_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("retried"); // on Windows; elsewhere nothing is retried
        const quint32 accessDenied = 5, sharingViolation = 32, lockViolation = 33;
        QTest::newRow("rename, sharing violation") << int(FsOp::Rename) << sharingViolation << true;
        QTest::newRow("replace, lock violation")
            << int(FsOp::RenameReplace) << lockViolation << true;
        QTest::newRow("folder removal, access denied")
            << int(FsOp::RemoveDir) << accessDenied << true;
        QTest::newRow("delete, sharing violation") << int(FsOp::Delete) << sharingViolation << true;
        // Access denied of a delete is a read-only file, handled at once by the callers.
        QTest::newRow("delete, access denied") << int(FsOp::Delete) << accessDenied << false;
        // An existing target will not go away by waiting, so its code must come back at once.
        QTest::newRow("rename, target exists") << int(FsOp::Rename) << quint32(183) << false;
    }
    // With retries the first two attempts hit the faults and the third does the real work, so the
    // call succeeds. Without them the first fault is returned as it is.
    void transientFailuresRetried() {
        QFETCH(int, op);
        QFETCH(quint32, code);
        QFETCH(bool, retried);
#ifndef Q_OS_WIN
        // Turns every row into "fails at once with the given code" on systems other than Windows.
        retried = false;
#endif
        writeFile(path(QStringLiteral("f")), "x");
        writeFile(path(QStringLiteral("old")), "old");
        QVERIFY(QDir().mkdir(path(QStringLiteral("d"))));
        // Fails twice, then the disk decides.
        setFsFault(FsOp(op), 1, code);
        // Both faults count from now on, so they cover two attempts in a row of the same
        // operation.
        setFsFault(FsOp(op), 2, code);
        quint32 got = 0;
        bool ok = false;
        switch (FsOp(op)) {
        case FsOp::Rename:
            ok = renameEntry(path(QStringLiteral("f")), path(QStringLiteral("g")), &got);
            break;
        case FsOp::RenameReplace:
            ok = renameReplace(path(QStringLiteral("f")), path(QStringLiteral("old")), &got);
            break;
        case FsOp::RemoveDir:
            ok = removeDirectory(path(QStringLiteral("d")), &got);
            break;
        // Stands for FsOp::Delete, the only other operation in the table.
        default:
            ok = removeFile(path(QStringLiteral("f")), &got);
            break;
        }
        QCOMPARE(ok, retried);
        // The code is compared only on failure; after a successful retry it has no meaning here.
        if (!retried)
            QCOMPARE(got, code);
        // A call that was not retried used up only the first fault, so the second is still armed.
        clearFsFaults();
    }

    // Each fault must make its primitive fail before it changes anything. The checks at the end
    // therefore look for names that must not exist, for the untouched content, and for the mode
    // that must not have changed.
    void faultsOfEveryPrimitive() {
        writeFile(path(QStringLiteral("f")), "content");
        QVERIFY(QDir().mkdir(path(QStringLiteral("empty"))));
        const quint32 fault = EROFS;
        quint32 code = 0;
        setFsFault(FsOp::Copy, 1, fault);
        QVERIFY(!copyFilePlain(path(QStringLiteral("f")), path(QStringLiteral("g")), &code));
        setFsFault(FsOp::Rename, 1, fault);
        QVERIFY(!renameEntry(path(QStringLiteral("f")), path(QStringLiteral("g")), &code));
        setFsFault(FsOp::RenameReplace, 1, fault);
        QVERIFY(!renameReplace(path(QStringLiteral("f")), path(QStringLiteral("g")), &code));
        setFsFault(FsOp::Link, 1, fault);
        // The new name comes first and the existing file second, the reverse of the copy and
        // rename calls.
        QVERIFY(!linkFile(path(QStringLiteral("g")), path(QStringLiteral("f")), &code));
        setFsFault(FsOp::Delete, 1, fault);
        QVERIFY(!removeFile(path(QStringLiteral("f")), &code));
        // clearReadOnly needs a read-only file to work on. The last check finds the owner's write
        // permission still missing, which shows that the failed call left the mode alone.
        QVERIFY(QFile::setPermissions(path(QStringLiteral("f")), QFileDevice::ReadOwner));
        setFsFault(FsOp::SetAttributes, 1, fault);
        QVERIFY(!clearReadOnly(path(QStringLiteral("f")), &code));
        setFsFault(FsOp::MakeDir, 1, fault);
        QVERIFY(!makeDirectory(path(QStringLiteral("d")), &code));
        setFsFault(FsOp::RemoveDir, 1, fault);
        QVERIFY(!removeDirectory(path(QStringLiteral("empty")), &code));
        QCOMPARE(code, fault);
        // Reset so that the code left by the folder removal cannot satisfy the check after the
        // flush.
        code = 0;
        setFsFault(FsOp::Flush, 1, fault);
        QVERIFY(!flushFileData(path(QStringLiteral("f")), &code));
        QCOMPARE(code, fault);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("g"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("d"))));
        QVERIFY(QFileInfo(path(QStringLiteral("empty"))).isDir());
        QCOMPARE(readAll(path(QStringLiteral("f"))), QByteArray("content"));
        QCOMPARE(QFileInfo(path(QStringLiteral("f"))).permissions() & QFileDevice::WriteOwner,
                 QFileDevice::Permissions());
    }

    // Covers the whole content, the permissions and the modification time, then a failed copy onto
    // the finished one.
    void copyKeepsModeAndTime() {
        const QString src = path(QStringLiteral("src.bin"));
        // 5242883 bytes: three more than a whole number of MiB, so the copy cannot come out right
        // by moving full blocks alone. The single 'z' shows a shifted or repeated piece near the
        // start.
        QByteArray data(5 * 1048576 + 3, 'q');
        data[12345] = 'z';
        writeFile(src, data);
        QVERIFY(QFile::setPermissions(src, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup));
        // The 456 milliseconds matter: a copy that keeps only whole seconds would fail the
        // comparison below.
        const QDateTime old = QDateTime::fromMSecsSinceEpoch(1400000000456);
        {
            // Done after the content is written, since writing would move the time again. The file
            // is opened for reading because its owner no longer has write permission.
            QFile f(src);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        const QString dst = path(QStringLiteral("dst.bin"));
        quint32 code = 0;
        QVERIFY(copyFilePlain(src, dst, &code));
        QCOMPARE(readAll(dst), data);
        QCOMPARE(QFileInfo(dst).permissions(), QFileInfo(src).permissions());
        QCOMPARE(QFileInfo(dst).lastModified().toMSecsSinceEpoch(), old.toMSecsSinceEpoch());

        // A missing source must be noticed before the target is touched, so the earlier copy stays
        // complete.
        QVERIFY(!copyFilePlain(path(QStringLiteral("missing")), dst, &code));
        QCOMPARE(code, syscode::fileNotFound);
        QCOMPARE(readAll(dst), data);
    }

    // The copy has to arrive as a new entry that takes over the name. Opening the target and
    // writing into it would change every other hard link of the file, or the file a symbolic link
    // leads to.
    void copyReplacesTheEntryNotItsTarget() {
#ifdef Q_OS_WIN
        QSKIP("the Linux copy's promise; CopyFileW writes into an existing target and so into "
              "its other hard links");
#endif
        const QString src = path(QStringLiteral("src"));
        writeFile(src, "new");
        // An existing target that is a hard link elsewhere, and one that is a symbolic link:
        // both are replaced without writing into what they point at.
        writeFile(path(QStringLiteral("other")), "other link");
        QVERIFY(linkFile(path(QStringLiteral("hard")), path(QStringLiteral("other"))));
        QUILL_REQUIRE_SYMLINK(
            QuillTest::makeSymlink(path(QStringLiteral("other")), path(QStringLiteral("soft"))));
        // Each name must afterwards be a plain file with the new content; the check after the loop
        // shows that "other" kept its own.
        for (const char* name : {"hard", "soft"}) {
            QVERIFY(copyFilePlain(src, path(QString::fromLatin1(name))));
            QCOMPARE(readAll(path(QString::fromLatin1(name))), QByteArray("new"));
            QVERIFY(!QFileInfo(path(QString::fromLatin1(name))).isSymLink());
        }
        QCOMPARE(readAll(path(QStringLiteral("other"))), QByteArray("other link"));
        // A directory is never a copy target.
        QVERIFY(QDir().mkdir(path(QStringLiteral("dir"))));
        quint32 code = 0;
        QVERIFY(!copyFilePlain(src, path(QStringLiteral("dir")), &code));
        QCOMPARE(code, quint32(EISDIR));
        // A directory is refused as the source too, and no empty target is left behind.
        QVERIFY(!copyFilePlain(path(QStringLiteral("dir")), path(QStringLiteral("x")), &code));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("x"))));
        // Onto itself: refused, the file stays.
        QVERIFY(!copyFilePlain(src, src, &code));
        // Without this refusal, truncating or replacing the target would work on the very file
        // being read.
        QCOMPARE(code, quint32(EINVAL));
        QCOMPARE(readAll(src), QByteArray("new"));
        // Onto another link of itself: that name becomes an independent copy.
        QVERIFY(linkFile(path(QStringLiteral("twin")), src));
        QVERIFY(copyFilePlain(src, path(QStringLiteral("twin")), &code));
        QCOMPARE(readAll(path(QStringLiteral("twin"))), QByteArray("new"));
        FileIdentity a;
        FileIdentity b;
        // Before the copy both names led to one file with a link count of 2. Now the identities
        // differ and src is back to a single link.
        QVERIFY(readFileIdentity(src, &a) && readFileIdentity(path(QStringLiteral("twin")), &b));
        QVERIFY(identityKey(a) != identityKey(b));
        QCOMPARE(a.linkCount, 1u);
    }

    // renameEntry must refuse a taken name, while renameReplace takes it over. Both are checked on
    // content as well as on the result, so a swapped or lost file shows up.
    void renames() {
        writeFile(path(QStringLiteral("a")), "a");
        writeFile(path(QStringLiteral("b")), "b");
        quint32 code = 0;
        QVERIFY(!renameEntry(path(QStringLiteral("a")), path(QStringLiteral("b")), &code));
        QCOMPARE(code, syscode::alreadyExists);
        QCOMPARE(readAll(path(QStringLiteral("a"))), QByteArray("a"));
        QCOMPARE(readAll(path(QStringLiteral("b"))), QByteArray("b"));
        // Directories too, including onto an empty directory.
        QVERIFY(QDir().mkpath(path(QStringLiteral("d1/inner"))));
        QVERIFY(QDir().mkdir(path(QStringLiteral("d2"))));
        // POSIX rename() replaces an empty directory without complaint, so plain rename() would
        // let this pass and d2 would be lost.
        QVERIFY(!renameEntry(path(QStringLiteral("d1")), path(QStringLiteral("d2")), &code));
        QVERIFY(renameEntry(path(QStringLiteral("d1")), path(QStringLiteral("d3")), &code));
        QVERIFY(QFileInfo(path(QStringLiteral("d3/inner"))).isDir());

        QVERIFY(renameReplace(path(QStringLiteral("a")), path(QStringLiteral("b")), &code));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("a"))));
        QCOMPARE(readAll(path(QStringLiteral("b"))), QByteArray("a"));
        // The source went away with the previous call, so the error is about it and b keeps its
        // content.
        QVERIFY(!renameReplace(path(QStringLiteral("a")), path(QStringLiteral("b")), &code));
        QCOMPARE(code, syscode::fileNotFound);

        // Two links of one file: the source name still goes away.
        QVERIFY(linkFile(path(QStringLiteral("c")), path(QStringLiteral("b"))));
        // POSIX rename() does nothing and reports success when both names are links of one file.
        // Callers expect the source name to be gone, so c has to be removed as well.
        QVERIFY(renameReplace(path(QStringLiteral("c")), path(QStringLiteral("b")), &code));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("c"))));
        QCOMPARE(readAll(path(QStringLiteral("b"))), QByteArray("a"));
        // Onto itself, spelt differently: nothing happens.
        QVERIFY(linkFile(path(QStringLiteral("c")), path(QStringLiteral("b"))));
        // b and c are two links of one file again, so identity and link count look just as in the
        // case before. Here, though, both spellings mean the same entry, and removing the "source"
        // would delete b itself.
        QVERIFY(renameReplace(path(QStringLiteral("b")), m_dir->path() + QStringLiteral("/./b")));
        QCOMPARE(readAll(path(QStringLiteral("b"))), QByteArray("a"));
    }

    // Follows one folder and one file through their life; the steps build on each other, so their
    // order matters.
    void smallPrimitives() {
        quint32 code = 0;
        // A read-only file can be flushed (the breaking copy of a read-only game file is one).
        writeFile(path(QStringLiteral("ro")), "data");
        QVERIFY(QFile::setPermissions(path(QStringLiteral("ro")), QFileDevice::ReadOwner));
        QVERIFY(flushFileData(path(QStringLiteral("ro")), &code));
        QVERIFY(!flushFileData(path(QStringLiteral("none")), &code));
        QCOMPARE(code, syscode::fileNotFound);
        QVERIFY(makeDirectory(path(QStringLiteral("d")), &code));
        QVERIFY(makeDirectory(path(QStringLiteral("d")), &code)); // already there
        writeFile(path(QStringLiteral("d/f")), "x");
        // An existing folder counts as success, but a file holding the name does not, because
        // nothing could be put inside it.
        QVERIFY(!makeDirectory(path(QStringLiteral("d/f")), &code));
        QCOMPARE(code, syscode::alreadyExists);
        // Removal is not recursive: a folder that still holds an entry must stay.
        QVERIFY(!removeDirectory(path(QStringLiteral("d")), &code));
        QCOMPARE(code, syscode::dirNotEmpty);

        QVERIFY(QFile::setPermissions(path(QStringLiteral("d/f")), QFileDevice::ReadOwner));
        QVERIFY(clearReadOnly(path(QStringLiteral("d/f")), &code));
        QVERIFY(QFileInfo(path(QStringLiteral("d/f"))).permissions() & QFileDevice::WriteOwner);
        // A folder is not a valid target for removeFile, so it survives until removeDirectory is
        // called for it.
        QVERIFY(!removeFile(path(QStringLiteral("d")), &code));
        QVERIFY(removeFile(path(QStringLiteral("d/f")), &code));
        QVERIFY(!removeFile(path(QStringLiteral("d/f")), &code));
        QCOMPARE(code, syscode::fileNotFound);
        QVERIFY(removeDirectory(path(QStringLiteral("d")), &code));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("d"))));
    }

    // Never waits on what is not a regular file, and says what it found there.
    void openRegularFileRefusesSpecialFiles() {
        writeFile(path(QStringLiteral("plain")), "bytes");
        QFile file;
        QString error;
        bool missing = true;
        QVERIFY(openRegularFile(path(QStringLiteral("plain")), &file, &error, &missing));
        QCOMPARE(file.readAll(), QByteArray("bytes"));
        file.close();

        // The missing flag lets a caller tell "nothing there" from "there, but not a regular
        // file", which the folder case below reports as false.
        QVERIFY(!openRegularFile(path(QStringLiteral("none")), &file, &error, &missing));
        QVERIFY(missing);
        QVERIFY(!error.isEmpty());

        QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
        QVERIFY(!openRegularFile(path(QStringLiteral("folder")), &file, &error, &missing));
        QVERIFY(!missing);
        QCOMPARE(error, QStringLiteral("不是普通文件（文件夹）"));
#ifndef Q_OS_WIN
        const QByteArray fifo = QFile::encodeName(path(QStringLiteral("fifo")));
        // Opening a named pipe for reading normally blocks until a writer comes. None ever comes
        // here, so a blocking open would hang the test instead of failing it.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(!openRegularFile(path(QStringLiteral("fifo")), &file, &error, &missing));
        QCOMPARE(error, QStringLiteral("不是普通文件（命名管道）"));
        // A link to it is followed and refused the same.
        QVERIFY(QFile::link(path(QStringLiteral("fifo")), path(QStringLiteral("to-fifo"))));
        QVERIFY(!openRegularFile(path(QStringLiteral("to-fifo")), &file, &error, &missing));
        QCOMPARE(error, QStringLiteral("不是普通文件（命名管道）"));

        const QByteArray socketPath = QFile::encodeName(path(QStringLiteral("sock")));
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(sock >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a short fixed array, so a long temporary path might not fit. The strict
        // comparison leaves room for the terminating zero, which the zeroed structure already
        // holds.
        QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        // bind() creates the socket's entry in the file system. Closing the descriptor does not
        // remove it; it goes with the temporary folder.
        QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(sock, 1), 0);
        QVERIFY(!openRegularFile(path(QStringLiteral("sock")), &file, &error, &missing));
        ::close(sock);
        QCOMPARE(error, QStringLiteral("不是普通文件（套接字）"));

        QVERIFY(!openRegularFile(QStringLiteral("/dev/null"), &file, &error, &missing));
        QCOMPARE(error, QStringLiteral("不是普通文件（设备）"));
#endif
        // The same QFile was passed to every refused call, so none of them may have left it open.
        QVERIFY(!file.isOpen());
    }

    // First checks single paths, then a listing by path, then the same folder through an open
    // handle, where each entry is compared with what the listing by path said.
    void statAndList() {
        writeFile(path(QStringLiteral("file.txt")), "12345");
        writeFile(path(QStringLiteral(".hidden")), "");
        QVERIFY(QDir().mkdir(path(QStringLiteral("sub"))));
        QUILL_REQUIRE_SYMLINK(
            QuillTest::makeSymlink(path(QStringLiteral("sub")), path(QStringLiteral("dirlink"))));
        QUILL_REQUIRE_SYMLINK(
            QuillTest::makeSymlink(path(QStringLiteral("gone")), path(QStringLiteral("dangling"))));

        FileStatus st;
        QVERIFY(statPath(path(QStringLiteral("file.txt")), &st));
        QVERIFY(st.exists && st.isFile && !st.isDir && !st.isSymlink && !st.isHidden);
        QCOMPARE(st.size, qint64(5));
        QCOMPARE(st.mtimeMs,
                 QFileInfo(path(QStringLiteral("file.txt"))).lastModified().toMSecsSinceEpoch());
        // A missing path is an answer, not an error: the call succeeds and exists is false.
        QVERIFY(statPath(path(QStringLiteral("missing")), &st));
        QVERIFY(!st.exists);
        // The link itself exists, but with its target gone it is neither a file nor a folder.
        QVERIFY(statPath(path(QStringLiteral("dangling")), &st));
        QVERIFY(st.exists && st.isSymlink && !st.isFile && !st.isDir);
        // A dangling link still takes its name; a missing entry does not.
        QVERIFY(entryExists(path(QStringLiteral("dangling"))));
        QVERIFY(entryExists(path(QStringLiteral("sub"))));
        QVERIFY(!entryExists(path(QStringLiteral("missing"))));

        QList<DirEntry> entries;
        QVERIFY(listDirectory(m_dir->path(), &entries));
        QMap<QString, FileStatus> byName;
        for (const DirEntry& e : entries)
            byName.insert(e.name, e.status);
        // QMap keeps its keys sorted, so the order the file system returns does not matter. The
        // exact comparison also shows that "." and ".." are left out.
        QCOMPARE(byName.keys(), QStringList({".hidden", "dangling", "dirlink", "file.txt", "sub"}));
        QVERIFY(byName[".hidden"].isHidden && byName[".hidden"].isFile);
        // A link to a folder carries both flags: isSymlink for the entry and isDir for what it
        // leads to. Code that walks a tree has to look at both.
        QVERIFY(byName["dirlink"].isSymlink && byName["dirlink"].isDir);
        QVERIFY(byName["sub"].isDir && !byName["sub"].isSymlink);
        QCOMPARE(byName["file.txt"].size, qint64(5));
        QVERIFY(byName["dangling"].isSymlink && !byName["dangling"].isFile);

        quint32 code = 0;
        QVERIFY(!listDirectory(path(QStringLiteral("missing")), &entries, &code));
        QCOMPARE(code, syscode::pathNotFound);
        // The list still held the entries of the successful call, so a failed one must empty it.
        QVERIFY(entries.isEmpty());

        // An open folder lists the same, first through its own descriptor and then through one
        // of its own; a walk's listing may leave a folder's status at its kind, nothing else.
        QVERIFY(QDir().mkdir(path(QStringLiteral(".hiddendir"))));
        // Listed again because the new folder is not in the map yet; this brings it from five
        // entries to six.
        QVERIFY(listDirectory(m_dir->path(), &entries));
        for (const DirEntry& e : std::as_const(entries))
            byName.insert(e.name, e.status);
        QCOMPARE(byName.size(), 6);
        DirHandle dir;
        QVERIFY(openDirectory(m_dir->path(), &dir));
        // The first pass uses the folder's own descriptor and the later two do not. Status on both
        // sides of KindOnly shows that the reduced listing does not affect the next one.
        for (const FolderDetail detail :
             {FolderDetail::Status, FolderDetail::KindOnly, FolderDetail::Status}) {
            QVERIFY(listDirectory(dir, &entries, nullptr, detail));
            QCOMPARE(entries.size(), byName.size());
            for (const DirEntry& e : std::as_const(entries)) {
                // value() returns a temporary, and binding it to a const reference keeps it alive
                // for the rest of this round.
                const FileStatus& want = byName.value(e.name);
                const FileStatus& got = e.status;
                QVERIFY2(got.exists && got.isDir == want.isDir && got.isFile == want.isFile &&
                             got.isSymlink == want.isSymlink && got.isHidden == want.isHidden,
                         qPrintable(e.name));
                // Only real folders may lack size, time and identity in a KindOnly listing. Files
                // and links, including links to folders, must still match in full.
                if (detail == FolderDetail::KindOnly && want.isDir && !want.isSymlink)
                    continue;
                QVERIFY2(got.size == want.size && got.mtimeMs == want.mtimeMs &&
                             got.fileIndex == want.fileIndex &&
                             got.volumeSerial == want.volumeSerial &&
                             got.linkCount == want.linkCount,
                         qPrintable(e.name));
            }
        }
    }

    // However often and from however many threads an open folder is listed, each listing is
    // whole (the first reads through the folder's own descriptor, the others not).
    void openFolderListsWholeEveryTime() {
        // With 300 entries, readers that shared one directory position would each be likely to get
        // only a part.
        const QString many = path(QStringLiteral("many"));
        QVERIFY(QDir().mkpath(many));
        for (int i = 0; i < 300; ++i)
            writeFile(many + QStringLiteral("/f%1").arg(i), "x");
        // Each round opens the folder anew, because only the first listing of a handle goes
        // through its own descriptor and the race for it must be run again.
        for (int round = 0; round < 20; ++round) {
            DirHandle dir;
            QVERIFY(openDirectory(many, &dir));
            // -1 marks a listing that failed, which no real count can be mistaken for.
            std::vector<qsizetype> counts(4, -1);
            std::vector<std::thread> threads;
            // t is captured by value because the loop changes it while threads run. Each thread
            // writes only its own element, and the vector is not resized, so no lock is needed.
            for (size_t t = 0; t < counts.size(); ++t)
                threads.emplace_back([&, t] {
                    QList<DirEntry> entries;
                    if (listDirectory(dir, &entries))
                        counts[t] = entries.size();
                });
            // The counts may be read only after every thread has finished.
            for (std::thread& t : threads)
                t.join();
            QCOMPARE(counts, std::vector<qsizetype>(4, 300));
            QList<DirEntry> again;
            QVERIFY(listDirectory(dir, &again));
            QCOMPARE(again.size(), 300);
        }
    }

    // A link inside the tree, to a folder or to a file, must be deleted as an entry. Following it
    // would empty a place outside the tree, so keep.txt is the witness.
    void removeTreeNeverFollowsLinks() {
        QTemporaryDir outside;
        writeFile(outside.filePath(QStringLiteral("keep.txt")), "keep");
        const QString root = path(QStringLiteral("tree"));
        // The folder named .c is hidden on Linux; if the walk left it out, its parent could not be
        // removed.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/a/b/.c")));
        writeFile(root + QStringLiteral("/a/b/.c/f"), "x");
        writeFile(root + QStringLiteral("/a/g"), "x");
        QUILL_REQUIRE_SYMLINK(
            QuillTest::makeSymlink(outside.path(), root + QStringLiteral("/a/outdir")));
        QUILL_REQUIRE_SYMLINK(QuillTest::makeSymlink(outside.filePath(QStringLiteral("keep.txt")),
                                                     root + QStringLiteral("/outfile")));
        QString error;
        QVERIFY2(removeTree(root, &error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(root));
        QCOMPARE(readAll(outside.filePath(QStringLiteral("keep.txt"))), QByteArray("keep"));
        // A tree that is already gone counts as removed, so the call can be repeated.
        QVERIFY(removeTree(root, &error)); // nothing there any more

        // A link given as the root is removed itself.
        QUILL_REQUIRE_SYMLINK(
            QuillTest::makeSymlink(outside.path(), path(QStringLiteral("rootlink"))));
        QVERIFY(removeTree(path(QStringLiteral("rootlink")), &error));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("rootlink"))));
        // Checks the content behind the link, since deleting the link and emptying its target
        // would both make rootlink disappear.
        QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("keep.txt"))));
    }

    // The walk removes contents before their folder, so a failure leaves the folders above it in
    // place. The message has to name the entry that failed, not the root that was passed in.
    void removeTreeStopsAtFirstFailure() {
        const QString root = path(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        writeFile(root + QStringLiteral("/sub/f"), "x");
        setFsFault(FsOp::Delete, 1, EBUSY);
        QString error;
        QVERIFY(!removeTree(root, &error));
        QCOMPARE(error, QStringLiteral("无法删除 %1：%2")
                            .arg(QDir::toNativeSeparators(root + QStringLiteral("/sub/f")),
                                 systemErrorText(EBUSY)));
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/sub/f")));

        // After f is deleted, sub is the first folder removed and the root the second. Fault
        // number 2 therefore strikes the root, when everything below it is already gone.
        setFsFault(FsOp::RemoveDir, 2, EBUSY);
        QVERIFY(!removeTree(root, &error));
        QCOMPARE(error, QStringLiteral("无法删除 %1：%2")
                            .arg(QDir::toNativeSeparators(root), systemErrorText(EBUSY)));
        QVERIFY(QFileInfo(root).isDir());
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/sub")));
    }

    // Checks the reported place as well as the move, because a caller can find the item again only
    // through landed.
    void trashLandsInTheTrash() {
#ifdef Q_OS_WIN
        QSKIP("the Linux recycle bin of the test profile; Windows' is the shell's (and Wine has "
              "no working one)");
#endif
        const QString item = path(QStringLiteral("save dir"));
        QVERIFY(QDir().mkpath(item + QStringLiteral("/inner")));
        QString landed;
        QString error;
        QVERIFY2(moveToTrash(item, &landed, &error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(item));
        // The freedesktop trash keeps the items themselves in Trash/files below the user's data
        // folder.
        const QString trash =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QStringLiteral("/Trash/files/");
        QVERIFY2(landed.startsWith(trash), qPrintable(landed));
        QVERIFY(QFileInfo(landed + QStringLiteral("/inner")).isDir());
    }

    // A move that ends outside a real trash folder must be undone and reported as a failure, with
    // the item back under its old name.
    void trashWithoutTrashFolderMovesBack() {
#ifdef Q_OS_WIN
        QSKIP("Qt's freedesktop trash folders exist only on Linux");
#endif
        // Without a data folder Qt drops the item into ./files of the working directory.
        const QString item = path(QStringLiteral("victim"));
        writeFile(item, "precious");
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        QTemporaryDir cwd;
        const QString oldCwd = QDir::currentPath();
        // The stray files folder would appear in the working directory, so that is moved into a
        // temporary folder first.
        QDir::setCurrent(cwd.path());
        qputenv("XDG_DATA_HOME", (cwd.path() + QStringLiteral("/no/such/dir")).toLocal8Bit());
        QString landed;
        QString error;
        // Kept in a variable so that the environment and the working directory are restored before
        // a failed check can leave the function.
        const bool ok = moveToTrash(item, &landed, &error);
        qputenv("XDG_DATA_HOME", saved);
        QDir::setCurrent(oldCwd);
        QVERIFY(!ok);
        QCOMPARE(error, QStringLiteral("无法移到回收站：%1").arg(item));
        QCOMPARE(readAll(item), QByteArray("precious"));
        // Nothing stayed in a trash, so no place may be reported.
        QVERIFY(landed.isEmpty());
    }

    void trashFault() {
        const QString item = path(QStringLiteral("f"));
        writeFile(item, "x");
        setFsFault(FsOp::Trash, 1, EIO);
        QString error;
        // landed may be null when the caller does not need the place.
        QVERIFY(!moveToTrash(item, nullptr, &error));
        // Only the start is compared, as the text after the path depends on the system's wording
        // of the error.
        QVERIFY(error.startsWith(
            QStringLiteral("无法移到回收站：%1").arg(QDir::toNativeSeparators(item))));
        QVERIFY(QFileInfo::exists(item));
    }
};

QUILL_TEST_MAIN_CORE(TestDiskOps)
#include "test_diskops.moc"
