#pragma once

#include "ui/VersionTableModel.h"

#include <QGroupBox>
#include <QString>

class Dialogs;
class DiskUsageChart;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class RecordTableView;
class TaskBar;
class Workspace;
struct DedupPlan;
struct VersionInfo;

// "游戏版本管理": the version table and its summary, and the commands on versions: adding,
// the base, removal, dedup, verification, link breaking and the usage scan.
class VersionPanel : public QGroupBox {
    Q_OBJECT
public:
    VersionPanel(Workspace* workspace, TaskBar* tasks, Dialogs* dialogs, QWidget* boxParent,
                 QWidget* parent = nullptr);

    // The id of the selected row; empty without one.
    QString selectedVersionId() const;
    // The selected version while it is registered, or null. Points into the workspace library.
    const VersionInfo* selectedVersion() const;
    // Brings the table to the library, row by row; an empty id keeps the current selection.
    void fillVersionTable(const QString& keepId);
    // Selects the version's row (none found: the selection stays), then the window re-decides
    // what is enabled. The table itself follows the library's change signal.
    void selectVersion(const QString& id);
    void updateSummary();
    // Enables every command of the panel by one rule; its buttons and menu entries follow.
    void updateActions(bool busy);
    // The panel's commands in the window's menu bar.
    void fillMenu(QMenu* menu) const;
    // The panel's height when its table shows this many rows below its header.
    int heightForRows(int rows) const;

public Q_SLOTS:
    void importSteamVersion();
    // The same import from this Steam game folder (the update bar's offer); the setting stays.
    void importSteamFrom(const QString& steamFolder);
    void addExistingVersion();
    // "添加已有目录" with the folder already chosen (a folder dropped on the table).
    void addExistingFolder(const QString& folder);
    void chooseBaseDirectory();
    void setSelectedAsBase();
    void removeSelectedVersion();
    void dedupSelectedVersion();
    void verifySelectedBase();
    void breakLinksSelectedVersion();
    void scanStatistics();
    void openSelectedVersionFolder();
    void copySelectedVersionPath();

Q_SIGNALS:
    // The selection or the library changed: the window re-decides what is enabled.
    void stateChanged();
    void launchRequested();
    // The user chose to fix a missing setting now.
    void settingsRequested();
    void statusMessage(const QString& text, int milliseconds);

private:
    void buildWidgets();
    // saveLibrary; a failure is shown ("保存版本库失败") and the change stays in memory.
    void saveLibraryReported();
    // Folder dialog from the version root; empty when cancelled or refused as incomplete.
    QString chooseCompleteGameFolder(const QString& title, const QString& dialogTitle);
    // The folder in native separators when it is a complete game folder; else a warning, empty.
    QString checkCompleteGameFolder(const QString& title, const QString& folder);
    // A version root that is set and can hold library.json; else says what to set, offers the
    // settings and returns false.
    bool requireVersionRoot(const QString& title);
    // Refuses (with the workspace's reason) while the library must not be written.
    bool requireWritableLibrary(const QString& title);
    // Drops the record, the totals that counted it, and measures the rest again.
    void forgetVersion(const QString& id);
    void removeWithDirectory(const QString& id, const QString& path, bool wasBase);
    void applyDedupPlan(const DedupPlan& plan);
    // The link-breaking task itself, after its confirmation.
    void breakLinksOf(const QString& path);

    Workspace* workspace;
    TaskBar* tasks;
    Dialogs* dialogs;
    QWidget* boxParent;
    VersionTableModel* model;
    // The base's drift found by the last verification; shown in its row until the next one.
    BaseDrift baseDrift;
    RecordTableView* table = nullptr;
    QLabel* summaryLabel = nullptr;
    DiskUsageChart* chart = nullptr;
    bool refilling = false;
    QPushButton* importSteamButton = nullptr;
    QPushButton* addExistingButton = nullptr;
    QPushButton* chooseBaseButton = nullptr;
    QPushButton* setBaseButton = nullptr;
    QPushButton* dedupButton = nullptr;
    QPushButton* verifyBaseButton = nullptr;
    QPushButton* breakLinksButton = nullptr;
    QPushButton* removeVersionButton = nullptr;
    QPushButton* launchVersionButton = nullptr;
    QMenu* contextMenu = nullptr;
    QAction* importSteamAction = nullptr;
    QAction* addExistingAction = nullptr;
    QAction* chooseBaseAction = nullptr;
    QAction* verifyBaseAction = nullptr;
    QAction* openFolderAction = nullptr;
    QAction* copyPathAction = nullptr;
    QAction* launchAction = nullptr;
    QAction* setBaseAction = nullptr;
    QAction* dedupAction = nullptr;
    QAction* breakLinksAction = nullptr;
    QAction* removeAction = nullptr;
};
