#include "DedupFixture.h"
#include "quilltest.h"

#include "dedup/LinkBreak.h"
#include "dedup/Usage.h"
#include "dedup/Walk.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "progresstext.h"

#include <QSet>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include "rawtree.h"
#endif

using namespace DedupFixture;

namespace {

using ProgressLog = QList<QPair<int, QString>>;

FileIdentity identityOf(const QString& path) {
    FileIdentity id;
    readFileIdentity(path, &id);
    return id;
}

// A version of `files` files below tmp/name, every third one linked to tmp/base.
QString linkedVersion(const QString& tmp, const QString& name, int files, int* linked) {
    const QString dir = QDir(tmp).filePath(name);
    *linked = 0;
    for (int i = 0; i < files; ++i) {
        const QString rel = QStringLiteral("d%1/f%2").arg(i % 3).arg(i, 4, 10, QLatin1Char('0'));
        if (i % 3 == 0) {
            const QString target =
                writeFile(QDir(tmp).filePath("base"), rel, "shared" + rel.toUtf8());
            QDir().mkpath(QFileInfo(QDir(dir).filePath(rel)).absolutePath());
            if (createHardLink(QDir(dir).filePath(rel), target))
                ++*linked;
        } else {
            writeFile(dir, rel, "own" + rel.toUtf8());
        }
    }
    return dir;
}

// How many files of dir have more than one link.
int linkedFiles(const QString& dir) {
    int n = 0;
    for (const FileEntry& e : walkFiles(dir, {}).toEntries())
        n += identityOf(e.absPath).linkCount > 1 ? 1 : 0;
    return n;
}

// The link breaking's temporaries left in dir.
QStringList breakTemporaries(const QString& dir) {
    QStringList left;
    for (const QString& name : allFiles(dir))
        if (name.contains(".unlink-") || name.contains(".qd-unl-"))
            left.append(name);
    return left;
}

// What a scan of these folders must find, counted plainly: every file by its identity, each
// physical file once per version and once in all, and per version the bytes of the files only
// it holds and that nothing outside links to.
UsageStats plainCount(const QStringList& versions) {
    struct Seen {
        qint64 size = 0;
        quint32 links = 0, met = 0;
        QSet<QString> in;
    };
    QMap<QString, Seen> files; // by identity
    UsageStats want;
    for (const QString& v : versions) {
        QSet<QString> own;
        for (const FileEntry& e : walkFiles(v, {}).toEntries()) {
            const FileIdentity id = identityOf(e.absPath);
            Seen& seen = files[identityKey(id)];
            seen.size = e.size;
            seen.links = id.linkCount;
            ++seen.met;
            seen.in.insert(v);
            want.logicalByVersion[v] += e.size;
            ++want.filesByVersion[v];
            ++want.totalFileCount;
            want.totalLogicalBytes += quint64(e.size);
            if (!own.contains(identityKey(id)))
                want.physicalByVersion[v] += e.size;
            own.insert(identityKey(id));
        }
        want.exclusiveByVersion[v] += 0;
    }
    for (const Seen& seen : std::as_const(files)) {
        want.totalPhysicalBytes += quint64(seen.size);
        if (seen.in.size() == 1 && seen.met >= seen.links)
            want.exclusiveByVersion[*seen.in.begin()] += seen.size;
    }
    return want;
}

} // namespace

