/*
 * Feeds edited Steam manifest texts through the parser and then through the functions that decide
 * on the result: whether a snapshot is blocked, whether an update is pending, whether the game
 * changed during a copy, and which notice to show. The helpers derive manifests from the fixtures
 * by replacing single values, so a row differs from its base only in the keys it names. A slot
 * ending in _data fills a table, and QTest runs the slot of the same name once per row, fetching
 * the columns by name. The last test works on library folders on disk instead of on text.
 */
#include "quilltest.h"

#include "library/SteamAppState.h"
#include "steammanifests.h"

#include <QDateTime>
#include <QTemporaryDir>

using SteamFixtures::newLayout;
using SteamFixtures::oldLayout;
using SteamFixtures::withBranch;
using SteamFixtures::withValue;

// QTest finds the slots through the meta-object, so the .moc include at the end has to stay: with
// Q_OBJECT in a .cpp file the class does not link without it.
class TestSteamAppState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parses_data();
    void parses();
    void changeDuringCopy_data();
    void changeDuringCopy();
    void notices_data();
    void notices();
    void manifestsOfEveryLibrary();
};

namespace {

// TargetBuildID moves to 15000001 while buildid stays 14812345, the build still on disk.
// StateFlags 6 is 4 + 2, so the 4 of an up-to-date game stays set beside the update bit.
// AutoUpdateBehavior goes from 1 to 0, which makes the notice add its advice on the update
// setting.
QString pendingUpdate() {
    QString text = withValue(newLayout(), QStringLiteral("StateFlags"), QStringLiteral("6"));
    text = withValue(text, QStringLiteral("TargetBuildID"), QStringLiteral("15000001"));
    text = withValue(text, QStringLiteral("BytesToDownload"), QStringLiteral("123456789"));
    return withValue(text, QStringLiteral("AutoUpdateBehavior"), QStringLiteral("0"));
}

// Target, download size and update setting carry over from the pending manifest. 1026 is 1024 + 2,
// without the 4, and 50000000 of 123456789 bytes have arrived.
QString runningUpdate() {
    QString text = withValue(pendingUpdate(), QStringLiteral("StateFlags"), QStringLiteral("1026"));
    return withValue(text, QStringLiteral("BytesDownloaded"), QStringLiteral("50000000"));
}

QString scheduledUpdate() {
    return withValue(newLayout(), QStringLiteral("ScheduledAutoUpdate"),
                     QStringLiteral("1767225600"));
}

// "build|target|flags|toDownload|downloaded|auto|scheduled|lastUpdated|user|mounted|hasMounted"
QString summary(const SteamAppState& s) {
    // One string lets a single QCOMPARE cover eleven fields and print both sides on failure. The
    // dash keeps a missing StateFlags apart from a present 0, which matters because 0 blocks a
    // snapshot and a missing key does not.
    return QStringList{s.buildId,
                       s.targetBuildId,
                       s.hasStateFlags ? QString::number(s.stateFlags) : QStringLiteral("-"),
                       QString::number(s.bytesToDownload),
                       QString::number(s.bytesDownloaded),
                       QString::number(s.autoUpdateBehavior),
                       QString::number(s.scheduledAutoUpdate),
                       QString::number(s.lastUpdated),
                       s.userBetaKey,
                       s.mountedBetaKey,
                       s.hasMountedConfig ? QStringLiteral("m") : QString()}
        .join(QLatin1Char('|'));
}

// Text alone cannot say that a file was read, so the flag is set here. With found false, the
// checks for a blocked snapshot and a pending update answer no, whatever the fields hold.
SteamAppState found(const QString& text) {
    SteamAppState state = parseSteamAppState(text);
    state.found = true;
    return state;
}

// One version per build; "~" marks the Steam folder itself registered for display.
VersionLibrary libraryWith(const QStringList& builds) {
    VersionLibrary library;
    for (const QString& build : builds) {
        VersionInfo version;
        version.volatileSource = build.startsWith(QLatin1Char('~'));
        // mid(1) drops the mark: "~14812345" becomes build 14812345 with id "steam", while
        // "802547" serves as both id and build.
        version.steamBuildId = version.volatileSource ? build.mid(1) : build;
        version.id = version.volatileSource ? QStringLiteral("steam") : build;
        library.versions.append(version);
    }
    return library;
}

} // namespace

