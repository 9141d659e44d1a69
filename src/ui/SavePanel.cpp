#include "ui/SavePanel.h"

#include "saves/SaveRules.h"
#include "ui/Dialogs.h"
#include "ui/RecordTableView.h"
#include "ui/SaveTableModel.h"
#include "ui/TaskBar.h"
#include "ui/WidgetKit.h"
#include "ui/WindowState.h"
#include "ui/Workspace.h"

#include "saves/SaveRecovery.h"
#include "saves/WorldData.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

SavePanel::SavePanel(Workspace* ws, TaskBar* taskBar, Dialogs* dialogLayer, QWidget* boxes,
                     QWidget* parent)
    : QGroupBox(QStringLiteral("存档管理"), parent), workspace(ws), tasks(taskBar),
      dialogs(dialogLayer), boxParent(boxes), model(new SaveTableModel(this)) {
    setObjectName(QStringLiteral("savePanel"));
    buildWidgets();
    // Matches depend on the library; a change there re-matches without reading the disk.
    connect(workspace, &Workspace::libraryChanged, this, &SavePanel::reloadModel);
    connect(workspace, &Workspace::savesChanged, this, &SavePanel::reloadModel);
    connect(tasks, &TaskBar::busyChanged, this, [this](bool busy) {
        if (!busy)
            retryRenameOffer();
    });
}

SavePanel::~SavePanel() {
    // The listing runs on copies; its result is simply dropped.
    if (watcher)
        watcher->disconnect(this);
}

void SavePanel::buildWidgets() {
    auto* layout = new QVBoxLayout(this);
    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(QStringLiteral("saveFilter"));
    filterEdit->setPlaceholderText(QStringLiteral("筛选存档：世界、存档名或版本"));
    filterEdit->setClearButtonEnabled(true);
    filterCount = new QLabel(this);
    filterCount->setObjectName(QStringLiteral("saveFilterCount"));
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterEdit, 1);
    filterRow->addWidget(filterCount, 0);
    layout->addLayout(filterRow);
    table = new RecordTableView(model, SaveTableModel::Status, this);
    table->setObjectName(QStringLiteral("saveTable"));
    // Several library saves can go to the recycle bin at once; the other commands take the
    // current row.
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setFilterColumns({SaveTableModel::World, SaveTableModel::Save, SaveTableModel::Initial,
                             SaveTableModel::LastSaved, SaveTableModel::Match});
    layout->addWidget(table, 1);

#ifdef Q_OS_WIN
    const QString trashTip =
        QStringLiteral("将选中的存档库存档目录移到 Windows 回收站，可从回收站恢复。");
#else
    const QString trashTip = QStringLiteral("将选中的存档库存档目录移到回收站，可从回收站恢复。");
