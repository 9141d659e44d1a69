// The window shell: widget texts, enable rules, the task display, closing, the status labels and
// the folder and about actions.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"

#include "app/AppPaths.h"
#include "launch/LogWatcher.h"
#include "quilltest.h"
#include "ui/MainWindow.h"
#include "ui/WindowState.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>

using namespace UiFixtures;

namespace {

// The columns of the enable table: enableRules_data() pairs each of these 16 texts with each
// state. "取消任务" is left out because it follows the running task, not the selection.
const QStringList kCommandButtons = {
    QStringLiteral("导入 Steam 版本"),
    QStringLiteral("添加已有目录"),
    QStringLiteral("指定基准版本"),
    QStringLiteral("设为基准"),
    QStringLiteral("去重"),
    QStringLiteral("校验基准"),
    QStringLiteral("解除链接"),
    QStringLiteral("删除版本"),
    QStringLiteral("启动版本"),
    QStringLiteral("从版本开始游戏"),
    QStringLiteral("复制存档"),
    QStringLiteral("删除存档"),
    QStringLiteral("指定版本"),
    QStringLiteral("添加存档目录"),
    QStringLiteral("打开存档目录"),
    QStringLiteral("刷新"),
};

// Versions a (base), b, c (directory missing), s (Steam-managed) and one library save.
struct Fixture {
    // Deleted from disk together with the Fixture; config and library only hold paths into it.
    QTemporaryDir dir;
    AppConfig config;
    VersionLibrary library;

    // Only a, b and s get a directory. The path of c is registered but never created, which is
    // what makes it the missing version.
    Fixture() {
        const QString root = dir.filePath(QStringLiteral("versions"));
        library.root = QDir::toNativeSeparators(root);
        library.baseVersionId = QStringLiteral("a");
        // The order matters: tests reach the entries by index, 0 for the base and 3 for the
        // Steam-managed one.
        library.versions = {
            version(QStringLiteral("a"), QStringLiteral("V1.4"), makeGameDir(root + "/A")),
            version(QStringLiteral("b"), QStringLiteral("V1.3"), makeGameDir(root + "/B")),
            version(QStringLiteral("c"), QStringLiteral("V1.2"), root + "/C"),
            version(QStringLiteral("s"), QStringLiteral("V2.0"),
                    makeGameDir(dir.filePath(QStringLiteral("steamapps/common/7 Days To Die")))),
        };
        // Set by hand for s. The enable rules then refuse to make it the base or to deduplicate
        // it, although its directory is complete.
        library.versions[3].volatileSource = true;
        config.versionRoot = library.root;
        // Exists but stays empty. The one save goes below saveLibraryRoot instead, so its row
        // counts as a library save and "删除存档" is offered for it.
        config.savesRoot = dir.filePath(QStringLiteral("game/Saves"));
        QDir().mkpath(config.savesRoot);
        config.saveLibraryRoot = dir.filePath(QStringLiteral("lib"));
        // The folder name carries the version and a time stamp. statusLabels() adds a save with a
        // plain name, "Other", to bring up the renaming offer.
        makeSave(config.saveLibraryRoot + QStringLiteral("/World/7DTDSaves_V1.4_20240102_030405"),
                 "V 1.4 (b8)");
    }
};

} // namespace

// Each test builds its own ScriptedDialogs before its window, so the dialogs outlive the window
// that points to them. A box the test expects is queued on that object before the step that opens
// it, because the box is answered inside the call; afterwards its title, text and buttons are read
// from prompts. Work in the background is held open with BlockingTask or a flag, checked while it
// runs, then released and waited for.
class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every window starts from an empty profile.
    void init() {
        // Settings saved by one test would otherwise be read by the next window: startupScan()
        // stores a version root, while openFolders() and unsetVersionRootOffersSettings() rely on
        // there being none. The window state goes too, since a remembered size would replace the
        // default one that is measured.
        QFile::remove(configFilePath());
        QFile::remove(WindowState::filePath());
    }
    void buttonTexts_data();
    void buttonTexts();
    void menusTablesAndLayout();
    void enableRules_data();
    void enableRules();
    void busyStateAndSecondTask();
    void progressIsClamped_data();
    void progressIsClamped();
    void cancelTwice();
    void failedTaskWithoutCompletion();
    void completionStartsNextTask();
    void closeDuringTask_data();
    void closeDuringTask();
    void statusLabels();
    void startupScan_data();
    void startupScan();
    void refreshDuringTask();
    void openFolders();
    void aboutBox();
    void fitsSmallScreensAndRemembersLayout();
    void cancelLeavesOnlyCancelledText();
    void firstRunPanel();
    void unsetVersionRootOffersSettings();
};

// One row for each button, named after its text, so a failure names the button. The cancel button
// is included although it is hidden while no task runs.
void TestMainWindow::buttonTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tooltip");
    // Two entries differ by platform: the base version button speaks of NTFS on Windows and of
    // hard link support elsewhere, and the delete button names the Windows recycle bin only there.
    // A change to either text has to be made in both branches.
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("导入 Steam 版本"),
         QStringLiteral("从 Steam 安装目录复制一个完整游戏版本到版本汇集目录；不会移动或修改 "
                        "Steam 原目录。")},
        {QStringLiteral("添加已有目录"),
         QStringLiteral("登记一个已存在的完整游戏目录；只添加记录，不复制文件。")},
#ifdef Q_OS_WIN
        {QStringLiteral("指定基准版本"),
         QStringLiteral("通过文件对话框选择任意完整游戏目录设为基准；会校验完整性、NTFS、同卷，且"
                        "不能位于 Steam 管理目录下。")},
#else
        {QStringLiteral("指定基准版本"),
         QStringLiteral("通过文件对话框选择任意完整游戏目录设为基准；会校验完整性、支持硬链接的"
                        "同一卷，且不能位于 Steam 管理目录下。")},