void TestSteamAppState::parses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("pending");

    // User branch alpha16 beside an empty mounted branch would look like an unfinished switch, but
    // this layout has no mounted config (no m at the end), so there is nothing to compare and
    // neither answer is true.
    QTest::newRow("old client, its branch in lower case")
        << oldLayout() << "802547||4|0|0|0|0|1446051011|alpha16||" << false << false;
    QTest::newRow("current client, up to date")
        << newLayout() << "14812345|14812345|4|0|0|1|0|1719331200|||m" << false << false;
    QTest::newRow("a branch")
        << withBranch(newLayout(), "latest_experimental", "latest_experimental")
        << "14812345|14812345|4|0|0|1|0|1719331200|latest_experimental|latest_experimental|m"
        << false << false;
    // Flags, build and target are those of an up-to-date game. The requested branch differing from
    // the empty mounted one is the sole sign, and it both blocks and counts as pending.
    QTest::newRow("branch switch not downloaded yet")
        << withBranch(newLayout(), "latest_experimental", QString())
        << "14812345|14812345|4|0|0|1|0|1719331200|latest_experimental||m" << true << true;
    // An empty requested branch and a mounted "public" must compare equal, or a game on the
    // default branch would seem to be switching for good.
    QTest::newRow("\"public\" is the default branch")
        << withBranch(newLayout(), QString(), "public")
        << "14812345|14812345|4|0|0|1|0|1719331200||public|m" << false << false;
    QTest::newRow("update pending, nothing downloaded yet")
        << pendingUpdate() << "14812345|15000001|6|123456789|0|0|0|1719331200|||m" << false << true;
    QTest::newRow("update running")
        << runningUpdate() << "14812345|15000001|1026|123456789|50000000|0|0|1719331200|||m" << true
        << true;
    QTest::newRow("update paused")
        << withValue(runningUpdate(), "StateFlags", "518")
        << "14812345|15000001|518|123456789|50000000|0|0|1719331200|||m" << true << true;
    // Flags 4 look up to date. The 50000000 bytes already downloaded are what blocks here, since a
    // differing target alone does not, as the row with nothing downloaded yet shows.
    QTest::newRow("download begun, no update bit")
        << withValue(runningUpdate(), "StateFlags", "4")
        << "14812345|15000001|4|123456789|50000000|0|0|1719331200|||m" << true << true;
    QTest::newRow("update queued (newer clients)")
        << withValue(newLayout(), "StateFlags", "12")
        << "14812345|14812345|12|0|0|1|0|1719331200|||m" << false << true;
    QTest::newRow("scheduled auto-update")
        << scheduledUpdate() << "14812345|14812345|4|0|0|1|1767225600|1719331200|||m" << false
        << true;
    QTest::newRow("files missing")
        << withValue(newLayout(), "StateFlags", "36")
        << "14812345|14812345|36|0|0|1|0|1719331200|||m" << true << false;
    QTest::newRow("not fully installed")
        << withValue(newLayout(), "StateFlags", "0") << "14812345|14812345|0|0|0|1|0|1719331200|||m"
        << true << false;
    // An absent StateFlags leaves hasStateFlags false, hence the dash. It must not be taken for 0,
    // or a manifest without the key would be blocked like a game that is not fully installed.
    QTest::newRow("missing keys: no StateFlags, no TargetBuildID, no buildid")
        << withValue(withValue(withValue(newLayout(), "StateFlags", ""), "TargetBuildID", ""),
                     "buildid", "")
        << "||-|0|0|1|0|1719331200|||m" << false << false;
    QTest::newRow("target 0: no newer build known")
        << withValue(newLayout(), "TargetBuildID", "0") << "14812345|0|4|0|0|1|0|1719331200|||m"
        << false << false;
    QTest::newRow("spaces instead of tabs, CRLF")
        << QString(newLayout())
               .replace(QStringLiteral("\t\t\""), QStringLiteral("  \""))
               .replace(QStringLiteral("\n"), QStringLiteral("\r\n"))
        << "14812345|14812345|4|0|0|1|0|1719331200|||m" << false << false;
    // The text ends without its closing braces. Keys before the cut keep their values, while those
    // after it show their defaults: an empty target, -1 for the update setting and no m.
    QTest::newRow("cut off after the build")
        << newLayout().left(newLayout().indexOf(QStringLiteral("\t\"LastOwner\"")))
        << "14812345||4|0|0|-1|0|1719331200|||" << false << false;
}