#endif
    startAction = makeCommand(
        this, QStringLiteral("startGameAction"), QStringLiteral("从版本开始游戏(&G)"),
        QStringLiteral("使用存档匹配（或当前选中）的游戏版本启动；选中存档库中的存档时，会把它复制"
                       "到游戏存档目录替换同名存档：同名存档较新时先询问，被替换的存档改名保留"
                       "在它旁边。"));
    copyAction =
        makeCommand(this, QStringLiteral("copySaveAction"), QStringLiteral("复制存档(&P)..."),
                    QStringLiteral("把选中的存档复制到指定目录，保留 <世界>/<存档> "
                                   "结构；目标重名时自动追加时间戳，不覆盖已有存档。"));
    deleteAction = makeCommand(this, QStringLiteral("deleteSaveAction"),
                               QStringLiteral("删除存档(&T)..."), trashTip);
    assignAction =
        makeCommand(this, QStringLiteral("assignVersionAction"), QStringLiteral("指定版本(&N)..."),
                    QStringLiteral("为选中存档手动指定游戏版本；选择“自动匹配”可清除手动指定。"));
    chooseSaveLibraryAction = makeCommand(
        this, QStringLiteral("chooseSaveLibraryAction"), QStringLiteral("添加存档目录(&M)..."),
        QStringLiteral("选择额外扫描的存档库目录；启动时会把它里面的存档复制到游戏存档目录。"));
    collectAction = makeCommand(
        this, QStringLiteral("collectSavesAction"), QStringLiteral("收集游戏存档(&J)..."),
        QStringLiteral(
            "把游戏存档目录中的存档复制到存档库，按版本和时间标准命名；游戏存档目录只读取，"
            "不会改动。"));
    openFolderAction = makeCommand(this, QStringLiteral("openSaveFolderAction"),
                                   QStringLiteral("打开存档目录(&W)"),
                                   QStringLiteral("在资源管理器中打开选中存档所在目录。"));
    copyPathAction =
        makeCommand(this, QStringLiteral("copySavePathAction"), QStringLiteral("复制路径(&C)"));
    refreshAction = makeCommand(
        this, QStringLiteral("refreshAction"), QStringLiteral("刷新(&R)"),
        QStringLiteral("重新扫描游戏版本与存档，并统计版本占用；文件较多时可能需要一些时间。"));
    refreshAction->setShortcut(QKeySequence::Refresh);
    refreshAction->setShortcutContext(Qt::WindowShortcut);
    addTableShortcuts(copyPathAction, table, {QKeySequence::Copy});
    addTableShortcuts(startAction, table,
                      {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    addTableShortcuts(assignAction, table, {QKeySequence(Qt::Key_F2)});
    addTableShortcuts(deleteAction, table, {QKeySequence::Delete});

    startGameButton = makeCommandButton(QStringLiteral("startGameButton"), startAction, this);
    makeProminent(startGameButton);
    layout->addWidget(startGameButton);
    copySaveButton = makeCommandButton(QStringLiteral("copySaveButton"), copyAction, this);
    deleteSaveButton = makeCommandButton(QStringLiteral("deleteSaveButton"), deleteAction, this);
    assignVersionButton =
        makeCommandButton(QStringLiteral("assignVersionButton"), assignAction, this);
    chooseSaveLibraryButton =
        makeCommandButton(QStringLiteral("chooseSaveLibraryButton"), chooseSaveLibraryAction, this);
    // Made in the order they stand in, which is the order Tab takes.
    collectSavesButton =
        makeCommandButton(QStringLiteral("collectSavesButton"), collectAction, this);
    openSaveDirButton =
        makeCommandButton(QStringLiteral("openSaveDirButton"), openFolderAction, this);
    refreshButton = makeCommandButton(QStringLiteral("refreshButton"), refreshAction, this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button :
         {copySaveButton, deleteSaveButton, assignVersionButton, chooseSaveLibraryButton,
          collectSavesButton, openSaveDirButton, refreshButton})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(startAction, &QAction::triggered, this, &SavePanel::startRequested);
    connect(table, &QAbstractItemView::doubleClicked, this, &SavePanel::startRequested);
    connect(copyAction, &QAction::triggered, this, &SavePanel::copySelectedSave);
    connect(deleteAction, &QAction::triggered, this, &SavePanel::deleteSelectedSave);
    connect(assignAction, &QAction::triggered, this, &SavePanel::assignSaveVersion);
    connect(chooseSaveLibraryAction, &QAction::triggered, this, &SavePanel::chooseSaveLibrary);
    connect(openFolderAction, &QAction::triggered, this, &SavePanel::openSelectedSaveDir);
    connect(copyPathAction, &QAction::triggered, this, &SavePanel::copySelectedSavePath);
    connect(refreshAction, &QAction::triggered, this, &SavePanel::refreshRequested);
    connect(collectAction, &QAction::triggered, this, &SavePanel::collectGameSaves);
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!refilling)
            Q_EMIT stateChanged();
    });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!refilling)
            Q_EMIT stateChanged();
    });
    connect(filterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        table->setFilterText(text);
        updateFilterCount();
        Q_EMIT stateChanged();
    });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(table->model(), signal, this, &SavePanel::updateFilterCount);
    connect(table->model(), &QAbstractItemModel::modelReset, this, &SavePanel::updateFilterCount);

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("saveContextMenu"));
    contextMenu->addActions({openFolderAction, copyPathAction});
    contextMenu->addSeparator();
    contextMenu->addActions({startAction, copyAction, assignAction, deleteAction});
    connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click on a row that is not selected makes it the one the commands act on.
        const QModelIndex index = table->indexAt(pos);
        if (index.isValid() && !table->selectionModel()->isRowSelected(index.row()))
            table->selectRow(index.row());
        if (index.isValid())
            contextMenu->popup(table->viewport()->mapToGlobal(pos));
    });
}

int SavePanel::selectedSave() const {
    const int row = table->currentSourceRow();
    return row >= 0 && row < workspace->saves().size() ? row : -1;
}

QList<SaveInfo> SavePanel::selectedSaveInfos() const {
    QList<SaveInfo> chosen;
    for (int row : table->selectedSourceRows()) {
        if (row >= 0 && row < workspace->saves().size())
            chosen.append(workspace->saves().at(row));
    }
    return chosen;
}

const SaveInfo* SavePanel::selectedSaveInfo() const {
    const int row = selectedSave();
    return row >= 0 ? &workspace->saves().at(row) : nullptr;
}

