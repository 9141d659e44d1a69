/*
 * Installs saves and worlds into a game folder and checks what is on disk afterwards.
 * installSaveDirectory copies into a hidden sibling of the target, renames it to mark it complete,
 * sets an old save aside and then gives the copy the target's name; the fault tests count on this
 * order of renames. prepareSaveForLaunch puts a world installation in front of the save and shares
 * one progress range between them. The tests compare folder trees before and after, so a failed or
 * cancelled run must leave the target as it was. Injected disk faults are shared state and are
 * cleared after each test.
 */
#include "SaveFixtures.h"
#include "fs/DiskOps.h"
#include "quilltest.h"
#include "saves/SaveInstall.h"
#include "taskprobe.h"
#include "tasks/TaskRunner.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>

using namespace SaveFixtures;

namespace {

// The defaulted comparison lets QCOMPARE compare whole lists of reports, in order, with percentage
// and text.
struct Report {
    int percent;
    QString text;
    friend bool operator==(const Report&, const Report&) = default;
};

// main.ttw, a region file, hidden entries and an empty folder, with fixed times.
void makeSourceSave(const QString& dir) {
    // main.ttw has the latest time of the four files, so it also sets the time of the whole save
    // in replacementKinds. The sizes matter as well: replacesExistingExactly adds up the bytes.
    writeFile(dir + "/main.ttw", ttwHeader("V1.4 (b8)"), at(2024, 1, 2, 3, 4, 5));
    writeFile(dir + "/Region/r.0.0.7rg", QByteArray(300, 'r'), at(2023, 6, 1, 12, 0, 0));
    writeFile(dir + "/.hiddenfile", "h", at(2022, 1, 1, 0, 0, 0));
    writeFile(dir + "/.hiddendir/inside.dat", "inside", at(2022, 2, 2, 0, 0, 0));
    QDir().mkpath(dir + "/Empty/Sub");
}

// OnlyOld.txt has no counterpart in the source. If it is still there after an installation, the
// folders were merged and not replaced.
void makeOldTarget(const QString& dir) {
    writeFile(dir + "/main.ttw", ttwHeader("V1.3"), at(2020, 1, 1, 0, 0, 0));
    writeFile(dir + "/OnlyOld.txt", "hours of newer play", at(2020, 1, 1, 0, 0, 0));
}

// Files of equal size, so the percentages do not depend on the listing order.
void makeEqualFiles(const QString& dir, int count, int size) {
    // main.ttw counts as one of the files, so the loop starts at 1: a count of 3 gives main.ttw,
    // f1.bin and f2.bin. It is also what makes the folder acceptable as a save or world.
    writeFile(dir + "/main.ttw", QByteArray(size, 'm'));
    for (int i = 1; i < count; ++i)
        writeFile(dir + QStringLiteral("/f%1.bin").arg(i), QByteArray(size, 'x'));
}

void makeWorld(const QString& dir) {
    writeFile(dir + "/main.ttw", ttwHeader("World"));
}

// A library save and an older save of the same name in the game's save folder.
struct Replacement {
    // Members are initialised in the order they are declared, so tmp has to stay above the two
    // paths built from it. The folder is deleted with the object.
    QTemporaryDir tmp;
    QString source = tmp.path() + "/Lib/W/Save";
    QString target = tmp.path() + "/Game/W/Save";
    Replacement() {
        makeSourceSave(source);
        makeOldTarget(target);
    }
};

// For a target ".../Save" this finds names beginning with ".Save.", which covers the installing,
// ready and replaced stages alike.
QStringList allTemporarySiblings(const QString& target) {
    return entriesStartingWith(QFileInfo(target).path(), "." + QFileInfo(target).fileName() + ".");
}

// Those left behind by mistake. Wine has no working recycle bin, so there a replaced save stays
// beside its target by design (and the log says where).
QStringList temporarySiblings(const QString& target) {
    QStringList left = allTemporarySiblings(target);
    if (QuillTest::runningUnderWine())
        left.removeIf([](const QString& name) { return name.contains(".replaced-"); });
    return left;
}

// Where a desktop that follows the freedesktop rules keeps the files in the user's trash. The
// tests look here on systems other than Windows.
QString trashFilesDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
}

} // namespace

