#pragma once

#include "app/AppConfig.h"
#include "dedup/LibraryUsage.h"
#include "library/VersionLibrary.h"
#include "saves/SaveScan.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>

// What the window works on: the settings, the version library, the saves last listed and the
// figures of the last usage scan. Panels read it and change it only through the calls below,
// which tell everyone else through the change signals.
class Workspace : public QObject {
    Q_OBJECT
public:
    explicit Workspace(QObject* parent = nullptr);
    Workspace(const AppConfig& config, const VersionLibrary& library, QObject* parent = nullptr);
    ~Workspace() override;

    // The settings and library files of the profile; load problems go to the application log.
    static Workspace* loadFromDisk(QObject* parent = nullptr);

    const AppConfig& config() const { return settings; }
    const VersionLibrary& library() const { return versions; }
    const QList<SaveInfo>& saves() const { return saveList; }
    const UsageTotals& totals() const { return usage; }
    // Per version folder (as scanned): the bytes only that version holds, from the last usage
    // scan; empty until one has finished.
    const QMap<QString, qint64>& exclusiveBytes() const { return exclusive; }

    void setConfig(const AppConfig& config);
    void setLibrary(const VersionLibrary& library);
    // Changes the library in place and tells the others.
    void updateLibrary(const std::function<void(VersionLibrary&)>& change);
    void setSaves(const QList<SaveInfo>& saves);
    void setTotals(const UsageTotals& totals, const QMap<QString, qint64>& exclusiveBytes = {});
    // saveLibrary() of the current library, after any background write still pending.
    bool writeLibrary(QString* error = nullptr) const;
    // The same on a worker thread, for a write whose failure only goes to the log (the disk's
    // flush must not hold up the window). Writes keep their order.
    void writeLibraryInBackground();
    // Waits for the background writes.
    void finishWrites() const;
    bool writesPending() const { return pendingWrites.load() > 0; }

Q_SIGNALS:
    void configChanged();
    void libraryChanged();
    void savesChanged();
    void totalsChanged();

private:
    AppConfig settings;
    VersionLibrary versions;
    QList<SaveInfo> saveList;
    UsageTotals usage;
    QMap<QString, qint64> exclusive;
    std::atomic_int pendingWrites{0};
    mutable QThreadPool writer; // one thread: writes land in the order they were asked for
};
