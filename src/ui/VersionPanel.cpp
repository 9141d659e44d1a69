/*
 * Builds the panel that lists the registered game versions and offers the commands on them. The
 * Workspace owns the data: its change signals refill the table through VersionTableModel and
 * redraw the chart and the summary line. Commands are QActions made once in buildWidgets and
 * shared by the buttons, the context menu and the window's menu, so updateActions is the one place
 * that enables or disables them. They act on the current row, found by its version id and looked
 * up in the library when needed. A selection move emits stateChanged, except while the refilling
 * flag marks the move as made by the panel's own code.
 */
#include "ui/VersionPanel.h"

#include "fs/Paths.h"
#include "launch/GameLauncher.h"
#include "library/VersionRules.h"
#include "ui/Dialogs.h"
#include "ui/DiskUsageChart.h"
#include "ui/RecordTableView.h"
#include "ui/TaskBar.h"
#include "ui/VersionTableModel.h"
#include "ui/WidgetKit.h"
#include "ui/Workspace.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// The model is created in the initializer list because buildWidgets hands it to the table. Nothing
// is filled in here: the table stays empty until a workspace signal arrives or a caller runs
// fillVersionTable.
VersionPanel::VersionPanel(Workspace* ws, TaskBar* taskBar, Dialogs* dialogLayer, QWidget* boxes,
                           QWidget* parent)
    : QGroupBox(QStringLiteral("游戏版本管理"), parent), workspace(ws), tasks(taskBar),
      dialogs(dialogLayer), boxParent(boxes), model(new VersionTableModel(this)) {
    setObjectName(QStringLiteral("versionPanel"));
    buildWidgets();
    // The one place the table follows the library and the usage figures (its sizes and the
    // exclusive column come from both); commands only say which row to select.
    for (auto changed : {&Workspace::libraryChanged, &Workspace::totalsChanged})
        connect(workspace, changed, this, [this] {
            // The empty id asks for the current selection to be kept, so a background change of
            // the library does not take the user's row away.
            fillVersionTable(QString());
            updateSummary();
        });
}

