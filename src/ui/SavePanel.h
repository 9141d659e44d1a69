#pragma once

#include "saves/SaveNaming.h"
#include "saves/SaveScan.h"

#include <QGroupBox>
#include <QString>
#include <QStringList>

class Dialogs;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class RecordTableView;
class SaveTableModel;
class TaskBar;
class Workspace;
template <typename T> class QFutureWatcher;

// "存档管理": the save table and the commands on saves. The list is read in the background, so
// the table shows "正在扫描…" until the first one arrives; the offer to rename non-standard
// library folders is made only once the window is on screen and no task runs.
class SavePanel : public QGroupBox {
    Q_OBJECT
public:
    SavePanel(Workspace* workspace, TaskBar* tasks, Dialogs* dialogs, QWidget* boxParent,
              QWidget* parent = nullptr);
    ~SavePanel() override;

    // Starts a rescan (after the renaming offer); an empty key keeps the current selection.
    void refreshSaveTable(const QString& key);
    bool isScanning() const { return scanning; }
    // Index into the workspace's save list of the selected row, or -1.
    int selectedSave() const;
    const SaveInfo* selectedSaveInfo() const;
    // Every selected save, in the order shown (the current one among them).
    QList<SaveInfo> selectedSaveInfos() const;
    // Enables every command of the panel by one rule; its buttons and menu entries follow.
    void updateActions(bool busy, bool versionReady);
    // The panel's commands in the window's menu bar ("刷新" goes to the window's own menu).
    void fillMenu(QMenu* menu) const;
    QAction* refreshCommand() const { return refreshAction; }
    // After a change of settings: the next listing may offer the renaming again.
    void allowRenameOffer() { renameOfferDeclined = false; }
    bool renameOfferWasDeclined() const { return renameOfferDeclined; }
    // A renaming offer that waited for the window to show or for a task to end is made now, if
    // it can be.
    void retryRenameOffer();

public Q_SLOTS:
    void copySelectedSave();
    void deleteSelectedSave();
    void assignSaveVersion();
    void chooseSaveLibrary();
    void openGameSavesDir();
    void openSelectedSaveDir();
    void copySelectedSavePath();
    // "收集游戏存档": copies chosen saves of the game's own folder into the save library.
    void collectGameSaves();

Q_SIGNALS:
    void stateChanged();
    void startRequested();
    void refreshRequested();      // the "刷新" button: everything, with the usage scan
    void viewsRefreshRequested(); // the save library moved: everything, without the scan
    void statusMessage(const QString& text, int milliseconds);
    // A listing has arrived and is shown.
    void scanFinished();

private:
    struct Listing {
        QList<RenameItem> plan;
        QList<SaveInfo> saves;
        QStringList errors;
    };

    void buildWidgets();
    void startScan(bool withPlan);
    void onScanDone();
    bool mayOfferRename() const;
    bool offerCanOpenNow() const;
    // Asks and renames; true when something was renamed (the listing is then stale).
    bool offerLibraryRename(const QList<RenameItem>& plan);
    void showSaves(const Listing& listing);
    void reloadModel();
    void updateFilterCount();
    // Trashes several library saves after one confirmation listing them.
    void deleteSaves(const QList<SaveInfo>& chosen);

    Workspace* workspace;
    TaskBar* tasks;
    Dialogs* dialogs;
    QWidget* boxParent;
    SaveTableModel* model;
    RecordTableView* table = nullptr;
    QFutureWatcher<Listing>* watcher = nullptr;
    bool scanning = false;
    // Crash leftovers of save copies are put right once, by the first listing of the run (no
    // copy of this run can be under way then).
    bool leftoversRecovered = false;
    bool rescanWanted = false;
    bool offerWaiting = false;
    QString keyToSelect;
    bool renameOfferDeclined = false;
    // The renaming question is open: a refresh from inside its event loop (a log-watcher
    // reaction) must not ask again or rename the same folders twice.
    bool renameOfferOpen = false;
    bool refilling = false;
    bool fitQueued = false;

    QPushButton* startGameButton = nullptr;
    QPushButton* copySaveButton = nullptr;
    QPushButton* deleteSaveButton = nullptr;
    QPushButton* assignVersionButton = nullptr;
    QPushButton* chooseSaveLibraryButton = nullptr;
    QPushButton* openSaveDirButton = nullptr;
    QPushButton* refreshButton = nullptr;
    QPushButton* collectSavesButton = nullptr;
    QLineEdit* filterEdit = nullptr;
    QLabel* filterCount = nullptr; // "显示 N / M" while a filter is typed
    QMenu* contextMenu = nullptr;
    QAction* openFolderAction = nullptr;
    QAction* copyPathAction = nullptr;
    QAction* startAction = nullptr;
    QAction* copyAction = nullptr;
    QAction* deleteAction = nullptr;
    QAction* assignAction = nullptr;
    QAction* chooseSaveLibraryAction = nullptr;
    QAction* collectAction = nullptr;
    QAction* refreshAction = nullptr;
};
