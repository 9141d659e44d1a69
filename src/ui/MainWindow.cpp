/*
 * Builds the main window around one shared Workspace and keeps its notices, labels and actions in
 * step with it. The panels, the launcher and the task bar get the workspace or each other in
 * build(), and their signals lead back to the update methods here, which work out their result
 * afresh from current state. Commands that change settings or files alter the workspace first and
 * then call refreshViews. Status texts from the parts meet in showStatus, and updateStatusArea
 * shares the status bar between message, root labels and task. Closing settles a running task
 * first, then stops the log watcher and stores the layout.
 */
#include "ui/MainWindow.h"

#include "app/AppConfig.h"
#include "app/AppPaths.h"
#include "launch/GameLauncher.h"
#include "launch/LogWatcher.h"
#include "library/VersionRules.h"
#include "saves/LaunchTarget.h"
#include "saves/SaveRules.h"
#include "ui/Dialogs.h"
#include "ui/LaunchController.h"
#include "ui/SavePanel.h"
#include "ui/SettingsDialog.h"
#include "ui/SteamUpdateBar.h"
#include "ui/TaskBar.h"
#include "ui/VersionPanel.h"
#include "ui/WidgetKit.h"
#include "ui/WindowState.h"
#include "ui/Workspace.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

MainWindow::MainWindow(Dialogs* dialogLayer, QWidget* parent)
    : MainWindow(Workspace::loadFromDisk(), dialogLayer, parent) {
    // This constructor loaded the workspace itself, so the window takes ownership through the Qt
    // parent. The other constructor leaves the parent of a workspace handed to it alone.
    state->setParent(this);
}

// A null dialog layer is replaced by the default one, so the rest of the class uses dialogs
// without checking.
MainWindow::MainWindow(Workspace* workspace, Dialogs* dialogLayer, QWidget* parent)
    : QMainWindow(parent), state(workspace), dialogs(dialogLayer ? dialogLayer : defaultDialogs()) {
    setWindowTitle(QStringLiteral("Tarnwick"));
    // The order matters: buildMenus lets the panels fill their menus and restoreLayout sizes the
    // splitter, and both are created in build(). refreshViews then writes into labels and notices
    // that must exist.
    build();
    buildMenus();
    restoreLayout();

    refreshViews();

    // The first scan waits for the event loop so the window shows at once.
    QTimer::singleShot(0, this, [this] {
        // The Steam check runs even with an empty library; the statistics scan has nothing to do
        // without versions.
        steamBar->check();
        if (!state->library().versions.isEmpty())
            versions->scanStatistics();
    });
}

MainWindow::~MainWindow() = default;

