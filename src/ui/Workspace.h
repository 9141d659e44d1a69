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

    // The settings and library files of the profile; load problems go to the application log
    // and stay as configProblem() / libraryProblem() for the window to show.
    static Workspace* loadFromDisk(QObject* parent = nullptr);

    // Why the settings or the library file could not be used when last read (the loader's
    // text), or empty. While one is set the window works read-only on defaults / an empty
    // library and nothing writes that file.
    const QString& configProblem() const { return configLoadProblem; }
    const QString& libraryProblem() const { return libraryLoadProblem; }
    // The rule every command that would write asks first: why it must not, or empty.
    QString configRefusal() const;
    QString libraryRefusal() const;
    // The library of the configured root, read again; the problem (if any) is kept and returned.
    QString reloadLibrary();
    // F5: reads again whatever changed on disk since it was read, or could not be used (the
    // settings, then the library, also when the settings now name another root).
    void reloadChanged();
    // Keeps the unusable file as "<name>.damaged-<time>" and goes on with a blank library /
    // the default settings, which may then be saved. *keptAs is where the file went.
    bool useBlankLibrary(QString* keptAs, QString* error);
    bool useDefaultConfig(QString* keptAs, QString* error);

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
    // configProblem() or libraryProblem() changed.
    void problemsChanged();

private:
    AppConfig settings;
    VersionLibrary versions;
    QString configLoadProblem;
    QString libraryLoadProblem;
    QList<SaveInfo> saveList;
    UsageTotals usage;
    QMap<QString, qint64> exclusive;
    std::atomic_int pendingWrites{0};
    mutable QThreadPool writer; // one thread: writes land in the order they were asked for
};
