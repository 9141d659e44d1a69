#include "ui/MainWindow.h"

#include "app/AppPaths.h"
#include "launch/LogWatcher.h"
#include "ui/Dialogs.h"
#include "ui/SettingsDialog.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QFont largerBoldFont(QFont font) {
    font.setWeight(QFont::Bold);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + 2);
    else
        font.setPixelSize(font.pixelSize() + 3);
    return font;
}

QPushButton* makeButton(const QString& text, const QString& tooltip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tooltip);
    button->setAutoDefault(false);
    return button;
}

// The two big launch buttons.
void makeProminent(QPushButton* button) {
    button->setFont(largerBoldFont(button->font()));
    button->setMinimumHeight(44);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QTableWidget* makeTable(const QStringList& headers, int stretchColumn, QWidget* parent) {
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(stretchColumn, QHeaderView::Stretch);
    return table;
}

QGroupBox* makeStep(const QString& title, QPushButton* first, QPushButton* second,
                    QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(first);
    layout->addWidget(second);
    return box;
}

QLabel* makeArrow(QWidget* parent) {
    auto* arrow = new QLabel(QStringLiteral("→"), parent);
    arrow->setFont(largerBoldFont(parent->font()));
    arrow->setAlignment(Qt::AlignCenter);
    return arrow;
}

} // namespace