class TestUsage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { clearFsFaults(); }

    void breakLinksProgress() {
        QTemporaryDir tmp;
        int linked = 0;
        const QString dir = linkedVersion(tmp.path(), "v", 250, &linked);
        QCOMPARE(linked, 84);
        // One large own file among the small ones: progress follows its bytes, not the count.
        writeFile(dir, "d1/f0100", QByteArray(200000, 'x') + "d1/f0100");
        ProgressLog log;
        int count = -1;
        const Work work{{}, [&](int p, const QString& t) { log.append({p, t}); }};
        QCOMPARE(breakVersionLinks(dir, &count, work), WorkStatus::success());
        QCOMPARE(count, 84);
        const WalkResult walk = walkFiles(dir, {});
        ProgressLog expected;
        qint64 bytes = 0;
        for (int i = 1; i <= walk.entries.size(); ++i) {
            bytes += walk.entries[i - 1].size;
            if (i % 100 == 0)
                expected.append({int(bytes * 100 / qint64(walk.totalBytes)),
                                 QStringLiteral("解除链接 %1/250，%2 / %3")
                                     .arg(i)
                                     .arg(formatSize(bytes), formatSize(qint64(walk.totalBytes)))});
        }
        expected.append({100, "已解除 84 个文件的链接"});
        QCOMPARE(withoutClock(log), expected);
        QVERIFY(log.at(0).first != 40 && log.at(1).first != 80);
        for (const FileEntry& e : walk.toEntries()) {
            QCOMPARE(identityOf(e.absPath).linkCount, 1u);
            QVERIFY(readAll(e.absPath).endsWith(e.relPath.toUtf8()));
        }
        const WalkResult base = walkFiles(QDir(tmp.path()).filePath("base"), {});
        for (const FileEntry& e : base.toEntries())
            QCOMPARE(identityOf(e.absPath).linkCount, 1u);

        log.clear();
        QCOMPARE(breakVersionLinks(dir, &count, work), WorkStatus::success());
        QCOMPARE(count, 0);
        QCOMPARE(log.last().second, QStringLiteral("已解除 0 个文件的链接"));
    }

    void breakLinksFailures_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("text");
        QTest::newRow("copy fails") << int(FsOp::Copy) << "复制文件以解除链接失败：%1";
        QTest::newRow("replace fails") << int(FsOp::RenameReplace) << "替换原文件失败：%1";
    }
    void breakLinksFailures() {
        QFETCH(int, op);
        QFETCH(QString, text);
        QTemporaryDir tmp;
        int linked = 0;
        const QString dir = linkedVersion(tmp.path(), "v", 30, &linked);
        const WalkResult walk = walkFiles(dir, {});
        QStringList linkedInOrder;
        for (const FileEntry& e : walk.toEntries())
            if (identityOf(e.absPath).linkCount > 1)
                linkedInOrder.append(e.relPath);
        QVERIFY(linkedInOrder.size() >= 4);
        setFsFault(FsOp(op), 3, 28);
        int count = -1;
        // The others are broken all the same (the copies run side by side, so which file meets
        // the third copy call is open); the one that failed is named with the counts.
        const WorkStatus status = breakVersionLinks(dir, &count);
        QVERIFY(status.failed());
        const QString error = status.error;
        QCOMPARE(count, linkedInOrder.size() - 1);
        QStringList stillLinked;
        for (const QString& rel : std::as_const(linkedInOrder))
            if (identityOf(QDir(dir).filePath(rel)).linkCount > 1)
                stillLinked.append(rel);
        QCOMPARE(stillLinked.size(), 1);
        QCOMPARE(error, QStringLiteral("已解除 %1 个文件的链接，1 个文件未能解除（其余文件已处理；"
                                       "关闭占用它们的程序后再次运行即可完成）：\n")
                                .arg(count) +
                            stillLinked[0] + "：" + text.arg(systemErrorText(28)));
        QVERIFY(!allFiles(dir).join(' ').contains(".unlink-"));
        // A second run finishes.
        QCOMPARE(breakVersionLinks(dir, &count), WorkStatus::success());
        QCOMPARE(count, 1);
        QCOMPARE(identityOf(QDir(dir).filePath(stillLinked[0])).linkCount, 1u);
    }

    // Copies are made durable together, by one flush of the volume before any rename: when it
    // fails, no file of the batch is replaced and no copy is left.
    void breakLinksVolumeFlushFails() {
        if (!canFlushVolume())
            QSKIP("each copy is flushed on its own here (covered by the copy failure rows)");
        QTemporaryDir tmp;
        int linked = 0;
        const QString dir = linkedVersion(tmp.path(), "v", 30, &linked);
        QVERIFY(linked >= 4);
        setFsFault(FsOp::Flush, 1, 5);
        int count = -1;
        const WorkStatus status = breakVersionLinks(dir, &count);
        QVERIFY(status.failed());
        QCOMPARE(count, 0);
        QVERIFY2(status.error.contains(QStringLiteral("副本写入磁盘失败，原文件未替换：") +
                                       systemErrorText(5)),
                 qPrintable(status.error));
        QCOMPARE(linkedFiles(dir), linked);
        QCOMPARE(breakTemporaries(dir), QStringList());
        QCOMPARE(breakVersionLinks(dir, &count), WorkStatus::success());
        QCOMPARE(count, linked);
    }

    // A cancel while the copies wait for their batch: none of them is begun, every file keeps
    // its link, nothing is left beside it, and the run is a cancel, not a failure.
    void breakLinksCancelLeavesBatchUndone() {
        QTemporaryDir tmp;
        int linked = 0;
        const QString dir = linkedVersion(tmp.path(), "v", 250, &linked);
        std::atomic_bool cancel{false};
        int count = -1;
        const Work work{CancelToken(&cancel), [&](int, const QString&) { cancel = true; }};
        QCOMPARE(breakVersionLinks(dir, &count, work), WorkStatus::cancel());
        QCOMPARE(count, 0);
        QCOMPARE(linkedFiles(dir), linked);
        QCOMPARE(breakTemporaries(dir), QStringList());
    }

    void breakLinksRefusals() {
        QTemporaryDir tmp;
        int count = -1;
        const QString missing = QDir(tmp.path()).filePath("nope");
        QCOMPARE(breakVersionLinks(missing, &count),
                 WorkStatus::failure(QStringLiteral("目录不存在：%1").arg(missing)));
        int linked = 0;
        const QString dir = linkedVersion(tmp.path(), "v", 6, &linked);
        std::atomic_bool cancel{true};
        QCOMPARE(breakVersionLinks(dir, &count, Work{CancelToken(&cancel), {}}),
                 WorkStatus::cancel());
        QCOMPARE(count, 0);
        // A folder that cannot be listed fails the whole command rather than keep its links.
        setFsFault(FsOp::List, 1, 5);
        const WorkStatus status = breakVersionLinks(dir, &count);
        const QString error = status.error;
        QVERIFY(status.failed());
        QVERIFY2(error.startsWith(QStringLiteral("无法读取目录 ")), qPrintable(error));
        QVERIFY(error.endsWith(systemErrorText(5)));
        QCOMPARE(count, 0);
    }

    // Every file with more than one link is counted with its whole size, wherever its other
    // links are (two links inside the version count twice: each becomes a copy); the room is
    // the volume's. A folder that cannot be read and a cancel give no figures.
    void linkBreakNeed() {
        QTemporaryDir tmp;
        int linked = 0;
        const QString dir = linkedVersion(tmp.path(), "v", 30, &linked);
        QCOMPARE(linked, 10);
        qint64 shared = 0;
        for (int i = 0; i < 30; i += 3)
            shared += QStringLiteral("sharedd0/f%1").arg(i, 4, 10, QLatin1Char('0')).size();
        writeFile(dir, "twin/a", QByteArray(700, 'a'));
        QVERIFY(createHardLink(QDir(dir).filePath("twin/b"), QDir(dir).filePath("twin/a")));

        setFreeSpaceFault(shared + 1400);
        LinkBreakNeed need = measureLinkBreak(dir);
        QVERIFY(need.status.done());
        QCOMPARE(need.linkedFiles, 12);
        QCOMPARE(need.bytesNeeded, shared + 1400);
        QCOMPARE(need.freeBytes, shared + 1400);
        QVERIFY(need.refusal().isEmpty());
        QVERIFY(!need.nothingLinked());

        setFreeSpaceFault(shared);
        need = measureLinkBreak(dir);
        QCOMPARE(need.refusal(),
                 QStringLiteral("解除链接需要 %1 可用空间（12 个共享文件将各自复制一份），所在卷"
                                "只剩 %2。\n请先腾出至少 %3 再试。")
                     .arg(formatSize(shared + 1400), formatSize(shared), formatSize(1400)));

        // The room unknown: no refusal, the reason kept for the question.
        clearFsFaults();
        setFsFault(FsOp::FreeSpace, 1, EIO);
        need = measureLinkBreak(dir);
        QCOMPARE(need.freeBytes, qint64(-1));
        QVERIFY(need.freeSpaceError.endsWith(systemErrorText(EIO)));
        QVERIFY(need.refusal().isEmpty());

        QVERIFY(measureLinkBreak(QDir(tmp.path()).filePath("base")).linkedFiles == 10);
        writeFile(tmp.path(), "lone/x", "x");
        QVERIFY(measureLinkBreak(QDir(tmp.path()).filePath("lone")).nothingLinked());

        setFsFault(FsOp::List, 1, EACCES);
        need = measureLinkBreak(dir);
        QVERIFY(need.status.failed());
        QCOMPARE(need.linkedFiles, 0);
        const std::atomic_bool cancel{true};
        QVERIFY(measureLinkBreak(dir, Work{CancelToken(&cancel), {}}).status.cancelled());
        QVERIFY(measureLinkBreak(QDir(tmp.path()).filePath("gone")).status.failed());
    }

    void usageCountsEachFileOnce() {
        QTemporaryDir tmp;
        int linked = 0;
        const QString v1 = linkedVersion(tmp.path(), "v1", 600, &linked);
        const QString v2 = linkedVersion(tmp.path(), "v2", 600, &linked); // shares base with v1
        QVERIFY(createHardLink(QDir(v1).filePath("twin"), QDir(v1).filePath("d1/f0001")));
        const QString base = QDir(tmp.path()).filePath("base");
        const auto sizes = [](const QString& dir, qint64* logical, int* files) {
            const WalkResult w = walkFiles(dir, {});
            *logical = qint64(w.totalBytes);
            *files = w.fileCount;
        };
        qint64 l1, l2, lb;
        int f1, f2, fb;
        sizes(v1, &l1, &f1);
        sizes(v2, &l2, &f2);
        sizes(base, &lb, &fb);
        ProgressLog log;
        const UsageStats s = scanUsage({v1, v2}, Work{{}, [&](int p, const QString& t) {
                                                          log.append({p, t});
                                                      }});
        QCOMPARE(s.totalFileCount, f1 + f2);
        QCOMPARE(s.totalLogicalBytes, quint64(l1 + l2));
        QCOMPARE(s.logicalByVersion.value(v1), l1);
        QCOMPARE(s.filesByVersion.value(v2), f2);
        const qint64 twin = QFileInfo(QDir(v1).filePath("twin")).size();
        QCOMPARE(s.physicalByVersion.value(v1), l1 - twin); // two links inside v1 count once
        QCOMPARE(s.physicalByVersion.value(v2), l2);
        // The shared base files count once in all.
        QCOMPARE(s.totalPhysicalBytes, quint64(l1 - twin + l2 - lb));
        QCOMPARE(log, (ProgressLog{{41, "统计占用：v1（500/601）"},
                                   {91, "统计占用：v2（500/600）"},
                                   {100, "占用统计完成"}}));
    }

    void usageSmallAndEmpty() {
        QTemporaryDir tmp;
        for (int i = 0; i < 499; ++i)
            writeFile(tmp.path() + "/small", QString::number(i), "x");
        QDir().mkpath(tmp.path() + "/empty");
        ProgressLog log;
        const UsageStats s = scanUsage({tmp.path() + "/small", tmp.path() + "/empty"},
                                       Work{{}, [&](int p, const QString& t) {
                                                log.append({p, t});
                                            }});
        QCOMPARE(log, (ProgressLog{{100, "占用统计完成"}}));
        QCOMPARE(s.totalFileCount, 499);
        QCOMPARE(s.totalPhysicalBytes, quint64(499));
        QVERIFY(!s.filesByVersion.contains(tmp.path() + "/empty"));
        QVERIFY(s.error.isEmpty());
        // A folder that is gone is empty; one that cannot be read gives no figures at all.
        QVERIFY(scanUsage({tmp.path() + "/gone", tmp.path() + "/small"}).error.isEmpty());
        setFsFault(FsOp::List, 1, 5);
        const UsageStats failed = scanUsage({tmp.path() + "/small"});
        QVERIFY2(failed.error.startsWith(QStringLiteral("无法读取目录 ")),
                 qPrintable(failed.error));
        QVERIFY(failed.error.endsWith(systemErrorText(5)));
        QCOMPARE(failed.totalFileCount, 0);
        QVERIFY(failed.filesByVersion.isEmpty());
    }

    // What deleting a version frees: files only it holds, links inside it counted once, and
    // nothing that a second version or an unscanned folder also links to.
    void exclusiveBytesPerVersion() {
        QTemporaryDir tmp;
        const QString base = tmp.path() + "/base", v1 = tmp.path() + "/v1", v2 = tmp.path() + "/v2",
                      outside = tmp.path() + "/outside";
        const auto link = [](const QString& dir, const QString& rel, const QString& target) {
            QDir().mkpath(QFileInfo(dir + "/" + rel).absolutePath());
            return createHardLink(dir + "/" + rel, target);
        };
        const QString a = writeFile(base, "a.bin", QByteArray(100, 'a'));
        const QString b = writeFile(base, "b.bin", QByteArray(200, 'b'));
        writeFile(base, "own.bin", QByteArray(50, 'o'));
        QVERIFY(link(v1, "a.bin", a));
        const QString twin = writeFile(v1, "d/twin.bin", QByteArray(400, 't'));
        QVERIFY(link(v1, "e/twin.bin", twin));
        writeFile(v1, "c.bin", QByteArray(300, 'c'));
        QVERIFY(link(v2, "b.bin", b));
        QVERIFY(link(v2, "b2.bin", b)); // the base's file, linked twice from v2
        const QString kept = writeFile(outside, "kept.bin", QByteArray(60, 'k'));
        QVERIFY(link(v2, "kept.bin", kept));
        writeFile(v2, "g.bin", QByteArray(70, 'g'));

        const UsageStats s = scanUsage({base, v1, v2});
        const QMap<QString, qint64> expected{{base, 50}, {v1, 700}, {v2, 70}};
        QCOMPARE(s.exclusiveByVersion, expected);
        QCOMPARE(s.physicalByVersion.value(v2), 330);

        // Once v1 is gone, its exclusive bytes are exactly what the physical total lost.
        QVERIFY(QDir(v1).removeRecursively());
        const UsageStats after = scanUsage({base, v2});
        QCOMPARE(qint64(s.totalPhysicalBytes - after.totalPhysicalBytes), expected.value(v1));
        QCOMPARE(after.exclusiveByVersion.value(base), 150); // a.bin is the base's alone now

        const std::atomic_bool cancelled{true};
        const UsageStats stopped = scanUsage({base, v2}, Work{CancelToken(&cancelled), {}});
        QCOMPARE(stopped.status(), WorkStatus::cancel());
        QVERIFY(stopped.exclusiveByVersion.isEmpty());
    }

    // Against the plain count: one version alone (walked on the calling thread), several (on
    // workers), and later versions bringing most of the linked files (the holders' table grows
    // past what the first version made room for). Each version links to the base, holds two
    // links of one file, and links to a file outside the scanned folders.
    void usageMatchesPlainCount_data() {
        QTest::addColumn<int>("versions");
        QTest::addColumn<int>("lateLinks");
        QTest::newRow("one version") << 1 << 0;
        QTest::newRow("three versions") << 3 << 0;
        QTest::newRow("links mostly in later versions") << 3 << 400;
    }
    void usageMatchesPlainCount() {
        QFETCH(int, versions);
        QFETCH(int, lateLinks);
        QTemporaryDir tmp;
        const QString base = tmp.path() + "/base", outside = tmp.path() + "/outside";
        const QString kept = writeFile(outside, "kept.bin", QByteArray(60, 'k'));
        QStringList scanned{base};
        for (int i = 0; i < 30; ++i)
            writeFile(base, QStringLiteral("s%1/b%2.bin").arg(i % 4).arg(i),
                      QByteArray(i + 1, 'b'));
        for (int v = 1; v <= versions; ++v) {
            const QString dir = tmp.path() + QStringLiteral("/v%1").arg(v);
            scanned.append(dir);
            for (int i = v; i < 30; i += 2) {
                const QString rel = QStringLiteral("s%1/b%2.bin").arg(i % 4).arg(i);
                QDir().mkpath(QFileInfo(dir + "/" + rel).absolutePath());
                QVERIFY(createHardLink(dir + "/" + rel, base + "/" + rel));
            }
            const QString twin = writeFile(dir, "own/twin.bin", QByteArray(100 + v, 't'));
            QVERIFY(createHardLink(dir + "/own/twin2.bin", twin));
            QVERIFY(createHardLink(dir + QStringLiteral("/kept%1.bin").arg(v), kept));
            writeFile(dir, "own/solo.bin", QByteArray(10 * v, 'o'));
            for (int i = 0; v > 1 && i < lateLinks; ++i) {
                const QString rel = QStringLiteral("late/l%1.bin").arg(i);
                const QString target = base + "/" + rel;
                if (!QFileInfo::exists(target))
                    writeFile(base, rel, QByteArray(i % 7 + 1, 'l'));
                QDir().mkpath(dir + "/late");
                QVERIFY(createHardLink(dir + "/" + rel, target));
            }
        }
        // One version alone is scanned without the base; several with it, first.
        if (versions == 1)
            scanned.removeFirst();
        const UsageStats want = plainCount(scanned);
        const UsageStats got = scanUsage(scanned);
        QCOMPARE(got.status(), WorkStatus::success());
        QCOMPARE(got.totalFileCount, want.totalFileCount);
        QCOMPARE(got.totalLogicalBytes, want.totalLogicalBytes);
        QCOMPARE(got.totalPhysicalBytes, want.totalPhysicalBytes);
        QCOMPARE(got.filesByVersion, want.filesByVersion);
        QCOMPARE(got.logicalByVersion, want.logicalByVersion);
        QCOMPARE(got.physicalByVersion, want.physicalByVersion);
        QCOMPARE(got.exclusiveByVersion, want.exclusiveByVersion);
    }

    // One version alone stops and fails as several do: stopped before it is walked, a cancel
    // with no exclusive figures; a subfolder that cannot be read, an error naming it and no
    // figures at all.
    void oneVersionStopsAndFails() {
        QTemporaryDir tmp;
        const QString v = tmp.path() + "/v";
        writeFile(v, "a/x.bin", "xx");
        writeFile(v, "a/b/y.bin", "yyy");
        const std::atomic_bool cancelled{true};
        const UsageStats stopped = scanUsage({v}, Work{CancelToken(&cancelled), {}});
        QCOMPARE(stopped.status(), WorkStatus::cancel());
        QVERIFY(stopped.exclusiveByVersion.isEmpty());
        QCOMPARE(stopped.totalFileCount, 0);

        setFsFault(FsOp::List, 2, 5); // the root lists, its subfolder does not
        const UsageStats failed = scanUsage({v});
        clearFsFaults();
        QVERIFY2(failed.error.startsWith(QStringLiteral("无法读取目录 ")) &&
                     failed.error.contains(QDir::toNativeSeparators(v + "/a")),
                 qPrintable(failed.error));
        QCOMPARE(failed.status(), WorkStatus::failure(failed.error));
        QCOMPARE(failed.totalFileCount, 0);
        QVERIFY(failed.filesByVersion.isEmpty() && failed.exclusiveByVersion.isEmpty());

        const UsageStats whole = scanUsage({v});
        QCOMPARE(whole.totalFileCount, 2);
        QCOMPARE(whole.exclusiveByVersion.value(v), 5);
    }

