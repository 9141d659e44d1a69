// The version rules the commands share, on records and small generated folders.

#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/VersionRules.h"
#include "quilltest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Drives the shared version rules with hand-made records and with small folders on disk, and
// compares the verdicts, refusal texts and resulting files. Record checks take the word of the
// flags set here (whether a folder exists, whether Steam owns it), so their paths need not exist;
// full checks get real folders in a temporary directory. Table-driven tests come in pairs, where
// the _data method supplies rows that the method of the same name fetches by column name. The
// temporary directory is shared by the test methods, so each uses folder names of its own, and
// injected file faults are cleared after each one.
VersionInfo record(const QString& id, const QString& path, bool exists = true, bool steam = false) {
    VersionInfo v;
    v.id = id;
    v.label = id.toUpper();
    v.path = QDir::toNativeSeparators(path);
    v.exists = exists;
    v.volatileSource = steam;
    return v;
}

// Builds the least that the full checks here accept as a complete game: two folders and an
// executable holding two bytes. The && order matters, because opening the file for writing needs
// the folder that the first mkpath creates. Folders that already exist are fine, so a partly built
// game can be completed by a second call. Any failed step gives false, which callers must check.
bool makeGame(const QString& dir) {
    QFile exe(dir + QStringLiteral("/7DaysToDie.exe"));
    return QDir().mkpath(dir + QStringLiteral("/7DaysToDie_Data")) &&
           QDir().mkpath(dir + QStringLiteral("/Data")) && exe.open(QIODevice::WriteOnly) &&
           exe.write("MZ") == 2;
}