void MainWindow::build() {
    // Created first because both panels and the launcher take it; the launcher comes last as it
    // needs the panels too.
    tasks = new TaskBar(dialogs, this, this);
    tasks->setObjectName(QStringLiteral("taskBar"));
    versions = new VersionPanel(state, tasks, dialogs, this);
    saves = new SavePanel(state, tasks, dialogs, this);
    launcher = new LaunchController(state, tasks, dialogs, versions, saves, this);
    launcher->setObjectName(QStringLiteral("launchController"));

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    problemPanel = buildProblemPanel(central);
    centralLayout->addWidget(problemPanel);
    steamBar = new SteamUpdateBar(state, central);
    centralLayout->addWidget(steamBar);
    firstRunPanel = buildFirstRunPanel(central);
    centralLayout->addWidget(firstRunPanel);
    splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName(QStringLiteral("mainSplitter"));
    // Keeps the user from dragging either table down to nothing.
    splitter->setChildrenCollapsible(false);
    centralLayout->addWidget(splitter);
    splitter->addWidget(versions);
    splitter->addWidget(saves);
    // With stretch 0 and 1, extra window height goes to the saves.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(central);

    versionRootLabel = new QLabel(this);
    versionRootLabel->setObjectName(QStringLiteral("versionRootLabel"));
    saveLibraryLabel = new QLabel(this);
    saveLibraryLabel->setObjectName(QStringLiteral("saveLibraryLabel"));
    statusBar()->addWidget(versionRootLabel, 1);
    statusBar()->addWidget(saveLibraryLabel, 1);
    statusBar()->addPermanentWidget(tasks);
    // One text at a time: a passing message takes the labels' place. The status bar hides them
    // only implicitly, and its next relayout (the task bar shrinking after a task) shows them
    // again under the message; an explicit hide stays.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this] { updateStatusArea(); });
    // taskShown is set before updateStatusArea, which decides from it and not from the task bar.
    connect(tasks, &TaskBar::busyChanged, this, [this](bool busy) {
        taskShown = busy;
        updateStatusArea();
    });

    // The panels, the launcher and the task bar all feed updateActions. It recomputes everything,
    // so repeated or reordered signals do no harm.
    connect(versions, &VersionPanel::stateChanged, this, &MainWindow::updateActions);
    connect(saves, &SavePanel::stateChanged, this, &MainWindow::updateActions);
    connect(launcher, &LaunchController::stateChanged, this, &MainWindow::updateActions);
    connect(tasks, &TaskBar::busyChanged, this, &MainWindow::updateActions);
    connect(tasks, &TaskBar::statusMessage, this, &MainWindow::showStatus);
    connect(versions, &VersionPanel::statusMessage, this, &MainWindow::showStatus);
    connect(saves, &SavePanel::statusMessage, this, &MainWindow::showStatus);
    connect(launcher, &LaunchController::statusMessage, this, &MainWindow::showStatus);
    // The two requests differ in depth: this one also rereads changed files, checks Steam and
    // scans statistics, the next one only redoes the views.
    connect(saves, &SavePanel::refreshRequested, this, &MainWindow::refreshAndScan);
    connect(saves, &SavePanel::viewsRefreshRequested, this, &MainWindow::refreshViews);
    // The save library label shows the number of saves, so it must follow this signal as well as
    // the settings.
    connect(state, &Workspace::savesChanged, this, &MainWindow::updateRootLabels);
    connect(state, &Workspace::configChanged, this, &MainWindow::updateRootLabels);
    connect(state, &Workspace::configChanged, this, &MainWindow::updateFirstRunPanel);
    connect(state, &Workspace::libraryChanged, this, &MainWindow::updateFirstRunPanel);
    // Connected ahead of updateFirstRunPanel on the same signal: Qt calls slots in connection
    // order, and the first-run notice depends on whether the problem panel is hidden.
    connect(state, &Workspace::problemsChanged, this, &MainWindow::updateProblemPanel);
    connect(state, &Workspace::problemsChanged, this, &MainWindow::updateFirstRunPanel);
    connect(versions, &VersionPanel::settingsRequested, this, &MainWindow::openSettings);
    connect(steamBar, &SteamUpdateBar::snapshotRequested, versions, &VersionPanel::importSteamFrom);
    // Another Steam folder in the settings or a snapshot of Steam's build changes the offer.
    connect(state, &Workspace::configChanged, steamBar, &SteamUpdateBar::scheduleCheck);
    connect(state, &Workspace::libraryChanged, steamBar, &SteamUpdateBar::scheduleCheck);
}

// Starts hidden and without text; updateFirstRunPanel fills the label and decides whether to show
// it.
QWidget* MainWindow::buildFirstRunPanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("firstRunPanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(panel);
    firstRunLabel = new QLabel(panel);
    firstRunLabel->setObjectName(QStringLiteral("firstRunLabel"));
    firstRunLabel->setWordWrap(true);
    auto* open = new QPushButton(QStringLiteral("打开设置(&S)..."), panel);
    open->setObjectName(QStringLiteral("firstRunSettingsButton"));
    open->setAutoDefault(false);
    layout->addWidget(firstRunLabel, 1);
    layout->addWidget(open, 0);
    connect(open, &QPushButton::clicked, this, &MainWindow::openSettings);
    panel->hide();
    return panel;
}