#ifndef Q_OS_WIN
    // Files deeper than PATH_MAX, and a name that is no UTF-8, are counted and their links
    // broken like any other.
    void deepAndOddFiles() {
        QTemporaryDir tmp;
        RAWTREE_NEED_BYTE_NAMES(tmp.path());
        const QString version = tmp.path() + QStringLiteral("/v");
        const QString base = tmp.path() + QStringLiteral("/base");
        QVERIFY(QDir().mkpath(version) && QDir().mkpath(base));
        const QString deep = RawTree::makeDeepTree(version, 21, 240, "bottom");
        QVERIFY(!deep.isEmpty());
        writeFile(base, QStringLiteral("shared"), "shared");
        QVERIFY(
            createHardLink(deep + QStringLiteral("/linked.bin"), base + QStringLiteral("/shared")));
        {
            RawTree::Dir v(version);
            QCOMPARE(::linkat(AT_FDCWD,
                              RawTree::bytes(base + QStringLiteral("/shared")).constData(), v.fd,
                              "\xff.bin", 0),
                     0);
        }
        const UsageStats before = scanUsage({version});
        QCOMPARE(before.totalFileCount, 3);
        QCOMPARE(before.totalLogicalBytes, quint64(6 + 6 + 6));
        QCOMPARE(before.totalPhysicalBytes, quint64(6 + 6)); // the two links share one file

        int unlinked = 0;
        QCOMPARE(breakVersionLinks(version, &unlinked), WorkStatus::success());
        QCOMPARE(unlinked, 2);
        QCOMPARE(identityOf(base + QStringLiteral("/shared")).linkCount, 1u);
        const UsageStats after = scanUsage({version});
        QCOMPARE(after.totalPhysicalBytes, quint64(18));
        QVERIFY(removeTree(tmp.path())); // QTemporaryDir cannot reach these
    }
