#include "ui/VersionPanel.h"

#include "fs/Paths.h"
#include "library/VersionRules.h"
#include "ui/Dialogs.h"
#include "ui/DiskUsageChart.h"
#include "ui/RecordTableView.h"
#include "ui/TaskBar.h"
#include "ui/VersionTableModel.h"
#include "ui/WidgetKit.h"
#include "ui/Workspace.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

VersionPanel::VersionPanel(Workspace* ws, TaskBar* taskBar, Dialogs* dialogLayer, QWidget* boxes,
                           QWidget* parent)
    : QGroupBox(QStringLiteral("游戏版本管理"), parent), workspace(ws), tasks(taskBar),
      dialogs(dialogLayer), boxParent(boxes), model(new VersionTableModel(this)) {
    setObjectName(QStringLiteral("versionPanel"));
    buildWidgets();
    connect(workspace, &Workspace::libraryChanged, this, [this] {
        fillVersionTable(QString());
        updateSummary();
    });
    connect(workspace, &Workspace::totalsChanged, this, &VersionPanel::updateSummary);
}

void VersionPanel::buildWidgets() {
    auto* layout = new QVBoxLayout(this);
    table = new RecordTableView(model, VersionTableModel::Path, this);
    table->setObjectName(QStringLiteral("versionTable"));
    // The picture of disk use sits beside the table it explains.
    chart = new DiskUsageChart(this);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(table, 3);
    tableRow->addWidget(chart, 1);
    layout->addLayout(tableRow, 1);
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    summaryLabel->setWordWrap(true);
    layout->addWidget(summaryLabel, 0);

    importSteamButton = makeButton(
        QStringLiteral("importSteamButton"), QStringLiteral("导入 Steam 版本"),
        QStringLiteral("从 Steam 安装目录复制一个完整游戏版本到版本汇集目录；不会移动或修改 "
                       "Steam 原目录。"),
        this);
    addExistingButton =
        makeButton(QStringLiteral("addExistingButton"), QStringLiteral("添加已有目录"),
                   QStringLiteral("登记一个已存在的完整游戏目录；只添加记录，不复制文件。"), this);
    chooseBaseButton = makeButton(
        QStringLiteral("chooseBaseButton"), QStringLiteral("指定基准版本..."),
        QStringLiteral("通过文件对话框选择任意完整游戏目录设为基准；会校验完整性、NTFS、同卷，"
                       "且不能位于 Steam 管理目录下。"),
        this);
    setBaseButton = makeButton(
        QStringLiteral("setBaseButton"), QStringLiteral("设为基准"),
        QStringLiteral("将版本表中选中的版本设为基准；已建立的硬链接不会自动改变。"), this);
    dedupButton = makeButton(QStringLiteral("dedupButton"), QStringLiteral("去重"),
                             QStringLiteral("将选中版本与基准版本中相同的文件建立硬链接；执行前"
                                            "会显示可共享文件数和预计节省空间。"),
                             this);
    verifyBaseButton = makeButton(
        QStringLiteral("verifyBaseButton"), QStringLiteral("校验基准"),
        QStringLiteral("按基准清单校验基准目录是否被修改；发现漂移时会列出不一致的文件。"), this);
    breakLinksButton = makeButton(QStringLiteral("breakLinksButton"), QStringLiteral("解除链接"),
                                  QStringLiteral("将选中版本中的共享文件复制为独立副本；会恢复版本"
                                                 "独立性，但会占用额外磁盘空间。"),
                                  this);
    removeVersionButton = makeButton(
        QStringLiteral("removeVersionButton"), QStringLiteral("删除版本"),
        QStringLiteral("从版本库移除选中版本；可选择只删除记录，或同时删除磁盘目录。"), this);

    auto* steps = new QHBoxLayout;
    steps->setSpacing(6);
    steps->addWidget(
        makeStep(QStringLiteral("添加游戏版本"), importSteamButton, addExistingButton, this));
    steps->addWidget(makeArrow(this));
    steps->addWidget(
        makeStep(QStringLiteral("指定基准版本"), chooseBaseButton, setBaseButton, this));
    steps->addWidget(makeArrow(this));
    steps->addWidget(makeStep(QStringLiteral("去重与校验"), dedupButton, verifyBaseButton, this));
    steps->addWidget(makeArrow(this));
    steps->addWidget(
        makeStep(QStringLiteral("删除游戏版本"), breakLinksButton, removeVersionButton, this));
    steps->addStretch();
    layout->addLayout(steps);

    launchVersionButton =
        makeButton(QStringLiteral("launchVersionButton"), QStringLiteral("启动版本"),
                   QStringLiteral("直接启动选中的游戏版本，不自动加载存档。"), this);
    makeProminent(launchVersionButton);
    layout->addWidget(launchVersionButton);

    connect(importSteamButton, &QPushButton::clicked, this, &VersionPanel::importSteamVersion);
    connect(addExistingButton, &QPushButton::clicked, this, &VersionPanel::addExistingVersion);
    connect(chooseBaseButton, &QPushButton::clicked, this, &VersionPanel::chooseBaseDirectory);
    connect(setBaseButton, &QPushButton::clicked, this, &VersionPanel::setSelectedAsBase);
    connect(dedupButton, &QPushButton::clicked, this, &VersionPanel::dedupSelectedVersion);
    connect(verifyBaseButton, &QPushButton::clicked, this, &VersionPanel::verifySelectedBase);
    connect(breakLinksButton, &QPushButton::clicked, this,
            &VersionPanel::breakLinksSelectedVersion);
    connect(removeVersionButton, &QPushButton::clicked, this, &VersionPanel::removeSelectedVersion);
    connect(launchVersionButton, &QPushButton::clicked, this, &VersionPanel::launchRequested);
    connect(table, &QAbstractItemView::doubleClicked, this, &VersionPanel::launchRequested);
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!refilling)
            Q_EMIT stateChanged();
    });

    // A game folder dragged from the file manager is registered like "添加已有目录".
    table->setAcceptsFolders(true);
    connect(table, &RecordTableView::folderDropped, this, [this](const QString& folder) {
        if (!tasks->isBusy())
            addExistingFolder(folder);
    });

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("versionContextMenu"));
    openFolderAction = addTableAction(contextMenu, table, QStringLiteral("openVersionFolderAction"),
                                      QStringLiteral("打开版本目录(&O)"), {});
    copyPathAction = addTableAction(contextMenu, table, QStringLiteral("copyVersionPathAction"),
                                    QStringLiteral("复制路径(&C)"), {QKeySequence::Copy});
    contextMenu->addSeparator();
    launchAction = addTableAction(contextMenu, table, QStringLiteral("launchVersionAction"),
                                  QStringLiteral("启动版本(&L)"),
                                  {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    setBaseAction = addTableAction(contextMenu, table, QStringLiteral("setBaseAction"),
                                   QStringLiteral("设为基准(&B)"), {});
    dedupAction = addTableAction(contextMenu, table, QStringLiteral("dedupAction"),
                                 QStringLiteral("去重(&U)"), {});
    breakLinksAction = addTableAction(contextMenu, table, QStringLiteral("breakLinksAction"),
                                      QStringLiteral("解除链接(&K)"), {});
    removeAction = addTableAction(contextMenu, table, QStringLiteral("removeVersionAction"),
                                  QStringLiteral("删除版本(&D)..."), {QKeySequence::Delete});
    connect(openFolderAction, &QAction::triggered, this, &VersionPanel::openSelectedVersionFolder);
    connect(copyPathAction, &QAction::triggered, this, &VersionPanel::copySelectedVersionPath);
    connect(launchAction, &QAction::triggered, this, &VersionPanel::launchRequested);
    connect(setBaseAction, &QAction::triggered, this, &VersionPanel::setSelectedAsBase);
    connect(dedupAction, &QAction::triggered, this, &VersionPanel::dedupSelectedVersion);
    connect(breakLinksAction, &QAction::triggered, this, &VersionPanel::breakLinksSelectedVersion);
    connect(removeAction, &QAction::triggered, this, &VersionPanel::removeSelectedVersion);
    connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = table->indexAt(pos);
        if (!index.isValid())
            return;
        table->selectRow(index.row());
        contextMenu->popup(table->viewport()->mapToGlobal(pos));
    });
}