void TestSteamAppState::parses() {
    QFETCH(QString, text);
    QFETCH(QString, fields);
    QFETCH(bool, blocked);
    QFETCH(bool, pending);
    const SteamAppState state = found(text);
    QCOMPARE(summary(state), fields);
    QCOMPARE(steamSnapshotBlocker(state),
             blocked
                 ? QStringLiteral("Steam 正在更新游戏，快照会混入两个构建的文件；请等待更新完成")
                 : QString());
    QCOMPARE(steamUpdatePending(state), pending);
    // A file never read stops nothing.
    SteamAppState unread = state;
    // The copy keeps the fields as parsed, so the rows with blocked or pending true show that
    // found alone silences both checks.
    unread.found = false;
    QVERIFY(steamSnapshotBlocker(unread).isEmpty());
    QVERIFY(!steamUpdatePending(unread));
}

void TestSteamAppState::changeDuringCopy_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after"); // empty: the manifest was gone
    QTest::addColumn<QString>("error");
    const QString mixed =
        QStringLiteral("复制期间 Steam 更改了游戏（%1），快照会混入两个构建的文件，已删除；"
                       "请等待更新完成后重新导入");
    QTest::newRow("unchanged") << newLayout() << newLayout() << QString();
    QTest::newRow("an update announced only") << newLayout() << pendingUpdate() << QString();
    QTest::newRow("schedule moved") << scheduledUpdate() << newLayout() << QString();
    QTest::newRow("update started")
        << pendingUpdate() << runningUpdate() << mixed.arg(QStringLiteral("更新状态已改变"));
    // Neither end looks busy: both have flags 4 and nothing downloaded. Only buildid and
    // LastUpdated betray that an update ran from start to end while files were being copied.
    QTest::newRow("update came and went")
        << newLayout()
        << withValue(withValue(newLayout(), "buildid", "15000001"), "LastUpdated", "1719999999")
        << mixed.arg(QStringLiteral("build 14812345 → 15000001"));
    // buildid stays 14812345 and the switch is complete, so comparing builds or looking for a
    // running update would miss it. The branch keys have to be compared too.
    QTest::newRow("branch switched")
        << newLayout() << withBranch(newLayout(), "latest_experimental", "latest_experimental")
        << mixed.arg(QStringLiteral("更新状态已改变"));
    QTest::newRow("manifest gone")
        << newLayout() << QString() << mixed.arg(QStringLiteral("更新状态已改变"));
}

void TestSteamAppState::changeDuringCopy() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, error);
    // An empty text becomes a default state instead of going through found(), which would mark it
    // as read and hide that the manifest had vanished.
    QCOMPARE(steamChangeDuringCopy(found(before), after.isEmpty() ? SteamAppState() : found(after)),
             error);
    // A copy from outside Steam has nothing to compare.
    QVERIFY(steamChangeDuringCopy(SteamAppState(), SteamAppState()).isEmpty());
}