#endif

    // The start-up scan is the first walk after a crash: what an interrupted link breaking or
    // dedup left is put right before anything is counted.
    void usageRecoversInterruptedWork() {
        QTemporaryDir tmp;
        const QString v = tmp.path() + "/v";
        writeFile(v, "a.bin", "AAAA");
        writeFile(v, "a.bin.unlink-20240131_235959.tmp", "AA");
        writeFile(v, "d/b.bin.unlink-20240131_235959.tmp", "BBB");
        writeFile(v, "c.bin.dedup-old-7-2", "CC");
        // The figures are those of the walk after the recovery alone: a.bin has one link once
        // the leftover link beside it is gone, e.bin's two links count once.
        QVERIFY(createHardLink(v + "/.qd-new-1-2", v + "/a.bin"));
        const QString e = writeFile(v, "e.bin", "EEEEE");
        QVERIFY(createHardLink(v + "/twin.bin", e));
        const UsageStats s = scanUsage({v});
        QCOMPARE(allFiles(v), (QStringList{"a.bin", "c.bin", "d/b.bin", "e.bin", "twin.bin"}));
        QCOMPARE(s.totalFileCount, 5);
        QCOMPARE(s.totalLogicalBytes, quint64(19));
        QCOMPARE(s.totalPhysicalBytes, quint64(14));
        QCOMPARE(s.exclusiveByVersion.value(v), 14);
    }
};

QUILL_TEST_MAIN_CORE(TestUsage)
#include "test_usage.moc"
