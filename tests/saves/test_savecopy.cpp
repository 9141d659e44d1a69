// Save copies (installation and collection) through open folders: names that are no UTF-8 kept
// byte for byte beside their look-alikes, the read-back check of everything on disk, and a
// folder swapped for a link between the check and the write.

#include "SaveFixtures.h"
#include "fs/DiskOps.h"
#include "quilltest.h"
#include "saves/SaveCollect.h"
#include "saves/SaveCopy.h"
#include "saves/SaveInstall.h"
#include "saves/SaveScan.h"
#include "taskprobe.h"
#include "tasks/TaskRunner.h"

#include <QTemporaryDir>

#include <atomic>

#ifndef Q_OS_WIN
#include "rawtree.h"
#endif

using namespace SaveFixtures;

using Probe = TaskProbe;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void makeSmallSave(const QString& dir) {
    writeFile(dir + "/main.ttw", ttwHeader("V1.4 (b8)"), at(2024, 1, 2, 3, 4, 5));
    writeFile(dir + "/Region/r.0.0.7rg", QByteArray(3000, 'r'), at(2023, 6, 1, 12, 0, 0));
}

#ifndef Q_OS_WIN
const QByteArray kFffd("\xef\xbf\xbd");

// Beside main.ttw: a file "\xff" and its look-alike U+FFFD, and a folder "\xfe" holding a file
// "a\xc3" and its look-alike "a" U+FFFD, each with bytes of its own.
void addRawNames(int saveFd) {
    RawTree::Dir d(saveFd, ".");
    QVERIFY(RawTree::writeAt(d.fd, "\xff", "raw ff"));
    QVERIFY(RawTree::writeAt(d.fd, kFffd, "look-alike"));
    QCOMPARE(::mkdirat(d.fd, "\xfe", 0755), 0);
    RawTree::Dir sub(d.fd, "\xfe");
    QVERIFY(RawTree::writeAt(sub.fd, "a\xc3", "cut-off"));
    QVERIFY(RawTree::writeAt(sub.fd, "a" + kFffd, "look-alike 2"));
}

void checkRawNames(int copyFd) {
    RawTree::Dir d(copyFd, ".");
    QVERIFY(d.fd >= 0);
    QCOMPARE(RawTree::namesAt(d.fd),
             (QList<QByteArray>{"Region", "main.ttw", kFffd, "\xfe", "\xff"}));
    QCOMPARE(RawTree::readAt(d.fd, "main.ttw"), ttwHeader("V1.4 (b8)"));
    QCOMPARE(RawTree::readAt(d.fd, "\xff"), QByteArray("raw ff"));
    QCOMPARE(RawTree::readAt(d.fd, kFffd), QByteArray("look-alike"));
    RawTree::Dir sub(d.fd, "\xfe");
    QCOMPARE(RawTree::namesAt(sub.fd), (QList<QByteArray>{"a\xc3", "a" + kFffd}));
    QCOMPARE(RawTree::readAt(sub.fd, "a\xc3"), QByteArray("cut-off"));
    QCOMPARE(RawTree::readAt(sub.fd, "a" + kFffd), QByteArray("look-alike 2"));
}
#endif

} // namespace

class TestSaveCopy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() {
        clearFsFaults();
        setSaveCopyHookForTest({});
    }

