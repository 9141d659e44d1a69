/*
 * Runs importSnapshot on small game trees built in a temporary folder and checks the returned
 * record, the copied tree and the progress reports. Helpers in the unnamed namespace build a
 * source, list a tree and redo the byte arithmetic of the reports. Refusal tests list the
 * temporary folder before and after the import, so that a leftover or a lost entry shows. Copy
 * faults are set through setFsFault and stay a matter of one test because cleanup() clears them.
 * taskBody() runs the same import as a task, first through TaskRunner and then directly on a
 * TaskProbe context.
 */
#include "quilltest.h"
#include "taskprobe.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/SnapshotImport.h"
#include "progresstext.h"
#include "steammanifests.h"
#include "tasks/TaskRunner.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>

#ifndef Q_OS_WIN
#include "rawtree.h"
#endif

class TestImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copiesTreeWithSteamData();
    void progressNamesEachFile();
    void refusals_data();
    void refusals();
    void cancelRemovesTarget();
    void copyFailureRemovesTarget();
    void refusesWhileSteamUpdates_data();
    void refusesWhileSteamUpdates();
    void steamChangeDuringCopy_data();
    void steamChangeDuringCopy();
    void taskBody();
    void copiesOddNamesByteForByte();
    // Qt Test calls this after every test function and data row. A test that leaves early on a
    // failed QVERIFY would otherwise hand its fault to the next one.
    void cleanup() { clearFsFaults(); }
};

