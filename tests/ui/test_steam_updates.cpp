// Steam's updates seen through the real window: the bar before an update and after one, their
// "不再提醒此构建", the snapshot offered from the bar, the refusal while Steam updates, the build
// shown per version, and the settings and library files left byte for byte as they were.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"
#include "app/AppConfig.h"
#include "app/AppPaths.h"
#include "quilltest.h"
#include "steammanifests.h"
#include "ui/MainWindow.h"
#include "ui/SteamUpdateBar.h"
#include "ui/WindowState.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using SteamFixtures::newLayout;
using SteamFixtures::withBranch;
using SteamFixtures::withValue;

namespace {

// Starts from the manifest of newLayout() and changes three values. The other values stay, which
// is why the tests expect build 14812345 on disk and, unless withBranch is applied, branch public.
// Tests that need another target or state wrap this result in a further withValue.
QString pendingUpdate() {
    QString text = withValue(newLayout(), QStringLiteral("StateFlags"), QStringLiteral("6"));
    text = withValue(text, QStringLiteral("TargetBuildID"), QStringLiteral("15000001"));
    return withValue(text, QStringLiteral("AutoUpdateBehavior"), QStringLiteral("0"));
}

// Begins with its own line break because the bar appends it to the offer. beforeUpdate compares
// the whole text, so a change of wording in the bar has to be made here too.
const QString kHowTo =
    QStringLiteral("\n若想只在启动游戏时更新：在 Steam 库中右键游戏 →“属性”→“更新”，"
                   "把“自动更新”设为“仅在我启动游戏时更新此游戏”。");
// Has no closing "。": the bar adds one, while the warning dialog in refusedWhileUpdating shows the
// sentence exactly as it stands here.
const QString kRefused =
    QStringLiteral("Steam 正在更新游戏，快照会混入两个构建的文件；请等待更新完成");

// A file that can't be opened gives "<missing>" and not an empty array, so a file that disappears
// during a test differs from one that was emptied.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Each test writes a profile, then Steam's manifest, and only then opens the window it examines. A
// restart is played by closing one MainWindow at the end of a block and making another in the
// next, so whatever the second one knows must have come from disk. Dialogs are declared before
// their window, which holds a pointer to them and is destroyed first.
class TestSteamUpdates : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QString steamLibrary; // holds steamapps/appmanifest_251570.acf
    QString game;         // steamapps/common/7 Days To Die
    QString root;         // the version root

    // config.json and library.json on disk, as the program finds them at start-up: the
    // snapshots have these Steam builds.
    void writeProfile(const QStringList& builds, bool steamRootSet = true) {
        AppConfig config;
        config.versionRoot = QDir::toNativeSeparators(root);
        // Without this the settings name no Steam folder, and the program has to find the manifest
        // by itself, as snapshotFromTheBar needs.
        if (steamRootSet)
            config.steamRoot = QDir::toNativeSeparators(game);
        QString error;
        QVERIFY2(saveConfig(config, &error), qPrintable(error));
        VersionLibrary library;
        library.root = config.versionRoot;
        for (const QString& build : builds) {
            // The last digit of the build makes the label and folder: 802547 gives V1.7 in "7 Days
            // To DieV1.7", with id b802547. Builds passed together must therefore end in different
            // digits, or they would share a folder.
            const QString folder = root + QStringLiteral("/7 Days To DieV1.") + build.right(1);
            QVERIFY(UiFixtures::makeGame(folder));
            VersionInfo version = UiFixtures::version(
                QStringLiteral("b") + build, QStringLiteral("V1.") + build.right(1), folder);
            // This is what the bar's answer depends on: with 802547 the library lacks Steam's
            // 14812345 and an update is worth a snapshot, with 14812345 the installed build is
            // already kept.
            version.steamBuildId = build;
            library.versions.append(version);
        }
        if (!library.versions.isEmpty())
            library.baseVersionId = library.versions.first().id;
        QVERIFY2(saveLibrary(library, &error), qPrintable(error));
        // One run first, without Steam's file: its usage scan stores its figures in the library,
        // so what follows compares against a file the program itself has written.
        ScriptedDialogs dialogs;
        // Tests write the manifest after this helper returns, so this window can't use up or mute
        // an offer that a test is waiting for.
        MainWindow window(&dialogs);
        QVERIFY(UiFixtures::settle(window));
    }

    // The zero byte marks where one file ends, so bytes moving from the end of the first to the
    // start of the second still count as a change. The WindowState file is left out on purpose:
    // muting a build may write there, but not to the settings or the library.
    QByteArray profileBytes() const {
        return bytesOf(configFilePath()) + '\0' + bytesOf(libraryFilePath(root));
    }

