/*
 * Drives a LogWatcher against log files written into a temporary folder and checks which signals
 * it sends and with what text. A test starts the watcher on a path, appends bytes, steps one poll
 * and then counts what the signal spies have recorded. What lands in a single read is therefore up
 * to the test, which lets it cut lines and characters at chosen places. Time is a plain number the
 * test sets, except for one block that runs on the real timer. The path rows at the end check
 * hostPathInPrefix on its own, and the last test checks the same mapping through the watcher.
 */
#include "quilltest.h"

#include "launch/LogWatcher.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestLogWatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void piecesAcrossPolls();
    void brokenSequenceCutBetweenReads();
    void reportedOnce_data();
    void reportedOnce();
    void autoLoad_data();
    void autoLoad();
    void worldMismatchEveryTime();
    void timeLimit();
    void unopenableFileEndsAtOnce();
    void restartForgetsOldFile();
    void hostPaths_data();
    void hostPaths();
    void userDataInPrefix();

private:
    QTemporaryDir tmp;
    // Set anew by init() before each test function and each data row. The file itself does not
    // exist until a test appends to it, and some tests rely on that.
    QString logPath;
};

namespace {

// Creates the file on first use. It is closed again when the function returns, so the bytes are on
// disk before the next poll. A failed check here leaves only this helper: the test is marked
// failed but the caller runs on.
void append(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(f.write(bytes), bytes.size());
}

struct Spies {
    // Each spy holds one argument list per emission, so at(1).at(0) is the first argument of the
    // second signal. Counts keep growing over the life of the spy, also across a second start() of
    // the same watcher.
    QSignalSpy version, userData, autoLoad, mismatch, finished;
    explicit Spies(LogWatcher* w)
        : version(w, &LogWatcher::versionDetected),
          userData(w, &LogWatcher::userDataFolderDetected),
          autoLoad(w, &LogWatcher::autoLoadResult),
          mismatch(w, &LogWatcher::versionMismatchDetected), finished(w, &LogWatcher::finished) {}
};

// A watcher that polls only when the test steps it (settle), on a clock the test sets, with a
// spy on each signal.
struct Watch : LogWatcher {
    // Built after the LogWatcher base and before the constructor body, so the spies are connected
    // before a test can start the watcher.
    Spies s{this};
    qint64 now = 0;
    Watch() {
        setPollIntervalForTesting(0);
        // The lambda reads the member on each call, so assigning to now is all it takes to move
        // the watcher's time.
        setClockForTesting([this] { return now; });
    }
    // One poll: the next append lands in a later read.
    void settle() { pollNow(); }
    // Watches a file that already holds the whole log.
    void readWhole(const QString& path, const QByteArray& log) {
        append(path, log);
        // The clock stays at 0 unless a test moves it, so a limit of 60000 is never reached here
        // or in the other tests that pass it.
        start(path, 60000);
        settle();
    }
};

} // namespace

void TestLogWatcher::init() {
    // All tests share one temporary folder. The running number gives launch_1.log, launch_2.log
    // and so on, so that no test or row finds lines an earlier one wrote.
    static int serial = 0;
    logPath = tmp.filePath(QStringLiteral("launch_%1.log").arg(++serial));
}