namespace {

// A failed check returns from this helper alone: the test is marked as failed, but the caller runs
// on with an incomplete tree. Missing parent folders are made first, because QFile creates files
// but no folders.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

// A small complete game folder inside a Steam library, with the entries the copy must skip.
QString makeSteamGame(const QString& root) {
    // importSnapshot receives just the game folder, so the build id and branch it reports have to
    // come from the manifest in steamapps, two levels above that folder.
    const QString steamapps = root + QStringLiteral("/SteamLibrary/steamapps");
    const QString game = steamapps + QStringLiteral("/common/7 Days To Die");
    writeFile(steamapps + QStringLiteral("/appmanifest_251570.acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\t\"251570\"\n\t\"buildid\"\t\t\"15873912\"\n"
              "\t\"UserConfig\"\n\t{\n\t\t\"BetaKey\"\t\t\"v1.4\"\n\t}\n}\n");
    writeFile(game + QStringLiteral("/7DaysToDie.exe"), "MZ game binary");
    // 70000 of the 70034 bytes to be copied sit here, which tells progress by bytes from progress
    // by file count: one file of five would be 20 %, this one is 99 %.
    writeFile(game + QStringLiteral("/7DaysToDie_Data/Managed/Assembly-CSharp.dll"),
              QByteArray(70000, 'a'));
    writeFile(game + QStringLiteral("/Data/Config/items.xml"), "<items/>");
    writeFile(game + QStringLiteral("/Data/Config/blocks.xml"), "<blocks/>");
    writeFile(game + QStringLiteral("/Data/Worlds/Navezgane/main.ttw"), "ttw");
    QDir().mkpath(game + QStringLiteral("/Mods/Empty"));
#ifdef Q_OS_UNIX // hidden means a leading dot here; Qt's links are symbolic links here
    writeFile(game + QStringLiteral("/.hidden"), "secret");
    // The file's own name has no leading dot. It is left out because of its folder, so a check of
    // file names alone would wrongly copy it.
    writeFile(game + QStringLiteral("/.cache/inside.bin"), "in a hidden folder");
    QuillTest::makeSymlink(game + QStringLiteral("/Data/Config/items.xml"),
                           game + QStringLiteral("/items-link.xml"));
    // The folder behind this link holds main.ttw. Following the link would copy that file twice
    // and give 6 files in place of 5.
    QuillTest::makeSymlink(game + QStringLiteral("/Data/Worlds"),
                           game + QStringLiteral("/WorldsLink"));
#endif
    return game;
}

// Lists a tree as sorted relative paths with a slash after folders, so that a file and a folder of
// one name differ. Links to folders are not entered, because FollowSymlinks is not set, but they
// do get the slash, since isDir() looks at the target.
QStringList relativeEntries(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << relativePath(root, path) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    out.sort();
    return out;
}

// Source with every file in Data/Config, so the progress order is known up to the file names.
QString makeConfigOnlyGame(const QString& root, int files) {
    // The two required entries beside Data are made as folders, so the fN.xml files alone count:
    // files = 250 gives a fileCount of 250. Each file holds its number as text, 1 byte for f7.xml
    // and 3 for f249.xml.
    const QString game = root + QStringLiteral("/game");
    QDir().mkpath(game + QStringLiteral("/7DaysToDie.exe")); // any entry kind counts
    QDir().mkpath(game + QStringLiteral("/7DaysToDie_Data"));
    for (int i = 0; i < files; ++i)
        writeFile(game + QStringLiteral("/Data/Config/f%1.xml").arg(i), QByteArray::number(i));
    return game;
}

struct Progress {
    QList<int> percents;
    QStringList messages;
    // The returned function writes through this, so the Progress object must stay in place and
    // outlive the import that uses it.
    ProgressSink fn() {
        return [this](int p, const QString& m) {
            percents << p;
            messages << m;
        };
    }
};

// Each report names its file, and its percent and figures are the bytes copied so far, the
// sizes read back from the copy. Returns the named files in report order.
QStringList checkByteProgress(const Progress& progress, const QString& target, qint64 totalBytes) {
    // The name runs from the full-width colon to the first full-width comma after it, so a name
    // that contains such a comma would be cut short.
    static const QRegularExpression head(QStringLiteral("^复制 (\\d+)/(\\d+)：(.+?)，"));
    const int files = int(progress.messages.size());
    QStringList named;
    qint64 bytes = 0;
    for (int i = 0; i < files; ++i) {
        const QString& message = progress.messages.at(i);
        const QRegularExpressionMatch m = head.match(message);
        if (!m.hasMatch()) {
            // qFail() only records the failure and does not leave the function, hence the return.
            // The caller then gets a shorter list.
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
            return named;
        }
        named << m.captured(3);
        // Sizes come from the copy, so call this after a successful import while target still
        // exists. Adding them up in report order rebuilds the running figure without knowing the
        // order beforehand.
        bytes += QFileInfo(target + QLatin1Char('/') + m.captured(3)).size();
        const QString want = QStringLiteral("复制 %1/%2：%3，%4 / %5")
                                 .arg(i + 1)
                                 .arg(files)
                                 .arg(m.captured(3), formatSize(bytes), formatSize(totalBytes));
        // Percentages are cut, not rounded: with 640 bytes in all, 6 copied bytes give 600 / 640 =
        // 0 and 7 give 1. totalBytes must be above zero, as it is the divisor.
        if (withoutClock(message) != want || progress.percents.at(i) != bytes * 100 / totalBytes) {
            QTest::qFail(qPrintable(QStringLiteral("%1 (%2 %) != %3 (%4 %)")
                                        .arg(message)
                                        .arg(progress.percents.at(i))
                                        .arg(want)
                                        .arg(bytes * 100 / totalBytes)),
                         __FILE__, __LINE__);
            return named;
        }
    }
    return named;
}

} // namespace

void TestImport::copiesTreeWithSteamData() {
    QTemporaryDir tmp;
    const QString source = makeSteamGame(tmp.path());
    const QString exe = source + QStringLiteral("/7DaysToDie.exe");
    QVERIFY(QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup));
    QFile exeFile(exe);
    // ReadWrite keeps the 14 bytes; WriteOnly would empty the file. It has to be open because
    // setFileTime() works on an open file.
    QVERIFY(exeFile.open(QIODevice::ReadWrite));
    // The 789 ms catch a copy that carries the time over in whole seconds.
    const QDateTime old =
        QDateTime::fromString(QStringLiteral("2024-06-01T12:34:56.789Z"), Qt::ISODateWithMs);
    QVERIFY(exeFile.setFileTime(old, QFileDevice::FileModificationTime));
    exeFile.close();

    const QString target = tmp.path() + QStringLiteral("/root/7 Days To DieV1.4");
    QDir().mkpath(tmp.path() + QStringLiteral("/root"));
    Progress progress;
    const ImportResult r = importSnapshot(source, target, Work{{}, progress.fn()});

    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(!r.cancelled);
    QVERIFY(r.error.isEmpty());
    QCOMPARE(r.fileCount, 5);
    QCOMPARE(r.totalBytes, qint64(14 + 70000 + 8 + 9 + 3));
    QCOMPARE(r.steamBuildId, QStringLiteral("15873912"));
    QCOMPARE(r.steamBetaKey, QStringLiteral("v1.4"));

