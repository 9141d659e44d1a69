#pragma once

#include "library/SteamAppState.h"

#include <QFrame>
#include <QString>

class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QTimer;
class Workspace;

// The bar at the top of the window that tells of Steam's updates: before one ("快照当前版本")
// and after one ("快照新版本"), for the game's manifest in every Steam library found. Watches
// the manifests (and their folders, since Steam replaces the file) instead of polling; reads
// only, and keeps what it saw and what the user muted in the window state, never in the
// library or settings files.
class SteamUpdateBar : public QFrame {
    Q_OBJECT
public:
    SteamUpdateBar(Workspace* workspace, QWidget* parent = nullptr);

    // Finds the manifests again, re-arms the watcher and shows what they say now.
    void check();
    // A check soon; several requests in a row make one.
    void scheduleCheck();
    // What the bar shows (kind None while hidden) and for which manifest.
    const SteamNotice& notice() const { return shown; }
    QString manifestPath() const { return shownManifest; }

Q_SIGNALS:
    // "快照当前版本" / "快照新版本": the existing import from this Steam game folder.
    void snapshotRequested(const QString& source);

private:
    void mute();
    void rearm(const QStringList& manifests);

    Workspace* workspace;
    QFileSystemWatcher* watcher;
    QTimer* pending;
    QLabel* text;
    QPushButton* snapshotButton;
    QPushButton* muteButton;
    SteamNotice shown;
    QString shownManifest;
    QString shownSource;
};
