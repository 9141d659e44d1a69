/*
 * Checks analysis, linking and link breaking on small trees on disk, down to the error texts,
 * progress reports and leftover names. A test usually builds a Pair, plans with analyzeDedup, then
 * changes files or arms a fault and runs applyDedup on the plan made before. A slower analysis
 * written out here, referenceAnalyze, is the yardstick for the real one, and both start from the
 * same manifests. Armed faults and hooks do not belong to a Pair, so they are cleared after each
 * test. The crash cases leave the work to a child process that is killed while it runs.
 */
#include "../standin/standin.h"
#include "CrashTrial.h"
#include "DedupFixture.h"
#include "quilltest.h"

#include "app/AppConfig.h"
#include "dedup/Dedup.h"
#include "dedup/LinkBreak.h"
#include "dedup/Manifest.h"
#include "dedup/Usage.h"
#include "fs/DiskOps.h"
#include "fs/FileUse.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "progresstext.h"
#include "tasks/ProgressRate.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using namespace DedupFixture;

namespace {

using ProgressLog = QList<QPair<int, QString>>;

// Two paths with the same key are one file on disk, which is how the tests recognise a hard link.
// An unreadable identity gives an empty key, so two missing files would compare equal;
// referenceAnalyze therefore rules out the empty key before it compares.
QString keyOf(const QString& path) {
    FileIdentity id;
    return readFileIdentity(path, &id) ? identityKey(id) : QString();
}

// A base and a version folder in one temporary directory, hence on one volume, as hard links need.
// The manifest paths are derived from the directory above both trees, and the constructor creates
// no manifest, so a test can check that a refused or cancelled analysis wrote none.
struct Pair {
    QTemporaryDir tmp;
    QString base, version, baseManifest, sourceManifest;
    Pair() {
        base = QDir(tmp.path()).filePath("base");
        version = QDir(tmp.path()).filePath("version");
        QDir().mkpath(base);
        QDir().mkpath(version);
        baseManifest = manifestPath(tmp.path(), "base");
        sourceManifest = manifestPath(tmp.path(), "v1");
    }
    QString b(const QString& rel) const { return QDir(base).filePath(rel); }
    QString v(const QString& rel) const { return QDir(version).filePath(rel); }
    // The same file in both trees, version's copy with its own time.
    void same(const QString& rel, const QByteArray& content) const {
        // The two times lie 500 seconds apart, so after linking the version's path must show the
        // base's time, which tells a real link from a file left as it was.
        writeFile(base, rel, content, 1600000000000);
        writeFile(version, rel, content, 1600000500000);
    }
    // The default excludes take the Mods folder out of the analysis, which several tests rely on
    // in their counts.
    DedupOptions options() const {
        DedupOptions o;
        o.excludes = defaultExcludes();
        o.baseManifest = baseManifest;
        o.sourceManifest = sourceManifest;
        // Walk order with the pool, whatever this machine's disk: the order these cases check.
        o.disk = DiskChoice::SolidState;
        return o;
    }
    // Without arguments there is no cancel flag and no log. The flag and the log are held by
    // pointer, so both must outlive the Work.
    static Work work(const std::atomic_bool* cancel = nullptr, ProgressLog* log = nullptr) {
        Work w{CancelToken(cancel), {}};
        if (log)
            w.progress = [log](int p, const QString& t) { log->append({p, t}); };
        return w;
    }
};

// QVERIFY leaves its function with a plain return, which does not compile in one that returns a
// plan. This form records the failure the same way and returns the given value.
#define QVERIFY_RETURN(cond, value)                                                                \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(cond), #cond, "", __FILE__, __LINE__))               \
            return value;                                                                          \
    } while (false)

// The analysis one file at a time, exactly in the documented order: the yardstick for the
// read-ahead implementation.
DedupPlan referenceAnalyze(const QString& source, const QString& base, const DedupOptions& o,
                           const Work& w) {
    // Walks both trees, then decides each file of the version by the cheapest test first: path,
    // size, identity and only then the hashes. The counters and the order of reports that follow
    // from this are what the real analysis has to match.
    DedupPlan plan;
    plan.sourceDir = QDir::toNativeSeparators(source);
    plan.baseDir = QDir::toNativeSeparators(base);
    const WalkResult bw = walkFiles(base, o.excludes, w.cancel);
    // A cancelled walk returns before the manifests are written, unlike a cancel during hashing,
    // which leaves the loop and still writes them.
    if (bw.cancelled) {
        plan.cancelled = true;
        return plan;
    }
    // Maps the exact relative path to its position in the base walk, so names that differ in
    // letter case are different files here.
    QHash<QString, int> index;
    for (int i = 0; i < bw.entries.size(); ++i)
        index.insert(bw.entries[i].relPath.toString(), i);
    Manifest bm = readManifest(o.baseManifest, base);
    Manifest sm = readManifest(o.sourceManifest, source);
    const WalkResult sw = walkFiles(source, o.excludes, w.cancel);
    if (sw.cancelled) {
        plan.cancelled = true;
        return plan;
    }
    // The bytes still to be hashed, both sides of each same-size pair the manifests do not know.
    const auto known = [](const FileEntry& e, const Manifest& m) {
        // A manifest entry counts only while size and time both match and it holds a hash; a file
        // that was merely touched is hashed again.
        const auto it = m.constFind(e.relPath);
        return it != m.constEnd() && it->size == e.size && it->mtime == e.mtime &&
               !it->sha256.isEmpty();
    };
    // Gives 0 for files that are settled without hashing. For a 3000-byte pair it gives 6000 when
    // neither side is in its manifest, 3000 when one is and 0 when both are.
    const auto bytesToHash = [&](const FileEntry& f) -> qint64 {
        if (!index.contains(f.relPath))
            return 0;
        const FileEntry bf = bw.entry(index.value(f.relPath));
        if (f.size != bf.size)
            return 0;
        const QString kf = keyOf(f.absPath), kb = keyOf(bf.absPath);
        if (!kf.isEmpty() && kf == kb)
            return 0;
        return f.size * (int(!known(f, sm)) + int(!known(bf, bm)));
    };
    // The total must be known before the first report, and it is taken from the manifests as they
    // were read, before hashing adds to them.
    qint64 totalBytes = 0;
    for (const FileEntry& f : sw.toEntries())
        totalBytes += bytesToHash(f);
    ProgressRate rate(totalBytes, sw.fileCount);
    qint64 hashedBytes = 0;
    // Counting from 1 makes i - 1 both the index of this file and the number of files before it,
    // which is the count the progress text shows.
    for (int i = 1; i <= sw.entries.size(); ++i) {
        if (w.isCancelled()) {
            // Breaks instead of returning, so that the hashes computed so far still reach the
            // manifests.
            plan.cancelled = true;
            break;
        }
        const FileEntry f = sw.entry(i - 1);
        if (!index.contains(f.relPath)) {
            ++plan.missingInBaseCount;
            continue;
        }
        const FileEntry bf = bw.entry(index.value(f.relPath));
        if (f.size != bf.size) {
            ++plan.differentCount;
            continue;
        }
        // An unreadable identity does not end the pair: it goes on to the hashing, where a file
        // that is really gone is counted as a hash failure.
        const QString kf = keyOf(f.absPath), kb = keyOf(bf.absPath);
        if (!kf.isEmpty() && kf == kb) {
            ++plan.alreadySharedCount;
            continue;
        }
        // Reported before this pair is added, so the figure covers finished work only. The text
        // must come out without a clock part, because compareWithReference strips that from the
        // real analysis's log alone.
        rate.update(0, hashedBytes, i - 1);
        // Must come before cachedHash, which enters the new hash in the manifest; asked
        // afterwards, bytesToHash would find the file known and add 0.
        hashedBytes += bytesToHash(f);
        w.reportProgress(90 * rate.percent() / 100,
                         QStringLiteral("计算哈希：%1，%2").arg(f.relPath, rate.text()));
        WorkStatus status;
        // The version's side is hashed first, and the order shows in the manifests: if it fails,
        // the base's file is not read and gets no entry, while a failing base file leaves the
        // version's new hash in place.
        const QByteArray hs = cachedHash(f, sm, w.cancel, &status);
        if (status.cancelled()) {
            plan.cancelled = true;
            break;
        }
        if (hs.isEmpty()) {
            ++plan.hashFailedCount;
            continue;
        }
        const QByteArray hb = cachedHash(bf, bm, w.cancel, &status);
        if (status.cancelled()) {
            plan.cancelled = true;
            break;
        }
        if (hb.isEmpty()) {
            ++plan.hashFailedCount;
            continue;
        }
        if (hs == hb) {
            // The item refers to its file by index, so the file has to be appended first; size - 1
            // is then its row.
            plan.files.append(f.relPath, f.size, f.mtime);
            plan.items.append(
                {int(plan.files.size() - 1), quint64(f.size), bf.mtime, f.size, f.mtime});
            // The paths the plan gives must be the walk's.
            QVERIFY_RETURN(plan.sourcePath(plan.items.last()) == f.absPath, plan);
            QVERIFY_RETURN(plan.basePath(plan.items.last()) == bf.absPath, plan);
            plan.bytesSaved += quint64(f.size);
        } else {
            ++plan.differentCount;
        }
    }
    // Also reached after a cancel, so a partial plan has its count, its manifests and the closing
    // report too.
    plan.shareableCount = quint32(plan.items.size());
    writeManifest(o.baseManifest, base, bm);
    writeManifest(o.sourceManifest, source, sm);
    w.reportProgress(90, QStringLiteral("分析完成：%1 个文件可共享").arg(plan.shareableCount));
    return plan;
}