    // Hidden entries and the link to a file are skipped; the link to a folder becomes an empty
    // folder; the empty folder is reproduced.
    QStringList expected{
        QStringLiteral("7DaysToDie.exe"),
        QStringLiteral("7DaysToDie_Data/"),
        QStringLiteral("7DaysToDie_Data/Managed/"),
        QStringLiteral("7DaysToDie_Data/Managed/Assembly-CSharp.dll"),
        QStringLiteral("Data/"),
        QStringLiteral("Data/Config/"),
        QStringLiteral("Data/Config/blocks.xml"),
        QStringLiteral("Data/Config/items.xml"),
        QStringLiteral("Data/Worlds/"),
        QStringLiteral("Data/Worlds/Navezgane/"),
        QStringLiteral("Data/Worlds/Navezgane/main.ttw"),
        QStringLiteral("Mods/"),
        QStringLiteral("Mods/Empty/"),
    };
#ifdef Q_OS_UNIX
    expected << QStringLiteral("WorldsLink/");
    // relativeEntries() shows a link to a folder exactly like a folder, so the list alone would
    // also accept a copied link.
    QVERIFY(!QFileInfo(target + QStringLiteral("/WorldsLink")).isSymLink());
#endif
    QCOMPARE(relativeEntries(target), expected);

    const QFileInfo copied(target + QStringLiteral("/7DaysToDie.exe"));
    QCOMPARE(copied.permissions(), QFileInfo(exe).permissions());
    QCOMPARE(copied.lastModified().toMSecsSinceEpoch(), old.toMSecsSinceEpoch());
    QFile big(target + QStringLiteral("/7DaysToDie_Data/Managed/Assembly-CSharp.dll"));
    QVERIFY(big.open(QIODevice::ReadOnly));
    QCOMPARE(big.readAll(), QByteArray(70000, 'a'));

    QCOMPARE(progress.percents.size(), 5);
    QCOMPARE(progress.percents.last(), 100);
    // By bytes: the one large file carries nearly the whole percent on its own.
    const QStringList named = checkByteProgress(progress, target, r.totalBytes);
    const int dll =
        int(named.indexOf(QStringLiteral("7DaysToDie_Data/Managed/Assembly-CSharp.dll")));
    QVERIFY(dll >= 0);
    // If the dll comes first, its step is 70000 * 100 / 70034 = 99. If it comes later, the other
    // files' 34 bytes at most are still 0 % before it, and the step is 99 or 100.
    QVERIFY(progress.percents.at(dll) - (dll > 0 ? progress.percents.at(dll - 1) : 0) >= 99);
}

void TestImport::progressNamesEachFile() {
    QTemporaryDir tmp;
    const QString source = makeConfigOnlyGame(tmp.path(), 250);
    Progress progress;
    const ImportResult r =
        importSnapshot(source, tmp.path() + QStringLiteral("/copy"), Work{{}, progress.fn()});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.fileCount, 250);
    QCOMPARE(progress.messages.size(), 250);
    // Names of 1 to 3 bytes ("0" to "249"): the byte figures run apart from the file count.
    const QStringList named =
        checkByteProgress(progress, tmp.path() + QStringLiteral("/copy"), r.totalBytes);
    // f0 to f9 hold 1 byte, f10 to f99 two, f100 to f249 three: 10 + 180 + 450 = 640.
    QCOMPARE(r.totalBytes, qint64(10 + 90 * 2 + 150 * 3));
    QCOMPARE(QSet<QString>(named.begin(), named.end()).size(), 250);
    for (const QString& rel : named)
        QVERIFY2(rel.startsWith(QStringLiteral("Data/Config/f")), qPrintable(rel));
}

void TestImport::refusals_data() {
    QTest::addColumn<QString>("setup");
    // %T stands for the target path, which is known only once the test has made its temporary
    // folder.
    QTest::addColumn<QString>("error");
    QTest::newRow("incomplete source")
        << "incomplete" << QStringLiteral("不是完整游戏目录，缺少：7DaysToDie_Data、Data");
    QTest::newRow("source missing")
        << "nosource" << QStringLiteral("不是完整游戏目录，缺少：目录不存在");
    QTest::newRow("target folder exists") << "targetdir" << QStringLiteral("目标目录已存在：%T");
    QTest::newRow("target file exists") << "targetfile" << QStringLiteral("目标目录已存在：%T");
    // QFileInfo::exists() follows a link and says no when it dangles, so this row needs the link
    // itself to be noticed.
    QTest::newRow("target dangling link") << "targetlink" << QStringLiteral("目标目录已存在：%T");
    QTest::newRow("target cannot be created") << "blocked" << QStringLiteral("无法创建目录：%T");
    QTest::newRow("target inside source")
        << "inside" << QStringLiteral("目标目录不能位于源目录之内：%T");
}

