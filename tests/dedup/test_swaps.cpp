// Folders swapped for links while the apply or link breaking runs, and names at the file
// system's length limit.

#include "DedupFixture.h"
#include "quilltest.h"

#include "dedup/Dedup.h"
#include "dedup/LinkBreak.h"
#include "dedup/Manifest.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"

#include <QTemporaryDir>

using namespace DedupFixture;

namespace {

QString keyOf(const QString& path) {
    FileIdentity id;
    return readFileIdentity(path, &id) ? identityKey(id) : QString();
}

quint32 linksOf(const QString& path) {
    FileIdentity id;
    return readFileIdentity(path, &id) ? id.linkCount : 0;
}

// Every file below root with its content and identity: what "unchanged" means for a tree.
QMap<QString, QPair<QByteArray, QString>> snapshot(const QString& root) {
    QMap<QString, QPair<QByteArray, QString>> out;
    for (const QString& rel : allFiles(root))
        out.insert(rel, {readAll(QDir(root).filePath(rel)), keyOf(QDir(root).filePath(rel))});
    return out;
}

// A version whose files all lie in "Data", a base with the same files, and "outside": a folder
// with files of the same names that belongs to nobody.
struct Trees {
    QTemporaryDir tmp;
    QString base, version, outside, moved;
    explicit Trees(int files) {
        base = tmp.filePath("base");
        version = tmp.filePath("version");
        outside = tmp.filePath("outside");
        moved = tmp.filePath("moved-away");
        for (int i = 0; i < files; ++i) {
            const QString rel = QStringLiteral("Data/f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
            const QByteArray content = "same " + rel.toUtf8();
            writeFile(base, rel, content, 1600000000000);
            writeFile(version, rel, content, 1600000500000);
            writeFile(outside, rel, "outsider's own " + rel.toUtf8());
        }
    }
    // version/Data moved away and replaced by a link to outside/Data; false where the system
    // refused the move (Windows: the folder is held) or made no link.
    bool swap() const {
        if (!QDir().rename(QDir(version).filePath("Data"), moved))
            return false;
        return QuillTest::makeSymlink(QDir(outside).filePath("Data"),
                                      QDir(version).filePath("Data"));
    }
    DedupOptions options() const {
        DedupOptions o;
        o.baseManifest = manifestPath(tmp.path(), "base");
        o.sourceManifest = manifestPath(tmp.path(), "v1");
        return o;
    }
};

} // namespace

class TestSwaps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { clearFsFaults(); }

