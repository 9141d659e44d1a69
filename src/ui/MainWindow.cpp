#include "ui/MainWindow.h"

#include "app/AppPaths.h"
#include "launch/LogWatcher.h"
#include "library/VersionRules.h"
#include "saves/SaveRules.h"
#include "ui/Dialogs.h"
#include "ui/LaunchController.h"
#include "ui/SavePanel.h"
#include "ui/SettingsDialog.h"
#include "ui/TaskBar.h"
#include "ui/VersionPanel.h"
#include "ui/Workspace.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

MainWindow::MainWindow(Dialogs* dialogLayer, QWidget* parent)
    : MainWindow(Workspace::loadFromDisk(), dialogLayer, parent) {
    state->setParent(this);
}

MainWindow::MainWindow(Workspace* workspace, Dialogs* dialogLayer, QWidget* parent)
    : QMainWindow(parent), state(workspace), dialogs(dialogLayer ? dialogLayer : defaultDialogs()) {
    setWindowTitle(QStringLiteral("Tarnwick"));
    resize(1280, 860);
    build();
    buildMenus();

    refreshViews();

    // The first scan waits for the event loop so the window shows at once.
    QTimer::singleShot(0, this, [this] {
        if (!state->library().versions.isEmpty())
            scanStatistics();
    });
}

MainWindow::~MainWindow() = default;

void MainWindow::build() {
    tasks = new TaskBar(dialogs, this, this);
    tasks->setObjectName(QStringLiteral("taskBar"));
    versions = new VersionPanel(state, tasks, dialogs, this);
    saves = new SavePanel(state, tasks, dialogs, this);
    launcher = new LaunchController(state, tasks, dialogs, versions, saves, this);
    launcher->setObjectName(QStringLiteral("launchController"));

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    auto* splitter = new QSplitter(Qt::Vertical, central);
    centralLayout->addWidget(splitter);
    splitter->addWidget(versions);
    splitter->addWidget(saves);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({380, 420});
    setCentralWidget(central);

    versionRootLabel = new QLabel(this);
    versionRootLabel->setObjectName(QStringLiteral("versionRootLabel"));
    saveLibraryLabel = new QLabel(this);
    saveLibraryLabel->setObjectName(QStringLiteral("saveLibraryLabel"));
    statusBar()->addWidget(versionRootLabel, 1);
    statusBar()->addWidget(saveLibraryLabel, 1);
    statusBar()->addPermanentWidget(tasks);

    connect(versions, &VersionPanel::stateChanged, this, &MainWindow::updateActions);
    connect(saves, &SavePanel::stateChanged, this, &MainWindow::updateActions);
    connect(launcher, &LaunchController::stateChanged, this, &MainWindow::updateActions);
    connect(tasks, &TaskBar::busyChanged, this, &MainWindow::updateActions);
    connect(tasks, &TaskBar::statusMessage, this, &MainWindow::showStatus);
    connect(versions, &VersionPanel::statusMessage, this, &MainWindow::showStatus);
    connect(saves, &SavePanel::statusMessage, this, &MainWindow::showStatus);
    connect(launcher, &LaunchController::statusMessage, this, &MainWindow::showStatus);
    connect(saves, &SavePanel::refreshRequested, this, &MainWindow::refreshAndScan);
    connect(saves, &SavePanel::viewsRefreshRequested, this, &MainWindow::refreshViews);
    connect(state, &Workspace::savesChanged, this, &MainWindow::updateRootLabels);
    connect(state, &Workspace::configChanged, this, &MainWindow::updateRootLabels);
}