    static SteamUpdateBar* bar(const MainWindow& window) {
        return window.findChild<SteamUpdateBar*>(QStringLiteral("steamUpdateBar"));
    }
    // An empty result means the bar is hidden, so comparing with QString() checks visibility and
    // not just the label. isVisibleTo asks about the bar relative to the window, so the answer
    // does not depend on the window itself being on screen.
    static QString barText(const MainWindow& window) {
        return bar(window)->isVisibleTo(&window)
                   ? UiFixtures::label(window, QStringLiteral("steamUpdateLabel"))->text()
                   : QString();
    }
    static QPushButton* barButton(const MainWindow& window, const QString& name) {
        return UiFixtures::namedButton(window, name);
    }

private Q_SLOTS:
    void init() {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        steamLibrary = tmp->filePath(QStringLiteral("SteamLibrary"));
        // The game must lie in steamapps/common of the same library that holds the manifest, since
        // the program gets from one to the other.
        game = steamLibrary + QStringLiteral("/steamapps/common/7 Days To Die");
        root = tmp->filePath(QStringLiteral("versions"));
        QVERIFY(UiFixtures::makeGame(game, {{QStringLiteral("Data/Config/items.xml"), 500, 2}}));
        // A build muted by an earlier test would otherwise stay muted here; the tests share target
        // 15000001.
        QFile::remove(WindowState::filePath());
    }
    // Qt Test runs this after a failed test as well. Dropping tmp deletes the game and the version
    // root, but the two files below lie outside it and are removed one by one.
    void cleanup() {
        tmp.reset();
        QFile::remove(configFilePath());
        QFile::remove(WindowState::filePath());
    }

    void beforeUpdate() {
        writeProfile({QStringLiteral("802547")});
        QVERIFY(SteamFixtures::writeManifest(steamLibrary, pendingUpdate()));
        // Taken after writeProfile has had its own run, and compared at the very end, so it covers
        // both windows, the mute and the rescan.
        const QByteArray profile = profileBytes();
        const QString offer = QStringLiteral("Steam 即将把游戏从 build 14812345 更新到 build %1"
                                             "（分支 public）。现在快照当前版本？");
        {
            ScriptedDialogs dialogs;
            MainWindow window(&dialogs);
            window.show();
            // The manifest is read some time after the window opens, so the text is polled for up
            // to ten seconds. The comparison is exact: offer, target build and how-to.
            QTRY_COMPARE_WITH_TIMEOUT(barText(window), offer.arg("15000001") + kHowTo, 10000);
            QPushButton* snapshot = barButton(window, QStringLiteral("steamSnapshotButton"));
            QCOMPARE(snapshot->text(), QStringLiteral("快照当前版本"));
            QVERIFY(snapshot->isEnabled());
            QCOMPARE(barButton(window, QStringLiteral("steamMuteButton"))->text(),
                     QStringLiteral("不再提醒此构建"));

            // The bar has to go at once, with no waiting, and must then stay away when a rescan
            // reads the same manifest again.
            QTest::mouseClick(barButton(window, QStringLiteral("steamMuteButton")), Qt::LeftButton);
            QCOMPARE(barText(window), QString());
            UI_WAIT_IDLE(window);
            window.refreshAndScan(); // F5
            UI_WAIT_IDLE(window);
            QCOMPARE(barText(window), QString());
        }
        {
            // Muted across a restart too.
            ScriptedDialogs dialogs;
            MainWindow window(&dialogs);
            window.show();
            QVERIFY(UiFixtures::settle(window));
            // Checked after settle, when the start-up work is over; an earlier check could pass
            // simply because nothing had been read yet.
            QCOMPARE(bar(window)->notice().kind, SteamNotice::None);

            // Steam replaces its file: a newer target is a new offer, and the watch survives
            // the replacement for the next one (the update starting: no snapshot now).
            QVERIFY(SteamFixtures::writeManifest(
                steamLibrary, withValue(pendingUpdate(), QStringLiteral("TargetBuildID"),
                                        QStringLiteral("15000002"))));
            QTRY_COMPARE_WITH_TIMEOUT(barText(window), offer.arg("15000002") + kHowTo, 10000);
            // The target stays 15000002 and only StateFlags changes, so the offer keeps its
            // wording and the refusal is added on a line of its own.
            QVERIFY(SteamFixtures::writeManifest(
                steamLibrary, withValue(withValue(pendingUpdate(), QStringLiteral("TargetBuildID"),
                                                  QStringLiteral("15000002")),
                                        QStringLiteral("StateFlags"), QStringLiteral("1030"))));
            QTRY_COMPARE_WITH_TIMEOUT(barText(window),
                                      offer.arg("15000002") + kHowTo + QLatin1Char('\n') +
                                          kRefused + QStringLiteral("。"),
                                      10000);
            QVERIFY(!barButton(window, QStringLiteral("steamSnapshotButton"))->isEnabled());
            // Lets running work end before the block closes and destroys the window.
            UI_WAIT_IDLE(window);
        }
        QCOMPARE(profileBytes(), profile);
    }

