#pragma once

#include <QObject>
#include <QString>

class Dialogs;
class LogWatcher;
class QWidget;
class SavePanel;
class TaskBar;
class VersionPanel;
class Workspace;
struct SaveInfo;
struct SaveReplacement;
struct VersionInfo;

// Starting the game: with the selected version alone, or with a save (installing a library
// save first), and the reactions to what the game's log then tells.
class LaunchController : public QObject {
    Q_OBJECT
public:
    LaunchController(Workspace* workspace, TaskBar* tasks, Dialogs* dialogs, VersionPanel* versions,
                     SavePanel* saves, QWidget* boxParent);

    LogWatcher* logWatcher() const { return watcher; }
    // The version started last, or empty.
    QString launchedVersionId() const { return launchedId; }
    // The mismatch of save folders was reported for the current launch.
    bool saveDirWarned() const { return dirWarned; }

    void launchLibrarySave(const SaveInfo& save, const QString& saveSpec,
                           const VersionInfo& version);
    void launchVersion(const VersionInfo& version, const QString& saveSpec);

public Q_SLOTS:
    void launchSelectedVersion();
    void startGame();
    void onGameVersionDetected(const QString& version);
    void onUserDataFolderDetected(const QString& path);
    void onAutoLoadResult(bool ok, const QString& detail);
    void onVersionMismatch(const QString& detail);

Q_SIGNALS:
    void stateChanged();
    void statusMessage(const QString& text, int milliseconds);

private:
    // The version directory exists and is complete; otherwise a warning under `title`.
    bool checkLaunchTarget(const VersionInfo& version, const QString& title);
    // The game's save folder holds a newer save of that name: replace it only when the user
    // says so, naming both times and where the old one will stay.
    bool confirmReplacingNewer(const SaveInfo& save, const QString& targetSaveDir,
                               const SaveReplacement& replacement);

    Workspace* workspace;
    TaskBar* tasks;
    Dialogs* dialogs;
    VersionPanel* versions;
    SavePanel* saves;
    QWidget* boxParent;
    LogWatcher* watcher;
    QString launchedId;
    bool dirWarned = false;
};