void MainWindow::buildMenus() {
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("文件"));
    QAction* settingsAction = fileMenu->addAction(QStringLiteral("设置..."));
    settingsAction->setObjectName(QStringLiteral("settingsAction"));
    settingsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    fileMenu->addSeparator();
    QAction* quitAction = fileMenu->addAction(QStringLiteral("退出"));
    quitAction->setObjectName(QStringLiteral("quitAction"));
    quitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu* actionMenu = menuBar()->addMenu(QStringLiteral("操作"));
    QAction* refreshAction = actionMenu->addAction(QStringLiteral("刷新"));
    refreshAction->setObjectName(QStringLiteral("refreshAction"));
    refreshAction->setShortcut(QKeySequence::Refresh);
    QAction* openVersionRootAction = actionMenu->addAction(QStringLiteral("打开版本根目录"));
    openVersionRootAction->setObjectName(QStringLiteral("openVersionRootAction"));
    QAction* openGameSavesAction = actionMenu->addAction(QStringLiteral("打开存档目录"));
    openGameSavesAction->setObjectName(QStringLiteral("openGameSavesAction"));

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("帮助"));
    QAction* aboutAction = helpMenu->addAction(QStringLiteral("关于"));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));

    connect(settingsAction, &QAction::triggered, this, &MainWindow::openSettings);
    connect(quitAction, &QAction::triggered, this, &QWidget::close);
    connect(refreshAction, &QAction::triggered, this, &MainWindow::refreshAndScan);
    connect(openVersionRootAction, &QAction::triggered, this, &MainWindow::openVersionRoot);
    connect(openGameSavesAction, &QAction::triggered, saves, &SavePanel::openGameSavesDir);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
}

bool MainWindow::isBusy() const {
    return tasks->isBusy();
}

bool MainWindow::isWorking() const {
    return tasks->isBusy() || saves->isScanning() || state->writesPending();
}

void MainWindow::showStatus(const QString& text, int milliseconds) {
    statusBar()->showMessage(text, milliseconds);
}

void MainWindow::runTask(const QString& title, TaskBody body, TaskCompletion completion) {
    if (!completion) {
        tasks->run(title, std::move(body), nullptr);
        return;
    }
    tasks->run(title, std::move(body), [completion = std::move(completion)](const TaskOutcome& o) {
        completion(o.done(), o.failed()      ? o.error
                             : o.cancelled() ? cancelledMessage()
                                             : QStringLiteral("完成"));
    });
}

void MainWindow::setBusy(bool busy) {
    tasks->setBusy(busy);
}

void MainWindow::cancelTask() {
    tasks->cancel();
}

void MainWindow::refreshViews() {
    state->updateLibrary([](VersionLibrary& library) { library.refreshVersionFlags(); });
    versions->fillVersionTable(QString());
    saves->refreshSaveTable(QString());
    versions->updateSummary();
    updateActions();
    updateRootLabels();
}

void MainWindow::updateRootLabels() {
    const AppConfig& config = state->config();
    const QString notSet = QStringLiteral("未设置");
    versionRootLabel->setText(QStringLiteral("版本根：%1")
                                  .arg(config.versionRoot.isEmpty() ? notSet : config.versionRoot));
    saveLibraryLabel->setText(
        QStringLiteral("存档库：%1（共 %2 个存档）")
            .arg(config.saveLibraryRoot.isEmpty() ? notSet : config.saveLibraryRoot,
                 QString::number(state->saves().size())));
}

void MainWindow::refreshAndScan() {
    refreshViews();
    scanStatistics();
}

void MainWindow::updateActions() {
    const bool busy = tasks->isBusy();
    versions->updateActions(busy);
    const VersionInfo* version = versions->selectedVersion();
    saves->updateActions(busy, version && version->exists);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (tasks->isBusy()) {
        if (dialogs->question(this, QStringLiteral("退出"),
                              QStringLiteral("后台任务正在运行，确定取消并退出？")) !=
            QMessageBox::Yes) {
            event->ignore();
            return;
        }
        tasks->taskRunner()->cancel();
    }
    launcher->logWatcher()->stop();
    event->accept();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Queued: the renaming question must not open before the window is painted.
    QTimer::singleShot(0, saves, &SavePanel::retryRenameOffer);
}