void TestSteamAppState::notices_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("builds");
    QTest::addColumn<QString>("lastSeen");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown"); // the bar's text
    QTest::addColumn<QString>("seen");  // what is remembered as seen
    QTest::addColumn<bool>("blocked");

    const QString before = QStringLiteral(
        "Steam 即将把游戏从 build 14812345 更新到 %1（分支 %2）。现在快照当前版本？");
    const QString howTo =
        QStringLiteral("\n若想只在启动游戏时更新：在 Steam 库中右键游戏 →“属性”→“更新”，"
                       "把“自动更新”设为“仅在我启动游戏时更新此游戏”。");
    const QString refused =
        QStringLiteral("\nSteam 正在更新游戏，快照会混入两个构建的文件；请等待更新完成。");
    const QString after = QStringLiteral("Steam 中的游戏已更新为 build 14812345：快照为新版本？");
    const int none = SteamNotice::None;
    const int beforeKind = SteamNotice::BeforeUpdate;
    const int afterKind = SteamNotice::AfterUpdate;
    // fromSecsSinceEpoch gives local time, so the expected text is computed; a literal would hold
    // in one time zone only.
    const QString scheduledAt =
        QDateTime::fromSecsSinceEpoch(1767225600).toString(QStringLiteral("yyyy-MM-dd HH:mm"));

    QTest::newRow("first sighting is only remembered")
        << newLayout() << QStringList{"~14812345"} << "" << false << none << ""
        << "14812345" << false;
    QTest::newRow("same build as last seen")
        << newLayout() << QStringList{} << "14812345" << false << none << ""
        << "" << false;
    // "~14812345" is the Steam folder itself, which the next update overwrites, so it does not
    // count as a kept copy and the offer is still made.
    QTest::newRow("after an update") << newLayout() << QStringList{"802547", "~14812345"}
                                     << "802547" << false << afterKind << after << "" << false;
    QTest::newRow("after an update, the new build already kept")
        << newLayout() << QStringList{"14812345"} << "802547" << false << none << ""
        << "14812345" << false;
    QTest::newRow("pending, always keep updated: says how to change it")
        << pendingUpdate() << QStringList{} << "14812345" << false << beforeKind
        << before.arg(QStringLiteral("build 15000001"), QStringLiteral("public")) + howTo << ""
        << false;
    QTest::newRow("pending on a branch, muted")
        << withBranch(pendingUpdate(), "latest_experimental", "latest_experimental")
        << QStringList{} << "14812345" << true << none << ""
        << "" << false;
    QTest::newRow("pending, the build on disk already kept")
        << pendingUpdate() << QStringList{"14812345"} << "14812345" << false << none << ""
        << "" << false;
    // Target and build are equal, so no number can be named and the text speaks of a new build
    // instead. lastSeen is empty as in the first row, but here a notice is due and nothing is
    // recorded as seen.
    QTest::newRow("scheduled, no target known")
        << scheduledUpdate() << QStringList{} << "" << false << beforeKind
        << before.arg(QStringLiteral("新的构建"), QStringLiteral("public")) +
               QStringLiteral("\nSteam 计划于 %1 自动更新。").arg(scheduledAt)
        << "" << false;
    QTest::newRow("running: offered, snapshot refused")
        << runningUpdate() << QStringList{} << "14812345" << false << beforeKind
        << before.arg(QStringLiteral("build 15000001"), QStringLiteral("public")) + howTo + refused
        << "" << true;
    QTest::newRow("branch switch pending")
        << withBranch(newLayout(), "latest_experimental", QString()) << QStringList{} << "14812345"
        << false << beforeKind
        << before.arg(QStringLiteral("新的构建"), QStringLiteral("latest_experimental")) + refused
        << "" << true;
    // Build 14812345 differs from the last seen 802547, which would otherwise bring the offer
    // after an update. Flags 36 block the snapshot, so the offer is held back and the build is not
    // recorded as seen either.
    QTest::newRow("files missing after an update: nothing offered")
        << withValue(newLayout(), "StateFlags", "36") << QStringList{} << "802547" << false << none
        << ""
        << "" << true;
}