// Keeps the order of the plan, so comparing two such lists checks the order of the items as well
// as their paths.
QStringList itemPaths(const DedupPlan& plan) {
    QStringList out;
    for (const DedupItem& item : plan.items)
        out.append(plan.relPath(item).toString());
    return out;
}

// The path lists are compared first because a mismatch returns at once, and the loop may then
// index both plans with the same i. The return leaves only this function; the test that called it
// goes on.
void comparePlans(const DedupPlan& got, const DedupPlan& want) {
    QCOMPARE(itemPaths(got), itemPaths(want));
    for (int i = 0; i < got.items.size(); ++i) {
        QCOMPARE(got.sourcePath(got.items[i]), want.sourcePath(want.items[i]));
        QCOMPARE(got.basePath(got.items[i]), want.basePath(want.items[i]));
        QCOMPARE(got.items[i].size, want.items[i].size);
        QCOMPARE(got.items[i].baseMtime, want.items[i].baseMtime);
        QCOMPARE(got.items[i].sourceMtime, want.items[i].sourceMtime);
    }
    QCOMPARE(got.sourceDir, want.sourceDir);
    QCOMPARE(got.baseDir, want.baseDir);
    QCOMPARE(got.bytesSaved, want.bytesSaved);
    QCOMPARE(got.shareableCount, want.shareableCount);
    QCOMPARE(got.alreadySharedCount, want.alreadySharedCount);
    QCOMPARE(got.differentCount, want.differentCount);
    QCOMPARE(got.missingInBaseCount, want.missingInBaseCount);
    QCOMPARE(got.hashFailedCount, want.hashFailedCount);
    QCOMPARE(got.cancelled, want.cancelled);
    QCOMPARE(got.error, want.error);
}

} // namespace