    // Here the library starts with the very build Steam has, 14812345, so the bar has nothing to
    // say until the manifest's buildid moves on to 15000001.
    void afterUpdate() {
        writeProfile({QStringLiteral("14812345")});
        QVERIFY(SteamFixtures::writeManifest(steamLibrary, newLayout()));
        const QByteArray profile = profileBytes();
        const QString updated =
            QStringLiteral("Steam 中的游戏已更新为 build 15000001：快照为新版本？");
        // The finished state: buildid and TargetBuildID are both 15000001. The running state below
        // is made from it by putting buildid back to 14812345, so the target is already new while
        // the installed build is still old.
        QString done =
            withValue(withValue(newLayout(), QStringLiteral("buildid"), QStringLiteral("15000001")),
                      QStringLiteral("LastUpdated"), QStringLiteral("1719999999"));
        done = withValue(done, QStringLiteral("TargetBuildID"), QStringLiteral("15000001"));
        {
            ScriptedDialogs dialogs;
            MainWindow window(&dialogs);
            window.show();
            QVERIFY(UiFixtures::settle(window));
            QCOMPARE(barText(window), QString()); // the library keeps Steam's build
            // A running update says nothing yet; its end does.
            QVERIFY(SteamFixtures::writeManifest(
                steamLibrary,
                withValue(withValue(done, QStringLiteral("StateFlags"), QStringLiteral("1026")),
                          QStringLiteral("buildid"), QStringLiteral("14812345"))));
            QVERIFY(SteamFixtures::writeManifest(steamLibrary, done));
            QTRY_COMPARE_WITH_TIMEOUT(barText(window), updated, 10000);
            QCOMPARE(barButton(window, QStringLiteral("steamSnapshotButton"))->text(),
                     QStringLiteral("快照新版本"));
            UI_WAIT_IDLE(window);
        }
        {
            // Not answered: offered again at the next start.
            ScriptedDialogs dialogs;
            MainWindow window(&dialogs);
            window.show();
            QTRY_COMPARE_WITH_TIMEOUT(barText(window), updated, 10000);
            // The first window closed with the offer unanswered and this one showed it again; only
            // this click ends it for the next start.
            QTest::mouseClick(barButton(window, QStringLiteral("steamMuteButton")), Qt::LeftButton);
            QCOMPARE(barText(window), QString());
            UI_WAIT_IDLE(window);
        }
        {
            ScriptedDialogs dialogs;
            MainWindow window(&dialogs);
            window.show();
            QVERIFY(UiFixtures::settle(window));
            window.refreshAndScan();
            UI_WAIT_IDLE(window);
            QCOMPARE(barText(window), QString());
            // The mute is remembered under the path of the manifest, so the path here must be
            // built the same way as the program's.
            QCOMPARE(WindowState::steamBuildSeen(
                         steamLibrary + QStringLiteral("/steamapps/appmanifest_251570.acf")),
                     QStringLiteral("15000001"));
        }
        QCOMPARE(profileBytes(), profile);
    }