// Starts hidden. The set-aside button gets no text here, because its wording depends on which file
// is unusable.
QWidget* MainWindow::buildProblemPanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("problemPanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(panel);
    problemLabel = new QLabel(panel);
    problemLabel->setObjectName(QStringLiteral("problemLabel"));
    problemLabel->setWordWrap(true);
    // Lets the user copy the path and the error text.
    problemLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* open = new QPushButton(QStringLiteral("打开所在文件夹(&O)"), panel);
    open->setObjectName(QStringLiteral("problemOpenFolderButton"));
    open->setAutoDefault(false);
    problemAsideButton = new QPushButton(panel);
    problemAsideButton->setObjectName(QStringLiteral("problemSetAsideButton"));
    problemAsideButton->setAutoDefault(false);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(open);
    buttons->addWidget(problemAsideButton);
    buttons->addStretch(1);
    layout->addWidget(problemLabel, 1);
    layout->addLayout(buttons, 0);
    connect(open, &QPushButton::clicked, this, &MainWindow::openProblemFolder);
    connect(problemAsideButton, &QPushButton::clicked, this, &MainWindow::setProblemFileAside);
    panel->hide();
    return panel;
}

// Reports one problem at a time. If both files are unusable, the library's turn comes when the
// settings problem is gone.
void MainWindow::updateProblemPanel() {
    // The settings first: while they are unusable the library's root is unknown anyway.
    const bool config = !state->configProblem().isEmpty();
    const bool library = !config && !state->libraryProblem().isEmpty();
    if (!config && !library) {
        problemPanel->hide();
        return;
    }
    const QString path = config ? configFilePath() : libraryFilePath(state->library().root);
    const QString choice =
        config ? QStringLiteral("使用默认设置") : QStringLiteral("使用空白版本库");
    // The four texts go through one arg() call, which fills all places in a single pass, so a
    // percent sign with a digit inside a path or error is not taken for a place to fill.
    problemLabel->setText(
        (config ? QStringLiteral("配置文件无法使用，本次以默认设置只读运行，不会改动它：")
                : QStringLiteral("版本库文件无法使用，本次以只读方式运行（版本库显示为空），"
                                 "不会改动它：")) +
        QStringLiteral("\n%1\n%2\n\n修复该文件后按 F5 重新读取；或选择“%3”，原文件将保留为 %4。")
            .arg(path, config ? state->configProblem() : state->libraryProblem(), choice,
                 QFileInfo(path).fileName() + QStringLiteral(".damaged-<时间>")));
    problemAsideButton->setText(choice);
    problemPanel->show();
}

