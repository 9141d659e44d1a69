/*
 * Checks how the kind of disk shapes a reading plan (number of readers, disk order, read size) and
 * that the plan changes only how files are read, not what the analysis finds. The table-driven
 * tests call the planning functions directly. The analysis tests build a base and a version tree
 * in a temporary folder, run analyzeDedup under different disk choices, and compare the plans, the
 * manifests or the recorded reads. Environment variables, file system faults and the read trace
 * are state of the whole process, so a test has to set them before the call they affect, and undo
 * them so that later tests start clean.
 */
#include "DedupFixture.h"
#include "quilltest.h"

#include "dedup/Dedup.h"
#include "dedup/Manifest.h"
#include "dedup/ReadPlan.h"
#include "fs/Devices.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/ReadTrace.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>

using namespace DedupFixture;

Q_DECLARE_METATYPE(DiskChoice)
Q_DECLARE_METATYPE(DiskKind)

namespace {

// Members are initialized in the order they are declared, so tmp has to stay first: the four paths
// are built from it.
struct Trees {
    QTemporaryDir tmp;
    QString base = QDir(tmp.path()).filePath(QStringLiteral("base"));
    QString version = QDir(tmp.path()).filePath(QStringLiteral("version"));
    QString baseManifest = QDir(tmp.path()).filePath(QStringLiteral("base.json"));
    QString sourceManifest = QDir(tmp.path()).filePath(QStringLiteral("version.json"));

    // Runs with options from the same Trees share both manifest files, so a later run starts from
    // what an earlier one stored unless the test removes or resets them.
    DedupOptions options(DiskChoice disk) const {
        DedupOptions o;
        o.baseManifest = baseManifest;
        o.sourceManifest = sourceManifest;
        o.disk = disk;
        return o;
    }
};

// Keeps the order of the plan's items, so comparing two of these lists checks the order as well as
// the set of files.
QStringList itemPaths(const DedupPlan& plan) {
    QStringList out;
    for (const DedupItem& item : plan.items)
        out.append(plan.relPath(item).toString());
    return out;
}

// Restores the environment variable on scope exit.
struct EnvGuard {
    // An unset variable and an empty one both read as empty bytes. The separate flag lets the
    // destructor unset what was unset before instead of leaving an empty value behind.
    QByteArray saved = qgetenv("QUILLBORNE_DISK");
    bool had = qEnvironmentVariableIsSet("QUILLBORNE_DISK");
    ~EnvGuard() {
        if (had)
            qputenv("QUILLBORNE_DISK", saved);
        else
            qunsetenv("QUILLBORNE_DISK");
    }
};

} // namespace