class TestSaveInstall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failed check leaves its test at once, so a fault that was not used up has to be cleared
    // here or it would hit the next test.
    void cleanup() { clearFsFaults(); }
    void failures_data();
    void failures();
    void swapAndMoveBackFail();
    void cancelMidCopy();
    void replacesExistingExactly();
    void replacementKinds_data();
    void replacementKinds();
    void replacedGoesToTrashOrStays_data();
    void replacedGoesToTrashOrStays();
    void createsMissingParents();
    void progress_data();
    void progress();
    void temporarySiblingNames_data();
    void temporarySiblingNames();
    void prepareWorldThenSave();
    void prepareSkipsPresentWorld();
    void prepareWorldFailureStops();
    void prepareCancelledWorld();
    void prepareSaveFailure();
};

void TestSaveInstall::failures_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error"); // %S source, %T target, %P source root
    QTest::newRow("source missing") << "missing"
                                    << "源存档目录不存在：%S";
    QTest::newRow("no main.ttw") << "nottw"
                                 << "源目录不是有效存档（缺少 main.ttw）：%S";
    QTest::newRow("target is a file") << "targetfile"
                                      << "目标路径已存在且不是目录：%T";
    // The source does have a main.ttw here, so it passes the check for a valid save and fails
    // later, when there turns out to be nothing to copy.
    QTest::newRow("source without files") << "nofiles"
                                          << "源存档目录为空：%S";
    QTest::newRow("parent not creatable") << "parentfile"
                                          << "无法创建目录：";
    QTest::newRow("copy fails") << "copy"
                                << "复制失败：%P/";
    QTest::newRow("set aside fails") << "aside"
                                     << "无法替换目标存档：%T";
    QTest::newRow("swap fails") << "swap"
                                << "无法写入目标存档：%T";
}

// Starts from a good source and an old save at the target, spoils one thing for the row, and
// expects the error together with an unchanged source and target.
void TestSaveInstall::failures() {
    QFETCH(QString, setup);
    QFETCH(QString, error);
    QTemporaryDir tmp;
    QString source = tmp.path() + "/Lib/W/Save";
    QString target = tmp.path() + "/Game/Saves/W/Save";
    makeSourceSave(source);
    makeOldTarget(target);

    if (setup == "missing") {
        // Only the variable changes; the good source stays on disk unused. The snapshot below is
        // taken of the missing folder.
        source = tmp.path() + "/nowhere";
    } else if (setup == "nottw") {
        QVERIFY(QFile::remove(source + "/main.ttw"));
    } else if (setup == "targetfile") {
        QVERIFY(QDir(target).removeRecursively());
        QVERIFY(writeFile(target, "a file"));
    } else if (setup == "nofiles") {
        // main.ttw is a link to a file elsewhere: links are not copied, so nothing is left.
        source = tmp.path() + "/LinkOnly";
        QVERIFY(QDir().mkpath(source + "/Empty"));
        QVERIFY(writeFile(tmp.path() + "/real.ttw", ttwHeader("V1.4")));
        QUILL_REQUIRE_SYMLINK(
            QuillTest::makeSymlink(tmp.path() + "/real.ttw", source + "/main.ttw"));
    } else if (setup == "parentfile") {
        // A file stands where a parent folder is needed, so the folders above the target cannot be
        // made.
        QVERIFY(writeFile(tmp.path() + "/Blocker", "file"));
        target = tmp.path() + "/Blocker/W/Save";
    } else if (setup == "copy") {
        // One of the four files is already copied when the second fails, so there is a partial
        // copy to remove.
        setFsFault(FsOp::Copy, 2, 28);
    } else if (setup == "aside") {
        setFsFault(FsOp::Rename, 2, 13); // the first marks the copy complete
    } else if (setup == "swap") {
        // The third rename would give the copy the target's name. The old save has been set aside
        // by the second, so it has to be moved back for the comparison with targetBefore to hold.
        setFsFault(FsOp::Rename, 3, 13);
    }
    // Taken after the row's changes, so they count as the starting state. Taken earlier, the rows
    // that alter the source or target would fail.
    const auto sourceBefore = treeState(source);
    const auto targetBefore = treeState(target);

    const SaveInstallResult r = installSaveDirectory(source, target, QStringLiteral("存档"));
    QVERIFY(!r.ok);
    QVERIFY(!r.cancelled);
    // %P is replaced together with the slash after it, so the whole prefix has native separators.
    // Which file comes second depends on the listing, so that row names the folder alone.
    const QString expected =
        QString(error)
            .replace("%S", source)
            .replace("%T", target)
            .replace("%P/", QDir::toNativeSeparators(QFileInfo(source).absoluteFilePath() + "/"));
    // Rows ending in "：" or a separator are followed by a path the test does not pin down.
    if (expected.endsWith(QStringLiteral("：")) || expected.endsWith(QDir::separator()))
        QVERIFY2(r.error.startsWith(expected), qPrintable(r.error));
    else
        QCOMPARE(r.error, expected);

    // The target (old save, or the file in the way) is as it was; nothing temporary is left.
    QCOMPARE(treeState(target), targetBefore);
    // The target is a file in this row, so its bytes are compared directly.
    if (setup == "targetfile") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("a file"));
    }
    QCOMPARE(treeState(source), sourceBefore);
    // In the row with the blocking file the target's parent folder never comes to exist, so there
    // is nothing to search.
    if (QFileInfo(QFileInfo(target).path()).isDir())
        QCOMPARE(temporarySiblings(target), QStringList());
}