#endif
        {QStringLiteral("设为基准"),
         QStringLiteral("将版本表中选中的版本设为基准；已建立的硬链接不会自动改变。")},
        {QStringLiteral("去重"), QStringLiteral("将选中版本与基准版本中相同的文件建立硬链接；执行前"
                                                "会显示可共享文件数和预计节省空间。")},
        {QStringLiteral("校验基准"),
         QStringLiteral("按基准清单校验基准目录是否被修改；发现漂移时会列出不一致的文件。")},
        {QStringLiteral("解除链接"), QStringLiteral("将选中版本中的共享文件复制为独立副本；会恢复"
                                                    "版本独立性，但会占用额外磁盘空间。")},
        {QStringLiteral("删除版本"),
         QStringLiteral("从版本库移除选中版本；可选择只删除记录，或同时删除磁盘目录。")},
        {QStringLiteral("启动版本"), QStringLiteral("直接启动选中的游戏版本，不自动加载存档。")},
        {QStringLiteral("从版本开始游戏"),
         QStringLiteral("使用存档匹配（或当前选中）的游戏版本启动；选中存档库中的存档时，会把它"
                        "复制到游戏存档目录替换同名存档：同名存档较新时先询问，被替换的存档改名"
                        "保留在它旁边。")},
        {QStringLiteral("复制存档"),
         QStringLiteral("把选中的存档复制到指定目录，保留 <世界>/<存档> 结构；目标重名时自动追加"
                        "时间戳，不覆盖已有存档。")},
#ifdef Q_OS_WIN
        {QStringLiteral("删除存档"),
         QStringLiteral("将选中的存档库存档目录移到 Windows 回收站，可从回收站恢复。")},
#else
        {QStringLiteral("删除存档"),
         QStringLiteral("将选中的存档库存档目录移到回收站，可从回收站恢复。")},
#endif
        {QStringLiteral("指定版本"),
         QStringLiteral("为选中存档手动指定游戏版本；选择“自动匹配”可清除手动指定。")},
        {QStringLiteral("添加存档目录"),
         QStringLiteral("选择额外扫描的存档库目录；启动时会把它里面的存档复制到游戏存档目录。")},
        {QStringLiteral("打开存档目录"), QStringLiteral("在资源管理器中打开选中存档所在目录。")},
        {QStringLiteral("刷新"), QStringLiteral("重新扫描游戏版本与存档，并统计版本占用；文件较多"
                                                "时可能需要一些时间。")},
        {QStringLiteral("取消任务"),
         QStringLiteral("取消当前正在执行的导入、去重、统计或存档复制任务。")},
    };
    for (const auto& row : rows)
        QTest::newRow(qPrintable(row.first)) << row.first << row.second;
}

void TestMainWindow::buttonTexts() {
    QFETCH(QString, text);
    QFETCH(QString, tooltip);
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    QPushButton* found = button(window, text);
    // A missing button ends the test here with its text, before the pointer is used.
    QVERIFY2(found, qPrintable(text));
    QCOMPARE(found->toolTip(), tooltip);
    // A focused autoDefault button is pressed by Return, and Return is also the shortcut for
    // launching in the version and save menus.
    QVERIFY(!found->autoDefault());
}

