// Figures the window shows stay true: totals and the disk-use picture after a version is
// removed, the save filter's count, and "复制存档" never quietly dropping selected saves.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"
#include "table_profile.h"

#include "quilltest.h"
#include "ui/DiskUsageChart.h"
#include "ui/MainWindow.h"
#include "ui/TaskBar.h"
#include "ui/WindowState.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QStatusBar>

using namespace UiFixtures;

class TestFigures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(configFilePath()); }

    // Removing a version's record drops it from the summary and the picture at once, and the
    // totals are measured again without it (no F5 needed).
    void totalsFollowARemoval() {
        TableProfile profile;
        const QString a = profile.library.root + QStringLiteral("/a");
        const QString b = profile.library.root + QStringLiteral("/b");
        QVERIFY(makeGame(a, {{QStringLiteral("Data/a.bin"), 3000, 1}}));
        QVERIFY(makeGame(b, {{QStringLiteral("Data/b.bin"), 7000, 2}}));
        profile.library.versions = {version(QStringLiteral("a"), QStringLiteral("A"), a),
                                    version(QStringLiteral("b"), QStringLiteral("B"), b)};
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        UiFixtures::versionPanel(window)->scanStatistics();
        UI_WAIT_IDLE(window);
        QVERIFY(window.workspace()->totals().valid);
        const qint64 both = window.workspace()->totals().logicalBytes;
        auto* chart = window.findChild<DiskUsageChart*>();
        QCOMPARE(chart->bars().size(), 2);

        QVERIFY(selectVersion(window, QStringLiteral("b")));
        dialogs.click(QStringLiteral("仅移除记录"));
        UI_TRIGGER(window, "removeVersionAction");
        // At once: the removed version is in neither the picture nor the summary (what it
        // shared with the others is unknown until measured, so no stale bar stays).
        for (const DiskUsageChart::Bar& bar : chart->bars())
            QVERIFY(bar.label != QStringLiteral("B"));
        QVERIFY(label(window, QStringLiteral("summaryLabel"))
                    ->text()
                    .startsWith(QStringLiteral("版本 1 个；")));
        // Then measured again, without it.
        UI_WAIT_IDLE(window);
        QTRY_VERIFY(window.workspace()->totals().valid);
        QCOMPARE(window.workspace()->totals().logicalBytes, both - 7000 - 11); // b.bin and its exe
        QCOMPARE(chart->bars().size(), 1);
        QCOMPARE(chart->bars().at(0).label, QStringLiteral("A"));
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
    }

    // The figures of a progress message come before its path; a long path is shortened in
    // its middle so that the whole text fits the width given.
    void taskTextFiguresFirst() {
        const QFontMetrics metrics(QApplication::font());
        const int width = 640;
        const QString figures =
            QStringLiteral("1.20 GB / 9.10 GB，180.0 MB/s，剩余约 45 秒，文件 120/6001");
        const QString path = QStringLiteral("Data/Worlds/") + QString(300, QLatin1Char('x')) +
                             QStringLiteral("/region.7rg");
        const QString shown = TaskBar::progressText(
            QStringLiteral("计算哈希：%1，%2").arg(path, figures), metrics, width);
        QVERIFY2(shown.startsWith(QStringLiteral("计算哈希，1.20 GB / 9.10 GB")),
                 qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026))); // shortened
        if (metrics.horizontalAdvance(QStringLiteral("计算哈希，") + figures) < 400) {
            QVERIFY2(shown.contains(figures + QStringLiteral("：Data/")), qPrintable(shown));
            QVERIFY2(shown.endsWith(QStringLiteral(".7rg")), qPrintable(shown));
        }
        QVERIFY(metrics.horizontalAdvance(shown) <= width);
        // A short message stays as it is.
        QCOMPARE(TaskBar::progressText(QStringLiteral("计算哈希：a.dll"), metrics, width),
                 QStringLiteral("计算哈希：a.dll"));
    }

    void taskTextFitsTheWindow_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("head"); // shown whole, first
        QTest::addColumn<QString>("path"); // shortened in its middle
        const QString deep = QString(40, QLatin1Char('d')) + QStringLiteral("/") +
                             QString(60, QLatin1Char('e')) + QStringLiteral("/");
        const QString file = QStringLiteral("Data/Worlds/") + deep + QStringLiteral("region.7rg");
        const QString copyFigures = QStringLiteral("8.6 MB / 3.09 GB，5.8 MB/s，剩余约 8 分 47 秒");
        QTest::newRow("copy") << QStringLiteral("复制 15682/200011：%1，%2").arg(file, copyFigures)
                              << QStringLiteral("复制 15682/200011，%1：").arg(copyFigures) << file;
        const QString hashFigures =
            QStringLiteral("1.20 GB / 9.10 GB，180.0 MB/s，剩余约 45 秒，文件 120/6001");
        QTest::newRow("hash") << QStringLiteral("计算哈希：%1，%2").arg(file, hashFigures)
                              << QStringLiteral("计算哈希，%1：").arg(hashFigures) << file;
        const QString folder =
            QStringLiteral("/tmp/quill-") + deep + QStringLiteral("7 Days To Die");
        QTest::newRow("delete") << QStringLiteral("正在删除：%1").arg(folder)
                                << QStringLiteral("正在删除：") << folder;
    }

    // At the window's default size, and its smallest, a running task has the status bar to itself:
    // its figures are whole, its path shortened in the middle, and nothing cut off at the edge.
    void taskTextFitsTheWindow() {
        QFETCH(QString, message);
        QFETCH(QString, head);
        QFETCH(QString, path);
        QFile::remove(WindowState::filePath());
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel* task = label(window, QStringLiteral("taskLabel"));
        QLabel* root = label(window, QStringLiteral("versionRootLabel"));
        QVERIFY(root->isVisible());
        BlockingTask blocking;
        window.runTask(QStringLiteral("任务"),
                       [message, inner = blocking.body()](TaskContext& context) {
                           context.reportProgress(10, message);
                           inner(context);
                       },
                       {});
        QTRY_COMPARE(task->toolTip(), message);
        QVERIFY(!root->isVisible());
        QVERIFY(!label(window, QStringLiteral("saveLibraryLabel"))->isVisible());

        // The size it opens at (1200 x 640 where fonts render; wider without them, under Wine),
        // and the smallest it takes.
        const int smallest = qMax(window.minimumWidth(), window.minimumSizeHint().width());
        for (const int width : {window.width(), smallest}) {
            window.resize(width, 640);
            QTRY_COMPARE(window.width(), width);
            QCoreApplication::sendPostedEvents();
            const QString shown = task->text();
            const QFontMetrics metrics = task->fontMetrics();
            const int room = task->contentsRect().width();
            // The label lies inside the status bar, and its text inside the label.
            const QRect onBar(task->mapTo(window.statusBar(), QPoint()), task->size());
            QVERIFY(window.statusBar()->rect().contains(onBar));
            QVERIFY2(
                metrics.horizontalAdvance(shown) <= room,
                qPrintable(
                    QStringLiteral("%1 px in %2").arg(metrics.horizontalAdvance(shown)).arg(room)));
            QVERIFY2(shown.startsWith(head + path.left(5)), qPrintable(shown));
            QVERIFY2(shown.endsWith(path.right(5)), qPrintable(shown));
            if (metrics.horizontalAdvance(head + path) > room)
                QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            else
                QCOMPARE(shown, head + path);
        }

        blocking.finish();
        UI_WAIT_IDLE(window);
        QTRY_VERIFY(root->isVisible());
        QVERIFY(task->text().isEmpty());
        QVERIFY(root->width() > window.width() / 4); // the labels have their room back
    }

    // A folder nothing can open: the path is shown and "复制路径" puts it on the clipboard.
    void openFolderFailureShowsPath() {
        TableProfile profile;
        const QString game = profile.gameDir("a");
        profile.library.versions = {version(QStringLiteral("a"), QStringLiteral("A"), game)};
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        QVERIFY(selectVersion(window, QStringLiteral("a")));
        dialogs.queue(Answer::openUrl(false));
        dialogs.click(QStringLiteral("复制路径"));
        UI_TRIGGER(window, "openVersionFolderAction");
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.last().title, QStringLiteral("打开版本目录"));
        QVERIFY(dialogs.prompts.last().text.endsWith(QDir::toNativeSeparators(game)));
        QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(game));
    }

    // "显示 N / M": the rows the filter leaves of all saves.
    void filterCountsMatches() {
        TableProfile profile;
        profile.library.versions = {
            version(QStringLiteral("v14"), QStringLiteral("V1.4"), profile.gameDir("a"))};
        for (int i = 0; i < 3; ++i)
            profile.librarySave(i == 0 ? QStringLiteral("Navezgane") : QStringLiteral("Pregen"),
                                QStringLiteral("7DTDSaves_V1.4_20240301_09000%1").arg(i), "V1.4",
                                at(2024, 3, 1, 9, 0, i));
        WindowState::muteRenameOffer(profile.config.saveLibraryRoot);
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        QCOMPARE(rowCount(saveTable(window)), 3);
        QLabel* count = label(window, QStringLiteral("saveFilterCount"));
        QCOMPARE(count->text(), QStringLiteral("显示 3 / 3"));
        auto* filter = window.findChild<QLineEdit*>(QStringLiteral("saveFilter"));
        QTest::keyClicks(filter, QStringLiteral("navez"));
        QCOMPARE(rowCount(saveTable(window)), 1);
        QCOMPARE(count->text(), QStringLiteral("显示 1 / 3"));
        QTest::keyClicks(filter, QStringLiteral("zzz"));
        QCOMPARE(count->text(), QStringLiteral("显示 0 / 3"));
        filter->clear();
        QCOMPARE(count->text(), QStringLiteral("显示 3 / 3"));
    }

    // With several saves selected, the commands of one save (button, menu, context entry) are
    // disabled rather than acting on the current save only, also with a version selected;
    // deleting several stays possible; one save enables them again.
    void singleSaveCommandsWantOneSave() {
        TableProfile profile;
        profile.library.versions = {
            version(QStringLiteral("v14"), QStringLiteral("V1.4"), profile.gameDir("a"))};
        for (int i = 0; i < 2; ++i)
            profile.librarySave(QStringLiteral("Navezgane"),
                                QStringLiteral("7DTDSaves_V1.4_20240301_09000%1").arg(i), "V1.4",
                                at(2024, 3, 1, 9, 0, i));
        WindowState::muteRenameOffer(profile.config.saveLibraryRoot);
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        QVERIFY(selectVersion(window, QStringLiteral("v14")));
        const struct {
            const char* action;
            const char* button; // none for the context menu's own entries
            bool withSeveral;
        } commands[] = {
            {"startGameAction", "startGameButton", false},
            {"copySaveAction", "copySaveButton", false},
            {"assignVersionAction", "assignVersionButton", false},
            {"openSaveFolderAction", "openSaveDirButton", false},
            {"copySavePathAction", nullptr, false},
            {"deleteSaveAction", "deleteSaveButton", true},
        };
        const auto check = [&](bool several) {
            for (const auto& c : commands) {
                const bool expected = several ? c.withSeveral : true;
                QAction* command = action(window, QString::fromLatin1(c.action));
                QVERIFY2(command && command->isEnabled() == expected, c.action);
                if (c.button)
                    QVERIFY2(namedButton(window, QString::fromLatin1(c.button))->isEnabled() ==
                                 expected,
                             c.button);
            }
        };
        QTableView* saves = saveTable(window);
        clickRow(saves, 0);
        check(false);
        saves->selectAll();
        QCOMPARE(saves->selectionModel()->selectedRows().size(), 2);
        check(true);
        clickRow(saves, 1);
        check(false);
    }
};

QUILL_TEST_MAIN_GUI(TestFigures)
#include "test_figures.moc"