void TestImport::refusals() {
    QFETCH(QString, setup);
    QFETCH(QString, error);
    QTemporaryDir tmp;
    QString source = makeConfigOnlyGame(tmp.path(), 2);
    QString target = tmp.path() + QStringLiteral("/target");
    if (setup == QLatin1String("incomplete")) {
        source = tmp.path() + QStringLiteral("/partial");
        writeFile(source + QStringLiteral("/7DaysToDie.exe"), "x");
    } else if (setup == QLatin1String("nosource")) {
        source = tmp.path() + QStringLiteral("/none");
    } else if (setup == QLatin1String("targetdir")) {
        QDir().mkpath(target);
    } else if (setup == QLatin1String("targetfile")) {
        writeFile(target, "x");
    } else if (setup == QLatin1String("targetlink")) {
        QUILL_REQUIRE_SYMLINK(
            QuillTest::makeSymlink(tmp.path() + QStringLiteral("/nowhere"), target));
    } else if (setup == QLatin1String("blocked")) {
        writeFile(tmp.path() + QStringLiteral("/blocker"), "a file where a folder must be");
        target = tmp.path() + QStringLiteral("/blocker/target");
    } else if (setup == QLatin1String("inside")) {
        target = source + QStringLiteral("/Data/snapshot");
    }
    // Taken after the setup, so a target that was there beforehand is in the list. The comparison
    // at the end then also shows that a refusal does not remove a folder or file it did not
    // create.
    const QStringList before = relativeEntries(tmp.path());
    const ImportResult r = importSnapshot(source, target);
    QVERIFY(!r.ok);
    QVERIFY(!r.cancelled);
    QCOMPARE(r.error, QString(error).replace(QStringLiteral("%T"), target));
    QCOMPARE(r.fileCount, 0);
    QCOMPARE(relativeEntries(tmp.path()), before);
}

void TestImport::cancelRemovesTarget() {
    QTemporaryDir tmp;
    const QString source = makeConfigOnlyGame(tmp.path(), 10);
    const QString target = tmp.path() + QStringLiteral("/copy");
    std::atomic_bool cancel{false};
    int reports = 0;
    // The third report raises the flag from inside the import, and no fourth file follows: three
    // files counted, three reports. The three finished files go too, since a partial snapshot must
    // not remain.
    const ImportResult r =
        importSnapshot(source, target, Work{CancelToken(&cancel), [&](int, const QString&) {
                                                if (++reports == 3)
                                                    cancel = true;
                                            }});
    QCOMPARE(r.status(), WorkStatus::cancel());
    QCOMPARE(r.fileCount, 3);
    QCOMPARE(reports, 3);
    QVERIFY(!QFileInfo::exists(target));
}

void TestImport::copyFailureRemovesTarget() {
    QTemporaryDir tmp;
    const QString source = makeConfigOnlyGame(tmp.path(), 6);
    const QString target = tmp.path() + QStringLiteral("/copy");
    QStringList copied;
    setFsFault(FsOp::Copy, 4, EACCES); // root reads everything: the hook stands for the refusal
    const ImportResult r = importSnapshot(
        source, target,
        Work{{}, [&](int, const QString& m) { copied << m.section(QStringLiteral("："), 1); }});
    QVERIFY(!r.ok);
    QVERIFY(!r.cancelled);
    QCOMPARE(r.fileCount, 3);
    QCOMPARE(copied.size(), 3);
    // Expected shape: 复制失败：path（reason）. The first group is greedy, so the last bracket pair is
    // the reason and brackets in the path do no harm.
    const QRegularExpression form(QStringLiteral("^复制失败：(.+)（(.+)）$"));
    const QRegularExpressionMatch m = form.match(r.error);
    QVERIFY2(m.hasMatch(), qPrintable(r.error));
    const QString named = m.captured(1);
    // Copy order is open, so the test accepts any of the six names. The message writes the path
    // with native separators, which are turned back before the comparison.
    QVERIFY2(
        QDir::fromNativeSeparators(named).startsWith(source + QStringLiteral("/Data/Config/f")),
        qPrintable(named));
    QVERIFY(QFileInfo(named).isFile());
    QVERIFY(!copied.contains(relativePath(source, named)));
    QCOMPARE(m.captured(2), systemErrorText(EACCES));
    QVERIFY(!QFileInfo::exists(target));
}