void TestSaveInstall::swapAndMoveBackFail() {
    const Replacement f;
    const QString& source = f.source;
    const QString& target = f.target;
    const auto old = treeState(target);
    // Renames one and two succeed: the copy is marked complete and the old save is set aside.
    // Three and four fail, so neither the copy nor the old save can take the target's name.
    setFsFault(FsOp::Rename, 3, 13); // the copy cannot take the target's name
    setFsFault(FsOp::Rename, 4, 13); // nor can the old save go back
    // Qt Test fails the test if this warning does not appear, so the line also checks that the log
    // mentions the kept save.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^被替换的旧存档未能放回，已保留在："));
    const SaveInstallResult r = installSaveDirectory(source, target, "存档");
    QVERIFY(!r.ok);
    // The old save is still whole under a visible name, and the message says where.
    QCOMPARE(allTemporarySiblings(target), QStringList());
    const QStringList kept = entriesStartingWith(QFileInfo(target).path(), "Save (已替换 ");
    QCOMPARE(kept.size(), 1);
    const QString aside = QFileInfo(target).path() + "/" + kept.first();
    QCOMPARE(treeState(aside), old);
#ifdef Q_OS_WIN
    // The hidden attribute on Windows is separate from the name, so losing the leading dot is not
    // enough to make the folder visible.
    QVERIFY(!QFileInfo(aside).isHidden());
#endif
    // Two lines: first what failed, then where the old save is now. The user needs the second one
    // to find it again.
    QCOMPARE(r.error, QStringLiteral("无法写入目标存档：%1\n被替换的旧存档未能放回，已保留在：%2")
                          .arg(target, QDir::toNativeSeparators(aside)));
}

void TestSaveInstall::cancelMidCopy() {
    const Replacement f;
    const QString& source = f.source;
    const QString& target = f.target;
    const auto before = treeState(target);
    std::atomic_bool cancel{false};
    int reports = 0;
    const SaveInstallResult r =
        installSaveDirectory(source, target, QStringLiteral("存档"),
                             Work{CancelToken(&cancel), [&](int, const QString&) {
                                      // The first report cancels the work, and the count shows
                                      // that no other file is reported after it. The token points
                                      // at the local flag, which outlives the call.
                                      ++reports;
                                      cancel = true;
                                  }});
    QVERIFY(!r.ok);
    QCOMPARE(r.status(), WorkStatus::cancel());
    QCOMPARE(reports, 1);
    QCOMPARE(treeState(target), before);
    QCOMPARE(temporarySiblings(target), QStringList());
}