    // Swapped at the moment between an item's checks and its write: before the link is made,
    // and between the link and the rename that puts it in place. Below 64 items the apply runs
    // on one thread, above it on workers.
    void applyThroughSwappedFolder_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("op");
        for (const int files : {3, 80}) {
            QTest::addRow("%d files, before the link", files) << files << int(FsOp::Link);
            QTest::addRow("%d files, before the rename", files)
                << files << int(FsOp::RenameReplace);
        }
    }
    void applyThroughSwappedFolder() {
        QFETCH(int, files);
        QFETCH(int, op);
        Trees t(files);
        const DedupPlan plan = analyzeDedup(t.version, t.base, t.options());
        QCOMPARE(int(plan.shareableCount), files);
        const auto outsideBefore = snapshot(t.outside);
        bool swapped = false;
        setFsHook(FsOp(op), 1, [&] { swapped = t.swap(); });
        const DedupApplyResult result = applyDedup(plan);
        QCOMPARE(snapshot(t.outside), outsideBefore); // nothing written outside, no temporaries
#ifndef Q_OS_WIN
        QVERIFY(swapped);
#endif
        if (!swapped) {
            // Windows holds the folders: the move was refused and everything was linked.
            QVERIFY(result.ok);
            QCOMPARE(result.linkedCount, files);
            return;
        }
        // Every item met the changed folder, before or after its write, and is not counted. On
        // workers, items already past their write when the swap came are done rightly (the
        // folder was still in place); one thread has none.
        QVERIFY(!result.ok);
        if (files < 64)
            QCOMPARE(result.linkedCount, 0);
        QVERIFY(result.failedCount >= 1); // at least the item the swap came in
        QCOMPARE(result.linkedCount + int(result.failedCount), files);
        QCOMPARE(result.errors.size(), int(result.failedCount));
        for (const QString& e : result.errors)
            QVERIFY2(e.contains(QStringLiteral("文件夹在命令运行时已变化")) &&
                         e.contains(QStringLiteral("Data")),
                     qPrintable(e));
        // The moved folder still holds the version's files, each with its own content.
        for (const QString& rel : allFiles(t.moved))
            QVERIFY2(!rel.contains(".dedup-") && !rel.startsWith(".qd-"), qPrintable(rel));
        QCOMPARE(allFiles(t.moved).size(), files);
    }

    // Link breaking swapped before a copy is made, and between the copy and its rename.
    void breakThroughSwappedFolder_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("op");
        for (const int files : {3, 40}) {
            QTest::addRow("%d files, before the copy", files) << files << int(FsOp::Copy);
            QTest::addRow("%d files, before the rename", files)
                << files << int(FsOp::RenameReplace);
        }
    }
    void breakThroughSwappedFolder() {
        QFETCH(int, files);
        QFETCH(int, op);
        Trees t(files);
        QVERIFY(applyDedup(analyzeDedup(t.version, t.base, t.options())).ok);
        const auto outsideBefore = snapshot(t.outside);
        bool swapped = false;
        setFsHook(FsOp(op), 1, [&] { swapped = t.swap(); });
        int unlinked = -1;
        const WorkStatus status = breakVersionLinks(t.version, &unlinked);
        const bool ok = status.done();
        const QString error = status.error;
        QCOMPARE(snapshot(t.outside), outsideBefore);
#ifndef Q_OS_WIN
        QVERIFY(swapped);
#endif
        if (!swapped) {
            QVERIFY2(ok, qPrintable(error));
            QCOMPARE(unlinked, files);
            return;
        }
        QVERIFY(!ok);
        if (files < 16)
            QCOMPARE(unlinked, 0);
        QVERIFY(unlinked < files); // at least the file the swap came in
        QVERIFY2(error.startsWith(QStringLiteral("已解除 %1 个文件的链接，%2 个文件未能解除")
                                      .arg(unlinked)
                                      .arg(files - unlinked)) &&
                     error.contains(QStringLiteral("文件夹在命令运行时已变化")),
                 qPrintable(error));
        // No copy was left beside the moved files; they kept their content.
        QCOMPARE(allFiles(t.moved).size(), files);
        for (const QString& rel : allFiles(t.moved))
            QCOMPARE(readAll(QDir(t.moved).filePath(rel)),
                     readAll(QDir(t.base).filePath("Data/" + rel)));
    }

    // A name of 255 bytes takes no suffix: the temporaries get short names, and recovery knows
    // them.
    void longestNames() {
        QTemporaryDir tmp;
        const QString base = tmp.filePath("base"), version = tmp.filePath("version");
        const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".bin");
        QCOMPARE(name.toUtf8().size(), 255);
        // Three bytes a character: 85 of them are 255 bytes too.
        const QString wide = QString(85, QChar(0x4E2D));
        for (const QString& n : {name, wide}) {
            writeFile(base, n, "long " + n.toUtf8(), 1600000000000);
            writeFile(version, n, "long " + n.toUtf8(), 1600000500000);
        }
        DedupOptions o;
        o.baseManifest = manifestPath(tmp.path(), "base");
        o.sourceManifest = manifestPath(tmp.path(), "v1");
        const DedupPlan plan = analyzeDedup(version, base, o);
        QCOMPARE(plan.shareableCount, 2u);
        const DedupApplyResult applied = applyDedup(plan);
        QVERIFY2(applied.ok, qPrintable(applied.errors.join('\n')));
        QCOMPARE(applied.linkedCount, 2);
        QCOMPARE(keyOf(QDir(version).filePath(name)), keyOf(QDir(base).filePath(name)));
        int unlinked = 0;
        QCOMPARE(breakVersionLinks(version, &unlinked), WorkStatus::success());
        QCOMPARE(unlinked, 2);
        QCOMPARE(linksOf(QDir(version).filePath(name)), 1u);
        QCOMPARE(readAll(QDir(version).filePath(name)), "long " + name.toUtf8());
        QCOMPARE(allFiles(version), (QStringList{name, wide}));

        // What a crash leaves under short names: a link beside its file goes, a copy goes; a
        // link whose other name is gone stays (it may be all that is left of that file).
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QVERIFY(temporaryName(name, "dedup-new").startsWith(".qd-new-" + pid + "-"));
        QVERIFY(temporaryName(name, "unlink").startsWith(".qd-unl-" + pid + "-"));
        QCOMPARE(temporaryName("short.bin", "unlink").section('-', 0, 0), "short.bin.unlink");
        QVERIFY(createHardLink(QDir(version).filePath(".qd-new-1-1"), QDir(base).filePath(name)));
        writeFile(version, ".qd-unl-1-2", "part of a copy");
        writeFile(version, ".qd-new-1-3", "only name");
        const WalkResult walk = walkVersionFiles(version, {});
#ifdef Q_OS_WIN
        QCOMPARE(walk.fileCount, 3); // a dot does not hide a name there
#else
        QCOMPARE(walk.fileCount, 2);
#endif
        QCOMPARE(allFiles(version), (QStringList{".qd-new-1-3", name, wide}));
        QCOMPARE(linksOf(QDir(base).filePath(name)), 1u);
    }
};

QUILL_TEST_MAIN_CORE(TestSwaps)
#include "test_swaps.moc"