class TestReadPlan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test function and each data row, also when a failed check
    // returned early, so a fault armed for one row cannot reach the next.
    void cleanup() { clearFsFaults(); }

    // The 6 in the solid state rows is the reader count the test passes in. The other rows expect
    // 1 or 2, which shows that the passed count is not used for them.
    void forcedSetting_data() {
        QTest::addColumn<DiskChoice>("choice");
        QTest::addColumn<QString>("env");
        QTest::addColumn<bool>("queryFails");
        QTest::addColumn<DiskKind>("disk");
        QTest::addColumn<int>("readers");
        QTest::addColumn<bool>("diskOrder");
        QTest::newRow("rotating") << DiskChoice::Rotating << "" << false << DiskKind::Rotating << 1
                                  << true;
        QTest::newRow("solid state")
            << DiskChoice::SolidState << "" << false << DiskKind::SolidState << 6 << false;
        QTest::newRow("unknown: the middle")
            << DiskChoice::Unknown << "" << false << DiskKind::Unknown << 2 << true;
        QTest::newRow("environment: rotating")
            << DiskChoice::Detect << "rotating" << false << DiskKind::Rotating << 1 << true;
        // Upper case on purpose: the variable's value is recognized in this spelling too.
        QTest::newRow("environment: ssd")
            << DiskChoice::Detect << "SSD" << false << DiskKind::SolidState << 6 << false;
        QTest::newRow("the option wins over the environment")
            << DiskChoice::Rotating << "ssd" << false << DiskKind::Rotating << 1 << true;
        // The device query failing (on Windows through the fault hook as anywhere): the middle.
        QTest::newRow("detected, query fails")
            << DiskChoice::Detect << "" << true << DiskKind::Unknown << 2 << true;
        // An unrecognized value is no error. It ends in the same plan as the row above, where the
        // variable is not set.
        QTest::newRow("environment names nothing known, query fails")
            << DiskChoice::Detect << "floppy" << true << DiskKind::Unknown << 2 << true;
    }
    void forcedSetting() {
        QFETCH(DiskChoice, choice);
        QFETCH(QString, env);
        QFETCH(bool, queryFails);
        QFETCH(DiskKind, disk);
        QFETCH(int, readers);
        QFETCH(bool, diskOrder);
        // Has to be made before the variable is touched. A failing QCOMPARE returns from the
        // function, and the destructor still restores the old value.
        EnvGuard guard;
        // An empty column stands for "not set", so a value from the shell that started the test
        // cannot decide the row.
        if (env.isEmpty())
            qunsetenv("QUILLBORNE_DISK");
        else
            qputenv("QUILLBORNE_DISK", env.toUtf8());
        // The first device query fails with system error 5.
        if (queryFails)
            setFsFault(FsOp::DeviceQuery, 1, 5);
        QTemporaryDir dir;
        const ReadingPlan plan = readingPlanFor(dir.path(), choice, 6);
        QCOMPARE(plan.disk, disk);
        QCOMPARE(plan.readers, readers);
        QCOMPARE(plan.diskOrder, diskOrder);
        // A read size is set exactly in the plans that read in disk order; the solid state plan
        // leaves it at zero.
        QCOMPARE(plan.readBytes > 0, diskOrder);
    }

    // More readers than cores on solid state, within a bound for small and large machines.
    void solidStateReaderCount_data() {
        // The rows fit twice the cores held between 4 and 16: 1 core gives 2, raised to 4; 4 cores
        // give 8; 64 cores give 128, cut to 16.
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("readers");
        QTest::newRow("one core: the least") << 1 << 4;
        QTest::newRow("two cores") << 2 << 4;
        QTest::newRow("four cores") << 4 << 8;
        QTest::newRow("sixty-four cores: the bound") << 64 << 16;
    }
    // With the second argument true the least count is 8: one and two cores go from 4 to 8
    // readers, while 8 and 16 stay as they are. The plans are asked for with an empty path, so a
    // forced choice has to be answered without a real folder.
    void solidStateReaderCount() {
        QFETCH(int, cores);
        QFETCH(int, readers);
        QCOMPARE(solidStateReaders(cores), readers);
        // Files read past the page cache wait on the disk, not on the cores.
        QCOMPARE(solidStateReaders(cores, true), std::max(readers, 8));
        // The other plans keep their readers whatever the pool: one, and the middle two.
        QCOMPARE(readingPlanFor(QString(), DiskChoice::Rotating, solidStateReaders(cores)).readers,
                 1);
        QCOMPARE(readingPlanFor(QString(), DiskChoice::Unknown, solidStateReaders(cores)).readers,
                 2);
        QCOMPARE(
            readingPlanFor(QString(), DiskChoice::SolidState, solidStateReaders(cores)).readers,
            readers);
    }

    // Reading past the page cache is a setting: off unless QUILLBORNE_PAST_CACHE is 1.
    void pastCacheOnlyWhenAsked() {
        const QByteArray saved = qgetenv("QUILLBORNE_PAST_CACHE");
        qunsetenv("QUILLBORNE_PAST_CACHE");
        QVERIFY(!readsPastCache());
        qputenv("QUILLBORNE_PAST_CACHE", "1");
        // The variable changes between calls within one process, so the answer must follow its
        // current value and not one remembered from the first call.
        QVERIFY(readsPastCache());
        // Being set is not enough: "0" has to count as off.
        qputenv("QUILLBORNE_PAST_CACHE", "0");
        QVERIFY(!readsPastCache());
        // A null array means the variable was not set, which is different from set but empty.
        if (saved.isNull())
            qunsetenv("QUILLBORNE_PAST_CACHE");
        else
            qputenv("QUILLBORNE_PAST_CACHE", saved);
    }

    void diskOrderFindsWhatWalkOrderFinds_data() {
        QTest::addColumn<DiskChoice>("disk");
        QTest::addColumn<bool>("warmCache");
        QTest::newRow("rotating") << DiskChoice::Rotating << false;
        QTest::newRow("rotating, half cached") << DiskChoice::Rotating << true;
        QTest::newRow("unknown") << DiskChoice::Unknown << false;
        QTest::newRow("unknown, half cached") << DiskChoice::Unknown << true;
        // The same plan, every file read past the page cache by the readers of that case.
        QTest::newRow("solid state, not in the page cache") << DiskChoice::SolidState << false;
    }
    // The solid state run is the reference, as its plan does not use disk order. Each row's run
    // starts from the same manifests and must give the same plan and the same manifest bytes.
    void diskOrderFindsWhatWalkOrderFinds() {
        QFETCH(DiskChoice, disk);
        QFETCH(bool, warmCache);
        Trees t;
        // The fixed seed gives the same file sizes on each run, so a failure can be repeated.
        QRandomGenerator rng(11);
        for (int i = 0; i < 200; ++i) {
            const QString rel = QStringLiteral("d%1/f%2.bin").arg(i % 5).arg(i);
            // Sizes run from 1 to 39999. No file is empty, so the last byte replaced in case 1
            // exists, and '#' always differs from the letter it replaces.
            QByteArray content(int(rng.bounded(1, 40000)), char('a' + i % 26));
            // The folder number is also i % 5, so each folder holds one case with 40 files: d0 to
            // d2 the three special ones, d3 and d4 the 80 files with equal content and different
            // times.
            switch (i % 5) {
            case 0: // only in the version
                writeFile(t.version, rel, content);
                break;
            case 1: // same size, other content
                writeFile(t.base, rel, content);
                content[content.size() - 1] = '#';
                writeFile(t.version, rel, content);
                break;
            case 2: // unreadable in the base: a folder of that name
                QDir().mkpath(QDir(t.base).filePath(rel));
                writeFile(t.version, rel, content);
                break;
            default:
                writeFile(t.base, rel, content, 1600000000000);
                writeFile(t.version, rel, content, 1600000500000);
            }
        }
        // The first analysis is run only for the manifests it writes. Then 20 version files (3,
        // 13, up to 193, all in d3) get new times, so the compared runs start from manifests older
        // than those changes.
        if (warmCache) {
            analyzeDedup(t.version, t.base, t.options(DiskChoice::SolidState));
            for (int i = 3; i < 200; i += 10)
                setMtime(QDir(t.version).filePath(QStringLiteral("d%1/f%2.bin").arg(i % 5).arg(i)),
                         1500000000000 + i);
        }
        const QByteArray initialBase = readAll(t.baseManifest);
        const QByteArray initialSource = readAll(t.sourceManifest);
        // Puts both manifests back to their starting bytes before analyzing. Otherwise the second
        // run would find the hashes stored by the first and the comparison would say little about
        // reading. Empty starting bytes mean there was no manifest, so none is written.
        const auto run = [&](DiskChoice choice, QByteArray* bm, QByteArray* sm) {
            for (const auto& [file, bytes] : {std::pair{t.baseManifest, initialBase},
                                              std::pair{t.sourceManifest, initialSource}}) {
                QFile::remove(file);
                if (!bytes.isEmpty())
                    writeFile(QFileInfo(file).absolutePath(), QFileInfo(file).fileName(), bytes);
            }
            const DedupPlan plan = analyzeDedup(t.version, t.base, t.options(choice));
            *bm = readAll(t.baseManifest);
            *sm = readAll(t.sourceManifest);
            return plan;
        };
        QByteArray wantBm, wantSm, gotBm, gotSm;
        const DedupPlan want = run(DiskChoice::SolidState, &wantBm, &wantSm);
        // Without this the row would compare two identical solid state runs. It is set only after
        // the reference run, which must not read past the cache.
        if (disk == DiskChoice::SolidState) {
            setNotCachedFault();
            qputenv("QUILLBORNE_PAST_CACHE", "1");
        }
        const DedupPlan got = run(disk, &gotBm, &gotSm);
        // Cleared ahead of the checks, since a failing one leaves the function at once.
        qunsetenv("QUILLBORNE_PAST_CACHE");
        // Keeps the comparisons below from passing on two plans that found nothing.
        QVERIFY(want.shareableCount > 0);
        QCOMPARE(got.readFor, disk == DiskChoice::Rotating     ? DiskKind::Rotating
                              : disk == DiskChoice::SolidState ? DiskKind::SolidState
                                                               : DiskKind::Unknown);
        QCOMPARE(itemPaths(got), itemPaths(want));
        QCOMPARE(got.bytesSaved, want.bytesSaved);
        QCOMPARE(got.differentCount, want.differentCount);
        QCOMPARE(got.missingInBaseCount, want.missingInBaseCount);
        QCOMPARE(got.hashFailedCount, want.hashFailedCount);
        QCOMPARE(got.alreadySharedCount, want.alreadySharedCount);
        QVERIFY(!got.cancelled);
        QCOMPARE(gotBm, wantBm);
        QCOMPARE(gotSm, wantSm);

        // A cancel during the hashing ends the analysis as cancelled; what it stored is right.
        QFile::remove(t.baseManifest);
        // With no stored hashes left, the next run has to hash again and so has work to cancel.
        QFile::remove(t.sourceManifest);
        std::atomic_bool cancel{false};
        int reports = 0;
        // The fifth progress report raises the flag that the token points to, so the flag must
        // outlive the call.
        const Work work{CancelToken(&cancel), [&](int, const QString&) {
                            if (++reports == 5)
                                cancel = true;
                        }};
        const DedupPlan cut = analyzeDedup(t.version, t.base, t.options(disk), work);
        QVERIFY(cut.cancelled);
        // The manifest must not be empty: hashes finished before the cancel are kept. Each one is
        // compared with a fresh hash of its file, so a half-read file must not leave an entry.
        const Manifest stored = readManifest(t.sourceManifest, t.version);
        QVERIFY(!stored.isEmpty());
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            QCOMPARE(it->sha256, hashFile(QDir(t.version).filePath(it.key())));
    }

    void readsInLayoutOrder() {
        // Pairs written in name order, both trees; where the allocator put them decides the
        // order they are read in, base and version files in one sequence.
        Trees t;
        QStringList files;
        // Each pair has its own size, from 49152 to 49163 bytes, so a file matches only its
        // partner in the other tree.
        for (int i = 0; i < 12; ++i) {
            const QByteArray content(48 * 1024 + i, char('a' + i));
            for (const QString& root : {t.base, t.version}) {
                files.append(
                    writeFile(root, QStringLiteral("f%1.bin").arg(i, 2, 10, QChar('0')), content));
                // File systems may delay choosing blocks until data is written out, so the flush
                // comes before positions are asked for.
                QVERIFY(flushFileData(files.last()));
            }
        }
        QList<std::pair<quint64, QString>> layout;
        for (const QString& f : std::as_const(files)) {
            PhysicalPosition p;
            if (!readPhysicalPosition(f, &p))
                QSKIP("this file system does not tell where files lie");
            QVERIFY(p.known);
            layout.append({p.offset, QFileInfo(f).absoluteFilePath()});
        }
        // Sorts by offset, then by path where offsets are equal.
        std::sort(layout.begin(), layout.end());
        // After sorting, equal first and last offsets mean that all offsets are equal, which
        // leaves no order to check.
        if (layout.first().first == layout.last().first)
            QSKIP("every file reported at one place (Wine)");
        QStringList expected;
        for (const auto& entry : std::as_const(layout))
            expected.append(entry.second);
        // In that case, reading in the order of writing would pass as well.
        if (expected == files)
            qWarning("the allocator laid the files out in name order: the order checked is weak");

        // Started only now, so that the trace holds the reads of the analysis and not those of the
        // setup. No manifest exists yet, so the files have to be read.
        startReadTrace();
        const DedupPlan plan = analyzeDedup(t.version, t.base, t.options(DiskChoice::Rotating));
        const QString traceFile = QDir(t.tmp.path()).filePath(QStringLiteral("trace.tsv"));
        QVERIFY(writeReadTrace(traceFile));
        QCOMPARE(plan.shareableCount, 12u);
        QStringList read;
        const QList<QByteArray> lines = readAll(traceFile).split('\n');
        for (const QByteArray& line : lines) {
            // Splitting after the last newline leaves an empty piece.
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split('\t');
            QCOMPARE(fields.size(), 5);
            QCOMPARE(fields[1], QByteArray("0"));              // each file in one request
            QCOMPARE(fields[4], lines.first().split('\t')[4]); // by one reader
            read.append(QFileInfo(QString::fromUtf8(fields[0])).absoluteFilePath());
        }
        // Comparing whole lists also catches a file read twice or not at all: the 24 files must
        // each appear once.
        QCOMPARE(read, expected);
    }
};

QUILL_TEST_MAIN_CORE(TestReadPlan)
#include "test_readplan.moc"