void TestSaveInstall::replacesExistingExactly() {
    const Replacement f;
    const QString& source = f.source;
    const QString& target = f.target;
    const SaveInstallResult r = installSaveDirectory(source, target, QStringLiteral("存档"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.error.isEmpty());
    // The four files are main.ttw, the region file, .hiddenfile and .hiddendir/inside.dat. Folders
    // are not counted.
    QCOMPARE(r.filesCopied, 4);
    // 300 bytes of region, 1 for "h" and 6 for "inside", on top of main.ttw.
    QCOMPARE(r.bytesCopied, QFileInfo(source + "/main.ttw").size() + 300 + 1 + 6);

    const auto state = treeState(target);
    QCOMPARE(state, treeState(source)); // contents and times, hidden files included
    QVERIFY(state.contains(".hiddendir/inside.dat"));
    QVERIFY(!QFileInfo::exists(target + "/OnlyOld.txt"));
    QVERIFY(QFileInfo(target + "/Empty/Sub").isDir()); // folders are copied too, empty ones too
    QCOMPARE(temporarySiblings(target), QStringList());
}

// The save at the target against the copy about to replace it, by its newest file's time.
void TestSaveInstall::replacementKinds_data() {
    QTest::addColumn<QString>("target"); // what the game's save folder holds
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("asks");
    using Kind = SaveReplacement::Kind;
    QTest::newRow("nothing there") << "none" << int(Kind::NoTarget) << false;
    // An empty folder holds no play that could be lost, so it is treated like a missing target.
    QTest::newRow("an empty folder") << "empty" << int(Kind::NoTarget) << false;
    QTest::newRow("the same copy") << "same" << int(Kind::Same) << false;
    QTest::newRow("older play") << "older" << int(Kind::Older) << false;
    QTest::newRow("newer main.ttw") << "newer" << int(Kind::Newer) << true;
    QTest::newRow("only a region file newer") << "newer region" << int(Kind::Newer) << true;
    // Equal times do not show which save has more play in it, so different content is enough to
    // ask.
    QTest::newRow("same time, other content") << "other" << int(Kind::OtherSame) << true;
}

// Except for the two rows without a save, the target begins as an exact copy with the source's
// times. A single file is then written, so the kind follows from that one change.
void TestSaveInstall::replacementKinds() {
    QFETCH(QString, target);
    QFETCH(int, kind);
    QFETCH(bool, asks);
    QTemporaryDir tmp;
    const QString source = tmp.path() + "/Lib/W/Save";
    const QString game = tmp.path() + "/Game/W/Save";
    makeSourceSave(source);
    if (target == "empty")
        QDir().mkpath(game);
    else if (target != "none")
        QVERIFY(installSaveDirectory(source, game, "存档").ok);
    // With main.ttw set back to 2021 the newest file is the region file of June 2023. That is
    // still before the source's January 2024, so the target is older.
    if (target == "older")
        writeFile(game + "/main.ttw", ttwHeader("V1.3"), at(2021, 1, 1, 0, 0, 0));
    else if (target == "newer")
        writeFile(game + "/main.ttw", ttwHeader("V1.4 (b8)"), at(2025, 5, 6, 7, 8, 9));
    else if (target == "newer region")
        writeFile(game + "/Region/r.0.0.7rg", QByteArray(300, 'R'), at(2025, 5, 6, 7, 8, 9));
    else if (target == "other")
        writeFile(game + "/Region/r.1.0.7rg", "more", at(2023, 6, 1, 12, 0, 0));

    const SaveReplacement check = compareSaveReplacement(source, game);
    QCOMPARE(int(check.kind), kind);
    QCOMPARE(check.isNewer(), asks);
    // Without a target there are no times to compare, so these checks are left out for the first
    // two rows.
    if (kind != int(SaveReplacement::Kind::NoTarget)) {
        QCOMPARE(check.sourceTime, at(2024, 1, 2, 3, 4, 5));
        QCOMPARE(check.targetTime > check.sourceTime, target.startsWith("newer"));
        // main.ttw's own times, as the save table shows them: only a newer main.ttw moves it.
        QCOMPARE(check.sourceSavedTime, at(2024, 1, 2, 3, 4, 5));
        // "newer region" falls through to the 2024 time, since its main.ttw was not touched
        // although the save as a whole is newer.
        QCOMPARE(check.targetSavedTime, target == "newer"   ? at(2025, 5, 6, 7, 8, 9)
                                        : target == "older" ? at(2021, 1, 1, 0, 0, 0)
                                                            : at(2024, 1, 2, 3, 4, 5));
    }
}

// Only a copy the same as the new one goes to the recycle bin; any other old save stays
// beside the new one under a visible name, and the result says where.
void TestSaveInstall::replacedGoesToTrashOrStays_data() {
    QTest::addColumn<QString>("old");
    QTest::addColumn<bool>("trashRefused");
    QTest::addColumn<QString>("where"); // trash, beside
    QTest::newRow("the same copy") << "same" << false << "trash";
    // The content may go to the bin, but the bin refuses. The installation still succeeds and the
    // old save stays beside the new one.
    QTest::newRow("the same copy, the recycle bin refuses") << "same" << true << "beside";
    QTest::newRow("older play") << "older" << false << "beside";
    QTest::newRow("newer play") << "newer" << false << "beside";
}

void TestSaveInstall::replacedGoesToTrashOrStays() {
    QFETCH(QString, old);
    QFETCH(bool, trashRefused);
    QFETCH(QString, where);
    const Replacement f;
    const QString& source = f.source;
    const QString& target = f.target;
    // Replacement starts with an older save. "same" swaps it for a real copy of the source,
    // "newer" gives its main.ttw a later time, and "older" needs no change.
    if (old == "same") {
        QDir(target).removeRecursively();
        QVERIFY(installSaveDirectory(source, target, "存档").ok);
    } else if (old == "newer") {
        writeFile(target + "/main.ttw", ttwHeader("V1.4 (b8)"), at(2025, 5, 6, 7, 8, 9));
    }
    const auto before = treeState(target);
    const bool trashWorks = !QuillTest::runningUnderWine();
    if (where == "trash" && !trashWorks)
        QSKIP("Wine has no working recycle bin");
    // The trash may already hold entries with this prefix from earlier rows or runs. They are
    // remembered here and taken off the later list, so that what remains is from this
    // installation.
    const QStringList trashedBefore = entriesStartingWith(trashFilesDir(), ".Save.replaced-");
    if (trashRefused) {
        // Makes the first move to the trash fail. The warning that follows is expected, and its
        // absence would fail the test.
        setFsFault(FsOp::Trash, 1, 5);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^被替换的旧存档无法移到回收站"));
    }
    const SaveInstallResult r = installSaveDirectory(source, target, "存档");
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(treeState(target), treeState(source));
    QCOMPARE(allTemporarySiblings(target), QStringList());
    const QStringList kept = entriesStartingWith(QFileInfo(target).path(), "Save (已替换 ");
    if (where == "trash") {
        QCOMPARE(kept, QStringList());
        QVERIFY(r.notice.isEmpty());
#ifndef Q_OS_WIN
        QStringList trashed = entriesStartingWith(trashFilesDir(), ".Save.replaced-");
        for (const QString& name : trashedBefore)
            trashed.removeOne(name);
        QCOMPARE(trashed.size(), 1);
        // The entry in the trash still begins with the hidden name the save had while it was set
        // aside, and its content is that of the old save.
        QCOMPARE(treeState(trashFilesDir() + "/" + trashed.first()), before);
#endif
        return;
    }
    QCOMPARE(kept.size(), 1);
    // The name has a date and time but no counter, because nothing else has taken that name in the
    // fresh folder.
    QVERIFY2(QRegularExpression(R"(^Save \(已替换 \d{8}_\d{6}\)$)").match(kept.first()).hasMatch(),
             qPrintable(kept.first()));
    const QString aside = QFileInfo(target).path() + "/" + kept.first();
    QCOMPARE(treeState(aside), before);
    QVERIFY2(r.notice.endsWith(QStringLiteral("已保留在：") + QDir::toNativeSeparators(aside)),
             qPrintable(r.notice));
    // The notice speaks of the recycle bin just in the row where it refused; an old save kept for
    // its different content has another reason.
    QCOMPARE(r.notice.contains(QStringLiteral("无法移到回收站")), trashRefused);
}

void TestSaveInstall::createsMissingParents() {
    QTemporaryDir tmp;
    const QString source = tmp.path() + "/Lib/W/Save";
    const QString target = tmp.path() + "/a/b/c/Save";
    makeSourceSave(source);
    QVERIFY(installSaveDirectory(source, target, "世界").ok);
    QCOMPARE(treeState(target), treeState(source));

    // A trailing separator still names the target itself, not a folder inside it.
    QVERIFY(installSaveDirectory(source + "/", target + "/", "世界").ok);
    QCOMPARE(treeState(target), treeState(source));
    QCOMPARE(temporarySiblings(target), QStringList());
}

void TestSaveInstall::progress_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("percents");
    // Percentages are cut down, not rounded: with three files of 7 bytes, 14 of 21 bytes is 66.
    QTest::newRow("thirds") << 3 << 7 << QList<int>{33, 66, 100};
    QTest::newRow("quarters") << 4 << 1000 << QList<int>{25, 50, 75, 100};
    // With no bytes at all there is no share to work out, and 100 is reported for each file.
    QTest::newRow("all empty") << 3 << 0 << QList<int>{100, 100, 100};
}