// Makes the same choice as updateProblemPanel, settings before library, so the folder opened
// belongs to the file on display.
void MainWindow::openProblemFolder() {
    const QString path = !state->configProblem().isEmpty() ? configFilePath()
                                                           : libraryFilePath(state->library().root);
    dialogs->openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void MainWindow::setProblemFileAside() {
    // Read once and kept: the calls below may clear the problem, yet the later steps still need to
    // know which file it was.
    const bool config = !state->configProblem().isEmpty();
    const QString title =
        config ? QStringLiteral("使用默认设置") : QStringLiteral("使用空白版本库");
    QString keptAs;
    QString error;
    if (!(config ? state->useDefaultConfig(&keptAs, &error)
                 : state->useBlankLibrary(&keptAs, &error))) {
        dialogs->warning(this, title, error);
        return;
    }
    // The library's place comes from the settings, so replacing these means reading the library
    // again.
    if (config)
        state->reloadLibrary();
    // Done before the message opens, so the window behind it already shows the new state.
    refreshViews();
    dialogs->information(
        this, title,
        keptAs.isEmpty()
            ? QStringLiteral("原文件已不在，现在从空白开始。")
            : QStringLiteral("原文件已保留为：\n%1\n\n现在从%2开始。")
                  .arg(keptAs, config ? QStringLiteral("默认设置") : QStringLiteral("空白版本库")));
}

// Gives way to the problem panel. isHidden() is asked because it reports an explicit hide;
// isVisible() would be false for both panels while the window is not yet shown, as during
// construction.
void MainWindow::updateFirstRunPanel() {
    // Shown while the profile cannot do anything yet; it names what is missing.
    if (!problemPanel->isHidden()) {
        firstRunPanel->hide();
        return;
    }
    const AppConfig& config = state->config();
    QStringList steps;
    if (config.versionRoot.trimmed().isEmpty())
        steps.append(
            QStringLiteral("在“设置”中选择版本汇集目录（存放 library.json 和导入的版本）"));
    if (config.savesRoot.trimmed().isEmpty())
        steps.append(QStringLiteral("在“设置”中选择游戏存档目录（游戏自己的 Saves 文件夹）"));
    if (state->library().versions.isEmpty())
        steps.append(QStringLiteral("用“导入 Steam 版本”或“添加已有目录”登记第一个游戏版本"));
    // One registered version is enough to end the notice, even if a folder is still unset. With
    // both folders set and no version, a single step remains and is shown as number 1.
    if (steps.isEmpty() || !state->library().versions.isEmpty()) {
        firstRunPanel->hide();
        return;
    }
    QStringList lines{QStringLiteral("欢迎使用。开始之前请：")};
    for (int i = 0; i < steps.size(); ++i)
        lines.append(QStringLiteral("%1. %2").arg(i + 1).arg(steps.at(i)));
    firstRunLabel->setText(lines.join(QLatin1Char('\n')));
    firstRunPanel->show();
}

// Defaults go in first and remembered values over them, so a first start or an unusable stored
// state still leaves a sensible layout. Fitting to the screen comes last, as it must see the final
// geometry.
void MainWindow::restoreLayout() {
    // With a Windows caption this fits a 1280 × 720 screen with its taskbar; the layout's minimum
    // keeps every control reachable when the user makes it smaller.
    const QSize defaultSize(1200, 640);
    resize(defaultSize);
    // Eight versions in view; the saves take the rest (and whatever the window gains).
    splitter->setSizes({versions->heightForRows(8), defaultSize.height()});
    // restoreGeometry() returns false for empty or unreadable data, and the default size is then
    // set again.
    if (!restoreGeometry(WindowState::geometry()))
        resize(defaultSize);
    const QByteArray splitterState = WindowState::splitter();
    // Without a stored state the sizes set above stay in force.
    if (!splitterState.isEmpty())
        splitter->restoreState(splitterState);
    // A place remembered from a larger or another screen.
    fitOnScreen(WindowState::kFrameAllowance);
}

// geometry() leaves out the window frame, so the caller passes the frame's margins for the caption
// and borders to be counted too.
void MainWindow::fitOnScreen(const QMargins& frame) {
    // The window system sizes a maximized or full-screen window; setting a geometry would work
    // against that state.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // The centre picks the screen. It lies on none when, for instance, a monitor was unplugged,
    // and then the screen Qt assigns to the window is used.
    QScreen* where = QGuiApplication::screenAt(geometry().center());
    if (!where)
        where = screen();
    if (!where)
        return;
    const QRect fitted =
        WindowState::fitIntoArea(geometry(), frame, where->availableGeometry(), minimumSizeHint());
    // A window that already fits is left alone, without a needless move or resize.
    if (fitted != geometry())
        setGeometry(fitted);
}

void MainWindow::saveLayout() {
    WindowState::saveLayout(saveGeometry(), splitter->saveState());
}

void MainWindow::buildMenus() {
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    QAction* settingsAction = fileMenu->addAction(QStringLiteral("设置(&S)..."));
    settingsAction->setObjectName(QStringLiteral("settingsAction"));
    settingsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    fileMenu->addSeparator();
    QAction* quitAction = fileMenu->addAction(QStringLiteral("退出(&X)"));
    quitAction->setObjectName(QStringLiteral("quitAction"));
    quitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu* versionMenu = menuBar()->addMenu(QStringLiteral("版本(&V)"));
    versionMenu->setObjectName(QStringLiteral("versionMenu"));
    // The panels own the version and save commands and put them into the menus themselves.
    versions->fillMenu(versionMenu);
    QMenu* saveMenu = menuBar()->addMenu(QStringLiteral("存档(&A)"));
    saveMenu->setObjectName(QStringLiteral("saveMenu"));
    saves->fillMenu(saveMenu);

    QMenu* actionMenu = menuBar()->addMenu(QStringLiteral("操作(&O)"));
    actionMenu->addAction(saves->refreshCommand());
    // F5 works wherever the focus is in the window.
    addAction(saves->refreshCommand());
    QAction* openVersionRootAction = actionMenu->addAction(QStringLiteral("打开版本根目录(&V)"));
    openVersionRootAction->setObjectName(QStringLiteral("openVersionRootAction"));
    QAction* openGameSavesAction = actionMenu->addAction(QStringLiteral("打开存档目录(&G)"));
    openGameSavesAction->setObjectName(QStringLiteral("openGameSavesAction"));

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    QAction* aboutAction = helpMenu->addAction(QStringLiteral("关于(&A)"));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));

    connect(settingsAction, &QAction::triggered, this, &MainWindow::openSettings);
    // Quitting goes through close(), so closeEvent still asks about a running task and stores the
    // layout.
    connect(quitAction, &QAction::triggered, this, &QWidget::close);
    connect(openVersionRootAction, &QAction::triggered, this, &MainWindow::openVersionRoot);
    connect(openGameSavesAction, &QAction::triggered, saves, &SavePanel::openGameSavesDir);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
}