// A file that cannot be opened reads as empty, so a comparison of two results cannot tell a
// missing file from an empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestVersionRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test method and each data row; if it fails, the test body is
    // not run.
    void init() { QVERIFY(tmp.isValid()); }
    // Runs even when a failed QVERIFY has returned early from the test, so a fault set there
    // cannot reach the next test.
    void cleanup() { clearFsFaults(); }

    void gameVersionAndDisplayName() {
        VersionInfo v = record(QStringLiteral("a"), QStringLiteral("/x"));
        v.label = QStringLiteral("V1.4");
        // With no detected version, the label stands in for the game version and is shown once,
        // not repeated in brackets.
        QCOMPARE(gameVersionOf(v), QStringLiteral("V1.4"));
        QCOMPARE(versionDisplayName(v), QStringLiteral("V1.4"));
        v.detectedVersion = QStringLiteral("V 1.4 (b8)");
        QCOMPARE(gameVersionOf(v), QStringLiteral("V 1.4 (b8)"));
        // Once label and detected version differ, the display name shows both, with the detected
        // one in full-width brackets.
        QCOMPARE(versionDisplayName(v), QStringLiteral("V1.4（V 1.4 (b8)）"));
    }

    // The record-only checks, which the buttons follow, refuse exactly what the full checks
    // refuse first for these records.
    void linkStepOnRecords_data() {
        // The columns must keep this order, since each row streams its values by position and a
        // type mismatch aborts the test.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("refusal");
        // The steps travel as plain int, which needs no metatype registration, and are cast back
        // to LinkStep after the fetch.
        const int setBase = int(LinkStep::SetBase);
        const int dedup = int(LinkStep::Dedup);
        QTest::newRow("set base: plain") << setBase << "b" << true << QString();
        // This row and the next two expect a refusal with an empty text: the step is barred, but
        // the verdict carries no message.
        QTest::newRow("set base: already base") << setBase << "a" << false << QString();
        QTest::newRow("set base: missing folder") << setBase << "gone" << false << QString();
        QTest::newRow("set base: unknown id") << setBase << "nope" << false << QString();
        QTest::newRow("set base: Steam")
            << setBase << "steam" << false << QStringLiteral("Steam 管理目录不能作为基准。");
        QTest::newRow("dedup: plain") << dedup << "b" << true << QString();
        QTest::newRow("dedup: the base")
            << dedup << "a" << false
            << QStringLiteral("不能对基准版本自身执行去重，请选择其他版本。");
        QTest::newRow("dedup: nothing selected")
            << dedup << "" << false << QStringLiteral("请先在版本表中选择一个非基准版本。");
        QTest::newRow("dedup: Steam")
            << dedup << "steam" << false
            << QStringLiteral("该版本位于 Steam 管理范围，不能参与去重。");
        QTest::newRow("dedup: missing folder")
            << dedup << "gone" << false
            << QStringLiteral("版本目录不存在：%1").arg(QDir::toNativeSeparators("/v/gone"));
    }
    void linkStepOnRecords() {
        QFETCH(int, step);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QFETCH(QString, refusal);
        VersionLibrary library;
        library.versions = {record("a", "/v/a"), record("b", "/v/b"),
                            record("gone", "/v/gone", false),
                            record("steam", "/v/steam", true, true)};
        library.baseVersionId = QStringLiteral("a");
        // At Records depth the folders are not looked at: "b" passes although the test creates no
        // /v/b, and "gone" is refused because its record says exists = false.
        const LinkVerdict verdict =
            checkLinkStep(library, LinkStep(step), target, LinkDepth::Records);
        QCOMPARE(verdict.allowed, allowed);
        QCOMPARE(verdict.refusal, refusal);
    }

    void dedupNeedsAPresentBase() {
        VersionLibrary library;
        // The base candidate is registered but flagged as absent, so naming it as base below must
        // not help.
        library.versions = {record("a", "/v/a", false), record("b", "/v/b")};
        const QString text = QStringLiteral("请先指定一个存在且完整的基准版本。");
        QCOMPARE(checkLinkStep(library, LinkStep::Dedup, "b").refusal, text); // no base at all
        library.baseVersionId = QStringLiteral("a");
        // Same text as with no base set, and already given at Records depth, because the exists
        // flag alone decides it.
        QCOMPARE(checkLinkStep(library, LinkStep::Dedup, "b", LinkDepth::Records).refusal, text);
    }

    // The full checks look at the folders themselves.
    void linkStepOnDisk() {
        const QString a = tmp.filePath("a");
        const QString b = tmp.filePath("b");
        QVERIFY(makeGame(a));
        // Only Data is created, so "b" exists but lacks the executable and the other data folder.
        // Its record still says exists = true, so the fault shows up only by looking at the disk.
        QVERIFY(QDir().mkpath(b + "/Data"));
        VersionLibrary library;
        library.versions = {record("a", a), record("b", b)};
        library.baseVersionId = QStringLiteral("a");
        const LinkVerdict incomplete = checkLinkStep(library, LinkStep::Dedup, "b");
        QVERIFY(!incomplete.allowed);
        QVERIFY2(incomplete.refusal.startsWith(QStringLiteral("目录不完整：")),
                 qPrintable(incomplete.refusal));
        // Six characters cover the five of the phrase plus its full-width comma; the deduplication
        // text above continues with a colon instead.
        QCOMPARE(checkLinkStep(library, LinkStep::SetBase, "b").refusal.left(6),
                 QStringLiteral("目录不完整，"));
        // Completes the same folder in place; the unchanged records now pass, so the verdict
        // follows the disk at the time of the call.
        QVERIFY(makeGame(b));
        QVERIFY(checkLinkStep(library, LinkStep::Dedup, "b").allowed);
        QVERIFY(checkLinkStep(library, LinkStep::SetBase, "b").allowed);
        // ChooseBase takes a folder path as its target, where the other two steps take a version
        // id.
        QVERIFY(checkLinkStep(library, LinkStep::ChooseBase, QDir::toNativeSeparators(b)).allowed);
    }

    void chooseBaseRefusesSteamFolders() {
        VersionLibrary library;
        const QString steam = tmp.filePath("Steam/steamapps/common/7 Days To Die");
        QVERIFY(makeGame(steam));
        // The library is empty and the game complete, so the refusal can come only from where the
        // folder lies.
        const LinkVerdict verdict =
            checkLinkStep(library, LinkStep::ChooseBase, QDir::toNativeSeparators(steam));
        QVERIFY(!verdict.allowed);
        QVERIFY(verdict.refusal.startsWith(QStringLiteral("不能把 Steam 正在管理的目录")));
        // A registered folder marked as Steam's is refused too, wherever it lies.
        const QString marked = tmp.filePath("marked");
        QVERIFY(makeGame(marked));
        library.versions = {record("m", marked, true, true)};
        QCOMPARE(
            checkLinkStep(library, LinkStep::ChooseBase, QDir::toNativeSeparators(marked)).refusal,
            QStringLiteral("该版本被标记为 Steam 管理目录，不能作为基准。"));
    }

    void deletionConflict_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("versionRoot");
        QTest::addColumn<QString>("startsWith");
        // Rows that expect this text keep the other version under /w, so that an overlap with it
        // cannot be the cause; the overlap rows use the root /r for the same reason.
        const QString rootText = QStringLiteral("该目录就是版本根目录或包含版本根目录");
        const QString overlap = QStringLiteral("该目录与已登记版本 OTHER 的目录重叠");
        // Lying inside the version root is no conflict; being the root or containing it is.
        QTest::newRow("separate") << "/v/a"
                                  << "/v/b"
                                  << "/v" << QString();
        QTest::newRow("is the root") << "/v"
                                     << "/w/b"
                                     << "/v" << rootText;
        QTest::newRow("holds the root") << "/v"
                                        << "/w/b"
                                        << "/v/root/" << rootText;
        // Letter case and a trailing slash must not hide that both records name one folder.
        QTest::newRow("same folder, other case") << "/v/a"
                                                 << "/V/A/"
                                                 << "/r" << overlap;
        QTest::newRow("holds another") << "/v"
                                       << "/v/b"
                                       << "/r" << overlap;
        QTest::newRow("inside another") << "/v/b/x"
                                        << "/v/b"
                                        << "/r" << overlap;
        // /v/ab begins with the text /v/a but is its sibling, so paths have to be compared by
        // whole components, not as plain strings.
        QTest::newRow("name prefix only") << "/v/ab"
                                          << "/v/a"
                                          << "/r" << QString();
        QTest::newRow("blank path") << ""
                                    << "/v/a"
                                    << "/r" << QString();
    }
    void deletionConflict() {
        QFETCH(QString, path);
        QFETCH(QString, other);
        QFETCH(QString, versionRoot);
        QFETCH(QString, startsWith);
        VersionLibrary library;
        library.versions = {record("this", path), record("other", other)};
        // The id "this" keeps the record from conflicting with itself: in the "separate" row its
        // own path is registered too, yet no conflict is expected.
        const QString conflict = directoryDeletionConflict(library, versionRoot, "this");
        // The empty case needs its own branch, because every string starts with the empty string
        // and an unexpected conflict would pass.
        if (startsWith.isEmpty())
            QCOMPARE(conflict, QString());
        else
            QVERIFY2(conflict.startsWith(startsWith), qPrintable(conflict));
    }

    // Where the base and the new folder lie: "" (no base), "here" (the test's folder), "other"
    // (another volume, QuillTest::otherVolume()).
    void linkVolume_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("problem");
        QTest::newRow("no base") << ""
                                 << "here" << int(VolumeProblem::None);
        QTest::newRow("base on the same volume") << "here"
                                                 << "here" << int(VolumeProblem::None);
        // Rows that use "other" are skipped when the machine offers no second volume.
        QTest::newRow("base elsewhere") << "other"
                                        << "here" << int(VolumeProblem::OtherVolume);