void TestSaveInstall::progress() {
    QFETCH(int, count);
    QFETCH(int, size);
    QFETCH(QList<int>, percents);
    QTemporaryDir tmp;
    makeEqualFiles(tmp.path() + "/src", count, size);
    QList<Report> reports;
    const SaveInstallResult r =
        installSaveDirectory(tmp.path() + "/src", tmp.path() + "/dst", QStringLiteral("世界"),
                             Work{{}, [&](int p, const QString& t) {
                                      reports.append({p, t});
                                  }});
    QVERIFY(r.ok);
    QCOMPARE(r.bytesCopied, qint64(count) * size);
    // One report per file, in order. The percentage already includes the file named in the text,
    // so the first of three says 33 and not 0.
    QList<Report> expected;
    for (int i = 0; i < count; ++i)
        expected.append({percents.at(i), QStringLiteral("复制世界 %1/%2").arg(i + 1).arg(count)});
    QCOMPARE(reports, expected);
}

void TestSaveInstall::temporarySiblingNames_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "W"
                           << "Save";
    // Percent signs in paths are ordinary characters, never placeholders for the counter.
    QTest::newRow("percent signs") << "100%1 %2"
                                   << "Save%1";
}

void TestSaveInstall::temporarySiblingNames() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QTemporaryDir tmp;
    const QString parent = tmp.path() + "/" + folder;
    QVERIFY(QDir().mkpath(parent));
    // The name is escaped because it may hold characters with a meaning in a pattern. No counter
    // is allowed at the end, so the first name must come without one.
    const QRegularExpression form("^\\." + QRegularExpression::escape(name) +
                                  "\\.installing-(\\d{8}_\\d{6})$");
    // Retry when the clock ticks to the next second between the calls.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString first = makeTemporarySibling(parent, name, "installing");
        const QRegularExpressionMatch m = form.match(QFileInfo(first).fileName());
        QVERIFY2(m.hasMatch(), qPrintable(first));
        QCOMPARE(QFileInfo(first).path(), parent);
        // The plain name is now taken by a folder and "_2" by a file, so the next free name in the
        // same second ends in "_3".
        QVERIFY(QDir().mkpath(first));
        QVERIFY(writeFile(first + "_2", "a file counts as taken too"));
        const QString third = makeTemporarySibling(parent, name, "installing");
        // A different time means the clock moved on between the calls, and then the counter starts
        // afresh. That says nothing about taken names, so the round is repeated.
        if (!third.contains(m.captured(1)))
            continue;
        QCOMPARE(third, first + "_3");
        return;
    }
    QFAIL("clock kept changing");
}