MainWindow::MainWindow(Dialogs* dialogLayer, QWidget* parent)
    : QMainWindow(parent), dialogs(dialogLayer ? dialogLayer : defaultDialogs()) {
    setWindowTitle(QStringLiteral("Tarnwick"));
    resize(1280, 860);
    buildWidgets();

    taskRunner = new TaskRunner(this);
    connect(taskRunner, &TaskRunner::started, this, &MainWindow::onTaskStarted);
    connect(taskRunner, &TaskRunner::progress, this, &MainWindow::onTaskProgress);
    connect(taskRunner, &TaskRunner::finished, this, &MainWindow::onTaskFinished);

    logWatcher = new LogWatcher(this);
    connect(logWatcher, &LogWatcher::versionDetected, this, &MainWindow::onGameVersionDetected);
    connect(logWatcher, &LogWatcher::userDataFolderDetected, this,
            &MainWindow::onUserDataFolderDetected);
    connect(logWatcher, &LogWatcher::autoLoadResult, this, &MainWindow::onAutoLoadResult);
    connect(logWatcher, &LogWatcher::versionMismatchDetected, this, &MainWindow::onVersionMismatch);

    buildMenus();

    QString error;
    config = loadConfig(&error);
    if (!error.isEmpty())
        qWarning("%s", qUtf8Printable(error));
    error.clear();
    library = loadLibrary(config.versionRoot, &error);
    if (!error.isEmpty())
        qWarning("%s", qUtf8Printable(error));

    refreshViews();
    updateActions();

    // The first scan waits for the event loop so the window shows at once.
    QTimer::singleShot(0, this, [this] {
        if (!library.versions.isEmpty())
            scanStatistics();
    });
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWidgets() {
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    auto* splitter = new QSplitter(Qt::Vertical, central);
    centralLayout->addWidget(splitter);

    // Versions.
    auto* versionGroup = new QGroupBox(QStringLiteral("游戏版本管理"), splitter);
    auto* versionLayout = new QVBoxLayout(versionGroup);
    versionTable =
        makeTable({QStringLiteral("标签"), QStringLiteral("检测版本"), QStringLiteral("路径"),
                   QStringLiteral("基准"), QStringLiteral("逻辑大小"), QStringLiteral("物理占用"),
                   QStringLiteral("文件数"), QStringLiteral("状态")},
                  2, versionGroup);
    versionLayout->addWidget(versionTable, 1);
    summaryLabel = new QLabel(versionGroup);
    summaryLabel->setWordWrap(true);
    versionLayout->addWidget(summaryLabel, 0);

    importSteamButton = makeButton(
        QStringLiteral("导入 Steam 版本"),
        QStringLiteral("从 Steam 安装目录复制一个完整游戏版本到版本汇集目录；不会移动或修改 "
                       "Steam 原目录。"),
        versionGroup);
    addExistingButton = makeButton(
        QStringLiteral("添加已有目录"),
        QStringLiteral("登记一个已存在的完整游戏目录；只添加记录，不复制文件。"), versionGroup);
    chooseBaseButton = makeButton(
        QStringLiteral("指定基准版本..."),
        QStringLiteral("通过文件对话框选择任意完整游戏目录设为基准；会校验完整性、NTFS、同卷，"
                       "且不能位于 Steam 管理目录下。"),
        versionGroup);
    setBaseButton = makeButton(
        QStringLiteral("设为基准"),
        QStringLiteral("将版本表中选中的版本设为基准；已建立的硬链接不会自动改变。"), versionGroup);
    dedupButton = makeButton(QStringLiteral("去重"),
                             QStringLiteral("将选中版本与基准版本中相同的文件建立硬链接；执行前"
                                            "会显示可共享文件数和预计节省空间。"),
                             versionGroup);
    verifyBaseButton = makeButton(
        QStringLiteral("校验基准"),
        QStringLiteral("按基准清单校验基准目录是否被修改；发现漂移时会列出不一致的文件。"),
        versionGroup);
    breakLinksButton = makeButton(QStringLiteral("解除链接"),
                                  QStringLiteral("将选中版本中的共享文件复制为独立副本；会恢复版本"
                                                 "独立性，但会占用额外磁盘空间。"),
                                  versionGroup);
    removeVersionButton =
        makeButton(QStringLiteral("删除版本"),
                   QStringLiteral("从版本库移除选中版本；可选择只删除记录，或同时删除磁盘目录。"),
                   versionGroup);

    auto* steps = new QHBoxLayout;
    steps->setSpacing(6);
    steps->addWidget(makeStep(QStringLiteral("添加游戏版本"), importSteamButton, addExistingButton,
                              versionGroup));
    steps->addWidget(makeArrow(versionGroup));
    steps->addWidget(
        makeStep(QStringLiteral("指定基准版本"), chooseBaseButton, setBaseButton, versionGroup));
    steps->addWidget(makeArrow(versionGroup));
    steps->addWidget(
        makeStep(QStringLiteral("去重与校验"), dedupButton, verifyBaseButton, versionGroup));
    steps->addWidget(makeArrow(versionGroup));
    steps->addWidget(makeStep(QStringLiteral("删除游戏版本"), breakLinksButton, removeVersionButton,
                              versionGroup));
    steps->addStretch();
    versionLayout->addLayout(steps);

    launchVersionButton =
        makeButton(QStringLiteral("启动版本"),
                   QStringLiteral("直接启动选中的游戏版本，不自动加载存档。"), versionGroup);
    makeProminent(launchVersionButton);
    versionLayout->addWidget(launchVersionButton);

    // Saves.
    auto* saveGroup = new QGroupBox(QStringLiteral("存档管理"), splitter);
    auto* saveLayout = new QVBoxLayout(saveGroup);
    saveTable =
        makeTable({QStringLiteral("世界"), QStringLiteral("存档"), QStringLiteral("原始版本"),
                   QStringLiteral("最后保存版本"), QStringLiteral("最后修改"),
                   QStringLiteral("对应游戏版本"), QStringLiteral("状态"), QStringLiteral("来源")},
                  6, saveGroup);
    saveLayout->addWidget(saveTable, 1);

    startGameButton = makeButton(
        QStringLiteral("从版本开始游戏"),
        QStringLiteral("使用存档匹配（或当前选中）的游戏版本启动；选中存档库中的存档时，会把它复制"
                       "到游戏存档目录并直接覆盖同名存档。"),
        saveGroup);
    makeProminent(startGameButton);
    saveLayout->addWidget(startGameButton);

    copySaveButton = makeButton(QStringLiteral("复制存档"),
                                QStringLiteral("把选中的存档复制到指定目录，保留 <世界>/<存档> "
                                               "结构；目标重名时自动追加时间戳，不覆盖已有存档。"),
                                saveGroup);
    deleteSaveButton = makeButton(
        QStringLiteral("删除存档"),
        QStringLiteral("将选中的存档库存档目录移到 Windows 回收站，可从回收站恢复。"), saveGroup);
    assignVersionButton = makeButton(
        QStringLiteral("指定版本"),
        QStringLiteral("为选中存档手动指定游戏版本；选择“自动匹配”可清除手动指定。"), saveGroup);
    chooseSaveLibraryButton = makeButton(
        QStringLiteral("添加存档目录"),
        QStringLiteral("选择额外扫描的存档库目录；启动时会把它里面的存档复制到游戏存档目录。"),
        saveGroup);
    openSaveDirButton =
        makeButton(QStringLiteral("打开存档目录"),
                   QStringLiteral("在资源管理器中打开选中存档所在目录。"), saveGroup);
    refreshButton = makeButton(
        QStringLiteral("刷新"),
        QStringLiteral("重新扫描游戏版本与存档，并统计版本占用；文件较多时可能需要一些时间。"),
        saveGroup);
    auto* saveButtons = new QHBoxLayout;
    for (QPushButton* button : {copySaveButton, deleteSaveButton, assignVersionButton,
                                chooseSaveLibraryButton, openSaveDirButton, refreshButton})
        saveButtons->addWidget(button);
    saveButtons->addStretch();
    saveLayout->addLayout(saveButtons);

    splitter->addWidget(versionGroup);
    splitter->addWidget(saveGroup);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({380, 420});
    setCentralWidget(central);

    // Status bar.
    versionRootLabel = new QLabel(this);
    saveLibraryLabel = new QLabel(this);
    taskLabel = new QLabel(this);
    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setFixedWidth(220);
    progressBar->hide();
    cancelButton =
        makeButton(QStringLiteral("取消任务"),
                   QStringLiteral("取消当前正在执行的导入、去重、统计或存档复制任务。"), this);
    cancelButton->hide();
    statusBar()->addWidget(versionRootLabel, 1);
    statusBar()->addWidget(saveLibraryLabel, 1);
    statusBar()->addPermanentWidget(taskLabel);
    statusBar()->addPermanentWidget(progressBar);
    statusBar()->addPermanentWidget(cancelButton);

    connect(importSteamButton, &QPushButton::clicked, this, &MainWindow::importSteamVersion);
    connect(addExistingButton, &QPushButton::clicked, this, &MainWindow::addExistingVersion);
    connect(chooseBaseButton, &QPushButton::clicked, this, &MainWindow::chooseBaseDirectory);
    connect(setBaseButton, &QPushButton::clicked, this, &MainWindow::setSelectedAsBase);
    connect(dedupButton, &QPushButton::clicked, this, &MainWindow::dedupSelectedVersion);
    connect(verifyBaseButton, &QPushButton::clicked, this, &MainWindow::verifySelectedBase);
    connect(breakLinksButton, &QPushButton::clicked, this, &MainWindow::breakLinksSelectedVersion);
    connect(removeVersionButton, &QPushButton::clicked, this, &MainWindow::removeSelectedVersion);
    connect(launchVersionButton, &QPushButton::clicked, this, &MainWindow::launchSelectedVersion);
    connect(versionTable, &QTableWidget::cellDoubleClicked, this,
            &MainWindow::launchSelectedVersion);
    connect(startGameButton, &QPushButton::clicked, this, &MainWindow::startGame);
    connect(saveTable, &QTableWidget::cellDoubleClicked, this, &MainWindow::startGame);
    connect(copySaveButton, &QPushButton::clicked, this, &MainWindow::copySelectedSave);
    connect(deleteSaveButton, &QPushButton::clicked, this, &MainWindow::deleteSelectedSave);
    connect(assignVersionButton, &QPushButton::clicked, this, &MainWindow::assignSaveVersion);
    connect(chooseSaveLibraryButton, &QPushButton::clicked, this, &MainWindow::chooseSaveLibrary);
    connect(openSaveDirButton, &QPushButton::clicked, this, &MainWindow::openSelectedSaveDir);
    connect(refreshButton, &QPushButton::clicked, this, &MainWindow::refreshAndScan);
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::cancelTask);
    connect(versionTable, &QTableWidget::itemSelectionChanged, this, &MainWindow::updateActions);
    connect(saveTable, &QTableWidget::itemSelectionChanged, this, &MainWindow::updateActions);
}