void SavePanel::updateFilterCount() {
    const int shown = table->model()->rowCount();
    const int all = model->rowCount();
    filterCount->setText(all == 0 ? QString() : QStringLiteral("显示 %1 / %2").arg(shown).arg(all));
}

void SavePanel::fillMenu(QMenu* menu) const {
    menu->addAction(startAction);
    menu->addSeparator();
    menu->addActions({copyAction, deleteAction, assignAction});
    menu->addSeparator();
    menu->addActions({chooseSaveLibraryAction, collectAction});
    menu->addSeparator();
    menu->addActions({openFolderAction, copyPathAction});
}

void SavePanel::updateActions(bool busy, bool versionReady) {
    // The one rule for every command of the panel; buttons and menus follow their action.
    const bool idle = !busy;
    const QList<SaveInfo> selected = selectedSaveInfos();
    // The commands of a save, but for "删除存档", act on one; with several selected they would
    // silently take the current one only, so they wait for a single save.
    const bool several = selected.size() > 1;
    const SaveInfo* save = several ? nullptr : selectedSaveInfo();
    // The same rule as the command's: every chosen save may go to the recycle bin.
    bool allInLibrary = !selected.isEmpty();
    for (const SaveInfo& chosen : selected)
        allInLibrary = allInLibrary && saveDeletionRefusal(chosen, workspace->config().savesRoot,
                                                           workspace->config().saveLibraryRoot)
                                           .isEmpty();
    chooseSaveLibraryAction->setEnabled(idle);
    collectAction->setEnabled(idle);
    refreshAction->setEnabled(idle);
    startAction->setEnabled(idle && !several && (save || versionReady));
    copyAction->setEnabled(idle && save);
    deleteAction->setEnabled(idle && allInLibrary);
    assignAction->setEnabled(idle && save && !workspace->library().versions.isEmpty());
    openFolderAction->setEnabled(save);
    copyPathAction->setEnabled(save);
}

void SavePanel::reloadModel() {
    const QString key = keyToSelect.isEmpty() ? table->currentKey() : keyToSelect;
    keyToSelect.clear();
    refilling = true;
    const KeyedTableModel::RowChanges changes =
        model->reload(workspace->saves(), workspace->library(), workspace->config().savesRoot);
    if ((changes.inserted || changes.changed || changes.reset) && !fitQueued) {
        // Sizing the columns measures a few hundred rows' texts: a turn of the event loop of its
        // own, so that a first list of ten thousand saves is not one long stall.
        fitQueued = true;
        QTimer::singleShot(0, this, [this] {
            fitQueued = false;
            table->fitColumns();
        });
    }
    // The rows follow their saves, so the selection (several rows, too) stays where it was;
    // only a removed current row (the view would move the current cell to a neighbour) or a
    // save asked for by key is put right.
    if (table->currentKey() != key)
        table->selectKey(model->rowOfKey(key) >= 0 ? key : QString());
    refilling = false;
}

void SavePanel::refreshSaveTable(const QString& key) {
    // Without a key the selection of the moment the list arrives is kept.
    if (!key.isEmpty())
        keyToSelect = key;
    if (scanning) {
        rescanWanted = true;
        return;
    }
    startScan(mayOfferRename());
}

bool SavePanel::mayOfferRename() const {
    return !renameOfferDeclined && !renameOfferOpen &&
           !WindowState::renameOfferMuted(workspace->config().saveLibraryRoot);
}

bool SavePanel::offerCanOpenNow() const {
    // Never before the window is on screen; and a running copy or launch preparation may be
    // reading or writing inside the library, so the offer waits for the task to end.
    return window()->isVisible() && !tasks->isBusy();
}

void SavePanel::startScan(bool withPlan) {
    scanning = true;
    rescanWanted = false;
    table->setPlaceholder(QStringLiteral("正在扫描…"));
    const QString savesRoot = workspace->config().savesRoot;
    const QString libraryRoot = workspace->config().saveLibraryRoot;
    watcher = new QFutureWatcher<Listing>(this);
    connect(watcher, &QFutureWatcher<Listing>::finished, this, &SavePanel::onScanDone);
    const bool recover = !leftoversRecovered && !tasks->isBusy();
    leftoversRecovered = true;
    watcher->setFuture(QtConcurrent::run([savesRoot, libraryRoot, withPlan, recover] {
        Listing listing;
        if (recover) {
            QStringList roots{libraryRoot};
            if (!savesRoot.trimmed().isEmpty())
                roots << savesRoot << generatedWorldsDir(savesRoot);
            listing.errors += recoverSaveLeftovers(roots).messages;
        }
        if (withPlan)
            listing.plan = planLibraryRenameForLibrary(savesRoot, libraryRoot);
        // With a plan the renaming comes first; the listing would be stale then.
        if (listing.plan.isEmpty())
            listing.saves = collectLibrarySaves(savesRoot, libraryRoot, &listing.errors);
        return listing;
    }));
}

