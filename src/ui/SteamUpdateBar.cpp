/*
 * Shows a bar when a Steam manifest calls for a notice about an update of the game, and offers to
 * snapshot the game folder or to mute the notice. check is the centre: it finds the manifests,
 * renews the file watches, picks one notice and fills the bar from it. File changes lead back to
 * check through a short timer, and mute calls it directly after storing the choice. The shown
 * members hold the current notice with its manifest and folder, for the two buttons to act on.
 */
#include "ui/SteamUpdateBar.h"

#include "library/VersionLibrary.h"
#include "ui/WindowState.h"
#include "ui/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// The game folders the settings and the library name inside Steam; every library their
// "libraryfolders.vdf" lists is searched from them.
QStringList knownSteamFolders(const Workspace& workspace) {
    // Only versions flagged volatileSource add their folder. The list may be empty or name a
    // folder twice.
    QStringList folders;
    if (!workspace.config().steamRoot.trimmed().isEmpty())
        folders.append(workspace.config().steamRoot.trimmed());
    for (const VersionInfo& version : workspace.library().versions) {
        if (version.volatileSource)
            folders.append(version.path);
    }
    return folders;
}

} // namespace

SteamUpdateBar::SteamUpdateBar(Workspace* ws, QWidget* parent)
    : QFrame(parent), workspace(ws), watcher(new QFileSystemWatcher(this)),
      pending(new QTimer(this)) {
    setObjectName(QStringLiteral("steamUpdateBar"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    text = new QLabel(this);
    text->setObjectName(QStringLiteral("steamUpdateLabel"));
    text->setWordWrap(true);
    snapshotButton = new QPushButton(this);
    snapshotButton->setObjectName(QStringLiteral("steamSnapshotButton"));
    snapshotButton->setAutoDefault(false);
    muteButton = new QPushButton(QStringLiteral("不再提醒此构建"), this);
    muteButton->setObjectName(QStringLiteral("steamMuteButton"));
    muteButton->setAutoDefault(false);
    layout->addWidget(text, 1);
    layout->addWidget(snapshotButton, 0);
    layout->addWidget(muteButton, 0);
    // The bar stays hidden until check finds a notice. The watcher has no paths before the first
    // check, so no file change can start that one.
    hide();

    // Steam writes the manifest several times in a row while it works.
    pending->setSingleShot(true);
    pending->setInterval(200);
    connect(pending, &QTimer::timeout, this, &SteamUpdateBar::check);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &SteamUpdateBar::scheduleCheck);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &SteamUpdateBar::scheduleCheck);
    // shownSource is read at the click, so the signal carries the folder of the notice on display.
    connect(snapshotButton, &QPushButton::clicked, this,
            [this] { Q_EMIT snapshotRequested(shownSource); });
    connect(muteButton, &QPushButton::clicked, this, &SteamUpdateBar::mute);
}

void SteamUpdateBar::scheduleCheck() {
    // Starting a running timer restarts it: changes at 0, 100 and 250 ms lead to a single check at
    // about 450 ms.
    pending->start();
}

void SteamUpdateBar::rearm(const QStringList& manifests) {
    // Steam replaces the file by a new one, which ends a watch on the old one: the files and
    // their folders are watched, and set afresh on every check.
    const QStringList old = watcher->files() + watcher->directories();
    // Qt prints a warning when given an empty list, hence the tests here and before addPaths.
    if (!old.isEmpty())
        watcher->removePaths(old);
    QStringList wanted;
    for (const QString& manifest : manifests) {
        for (const QString& path : {manifest, QFileInfo(manifest).path()}) {
            // Manifests in one folder share its watch: two of them give three paths, not four.
            if (!wanted.contains(path))
                wanted.append(path);
        }
    }
    if (!wanted.isEmpty())
        watcher->addPaths(wanted);
}

void SteamUpdateBar::check() {
    // A direct call does the work of a check still waiting, so that one is dropped.
    pending->stop();
    const QStringList manifests =
        steamAppManifests(knownSteamFolders(*workspace), QDir::homePath());
    // Watches are renewed before the manifests are read, so a change during the reading still
    // brings another check.
    rearm(manifests);
    SteamNotice found;
    QString foundManifest, foundSource;
    for (const QString& manifest : manifests) {
        const SteamAppState state = readSteamAppManifest(manifest);
        const QString seen = WindowState::steamBuildSeen(manifest);
        const SteamNotice notice = steamUpdateNotice(state, workspace->library(), seen,
                                                     WindowState::steamNoticesMuted(manifest));
        // Recorded for each manifest, whether or not its notice is the one shown, and written only
        // when the build differs from the stored one.
        if (!notice.seenBuild.isEmpty() && notice.seenBuild != seen)
            WindowState::setSteamBuildSeen(manifest, notice.seenBuild);
        // The first manifest with a notice wins. The loop still goes on, because later manifests
        // need their seen build recorded.
        if (found.kind == SteamNotice::None && notice.kind != SteamNotice::None) {
            found = notice;
            foundManifest = manifest;
            foundSource = QDir::toNativeSeparators(steamGameDirOf(state));
        }
    }
    // The three change together, also when there is no notice, so the buttons never mix one
    // manifest with another's folder.
    shown = found;
    shownManifest = foundManifest;
    shownSource = foundSource;
    if (shown.kind == SteamNotice::None) {
        hide();
        return;
    }
    text->setText(shown.text);
    snapshotButton->setText(shown.kind == SteamNotice::BeforeUpdate ? QStringLiteral("快照当前版本")
                                                                    : QStringLiteral("快照新版本"));
    // While Steam is changing the folder the import would refuse anyway.
    snapshotButton->setEnabled(shown.blocked.isEmpty());
    show();
}

// A notice before an update is silenced by its mute key, one after an update by storing its build
// as seen. The check that follows reads the stored state again and either hides the bar or shows
// the notice that is left.
void SteamUpdateBar::mute() {
    if (shown.kind == SteamNotice::BeforeUpdate)
        WindowState::muteSteamNotice(shownManifest, shown.muteKey);
    else if (shown.kind == SteamNotice::AfterUpdate)
        WindowState::setSteamBuildSeen(shownManifest, shown.build);
    check();
}