void TestSteamAppState::notices() {
    QFETCH(QString, text);
    QFETCH(QStringList, builds);
    QFETCH(QString, lastSeen);
    QFETCH(bool, muted);
    QFETCH(int, kind);
    QFETCH(QString, shown);
    QFETCH(QString, seen);
    QFETCH(bool, blocked);
    const SteamAppState state = found(text);
    const VersionLibrary library = libraryWith(builds);
    // The form of muteKey is left to the library: a first call with an empty list supplies it, and
    // the second call must then stay silent.
    QStringList mutedKeys;
    if (muted)
        mutedKeys.append(steamUpdateNotice(state, library, lastSeen, {}).muteKey);
    const SteamNotice notice = steamUpdateNotice(state, library, lastSeen, mutedKeys);
    QCOMPARE(int(notice.kind), kind);
    QCOMPARE(notice.text, shown);
    QCOMPARE(notice.seenBuild, seen);
    QCOMPARE(!notice.blocked.isEmpty(), blocked);
    if (kind == SteamNotice::BeforeUpdate) {
        // Muting holds for one build and target: a newer target is offered again.
        const SteamAppState newer = found(withValue(text, "TargetBuildID", "15000002"));
        // The key of the first notice is passed as muted. With the target moved on, for instance
        // from 15000001 to 15000002, the key has to differ, otherwise one mute would silence later
        // updates too.
        const SteamNotice again = steamUpdateNotice(newer, library, lastSeen, {notice.muteKey});
        QCOMPARE(int(again.kind), int(SteamNotice::BeforeUpdate));
        QVERIFY(again.muteKey != notice.muteKey);
    }
}

void TestSteamAppState::manifestsOfEveryLibrary() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString client = tmp.filePath(QStringLiteral("home/.local/share/Steam"));
    const QString second = tmp.filePath(QStringLiteral("Games/SteamLibrary"));
    const QString third = tmp.filePath(QStringLiteral("Other Library"));
    QVERIFY(SteamFixtures::writeManifest(client, newLayout()));
    QVERIFY(SteamFixtures::writeManifest(second, pendingUpdate()));
    QVERIFY(QDir().mkpath(third + QStringLiteral("/steamapps"))); // no game in it
    QFile vdf(client + QStringLiteral("/steamapps/libraryfolders.vdf"));
    QVERIFY(vdf.open(QIODevice::WriteOnly));
    vdf.write(QStringLiteral("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"%1\"\n\t}\n"
                             "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%2\"\n\t}\n\t\"2\"\n\t{\n"
                             "\t\t\"path\"\t\t\"%3\"\n\t}\n}\n")
                  .arg(client, second, third)
                  .toUtf8());
    // Closing flushes the buffered text; the lookups below open the file by its path and could
    // otherwise find it empty.
    vdf.close();
    const QString suffix = QStringLiteral("/steamapps/appmanifest_251570.acf");

    // From the configured game folder in the client's library: its vdf names the second one.
    const QString game = client + QStringLiteral("/steamapps/common/7 Days To Die");
    const QStringList fromFolder = steamAppManifests({game, game + QStringLiteral("/")}, QString());
    QCOMPARE(fromFolder, (QStringList{client + suffix, second + suffix}));
    // From the home folder alone, and both ways at once: each manifest once.
    const QString home = tmp.filePath(QStringLiteral("home"));
    QCOMPARE(steamAppManifests({}, home), fromFolder);
    QCOMPARE(steamAppManifests({game, QStringLiteral("/elsewhere/7 Days To Die")}, home),
             fromFolder);

    const SteamAppState state = readSteamAppManifest(fromFolder.at(1));
    QVERIFY(state.found);
    QCOMPARE(state.targetBuildId, QStringLiteral("15000001"));
    // The game folder is worked out from the state alone, so the state has to carry the place its
    // manifest was read from.
    QCOMPARE(steamGameDirOf(state), second + QStringLiteral("/steamapps/common/7 Days To Die"));
    QCOMPARE(readSteamAppState(game), readSteamAppManifest(client + suffix));
    QVERIFY(!readSteamAppState(tmp.filePath(QStringLiteral("Games/7 Days To Die"))).found);
}

QUILL_TEST_MAIN_CORE(TestSteamAppState)
#include "test_steamappstate.moc"