void MainWindow::openSettings() {
    SettingsDialog dialog(state->config(), this, dialogs);
    if (dialog.exec() != QDialog::Accepted)
        return;
    state->setConfig(dialog.settings());
    saves->allowRenameOffer();
    QString error;
    state->setLibrary(loadLibrary(state->config().versionRoot, &error));
    if (!error.isEmpty())
        dialogs->warning(this, QStringLiteral("加载版本库失败"), error);
    state->setTotals(UsageTotals());
    refreshViews();
    scanStatistics();
}

void MainWindow::openVersionRoot() {
    const QString root = state->config().versionRoot;
    QString error;
    if (!ensureDir(root, &error)) {
        dialogs->warning(this, QStringLiteral("打开版本根目录"), error);
        return;
    }
    dialogs->openUrl(QUrl::fromLocalFile(root));
}

void MainWindow::showAbout() {
    dialogs->about(
        this, QStringLiteral("关于"),
        QStringLiteral("%1 %2\n\n在一个窗口里管理七日杀的多个游戏版本：硬链接去重、"
                       "存档整理与一键启动。")
            .arg(QString::fromLatin1(kApplicationName), QString::fromLatin1(kApplicationVersion)));
}

// ---- Forwarders to the parts that own the work ----

void MainWindow::fillVersionTable(const QString& keepId) {
    versions->fillVersionTable(keepId);
}
QString MainWindow::selectedVersionId() const {
    return versions->selectedVersionId();
}
void MainWindow::updateSummary() {
    versions->updateSummary();
}
QString MainWindow::versionDisplayName(const VersionInfo& version) {
    return ::versionDisplayName(version);
}
void MainWindow::refreshSaveTable(const QString& key) {
    saves->refreshSaveTable(key);
}
const VersionInfo* MainWindow::matchSaveVersion(const SaveInfo& save, bool* found) const {
    const VersionInfo* match = ::matchSaveVersion(state->library(), save);
    if (found)
        *found = match != nullptr;
    return match;
}
int MainWindow::selectedSave() const {
    return saves->selectedSave();
}
void MainWindow::launchLibrarySave(const SaveInfo& save, const QString& saveSpec,
                                   const VersionInfo& version) {
    launcher->launchLibrarySave(save, saveSpec, version);
}
void MainWindow::launchVersion(const VersionInfo& version, const QString& saveSpec) {
    launcher->launchVersion(version, saveSpec);
}
void MainWindow::openSelectedSaveDir() {
    saves->openSelectedSaveDir();
}
void MainWindow::importSteamVersion() {
    versions->importSteamVersion();
}
void MainWindow::addExistingVersion() {
    versions->addExistingVersion();
}
void MainWindow::chooseBaseDirectory() {
    versions->chooseBaseDirectory();
}
void MainWindow::setSelectedAsBase() {
    versions->setSelectedAsBase();
}
void MainWindow::removeSelectedVersion() {
    versions->removeSelectedVersion();
}
void MainWindow::dedupSelectedVersion() {
    versions->dedupSelectedVersion();
}
void MainWindow::verifySelectedBase() {
    versions->verifySelectedBase();
}
void MainWindow::breakLinksSelectedVersion() {
    versions->breakLinksSelectedVersion();
}
void MainWindow::scanStatistics() {
    versions->scanStatistics();
}
void MainWindow::copySelectedSave() {
    saves->copySelectedSave();
}
void MainWindow::deleteSelectedSave() {
    saves->deleteSelectedSave();
}
void MainWindow::assignSaveVersion() {
    saves->assignSaveVersion();
}
void MainWindow::chooseSaveLibrary() {
    saves->chooseSaveLibrary();
}
void MainWindow::openGameSavesDir() {
    saves->openGameSavesDir();
}
void MainWindow::launchSelectedVersion() {
    launcher->launchSelectedVersion();
}
void MainWindow::startGame() {
    launcher->startGame();
}