namespace {

// Records percentage and text as Report values in a list of its own, which hides the base's member
// of the same name. The handler captures this, so a probe must not be copied or moved after it is
// made.
struct ContextProbe : TaskProbe {
    QList<Report> reports;

    ContextProbe() {
        context.progress = [this](int p, const QString& t) { reports.append({p, t}); };
    }
    bool failed() const { return outcome().failed(); }
    QString error() const { return outcome().error; }
};

// Takes the names from the last two parts of the path: ".../Lib/W/S" gives the world W and the
// save S. The other fields keep their defaults.
SaveInfo librarySave(const QString& path) {
    SaveInfo save;
    save.savePath = path;
    save.saveName = QFileInfo(path).fileName();
    save.worldName = QFileInfo(QFileInfo(path).path()).fileName();
    return save;
}

// Expected reports for a save of four equal files when the range from start to 100 is left. From
// 15 the steps are 36, 57, 78 and 100, since 85 * 25 / 100 is cut to 21; from 0 they are 25, 50,
// 75 and 100.
QList<Report> saveReports(int start) {
    QList<Report> reports;
    for (int i = 1; i <= 4; ++i)
        reports.append({start + (100 - start) * (25 * i) / 100,
                        QStringLiteral("复制到游戏存档目录：复制存档 %1/4").arg(i)});
    return reports;
}

} // namespace

