// Second volumes and link-less file systems, for real: a tmpfs and a FAT image through FUSE,
// mounted in a private mount namespace of this process, and an immutable file (root only; the
// mounts vanish with the process).

#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "fstestutil.h"
#include "quilltest.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// chattr +i / -i: even root can then neither replace, remove nor link the file.
bool setImmutable(const QString& path, bool on) {
    // Read-only access is enough for both ioctls, and once the flag is set an open for writing
    // would be refused, so switching it off again depends on this mode.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // FS_IOC_SETFLAGS writes the whole flag word, so the flags just read are carried over and
        // a single bit changes; starting from zero would drop the file's other attributes.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

// The slots share the mounts made by initTestCase and keep apart by using different file names on
// them. A missing tmpfs skips the whole class, while a missing FAT mount skips just the FAT test.
class TestVolumes : public QObject {
    Q_OBJECT
private:
    // The mount points are directories inside this one. It is removed when the object is
    // destroyed, after cleanupTestCase has detached the mounts, so the removal meets empty
    // directories instead of walking into mounted file systems.
    QTemporaryDir m_work; // on the ordinary disk
    QString m_tmpfs;      // a tmpfs mount point
    QString m_bind;       // the same tmpfs mounted a second time
    QString m_fat;        // a FAT image mounted through fusefat, or empty
    QString m_fatSkip;    // why m_fat is empty

    QString disk(const QString& name) const { return m_work.filePath(name); }

    // Runs a helper to its end and returns true for a normal exit with code 0. Error output is
    // merged into standard output so that the warning shows the tool's own explanation. fusefat
    // fits this scheme because it leaves a daemon behind and its first process exits.
    static bool run(const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        // A program that could not be started also ends here, because waitForFinished then returns
        // false; so does one still running after 20 seconds.
        if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            qWarning("%s failed: %s", qPrintable(program), p.readAll().constData());
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!QuillTest::isRoot())
            QSKIP("needs root: mounts a tmpfs and a FAT image in a private mount namespace");
        // The namespace has to be split off before the first mount, otherwise the mounts below
        // would appear in the namespace of the whole system.
        if (::unshare(CLONE_NEWNS) != 0)
            QSKIP(qPrintable(QStringLiteral("cannot make a private mount namespace: %1")
                                 .arg(systemErrorText(errno))));
        m_tmpfs = disk(QStringLiteral("tmp fs")); // a space: mountinfo escapes it
        m_bind = disk(QStringLiteral("bound"));
        // A mount needs an existing directory to sit on, so both are created on the ordinary disk
        // first.
        QVERIFY(QDir().mkpath(m_tmpfs) && QDir().mkpath(m_bind));
        // The order matters. A new namespace still propagates mounts to its peers until the tree
        // is made private, and the bind mount must come after the tmpfs, or it would show the
        // plain disk directory below it. The chain stops at the first failure, so errno belongs to
        // the call that failed.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", QFile::encodeName(m_tmpfs).constData(), "tmpfs", 0, "size=16m") != 0 ||
            ::mount(QFile::encodeName(m_tmpfs).constData(), QFile::encodeName(m_bind).constData(),
                    nullptr, MS_BIND, nullptr) != 0)
            QSKIP(qPrintable(QStringLiteral("this root may not mount (a restricted container?): %1")
                                 .arg(systemErrorText(errno))));

        // With a directory list given, findExecutable looks in those directories instead of PATH,
        // which often lacks the sbin directories for ordinary shells.
        const QString mkfs =
            QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/usr/sbin", "/sbin"});
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        // Returning with a reason, instead of skipping here, keeps the tmpfs tests running on
        // machines without the FAT tools.
        if (mkfs.isEmpty() || fusefat.isEmpty()) {
            m_fatSkip = QStringLiteral("needs fusefat and dosfstools (mkfs.vfat)");
            return;
        }
        const QString image = disk(QStringLiteral("fat.img"));
        const QString mountPoint = disk(QStringLiteral("fat"));
        QVERIFY(QDir().mkpath(mountPoint));
        // With -C mkfs.vfat creates the image file itself; the size counts 1024-byte blocks, so
        // 8192 gives 8 MiB.
        QVERIFY(run(mkfs, {QStringLiteral("-C"), image, QStringLiteral("8192")}));
        // The option asks for a writable mount, which the FAT test needs for its own files. A
        // failure here is a reason to skip, not a failed test, since it may come from the
        // environment.
        if (!run(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountPoint})) {
            m_fatSkip = QStringLiteral("fusefat could not mount the image (no /dev/fuse?)");
            return;
        }
        // Set after the mount has succeeded, so a non-empty m_fat means there is something to test
        // and to unmount.
        m_fat = mountPoint;
    }

    void cleanupTestCase() {
        // The FUSE daemon keeps its mount alive until it is unmounted.
        for (const QString& point : {m_fat, m_bind, m_tmpfs}) {
            // MNT_DETACH takes the mount out of the tree even if a file on it is still open. The
            // result is ignored, because a path may have been set without its mount having
            // succeeded.
            if (!point.isEmpty())
                ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
        }
    }

    void tmpfsIsASecondVolume() {
        // Neither x nor y exists: the root has to be found for paths that are yet to be created.
        QCOMPARE(volumeRoot(m_tmpfs + QStringLiteral("/x/y")), m_tmpfs);
        QString type;
        quint32 serial = 0;
        QVERIFY(readVolumeInfo(m_tmpfs, &type, &serial));
        QCOMPARE(type, QStringLiteral("tmpfs"));
        QVERIFY(serial != 0);
        QString error;
        // In spite of its name the check accepts tmpfs, a file system with hard links;
        // fatHasNoHardLinks shows the refusal.
        QVERIFY2(requireNtfs(m_tmpfs, &error), qPrintable(error));

        const QString diskRoot = volumeRoot(m_work.path());
        QVERIFY(!requireSameVolume(m_work.path(), m_tmpfs, &error));
        // The message names the two roots in argument order, not the directories passed in, which
        // is why the swapped call below expects them swapped.
        QCOMPARE(error, QStringLiteral("两个目录不在同一卷（%1 与 %2）").arg(diskRoot, m_tmpfs));
        QVERIFY(!requireSameVolume(m_tmpfs, m_work.path(), &error));
        QCOMPARE(error, QStringLiteral("两个目录不在同一卷（%1 与 %2）").arg(m_tmpfs, diskRoot));
        QVERIFY(QDir().mkpath(m_tmpfs + QStringLiteral("/a")));
        QVERIFY(requireSameVolume(m_tmpfs + QStringLiteral("/a"), m_tmpfs));
    }

    void acrossVolumes() {
        const QString here = disk(QStringLiteral("file.bin"));
        const QString there = m_tmpfs + QStringLiteral("/file.bin");
        // 3145729 bytes, one more than 3 MiB, so a copy that lost a last partial block would show
        // up in the content comparison.
        writeFile(here, QByteArray(3 * 1048576 + 1, 'v'));
        QVERIFY(QFile::setPermissions(here, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        // The 789 ms at the end check that the copy keeps the time below whole seconds.
        const QDateTime old = QDateTime::fromMSecsSinceEpoch(1300000000789);
        {
            QFile f(here);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        quint32 code = 0;
        // Both renames must report EXDEV and leave both sides as they were; neither may turn into
        // a copy and delete on its own.
        QVERIFY(!renameReplace(here, there, &code));
        QCOMPARE(code, quint32(EXDEV));
        QVERIFY(!renameEntry(here, there, &code));
        QCOMPARE(code, quint32(EXDEV));
        QVERIFY(QFileInfo::exists(here) && !QFileInfo::exists(there));

        QString error;
        // The new name comes first and the existing file second, the reverse of copyFilePlain.
        QVERIFY(!createHardLink(there, here, &error));
        QCOMPARE(error, QStringLiteral("创建硬链接失败：%1").arg(systemErrorText(EXDEV)));
        QVERIFY(!QFileInfo::exists(there));

        // The plain copy falls back from the kernel copy where it cannot cross.
        QVERIFY(copyFilePlain(here, there, &code));
        QCOMPARE(readAll(there), readAll(here));
        QCOMPARE(QFileInfo(there).permissions(), QFileInfo(here).permissions());
        QCOMPARE(QFileInfo(there).lastModified().toMSecsSinceEpoch(), old.toMSecsSinceEpoch());
        QCOMPARE(hashFile(there), hashFile(here));
    }

    void secondMountOfOneFileSystem() {
        // Links and renames do not cross mount points even within one file system, so the two
        // mounts count as two volumes; a file seen through both is still one file.
        writeFile(m_tmpfs + QStringLiteral("/seen.txt"), "x");
        FileIdentity a;
        FileIdentity b;
        QVERIFY(readFileIdentity(m_tmpfs + QStringLiteral("/seen.txt"), &a));
        QVERIFY(readFileIdentity(m_bind + QStringLiteral("/seen.txt"), &b));
        // Both mounts show the same inode of the same file system, so the identity agrees. Equal
        // identities therefore do not prove that a link between two paths is possible, and
        // requireSameVolume has to tell the mounts apart.
        QCOMPARE(identityKey(a), identityKey(b));
        QString error;
        QVERIFY(!requireSameVolume(m_tmpfs, m_bind, &error));
        QCOMPARE(error, QStringLiteral("两个目录不在同一卷（%1 与 %2）").arg(m_tmpfs, m_bind));
        quint32 code = 0;
        QVERIFY(!linkFile(m_bind + QStringLiteral("/link.txt"),
                          m_tmpfs + QStringLiteral("/seen.txt"), &code));
        QCOMPARE(code, quint32(EXDEV));
    }

    void realFailuresOnAnImmutableFile() {
        const QString a = disk(QStringLiteral("a.dll"));
        const QString b = disk(QStringLiteral("b.dll"));
        writeFile(a, "shared");
        QVERIFY(createHardLink(b, a));
        // The flag belongs to the inode, so a.dll, the other name of the same file, is immutable
        // as well.
        if (!setImmutable(b, true))
            QSKIP("this file system has no immutable flag");
        FileIdentity before;
        QVERIFY(readFileIdentity(b, &before));
        QString error;
        // The copy is made beside the file, then cannot replace it.
        const bool broken = breakHardLink(b, &error);
        // Linux refuses a new link to an immutable file, so this has to fail without leaving c.dll
        // behind.
        const bool linked = createHardLink(disk(QStringLiteral("c.dll")), b);
        FileIdentity after;
        QVERIFY(readFileIdentity(b, &after));
        const QStringList left =
            QDir(m_work.path()).entryList({QStringLiteral("b.dll.unlink-*")}, QDir::Files);
        // The flag goes before the outcomes of the two calls are checked: a failing QVERIFY leaves
        // the function at once, and an immutable b.dll could not be removed with the temporary
        // directory.
        QVERIFY(setImmutable(b, false));
        QVERIFY(!broken);
        // The text names the replacing step, which shows that the copy itself had worked and that
        // the empty list of leftovers below means it was cleaned up.
        QCOMPARE(error, QStringLiteral("替换原文件失败：%1").arg(systemErrorText(EPERM)));
        QCOMPARE(identityKey(after), identityKey(before));
        // Still two, a.dll and b.dll: the link was not broken and c.dll did not add a third.
        QCOMPARE(after.linkCount, 2u);
        QVERIFY(left.isEmpty());
        QVERIFY(!linked);
        QVERIFY(!QFileInfo::exists(disk(QStringLiteral("c.dll"))));
    }

    void fatHasNoHardLinks() {
        if (m_fat.isEmpty())
            QSKIP(qPrintable(m_fatSkip));
        QString type;
        QVERIFY(readVolumeInfo(m_fat, &type));
        QString error;
        // The subdirectory does not exist; the message still names the mount point it would belong
        // to.
        QVERIFY(!requireNtfs(m_fat + QStringLiteral("/sub"), &error));
        QCOMPARE(error, QStringLiteral("卷 %1 的文件系统为 %2，不支持硬链接").arg(m_fat, type));
        QCOMPARE(type, QStringLiteral("fuse.fusefat"));

        const QString file = m_fat + QStringLiteral("/GAME.DLL");
        writeFile(file, "on fat");
        quint32 code = 0;
        QVERIFY(!linkFile(m_fat + QStringLiteral("/LINK.DLL"), file, &code));
        // Linux answers EPERM for a file system without hard links, unlike the EXDEV of two
        // different mounts.
        QCOMPARE(code, quint32(EPERM));
        QVERIFY(!createHardLink(m_fat + QStringLiteral("/LINK.DLL"), file, &error));
        QCOMPARE(error, QStringLiteral("创建硬链接失败：%1").arg(systemErrorText(EPERM)));
        QVERIFY(breakHardLink(file, &error)); // one link: nothing to do

        // A copy onto FAT keeps content and time although modes do not exist there.
        const QString source = disk(QStringLiteral("save.ttw"));
        writeFile(source, "save data");
        // A whole, even second, because FAT stores modification times in steps of two seconds; the
        // comparison below is in seconds for the same reason.
        const QDateTime old = QDateTime::fromMSecsSinceEpoch(1600000000000);
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        QVERIFY2(copyFilePlain(source, m_fat + QStringLiteral("/SAVE.TTW"), &code),
                 qPrintable(systemErrorText(code)));
        QCOMPARE(readAll(m_fat + QStringLiteral("/SAVE.TTW")), QByteArray("save data"));
        QCOMPARE(QFileInfo(m_fat + QStringLiteral("/SAVE.TTW")).lastModified().toSecsSinceEpoch(),
                 old.toSecsSinceEpoch());
    }
};

QUILL_TEST_MAIN_CORE(TestVolumes)
#include "test_volumes.moc"