void TestImport::refusesWhileSteamUpdates_data() {
    using SteamFixtures::newLayout;
    using SteamFixtures::withValue;
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<bool>("refused");
    const QString running =
        withValue(withValue(newLayout(), "StateFlags", "1026"), "BytesToDownload", "123456789");
    QTest::newRow("update running") << withValue(running, "BytesDownloaded", "4096") << true;
    QTest::newRow("update paused") << withValue(newLayout(), "StateFlags", "518") << true;
    QTest::newRow("files missing") << withValue(newLayout(), "StateFlags", "36") << true;
    // StateFlags stay as in newLayout() here; the byte counts alone, 10 of 9000, must lead to the
    // refusal.
    QTest::newRow("download not finished")
        << withValue(withValue(newLayout(), "BytesToDownload", "9000"), "BytesDownloaded", "10")
        << true;
    QTest::newRow("branch switch not downloaded")
        << SteamFixtures::withBranch(newLayout(), "latest_experimental", QString()) << true;
    // The build on disk is whole until Steam starts: what the offer before an update copies.
    QTest::newRow("update only announced")
        << withValue(withValue(newLayout(), "StateFlags", "6"), "TargetBuildID", "15000001")
        << false;
}

void TestImport::refusesWhileSteamUpdates() {
    QFETCH(QString, manifest);
    QFETCH(bool, refused);
    QTemporaryDir tmp;
    const QString source = makeSteamGame(tmp.path());
    QVERIFY(SteamFixtures::writeManifest(tmp.filePath(QStringLiteral("SteamLibrary")), manifest));
    const QString target = tmp.filePath(QStringLiteral("snapshot"));
    const QStringList before = relativeEntries(tmp.path());
    const ImportResult r = importSnapshot(source, target);
    if (!refused) {
        QVERIFY2(r.ok, qPrintable(r.error));
        // 14812345 is the id in newLayout(), the build on disk. It is neither the announced
        // 15000001 nor the 15873912 of the manifest that makeSteamGame wrote first.
        QCOMPARE(r.steamBuildId, QStringLiteral("14812345"));
        return;
    }
    QVERIFY(!r.ok);
    QVERIFY(!r.cancelled);
    QCOMPARE(r.error,
             QStringLiteral("Steam 正在更新游戏，快照会混入两个构建的文件；请等待更新完成"));
    QCOMPARE(r.fileCount, 0);
    QCOMPARE(relativeEntries(tmp.path()), before);
}

void TestImport::steamChangeDuringCopy_data() {
    using SteamFixtures::newLayout;
    using SteamFixtures::withValue;
    QTest::addColumn<QString>("during"); // the manifest Steam writes after the second file
    QTest::addColumn<QString>("error");
    const QString mixed =
        QStringLiteral("复制期间 Steam 更改了游戏（%1），快照会混入两个构建的文件，已删除；"
                       "请等待更新完成后重新导入");
    QTest::newRow("update started")
        << withValue(withValue(newLayout(), "StateFlags", "1030"), "TargetBuildID", "15000001")
        << mixed.arg(QStringLiteral("更新状态已改变"));
    QTest::newRow("new build in place")
        << withValue(withValue(newLayout(), "buildid", "15000001"), "LastUpdated", "1719999999")
        << mixed.arg(QStringLiteral("build 14812345 → 15000001"));
    // An empty error marks the row in which the import must succeed: an announcement leaves the
    // build on disk alone.
    QTest::newRow("only an update announced")
        << withValue(withValue(newLayout(), "StateFlags", "6"), "TargetBuildID", "15000001")
        << QString();
}

void TestImport::steamChangeDuringCopy() {
    QFETCH(QString, during);
    QFETCH(QString, error);
    QTemporaryDir tmp;
    const QString source = makeSteamGame(tmp.path());
    const QString library = tmp.filePath(QStringLiteral("SteamLibrary"));
    QVERIFY(SteamFixtures::writeManifest(library, SteamFixtures::newLayout()));
    const QString target = tmp.filePath(QStringLiteral("snapshot"));
    // Holds names and no contents, so the manifest rewritten during the copy does not disturb the
    // comparison at the end.
    const QStringList before = relativeEntries(tmp.path());
    int reports = 0;
    // The progress report after each copied file is where Steam gets its turn.
    const ImportResult r = importSnapshot(
        source, target, Work{{}, [&](int, const QString&) {
                                 // The second of five files is done and the rest are still to
                                 // come. A failed QVERIFY leaves only the lambda.
                                 if (++reports == 2)
                                     QVERIFY(SteamFixtures::writeManifest(library, during));
                             }});
    // More than two reports prove that files were copied after the change, so it did fall in the
    // middle of the copy.
    QVERIFY(reports > 2);
    if (error.isEmpty()) {
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(QFileInfo(target).isDir());
        return;
    }
    QVERIFY(!r.ok);
    QVERIFY(!r.cancelled);
    QCOMPARE(r.error, error);
    QVERIFY(!QFileInfo::exists(target));
    // Nothing left behind but the manifest Steam rewrote.
    QCOMPARE(relativeEntries(tmp.path()), before);
}