void TestSaveInstall::prepareWorldThenSave() {
    QTemporaryDir tmp;
    makeEqualFiles(tmp.path() + "/Lib/GeneratedWorlds/W", 2, 10);
    makeEqualFiles(tmp.path() + "/Lib/W/S", 4, 10);
    const QString world = tmp.path() + "/Game/GeneratedWorlds/W";
    const QString target = tmp.path() + "/Game/Saves/W/S";
    ContextProbe probe;
    SaveInstallResult result;
    prepareSaveForLaunch(probe.context, librarySave(tmp.path() + "/Lib/W/S"), target,
                         tmp.path() + "/Lib/GeneratedWorlds/W", world, &result);
    QVERIFY2(!probe.failed(), qPrintable(probe.error()));
    QVERIFY(result.ok);
    // The result describes the save alone; the two files of the world are not counted.
    QCOMPARE(result.filesCopied, 4);
    QCOMPARE(treeState(world), treeState(tmp.path() + "/Lib/GeneratedWorlds/W"));
    QCOMPARE(treeState(target), treeState(tmp.path() + "/Lib/W/S"));
    // The world takes the first 15 percent: half of it is 7.5, cut to 7, and the whole is 15. The
    // save continues from there, so the percentages do not jump back between the two copies.
    const QList<Report> expected =
        QList<Report>{{7, QStringLiteral("复制世界 1/2")}, {15, QStringLiteral("复制世界 2/2")}} +
        saveReports(15);
    QCOMPARE(probe.reports, expected);
}

void TestSaveInstall::prepareSkipsPresentWorld() {
    QTemporaryDir tmp;
    makeEqualFiles(tmp.path() + "/Lib/GeneratedWorlds/W", 2, 10);
    makeEqualFiles(tmp.path() + "/Lib/W/S", 4, 10);
    const QString world = tmp.path() + "/Game/GeneratedWorlds/W";
    // Differs from the library's world on purpose. A world already in the game folder must be left
    // untouched, even when the library has another one of that name.
    QVERIFY(writeFile(world + "/main.ttw", "the player's own world"));
    const auto worldBefore = treeState(world);
    ContextProbe probe;
    prepareSaveForLaunch(probe.context, librarySave(tmp.path() + "/Lib/W/S"),
                         tmp.path() + "/Game/Saves/W/S", tmp.path() + "/Lib/GeneratedWorlds/W",
                         world, nullptr);
    QVERIFY(!probe.failed());
    QCOMPARE(treeState(world), worldBefore);
    // When no world is copied, no part of the range is set aside for it and the save runs from 0.
    QCOMPARE(probe.reports, saveReports(0));

    // No world source at all: the save alone, 0 to 100.
    ContextProbe second;
    // An empty world source means there is nothing to install. The missing world folder is then
    // neither created nor treated as an error.
    prepareSaveForLaunch(second.context, librarySave(tmp.path() + "/Lib/W/S"),
                         tmp.path() + "/Game/Saves/W/S2", QString(),
                         tmp.path() + "/Game/GeneratedWorlds/Missing", nullptr);
    QVERIFY(!second.failed());
    QVERIFY(!QFileInfo::exists(tmp.path() + "/Game/GeneratedWorlds/Missing"));
    QCOMPARE(second.reports, saveReports(0));
}