void TestMainWindow::menusTablesAndLayout() {
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    QCOMPARE(window.windowTitle(), QStringLiteral("Tarnwick"));
    // Opens inside a 1280 × 720 screen.
    QVERIFY(window.width() <= 1280 && window.height() <= 720);

    // Flattens each menu into one string: title, colon, then the entries as text=shortcut joined
    // by commas, with "-" for a separator. "刷新(&R)" with F5 becomes "刷新(&R)=F5", and an entry
    // without a shortcut ends in "=". Portable text keeps the key names independent of the user's
    // language.
    QStringList menus;
    for (QAction* menu : window.menuBar()->actions()) {
        QStringList entries;
        for (QAction* action : menu->menu()->actions())
            entries.append(action->isSeparator()
                               ? QStringLiteral("-")
                               : action->text() + QLatin1Char('=') +
                                     action->shortcut().toString(QKeySequence::PortableText));
        menus.append(menu->text() + QLatin1Char(':') + entries.join(QLatin1Char(',')));
    }
    // Return, Del and Ctrl+C stand in both the version and the save menu. Qt treats a key as
    // ambiguous when two enabled actions share it in the same context, so their contexts have to
    // differ; this comparison sees only the keys. The refresh key is taken from Qt because it
    // depends on the platform.
    QCOMPARE(menus,
             QStringList({
                 QStringLiteral("文件(&F):设置(&S)...=Ctrl+,,-,退出(&X)=Ctrl+Q"),
                 QStringLiteral("版本(&V):导入 Steam 版本(&I)...=,添加已有目录(&E)...=,-,"
                                "指定基准版本(&Z)...=,设为基准(&B)=,-,去重(&U)...=,"
                                "校验基准(&Y)=,解除链接(&K)...=,删除版本(&D)...=Del,-,"
                                "启动版本(&L)=Return,打开版本目录(&O)=,复制路径(&C)=Ctrl+C"),
                 QStringLiteral("存档(&A):从版本开始游戏(&G)=Return,-,复制存档(&P)...=,"
                                "删除存档(&T)...=Del,指定版本(&N)...=F2,-,添加存档目录(&M)...=,"
                                "收集游戏存档(&J)...=,-,打开存档目录(&W)=,复制路径(&C)=Ctrl+C"),
                 QStringLiteral("操作(&O):刷新(&R)=") +
                     QKeySequence(QKeySequence::Refresh).toString(QKeySequence::PortableText) +
                     QStringLiteral(",打开版本根目录(&V)=,打开存档目录(&G)="),
                 QStringLiteral("帮助(&H):关于(&A)="),
             }));

    // Joined in model order, so a column that is added, moved or renamed shows up in the
    // comparison. The stretch indexes further down count in the same order.
    auto headers = [](const QTableView* table) {
        QStringList texts;
        for (int column = 0; column < table->model()->columnCount(); ++column)
            texts.append(table->model()->headerData(column, Qt::Horizontal).toString());
        return texts.join(QLatin1Char(','));
    };
    QCOMPARE(headers(versionTable(window)),
             QStringLiteral("标签,检测版本,路径,基准,逻辑大小,物理占用,文件数,状态,独占"));
    QCOMPARE(headers(saveTable(window)),
             QStringLiteral("世界,存档,原始版本,最后保存版本,最后修改,对应游戏版本,状态,来源"));
    // Several saves can be selected (to delete them at once), one version at a time.
    for (auto [table, stretch, mode] :
         {std::tuple{versionTable(window), 2, QAbstractItemView::SingleSelection},
          std::tuple{saveTable(window), 6, QAbstractItemView::ExtendedSelection}}) {
        // Index 2 is "路径" in the version table and index 6 is "状态" in the save table: these
        // columns take the spare width. A new column in front of either one shifts the index.
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(stretch), QHeaderView::Stretch);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), mode);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(table->alternatingRowColors());
        QVERIFY(!table->verticalHeader()->isVisible());
    }

    for (const QString& big : {QStringLiteral("启动版本"), QStringLiteral("从版本开始游戏")}) {
        QPushButton* launch = button(window, big);
        QCOMPARE(launch->minimumHeight(), 44);
        QVERIFY(launch->font().bold());
        // Compared with the window's font, not with a fixed size, so the check holds for whatever
        // default font the system has.
        QCOMPARE(launch->font().pointSizeF(), window.font().pointSizeF() + 2);
        QCOMPARE(launch->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(launch->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    QCOMPARE(progressBar(window)->width(), 220);
    QCOMPARE(progressBar(window)->maximum(), 100);
    // isHidden() and not !isVisible(): this window is never shown, so isVisible() would be false
    // for its children whether or not they had been hidden.
    QVERIFY(progressBar(window)->isHidden());
    QVERIFY(cancelButton(window)->isHidden());
    int arrows = 0;
    // The comparison yields 0 or 1, so the sum counts the labels that are both an arrow and bold.
    for (QLabel* label : window.findChildren<QLabel*>())
        arrows += label->text() == QStringLiteral("→") && label->font().bold();
    QCOMPARE(arrows, 3);
}

// Each state lists only the buttons that are enabled in it; a button not in the list is expected
// to be disabled. Ten states and 16 buttons give 160 rows, for example "missing version / 启动版本"
// with false.
void TestMainWindow::enableRules_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<bool>("enabled");
    // These need no selection, but the name holds only while no task runs: the busy state leaves
    // them out.
    const QStringList always = {QStringLiteral("导入 Steam 版本"), QStringLiteral("添加已有目录"),
                                QStringLiteral("指定基准版本"), QStringLiteral("添加存档目录"),
                                QStringLiteral("刷新")};
    // Enabled by a selected save, wherever it lies. Deleting is added only for a save in the
    // library, not for one in the game's own directory, and assigning a version only when the
    // library has versions to choose from.
    const QStringList withSave = {QStringLiteral("从版本开始游戏"), QStringLiteral("复制存档"),
                                  QStringLiteral("打开存档目录")};
    // "校验基准" follows the base and not the selection: it stays on with nothing selected and goes
    // off when the base directory is gone or the library is empty. "设为基准" needs a version that is
    // present, is not already the base and is not managed by Steam; "去重" needs the same and an
    // existing base directory as well. Version c can still be removed from the library, but not
    // launched or unlinked.
    const QList<QPair<QString, QStringList>> states = {
        {QStringLiteral("nothing selected"), always + QStringList{QStringLiteral("校验基准")}},
        {QStringLiteral("normal version"),
         always + QStringList{QStringLiteral("设为基准"), QStringLiteral("去重"),
                              QStringLiteral("校验基准"), QStringLiteral("解除链接"),
                              QStringLiteral("删除版本"), QStringLiteral("启动版本"),
                              QStringLiteral("从版本开始游戏")}},
        {QStringLiteral("base version"),
         always + QStringList{QStringLiteral("校验基准"), QStringLiteral("解除链接"),
                              QStringLiteral("删除版本"), QStringLiteral("启动版本"),
                              QStringLiteral("从版本开始游戏")}},
        {QStringLiteral("missing version"),
         always + QStringList{QStringLiteral("校验基准"), QStringLiteral("删除版本")}},
        {QStringLiteral("steam version"),
         always + QStringList{QStringLiteral("校验基准"), QStringLiteral("解除链接"),
                              QStringLiteral("删除版本"), QStringLiteral("启动版本"),
                              QStringLiteral("从版本开始游戏")}},
        {QStringLiteral("normal version, base missing"),
         always + QStringList{QStringLiteral("设为基准"), QStringLiteral("解除链接"),
                              QStringLiteral("删除版本"), QStringLiteral("启动版本"),
                              QStringLiteral("从版本开始游戏")}},
        {QStringLiteral("library save"),
         always + withSave +
             QStringList{QStringLiteral("校验基准"), QStringLiteral("删除存档"),
                         QStringLiteral("指定版本")}},
        {QStringLiteral("game save"),
         always + withSave + QStringList{QStringLiteral("校验基准"), QStringLiteral("指定版本")}},
        {QStringLiteral("save without versions"),
         always + withSave + QStringList{QStringLiteral("删除存档")}},
        {QStringLiteral("busy with version and save"), {QStringLiteral("打开存档目录")}},
    };
    // Writes out the full table, so a button that is enabled where it should not be fails just
    // like one that is missing.
    for (const auto& state : states)
        for (const QString& text : kCommandButtons)
            QTest::addRow("%s / %s", qPrintable(state.first), qPrintable(text))
                << state.first << text << state.second.contains(text);
}

void TestMainWindow::enableRules() {
    QFETCH(QString, state);
    QFETCH(QString, buttonText);
    QFETCH(bool, enabled);
    Fixture fixture;
    // Done before the window loads the library. Index 0 is the base, while the selected version b
    // keeps its directory.
    if (state == QStringLiteral("normal version, base missing"))
        QDir(fixture.library.versions[0].path).removeRecursively();
    // An empty library also has no base id, which turns "校验基准" off along with "指定版本".
    if (state == QStringLiteral("save without versions"))
        fixture.library = VersionLibrary();
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    load(window, fixture.config, fixture.library);
    QCOMPARE(rowCount(saveTable(window)), 1);

    // States that are not listed select no version: "nothing selected" and the three that are
    // about a save alone.
    const QMap<QString, QString> versionOfState = {
        {QStringLiteral("normal version"), QStringLiteral("b")},
        {QStringLiteral("base version"), QStringLiteral("a")},
        {QStringLiteral("missing version"), QStringLiteral("c")},
        {QStringLiteral("steam version"), QStringLiteral("s")},
        {QStringLiteral("normal version, base missing"), QStringLiteral("b")},
        {QStringLiteral("busy with version and save"), QStringLiteral("b")},
    };
    if (versionOfState.contains(state))
        QVERIFY(selectVersion(window, versionOfState.value(state)));
    // Matches the row's name, so the names steer the set-up: "library save", "game save", "save
    // without versions" and "busy with version and save" all click the one save. Renaming a state
    // can change what is prepared for it.
    if (state.contains(QStringLiteral("save")))
        clickRow(saveTable(window), 0);
    if (state == QStringLiteral("game save")) {
        // A save whose root is the game's own save directory.
        AppConfig config = window.workspace()->config();
        // The setting is moved to the save, not the save to the setting: savesRoot becomes the
        // root the selected save was found under, and the same row now counts as a game save.
        config.savesRoot = window.workspace()->saves().at(0).rootPath;
        window.workspace()->setConfig(config);
        window.updateActions();
    }
    // A usage scan still running would disable the commands and make the idle states look busy.
    QVERIFY(settle(window));
    BlockingTask task;
    // The body blocks until finish(), so the button below is read while the task is certain to be
    // running. The empty completion is enough because the task succeeds.
    if (state.startsWith(QStringLiteral("busy")))
        window.runTask(QStringLiteral("忙"), task.body(), {});

    QCOMPARE(button(window, buttonText)->isEnabled(), enabled);
    // Lets the body end before the window goes out of scope. In the other states no task was
    // started and there is nothing to release.
    task.finish();
    UI_WAIT_IDLE(window);
}

void TestMainWindow::busyStateAndSecondTask() {
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    window.show();
    BlockingTask task;
    // The completion writes to these locals by reference, from the event loop and not inside
    // runTask(). The test therefore waits for called before it looks at the other two.
    bool called = false;
    bool calledOk = false;
    QString calledMessage;
    window.runTask(QStringLiteral("导入 V1.4"), task.body(), [&](bool ok, const QString& message) {
        called = true;
        calledOk = ok;
        calledMessage = message;
    });
    // The window is shown here, so isVisible() tells the real state, unlike in a test that never
    // shows it.
    QVERIFY(progressBar(window)->isVisible());
    QCOMPARE(progressBar(window)->value(), 0);
    QVERIFY(cancelButton(window)->isVisible());
    QVERIFY(cancelButton(window)->isEnabled());
    QCOMPARE(label(window, QStringLiteral("taskLabel"))->text(), QStringLiteral("导入 V1.4"));
    // One text for the task: the label, not also the status bar's message.
    QVERIFY(window.statusBar()->currentMessage().isEmpty());

    // A second task is refused and its completion dropped.
    bool secondCalled = false;
    // Queued first: the refusal box opens and is answered inside the second runTask() call, which
    // is why the prompt can be read right after it.
    dialogs.information();
    window.runTask(
        QStringLiteral("统计版本占用"), [](TaskContext&) {},
        [&](bool, const QString&) { secondCalled = true; });
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("后台任务"));
    QCOMPARE(dialogs.prompts.last().text, QStringLiteral("已有后台任务在运行，请稍候。"));

    task.finish();
    QTRY_VERIFY(called);
    QVERIFY(calledOk);
    // The body returned without an error, and success reaches the completion as this fixed text.
    QCOMPARE(calledMessage, QStringLiteral("完成"));
    // Checked only after the first completion has arrived. The event loop has run by then, so a
    // completion queued for the refused task would have had its chance to show up.
    QVERIFY(!secondCalled);
    QVERIFY(progressBar(window)->isHidden());
    QVERIFY(cancelButton(window)->isHidden());
    QVERIFY(label(window, QStringLiteral("taskLabel"))->text().isEmpty());
    // Nothing of the first task is left behind: the next one runs and reports normally.
    bool thirdOk = false;
    window.runTask(
        QStringLiteral("统计版本占用"), [](TaskContext&) {},
        [&](bool ok, const QString&) { thirdOk = ok; });
    QTRY_VERIFY(thirdOk);
}