bool MainWindow::isBusy() const {
    return tasks->isBusy();
}

// Wider than isBusy(): a scan of the saves or writes not yet finished count as well, even with no
// task running.
bool MainWindow::isWorking() const {
    return tasks->isBusy() || saves->isScanning() || state->writesPending();
}

void MainWindow::showStatus(const QString& text, int milliseconds) {
    statusBar()->showMessage(text, milliseconds);
}

// Reduces the task's outcome to the success flag and text that completions here expect, with the
// text carrying the reason on failure. An empty completion is passed on as null, since wrapping it
// would mean calling an empty function at the end.
void MainWindow::runTask(const QString& title, TaskBody body, TaskCompletion completion) {
    if (!completion) {
        tasks->run(title, std::move(body), nullptr);
        return;
    }
    tasks->run(title, std::move(body), [completion = std::move(completion)](const TaskOutcome& o) {
        completion(o.done(), o.displayText());
    });
}

void MainWindow::setBusy(bool busy) {
    tasks->setBusy(busy);
}

void MainWindow::cancelTask() {
    tasks->cancel();
}

// Flags are refreshed first, so that what is drawn or enabled afterwards rests on current ones.
void MainWindow::refreshViews() {
    // The version table and summary follow the library's change signal.
    state->updateLibrary([](VersionLibrary& library) { library.refreshVersionFlags(); });
    saves->refreshSaveTable(QString());
    updateActions();
    updateRootLabels();
    // Must come before updateFirstRunPanel, which looks at whether this panel is hidden.
    updateProblemPanel();
    updateFirstRunPanel();
}

void MainWindow::updateStatusArea() {
    // The labels need both conditions: when a task ends while a message is up they stay hidden
    // until messageChanged reports an empty text.
    const bool labels = !taskShown && statusBar()->currentMessage().isEmpty();
    versionRootLabel->setVisible(labels);
    saveLibraryLabel->setVisible(labels);
    // A running task takes the whole bar, or its figures and path would get what the two
    // labels' stretch leaves. The status bar keeps a widget's stretch from when it was added.
    if (taskStretched == taskShown)
        return;
    // Remembers the stretch now in use, so later messages during the same task do not take the
    // task bar out and put it back.
    taskStretched = taskShown;
    statusBar()->removeWidget(tasks);
    statusBar()->addPermanentWidget(tasks, taskShown ? 1 : 0);
    // removeWidget() hides the widget and adding it again does not undo that.
    tasks->show();
}

void MainWindow::updateRootLabels() {
    const AppConfig& config = state->config();
    const QString notSet = QStringLiteral("未设置");
    versionRootLabel->setText(QStringLiteral("版本根：%1")
                                  .arg(config.versionRoot.isEmpty()
                                           ? notSet
                                           : QDir::toNativeSeparators(config.versionRoot)));
    // The count is made a string so that both values fit one arg() call, and a path containing %2
    // stays as it is.
    saveLibraryLabel->setText(QStringLiteral("存档库：%1（共 %2 个存档）")
                                  .arg(config.saveLibraryRoot.isEmpty()
                                           ? notSet
                                           : QDir::toNativeSeparators(config.saveLibraryRoot),
                                       QString::number(state->saves().size())));
}