class TestDedup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also after a failed one, so a
    // fault that was never reached cannot strike in a later test.
    void cleanup() { clearFsFaults(); }

    void unreadableFolderStopsAnalysis() {
        Pair p;
        p.same("a.bin", QByteArray(100, 'a'));
        p.same("sub/b.bin", QByteArray(100, 'b'));
        // The arguments are the operation, which call of it fails, and the error code. The
        // analysis must give up with the folder and the system's text for that code, not go on
        // with the part of the tree it could read.
        setFsFault(FsOp::List, 1, 5); // the first listing of either side
        const DedupPlan plan =
            analyzeDedup(p.version, p.base, p.options(), Pair::work(nullptr, nullptr));
        QVERIFY2(plan.error.startsWith(QStringLiteral("无法读取目录 ")), qPrintable(plan.error));
        QVERIFY(plan.error.endsWith(systemErrorText(5)));
        QVERIFY(plan.items.isEmpty());
    }

    // Something other than a file where a manifest should be (a FIFO would hang its reader, a
    // folder cannot be written): the analysis is refused at once, naming it, and it stays.
    void manifestThatIsNoFileRefused() {
        Pair p;
        p.same("a.bin", QByteArray(100, 'a'));
        // Makes a folder at the very path of the manifest file. With both manifests unusable, the
        // base's is the one named in the error.
        QVERIFY(QDir().mkpath(p.baseManifest));
#ifndef Q_OS_WIN
        QVERIFY(QDir().mkpath(QFileInfo(p.sourceManifest).path()));
        QCOMPARE(::mkfifo(QFile::encodeName(p.sourceManifest).constData(), 0600), 0);
#endif
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        QVERIFY2(plan.error.startsWith(QStringLiteral("清单文件不是普通文件")),
                 qPrintable(plan.error));
        QVERIFY(plan.error.contains(QDir::toNativeSeparators(p.baseManifest)));
        QVERIFY(plan.items.isEmpty());
        QVERIFY(QFileInfo(p.baseManifest).isDir());
#ifndef Q_OS_WIN
        // The readers and writers never wait on it either.
        QVERIFY(readManifest(p.sourceManifest, p.version).isEmpty());
        writeManifest(p.sourceManifest, p.version, {{ "a.bin", { 1, 1, QByteArray(64, 'a') } }});
        FileStatus status;
        QVERIFY(statPath(p.sourceManifest, &status) && status.exists && !status.isFile);
        // With the base's path free again, the second analysis gets as far as the FIFO and has to
        // name that one.
        QDir().rmdir(p.baseManifest);
        const DedupPlan second = analyzeDedup(p.version, p.base, p.options());
        QVERIFY(second.error.contains(QDir::toNativeSeparators(p.sourceManifest)));
#endif
    }

    // One tree holds a file for each outcome. Shareable are same1.bin, sub/same2.bin and
    // empty.dat, together 1000 + 3000 + 0 = 4000 bytes; already shared is linked.bin; different
    // are diffcontent.bin and diffsize.bin; missing in the base are case.txt and onlyver.bin.
    // Mods/m.dll is equal on both sides but excluded, so it is in no count.
    void analyzeAndApply() {
        Pair p;
        p.same("same1.bin", QByteArray(1000, 'a'));
        p.same("sub/same2.bin", QByteArray(3000, 'b'));
        p.same("empty.dat", QByteArray());
        // Equal length but another last byte, so only hashing can tell these two apart;
        // diffsize.bin is settled by its size and never hashed.
        writeFile(p.base, "diffcontent.bin", "12345");
        writeFile(p.version, "diffcontent.bin", "12346");
        writeFile(p.base, "diffsize.bin", "1234");
        writeFile(p.version, "diffsize.bin", "12345");
        // The names differ in letter case alone and must not be paired, whatever the file system
        // thinks of them.
        writeFile(p.base, "Case.txt", "c");
        writeFile(p.version, "case.txt", "c");
        writeFile(p.version, "onlyver.bin", "o");
        p.same("Mods/m.dll", "mod");
        writeFile(p.base, "linked.bin", "L");
        // Symbolic links are not walked (Wine makes none: nothing to skip there).
        QVERIFY(QuillTest::makeSymlink(p.b("linked.bin"), p.v("ignored-symlink")) ||
                QuillTest::runningUnderWine());
        QVERIFY(createHardLink(p.v("linked.bin"), p.b("linked.bin")));
        // A file with nothing but read permission must be replaced by its link like the others.
        QFile(p.v("sub/same2.bin")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadUser);

        ProgressLog log;
        const DedupPlan plan =
            analyzeDedup(p.version, p.base, p.options(), Pair::work(nullptr, &log));
        QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
        QCOMPARE(plan.shareableCount, 3u);
        QCOMPARE(plan.alreadySharedCount, 1);
        QCOMPARE(plan.differentCount, 2);
        QCOMPARE(plan.missingInBaseCount, 2);
        QCOMPARE(plan.hashFailedCount, 0);
        QCOMPARE(plan.bytesSaved, quint64(4000));
        QVERIFY(!plan.cancelled);

        // Items and progress follow the version's walk order.
        const WalkResult walk = walkFiles(p.version, defaultExcludes());
        QStringList order;
        // Progress counts the bytes hashed before each file (both sides, 8010 in all), not the
        // files: the 3000-byte pair alone moves it by 67 of its 90 points.
        ProgressLog expected;
        qint64 hashed = 0;
        for (int i = 0; i < walk.entries.size(); ++i) {
            const FileEntry e = walk.entry(i);
            if (e.relPath == "same1.bin" || e.relPath == "sub/same2.bin" ||
                e.relPath == "empty.dat")
                order.append(e.relPath);
            if (order.contains(e.relPath) || e.relPath == "diffcontent.bin") {
                // The division is done twice in whole numbers, as in the analysis. With just the
                // 1000-byte pair done, hashed is 2000, 2000 * 100 / 8010 gives 24 and 90 * 24 /
                // 100 gives 21.
                expected.append({90 * int(hashed * 100 / 8010) / 100,
                                 QStringLiteral("计算哈希：%1，%2 / 7.8 KB，文件 %3/%4")
                                     .arg(e.relPath, formatSize(hashed))
                                     .arg(i)
                                     .arg(walk.fileCount)});
                hashed += 2 * e.size;
            }
        }
        // Two sides of 1000 + 3000 + 0 + 5 bytes; the 5 are diffcontent.bin, which is hashed
        // although it turns out different.
        QCOMPARE(hashed, qint64(8010));
        expected.append({90, "分析完成：3 个文件可共享"});
        QCOMPARE(itemPaths(plan), order);
        QCOMPARE(withoutClock(log), expected);
        // The four hashed files: the three shareable ones and diffcontent.bin. Files settled by
        // path, size or identity get no entry.
        QCOMPARE(readManifest(p.sourceManifest, p.version).size(), 4);
        QCOMPARE(readManifest(p.baseManifest, p.base).size(), 4);

        // This is the time of the base's file; the version's path must show it once it is a link.
        const QString mtimeOfSame1 = QString::number(mtimeOf(p.b("same1.bin")));
        log.clear();
        const DedupApplyResult result = applyDedup(plan, Pair::work(nullptr, &log));
        QVERIFY2(result.ok, qPrintable(result.errors.join('\n')));
        QCOMPARE(result.linkedCount, 3);
        QCOMPARE(result.bytesSaved, quint64(4000));
        QCOMPARE(result.failedCount, 0u);
        QCOMPARE(log.size(), 3);
        QCOMPARE(log.last(), (QPair<int, QString>{100, "建立硬链接：" + order.last()}));
        // Linking has the last 10 points: the first of three items gives 90 + 10 * 1 / 3 = 93 and
        // the third 100.
        QCOMPARE(log.first().first, 93);
        for (const QString& rel : order)
            QCOMPARE(keyOf(p.v(rel)), keyOf(p.b(rel)));
        QCOMPARE(QString::number(mtimeOf(p.v("same1.bin"))), mtimeOfSame1);
        QCOMPARE(readAll(p.v("diffcontent.bin")), QByteArray("12346"));
        QVERIFY(!allFiles(p.version).join(' ').contains(".dedup-"));

        // Again: everything linked is already shared, nothing is hashed, manifests stay as they
        // are.
        const QByteArray manifestBefore = readAll(p.sourceManifest);
        const qint64 manifestTime = mtimeOf(p.sourceManifest);
        // Gives the clock time to move on, so that a manifest written again with the same content
        // would still show by its time.
        QTest::qWait(20);
        const DedupPlan again = analyzeDedup(p.version, p.base, p.options());
        QCOMPARE(again.shareableCount, 0u);
        // The three files linked just now and linked.bin. diffcontent.bin is counted as different
        // once more, its two hashes now coming from the manifests.
        QCOMPARE(again.alreadySharedCount, 4);
        QCOMPARE(again.differentCount, 2);
        QCOMPARE(readAll(p.sourceManifest), manifestBefore);
        QCOMPARE(mtimeOf(p.sourceManifest), manifestTime);
    }

    // The tree gives 200 same-size pairs with one report each, plus the closing report, so the
    // cancels at 23 and 37 fall well inside the hashing.
    void sameAsOneFileAtATime_data() {
        QTest::addColumn<int>("cancelAt"); // progress report that raises the flag, 0 = never
        QTest::addColumn<bool>("warmCache");
        QTest::newRow("full run") << 0 << false;
        QTest::newRow("full run, half cached") << 0 << true;
        QTest::newRow("cancel at first hash") << 1 << false;
        QTest::newRow("cancel midway") << 37 << false;
        QTest::newRow("cancel midway, half cached") << 23 << true;
    }
    void sameAsOneFileAtATime() {
        QFETCH(int, cancelAt);
        QFETCH(bool, warmCache);
        Pair p;
        // The fixed seed builds the same tree on each run, so a failing row can be repeated.
        QRandomGenerator rng(7);
        for (int i = 0; i < 300; ++i) {
            const QString rel = QStringLiteral("d%1/f%2.bin").arg(i % 7).arg(i);
            // The length is at least 1, because case 1 changes the first byte. The fill is a
            // lower-case letter, so the '#' written there always makes a difference.
            QByteArray content(int(rng.bounded(1, 3000)), char('a' + i % 26));
            switch (i % 6) {
            case 0: // only in the version
                writeFile(p.version, rel, content);
                break;
            case 1: // same size, other content
                writeFile(p.base, rel, content);
                content[0] = '#';
                writeFile(p.version, rel, content);
                break;
            case 2:
                writeFile(p.base, rel, content);
                writeFile(p.version, rel, content + "x");
                break;
            // The remainders 3, 4 and 5 are equal pairs. Of 300 files, 150 are shareable, 50 are
            // missing in the base, 50 differ in content and 50 in size.
            default:
                p.same(rel, content);
            }
        }
        if (warmCache) {
            // A first analysis fills the manifests; then some files change time or content.
            analyzeDedup(p.version, p.base, p.options());
            // Starting at 3 in steps of 12 hits only equal pairs (3, 15 up to 291, 25 files).
            // Their version side no longer matches its manifest entry while the base side still
            // does, so these pairs are half known.
            for (int i = 3; i < 300; i += 12)
                setMtime(p.v(QStringLiteral("d%1/f%2.bin").arg(i % 7).arg(i)), 1500000000000 + i);
        }
        DedupPlan got;
        compareWithReference(p, cancelAt, &got);
        // A failed check in compareWithReference returns from that function only; without this
        // test the lines below would judge a plan that is already known to be wrong.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(got.cancelled, cancelAt > 0);
        if (cancelAt > 0) // written with what was computed
            QVERIFY(!readAll(p.sourceManifest).isEmpty());
    }

    // A first analysis reads each pair in one pass; plan, progress and both manifests are those
    // of hashing every file on its own.
    void firstAnalysisSameAsHashingEachFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("all alike") << "alike";
        QTest::newRow("alike but one") << "one";
        QTest::newRow("differences anywhere") << "mixed";
    }
    void firstAnalysisSameAsHashingEachFile() {
        QFETCH(QString, kind);
        Pair p;
        constexpr int piece = 65536;
        QByteArray data(3 * piece + 777, Qt::Uninitialized);
        // The i / 1000 part keeps the pieces from being alike: i * 7 repeats after 256 bytes and
        // thus in each piece, so a reader that mixed up two pieces would otherwise go unnoticed.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i * 7 + i / 1000) & 0xff);
        // The first and last byte of the data and both sides of the border between the first two
        // pieces, with one place inside a later piece: 0, 65535, 65536, 161072 and 197384.
        const QList<int> changeAt{0, piece - 1, piece, 2 * piece + 30000, int(data.size()) - 1};
        for (int i = 0; i < 10; ++i) {
            const QString rel = QStringLiteral("d%1/f%2.bin").arg(i % 3).arg(i);
            // Each file is 5000 bytes shorter than the one before, so the lengths run from 197385
            // down to 152385 and the last piece is seldom full.
            QByteArray version = data.left(data.size() - i * 5000);
            writeFile(p.base, rel, version);
            if ((kind == "one" && i == 6) || (kind == "mixed" && i < changeAt.size())) {
                // Keeps the position inside the shorter files. File 4 has 177385 bytes, so 197384
                // becomes 177384, its last byte; in the "one" case file 6 uses entry 6 % 5 = 1,
                // byte 65535.
                const int at = std::min(changeAt[i % changeAt.size()], int(version.size()) - 1);
                version[at] = char(~version[at]);
            }
            writeFile(p.version, rel, version);
        }
        if (kind == "mixed") {
            p.same("empty.bin", QByteArray());
#ifndef Q_OS_WIN
            // Root reads files whatever their permissions, so the locked pairs would be plain
            // equal ones there.
            if (!QuillTest::isRoot()) {
                p.same("lockedBase.bin", data);
                p.same("lockedVersion.bin", data);
                QVERIFY(QFile(p.b("lockedBase.bin")).setPermissions(QFileDevice::Permissions()));
                QVERIFY(QFile(p.v("lockedVersion.bin")).setPermissions(QFileDevice::Permissions()));
            }
#endif
        }
        DedupPlan got;
        compareWithReference(p, 0, &got);
        // The empty and the locked pairs of the mixed case add nothing here: the first is equal
        // and the others count as hash failures, which the comparison with the reference has
        // checked.
        QCOMPARE(got.differentCount, kind == "alike" ? 0 : kind == "one" ? 1 : 5);
    }

    // One side of a pair goes after the walk: that pair fails alone, and the version's hash is
    // kept exactly when the version's file could be read.
    void sideGoneBeforeReading_data() {
        QTest::addColumn<bool>("baseGone");
        QTest::newRow("base's file") << true;
        QTest::newRow("version's file") << false;
    }
    void sideGoneBeforeReading() {
        QFETCH(bool, baseGone);
        Pair p;
        const QByteArray data(200000, 'g');
        p.same("gone.bin", data);
        p.same("kept.bin", data);
        const QString gone = baseGone ? p.b("gone.bin") : p.v("gone.bin");
        // The first identity is read once both trees have been walked, so the file was listed with
        // its size and is gone when the hashing opens it.
        setFsHook(FsOp::Identity, 1, [gone] { QFile::remove(gone); });
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        QCOMPARE(plan.hashFailedCount, 1);
        QCOMPARE(itemPaths(plan), QStringList{"kept.bin"});
        const Manifest sm = readManifest(p.sourceManifest, p.version);
        // With the base's file gone the version's hash was computed and is worth keeping for the
        // next analysis. With the version's file gone there is nothing to keep on either side.
        QCOMPARE(sm.contains("gone.bin"), baseGone);
        if (baseGone)
            QCOMPARE(sm.value("gone.bin").sha256, hashFile(p.v("gone.bin")));
        QVERIFY(!readManifest(p.baseManifest, p.base).contains("gone.bin"));
    }

    void unreadableFileCountsAsHashFailure() {
        if (QuillTest::isRoot())
            QSKIP("root reads files without read permission");
        Pair p;
        p.same("locked.bin", "abc");
        p.same("open.bin", "xyz");
#ifdef Q_OS_WIN
        // No permission bits there: another program holds the file open without sharing it.
        const HANDLE locker = CreateFileW(
            reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(p.v("locked.bin")).utf16()),
            GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(locker != INVALID_HANDLE_VALUE);
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        // Closed before the checks, because a failing check returns at once and would leave the
        // handle open, so that the temporary folder could not be removed.
        CloseHandle(locker);
#else
        QVERIFY(QFile(p.v("locked.bin")).setPermissions(QFileDevice::Permissions()));
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
#endif
        QCOMPARE(plan.hashFailedCount, 1);
        QCOMPARE(itemPaths(plan), QStringList{"open.bin"});
        // A failed hash must not be stored, or the file would stay a failure after it becomes
        // readable.
        QVERIFY(!readManifest(p.sourceManifest, p.version).contains("locked.bin"));
    }

    void cancelledWalkWritesNothing() {
        Pair p;
        p.same("a.bin", "abc");
        // The flag is up before the analysis starts, so it ends in the walk. A cancel that comes
        // later, during the hashing, does write the manifests.
        std::atomic_bool cancel{true};
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options(), Pair::work(&cancel));
        QVERIFY(plan.cancelled);
        QVERIFY(!QFileInfo::exists(p.baseManifest));
        QVERIFY(!QFileInfo::exists(p.sourceManifest));
    }

    void refusals() {
        Pair p;
        // The source folder does not exist. The apply has to refuse the failed plan with the same
        // error, and the refusal must come before any manifest is written.
        const DedupPlan plan = analyzeDedup(p.v("nope"), p.base, p.options());
        QCOMPARE(plan.error, QStringLiteral("源目录或基准目录不存在"));
        const DedupApplyResult result = applyDedup(plan);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, plan.error);
        QVERIFY(!QFileInfo::exists(p.baseManifest));
    }

    void otherVolumeRefused() {
        Pair p;
        p.same("a.bin", "abc");
#ifdef Q_OS_WIN
        QTemporaryDir elsewhere(QuillTest::otherVolume() + QStringLiteral("dedup-XXXXXX"));
        const char* needs = "needs a second volume (QUILL_SECOND_VOLUME names one)";
#else
        QTemporaryDir elsewhere(QStringLiteral("/dev/shm/dedup-XXXXXX"));
        const char* needs = "needs a second file system at /dev/shm";
#endif
        QString expected;
        // The last operand also fills in expected, the refusal text the plan must repeat. If the
        // two folders turn out to be on one volume there is nothing to refuse, and the test is
        // skipped.
        if (QuillTest::otherVolume().isEmpty() || !elsewhere.isValid() ||
            requireSameVolume(p.version, elsewhere.path(), &expected))
            QSKIP(needs);
        writeFile(elsewhere.path(), "a.bin", "abc");
        const DedupPlan plan = analyzeDedup(p.version, elsewhere.path(), p.options());
        QCOMPARE(plan.error, expected);
        QVERIFY(plan.items.isEmpty());
        QVERIFY(!QFileInfo::exists(p.sourceManifest));
    }

    void applyFailures_data() {
        QTest::addColumn<QList<int>>("faults"); // (op, nth) pairs
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("left"); // the temporary left beside the version's files
        // Calls are counted separately for each operation, so a row can name the exact step that
        // fails. The %1 in a message becomes the system's text for the injected code.
        const int link = int(FsOp::Link), replace = int(FsOp::RenameReplace);
        QTest::newRow("link fails") << QList<int>{link, 1} << "f.bin：创建硬链接失败：%1"
                                    << "";
        // The third identity read is the new link's verification (the first two are the
        // already-linked test); the link it made goes again.
        QTest::newRow("verification fails")
            << QList<int>{int(FsOp::Identity), 3} << "f.bin：读取文件身份失败：%1"
            << "";
#ifdef Q_OS_WIN
        // Park, replace, and on failure move back.
        QTest::newRow("park fails") << QList<int>{replace, 1} << "无法移走原文件 f.bin：%1"
                                    << "";
        // For one file the first replacing rename parks the original, the second puts the link in
        // place and a third moves the original back. Failing the second alone is therefore undone,
        // and failing the second and third leaves the parked copy.
        QTest::newRow("replace fails") << QList<int>{replace, 2} << "替换文件失败 f.bin：%1"
                                       << "";
        QTest::newRow("roll-back fails")
            << QList<int>{replace, 2, replace, 3} << "替换文件失败 f.bin：%1"
            << "f.bin.dedup-old-";
#else
        // One rename puts the link over the file; nothing was parked to move back.
        QTest::newRow("replace fails") << QList<int>{replace, 1} << "替换文件失败 f.bin：%1"
                                       << "";
#endif
    }
    void applyFailures() {
        QFETCH(QList<int>, faults);
        QFETCH(QString, message);
        QFETCH(QString, left);
        Pair p;
        p.same("f.bin", "original");
        p.same("g.bin", "second");
        // The identity, not just the content, shows later that f.bin is the very same file and not
        // a copy made while undoing.
        const QString originalKey = keyOf(p.v("f.bin"));
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        QCOMPARE(plan.shareableCount, 2u);
        DedupPlan one = plan;
        one.items.removeIf([&](const DedupItem& i) { return plan.relPath(i) != u"f.bin"; });
        DedupPlan two = plan;
        // The plan follows the walk order, which may put g.bin first. Here f.bin comes first, so
        // the numbered faults strike it, and g.bin follows to show that the run goes on.
        two.items = {one.items[0], plan.items[plan.relPath(plan.items[0]) == u"g.bin" ? 0 : 1]};
        const quint32 code = 13;
        for (int i = 0; i + 1 < faults.size(); i += 2)
            setFsFault(FsOp(faults[i]), faults[i + 1], code);
        const DedupApplyResult result = applyDedup(two);
        QVERIFY(!result.ok);
        QCOMPARE(result.failedCount, 1u);
        QCOMPARE(result.linkedCount, 1); // the next item is still tried
        QCOMPARE(result.errors, QStringList{message.arg(systemErrorText(code))});
        QCOMPARE(keyOf(p.v("g.bin")), keyOf(p.b("g.bin")));
        const QStringList files = allFiles(p.version);
        if (left.isEmpty()) {
            // After a clean failure no temporary is left, and f.bin is still the original file
            // with its own identity.
            QCOMPARE(files, (QStringList{"f.bin", "g.bin"}));
            QCOMPARE(keyOf(p.v("f.bin")), originalKey);
            QCOMPARE(readAll(p.v("f.bin")), QByteArray("original"));
            return;
        }
        const QString temporary = files.filter(left).value(0);
        QVERIFY2(!temporary.isEmpty(), qPrintable(files.join(' ')));
        if (left.contains("new")) {
            // The version's file is untouched; the unverified link waits beside it.
            QCOMPARE(files.size(), 3);
            QCOMPARE(keyOf(p.v("f.bin")), originalKey);
            QCOMPARE(readAll(p.v("f.bin")), QByteArray("original"));
            QCOMPARE(keyOf(p.v(temporary)), keyOf(p.b("f.bin")));
        } else {
            // Only the parked data is left.
            QCOMPARE(files.size(), 2);
            QCOMPARE(readAll(p.v(temporary)), QByteArray("original"));
        }
        // Either way the next analysis cleans up.
        const DedupPlan next = analyzeDedup(p.version, p.base, p.options());
        QCOMPARE(allFiles(p.version), (QStringList{"f.bin", "g.bin"}));
        // Recovery renames the parked file back, so even the identity is the old one. f.bin is
        // shareable again, while g.bin is linked already and no longer counts.
        QCOMPARE(keyOf(p.v("f.bin")), originalKey);
        QCOMPARE(next.shareableCount, 1u);
    }

    // A file another program holds is reported as such (named, counted apart), the others are
    // linked. Windows: the stand-in game holds it without delete sharing; Linux replaces open
    // files, so there a fault gives the busy error.
    void busyFileReported() {
        Pair p;
        p.same("Data/GameAssembly.dll", "assembly");
        p.same("g.bin", "second");
        const DedupPlan full = analyzeDedup(p.version, p.base, p.options());
        DedupPlan plan = full;
        plan.items.removeIf([&](const DedupItem& i) {
            return full.relPath(i) != u"Data/GameAssembly.dll" && full.relPath(i) != u"g.bin";
        });
        QCOMPARE(plan.items.size(), 2);
        // Brings the held file to the front, so that on Linux the fault on the first replacing
        // rename hits it and not g.bin.
        std::sort(plan.items.begin(), plan.items.end(), [&](const DedupItem& a, const DedupItem&) {
            return plan.relPath(a) == u"Data/GameAssembly.dll";
        });
        qint64 holder = 0;
#ifdef Q_OS_WIN
        StandInScript script;
        script.hold = QStringLiteral("Data/GameAssembly.dll");
        script.lingerMs = 60000;
        QVERIFY(installStandInGame(p.version, script));
        holder = startStandIn(p.version, script);
        QVERIFY(holder > 0 && QFileInfo::exists(p.v("standin.holding")));
        const QString step = QStringLiteral("无法移走原文件");
#else
        setFsFault(FsOp::RenameReplace, 1, ETXTBSY);
        const QString step = QStringLiteral("替换文件失败");
#endif
        const DedupApplyResult result = applyDedup(plan);
        stopStandIn(holder);
        QCOMPARE(result.linkedCount, 1);
        QCOMPARE(result.failedCount, 1u);
        QCOMPARE(result.busyCount, 1u);
        QCOMPARE(result.errors.size(), 1);
        const QString who = QuillTest::runningUnderWine() || holder == 0
                                ? QStringLiteral("另一个程序")
                                : QStringLiteral(" 7DaysToDie.exe ");
        QVERIFY2(result.errors[0].startsWith(step +
                                             " Data/GameAssembly.dll：GameAssembly.dll 正被" + who),
                 qPrintable(result.errors[0]));
        QCOMPARE(readAll(p.v("Data/GameAssembly.dll")), QByteArray("assembly"));
        // The busy file must keep its content and its name, and the link prepared for it must be
        // gone.
        QCOMPARE(allFiles(p.version).filter(".dedup-"), QStringList());
    }

    // A base file at the link limit: that item is skipped with the limit named and counted
    // apart, the version keeps its copy, the run is no failure.
    void linkLimitSkipped() {
        Pair p;
        p.same("f.bin", "first");
        p.same("g.bin", "second");
        const QString before = keyOf(p.v("f.bin"));
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        QCOMPARE(plan.shareableCount, 2u);
        // The fault hits the first link call, so whichever file the walk put first is the one that
        // is skipped.
        const QString first = plan.relPath(plan.items[0]).toString();
#ifdef Q_OS_WIN
        setFsFault(FsOp::Link, 1, ERROR_TOO_MANY_LINKS);
        QCOMPARE(linkLimitText(p.base), QStringLiteral("已达 NTFS 硬链接数上限（1023）"));
#else
        setFsFault(FsOp::Link, 1, EMLINK);
#endif
        const DedupApplyResult result = applyDedup(plan);
        QVERIFY(result.ok);
        QCOMPARE(result.linkedCount, 1);
        // A skipped item is neither linked nor failed: two items give linkedCount 1, failedCount 0
        // and linkLimitCount 1, and ok stays true.
        QCOMPARE(result.failedCount, 0u);
        QCOMPARE(result.linkLimitCount, 1u);
        QCOMPARE(result.skipped, QStringList{first + "：" + linkLimitText(p.base)});
        if (first == "f.bin")
            QCOMPARE(keyOf(p.v("f.bin")), before);
        QCOMPARE(allFiles(p.version), (QStringList{"f.bin", "g.bin"}));
    }

    // Files whose data is not on disk (cloud placeholders, here through the fault hook) are
    // listed as not local and never read or linked, on either side; the rest goes on.
    void notLocalFilesLeftAlone() {
        Pair p;
        p.same("a.cloud", "placeholder");
        p.same("b.bin", "local");
        writeFile(p.version, "only-here.cloud", "version's placeholder");
        writeFile(p.base, "c.bin", "third");
        writeFile(p.version, "c.bin", "third");
        // Armed after the files are written; from here on names with this ending are treated as
        // having no local data.
        setNotLocalFault(".cloud");
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        QCOMPARE(plan.error, QString());
        // The list is sorted in a copy, since the test asks which files are listed and not in what
        // order.
        QStringList listed = plan.notLocal;
        listed.sort();
        QCOMPARE(listed, (QStringList{"a.cloud", "only-here.cloud"}));
        QCOMPARE(plan.shareableCount, 2u); // b.bin and c.bin
        // only-here.cloud has no partner in the base, yet it is listed as not local and does not
        // count as missing too.
        QCOMPARE(plan.missingInBaseCount, 0);
        QCOMPARE(plan.hashFailedCount, 0);
        for (const DedupItem& item : plan.items)
            QVERIFY(!plan.relPath(item).toString().endsWith(".cloud"));
        const DedupApplyResult result = applyDedup(plan);
        QVERIFY(result.ok);
        // Still two separate files, although their contents are equal and would otherwise have
        // been linked.
        QVERIFY(keyOf(p.v("a.cloud")) != keyOf(p.b("a.cloud")));
        QCOMPARE(keyOf(p.v("b.bin")), keyOf(p.b("b.bin")));
    }

    // Each row changes one side between the analysis and the apply. The plan is out of date by
    // then, and replacing the file could lose content that the hashes never covered.
    void changedFilesAreNotReplaced_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("base touched") << "touch base"
                                      << "基准文件已变化：f.bin";
        QTest::newRow("base grown") << "grow base"
                                    << "基准文件已变化：f.bin";
        QTest::newRow("version touched") << "touch version"
                                         << "版本文件已变化：f.bin";
        QTest::newRow("version rewritten") << "rewrite version"
                                           << "版本文件已变化：f.bin";
        QTest::newRow("version deleted") << "delete version"
                                         << "版本文件已变化：f.bin";
        // Same size, the modification time put back: only the change time tells.
        QTest::newRow("base rewritten, time put back") << "rewrite base, keep time"
                                                       << "基准文件已变化：f.bin";
        QTest::newRow("version rewritten, time put back") << "rewrite version, keep time"
                                                          << "版本文件已变化：f.bin";
    }
    // The apply has to look at both files again before it links. The message names the side that
    // changed, and the version's file must stay as the change left it.
    void changedFilesAreNotReplaced() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        Pair p;
        p.same("f.bin", "content");
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        QCOMPARE(plan.shareableCount, 1u);
        if (change == "touch base")
            setMtime(p.b("f.bin"), 1700000000000);
        else if (change == "grow base")
            writeFile(p.base, "f.bin", "content+", 1600000000000);
        else if (change == "touch version")
            setMtime(p.v("f.bin"), 1700000000000);
        else if (change == "rewrite version")
            writeFile(p.version, "f.bin", "CHANGED!");
        else if (change.endsWith("keep time")) {
            // Past the granularity of a coarse file-system clock, so the change time moves.
            QThread::msleep(20);
            const QString path = change.contains("base") ? p.b("f.bin") : p.v("f.bin");
            const qint64 mtime = mtimeOf(path);
            // The file is rewritten in place with 7 bytes for 7, so its path, identity, size and
            // modification time are those the plan knows.
            writeFile(QFileInfo(path).path(), "f.bin", "CONTENT", mtime);
            QCOMPARE(mtimeOf(path), mtime);
        } else
            QVERIFY(QFile::remove(p.v("f.bin")));
        // For the deleted file this is empty, and it must still be empty afterwards: the apply may
        // not bring the path back as a link.
        const QByteArray before = readAll(p.v("f.bin"));
        const DedupApplyResult result = applyDedup(plan);
        QVERIFY(!result.ok);
        QCOMPARE(result.errors, QStringList{message});
        QCOMPARE(result.linkedCount, 0);
        QCOMPARE(readAll(p.v("f.bin")), before);
        QVERIFY(keyOf(p.v("f.bin")) != keyOf(p.b("f.bin")));
    }

    // Paths of one tree that are one file: the apply's own links and renames move the change
    // times of those files, which must not read as changes by someone else.
    void filesSharedWithinATree() {
        Pair p;
        // In each tree aN.bin and bN.bin are two names of one file, so there are 80 paths but 40
        // files a side. Linking a3.bin gives the base's file one more link and takes one from the
        // version's, and both of these files are reached again through b3.bin.
        for (int i = 0; i < 40; ++i) {
            const QByteArray content = QByteArray::number(i * 104729);
            const QString a = QStringLiteral("a%1.bin").arg(i),
                          b = QStringLiteral("b%1.bin").arg(i);
            p.same(a, content);
            QVERIFY(QFile::remove(p.b(b)) || !QFile::exists(p.b(b)));
            QVERIFY(createHardLink(p.b(b), p.b(a)));
            QVERIFY(createHardLink(p.v(b), p.v(a)));
        }
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        // Both names count as items; after the apply each one must lead to the base's file.
        QCOMPARE(plan.shareableCount, 80u);
        const DedupApplyResult result = applyDedup(plan);
        QCOMPARE(result.errors, QStringList());
        QCOMPARE(result.linkedCount, 80);
        for (const DedupItem& item : plan.items)
            QCOMPARE(keyOf(plan.sourcePath(item)), keyOf(plan.basePath(item)));
    }

    void alreadyLinkedAndStaleTemporaries() {
        Pair p;
        p.same("f.bin", "content");
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        // The next two names this process hands out; stale files under them must go.
        const QString probe = dedupTempName(p.v("f.bin"), "dedup-new");
        const qint64 next = probe.section('-', -1).toLongLong() + 1;
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QString staleNew =
            p.v("f.bin") + QStringLiteral(".dedup-new-%1-%2").arg(pid).arg(next);
        const QString staleOld =
            p.v("f.bin") + QStringLiteral(".dedup-old-%1-%2").arg(pid).arg(next + 1);
        // Written after the analysis, which would have tidied up such a leftover itself. The apply
        // must clear the name, because a hard link cannot be made over an existing file.
        writeFile(p.version, QFileInfo(staleNew).fileName(), "stale");
#ifdef Q_OS_WIN
        writeFile(p.version, QFileInfo(staleOld).fileName(), "stale"); // the park step's name
#else
        Q_UNUSED(staleOld); // no park step: the name is never used
#endif
        DedupApplyResult result = applyDedup(plan);
        QVERIFY(result.ok);
        QCOMPARE(allFiles(p.version), QStringList{"f.bin"});
        // The same plan a second time: the version's path now is the base's file, which must not
        // be read as a change of the version's file.
        result = applyDedup(plan); // found linked: counted, nothing saved
        QVERIFY(result.ok);
        QCOMPARE(result.linkedCount, 1);
        QCOMPARE(result.bytesSaved, quint64(0));
    }

    void largePlanKeepsPlanOrder() {
        // Enough items for the renames to run on several workers.
        Pair p;
        for (int i = 0; i < 120; ++i)
            p.same(QStringLiteral("d%1/f%2.bin").arg(i % 5).arg(i), QByteArray::number(i * 7919));
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        QCOMPARE(plan.shareableCount, 120u);
        // Items are chosen by their place in the plan, far apart, so that the expected order of
        // the errors is known: base changed at 10 and 100, version changed at 30.
        setMtime(plan.basePath(plan.items[10]), 1700000000000);
        setMtime(plan.sourcePath(plan.items[30]), 1700000000000);
        setMtime(plan.basePath(plan.items[100]), 1700000000000);
        // These three items fail before a link is made, which leaves 117 link calls, so the 40th
        // is sure to come. Which item makes it depends on how the workers run.
        setFsFault(FsOp::Link, 40, 5);
        ProgressLog log;
        const DedupApplyResult result = applyDedup(plan, Pair::work(nullptr, &log));
        QCOMPARE(result.failedCount, 4u);
        QCOMPARE(result.linkedCount, 116);
        QCOMPARE(result.errors.size(), 4);
        const QString linkFailure = "：创建硬链接失败：" + systemErrorText(5);
        int failedAt = -1;
        for (int i = 0; i < plan.items.size(); ++i) {
            const DedupItem& item = plan.items[i];
            // The reports must follow the plan as well, however the work is spread. The 10 points
            // are divided over 120 items: the first gives 90 + 10 / 120 = 90, the twelfth 91 and
            // the last 100.
            QCOMPARE(log[i], (QPair<int, QString>{90 + 10 * (i + 1) / 120,
                                                  "建立硬链接：" + plan.relPath(item).toString()}));
            // Finds the item hit by the link fault: the one that is not linked although its files
            // were left alone. The check inside the branch makes sure that there is just one.
            if (keyOf(plan.sourcePath(item)) != keyOf(plan.basePath(item)) && i != 10 && i != 30 &&
                i != 100) {
                QCOMPARE(failedAt, -1);
                failedAt = i;
            }
        }
        // Whichever item's link was the 40th call, the errors come in plan order.
        QVERIFY(failedAt >= 0);
        QStringList expected;
        for (int i = 0; i < plan.items.size(); ++i) {
            const QString rel = plan.relPath(plan.items[i]).toString();
            if (i == 10 || i == 100)
                expected.append("基准文件已变化：" + rel);
            else if (i == 30)
                expected.append("版本文件已变化：" + rel);
            else if (i == failedAt)
                expected.append(rel + linkFailure);
        }
        QCOMPARE(result.errors, expected);
        // Four items failed, yet no file is missing and no temporary has been left.
        QCOMPARE(allFiles(p.version).size(), 120);
    }

    void tempNames() {
        const QString pid = QString::number(QCoreApplication::applicationPid());
        // Only names are formed, so the folder need not exist. The process id and a counter shared
        // by both kinds keep the names of one process, and of processes running together, apart.
        const QString a = dedupTempName("/x/7DaysToDie.exe", "dedup-new");
        const QString b = dedupTempName("/x/7DaysToDie.exe", "dedup-old");
        QVERIFY(a.startsWith("/x/7DaysToDie.exe.dedup-new-" + pid + "-"));
        QCOMPARE(b.section('-', -1).toLongLong(), a.section('-', -1).toLongLong() + 1);
    }

    void cancelDuringApply() {
        Pair p;
        for (const char* name : {"a", "b", "c"})
            p.same(name, QByteArray(name) + "-data");
        const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
        QCOMPARE(plan.shareableCount, 3u);
        std::atomic_bool cancel{false};
        Work w = Pair::work(&cancel);
        int reports = 0;
        // The report comes before the item is linked. The second one raises the flag, so the
        // second item is still completed and the third is never started.
        w.progress = [&](int, const QString&) {
            if (++reports == 2)
                cancel = true;
        };
        const DedupApplyResult result = applyDedup(plan, w);
        QVERIFY(result.cancelled);
        QVERIFY(!result.ok);
        QCOMPARE(result.linkedCount, 2); // the item being reported is still finished
        const QString last = plan.relPath(plan.items[2]).toString();
        QVERIFY(keyOf(p.v(last)) != keyOf(p.b(last)));
    }

    void recoveryBeforeWork_data() {
        QTest::addColumn<bool>("viaBreak");
        QTest::newRow("analysis") << false;
        QTest::newRow("link breaking") << true;
    }
    // Sets up the leavings of several interrupted runs in one tree, then starts either kind of
    // work. Both must begin with the same recovery, so both end with the same list of files.
    void recoveryBeforeWork() {
        QFETCH(bool, viaBreak);
        Pair p;
        p.same("a.bin", "A");
        p.same("Mods/m.bin", "M");
        p.same("kept.bin", "K");
        // a.bin: crashed between park and replace; Mods (excluded) likewise; kept.bin: the new
        // link was left beside its intact original.
        QVERIFY(QFile::rename(p.v("a.bin"), p.v("a.bin.dedup-old-999-2")));
        QVERIFY(createHardLink(p.v("a.bin.dedup-new-999-1"), p.b("a.bin")));
        // The analysis skips Mods, but recovery may not, or a file parked there would stay lost to
        // the game.
        QVERIFY(QFile::rename(p.v("Mods/m.bin"), p.v("Mods/m.bin.dedup-old-999-4")));
        QVERIFY(createHardLink(p.v("kept.bin.dedup-new-999-5"), p.b("kept.bin")));
        // done.bin: crashed after the link went into place, its old copy parked and read-only;
        // edited.bin: a parked copy whose content differs from the file now there stays.
        p.same("done.bin", "D");
        // The finished link has the same content as the parked copy, so the copy can be deleted
        // even though it is read-only. For edited.bin the contents differ, and deleting the copy
        // would lose data.
        QVERIFY(QFile::rename(p.v("done.bin"), p.v("done.bin.dedup-old-999-7")));
        QVERIFY(QFile::setPermissions(p.v("done.bin.dedup-old-999-7"), QFileDevice::ReadOwner));
        QVERIFY(createHardLink(p.v("done.bin"), p.b("done.bin")));
        p.same("edited.bin", "E");
        writeFile(p.version, "edited.bin.dedup-old-999-9", "E, older");
        // A link breaking killed while copying (part of the copy beside the original), and one
        // whose original is gone; a larger file of that name is no copy of ours and stays.
        p.same("u.bin", "UUUU");
        // "UU" is the beginning of "UUUU" and thus an unfinished copy that can go. w.bin has no
        // original any more, so its copy takes the name back; the copy beside x.bin is longer than
        // x.bin and is kept.
        writeFile(p.version, "u.bin.unlink-20240131_235959.tmp", "UU");
        writeFile(p.version, "w.bin.unlink-20240131_235959.tmp", "W");
        writeFile(p.version, "x.bin", "X");
        writeFile(p.version, "x.bin.unlink-20240131_235959.tmp", "not a copy of x");
        if (viaBreak) {
            // Starts at -1, so the check also shows that the call sets it. Only done.bin is still
            // linked after recovery, since the extra links of a.bin and kept.bin have been
            // removed.
            int count = -1;
            QVERIFY(breakVersionLinks(p.version, &count).done());
            QCOMPARE(count, 1); // done.bin
        } else {
            const DedupPlan plan = analyzeDedup(p.version, p.base, p.options());
            // Nine files are left outside Mods: a, edited, kept and u are shareable, done is
            // already shared, and w, x and the two kept copies have no partner in the base.
            QCOMPARE(plan.shareableCount, 4u);
            QCOMPARE(plan.alreadySharedCount, 1);
            QCOMPARE(plan.missingInBaseCount, 4); // kept copies are files like any
        }
        QCOMPARE(allFiles(p.version),
                 (QStringList{"Mods/m.bin", "a.bin", "done.bin", "edited.bin",
                              "edited.bin.dedup-old-999-9", "kept.bin", "u.bin", "w.bin", "x.bin",
                              "x.bin.unlink-20240131_235959.tmp"}));
        QCOMPARE(readAll(p.v("u.bin")), QByteArray("UUUU"));
        QCOMPARE(readAll(p.v("w.bin")), QByteArray("W"));
        QCOMPARE(readAll(p.v("edited.bin.dedup-old-999-9")), QByteArray("E, older"));
        QCOMPARE(readAll(p.v("done.bin")), QByteArray("D"));
        QCOMPARE(readAll(p.v("a.bin")), QByteArray("A"));
        QCOMPARE(readAll(p.v("Mods/m.bin")), QByteArray("M"));
    }

    void crashTrials_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("apply") << int(CrashTrial::Mode::Apply);
        QTest::newRow("link breaking") << int(CrashTrial::Mode::Break);
    }
    // The child is killed with SIGKILL on Linux, TerminateProcess on Windows (QProcess::kill).
    // QUILL_CRASH_TRIALS sets the number of trials (a few by default; the soak runs hundreds).
    void crashTrials() {
        QFETCH(int, mode);
        const auto m = CrashTrial::Mode(mode);
        const QString helper = QStringLiteral(DEDUP_CRASH_HELPER);
        // Without the variable there are 4 trials; a set variable that is 0 or no number still
        // gives 1.
        const int trials = std::max(1, qEnvironmentVariableIntValue("QUILL_CRASH_TRIALS"));
        const quint32 count = quint32(qEnvironmentVariableIsSet("QUILL_CRASH_TRIALS") ? trials : 4);
        QTemporaryDir calib;
        // Times one full run on this machine, so that the kills fall within the work on a slow
        // disk and on a fast one.
        const qint64 duration = CrashTrial::applyDuration(helper, calib.path(), 100, m);
        for (quint32 seed = 1; seed <= count; ++seed) {
            QTemporaryDir dir;
            // The upper limit of the random delay grows with the seed: a quarter, a half, three
            // quarters and the whole of a full run, then from the start again. Early and late
            // steps both get their share of kills.
            const CrashTrial::Outcome o = CrashTrial::run(helper, dir.path(), 100, seed,
                                                          duration * ((seed - 1) % 4 + 1) / 4, m);
            // Recovery leaves nothing behind: parked copies go back or, being identical to
            // what is in place now, are deleted.
            QVERIFY2(o.lost == 0 && o.missing == 0 && o.parked == 0 && o.temporaries == 0,
                     qPrintable(o.detail));
        }
    }