// Feeds one watcher a single growing log in badly cut pieces. Nothing may be reported until the
// line feed of a line has arrived, and what earlier polls left over must be kept as bytes, since a
// piece may end inside a character.
void TestLogWatcher::piecesAcrossPolls() {
    Watch w;
    Spies& s = w.s;
    w.start(logPath, 60000);
    w.settle(); // no file yet: waits silently
    QVERIFY(w.isWatching());

    // The cut falls inside the version number, so neither piece holds it whole; only the joined
    // line gives "V 2.0 (b295)".
    append(logPath, "2026-01-01T10:00:00 0.1 INF Version: V 2.");
    w.settle();
    append(logPath, "0 (b295) Compatibility Version: V 2.0\r\n");
    w.settle();
    QCOMPARE(s.version.size(), 1);
    QCOMPARE(s.version.at(0).at(0).toString(), QStringLiteral("V 2.0 (b295)"));

    // A three-byte character cut after its first byte, then after its second.
    const QByteArray line = QStringLiteral("INF UserDataFolder: /home/玩家/7DaysToDie\n").toUtf8();
    // The two characters take six bytes in UTF-8, so five bytes before "/7Days" is one byte past
    // their start. The first piece ends with byte one, the second piece is byte two alone, and the
    // third brings the rest and the line feed.
    const qsizetype cut = line.indexOf("/7Days") - 5; // inside the first character of 玩家
    append(logPath, line.left(cut));
    w.settle();
    append(logPath, line.mid(cut, 1));
    w.settle();
    QCOMPARE(s.userData.size(), 0);
    append(logPath, line.mid(cut + 1));
    w.settle();
    QCOMPARE(s.userData.size(), 1);
    QCOMPARE(s.userData.at(0).at(0).toString(), QStringLiteral("/home/玩家/7DaysToDie"));

    // A last line without line feed is never tested.
    append(logPath, "INF [LoadSaveGame] Loading existing save game 'S' in world 'W'");
    w.settle();
    QCOMPARE(s.autoLoad.size(), 0);
    append(logPath, "\n");
    w.settle();
    QCOMPARE(s.autoLoad.size(), 1);
    // Checked again at the end: the later polls must not report the earlier lines a second time.
    QCOMPARE(s.version.size(), 1);
    QCOMPARE(s.userData.size(), 1);
    QCOMPARE(s.finished.size(), 0);
    w.stop();
    QVERIFY(!w.isWatching());
}

void TestLogWatcher::brokenSequenceCutBetweenReads() {
    // A line ending in half a character, its line feed in the next read: the next line must stay
    // a line of its own (here one the command-line echo rule would otherwise swallow).
    Watch w;
    w.start(logPath, 60000);
    // The two bytes at the end begin a three-byte character whose last byte never comes. If the
    // decoder let them swallow the line feed that opens the next read, both lines would become one
    // command-line echo and autoLoadResult would not be sent.
    append(logPath, "INF Command line: -LoadSaveGame \xe7\x8e");
    w.settle();
    append(logPath, "\nINF [LoadSaveGame] Loading existing save game 'S' in world 'W'\n");
    w.settle();
    QCOMPARE(w.s.autoLoad.size(), 1);
    QCOMPARE(w.s.autoLoad.at(0).at(0).toBool(), true);
    w.stop();
}

// Rows for the two signals that are sent at most once per watch. The expected text keeps the
// spelling found in the log; only what surrounds it is cut.
void TestLogWatcher::reportedOnce_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("userData"); // which signal: user-data folder, else version
    QTest::addColumn<QString>("text");  // empty: no signal
    // The line names a version twice. The first one counts, together with its build in
    // parentheses.
    QTest::newRow("game version line")
        << QByteArray("2026-01-01T10:00:00 0.042 INF Version: V 1.4 (b8) Compatibility Version: "
                      "V 1.4, Build: Windows 64 Bit\n")
        << false << "V 1.4 (b8)";
    QTest::newRow("alpha") << QByteArray("Version: Alpha 21.2 (b14) Compatibility\n") << false
                           << "Alpha 21.2 (b14)";
    QTest::newRow("no build, any case") << QByteArray("VERSION:v1.4 more\n") << false << "v1.4";
    // Blanks after the colon are dropped, those between number and build are kept, and text
    // directly behind the closing parenthesis does no harm.
    QTest::newRow("spaced build suffix")
        << QByteArray("Version:  V2.0  (b295)x\n") << false << "V2.0  (b295)";
    QTest::newRow("only the first version")
        << QByteArray("Version: V 1.4 (b8)\nVersion: V 2.0 (b1)\n") << false << "V 1.4 (b8)";
    // A number with neither V nor Alpha in front yields no signal, unlike the rows above.
    QTest::newRow("bare number is no version") << QByteArray("Version: 1.4\n") << false << "";
    // The carriage return belongs to the line end and must not stay in the path.
    QTest::newRow("windows line end")
        << QByteArray("INF UserDataFolder: C:/Users/p/AppData/Roaming/7DaysToDie\r\n") << true
        << "C:/Users/p/AppData/Roaming/7DaysToDie";
    // Blanks inside a folder name are kept and those at its end are cut. The second folder line
    // comes too late to be reported.
    QTest::newRow("trailing blanks, only the first folder")
        << QByteArray("userdatafolder:/a b/c   \nUserDataFolder: /other\n") << true << "/a b/c";
    // The byte ff cannot occur in UTF-8. It turns into U+FFFD and the rest of the path is still
    // reported.
    QTest::newRow("invalid byte becomes a replacement")
        << QByteArray("UserDataFolder: /a\xff/b\n") << true << QStringLiteral("/a\uFFFD/b");
}