// The bar runs from 0 to 100. A report of -5 is shown as 0 and 150 as 100, while 42 passes
// unchanged.
void TestMainWindow::progressIsClamped_data() {
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("shown");
    QTest::newRow("below") << -5 << 0;
    QTest::newRow("inside") << 42 << 42;
    QTest::newRow("above") << 150 << 100;
}

void TestMainWindow::progressIsClamped() {
    QFETCH(int, reported);
    QFETCH(int, shown);
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    BlockingTask task;
    auto reportedOnce = std::make_shared<std::atomic_bool>(false);
    // Reports once and then blocks in the inner body, so the value stays on screen while it is
    // compared. The values are captured by copy because the body runs on a worker thread.
    window.runTask(QStringLiteral("计算"),
                   [reported, reportedOnce, inner = task.body()](TaskContext& context) {
                       context.reportProgress(reported, QStringLiteral("计算哈希：a.dll"));
                       reportedOnce->store(true);
                       inner(context);
                   },
                   {});
    // The report reaches the label through the event loop, hence the wait. Text and number come
    // from the same report, so once the text is there the bar can be compared at once.
    QTRY_COMPARE(label(window, QStringLiteral("taskLabel"))->text(),
                 QStringLiteral("计算哈希：a.dll"));
    QCOMPARE(progressBar(window)->value(), shown);
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
    task.finish();
    UI_WAIT_IDLE(window);
}