// The order matters: the table comes first because shortcuts are attached to it, then the actions,
// then the buttons, steps and menu that are built from those actions. An action used before its
// makeCommand line would still be null.
void VersionPanel::buildWidgets() {
    auto* layout = new QVBoxLayout(this);
    table = new RecordTableView(model, VersionTableModel::Path, this);
    table->setObjectName(QStringLiteral("versionTable"));
    // Version folders differ at their end ("…/7 Days To Die V1.4"): a cut path keeps that.
    table->setTextElideMode(Qt::ElideMiddle);
    // The picture of disk use sits beside the table it explains.
    chart = new DiskUsageChart(this);
    auto* tableRow = new QHBoxLayout;
    // The stretch factors share the width about 3 to 1: of 800 pixels the table gets roughly 600
    // and the chart 200, as far as their minimum sizes allow.
    tableRow->addWidget(table, 3);
    tableRow->addWidget(chart, 1);
    // Factor 1 here against 0 for the summary gives the extra height to the table row, while the
    // label takes only what its wrapped text needs.
    layout->addLayout(tableRow, 1);
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    summaryLabel->setWordWrap(true);
    layout->addWidget(summaryLabel, 0);

    importSteamAction = makeCommand(
        this, QStringLiteral("importSteamAction"), QStringLiteral("导入 Steam 版本(&I)..."),
        QStringLiteral("从 Steam 安装目录复制一个完整游戏版本到版本汇集目录；不会移动或修改 "
                       "Steam 原目录。"));
    addExistingAction = makeCommand(
        this, QStringLiteral("addExistingAction"), QStringLiteral("添加已有目录(&E)..."),
        QStringLiteral("登记一个已存在的完整游戏目录；只添加记录，不复制文件。"));
#ifdef Q_OS_WIN
    // Only the tooltip differs by platform: Windows names NTFS, the others a volume that supports
    // hard links. Both branches must define chooseBaseTip, since the command below uses it
    // unconditionally.
    const QString chooseBaseTip =
        QStringLiteral("通过文件对话框选择任意完整游戏目录设为基准；会校验完整性、NTFS、同卷，"
                       "且不能位于 Steam 管理目录下。");
#else
    const QString chooseBaseTip =
        QStringLiteral("通过文件对话框选择任意完整游戏目录设为基准；会校验完整性、支持硬链接的"
                       "同一卷，且不能位于 Steam 管理目录下。");
#endif
    chooseBaseAction = makeCommand(this, QStringLiteral("chooseBaseAction"),
                                   QStringLiteral("指定基准版本(&Z)..."), chooseBaseTip);
    setBaseAction =
        makeCommand(this, QStringLiteral("setBaseAction"), QStringLiteral("设为基准(&B)"),
                    QStringLiteral("将版本表中选中的版本设为基准；已建立的硬链接不会自动改变。"));
    dedupAction = makeCommand(this, QStringLiteral("dedupAction"), QStringLiteral("去重(&U)..."),
                              QStringLiteral("将选中版本与基准版本中相同的文件建立硬链接；执行前"
                                             "会显示可共享文件数和预计节省空间。"));
    verifyBaseAction = makeCommand(
        this, QStringLiteral("verifyBaseAction"), QStringLiteral("校验基准(&Y)"),
        QStringLiteral("按基准清单校验基准目录是否被修改；发现漂移时会列出不一致的文件。"));
    breakLinksAction =
        makeCommand(this, QStringLiteral("breakLinksAction"), QStringLiteral("解除链接(&K)..."),
                    QStringLiteral("将选中版本中的共享文件复制为独立副本；会恢复"
                                   "版本独立性，但会占用额外磁盘空间。"));
    removeAction =
        makeCommand(this, QStringLiteral("removeVersionAction"), QStringLiteral("删除版本(&D)..."),
                    QStringLiteral("从版本库移除选中版本；可选择只删除记录，或同时删除磁盘目录。"));
    launchAction =
        makeCommand(this, QStringLiteral("launchVersionAction"), QStringLiteral("启动版本(&L)"),
                    QStringLiteral("直接启动选中的游戏版本，不自动加载存档。"));
    openFolderAction = makeCommand(this, QStringLiteral("openVersionFolderAction"),
                                   QStringLiteral("打开版本目录(&O)"));
    copyPathAction =
        makeCommand(this, QStringLiteral("copyVersionPathAction"), QStringLiteral("复制路径(&C)"));
    addTableShortcuts(copyPathAction, table, {QKeySequence::Copy});
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are listed.
    addTableShortcuts(launchAction, table,
                      {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    addTableShortcuts(removeAction, table, {QKeySequence::Delete});

    importSteamButton =
        makeCommandButton(QStringLiteral("importSteamButton"), importSteamAction, this);
    addExistingButton =
        makeCommandButton(QStringLiteral("addExistingButton"), addExistingAction, this);
    chooseBaseButton =
        makeCommandButton(QStringLiteral("chooseBaseButton"), chooseBaseAction, this);
    setBaseButton = makeCommandButton(QStringLiteral("setBaseButton"), setBaseAction, this);
    dedupButton = makeCommandButton(QStringLiteral("dedupButton"), dedupAction, this);
    verifyBaseButton =
        makeCommandButton(QStringLiteral("verifyBaseButton"), verifyBaseAction, this);
    breakLinksButton =
        makeCommandButton(QStringLiteral("breakLinksButton"), breakLinksAction, this);
    removeVersionButton =
        makeCommandButton(QStringLiteral("removeVersionButton"), removeAction, this);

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
    // The launch button ends the row of steps rather than taking a row of its own: the height
    // goes to the table.
    launchVersionButton =
        makeCommandButton(QStringLiteral("launchVersionButton"), launchAction, this);
    makeProminent(launchVersionButton);
    steps->addSpacing(12);
    // Bottom alignment keeps the button at its own height at the foot of the row instead of
    // stretching it to the height of the steps. Factor 1 lets it take the width the steps leave
    // over.
    steps->addWidget(launchVersionButton, 1, Qt::AlignBottom);
    layout->addLayout(steps);

    connect(importSteamAction, &QAction::triggered, this, &VersionPanel::importSteamVersion);
    connect(addExistingAction, &QAction::triggered, this, &VersionPanel::addExistingVersion);
    connect(chooseBaseAction, &QAction::triggered, this, &VersionPanel::chooseBaseDirectory);
    connect(setBaseAction, &QAction::triggered, this, &VersionPanel::setSelectedAsBase);
    connect(dedupAction, &QAction::triggered, this, &VersionPanel::dedupSelectedVersion);
    connect(verifyBaseAction, &QAction::triggered, this, &VersionPanel::verifySelectedBase);
    connect(breakLinksAction, &QAction::triggered, this, &VersionPanel::breakLinksSelectedVersion);
    connect(removeAction, &QAction::triggered, this, &VersionPanel::removeSelectedVersion);
    // launchRequested is a signal, not a slot: the panel starts no game itself but passes the
    // request on to whoever is connected.
    connect(launchAction, &QAction::triggered, this, &VersionPanel::launchRequested);
    connect(openFolderAction, &QAction::triggered, this, &VersionPanel::openSelectedVersionFolder);
    connect(copyPathAction, &QAction::triggered, this, &VersionPanel::copySelectedVersionPath);
    // The index that doubleClicked carries is dropped, because the launch goes by the selected
    // row. This path does not run through launchAction, so the action's enabled state plays no
    // part in it.
    connect(table, &QAbstractItemView::doubleClicked, this, &VersionPanel::launchRequested);
    // The commands go by the selected row: a click that selects the current row without
    // moving it changes what they act on, too.
    const auto selectionMoved = [this] {
        // Moves made while a refill or selectVersion is running stay silent here. One click may
        // fire both signals connected below, so receivers of stateChanged must cope with getting
        // it twice.
        if (!refilling)
            Q_EMIT stateChanged();
    };
    // These connections belong to the selection model the table has now. Calling setModel on the
    // view later would install a new one, and both would have to be made again.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, selectionMoved);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionMoved);

    // A game folder dragged from the file manager is registered like "添加已有目录".
    table->setAcceptsFolders(true);
    // A drop does not pass through addExistingAction, so being disabled during a task would not
    // stop it; the busy check is repeated here for that reason.
    connect(table, &RecordTableView::folderDropped, this, [this](const QString& folder) {
        if (!tasks->isBusy())
            addExistingFolder(folder);
    });

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("versionContextMenu"));
    contextMenu->addActions({openFolderAction, copyPathAction});
    contextMenu->addSeparator();
    contextMenu->addActions(
        {launchAction, setBaseAction, dedupAction, breakLinksAction, removeAction});
    // A right click below the last row has no valid index and opens no menu. Otherwise the clicked
    // row is selected first, so that the commands act on the row under the pointer and their
    // enabled state can follow before the menu appears. The position is in viewport coordinates,
    // which is why both indexAt and the viewport's mapToGlobal take it unchanged.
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
    // Asks the disk now instead of relying on the record's exists flag, since the folder may have
    // gone after the library was last refreshed.
    if (!isExistingDir(version->path)) {
        dialogs->warning(boxParent, QStringLiteral("打开版本目录"),
                         QStringLiteral("版本目录不存在：%1").arg(version->path));
        return;
    }
    openFolderReported(dialogs, boxParent, QStringLiteral("打开版本目录"), version->path);
}

void VersionPanel::copySelectedVersionPath() {
    if (const VersionInfo* version = selectedVersion()) {
        copyPathToClipboard(version->path);
        // The message carries the same path that was copied and is meant to stay for 5000 ms, that
        // is 5 seconds.
        Q_EMIT statusMessage(QStringLiteral("已复制路径：%1").arg(version->path), 5000);
    }
}

QString VersionPanel::selectedVersionId() const {
    return table->currentKey();
}

// Null covers two cases: no current row, and a row whose id is no longer in the library. The
// lookup is done afresh on each call; don't hold the pointer across a change of the library.
const VersionInfo* VersionPanel::selectedVersion() const {
    const QString id = selectedVersionId();
    return id.isEmpty() ? nullptr : workspace->library().findVersionById(id);
}

void VersionPanel::fillVersionTable(const QString& keepId) {
    // Must be read before the reload: if the current row is removed, the view moves on to a
    // neighbour and the table would then report the neighbour's id as the one to keep.
    const QString select = keepId.isEmpty() ? selectedVersionId() : keepId;
    // Covers the reload and the reselection together, since both can move the current row. Any
    // return added before the flag is lowered again would silence stateChanged for the user's
    // later clicks.
    refilling = true;
    // Columns are fitted only when the reload reports some change, so a signal that alters no row
    // leaves the column widths alone.
    if (model->reload(workspace->library(), workspace->exclusiveBytes(), baseDrift).any())
        table->fitColumns();
    // The rows follow their records, so the selection stays where it was; only a removed
    // current row (the view would move the current cell to a neighbour) or another wanted row
    // is put right.
    if (table->currentKey() != select)
        table->selectKey(model->rowOfId(select) >= 0 ? select : QString());
    refilling = false;
    chart->reload(workspace->library(), workspace->totals(), workspace->exclusiveBytes());
}

void VersionPanel::updateSummary() {
    const VersionLibrary& library = workspace->library();
    chart->reload(library, workspace->totals(), workspace->exclusiveBytes());
    const int count = int(library.versions.size());
    // An unusable library file also gives a count of zero. It is told apart first, or the user
    // would be invited to add versions to a library that is read-only.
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
        // Space saved is logical minus physical: 30 GB logical on 12 GB physical shows 18 GB.
        // Should physical exceed logical, the figure stops at 0 instead of going negative.
        const qint64 saved = qMax<qint64>(0, totals.logicalBytes - totals.physicalBytes);
        summaryLabel->setText(
            QStringLiteral("版本 %1 个；逻辑合计 %2；物理占用 %3；共享节省 %4；文件 %5 个")
                .arg(QString::number(count), formatSize(totals.logicalBytes),
                     formatSize(totals.physicalBytes), formatSize(saved),
                     QString::number(totals.fileCount)));
        return;
    }
    // Without valid totals the line is built from the versions' own figures. Physical sizes are
    // not added up, because a file shared by two versions would be counted in both; the text says
    // they are not measured yet.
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

// Takes the table's own hint out of the panel's and puts the wanted table height in. With a panel
// hint of 400, a table hint of 192, a header of 24, rows of 30 and a frame of 1, five rows need 24
// + 150 + 2 = 176, so the result is 400 - 192 + 176 = 384.
int VersionPanel::heightForRows(int rows) const {
    const int tableHeight = table->horizontalHeader()->sizeHint().height() +
                            rows * table->verticalHeader()->defaultSectionSize() +
                            2 * table->frameWidth();
    return sizeHint().height() - table->sizeHint().height() + tableHeight;
}

// The menu receives the same QAction objects the buttons use, not copies, and addActions does not
// take ownership of them.
void VersionPanel::fillMenu(QMenu* menu) const {
    menu->addActions({importSteamAction, addExistingAction});
    menu->addSeparator();
    menu->addActions({chooseBaseAction, setBaseAction});
    menu->addSeparator();
    menu->addActions({dedupAction, verifyBaseAction, breakLinksAction, removeAction});
    menu->addSeparator();
    menu->addActions({launchAction, openFolderAction, copyPathAction});
}

void VersionPanel::updateActions(bool busy) {
    // The one rule for every command of the panel; buttons and menus follow their action.
    const bool idle = !busy;
    const VersionLibrary& library = workspace->library();
    const QString id = selectedVersionId();
    const VersionInfo* version = library.findVersionById(id);
    const VersionInfo* base = library.baseVersion();
    const bool versionReady = version && version->exists;
    // The id is passed even when it is empty or unknown, so checkLinkStep has to answer for a
    // missing selection too.
    const auto allowed = [&](LinkStep step) {
        return checkLinkStep(library, step, id, LinkDepth::Records).allowed;
    };
    for (QAction* action : {importSteamAction, addExistingAction, chooseBaseAction})
        action->setEnabled(idle);
    setBaseAction->setEnabled(idle && allowed(LinkStep::SetBase));
    dedupAction->setEnabled(idle && allowed(LinkStep::Dedup));
    // Depends on the base alone, not on the selection: the base can be verified while another row,
    // or none, is selected.
    verifyBaseAction->setEnabled(idle && base && base->exists);
    breakLinksAction->setEnabled(idle && versionReady);
    // Unlike link breaking, removal does not need the folder to exist, so a record whose directory
    // is gone can still be deleted.
    removeAction->setEnabled(idle && version);
    // An empty refusal text means the launch is allowed. The null test must stay in front, as the
    // call dereferences version.
    launchAction->setEnabled(idle && version &&
                             launchRefusal(*version, QString(), LaunchDepth::Records).isEmpty());
    // These two ignore busy: opening the folder and copying its path change nothing in the
    // library, so a selected version is enough. The pointer converts to true when not null.
    openFolderAction->setEnabled(version);
    copyPathAction->setEnabled(version);
}

void VersionPanel::saveLibraryReported() {
    QString error;
    if (!workspace->writeLibrary(&error))
        dialogs->warning(boxParent, QStringLiteral("保存版本库失败"), error);
}

// The flag mutes the signals of the selection move, leaving the single stateChanged at the end.
// That one is sent even if the id is empty or already current, so a caller can rely on the
// commands being decided again after the library changed.
void VersionPanel::selectVersion(const QString& id) {
    if (!id.isEmpty() && table->currentKey() != id) {
        refilling = true;
        table->selectKey(id);
        refilling = false;
    }
    Q_EMIT stateChanged();
}