    // The offer's snapshot is the existing import, from the Steam folder of the manifest (here
    // found in the home folder's Steam client, with no Steam folder in the settings); the new
    // version shows its Steam build.
    void snapshotFromTheBar() {
        const QString home = QDir::homePath();
        const auto clean = [](const QString& path) {
            return QDir::cleanPath(QDir::fromNativeSeparators(path));
        };
        // The test creates a Steam folder in the home folder and deletes it recursively, so it
        // runs only when home lies inside the test profile. Both paths are cleaned first, as
        // differing separators would break the prefix comparison.
        if (!clean(home).startsWith(clean(QuillTest::profileDir()), Qt::CaseInsensitive))
            QSKIP("the home folder is not the test's own");
        // Replaces the paths set by init, so writeProfile and the checks below work on the home
        // folder's client and not on the temporary one.
        steamLibrary = home + QStringLiteral("/.local/share/Steam");
        game = steamLibrary + QStringLiteral("/steamapps/common/7 Days To Die");
        // Runs on each way out, a failed check included, and cleanup would not remove this folder.
        // It is set up before the window, so the window is gone when the folder is deleted.
        const auto removeClient = qScopeGuard([] {
            QDir(QDir::homePath() + QStringLiteral("/.local/share/Steam")).removeRecursively();
        });
        QVERIFY(UiFixtures::makeGame(game, {{QStringLiteral("Data/Config/items.xml"), 500, 2}}));
        writeProfile({QStringLiteral("802547")}, false);
        QVERIFY(SteamFixtures::writeManifest(
            steamLibrary,
            withBranch(pendingUpdate(), QStringLiteral("v1.4"), QStringLiteral("v1.4"))));
        // Only the settings are compared in this test, since the import is meant to add a version
        // to the library.
        const QByteArray config = bytesOf(configFilePath());

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(barText(window).startsWith(QStringLiteral(
                                     "Steam 即将把游戏从 build 14812345 更新到 build 15000001"
                                     "（分支 v1.4）。")),
                                 10000);
        UI_WAIT_IDLE(window);
        // The answers are queued before the click in the order the import asks: the label, the
        // confirmation, the closing message. done() later fails if one is left over.
        dialogs.text(QStringLiteral("V1.4")).yes().information();
        QTest::mouseClick(barButton(window, QStringLiteral("steamSnapshotButton")), Qt::LeftButton);
        UI_WAIT_IDLE(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.at(0).title, QStringLiteral("导入 Steam 版本"));
        QCOMPARE(dialogs.prompts.at(0).initial, QStringLiteral("V1.4"));
        QVERIFY(dialogs.prompts.at(1).text.contains(QDir::toNativeSeparators(game)));
        QCOMPARE(dialogs.prompts.at(2).title, QStringLiteral("导入完成"));

        const VersionInfo* imported = window.workspace()->library().findVersionById("v1.4");
        QVERIFY(imported);
        // The snapshot carries the build on disk, 14812345, not the target 15000001 that the offer
        // also names.
        QCOMPARE(imported->steamBuildId, QStringLiteral("14812345"));
        QCOMPARE(imported->steamBetaKey, QStringLiteral("v1.4"));
        // The build on disk is kept now: nothing more to offer.
        QTRY_COMPARE_WITH_TIMEOUT(barText(window), QString(), 10000);
        // Each version shows the Steam build it holds.
        QTableView* table = UiFixtures::versionTable(window);
        QCOMPARE(
            UiFixtures::cell(table, UiFixtures::versionRow(window, "v1.4"), 1, Qt::ToolTipRole),
            QStringLiteral("Steam 构建：14812345（分支 v1.4）"));
        // The version from writeProfile has a build but no branch set, and is shown as public.
        QCOMPARE(
            UiFixtures::cell(table, UiFixtures::versionRow(window, "b802547"), 1, Qt::ToolTipRole),
            QStringLiteral("Steam 构建：802547（分支 public）"));
        // The settings keep no Steam folder: the bar's folder was used, not stored.
        QCOMPARE(bytesOf(configFilePath()), config);
    }

    void refusedWhileUpdating() {
        writeProfile({QStringLiteral("802547")});
        QString running =
            withValue(pendingUpdate(), QStringLiteral("StateFlags"), QStringLiteral("1026"));
        running = withValue(running, QStringLiteral("BytesToDownload"), QStringLiteral("9000"));
        QVERIFY(SteamFixtures::writeManifest(
            steamLibrary,
            withValue(running, QStringLiteral("BytesDownloaded"), QStringLiteral("10"))));
        const QByteArray profile = profileBytes();
        // Names only, taken before the window opens; a folder begun by a refused import would show
        // up in the second listing.
        const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(barText(window).endsWith(kRefused + QStringLiteral("。")), 10000);
        QVERIFY(!barButton(window, QStringLiteral("steamSnapshotButton"))->isEnabled());
        UI_WAIT_IDLE(window);
        // The bar's button is disabled, but the import action can still be triggered and has to
        // refuse by itself. One warning is scripted, and the count of prompts below shows that no
        // label was asked for first.
        dialogs.warning();
        UI_TRIGGER(window, "importSteamAction");
        UI_WAIT_IDLE(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.size(), 1);
        QCOMPARE(dialogs.prompts.at(0).title, QStringLiteral("导入版本"));
        QCOMPARE(dialogs.prompts.at(0).text, kRefused);
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(profileBytes(), profile);
    }
};

// The class with Q_OBJECT is declared in this source file, so moc's output has to be included
// after it.
QUILL_TEST_MAIN_GUI(TestSteamUpdates)
#include "test_steam_updates.moc"
