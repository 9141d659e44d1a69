// Crash leftovers of save installation and collection, put right at the next start: a kill
// between the two renames of an installation, the recovery rules one by one, and a few random
// kills of each (the soak, bench/soak_saves.sh, runs hundreds).

#include "SaveCrashTrial.h"
#include "SaveFixtures.h"
#include "quilltest.h"

#include "saves/SaveInstall.h"
#include "saves/SaveRecovery.h"

#include <QTemporaryDir>

using namespace SaveFixtures;

// Each test brings a folder into the state a killed process leaves, by a real kill or by hand,
// then runs the recovery and looks at the names and contents that remain.
class TestSaveCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
#ifdef Q_OS_WIN
    void linuxOnly() {
        QSKIP("the crash trials kill with SIGKILL");
    }
#else
    void killBetweenTheRenamesRecoveredAtNextStart() {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        SaveCrashTrial::makeTrees(root, SaveCrashTrial::Mode::Install, 20, 7);
        // The installation runs in a process of its own, because the kill must end it without any
        // cleanup code and the test has to live on.
        QProcess child;
        child.start(SAVE_CRASH_HELPER, {"install-kill-between", root});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // What the kill left: the game's save gone, both copies under hidden names.
        const QString world = root + "/Game/W";
        QStringList left = SaveCrashTrial::entries(world);
        QCOMPARE(left.size(), 2);
        // The entries are compared in sorted order, where "ready" comes before "replaced". The
        // complete copy is therefore first and the old save second.
        QVERIFY(left[0].startsWith(".Save.ready-") && left[1].startsWith(".Save.replaced-"));

        // The recovery is given the folder that holds the world folders, while the leftovers lie
        // one level deeper, in W.
        const SaveRecoveryReport report = recoverSaveLeftovers({root + "/Game"});
        // One restored is the complete copy taking the name Save. One kept visible is the old
        // save, which gets a name without the leading dot. Each has its message, the old save's
        // being the second.
        QCOMPARE(report.restored, 1);
        QCOMPARE(report.keptVisible, 1);
        QCOMPARE(report.messages.size(), 2);
        QVERIFY(sameSaveContent(world + "/Save", root + "/Lib/W/Save"));
        left = SaveCrashTrial::entries(world);
        QCOMPARE(left.size(), 2);
        QVERIFY2(left[1].startsWith("Save (已替换 "), qPrintable(left[1]));
        QVERIFY(sameSaveContent(world + "/" + left[1], root + "/refOld"));
        QVERIFY(report.messages[1].endsWith(QDir::toNativeSeparators(world + "/" + left[1])));
        // A second start finds nothing more to do.
        QCOMPARE(recoverSaveLeftovers({root + "/Game"}).messages, QStringList());
    }

    // Each kind of leftover by itself: what is put back, what goes, what stays visible.
    void recoveryRules_data() {
        QTest::addColumn<QStringList>("before"); // entries of the folder; "Save" is the save
        QTest::addColumn<QStringList>("after");
        // %1 takes the word for the state. t2 is five seconds after t1, as the old save is set
        // aside after the copy was begun.
        const QString t1 = ".Save.%1-20250101_100000", t2 = ".Save.%1-20250101_100005";
        QTest::newRow("old save set aside, copy incomplete")
            << QStringList{t1.arg("installing"), t2.arg("replaced")} << QStringList{"Save=old"};
        QTest::newRow("copy complete, old set aside")
            << QStringList{t1.arg("ready"), t2.arg("replaced")}
            << QStringList{"Save=new", "Save (已替换=old"};
        QTest::newRow("copy complete, old not yet touched")
            << QStringList{"Save=old", t1.arg("ready")} << QStringList{"Save=old"};
        QTest::newRow("new save in place, old still hidden")
            << QStringList{"Save=new", t1.arg("replaced")}
            << QStringList{"Save=new", "Save (已替换=old"};
        // Both carry the same time, so the counter decides: "_2" was made later and wins, and the
        // other copy goes.
        QTest::newRow("two complete copies: the newer one")
            << QStringList{t1.arg("ready"), ".Save.ready-20250101_100000_2"}
            << QStringList{"Save=newer"};
        QTest::newRow("collection interrupted")
            << QStringList{".7DTDSaves_V1.4_20250101_100000.collecting-20250101_100000"}
            << QStringList{};
        // What follows "ready-" is no time, so the folder is not taken for a leftover and keeps
        // its name and content.
        QTest::newRow("a save that only looks like one")
            << QStringList{".Save.ready-notatime"} << QStringList{".Save.ready-notatime=new"};
    }
    // A row entry is "name=content". The content ends up in main.ttw, so the check afterwards can
    // tell which folder received which name.
    void recoveryRules() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QTemporaryDir tmp;
        const QString world = tmp.path() + "/W";
        for (const QString& entry : before) {
            const QString name = entry.section('=', 0, 0);
            QString content = entry.section('=', 1);
            // Without "=" the name decides: replaced gives "old", a name ending in _2 "newer",
            // other names "new".
            if (content.isEmpty())
                content = name.contains("replaced") || name.contains("installing") ? "old"
                          : name.endsWith("_2")                                    ? "newer"
                                                                                   : "new";
            // Unfinished copies get a content that no expected row contains, so one that was put
            // back would be noticed.
            if (name.contains("installing") || name.contains("collecting"))
                content = "partial";
            QVERIFY(writeFile(world + "/" + name + "/main.ttw", content.toUtf8()));
        }
        recoverSaveLeftovers({tmp.path()});
        QStringList got;
        for (const QString& name : SaveCrashTrial::entries(world)) {
            QFile f(world + "/" + name + "/main.ttw");
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The time in a visible name depends on the run, so the name is cut to its fixed
            // beginning before the comparison.
            got.append((name.startsWith("Save (已替换 ") ? QStringLiteral("Save (已替换") : name) +
                       "=" + QString::fromUtf8(f.readAll()));
        }
        QCOMPARE(got, after);
    }

    void randomKills_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("install") << int(SaveCrashTrial::Mode::Install);
        QTest::newRow("collect") << int(SaveCrashTrial::Mode::Collect);
    }
    void randomKills() {
        QFETCH(int, mode);
        // Eight runs, each in a fresh folder and with its own number from 1 to 8, so nothing
        // carries over from one kill to the next.
        for (int i = 0; i < 8; ++i) {
            QTemporaryDir tmp;
            const SaveCrashTrial::Outcome out =
                SaveCrashTrial::run(SAVE_CRASH_HELPER, tmp.path(), SaveCrashTrial::Mode(mode), 40,
                                    quint32(i + 1), 60000);
            QVERIFY2(out.lost == 0 && out.left == 0 && out.hidden == 0, qPrintable(out.detail));
        }
    }
#endif
};

QUILL_TEST_MAIN_CORE(TestSaveCrash)
#include "test_savecrash.moc"