void MainWindow::buildMenus() {
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("文件"));
    settingsAction = fileMenu->addAction(QStringLiteral("设置..."));
    settingsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    fileMenu->addSeparator();
    quitAction = fileMenu->addAction(QStringLiteral("退出"));
    quitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu* actionMenu = menuBar()->addMenu(QStringLiteral("操作"));
    refreshAction = actionMenu->addAction(QStringLiteral("刷新"));
    refreshAction->setShortcut(QKeySequence::Refresh);
    openVersionRootAction = actionMenu->addAction(QStringLiteral("打开版本根目录"));
    openGameSavesAction = actionMenu->addAction(QStringLiteral("打开存档目录"));

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("帮助"));
    aboutAction = helpMenu->addAction(QStringLiteral("关于"));

    connect(settingsAction, &QAction::triggered, this, &MainWindow::openSettings);
    connect(quitAction, &QAction::triggered, this, &QWidget::close);
    connect(refreshAction, &QAction::triggered, this, &MainWindow::refreshAndScan);
    connect(openVersionRootAction, &QAction::triggered, this, &MainWindow::openVersionRoot);
    connect(openGameSavesAction, &QAction::triggered, this, &MainWindow::openGameSavesDir);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::runTask(const QString& title, TaskBody body, TaskCompletion completion) {
    if (taskRunner->isRunning()) {
        dialogs->information(this, QStringLiteral("后台任务"),
                             QStringLiteral("已有后台任务在运行，请稍候。"));
        return;
    }
    pendingCompletion = std::move(completion);
    taskRunner->start(title, std::move(body));
}