void VersionPanel::openSelectedVersionFolder() {
    const VersionInfo* version = selectedVersion();
    if (!version)
        return;
    if (!isExistingDir(version->path)) {
        dialogs->warning(boxParent, QStringLiteral("打开版本目录"),
                         QStringLiteral("版本目录不存在：%1").arg(version->path));
        return;
    }
    dialogs->openUrl(QUrl::fromLocalFile(version->path));
}

void VersionPanel::copySelectedVersionPath() {
    if (const VersionInfo* version = selectedVersion()) {
        copyPathToClipboard(version->path);
        Q_EMIT statusMessage(QStringLiteral("已复制路径：%1").arg(version->path), 5000);
    }
}

QString VersionPanel::selectedVersionId() const {
    return table->currentKey();
}

const VersionInfo* VersionPanel::selectedVersion() const {
    const QString id = selectedVersionId();
    return id.isEmpty() ? nullptr : workspace->library().findVersionById(id);
}

void VersionPanel::fillVersionTable(const QString& keepId) {
    const QString select = keepId.isEmpty() ? selectedVersionId() : keepId;
    refilling = true;
    model->reload(workspace->library(), workspace->exclusiveBytes());
    table->fitColumns();
    table->selectKey(select);
    refilling = false;
    chart->reload(workspace->library(), workspace->totals(), workspace->exclusiveBytes());
}