void SavePanel::onScanDone() {
    QFutureWatcher<Listing>* finished = watcher;
    watcher = nullptr;
    const Listing listing = finished->result();
    finished->deleteLater();
    scanning = false;
    if (rescanWanted) {
        startScan(mayOfferRename());
        return;
    }
    if (!listing.plan.isEmpty()) {
        if (!offerCanOpenNow()) {
            // List without renaming until the offer can be made.
            offerWaiting = true;
            startScan(false);
            return;
        }
        if (mayOfferRename())
            offerLibraryRename(listing.plan);
        // A refresh from inside the question may have started a listing already.
        if (scanning)
            rescanWanted = true;
        else
            startScan(false);
        return;
    }
    showSaves(listing);
}

void SavePanel::retryRenameOffer() {
    if (!offerWaiting || !offerCanOpenNow() || !mayOfferRename())
        return;
    offerWaiting = false;
    refreshSaveTable(QString());
}

void SavePanel::showSaves(const Listing& listing) {
    table->setPlaceholder(QString());
    workspace->setSaves(listing.saves);
    if (!listing.errors.isEmpty())
        Q_EMIT statusMessage(listing.errors.join(QStringLiteral("；")), 8000);
    Q_EMIT stateChanged();
    Q_EMIT scanFinished();
}

bool SavePanel::offerLibraryRename(const QList<RenameItem>& plan) {
    // The renames are listed once, in the check list.
    const QString text =
        QStringLiteral("检测到 %1 个存档目录未按标准格式命名。\n勾选的存档将按 main.ttw 的版本和"
                       "保存时间重命名为 7DTDSaves_<版本>_<时间戳>，未勾选的保持原名：")
            .arg(plan.size());
    const QString libraryRoot = workspace->config().saveLibraryRoot;
    const QStringList leftUnchecked = WindowState::renamesLeftUnchecked(libraryRoot);
    QStringList keys;
    QList<bool> checked;
    for (const RenameItem& item : plan) {
        keys.append(WindowState::renameChoiceKey(item.oldPath, item.newName));
        checked.append(!leftUnchecked.contains(keys.last()));
    }
    const QList<DialogButton> buttons{
        {QStringLiteral("重命名所选"), QMessageBox::AcceptRole},
        {QStringLiteral("不再询问此存档库"), QMessageBox::DestructiveRole},
        {QStringLiteral("暂不重命名"), QMessageBox::RejectRole},
    };
    renameOfferOpen = true;
    const int answer = dialogs->chooseItems(boxParent, QStringLiteral("存档库目录重命名"), text,
                                            renameLines(plan), &checked, buttons, 0);
    renameOfferOpen = false;
    if (answer == 1)
        WindowState::muteRenameOffer(libraryRoot);
    QList<RenameItem> chosen;
    QStringList unchecked;
    for (int i = 0; i < plan.size(); ++i) {
        if (checked.value(i))
            chosen.append(plan.at(i));
        else
            unchecked.append(keys.at(i));
    }
    // Also after "暂不重命名": the boxes come back as the user left them.
    WindowState::setRenamesLeftUnchecked(libraryRoot, unchecked);
    if (answer != 0 || chosen.isEmpty()) {
        renameOfferDeclined = true;
        return false;
    }

    // One item at a time, so that the assignments of the saves renamed before a failure move
    // with them instead of being left under names that no longer exist.
    QList<RenameItem> renamed;
    QString error;
    bool allDone = true;
    for (const RenameItem& item : chosen) {
        if (!applyLibraryRename({item}, &error)) {
            allDone = false;
            break;
        }
        renamed.append(item);
    }
    int moved = 0;
    workspace->updateLibrary([&](VersionLibrary& library) {
        moved = moveRenamedOverrides(renamed, &library.saveVersionOverrides);
    });
    if (moved > 0)
        workspace->writeLibraryInBackground();
    if (!allDone) {
        dialogs->warning(boxParent, QStringLiteral("存档库重命名失败"), error);
        return !renamed.isEmpty();
    }
    Q_EMIT statusMessage(
        QStringLiteral("已将 %1 个存档目录重命名为 7DTDSaves_<版本>_<时间戳>。").arg(chosen.size()),
        8000);
    return true;
}
