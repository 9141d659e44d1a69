/*
 * Tests the queries for a disk's kind and for a file's place on it. For the kind, FakeSysfs builds
 * a device tree in the temporary folder, a link ties that folder's real device number to a chosen
 * node, and setSysfsRoot makes diskKindOf resolve the real folder through the made-up tree. The
 * other tests ask the real volume, so they mostly compare answers with one another instead of with
 * fixed values. Armed faults and the sysfs root outlast a single call, so cleanup resets both
 * after each test row.
 */
#include "fs/Devices.h"
#include "fs/DiskOps.h"
#include "fstestutil.h"
#include "quilltest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

// Lets DiskKind travel through the test table as a QVariant, for addColumn and QFETCH.
Q_DECLARE_METATYPE(DiskKind)

namespace {

#ifndef Q_OS_WIN
// A sysfs tree in the kernel's shape: block devices under devices/, dev/block/<major:minor>
// links to them, partitions inside their disk's folder, stacked devices naming the devices
// below them in slaves/.
struct FakeSysfs {
    // Absolute folder of the tree. The node names passed to the methods are relative to it and
    // have no leading slash.
    QString root;

    // A null rotational still makes the queue folder but no flag file in it, which is the
    // "unknown" case of the table.
    void device(const QString& node, const char* rotational) {
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + node + QStringLiteral("/queue")));
        if (rotational)
            writeFile(root + QLatin1Char('/') + node + QStringLiteral("/queue/rotational"),
                      QByteArray(rotational) + '\n');
    }
    // The partition gets no queue folder of its own, so its flag can be found only in the disk's
    // folder one level up.
    void partition(const QString& node) {
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + node));
        writeFile(root + QLatin1Char('/') + node + QStringLiteral("/partition"), "1\n");
    }
    // node/slaves/<name of below> -> below, as a relative link like the kernel's.
    void stacked(const QString& node, const QStringList& below) {
        const QString slaves = root + QLatin1Char('/') + node + QStringLiteral("/slaves");
        QVERIFY(QDir().mkpath(slaves));
        for (const QString& b : below) {
            // For dm-0 over sda2 the link is slaves/sda2 and holds
            // ../../../../pci0/ata1/block/sda/sda2, counted from the slaves folder itself.
            const QString target = QDir(slaves).relativeFilePath(root + QLatin1Char('/') + b);
            QVERIFY(
                QFile::link(target, slaves + QLatin1Char('/') + b.section(QLatin1Char('/'), -1)));
        }
    }
    // dev/block/<major:minor> of the device numbered so -> node.
    void number(const QString& majorMinor, const QString& node) {
        const QString dir = root + QStringLiteral("/dev/block");
        QVERIFY(QDir().mkpath(dir));
        // QFile::link fails when the name is taken, so an earlier link goes first. The result is
        // ignored because usually there is none.
        QFile::remove(dir + QLatin1Char('/') + majorMinor);
        QVERIFY(QFile::link(QDir(dir).relativeFilePath(root + QLatin1Char('/') + node),
                            dir + QLatin1Char('/') + majorMinor));
    }
};
#endif

} // namespace