// Reloading comes first, so the views, the Steam check and the scan all work on what is on disk
// now.
void MainWindow::refreshAndScan() {
    // F5 reads in what was changed or mended on disk since it was read.
    state->reloadChanged();
    refreshViews();
    steamBar->check();
    versions->scanStatistics();
}

void MainWindow::updateActions() {
    const bool busy = tasks->isBusy();
    versions->updateActions(busy);
    // "从版本开始游戏" without a save: enabled by the rules its command asks.
    const LaunchTarget target =
        chooseLaunchTarget(state->library(), nullptr, versions->selectedVersionId());
    // The kind is tested first because target.version may be dereferenced only when a target is
    // ready; an empty refusal then means the command is allowed.
    saves->updateActions(
        busy, target.kind == LaunchTarget::Kind::Ready &&
                  launchRefusal(*target.version, QString(), LaunchDepth::Records).isEmpty());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (tasks->isBusy()) {
        // Only Yes goes on; dismissing the question keeps the window and the task.
        if (dialogs->question(this, QStringLiteral("退出"),
                              QStringLiteral("后台任务正在运行，确定取消并退出？")) !=
            QMessageBox::Yes) {
            event->ignore();
            return;
        }
        tasks->taskRunner()->cancel();
    }
    // Stopped before the rest of the closing, so no log report reaches a window that is going
    // away.
    launcher->logWatcher()->stop();
    saveLayout();
    event->accept();
}

// Runs each time the window is shown. The flag limits the fitting to the first time, so a later
// show does not move a window the user has placed; the rename offer is retried every time.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!fittedWithRealFrame) {
        fittedWithRealFrame = true;
        // Once shown, the window system knows the caption's real height.
        QTimer::singleShot(0, this, [this] {
            const QRect outer = frameGeometry();
            const QRect inner = geometry();
            // Each margin is the distance between outer and inner edge: an outer top of 100 and an
            // inner top of 131 give a caption of 31. Right and bottom subtract the other way round
            // so that they come out positive.
            const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                                 outer.right() - inner.right(), outer.bottom() - inner.bottom());
            // All margins are zero when the platform reports no frame; the fixed allowance is used
            // then.
            fitOnScreen(frame.isNull() ? WindowState::kFrameAllowance : frame);
        });
    }
    // Queued: the renaming question must not open before the window is painted.
    QTimer::singleShot(0, saves, &SavePanel::retryRenameOffer);
}

void MainWindow::openSettings() {
    // Asked before the dialog opens, so the user does not fill in settings that could not be kept.
    if (const QString refusal = state->configRefusal(); !refusal.isEmpty()) {
        dialogs->warning(this, QStringLiteral("设置"), refusal);
        return;
    }
    SettingsDialog dialog(state->config(), this, dialogs);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Must precede reloadLibrary, which depends on the folder named in the settings. A load error
    // is reported but does not stop the rest, since the views have to follow the new settings
    // either way.
    state->setConfig(dialog.settings());
    saves->allowRenameOffer();
    const QString error = state->reloadLibrary();
    if (!error.isEmpty())
        dialogs->warning(this, QStringLiteral("加载版本库失败"), error);
    // The old totals belong to the library before the change; they are emptied until the scan
    // below brings new ones.
    state->setTotals(UsageTotals());
    refreshViews();
    versions->scanStatistics();
}

void MainWindow::openVersionRoot() {
    const QString root = state->config().versionRoot;
    QString error;
    // On failure the reason is shown and no folder is opened.
    if (!ensureDir(root, &error)) {
        dialogs->warning(this, QStringLiteral("打开版本根目录"), error);
        return;
    }
    openFolderReported(dialogs, this, QStringLiteral("打开版本根目录"), root);
}

void MainWindow::showAbout() {
    dialogs->about(
        this, QStringLiteral("关于"),
        QStringLiteral("%1 %2\n\n在一个窗口里管理七日杀的多个游戏版本：硬链接去重、"
                       "存档整理与一键启动。")
            .arg(QString::fromLatin1(kApplicationName), QString::fromLatin1(kApplicationVersion)));
}