private:
    // The analysis and the one-file-at-a-time reference, each from the manifests there are now
    // and cancelled at the cancelAt-th progress report (0: never), give the same plan, progress
    // and manifests; *got is the analysis's plan, its manifests are left in place.
    static void compareWithReference(const Pair& p, int cancelAt, DedupPlan* got) {
        // The starting manifests are kept in memory, because each run overwrites them and the
        // second must not profit from the hashes of the first.
        const QString initialBase = readAll(p.baseManifest),
                      initialSource = readAll(p.sourceManifest);
        const auto runWith = [&](bool reference, ProgressLog* log, QByteArray* bm, QByteArray* sm) {
            writeJsonOrRemove(p.baseManifest, initialBase);
            writeJsonOrRemove(p.sourceManifest, initialSource);
            std::atomic_bool cancel{false};
            Work w = Pair::work(&cancel);
            w.progress = [&](int pc, const QString& t) {
                log->append({pc, t});
                // Compared for equality, so the flag goes up at one exact report in both runs;
                // reports that still follow it are logged as well.
                if (cancelAt > 0 && log->size() == cancelAt)
                    cancel = true;
            };
            const DedupPlan plan = reference ? referenceAnalyze(p.version, p.base, p.options(), w)
                                             : analyzeDedup(p.version, p.base, p.options(), w);
            *bm = readAll(p.baseManifest);
            *sm = readAll(p.sourceManifest);
            return plan;
        };
        ProgressLog wantLog, gotLog;
        QByteArray wantBm, wantSm, gotBm, gotSm;
        // The reference runs first, so the manifests on disk at the end are those of the real
        // analysis, which the callers go on to read.
        const DedupPlan want = runWith(true, &wantLog, &wantBm, &wantSm);
        *got = runWith(false, &gotLog, &gotBm, &gotSm);
        comparePlans(*got, want);
        QCOMPARE(withoutClock(gotLog), wantLog);
        QCOMPARE(gotBm, wantBm);
        QCOMPARE(gotSm, wantSm);
    }

    // Empty content stands for a manifest that was not there at the start, so the file is removed
    // and not written empty.
    static void writeJsonOrRemove(const QString& path, const QString& content) {
        if (content.isEmpty()) {
            QFile::remove(path);
            return;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content.toUtf8());
    }
};

// The moc file included after this is needed because the Q_OBJECT class is defined in a .cpp file
// and not in a header.
QUILL_TEST_MAIN_CORE(TestDedup)
#include "test_dedup.moc"