void TestLogWatcher::reportedOnce() {
    QFETCH(QByteArray, log);
    QFETCH(bool, userData);
    QFETCH(QString, text);
    Watch w;
    w.readWhole(logPath, log);
    // Exactly one of the two signals is examined per row; the other one is not checked.
    const QSignalSpy& spy = userData ? w.s.userData : w.s.version;
    QCOMPARE(spy.size(), text.isEmpty() ? 0 : 1);
    if (!text.isEmpty())
        QCOMPARE(spy.at(0).at(0).toString(), text);
}

void TestLogWatcher::autoLoad_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("detail");
    // Holds both the [LoadSaveGame] tag and the phrase "does not exist", so it would count as a
    // failed load if command-line echoes were not passed over first.
    const QByteArray echo = "INF Command line arguments: 7DaysToDie.exe -logfile x.log "
                            "-LoadSaveGame=true -GameWorld=W -GameName=S [LoadSaveGame] does not "
                            "exist\n";
    // The watcher's own message, saying that this game version does not support the option and the
    // save must be picked in the main menu. In the other deciding rows the detail is the log line
    // itself.
    const QString unsupported =
        QStringLiteral("该游戏版本不支持 -LoadSaveGame，需在主菜单手动选择存档");

    QTest::newRow("echo decides nothing") << echo << 0 << false << "";
    QTest::newRow("echo, then loaded")
        << echo + "INF [LoadSaveGame] Loading existing save game 'S'\n"
        << 1 << true << "INF [LoadSaveGame] Loading existing save game 'S'";
    // Tag and phrase match in any case, while the detail repeats the line as it was written.
    QTest::newRow("mixed case") << QByteArray("[loadSAVEgame] LOADING Existing Save GAME S\n") << 1
                                << true << "[loadSAVEgame] LOADING Existing Save GAME S";
    QTest::newRow("new save") << QByteArray("[LoadSaveGame] Creating new save game S\n") << 1
                              << true << "[LoadSaveGame] Creating new save game S";
    QTest::newRow("missing") << QByteArray("ERR [LoadSaveGame] Save S does not exist\n") << 1
                             << false << "ERR [LoadSaveGame] Save S does not exist";
    QTest::newRow("archived") << QByteArray("[LoadSaveGame] Can not load archived save S\n") << 1
                              << false << "[LoadSaveGame] Can not load archived save S";
    QTest::newRow("automation failed") << QByteArray("[LoadSaveGame] Failed to automate loading\n")
                                       << 1 << false << "[LoadSaveGame] Failed to automate loading";
    // A tagged line without a known phrase decides nothing and leaves the result open for a later
    // line.
    QTest::newRow("undecided, then loaded")
        << QByteArray("[LoadSaveGame] preparing\n[LoadSaveGame] Loading existing save game\n") << 1
        << true << "[LoadSaveGame] Loading existing save game";
    // The first decision is final, so the failure on the second line changes neither count nor
    // detail.
    QTest::newRow("contradiction ignored")
        << QByteArray("[LoadSaveGame] Loading existing save game S\n"
                      "[LoadSaveGame] Save S does not exist\n")
        << 1 << true << "[LoadSaveGame] Loading existing save game S";
    // The warning already decides for failure, so the load message after it is ignored.
    QTest::newRow("option unknown to the game")
        << QByteArray("WRN Command line argument LoadSaveGame is not a ConfigFile property\n"
                      "[LoadSaveGame] Loading existing save game\n")
        << 1 << false << unsupported;
    // The phrase alone is not enough; the tag has to be on the same line.
    QTest::newRow("phrase without the tag")
        << QByteArray("Loading existing save game S\n") << 0 << false << "";
}