void VersionPanel::updateSummary() {
    const VersionLibrary& library = workspace->library();
    chart->reload(library, workspace->totals(), workspace->exclusiveBytes());
    const int count = int(library.versions.size());
    if (count == 0 && !workspace->libraryRefusal().isEmpty()) {
        summaryLabel->setText(QStringLiteral("版本库文件无法使用，以只读方式运行（见窗口上方）。"));
        return;
    }
    if (count == 0) {
        summaryLabel->setText(
            QStringLiteral("尚未登记游戏版本。请先“导入 Steam 版本”或“添加已有目录”。"));
        return;
    }
    const UsageTotals& totals = workspace->totals();
    if (totals.valid) {
        const qint64 saved = qMax<qint64>(0, totals.logicalBytes - totals.physicalBytes);
        summaryLabel->setText(
            QStringLiteral("版本 %1 个；逻辑合计 %2；物理占用 %3；共享节省 %4；文件 %5 个")
                .arg(QString::number(count), formatSize(totals.logicalBytes),
                     formatSize(totals.physicalBytes), formatSize(saved),
                     QString::number(totals.fileCount)));
        return;
    }
    qint64 logical = 0;
    qint32 files = 0;
    for (const VersionInfo& version : library.versions) {
        logical += version.logicalBytes;
        files += version.fileCount;
    }
    summaryLabel->setText(
        QStringLiteral("版本 %1 个；逻辑合计 %2；文件 %3 个；物理占用尚未统计")
            .arg(QString::number(count), formatSize(logical), QString::number(files)));
}

void VersionPanel::updateActions(bool busy) {
    const bool idle = !busy;
    const VersionLibrary& library = workspace->library();
    const QString id = selectedVersionId();
    const VersionInfo* version = library.findVersionById(id);
    const VersionInfo* base = library.baseVersion();
    const bool versionReady = version && version->exists;
    const auto allowed = [&](LinkStep step) {
        return checkLinkStep(library, step, id, LinkDepth::Records).allowed;
    };
    for (QPushButton* button : {importSteamButton, addExistingButton, chooseBaseButton})
        button->setEnabled(idle);
    setBaseButton->setEnabled(idle && allowed(LinkStep::SetBase));
    dedupButton->setEnabled(idle && allowed(LinkStep::Dedup));
    verifyBaseButton->setEnabled(idle && base && base->exists);
    breakLinksButton->setEnabled(idle && versionReady);
    removeVersionButton->setEnabled(idle && version);
    launchVersionButton->setEnabled(idle && versionReady);
    openFolderAction->setEnabled(version);
    copyPathAction->setEnabled(version);
    launchAction->setEnabled(launchVersionButton->isEnabled());
    setBaseAction->setEnabled(setBaseButton->isEnabled());
    dedupAction->setEnabled(dedupButton->isEnabled());
    breakLinksAction->setEnabled(breakLinksButton->isEnabled());
    removeAction->setEnabled(removeVersionButton->isEnabled());
}

void VersionPanel::saveLibraryReported() {
    QString error;
    if (!workspace->writeLibrary(&error))
        dialogs->warning(boxParent, QStringLiteral("保存版本库失败"), error);
}

void VersionPanel::refreshVersionViews(const QString& selectId) {
    fillVersionTable(selectId);
    updateSummary();
    Q_EMIT stateChanged();
}