void TestMainWindow::cancelTwice() {
    ScriptedDialogs dialogs; // any box would fail the test: a cancelled task reports nothing
    MainWindow window(&dialogs);
    window.show();
    BlockingTask task;
    // The flags are shared with the worker by copies of the pointer. If a check fails and the test
    // returns early, the body still has valid flags to read.
    auto stopped = std::make_shared<std::atomic_bool>(false);
    // Keeps the body running after it has noticed the cancellation. Without it the task could end
    // before the second click, and the "正在取消..." state would be gone.
    auto hold = std::make_shared<std::atomic_bool>(true);
    window.runTask(QStringLiteral("解除链接"),
                   [stopped, hold](TaskContext& context) {
                       while (!context.isCancelled())
                           QThread::msleep(2);
                       stopped->store(true);
                       // Still running for a while after noticing, like a body finishing its file.
                       while (hold->load())
                           QThread::msleep(2);
                   },
                   {});
    QTest::mouseClick(cancelButton(window), Qt::LeftButton);
    // Proves that the click reached the task's context and did not merely change the button.
    QTRY_VERIFY(stopped->load());
    QVERIFY(!cancelButton(window)->isEnabled());
    QCOMPARE(cancelButton(window)->text(), QStringLiteral("正在取消..."));
    QTest::mouseClick(cancelButton(window), Qt::LeftButton); // disabled: nothing happens
    QVERIFY(window.isBusy());
    QCOMPARE(cancelButton(window)->text(), QStringLiteral("正在取消..."));

    hold->store(false);
    UI_WAIT_IDLE(window);
    // The button gets its normal text and place back for the next task, so "正在取消..." must not be
    // left over.
    QTRY_VERIFY(cancelButton(window)->isHidden());
    QCOMPARE(cancelButton(window)->text(), QStringLiteral("取消任务"));
    QVERIFY(dialogs.prompts.isEmpty());
}

void TestMainWindow::failedTaskWithoutCompletion() {
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    BlockingTask task;
    // Makes the body end in an error with this text once it is released.
    task.failure = QStringLiteral("目录删除失败：X");
    dialogs.warning();
    // With no completion to hand the error to, the window shows it itself: a warning with a
    // general title and the task's own message.
    window.runTask(QStringLiteral("删除版本目录"), task.body(), {});
    task.finish();
    // The box appears only when the result arrives through the event loop. Waiting for the count
    // also makes the index 0 below valid.
    QTRY_COMPARE(dialogs.prompts.size(), 1);
    QCOMPARE(dialogs.prompts[0].kind, PromptKind::Warning);
    QCOMPARE(dialogs.prompts[0].title, QStringLiteral("任务失败"));
    QCOMPARE(dialogs.prompts[0].text, QStringLiteral("目录删除失败：X"));
    QCOMPARE(dialogs.prompts[0].buttons, QStringList{QStringLiteral("Ok")});
}

void TestMainWindow::completionStartsNextTask() {
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    QStringList order;
    // The first task must be fully put away before its completion is called. If the window still
    // counted as busy at that point, the nested runTask() would be refused with a box and "second"
    // would never be added.
    window.runTask(
        QStringLiteral("执行去重"), [](TaskContext&) {},
        [&](bool, const QString&) {
            order.append(QStringLiteral("first"));
            window.runTask(
                QStringLiteral("统计版本占用"), [](TaskContext&) {},
                [&](bool ok, const QString&) { order.append(ok ? "second" : "failed"); });
        });
    // Needs both names in this order, so it also waits for the nested task. "failed" in second
    // place would show that the task ran but ended badly.
    QTRY_COMPARE(order, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    UI_WAIT_IDLE(window);
    QVERIFY(progressBar(window)->isHidden());
}

void TestMainWindow::closeDuringTask_data() {
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("No keeps the window and the task") << false;
    QTest::newRow("Yes cancels and closes") << true;
}

void TestMainWindow::closeDuringTask() {
    QFETCH(bool, answerYes);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("game.log"));
    SaveFixtures::writeFile(log, "");
    ScriptedDialogs dialogs;
    // Held by pointer so that the test decides when the window is destroyed.
    auto window = std::make_unique<MainWindow>(&dialogs);
    window->show();
    // Watches a real, empty file, so that the test can see whether closing stops the watcher and
    // declining leaves it running.
    launcher(*window)->logWatcher()->start(log);
    BlockingTask task;
    window->runTask(QStringLiteral("导入 V1.4"), task.body(), {});

    // close() opens the question and returns whether the window really closed, so the answer has
    // to be queued before it. "No" as the default button means that a hasty Return keeps the task.
    dialogs.answer(answerYes ? QMessageBox::Yes : QMessageBox::No);
    QCOMPARE(window->close(), answerYes);
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("退出"));
    QCOMPARE(dialogs.prompts.last().text, QStringLiteral("后台任务正在运行，确定取消并退出？"));
    QCOMPARE(dialogs.prompts.last().buttons, QStringList({"Yes", "No"}));
    QCOMPARE(dialogs.prompts.last().defaultButton, QStringLiteral("No"));
    QCOMPARE(window->isVisible(), !answerYes);
    QCOMPARE(launcher(*window)->logWatcher()->isWatching(), !answerYes);
    if (answerYes) {
        // The body sees the cancellation and ends; destroying the window waits for it.
        UI_WAIT_IDLE(*window);
    } else {
        // Declined: no cancel was asked for (a cancel disables the button at once).
        QVERIFY(cancelButton(*window)->isEnabled());
        QVERIFY(window->isBusy());
        task.finish();
        UI_WAIT_IDLE(*window);
        // Without a task the window closes without asking.
        QVERIFY(window->close());
    }
    // Destroyed here and not at the end of the scope: locals go in reverse order, so the task,
    // declared after the window, would go first while the window still exists.
    window.reset();
}