void MainWindow::setBusy(bool busy) {
    progressBar->setVisible(busy);
    cancelButton->setVisible(busy);
    cancelButton->setEnabled(busy);
    cancelButton->setText(QStringLiteral("取消任务"));
    if (busy)
        progressBar->setValue(0);
    else
        taskLabel->clear();
    updateActions();
}

void MainWindow::onTaskStarted(const QString& title) {
    setBusy(true);
    taskLabel->setText(title);
    statusBar()->showMessage(title);
}

void MainWindow::onTaskProgress(int percent, const QString& message) {
    progressBar->setValue(qBound(0, percent, 100));
    taskLabel->setText(message);
    statusBar()->showMessage(message, 5000);
}

void MainWindow::onTaskFinished(bool ok, const QString& message) {
    setBusy(false);
    // Taken out first: the completion may start the next task and store a new one.
    TaskCompletion completion = std::move(pendingCompletion);
    pendingCompletion = nullptr;
    if (completion)
        completion(ok, message);
    else if (!ok && message != cancelledMessage())
        dialogs->warning(this, QStringLiteral("任务失败"), message);
    updateActions();
}

void MainWindow::cancelTask() {
    taskRunner->cancel();
    cancelButton->setEnabled(false);
    cancelButton->setText(QStringLiteral("正在取消..."));
}

