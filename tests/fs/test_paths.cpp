/*
 * Checks the helpers that turn sizes, paths and error codes into text, and those that tell which
 * volume a folder is on, its type, its free space and whether it can hold hard links. Qt Test runs
 * a slot once per row of the table built by the slot of the same name ending in _data. Where a
 * slot shares its name with the function under test, the call needs a leading "::", or it would
 * find the slot itself. Tests build their files in temporary folders of their own, but the default
 * locale and the injected faults are shared by the whole process and must be put back.
 */
#include "fs/DiskOps.h"
#include "fs/FsBackend.h"
#include "fs/Paths.h"
#include "quilltest.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cerrno>

class TestPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-1) << QStringLiteral("-");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("below KB") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("1 KB") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::newRow("1.5 KB") << qint64(1536) << QStringLiteral("1.5 KB");
        // 1048575 / 1024 is 1023.999, which one decimal turns into 1024.0. The unit is thus chosen
        // from the byte count before rounding, and the text does not move on to "1.0 MB".
        QTest::newRow("KB rounds up to 1024.0") << qint64(1048575) << QStringLiteral("1024.0 KB");
        QTest::newRow("1 MB") << qint64(1048576) << QStringLiteral("1.0 MB");
        // From GB upwards two decimals are shown, against one for KB and MB.
        QTest::newRow("1 GB") << qint64(1073741824) << QStringLiteral("1.00 GB");
        QTest::newRow("GB keeps zeros") << qint64(1073741824) * 3 / 2 << QStringLiteral("1.50 GB");
        QTest::newRow("1 TB") << qint64(1099511627776) << QStringLiteral("1.00 TB");
        // TB is the largest unit, so 2048 TB keeps it. The four digits also show that no thousands
        // separator slips in.
        QTest::newRow("thousands of TB, no grouping")
            << qint64(1099511627776) * 2048 << QStringLiteral("2048.00 TB");
    }
    void formatSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // A comma locale must not change the decimal separator.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(::formatSize(bytes), text);
        // The default locale is process-wide, so it goes back to C for the rows and tests that
        // follow.
        QLocale::setDefault(QLocale::c());
    }

    // Each backslash is doubled in these literals: "\\\\?\\C:" is the text \\?\C: in memory.
    void toLongPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("drive") << "C:/Games/x"
                               << "\\\\?\\C:\\Games\\x";
        QTest::newRow("drive, backslashes") << "C:\\Games\\x"
                                            << "\\\\?\\C:\\Games\\x";
        QTest::newRow("unc") << "//srv/share/x"
                             << "\\\\?\\UNC\\srv\\share\\x";
        QTest::newRow("unc, backslashes") << "\\\\srv\\share\\x"
                                          << "\\\\?\\UNC\\srv\\share\\x";
        QTest::newRow("already long") << "\\\\?\\C:\\a\\b"
                                      << "\\\\?\\C:\\a\\b";
        // Separators are converted first, so a slash form of the prefix counts as the prefix.
        QTest::newRow("already long, slashes after") << "\\\\?\\C:\\a/b"
                                                     << "\\\\?\\C:\\a\\b";
        // This form also begins with two backslashes, so the prefix has to be recognised before
        // the share rule is tried. Otherwise the path would be taken for a share and prefixed a
        // second time.
        QTest::newRow("long unc unchanged") << "\\\\?\\UNC\\s\\x"
                                            << "\\\\?\\UNC\\s\\x";
        QTest::newRow("slash prefix") << "//?/C:/x"
                                      << "\\\\?\\C:\\x";
        // The prefix is added without making the path absolute, so the result does not depend on
        // the current folder.
        QTest::newRow("relative stays relative") << "a/b"
                                                 << "\\\\?\\a\\b";
    }
    void toLongPath() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(::toLongPath(path), expected);
    }

    void smallHelpers() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("f.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(!isExistingDir(QString()));
        QVERIFY(!isExistingDir(file));
        QVERIFY(!isExistingDir(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(isExistingDir(dir.path()));

        QCOMPARE(relativePath(dir.path(), dir.path() + QStringLiteral("/a/b/c.dll")),
                 QStringLiteral("a/b/c.dll"));
        // A root that already ends in a slash must give the same result as one without: no leading
        // slash left over and no first letter lost.
        QCOMPARE(relativePath(dir.path() + QStringLiteral("/"), file), QStringLiteral("f.txt"));

        // Eight digits, an underscore and six digits, with both ends anchored so that nothing may
        // stand around them.
        QVERIFY(
            QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}$")).match(timestampNow()).hasMatch());

        QUILL_REQUIRE_SYMLINK(
            QuillTest::makeSymlink(dir.path(), dir.filePath(QStringLiteral("dirlink"))));
        // A link to a folder counts as an existing folder, so the check looks at the target and
        // not at the link.
        QVERIFY(isExistingDir(dir.filePath(QStringLiteral("dirlink"))));
    }

    // An empty fallback means the system knows the code and its wording is left open. Otherwise
    // the text must match exactly.
    void systemErrorText_data() {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("fallback");
        // ENOENT is 2, which is also the Windows code for a file that was not found, so the row
        // holds on both platforms.
        QTest::newRow("known") << quint32(ENOENT) << QString();
        QTest::newRow("unknown") << quint32(99999) << QStringLiteral("错误码 99999");
        // All 32 bits set must print as 4294967295. A detour through a signed int would give -1.
        QTest::newRow("huge") << quint32(0xffffffffu) << QStringLiteral("错误码 4294967295");
    }
    void systemErrorText() {
        QFETCH(quint32, code);
        QFETCH(QString, fallback);
        const QString text = ::systemErrorText(code);
        QVERIFY(!text.isEmpty());
        // System messages can end in a line break, as those of Windows do, which would split any
        // sentence they are put into.
        QCOMPARE(text, text.trimmed());
        if (fallback.isEmpty())
            QVERIFY2(!text.startsWith(QStringLiteral("错误码")), qPrintable(text));
        else
            QCOMPARE(text, fallback);
    }

    void volumeRootFollowsMountsAndLinks() {
        QTemporaryDir dir;
        QCOMPARE(volumeRoot(QString()), QString());
        const QString root = volumeRoot(dir.path());
        QVERIFY(!root.isEmpty());
        // The root belongs to the resolved location, so the temporary path is made canonical
        // before comparing, in case it leads through a link. Case is ignored because a drive
        // letter may be spelt either way.
        QVERIFY(QDir::toNativeSeparators(QFileInfo(dir.path()).canonicalFilePath())
                    .startsWith(root, Qt::CaseInsensitive));
        // A missing tail lies on the volume of its existing part.
        QCOMPARE(volumeRoot(dir.filePath(QStringLiteral("no/such/thing"))), root);
#ifdef Q_OS_WIN
        const QString other = QuillTest::otherVolume();
        if (other.isEmpty())
            QSKIP("no second volume (QUILL_SECOND_VOLUME names one)");
        // The tail is appended without a separator, so the name of the second volume has to end in
        // one, and volumeRoot must return it in that same form.
        QCOMPARE(volumeRoot(other + QStringLiteral("no\\such")), other);
        QVERIFY(volumeRoot(other) != root);
#else
        // /proc is a mount of its own, so the search upwards has to stop there and not run on to
        // "/".
        QCOMPARE(volumeRoot(QStringLiteral("/proc/self/status")), QStringLiteral("/proc"));
        // A symbolic link leads to the volume of its target.
        QUILL_REQUIRE_SYMLINK(QuillTest::makeSymlink(QStringLiteral("/proc/self"),
                                                     dir.filePath(QStringLiteral("p"))));
        // Going by the spelling alone would give the volume of the temporary folder, where the
        // link itself lies.
        QCOMPARE(volumeRoot(dir.filePath(QStringLiteral("p/status"))), QStringLiteral("/proc"));
#endif
    }

    void readVolumeInfoReportsTypeAndSerial() {
        QTemporaryDir dir;
        QString type;
        quint32 serial = 0;
        // A marker text shows that success leaves the caller's error string as it was.
        QString error = QStringLiteral("untouched");
        QVERIFY(readVolumeInfo(dir.path(), &type, &serial, &error));
        QVERIFY(!type.isEmpty());
        QVERIFY(serial != 0);
        QCOMPARE(error, QStringLiteral("untouched"));
#ifndef Q_OS_WIN
        QVERIFY(readVolumeInfo(QStringLiteral("/proc"), &type, &serial));
        QCOMPARE(type, QStringLiteral("proc"));
        QVERIFY(serial != 0);
#endif

        // An empty path has no volume root. Both functions report this with the same text, with
        // nothing after the colon.
        QVERIFY(!readVolumeInfo(QString(), &type, &serial, &error));
        QCOMPARE(error, QStringLiteral("无法确定卷根："));
        QVERIFY(!requireNtfs(QString(), &error));
        QCOMPARE(error, QStringLiteral("无法确定卷根："));
    }

    // The room Qt sees for the same folder (a moment apart: others write meanwhile); a missing
    // folder and an injected failure give a text naming it, the test seam its figure.
    void readFreeSpaceOfTheVolume() {
        QTemporaryDir dir;
        qint64 bytes = -1;
        QString error = QStringLiteral("untouched");
        QVERIFY2(readFreeSpace(dir.path(), &bytes, &error), qPrintable(error));
        QCOMPARE(error, QStringLiteral("untouched"));
        const qint64 seen = QStorageInfo(dir.path()).bytesAvailable();
        // The tolerance is 256 << 20 = 268435456 bytes, or 256 MiB, for what other programs write
        // between the two readings.
        QVERIFY2(qAbs(bytes - seen) < (qint64(256) << 20),
                 qPrintable(QStringLiteral("%1 against %2").arg(bytes).arg(seen)));

        const QString missing = dir.filePath(QStringLiteral("gone"));
#ifndef Q_OS_WIN // Windows answers for the drive of any path
        QVERIFY(!readFreeSpace(missing, &bytes, &error));
        QVERIFY2(error.startsWith(QStringLiteral("无法读取 %1 所在卷的可用空间：")
                                      .arg(QDir::toNativeSeparators(missing))),
                 qPrintable(error));
#endif
        // The folder exists, so the failure can only come from the injected EIO, and the whole
        // text can be compared, reason included.
        setFsFault(FsOp::FreeSpace, 1, EIO);
        QVERIFY(!readFreeSpace(dir.path(), &bytes, &error));
        QCOMPARE(error, QStringLiteral("无法读取 %1 所在卷的可用空间：%2")
                            .arg(QDir::toNativeSeparators(dir.path()), ::systemErrorText(EIO)));
        // Asked for a folder that does not exist, the call still succeeds with 12345, so the
        // figure takes the place of the real query.
        setFreeSpaceFault(12345);
        QVERIFY(readFreeSpace(missing, &bytes));
        QCOMPARE(bytes, qint64(12345));
        // The faults outlive the call that set them up, so they are cleared here, and the next
        // reading must come from the volume again.
        clearFsFaults();
        QVERIFY(readFreeSpace(dir.path(), &bytes));
        QVERIFY(bytes != 12345);
    }

    void requireNtfsDecidesByType() {
        QTemporaryDir dir;
        QString error = QStringLiteral("untouched");
        // The machine has to keep its temporary folder on a file system that passes: NTFS on
        // Windows, a type with hard links elsewhere.
        QVERIFY2(requireNtfs(dir.path(), &error), qPrintable(error));
        QCOMPARE(error, QStringLiteral("untouched"));
#ifdef Q_OS_WIN
        // The FAT counterpart: FAT32 and exFAT volumes refuse (linkableTypes covers the names).
        if (QuillTest::runningUnderWine())
            QSKIP("Wine reports every drive as NTFS");
        // QSKIP returns from the slot, so the /proc checks below run only on other systems.
        QSKIP("needs a FAT volume");
#endif
        QVERIFY(!requireNtfs(QStringLiteral("/proc/self"), &error));
        // The Linux text names the type it found, and no NTFS.
        QCOMPARE(error, QStringLiteral("卷 /proc 的文件系统为 proc，不支持硬链接"));
        QVERIFY(!requireNtfs(QStringLiteral("/proc/self"))); // silent without a text
    }

    void linkableTypes_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("linkable");
#ifdef Q_OS_WIN
        // Windows names its file systems itself; of those only NTFS has hard links here.
        for (const char* t : {"NTFS", "ntfs"})
            QTest::newRow(t) << QString::fromLatin1(t) << true;
        for (const char* t : {"FAT32", "FAT", "exFAT", "ReFS", "CDFS", "UDF"})
            QTest::newRow(t) << QString::fromLatin1(t) << false;
#else
        // "NTFS" beside "ntfs" shows that the case of the name does not matter.
        for (const char* t : {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs", "tmpfs",
                              "ntfs3", "ntfs", "fuseblk", "overlay", "NTFS"})
            QTest::newRow(t) << QString::fromLatin1(t) << true;
#endif
        // These rows run on every platform. The empty string stands for a type that could not be
        // told, which must be refused, and its row gets a readable name.
        for (const char* t :
             {"vfat", "msdos", "exfat", "fuse.fusefat", "iso9660", "squashfs", "proc", "sysfs", ""})
            QTest::newRow(*t ? t : "empty") << QString::fromLatin1(t) << false;
    }
    void linkableTypes() {
        QFETCH(QString, type);
        QFETCH(bool, linkable);
        QCOMPARE(fsbackend::typeSupportsHardLinks(type), linkable);
    }

    void requireSameVolume() {
        QTemporaryDir dir;
        QString error = QStringLiteral("untouched");
        // The second folder need not exist yet: the volume of its nearest existing parent decides.
        QVERIFY(
            ::requireSameVolume(dir.path(), dir.filePath(QStringLiteral("sub/missing")), &error));
        QCOMPARE(error, QStringLiteral("untouched"));

        const QString root = volumeRoot(dir.path());
        const QString other = QuillTest::otherVolume();
        // Without a second volume only this block is left out. A QSKIP would also drop the check
        // after it.
        if (!other.isEmpty()) {
            QVERIFY(!::requireSameVolume(dir.path(), other, &error));
            QCOMPARE(error, QStringLiteral("两个目录不在同一卷（%1 与 %2）").arg(root, other));
            // With the arguments swapped, the roots in the text swap too, so the message follows
            // the order of the call.
            QVERIFY(!::requireSameVolume(other, dir.path(), &error));
            QCOMPARE(error, QStringLiteral("两个目录不在同一卷（%1 与 %2）").arg(other, root));
        }

        // A volume that cannot be read counts as a refusal, never as "the same".
        QVERIFY(!::requireSameVolume(QString(), dir.path(), &error));
        QCOMPARE(error, QStringLiteral("无法读取卷序列号，无法确认是否同一卷"));
    }
};

// The include below brings in the code moc generates, which is needed here because the Q_OBJECT
// class is defined in a .cpp file.
QUILL_TEST_MAIN_CORE(TestPaths)
#include "test_paths.moc"