void TestLogWatcher::autoLoad() {
    QFETCH(QByteArray, log);
    QFETCH(int, count);
    QFETCH(bool, ok);
    QFETCH(QString, detail);
    Watch w;
    Spies& s = w.s;
    w.start(logPath, 60000);
    // One line per poll, so a later line cannot overtake an earlier decision.
    for (const QByteArray& line : log.split('\n')) {
        // The split leaves an empty piece behind the last line feed. Nothing is written for it,
        // but the poll still runs and must not add a signal.
        if (!line.isEmpty())
            append(logPath, line + '\n');
        w.settle();
    }
    QCOMPARE(s.autoLoad.size(), count);
    // In rows with count 0 the ok and detail columns are only fillers and are not compared.
    if (count) {
        QCOMPARE(s.autoLoad.at(0).at(0).toBool(), ok);
        QCOMPARE(s.autoLoad.at(0).at(1).toString(), detail);
    }
}

void TestLogWatcher::worldMismatchEveryTime() {
    // The two lines share just the phrase "loaded world file from different version", in different
    // case and with different text around it. Both arrive in one read, and each is reported whole,
    // in log order and without its line feed.
    const QByteArray a = "WRN Loaded world file from different version: Navezgane";
    const QByteArray b = "loaded WORLD file from different version (2)";
    Watch w;
    Spies& s = w.s;
    w.readWhole(logPath, a + "\n" + b + "\n");
    QCOMPARE(s.mismatch.size(), 2);
    QCOMPARE(s.mismatch.at(0).at(0).toString(), QString::fromLatin1(a));
    QCOMPARE(s.mismatch.at(1).at(0).toString(), QString::fromLatin1(b));
}

void TestLogWatcher::timeLimit() {
    // The first poll at or after the limit ends watching, whether the file exists or not.
    for (bool withFile : {false, true}) {
        if (withFile)
            append(logPath, "Version: V 1.4\n");
        Watch w;
        Spies& s = w.s;
        // A start time other than 0 shows that the limit counts from start(): 1000 + 300 = 1300,
        // so 1299 still watches and 1300 ends it.
        w.now = 1000;
        w.start(logPath, 300);
        w.now = 1299;
        w.settle();
        QVERIFY(w.isWatching());
        QCOMPARE(s.version.size(), withFile ? 1 : 0);
        w.now = 1300;
        w.settle();
        QCOMPARE(s.finished.size(), 1);
        QVERIFY(!w.isWatching());
        w.settle(); // ended: a poll does nothing
        QCOMPARE(s.finished.size(), 1);
    }
    // Once with the real timer and clock, waiting on the signal.
    {
        LogWatcher w;
        Spies s(&w);
        // Started before the watcher, so the time measured here covers the watcher's whole run and
        // should reach the full 1500 milliseconds.
        QElapsedTimer clock;
        clock.start();
        w.start(logPath, 1500);
        // Runs the event loop that the watcher's timer needs and returns as soon as the signal
        // comes; 30000 is only the upper bound.
        QVERIFY(s.finished.wait(30000));
        QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!w.isWatching());
    }
    // stop() ends quietly: no poll after it, not even one past the limit.
    Watch w;
    Spies& s = w.s;
    w.start(logPath, 100);
    w.stop();
    // Far past the limit of 100 counted from 0, so a watcher still active would send finished
    // here.
    w.now = 1000;
    w.settle();
    QCOMPARE(s.finished.size(), 0);
    QVERIFY(!w.isWatching());
}

// A path that exists but cannot be opened ends the watch by the first poll, whereas a missing file
// is waited for until the time limit.
void TestLogWatcher::unopenableFileEndsAtOnce() {
    QVERIFY(QDir().mkpath(logPath)); // a folder of that name exists but is no readable file
    Watch w;
    Spies& s = w.s;
    w.start(logPath, 60000);
    w.settle();
    QCOMPARE(s.finished.size(), 1);
    QVERIFY(!w.isWatching());
}

void TestLogWatcher::restartForgetsOldFile() {
    const QString other = logPath + QStringLiteral(".second");
    // The last version has no line feed and stays pending. Joined to the second file's " (b1)" it
    // would read "V 9.9 (b1)" and be reported ahead of "V 2.0 (b295)".
    append(logPath, "Version: V 1.4 (b8)\nUserDataFolder: /first\nVersion: V 9.9");
    Watch w;
    Spies& s = w.s;
    w.start(logPath, 60000);
    w.settle();
    QCOMPARE(s.version.size(), 1);

    // The first file's unfinished line must not join the second file's first line; the flags
    // start afresh.
    append(other, " (b1)\nVersion: V 2.0 (b295)\nUserDataFolder: /second\n");
    w.start(other, 60000);
    w.settle();
    // The spies are not cleared by start(), so 2 means one report from each file.
    QCOMPARE(s.version.size(), 2);
    QCOMPARE(s.version.at(1).at(0).toString(), QStringLiteral("V 2.0 (b295)"));
    QCOMPARE(s.userData.size(), 2);
    QCOMPARE(s.userData.at(1).at(0).toString(), QStringLiteral("/second"));
    // The old file is no longer read.
    append(logPath, "\n[LoadSaveGame] Loading existing save game\n");
    w.settle();
    QCOMPARE(s.autoLoad.size(), 0);
}