#ifdef Q_OS_LINUX
        // /proc holds no hard links: the volume is not asked about any more.
        QTest::newRow("no hard links") << "here"
                                       << "other" << int(VolumeProblem::NoHardLinks);
#endif
    }
    void linkVolume() {
        QFETCH(QString, base);
        QFETCH(QString, folder);
        QFETCH(int, problem);
        const QString other = QuillTest::otherVolume();
        if (other.isEmpty() && (base == "other" || folder == "other"))
            QSKIP("no second volume (QUILL_SECOND_VOLUME names one)");
        const auto place = [&](const QString& where) {
            return QDir::toNativeSeparators(where == "other" ? other : tmp.path());
        };
        VersionLibrary library;
        // Without a base the library stays empty, so there is no second folder to compare volumes
        // with.
        if (!base.isEmpty()) {
            library.versions = {record(QStringLiteral("base"), place(base))};
            library.baseVersionId = QStringLiteral("base");
        }
        const VolumeCheck check = checkLinkVolume(library, place(folder));
        QCOMPARE(int(check.problem), problem);
        QCOMPARE(check.ok(), problem == int(VolumeProblem::None));
        // The file layer's own text, unchanged.
        QString expected;
        // The same file-layer call is repeated to obtain the expected text. With no problem
        // neither branch runs, so the detail must be empty.
        if (check.problem == VolumeProblem::OtherVolume)
            QVERIFY(!requireSameVolume(place(base), place(folder), &expected));
        else if (check.problem == VolumeProblem::NoHardLinks)
            QVERIFY(!requireNtfs(place(folder), &expected));
        QCOMPARE(check.detail, expected);
    }

    // A completion's change goes into the library its task started from.
    void taskLibrary_data() {
        QTest::addColumn<QString>("root"); // the task's: "in use", "other", "damaged", "a file"
        QTest::addColumn<bool>("accept");  // the change accepts
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("error"); // start of the error, else of the save error
        QTest::newRow("root still in use, spelled otherwise")
            << "in use" << true << true << true << "";
        QTest::newRow("another root: read, changed and written there")
            << "other" << true << false << true << "";
        QTest::newRow("another root, change refused")
            << "other" << false << false << false << "refused";
        QTest::newRow("another root whose file is damaged")
            << "damaged" << true << false << false << "版本库格式错误";
        // The change itself succeeds in memory, so changed is true although the save fails and
        // reports an error.
        QTest::newRow("another root that cannot be written")
            << "a file" << true << false << true << "无法创建目录";
    }
    void taskLibrary() {
        QFETCH(QString, root);
        QFETCH(bool, accept);
        QFETCH(bool, inUse);
        QFETCH(bool, changed);
        QFETCH(QString, error);
        // Rows write library files under the same names, so a shared folder would let one row see
        // what another left.
        QTemporaryDir dir; // a folder of the row's own
        VersionLibrary current;
        current.root = QDir::toNativeSeparators(dir.filePath(QStringLiteral("current")));
        current.versions = {record(QStringLiteral("a"), dir.filePath(QStringLiteral("a")))};
        // Another root's file holds version "b".
        const QString other = dir.filePath(QStringLiteral("other"));
        VersionLibrary stored;
        stored.root = QDir::toNativeSeparators(other);
        stored.versions = {record(QStringLiteral("b"), dir.filePath(QStringLiteral("b")))};
        QVERIFY(saveLibrary(stored));
        QString taskRoot = QDir::toNativeSeparators(other);
        if (root == "in use") {
            // The trailing slash makes the spelling differ from current.root, yet both must count
            // as the same root.
            taskRoot = dir.filePath(QStringLiteral("current/"));
        } else if (root == "damaged") {
            QFile file(libraryFilePath(other));
            // Overwrites the stored library with a single brace; the file is closed at the end of
            // this block, before it is read back below.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("{") == 1);
        } else if (root == "a file") {
            // A regular file takes the place of the root folder, so no library can be written
            // beneath it.
            taskRoot = dir.filePath(QStringLiteral("a file"));
            QFile file(taskRoot);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Taken after the damage, so the "damaged" row also proves that the broken file is left
        // byte for byte as it was.
        const QByteArray before = readAll(libraryFilePath(other));

        bool asked = false;
        const TaskLibraryChange result =
            changeTaskLibrary(current, taskRoot, [&](VersionLibrary& library, QString* why) {
                asked = true;
                if (!accept) {
                    *why = QStringLiteral("refused");
                    return false;
                }
                return library.addVersion(record(QStringLiteral("new"), dir.filePath("new")));
            });
        QCOMPARE(result.inUse, inUse);
        QCOMPARE(result.changed, changed);
        // A library that cannot be read stops the call before the change is asked for; a refused
        // change has been asked.
        QCOMPARE(asked, root != "damaged");
        const QString text = result.error.isEmpty() ? result.saveError : result.error;
        QVERIFY2(error.isEmpty() ? text.isEmpty() : text.startsWith(error), qPrintable(text));
        if (changed) {
            // The changed copy of the library it started from (none was kept in a file).
            QStringList ids;
            for (const VersionInfo& v : result.library.versions)
                ids.append(v.id);
            // The ids show which library was changed: the caller's with "a", the stored one with
            // "b", or an empty one for the root that is a file.
            QCOMPARE(ids.join(','), inUse ? "a,new" : root == "other" ? "b,new" : "new");
        }
        // The library in use is the caller's to change and save; another root's file is written
        // only when changed.
        QVERIFY(!QFileInfo::exists(libraryFilePath(current.root)));
        // Reloading proves the addition reached the disk: "b" plus "new" makes 2. In the other
        // rows the stored file must not change.
        if (root == "other" && changed)
            QCOMPARE(loadLibrary(other).versions.size(), 2);
        else
            QCOMPARE(readAll(libraryFilePath(other)), before);
    }

    void removeFolderSaysWhatIsLeft() {
        const QString dir = tmp.filePath("gone");
        QVERIFY(makeGame(dir));
        QString error;
        // Not 5: on Windows that is access denied, which the removal answers by clearing the
        // read-only attribute and trying again.
        setFsFault(FsOp::Delete, 1, 30);
        QVERIFY(!removeVersionFolder(QDir::toNativeSeparators(dir), &error));
        clearFsFaults();
        QVERIFY2(error.startsWith(QStringLiteral("目录删除失败：%1\n\n版本记录已保留。")
                                      .arg(QDir::toNativeSeparators(dir))),
                 qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("目录中仍剩余 ")), qPrintable(error));
        QVERIFY(entryExists(dir));

        // The text of the failed attempt would otherwise remain and spoil the final check for an
        // empty error.
        error.clear();
        QVERIFY(removeVersionFolder(QDir::toNativeSeparators(dir), &error));
        QVERIFY(!entryExists(dir));
        // Removing a folder that no longer exists counts as success, so a repeated removal needs
        // no special handling by the caller.
        QVERIFY(removeVersionFolder(QDir::toNativeSeparators(dir), &error)); // already gone
        QCOMPARE(error, QString());
    }

private:
    // Created once with the test object and deleted with it, not renewed per test; linkStepOnDisk,
    // for one, relies on nobody else having filled "b".
    QTemporaryDir tmp;
};

QUILL_TEST_MAIN_CORE(TestVersionRules)
#include "test_versionrules.moc"