void TestImport::taskBody() {
    QTemporaryDir tmp;
    const QString source = makeConfigOnlyGame(tmp.path(), 4);

    // Through the runner: progress arrives on this thread, the shared record is filled.
    {
        TaskRunner runner;
        QSignalSpy progress(&runner, &TaskRunner::progress);
        QSignalSpy finished(&runner, &TaskRunner::finished);
        auto result = std::make_shared<ImportResult>();
        runner.start(QStringLiteral("导入 V1.4"),
                     importTaskBody(source, tmp.path() + QStringLiteral("/a"), result));
        // wait() runs the event loop, which also delivers the progress signals queued from the
        // runner's thread. Reading the record after finished avoids reading it while the import
        // still writes.
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(result->ok);
        QCOMPARE(result->fileCount, 4);
        QCOMPARE(progress.size(), 4);
        QCOMPARE(progress.last().at(0).toInt(), 100);
    }

    // A failure fails the task with the import's text; cancellation does not.
    struct Case {
        bool cancel;
        bool fault;
    };
    // First round: the first copy fails. Second round: cancellation is requested before the import
    // starts. Both share the loop body, so c.cancel chooses the expected values.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        TaskProbe probe;
        probe.cancel = c.cancel;
        TaskContext& ctx = probe.context;
        if (c.fault)
            setFsFault(FsOp::Copy, 1, EACCES);
        ImportResult result;
        const QString target =
            tmp.path() + (c.cancel ? QStringLiteral("/c") : QStringLiteral("/f"));
        runImportTask(ctx, source, target, result);
        // cleanup() runs only after the whole test, so a fault left set would reach the second
        // round.
        clearFsFaults();
        QVERIFY(!result.ok);
        QCOMPARE(result.cancelled, c.cancel);
        QCOMPARE(probe.outcome(),
                 c.cancel ? WorkStatus::cancel() : WorkStatus::failure(result.error));
        QVERIFY(!QFileInfo::exists(target));
    }
}

// A name that is no UTF-8 is copied under its own bytes, not left out.
void TestImport::copiesOddNamesByteForByte() {
#ifdef Q_OS_WIN
    QSKIP("byte names are a Linux matter");
#else
    QTemporaryDir tmp;
    const QString source = makeSteamGame(tmp.path());
    RAWTREE_NEED_BYTE_NAMES(tmp.path());
    {
        // The block ends both Dir objects before the import and frees the names data and sub for
        // the copy's side.
        RawTree::Dir data(source + QStringLiteral("/Data"));
        // The bytes ff and fe cannot occur in UTF-8, so such a name is lost in a normal conversion
        // to QString. Hence the raw calls relative to a folder's descriptor.
        QVERIFY(RawTree::writeAt(data.fd, "\xff\xfe.bin", "odd"));
        QCOMPARE(::mkdirat(data.fd, "\xfe", 0755), 0);
        RawTree::Dir sub(data.fd, "\xfe");
        QVERIFY(RawTree::writeAt(sub.fd, "inner", "inner"));
    }
    const QString target = tmp.path() + QStringLiteral("/copy");
    const ImportResult r = importSnapshot(source, target);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The five files of makeSteamGame and the two added here.
    QCOMPARE(r.fileCount, 7);
    RawTree::Dir data(target + QStringLiteral("/Data"));
    QCOMPARE(RawTree::readAt(data.fd, "\xff\xfe.bin"), QByteArray("odd"));
    RawTree::Dir sub(data.fd, "\xfe");
    QCOMPARE(RawTree::readAt(sub.fd, "inner"), QByteArray("inner"));
    QVERIFY(removeTree(tmp.path())); // QTemporaryDir cannot reach these names
#endif
}

QUILL_TEST_MAIN_CORE(TestImport)
#include "test_import.moc"
