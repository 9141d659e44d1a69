#pragma once

#include "tasks/TaskRunner.h"

#include <QMainWindow>
#include <QString>

#include <functional>

class Dialogs;
class LaunchController;
class QAction;
class QCloseEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QSplitter;
class SavePanel;
class SteamUpdateBar;
class TaskBar;
class VersionPanel;
class Workspace;

// The program's only top-level window: menus, status bar and the layout of the parts that do
// the work (VersionPanel, SavePanel, LaunchController, TaskBar, all sharing one Workspace). Each
// command is one QAction of the panel that owns it, found by its object name.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using TaskCompletion = std::function<void(bool ok, const QString& message)>;

    // Loads the settings and the library of the profile. `dialogs` receives every modal
    // interaction; null means the real Qt boxes.
    explicit MainWindow(Dialogs* dialogs = nullptr, QWidget* parent = nullptr);
    // Works on the given state (not owned) instead of the profile's files.
    MainWindow(Workspace* workspace, Dialogs* dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The shared state; tests and tools read and change it through its own calls.
    Workspace* workspace() const { return state; }
    // A background task runs.
    bool isBusy() const;
    // A task runs, the save list is still being read or the library still being written.
    bool isWorking() const;

    // ---- Shell ----
    // Starts a background task, or refuses with an information box while one runs.
    void runTask(const QString& title, TaskBody body, TaskCompletion completion);
    void refreshViews();
    void setBusy(bool busy);

public Q_SLOTS:
    void refreshAndScan();
    void updateActions();
    void cancelTask();
    void openSettings();
    void openVersionRoot();
    void showAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void buildMenus();
    void updateRootLabels();
    // The root labels, a status message or the running task: one of them in the status bar.
    void updateStatusArea();
    QWidget* buildFirstRunPanel(QWidget* parent);
    void updateFirstRunPanel();
    // Shown while the settings or the library file cannot be used: what is wrong, its folder,
    // and the way out (mend it and press F5, or set it aside and start blank).
    QWidget* buildProblemPanel(QWidget* parent);
    void updateProblemPanel();
    void openProblemFolder();
    void setProblemFileAside();
    // Size, place and splitter of the last run of this profile, else a size that fits 720p.
    void restoreLayout();
    void saveLayout();
    // Moves and shrinks the window into the work area of the screen it is on (or the primary
    // one); frame is what the caption and borders add around the contents.
    void fitOnScreen(const QMargins& frame);
    void showStatus(const QString& text, int milliseconds);

    Workspace* state;
    Dialogs* dialogs; // not owned
    TaskBar* tasks = nullptr;
    VersionPanel* versions = nullptr;
    SavePanel* saves = nullptr;
    LaunchController* launcher = nullptr;
    QLabel* versionRootLabel = nullptr;
    QLabel* saveLibraryLabel = nullptr;
    QSplitter* splitter = nullptr;
    QWidget* firstRunPanel = nullptr;
    SteamUpdateBar* steamBar = nullptr;
    QLabel* firstRunLabel = nullptr;
    bool fittedWithRealFrame = false;
    bool taskShown = false;
    bool taskStretched = false;
    QWidget* problemPanel = nullptr;
    QLabel* problemLabel = nullptr;
    QPushButton* problemAsideButton = nullptr;
};