void MainWindow::refreshViews() {
    library.refreshVersionFlags();
    fillVersionTable(QString());
    refreshSaveTable(QString());
    updateSummary();
    updateActions();
    const QString notSet = QStringLiteral("未设置");
    versionRootLabel->setText(QStringLiteral("版本根：%1")
                                  .arg(config.versionRoot.isEmpty() ? notSet : config.versionRoot));
    saveLibraryLabel->setText(
        QStringLiteral("存档库：%1（共 %2 个存档）")
            .arg(config.saveLibraryRoot.isEmpty() ? notSet : config.saveLibraryRoot,
                 QString::number(saveList.size())));
}

void MainWindow::refreshAndScan() {
    refreshViews();
    scanStatistics();
}

void MainWindow::updateActions() {
    const bool idle = !taskRunner->isRunning();
    const VersionInfo* version = library.findVersionById(selectedVersionId());
    const VersionInfo* base = library.baseVersion();
    const bool baseOk = base && base->exists;
    const int saveIndex = selectedSave();
    const SaveInfo* save = saveIndex >= 0 ? &saveList.at(saveIndex) : nullptr;
    const bool versionReady = version && version->exists;
    const bool versionLinkable = versionReady && !version->volatileSource;

    for (QPushButton* button : {importSteamButton, addExistingButton, chooseBaseButton,
                                chooseSaveLibraryButton, refreshButton})
        button->setEnabled(idle);
    setBaseButton->setEnabled(idle && versionLinkable && version->id != library.baseVersionId);
    dedupButton->setEnabled(idle && versionLinkable && baseOk && version->id != base->id);
    verifyBaseButton->setEnabled(idle && baseOk);
    breakLinksButton->setEnabled(idle && versionReady);
    removeVersionButton->setEnabled(idle && version);
    launchVersionButton->setEnabled(idle && versionReady);
    startGameButton->setEnabled(idle && (save || versionReady));
    copySaveButton->setEnabled(idle && save);
    deleteSaveButton->setEnabled(idle && save && isLibrarySave(*save, config.savesRoot));
    assignVersionButton->setEnabled(idle && save && !library.versions.isEmpty());
    openSaveDirButton->setEnabled(save);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (taskRunner->isRunning()) {
        if (dialogs->question(this, QStringLiteral("退出"),
                              QStringLiteral("后台任务正在运行，确定取消并退出？")) !=
            QMessageBox::Yes) {
            event->ignore();
            return;
        }
        taskRunner->cancel();
    }
    logWatcher->stop();
    event->accept();
}

void MainWindow::openSettings() {
    SettingsDialog dialog(config, this, dialogs);
    if (dialog.exec() != QDialog::Accepted)
        return;
    config = dialog.settings();
    renameOfferDeclined = false;
    QString error;
    library = loadLibrary(config.versionRoot, &error);
    if (!error.isEmpty())
        dialogs->warning(this, QStringLiteral("加载版本库失败"), error);
    statsValid = false;
    refreshViews();
    scanStatistics();
}

void MainWindow::openFolder(const QString& path) {
    dialogs->openUrl(QUrl::fromLocalFile(path));
}

void MainWindow::openVersionRoot() {
    QString error;
    if (!ensureDir(config.versionRoot, &error)) {
        dialogs->warning(this, QStringLiteral("打开版本根目录"), error);
        return;
    }
    openFolder(config.versionRoot);
}

void MainWindow::openSelectedSaveDir() {
    const int index = selectedSave();
    if (index >= 0)
        openFolder(saveList.at(index).savePath);
}

void MainWindow::showAbout() {
    dialogs->about(
        this, QStringLiteral("关于"),
        QStringLiteral("%1 %2\n\n在一个窗口里管理七日杀的多个游戏版本：硬链接去重、"
                       "存档整理与一键启动。")
            .arg(QString::fromLatin1(kApplicationName), QString::fromLatin1(kApplicationVersion)));
}