void TestMainWindow::statusLabels() {
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    QLabel* versionRootLabel = label(window, QStringLiteral("versionRootLabel"));
    QLabel* saveLibraryLabel = label(window, QStringLiteral("saveLibraryLabel"));
    // The texts of a window without any settings; init() has removed the file they would come
    // from.
    QCOMPARE(versionRootLabel->text(), QStringLiteral("版本根：未设置"));
    QCOMPARE(saveLibraryLabel->text(), QStringLiteral("存档库：未设置（共 0 个存档）"));

    Fixture fixture;
    makeSave(fixture.config.saveLibraryRoot + QStringLiteral("/World/Other"), "V 1.3 (b2)");
    window.show();
    // The renaming offer for "Other", made once the window is on screen.
    dialogs.checkItems(QStringLiteral("暂不重命名"));
    // The offer's answer is already queued above, since the load brings in the save that causes
    // it.
    load(window, fixture.config, fixture.library);
    QVERIFY(settle(window)); // the start-up usage scan first: the offer waits for it
    // Fails if the renaming offer never came, which the label texts alone would not show.
    QVERIFY(dialogs.done());
    // Native separators, whatever the file holds.
    QCOMPARE(versionRootLabel->text(),
             QStringLiteral("版本根：") + QDir::toNativeSeparators(fixture.config.versionRoot));
    // Two saves: the one every Fixture has and "Other", added above.
    QCOMPARE(saveLibraryLabel->text(),
             QStringLiteral("存档库：%1（共 2 个存档）")
                 .arg(QDir::toNativeSeparators(fixture.config.saveLibraryRoot)));
}

void TestMainWindow::startupScan_data() {
    QTest::addColumn<bool>("withVersion");
    QTest::newRow("empty library: no scan") << false;
    QTest::newRow("one version: scanned once the loop runs") << true;
}

void TestMainWindow::startupScan() {
    QFETCH(bool, withVersion);
    QTemporaryDir dir;
    VersionLibrary library;
    library.root = QDir::toNativeSeparators(dir.filePath(QStringLiteral("versions")));
    if (withVersion) {
        const QString path = makeGameDir(library.root + QStringLiteral("/A"));
        // 3069 / 1024 is 2.997, shown as 3.0 KB. It is one of the two files the summary counts in
        // the end; the other comes from makeGameDir().
        SaveFixtures::writeFile(path + QStringLiteral("/Data/big.bin"), QByteArray(3069, 'x'));
        library.versions = {version(QStringLiteral("v1.4"), QStringLiteral("V1.4"), path)};
    }
    // Library and settings have to be on disk before the window is built, because its constructor
    // reads them: the checks right after it run without the event loop.
    QVERIFY(saveLibrary(library));
    AppConfig config;
    config.versionRoot = library.root;
    QVERIFY(saveConfig(config));

    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    QCOMPARE(window.workspace()->config().versionRoot, library.root);
    QCOMPARE(window.workspace()->library().versions.size(), library.versions.size());
    QVERIFY(!window.isBusy()); // deferred until the event loop runs
    QLabel* summary = label(window, QStringLiteral("summaryLabel"));
    // Registered versions are counted at once, but the sizes are still 0 B and 0 files, since the
    // saved library holds no figures. Physical usage is called not yet counted, so that it is not
    // mistaken for zero.
    QCOMPARE(summary->text(),
             withVersion
                 ? QStringLiteral("版本 1 个；逻辑合计 0 B；文件 0 个；物理占用尚未统计")
                 : QStringLiteral("尚未登记游戏版本。请先“导入 Steam 版本”或“添加已有目录”。"));
    // One pass of the event loop is enough to start the deferred scan; with an empty library
    // nothing starts.
    QCoreApplication::processEvents();
    QCOMPARE(window.isBusy(), withVersion);
    QVERIFY(settle(window));
    // The totals become valid only through a finished scan. With a single version there is nothing
    // to share files with, so physical and logical size are equal and the saving is 0 B.
    QCOMPARE(window.workspace()->totals().valid, withVersion);
    if (withVersion)
        QCOMPARE(
            summary->text(),
            QStringLiteral("版本 1 个；逻辑合计 3.0 KB；物理占用 3.0 KB；共享节省 0 B；文件 2 个"));
}

void TestMainWindow::refreshDuringTask() {
    Fixture fixture;
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    load(window, fixture.config, fixture.library);
    QVERIFY(settle(window));
    BlockingTask task;
    window.runTask(QStringLiteral("导入 V1.4"), task.body(), {});
    // Appears on disk while the task runs, so the row count shows whether a rescan took place: 1
    // without, 2 with.
    makeSave(fixture.config.saveLibraryRoot +
                 QStringLiteral("/World/7DTDSaves_V1.3_20230101_000000"),
             "V 1.3 (b1)");
    // "刷新" waits for the task: its button, menu entry and F5 are one disabled command.
    QAction* const refresh = action(window, QStringLiteral("refreshAction"));
    QVERIFY(!refresh->isEnabled());
    QVERIFY(!namedButton(window, QStringLiteral("refreshButton"))->isEnabled());
    QTest::keyClick(saveTable(window), Qt::Key_F5);
    // Still the count from the load: the key press did not get past the disabled action.
    QCOMPARE(rowCount(saveTable(window)), 1);
    task.finish();
    UI_WAIT_IDLE(window);
    // The command is available again after the task. It rescans in the background, so the second
    // row is waited for.
    UI_TRIGGER(window, "refreshAction");
    QTRY_COMPARE(rowCount(saveTable(window)), 2);
    UI_WAIT_IDLE(window);
    QVERIFY(dialogs.prompts.isEmpty());
}