// The rows compare path text only; none of them creates a folder.
void TestLogWatcher::hostPaths_data() {
    QTest::addColumn<QString>("game");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("host");
    const QString pfx = QStringLiteral("/home/u/.steam/steam/steamapps/compatdata/251570/pfx");
    // Drive C: maps to drive_c inside the prefix, and backslashes become slashes.
    QTest::newRow("C: with backslashes")
        << R"(C:\users\steamuser\AppData\Roaming\7DaysToDie)" << pfx
        << pfx + "/drive_c/users/steamuser/AppData/Roaming/7DaysToDie";
    // The drive letter matches in either case, and a slash at the end is dropped.
    QTest::newRow("c: with slashes") << "c:/users/u/AppData/Roaming/7DaysToDie/" << pfx
                                     << pfx + "/drive_c/users/u/AppData/Roaming/7DaysToDie";
    // A bare drive gives the drive folder without a slash behind it.
    QTest::newRow("drive root") << "C:" << pfx << pfx + "/drive_c";
    // Z: stands for the whole host file system, so the prefix does not appear in the result.
    QTest::newRow("Z: is the file-system root")
        << R"(Z:\home\u\.local\share\7DaysToDie)" << pfx << "/home/u/.local/share/7DaysToDie";
    // Drives other than C: and Z: go through dosdevices, where the letter is in lower case: D:
    // becomes d:.
    QTest::newRow("other drive through dosdevices")
        << "D:/Games/7DTD" << pfx << pfx + "/dosdevices/d:/Games/7DTD";
    QTest::newRow("native path unchanged")
        << "/home/u/.local/share/7DaysToDie" << pfx << "/home/u/.local/share/7DaysToDie";
    // Without a prefix the text comes back as it is, backslashes included.
    QTest::newRow("no prefix: unchanged") << R"(C:\Users\u\AppData\Roaming\7DaysToDie)"
                                          << ""
                                          << R"(C:\Users\u\AppData\Roaming\7DaysToDie)";
    // Only a single letter before the colon makes a drive.
    QTest::newRow("not a drive") << "CC:/x" << pfx << "CC:/x";
}

void TestLogWatcher::hostPaths() {
    QFETCH(QString, game);
    QFETCH(QString, prefix);
    QFETCH(QString, host);
    QCOMPARE(hostPathInPrefix(game, prefix), host);
}

// The Windows build under Wine or Proton prints its user-data folder as a Windows path.
void TestLogWatcher::userDataInPrefix() {
    Watch w;
    append(logPath, "INF UserDataFolder: C:/users/steamuser/AppData/Roaming/7DaysToDie\n");
    // The prefix is given per start, and the folder is mapped into it before the signal is sent.
    w.start(logPath, 60000, QStringLiteral("/p/pfx"));
    w.settle();
    QCOMPARE(w.s.userData.size(), 1);
    QCOMPARE(w.s.userData.at(0).at(0).toString(),
             QStringLiteral("/p/pfx/drive_c/users/steamuser/AppData/Roaming/7DaysToDie"));
    // A new start without a prefix reports the text as printed.
    const QString second = logPath + QStringLiteral(".2");
    append(second, "INF UserDataFolder: C:/users/steamuser/AppData/Roaming/7DaysToDie\n");
    // Leaving the prefix out must clear the earlier one; if it were kept, this path would be
    // mapped under /p/pfx again.
    w.start(second, 60000);
    w.settle();
    QCOMPARE(w.s.userData.size(), 2);
    QCOMPARE(w.s.userData.at(1).at(0).toString(),
             QStringLiteral("C:/users/steamuser/AppData/Roaming/7DaysToDie"));
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
QUILL_TEST_MAIN_CORE(TestLogWatcher)
#include "test_logwatcher.moc"