void TestSaveInstall::prepareWorldFailureStops() {
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/Lib/GeneratedWorlds/W/not-a-world.txt", "x"));
    makeEqualFiles(tmp.path() + "/Lib/W/S", 4, 10);
    const QString target = tmp.path() + "/Game/Saves/W/S";
    ContextProbe probe;
    SaveInstallResult result;
    // A marker text: the result belongs to the save step, so it must still be there when the world
    // fails before that step begins.
    result.error = QStringLiteral("untouched");
    prepareSaveForLaunch(probe.context, librarySave(tmp.path() + "/Lib/W/S"), target,
                         tmp.path() + "/Lib/GeneratedWorlds/W",
                         tmp.path() + "/Game/GeneratedWorlds/W", &result);
    QVERIFY(probe.failed());
    QCOMPARE(probe.error(), QStringLiteral("源目录不是有效世界（缺少 main.ttw）：%1")
                                .arg(tmp.path() + "/Lib/GeneratedWorlds/W"));
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(result.error, QStringLiteral("untouched"));

    // A world to install but nowhere to put it: refused before anything is copied.
    makeWorld(tmp.path() + "/Lib/GeneratedWorlds/W2");
    ContextProbe nowhere;
    // Here the world is valid but its target path is empty. The save is not copied either, as it
    // would arrive without its world.
    prepareSaveForLaunch(nowhere.context, librarySave(tmp.path() + "/Lib/W/S"), target,
                         tmp.path() + "/Lib/GeneratedWorlds/W2", QString(), nullptr);
    QVERIFY(nowhere.failed());
    QCOMPARE(nowhere.error(), QStringLiteral("未设置游戏存档目录，无法复制世界数据。"));
    QVERIFY(!QFileInfo::exists(target));
}

void TestSaveInstall::prepareCancelledWorld() {
    QTemporaryDir tmp;
    makeEqualFiles(tmp.path() + "/Lib/GeneratedWorlds/W", 2, 10);
    makeEqualFiles(tmp.path() + "/Lib/W/S", 4, 10);
    const QString target = tmp.path() + "/Game/Saves/W/S";
    ContextProbe probe;
    // Set before the call, so the world copy is already cancelled and the save after it must not
    // begin.
    probe.cancel = true;
    prepareSaveForLaunch(probe.context, librarySave(tmp.path() + "/Lib/W/S"), target,
                         tmp.path() + "/Lib/GeneratedWorlds/W",
                         tmp.path() + "/Game/GeneratedWorlds/W", nullptr);
    QVERIFY(!probe.failed()); // the runner reports the cancellation itself
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(tmp.path() + "/Game/GeneratedWorlds/W"));
}

void TestSaveInstall::prepareSaveFailure() {
    QTemporaryDir tmp;
    ContextProbe probe;
    SaveInstallResult result;
    const QString missing = tmp.path() + "/Lib/W/Gone";
    prepareSaveForLaunch(probe.context, librarySave(missing), tmp.path() + "/Game/Saves/W/Gone",
                         QString(), tmp.path() + "/Game/GeneratedWorlds/W", &result);
    QVERIFY(probe.failed());
    QCOMPARE(probe.error(), QStringLiteral("源存档目录不存在：%1").arg(missing));
    // The same text goes to both places: the task's outcome and the result, which the caller can
    // read by itself.
    QCOMPARE(result.error, probe.error());
    QVERIFY(!result.ok);
}

QUILL_TEST_MAIN_CORE(TestSaveInstall)
#include "test_saveinstall.moc"