void TestMainWindow::openFolders() {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);

    // The root is still empty here, so the call must stop with a warning and neither create nor
    // open a folder.
    dialogs.warning();
    window.openVersionRoot();
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("打开版本根目录"));
    QCOMPARE(dialogs.prompts.last().text, QStringLiteral("路径为空"));

    // Changes one field on a copy of the current settings and hands the whole copy back, so the
    // other settings stay as they are.
    const auto setVersionRoot = [&](const QString& root) {
        AppConfig config = window.workspace()->config();
        config.versionRoot = root;
        window.workspace()->setConfig(config);
    };
    setVersionRoot(dir.filePath(QStringLiteral("new/root")));
    // The request to open a folder is recorded as a prompt with the URL as its text, so it can be
    // compared like a box. Neither "new" nor "new/root" exists yet; the action has to create both
    // before it opens the second.
    dialogs.openUrl();
    action(window, QStringLiteral("openVersionRootAction"))->trigger();
    QVERIFY(QFileInfo(window.workspace()->config().versionRoot).isDir());
    QCOMPARE(dialogs.prompts.last().text,
             QUrl::fromLocalFile(window.workspace()->config().versionRoot).toString());

    // A regular file in the way: the folder cannot be created.
    SaveFixtures::writeFile(dir.filePath(QStringLiteral("file")), "x");
    // A path below a regular file cannot be created on any platform, whatever rights the test runs
    // with.
    setVersionRoot(dir.filePath(QStringLiteral("file/root")));
    dialogs.warning();
    window.openVersionRoot();
    QCOMPARE(dialogs.prompts.last().text,
             QStringLiteral("无法创建目录：") + window.workspace()->config().versionRoot);

    // The save folder button: nothing without a selection, the save's folder with one.
    Fixture fixture;
    load(window, fixture.config, fixture.library);
    QVERIFY(!action(window, QStringLiteral("openSaveFolderAction"))->isEnabled());
    // Three so far: the warning for the empty path, the opened folder and the warning for the
    // failed creation. Loading the library has added none.
    QCOMPARE(dialogs.prompts.size(), 3);
    clickRow(saveTable(window), 0);
    dialogs.openUrl();
    // Goes through the button this time, so the link between button and command is tested as well.
    QTest::mouseClick(button(window, QStringLiteral("打开存档目录")), Qt::LeftButton);
    QCOMPARE(dialogs.prompts.last().text,
             QUrl::fromLocalFile(window.workspace()->saves().at(0).savePath).toString());
}

void TestMainWindow::aboutBox() {
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    dialogs.about();
    action(window, QStringLiteral("aboutAction"))->trigger();
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("关于"));
    // Only the beginning is compared, so the rest of the text can change freely.
    QVERIFY(dialogs.prompts.last().text.startsWith(QStringLiteral("Quillborne 0.1")));
}

void TestMainWindow::fitsSmallScreensAndRemembersLayout() {
    // Kept outside the block, because the first window has to be gone before the second one is
    // built and compared with them.
    QSize size;
    QList<int> split;
    {
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Room for a title bar and a task bar on a 1280 × 720 screen.
        QVERIFY(window.width() <= 1280 && window.height() <= 680);
        // Taken from the layouts, so it grows with each widget that is added. A message with the
        // measured size is printed when it no longer fits.
        const QSize smallest = window.minimumSizeHint();
        QVERIFY2(smallest.width() <= 1280 && smallest.height() <= 680,
                 qPrintable(QStringLiteral("%1x%2").arg(smallest.width()).arg(smallest.height())));
        // At the smallest size every button and the task widgets are inside the window.
        window.resize(smallest);
        // The new size reaches the children only when the layout has run, and the positions below
        // would otherwise be the old ones.
        QCoreApplication::processEvents();
        const QRect inside = window.rect();
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            // Hidden buttons have no meaningful place, and mapTo() requires the window to be an
            // ancestor of the button.
            if (button->isHidden() || button->window() != &window)
                continue;
            const QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
            // Two separate conditions: the button lies wholly inside the window, and it has not
            // been squeezed below the height its text needs.
            QVERIFY2(inside.contains(at) && button->height() >= button->minimumSizeHint().height(),
                     qPrintable(button->text()));
        }
        auto* splitter = window.findChild<QSplitter*>(QStringLiteral("mainSplitter"));
        window.resize(1100, 640);
        QCoreApplication::processEvents();
        // The splitter may adjust the requested sizes to the space and the minimums of its panes.
        // What it really uses is read back below, and that is what the second window has to match.
        splitter->setSizes({250, 300});
        size = window.size();
        split = splitter->sizes();
        // Closed the way a user would. The saved state is looked for only after the block, when
        // the window has also been destroyed.
        window.close();
    }
    QVERIFY(QFileInfo::exists(WindowState::filePath()));
    ScriptedDialogs dialogs;
    MainWindow again(&dialogs);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    // Compared only once the window is exposed, when the restored geometry has been applied to a
    // real window.
    QCOMPARE(again.size(), size);
    QCOMPARE(again.findChild<QSplitter*>(QStringLiteral("mainSplitter"))->sizes(), split);
}

