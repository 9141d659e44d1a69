#pragma once

#include "app/AppConfig.h"
#include "library/VersionLibrary.h"
#include "saves/SaveScan.h"
#include "tasks/TaskRunner.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>

class Dialogs;
class LogWatcher;
class QAction;
class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// The program's only top-level window and the owner of all run-time state. Its member functions
// are spread over several files, one per group of commands (see the blocks below).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using TaskCompletion = std::function<void(bool ok, const QString& message)>;

    // `dialogs` receives every modal interaction; null means the real Qt boxes.
    explicit MainWindow(Dialogs* dialogs = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- Shell (MainWindow.cpp) ----
    // Starts a background task, or refuses with an information box while one runs.
    void runTask(const QString& title, TaskBody body, TaskCompletion completion);
    void refreshViews();
    void setBusy(bool busy);

    // ---- Version table and summary (VersionTable.cpp) ----
    // Refills the table; an empty id keeps the current selection.
    void fillVersionTable(const QString& keepId);
    QString selectedVersionId() const;
    void updateSummary();
    static QString versionDisplayName(const VersionInfo& version);

    // ---- Save table (SaveTable.cpp) ----
    // Offers the library renaming, rescans and refills; an empty key keeps the current selection.
    void refreshSaveTable(const QString& key);
    // The registered version to play the save with, or null. Points into library.versions.
    const VersionInfo* matchSaveVersion(const SaveInfo& save, bool* found = nullptr) const;
    // Index into saveList of the selected row, or -1.
    int selectedSave() const;
    void offerLibraryRename();

    // ---- Launch flow (LaunchFlow.cpp) ----
    void launchLibrarySave(const SaveInfo& save, const QString& saveSpec,
                           const VersionInfo& version);
    void launchVersion(const VersionInfo& version, const QString& saveSpec);

    // Run-time state, in this order. Public so that tests can set up and inspect a window.
    AppConfig config;
    VersionLibrary library;
    QList<SaveInfo> saveList;

    // Widgets, owned through the parent-child tree.
    QTableWidget* versionTable = nullptr;
    QLabel* summaryLabel = nullptr;
    QTableWidget* saveTable = nullptr;
    QLabel* versionRootLabel = nullptr;
    QLabel* saveLibraryLabel = nullptr;
    QLabel* taskLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* importSteamButton = nullptr;       // "导入 Steam 版本"
    QPushButton* addExistingButton = nullptr;       // "添加已有目录"
    QPushButton* chooseBaseButton = nullptr;        // "指定基准版本..."
    QPushButton* setBaseButton = nullptr;           // "设为基准"
    QPushButton* dedupButton = nullptr;             // "去重"
    QPushButton* verifyBaseButton = nullptr;        // "校验基准"
    QPushButton* breakLinksButton = nullptr;        // "解除链接"
    QPushButton* removeVersionButton = nullptr;     // "删除版本"
    QPushButton* launchVersionButton = nullptr;     // "启动版本"
    QPushButton* startGameButton = nullptr;         // "从版本开始游戏"
    QPushButton* copySaveButton = nullptr;          // "复制存档"
    QPushButton* deleteSaveButton = nullptr;        // "删除存档"
    QPushButton* assignVersionButton = nullptr;     // "指定版本"
    QPushButton* chooseSaveLibraryButton = nullptr; // "添加存档目录"
    QPushButton* openSaveDirButton = nullptr;       // "打开存档目录"
    QPushButton* refreshButton = nullptr;           // "刷新"
    QAction* settingsAction = nullptr;              // "设置..."
    QAction* quitAction = nullptr;                  // "退出"
    QAction* refreshAction = nullptr;               // "刷新"
    QAction* openVersionRootAction = nullptr;       // "打开版本根目录"
    QAction* openGameSavesAction = nullptr;         // "打开存档目录"
    QAction* aboutAction = nullptr;                 // "关于"

    TaskRunner* taskRunner = nullptr;
    LogWatcher* logWatcher = nullptr;
    TaskCompletion pendingCompletion;
    QString launchedVersionId;
    bool saveDirWarned = false;
    bool renameOfferDeclined = false;
    bool statsValid = false;
    qint64 totalLogicalBytes = 0;
    qint64 totalPhysicalBytes = 0;
    qint32 totalFileCount = 0;

    Dialogs* dialogs = nullptr; // not owned

public Q_SLOTS:
    // ---- Shell (MainWindow.cpp) ----
    void refreshAndScan();
    void updateActions();
    void onTaskStarted(const QString& title);
    void onTaskProgress(int percent, const QString& message);
    void onTaskFinished(bool ok, const QString& message);
    void cancelTask();
    void openSettings();
    void openVersionRoot();
    void openSelectedSaveDir();
    void showAbout();

    // ---- Version commands (VersionCommands.cpp) ----
    void importSteamVersion();
    void addExistingVersion();
    void chooseBaseDirectory();
    void setSelectedAsBase();
    void removeSelectedVersion();

    // ---- Dedup commands (DedupCommands.cpp) ----
    void dedupSelectedVersion();
    void verifySelectedBase();
    void breakLinksSelectedVersion();
    void scanStatistics();

    // ---- Save commands (SaveCommands.cpp) ----
    void copySelectedSave();
    void deleteSelectedSave();
    void assignSaveVersion();
    void chooseSaveLibrary();
    void openGameSavesDir();

    // ---- Launch flow (LaunchFlow.cpp) ----
    void launchSelectedVersion();
    void startGame();
    void onGameVersionDetected(const QString& version);
    void onUserDataFolderDetected(const QString& path);
    void onAutoLoadResult(bool ok, const QString& detail);
    void onVersionMismatch(const QString& detail);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // ---- Shell (MainWindow.cpp) ----
    void buildWidgets();
    void buildMenus();
    void openFolder(const QString& path);

    // ---- Version commands (VersionCommands.cpp) ----
    // saveLibrary; a failure is shown ("保存版本库失败") and the change stays in memory.
    void saveLibraryReported();
    // fillVersionTable(selectId), updateSummary, updateActions.
    void refreshVersionViews(const QString& selectId);
    // Folder dialog from the version root; empty when cancelled or refused as incomplete.
    QString chooseCompleteGameFolder(const QString& title, const QString& dialogTitle);

    // ---- Dedup commands (DedupCommands.cpp) ----

    // ---- Save commands (SaveCommands.cpp) ----

    // The renaming question is open: a refresh from inside its event loop (a log-watcher
    // reaction) must not ask again or rename the same folders twice.
    bool renameOfferOpen = false;

    // ---- Launch flow (LaunchFlow.cpp) ----
    // The version directory exists and is complete; otherwise a warning under `title`.
    bool checkLaunchTarget(const VersionInfo& version, const QString& title);
};
