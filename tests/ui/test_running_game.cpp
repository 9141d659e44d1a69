// A version whose game is running: dedup, link breaking, deleting its folder and launching it
// are refused with the program named, through the window with scripted dialogs; once the game
// has ended the commands go on as before.

#include "../standin/standin.h"
#include "ScriptedDialogs.h"
#include "fs/HardLinks.h"
#include "quilltest.h"
#include "ui/MainWindow.h"
#include "version_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

class TestRunningGame : public QObject, private vfix::WorkspaceState {
    Q_OBJECT

    QString base;
    QString copy;
    qint64 pid = 0;

    VersionLibrary pairLibrary() const {
        VersionLibrary library;
        library.versions.append(
            vfix::version(QStringLiteral("base"), QStringLiteral("Base"), base));
        library.versions.append(
            vfix::version(QStringLiteral("copy"), QStringLiteral("Copy"), copy));
        library.baseVersionId = QStringLiteral("base");
        return library;
    }

    QString refusal(const QString& title, const QString& then) const {
        return QStringLiteral(
                   "warning|%1|版本 Copy 的游戏正在运行：7DaysToDie.exe（进程 %2）\n\n它正在"
                   "使用该版本目录中的文件。请先退出游戏，%3。")
            .arg(title)
            .arg(pid)
            .arg(then);
    }

private Q_SLOTS:
    void init() {
        QVERIFY(openWorkspace());
        base = tmp->filePath(QStringLiteral("base"));
        copy = tmp->filePath(QStringLiteral("copy"));
        const QList<vfix::GameFile> files{{QStringLiteral("Data/GameAssembly.dll"), 2000, 1},
                                          {QStringLiteral("Data/Worlds/w.bin"), 1000, 2}};
        QVERIFY(vfix::makeGame(base, files) && vfix::makeGame(copy, files));
        // The stand-in replaces both executables alike, so the two folders stay equal.
        StandInScript script;
        script.lingerMs = 60000;
        script.hold = QStringLiteral("Data/GameAssembly.dll");
        QVERIFY(installStandInGame(base, script) && installStandInGame(copy, script));
        pid = startStandIn(copy, script);
        QVERIFY(pid > 0 && QFileInfo::exists(copy + QStringLiteral("/standin.holding")));
    }

    void cleanup() {
        stopStandIn(pid);
        pid = 0;
        closeWorkspace();
    }

    // Each command that would change or start the version's folder names the running game and
    // changes nothing: no link, no deletion, no second game.
    void commandsRefused() {
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        vfix::install(window, root, pairLibrary());
        QVERIFY(vfix::selectVersion(window, QStringLiteral("copy")));

        vfix::runScripted(window, dialogs, Answers{Answer::warning()}, vars,
                          [&] { UI_TRIGGER(window, "dedupAction"); });
        vfix::runScripted(window, dialogs, Answers{Answer::warning()}, vars,
                          [&] { UI_TRIGGER(window, "breakLinksAction"); });
        vfix::runScripted(window, dialogs,
                          Answers{Answer::click(QStringLiteral("同时删除目录")), Answer::warning()},
                          vars, [&] { UI_TRIGGER(window, "removeVersionAction"); });
        vfix::runScripted(window, dialogs, Answers{Answer::warning()}, vars,
                          [&] { UI_TRIGGER(window, "launchVersionAction"); });
        const QStringList prompts = vfix::summaries(dialogs);
        QCOMPARE(prompts.size(), 5);
        QCOMPARE(prompts[0], refusal(QStringLiteral("去重"), QStringLiteral("再去重")));
        QCOMPARE(prompts[1], refusal(QStringLiteral("解除链接"), QStringLiteral("再解除链接")));
        QVERIFY(prompts[2].startsWith(QStringLiteral("choice|删除版本|")));
        QCOMPARE(prompts[3], refusal(QStringLiteral("删除版本"), QStringLiteral("再删除其目录")));
        QCOMPARE(prompts[4], refusal(QStringLiteral("启动版本"), QStringLiteral("再启动")));

        FileIdentity id;
        QVERIFY(readFileIdentity(copy + QStringLiteral("/Data/Worlds/w.bin"), &id));
        QCOMPARE(id.linkCount, 1u);
        QVERIFY(QFileInfo(copy + QStringLiteral("/7DaysToDie.exe")).isFile());
        QCOMPARE(programsRunningFrom(copy).size(), 1);

        // The game ended: the same dedup goes on to its analysis and question.
        stopStandIn(pid);
        pid = 0;
        QTRY_VERIFY_WITH_TIMEOUT(programsRunningFrom(copy).isEmpty(), 10000);
        dialogs.reset();
        vfix::runScripted(window, dialogs, Answers{Answer::no()}, vars,
                          [&] { UI_TRIGGER(window, "dedupAction"); });
        QCOMPARE(vfix::summaries(dialogs).size(), 1);
        QVERIFY(vfix::summaries(dialogs)[0].startsWith(QStringLiteral("question|确认去重|")));
    }
};

QUILL_TEST_MAIN_GUI(TestRunningGame)
#include "test_running_game.moc"