// A cancelled task leaves "已取消", in place of the status labels, and nothing of its progress.
void TestMainWindow::cancelLeavesOnlyCancelledText() {
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    window.show();
    // The report leaves a text that would be easy to mistake for a result. The body then waits for
    // the cancellation, so that text is on screen when the cancel comes.
    window.runTask(QStringLiteral("分析去重"),
                   [](TaskContext& context) {
                       context.reportProgress(3, QStringLiteral("分析完成：1148 个文件可共享"));
                       while (!context.isCancelled())
                           QThread::msleep(2);
                   },
                   {});
    QTRY_COMPARE(label(window, QStringLiteral("taskLabel"))->text(),
                 QStringLiteral("分析完成：1148 个文件可共享"));
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
    window.cancelTask();
    // The final message is set when the cancelled task has ended, not when the cancel is asked
    // for.
    UI_WAIT_IDLE(window);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("已取消"));
    QVERIFY(label(window, QStringLiteral("taskLabel"))->text().isEmpty());
    QVERIFY(dialogs.prompts.isEmpty());

    // The message is the one text drawn there, also after the status bar has laid itself out
    // again (the task bar shrinks once its progress goes).
    const auto shownTexts = [&window] {
        // A status bar paints its temporary message itself and hides its ordinary widgets
        // meanwhile. The message is therefore not in this list, and a label that shows up next to
        // it would be drawn over or beside it.
        QStringList texts;
        for (const QLabel* text : window.statusBar()->findChildren<QLabel*>())
            if (text->isVisible() && !text->text().isEmpty())
                texts.append(text->text());
        return texts;
    };
    // Gives the layout requests posted at the end of the task time to be handled. A check made
    // right away could pass before the status bar has arranged itself again.
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(shownTexts(), QStringList());
    // Once it goes, the two labels are back, side by side.
    window.statusBar()->clearMessage();
    QTest::qWait(50);
    // The version root and the save library. The task label is empty by now and is filtered out.
    QCOMPARE(shownTexts().size(), 2);
    // geometry() is relative to the parent widget, so the two rectangles can be compared because
    // the labels sit side by side in the same bar.
    const QRect rootRect = label(window, QStringLiteral("versionRootLabel"))->geometry();
    const QRect libraryRect = label(window, QStringLiteral("saveLibraryLabel"))->geometry();
    QVERIFY(!rootRect.intersects(libraryRect));
}

void TestMainWindow::firstRunPanel() {
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    window.show();
    QWidget* panel = window.findChild<QWidget*>(QStringLiteral("firstRunPanel"));
    // The pointer is tested first, so a renamed panel fails the check and does not crash the test.
    QVERIFY(panel && panel->isVisible());
    QCOMPARE(label(window, QStringLiteral("firstRunLabel"))->text(),
             QStringLiteral("欢迎使用。开始之前请：\n"
                            "1. 在“设置”中选择版本汇集目录（存放 library.json 和导入的版本）\n"
                            "2. 在“设置”中选择游戏存档目录（游戏自己的 Saves 文件夹）\n"
                            "3. 用“导入 Steam 版本”或“添加已有目录”登记第一个游戏版本"));
    // Its button opens the settings dialog.
    QString opened;
    // Set up before the click, because the modal dialog runs its own event loop inside click().
    // The callback notes the title and rejects the dialog; without that the click would not
    // return.
    whenModal([&](QWidget* modal) {
        opened = modal->windowTitle();
        qobject_cast<QDialog*>(modal)->reject();
    });
    namedButton(window, QStringLiteral("firstRunSettingsButton"))->click();
    QCOMPARE(opened, QStringLiteral("设置"));

    // Once a version is registered it goes away.
    QTemporaryDir tmp;
    AppConfig config;
    config.versionRoot = tmp.filePath(QStringLiteral("versions"));
    VersionLibrary library;
    library.root = config.versionRoot;
    library.versions = {version(QStringLiteral("v14"), QStringLiteral("V1.4"),
                                makeGameDir(tmp.filePath(QStringLiteral("versions/a"))))};
    // The panel is open up to this point, so the check after it shows that registering a version
    // hides it while the window stays open.
    install(window, config, library);
    QVERIFY(panel->isHidden());
    UI_WAIT_IDLE(window);
}

// Without a version root the import says what to set and offers the settings.
void TestMainWindow::unsetVersionRootOffersSettings() {
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    window.show();
    // States what the test depends on: a version root left in the settings would lead the import
    // past the hint.
    QVERIFY(window.workspace()->config().versionRoot.isEmpty());
    QString opened;
    // Two dialogs follow each other in one click. This answers the hint, and the callback below
    // closes the settings dialog that the answer opens, so both have to be ready before the click.
    dialogs.click(QStringLiteral("打开设置"));
    whenModal([&](QWidget* modal) {
        opened = modal->windowTitle();
        qobject_cast<QDialog*>(modal)->reject();
    });
    namedButton(window, QStringLiteral("importSteamButton"))->click();
    QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
    // The first box of this window, so its index is 0; the settings dialog is caught by the
    // callback and not by the script.
    const Prompt hint = dialogs.prompts.at(0);
    QCOMPARE(hint.title, QStringLiteral("导入版本"));
    QVERIFY2(hint.text.startsWith(
                 QStringLiteral("尚未设置版本汇集目录。\n\n请在“设置”中选择版本汇集目录")),
             qPrintable(hint.text));
#ifdef Q_OS_WIN
    // Only the last sentence differs by platform, so the beginning and the end of the text are
    // compared separately.
    const QString volume = QStringLiteral("它应与游戏版本位于同一 NTFS 卷。");
#else
    const QString volume = QStringLiteral("它应与游戏版本位于支持硬链接的同一卷。");
#endif
    QVERIFY2(hint.text.endsWith(volume), qPrintable(hint.text));
    QCOMPARE(hint.buttons, QStringList({QStringLiteral("打开设置"), QStringLiteral("取消")}));
    QCOMPARE(opened, QStringLiteral("设置"));

    // A file where the folder should be is named as the problem; "取消" opens nothing.
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("not-a-folder"));
    QVERIFY(writeFile(file, "x"));
    // The setting is no longer empty but still unusable, which has to give a different text from
    // the one above.
    editConfig(window, [&](AppConfig& c) { c.versionRoot = file; });
    dialogs.click(QStringLiteral("取消"));
    // Another command than before: adding an existing directory has to check the root as the
    // import does.
    namedButton(window, QStringLiteral("addExistingButton"))->click();
    QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
    QVERIFY(dialogs.prompts.last().text.startsWith(
        QStringLiteral("版本汇集目录不可用：%1\n该路径不是文件夹。")
            .arg(QDir::toNativeSeparators(file))));
}

// The moc output is included below because the Q_OBJECT class is defined in a source file and not
// in a header.
QUILL_TEST_MAIN_GUI(TestMainWindow)
#include "test_mainwindow.moc"