class TestDevices : public QObject {
    Q_OBJECT
private:
    // Owned here: made in init, deleted in cleanup, so each data row works in an empty folder of
    // its own.
    QTemporaryDir* m_dir = nullptr;
    QString path(const QString& name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    void init() {
        clearFsFaults();
        m_dir = new QTemporaryDir();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() {
        clearFsFaults();
#ifndef Q_OS_WIN
        // Qt runs cleanup after failed and skipped tests too, so the root never stays pointed at a
        // temporary folder that is about to be deleted.
        setSysfsRoot(QStringLiteral("/sys"));
#endif
        delete m_dir;
        m_dir = nullptr;
    }

#ifndef Q_OS_WIN
    // Each row names the node that the temporary folder's device number will lead to, and the kind
    // expected after following it down to real disks.
    void kindFollowsTheDeviceToItsDisks_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<DiskKind>("kind");
        QTest::newRow("whole rotating disk") << "devices/pci0/ata1/block/sda" << DiskKind::Rotating;
        QTest::newRow("partition of a rotating disk")
            << "devices/pci0/ata1/block/sda/sda2" << DiskKind::Rotating;
        QTest::newRow("partition of an SSD")
            << "devices/pci0/nvme/block/nvme0n1/nvme0n1p1" << DiskKind::SolidState;
        // The mapper's own flag says 0; the disk below it decides.
        QTest::newRow("dm on a partition of a rotating disk")
            << "devices/virtual/block/dm-0" << DiskKind::Rotating;
        // The flags of the two mappers disagree (dm-2 says 1, dm-1 says 0). The walk goes dm-2,
        // dm-1, nvme0n1p1, nvme0n1, and the 0 found there gives SolidState.
        QTest::newRow("dm on dm on an SSD partition")
            << "devices/virtual/block/dm-2" << DiskKind::SolidState;
        // One rotating disk among those below is enough to make the whole stack rotating.
        QTest::newRow("dm over an SSD and a rotating disk")
            << "devices/virtual/block/dm-3" << DiskKind::Rotating;
        QTest::newRow("device without the flag")
            << "devices/virtual/block/nbd0" << DiskKind::Unknown;
        // An SSD next to a device without a flag must not count as solid state, since the other
        // half could be anything.
        QTest::newRow("dm over an SSD and an unknown device")
            << "devices/virtual/block/dm-4" << DiskKind::Unknown;
        // No folder is made for this node, so its number link dangles.
        QTest::newRow("no such device") << "devices/virtual/block/gone" << DiskKind::Unknown;
    }
    // Builds the same full tree for every row; only the number link at the end differs.
    void kindFollowsTheDeviceToItsDisks() {
        QFETCH(QString, node);
        QFETCH(DiskKind, kind);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(m_dir->path()).constData(), &st), 0);
        // Linux gives major number 0 to file systems without a block device behind them, such as
        // tmpfs, so there is no number to link into the tree.
        if (major(st.st_dev) == 0)
            QSKIP("the temporary folder's file system has no block device of its own");
        FakeSysfs sys{path(QStringLiteral("sys"))};
        sys.device(QStringLiteral("devices/pci0/ata1/block/sda"), "1");
        sys.partition(QStringLiteral("devices/pci0/ata1/block/sda/sda2"));
        sys.device(QStringLiteral("devices/pci0/nvme/block/nvme0n1"), "0");
        sys.partition(QStringLiteral("devices/pci0/nvme/block/nvme0n1/nvme0n1p1"));
        sys.device(QStringLiteral("devices/virtual/block/dm-0"), "0");
        sys.stacked(QStringLiteral("devices/virtual/block/dm-0"),
                    {QStringLiteral("devices/pci0/ata1/block/sda/sda2")});
        sys.device(QStringLiteral("devices/virtual/block/dm-1"), "0");
        sys.stacked(QStringLiteral("devices/virtual/block/dm-1"),
                    {QStringLiteral("devices/pci0/nvme/block/nvme0n1/nvme0n1p1")});
        sys.device(QStringLiteral("devices/virtual/block/dm-2"), "1");
        sys.stacked(QStringLiteral("devices/virtual/block/dm-2"),
                    {QStringLiteral("devices/virtual/block/dm-1")});
        sys.device(QStringLiteral("devices/virtual/block/dm-3"), "0");
        sys.stacked(QStringLiteral("devices/virtual/block/dm-3"),
                    {QStringLiteral("devices/pci0/nvme/block/nvme0n1"),
                     QStringLiteral("devices/pci0/ata1/block/sda")});
        sys.device(QStringLiteral("devices/virtual/block/nbd0"), nullptr);
        sys.device(QStringLiteral("devices/virtual/block/dm-4"), "0");
        sys.stacked(QStringLiteral("devices/virtual/block/dm-4"),
                    {QStringLiteral("devices/pci0/nvme/block/nvme0n1"),
                     QStringLiteral("devices/virtual/block/nbd0")});
        // On a device with major 8 and minor 1 this makes dev/block/8:1 lead to the row's node.
        sys.number(QStringLiteral("%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev)), node);
        setSysfsRoot(sys.root);
        QCOMPARE(diskKindOf(m_dir->path()), kind);

        // A failed query is no answer.
        setFsFault(FsOp::DeviceQuery, 1, EIO);
        // The fault covers one query only. The next call must give the real kind again, so the
        // failed answer must not be kept.
        QCOMPARE(diskKindOf(m_dir->path()), DiskKind::Unknown);
        QCOMPARE(diskKindOf(m_dir->path()), kind);
    }
#endif

    void kindOfARealVolumeAndFaults() {
        // Whatever this machine's disk is, the query answers for a folder and a file in it, and
        // the fault hook turns it into no answer.
        writeFile(path(QStringLiteral("f")), "x");
        const DiskKind folder = diskKindOf(m_dir->path());
        QCOMPARE(diskKindOf(path(QStringLiteral("f"))), folder);
        // A path whose folder does not exist belongs to no volume that could be asked.
        QCOMPARE(diskKindOf(path(QStringLiteral("missing/f"))), DiskKind::Unknown);
        setFsFault(FsOp::DeviceQuery, 1, 5);
        QCOMPARE(diskKindOf(m_dir->path()), DiskKind::Unknown);
        QCOMPARE(diskKindOf(m_dir->path()), folder);
    }

    // Only distinctness is checked, not order, because the allocator is free to place the files as
    // it likes.
    void positionsOfFiles() {
        // Created in name order, their data written (and flushed, so placed) in reverse order.
        constexpr int count = 8;
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names.append(path(QStringLiteral("f%1").arg(i)));
            writeFile(names.last(), QByteArray());
        }
        // f7 is filled with 'h' first and f0 with 'a' last. At 256 KiB the data is too large to
        // sit inside a file's metadata record.
        for (int i = count - 1; i >= 0; --i) {
            writeFile(names[i], QByteArray(256 * 1024, char('a' + i)));
            // With delayed allocation a file system may choose the blocks only at write-back, so
            // without the flush a file might have no place yet.
            QVERIFY(flushFileData(names[i]));
        }
        PhysicalPosition first;
        quint32 code = 0;
        // The first file serves as the probe: if even this one cannot be answered, the rest of the
        // test has nothing to check.
        if (!readPhysicalPosition(names[0], &first, &code))
            QSKIP("this file system does not tell where files lie");
        QVERIFY(first.known);
        QList<quint64> offsets;
        for (const QString& name : std::as_const(names)) {
            PhysicalPosition p;
            QVERIFY(readPhysicalPosition(name, &p));
            QVERIFY(p.known);
            offsets.append(p.offset);
        }
        // Skips only when all eight offsets are equal; a partial clash still fails the check
        // below.
        if (QuillTest::runningUnderWine() && offsets.count(offsets[0]) == offsets.size())
            QSKIP("Wine gives every file the same first cluster");
        // Distinct places, whatever order the allocator chose.
        QCOMPARE(QSet<quint64>(offsets.begin(), offsets.end()).size(), qsizetype(count));

        // An empty file has no place; a missing one is an error; the fault hook fails it.
        writeFile(path(QStringLiteral("empty")), QByteArray());
        PhysicalPosition empty;
        // Success with known false means "asked, and there is no place", which callers must keep
        // apart from a failed query.
        QVERIFY(readPhysicalPosition(path(QStringLiteral("empty")), &empty));
        QVERIFY(!empty.known);
        QVERIFY(!readPhysicalPosition(path(QStringLiteral("missing")), &empty, &code));
        QCOMPARE(code, syscode::fileNotFound);
        setFsFault(FsOp::Extents, 1, 5);
        QVERIFY(!readPhysicalPosition(names[0], &empty, &code));
        QCOMPARE(code, quint32(5));
        QVERIFY(!empty.known);
    }
};

QUILL_TEST_MAIN_CORE(TestDevices)
#include "test_devices.moc"