#ifndef Q_OS_WIN
    void installKeepsEveryName() {
        QTemporaryDir tmp;
        const RawTree::Emptied emptied(tmp.path());
        const QString source = tmp.path() + "/Lib/W/Save";
        const QString target = tmp.path() + "/Game/W/Save";
        makeSmallSave(source);
        addRawNames(RawTree::Dir(source).fd);
        const SaveInstallResult r = installSaveDirectory(source, target, "存档");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.filesCopied, 6);
        QVERIFY(sameSaveContent(source, target));
        checkRawNames(RawTree::Dir(target).fd);
    }

    // The game's saves, a world folder whose name is no UTF-8 included, are listed and
    // collected exactly.
    void collectKeepsEveryName() {
        QTemporaryDir tmp;
        const RawTree::Emptied emptied(tmp.path());
        const QString saves = tmp.path() + "/Saves";
        const QString library = tmp.path() + "/Library";
        QVERIFY(QDir().mkpath(saves) && QDir().mkpath(library));
        {
            RawTree::Dir s(saves);
            QCOMPARE(::mkdirat(s.fd, "World\xff", 0755), 0);
            RawTree::Dir w(s.fd, "World\xff");
            QCOMPARE(::mkdirat(w.fd, "Save", 0755), 0);
            RawTree::Dir save(w.fd, "Save");
            QVERIFY(RawTree::writeAt(save.fd, "main.ttw", ttwHeader("V1.4 (b8)")));
            QCOMPARE(::mkdirat(save.fd, "Region", 0755), 0);
            addRawNames(save.fd);
        }
        // Its look-alike beside it, holding no save.
        QVERIFY(QDir().mkpath(saves + "/World" + QChar(0xfffd)));
        const SaveScanResult list = listGameSaves(saves);
        QCOMPARE(list.saves.size(), 1);
        QCOMPARE(list.saves[0].worldName, "World" + QString(QChar(0xdcff)));
        QCOMPARE(list.saves[0].lastSavedVersion, QStringLiteral("V1.4 (b8)"));

        Probe probe;
        CollectResult result;
        collectGameSaves(probe.context, list.saves, saves, library, &result);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.copied.size(), 1);
        RawTree::Dir lib(library);
        RawTree::Dir w(lib.fd, "World\xff");
        QCOMPARE(RawTree::namesAt(w.fd).size(), 1);
        RawTree::Dir copy(w.fd, RawTree::namesAt(w.fd).first());
        checkRawNames(copy.fd);
        QVERIFY(sameSaveContent(list.saves[0].savePath, result.copied[0].target));
    }
#endif

    // The check after the copy lists both sides again: a file that appeared in the game's save
    // during the copy (the listing never had it) fails the collection, nothing is left.
    void readBackSeesEverythingOnDisk() {
        QTemporaryDir tmp;
        const QString saves = tmp.path() + "/Saves";
        const QString library = tmp.path() + "/Library";
        makeSmallSave(saves + "/W/A");
        QVERIFY(QDir().mkpath(library));
        const SaveScanResult list = listGameSaves(saves);
        QCOMPARE(list.saves.size(), 1);
        Probe probe;
        bool added = false;
        probe.onReport = [&](const QString&) {
            if (!added)
                added = writeFile(saves + "/W/A/Region/late.7rg", "written meanwhile");
        };
        CollectResult result;
        collectGameSaves(probe.context, list.saves, saves, library, &result);
        QVERIFY(added);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(QStringLiteral("复制后校验不一致：")),
                 qPrintable(result.error));
        QVERIFY(result.error.contains(QStringLiteral("late.7rg")));
        QCOMPARE(QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The game's world folder is swapped for a link to another folder after the copy and before
    // the renames: nothing outside changes, the command fails naming the folder, the real
    // folder keeps its old save and no staging copy.
    void folderSwappedForALinkBeforeTheRenames() {
        QTemporaryDir tmp;
        const QString source = tmp.path() + "/Lib/W/Save";
        const QString world = tmp.path() + "/Game/W";
        const QString outside = tmp.path() + "/Outside";
        makeSmallSave(source);
        writeFile(world + "/Save/main.ttw", "old save");
        writeFile(outside + "/Save/main.ttw", "outside, not ours");
        const auto outsideBefore = treeState(outside);
        bool swapped = false;
        setSaveCopyHookForTest([&](SaveCopyPoint point) {
            if (point != SaveCopyPoint::BeforeRenames || swapped)
                return;
            swapped =
                QDir().rename(world, world + ".moved") && QuillTest::makeSymlink(outside, world);
        });
        const SaveInstallResult r = installSaveDirectory(source, world + "/Save", "存档");
        if (!swapped)
            QSKIP("no symbolic links here");
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("目标目录在复制期间被移动或替换，未写入目标存档：%1")
                              .arg(QDir::toNativeSeparators(world)));
        QCOMPARE(treeState(outside), outsideBefore);
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Save"});
        QCOMPARE(QDir(world + ".moved")
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Save"});
        QCOMPARE(readAll(world + ".moved/Save/main.ttw"), QByteArray("old save"));
    }
};

QUILL_TEST_MAIN_CORE(TestSaveCopy)
#include "test_savecopy.moc"
