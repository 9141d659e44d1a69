/*
 * Holds the settings, library, saves and usage figures in memory and signals when one is replaced.
 * The setters change memory only; saving the library is a separate call, either direct or through
 * a one-thread pool. Both ways ask libraryRefusal() first, so a library file that failed to load
 * is not overwritten. Code that rereads a file or sets it aside waits for queued saves first.
 */
#include "ui/Workspace.h"

Workspace::Workspace(QObject* parent) : QObject(parent) {
    // Set in both constructors, since a pool otherwise runs as many threads as the machine
    // suggests.
    writer.setMaxThreadCount(1);
}

Workspace::Workspace(const AppConfig& config, const VersionLibrary& library, QObject* parent)
    : QObject(parent), settings(config), versions(library) {
    writer.setMaxThreadCount(1);
}

Workspace::~Workspace() {
    // Queued jobs count down pendingWrites through this object, so they must end while it still
    // exists.
    finishWrites();
}

Workspace* Workspace::loadFromDisk(QObject* parent) {
    QString configError;
    const AppConfig config = loadConfig(&configError);
    if (!configError.isEmpty())
        qWarning("%s", qUtf8Printable(configError));
    QString libraryError;
    // The settings come first because they name the library's root.
    const VersionLibrary library = loadLibrary(config.versionRoot, &libraryError);
    if (!libraryError.isEmpty())
        qWarning("%s", qUtf8Printable(libraryError));
    auto* workspace = new Workspace(config, library, parent);
    // Stored without a signal: nothing can be connected to the new object yet.
    workspace->configLoadProblem = configError;
    workspace->libraryLoadProblem = libraryError;
    return workspace;
}

QString Workspace::configRefusal() const {
    return configLoadProblem.isEmpty() ? QString() : configWriteRefusal();
}

QString Workspace::libraryRefusal() const {
    // When both files have a problem, the library's own is the one reported.
    if (!libraryLoadProblem.isEmpty())
        return libraryWriteRefusal(versions.root);
    // Without usable settings the root in memory is a stand-in: nothing is registered there.
    if (!configLoadProblem.isEmpty())
        return configRefusal();
    return QString();
}

QString Workspace::reloadLibrary() {
    // A save still queued would otherwise land after the read and leave memory behind the disk.
    finishWrites();
    QString error;
    VersionLibrary library = loadLibrary(settings.versionRoot, &error);
    if (!error.isEmpty())
        qWarning("%s", qUtf8Printable(error));
    // Compared before the old text is replaced. The new text is in place before setLibrary()
    // signals, so listeners that ask libraryRefusal() get the current answer.
    const bool problemChanged = error != libraryLoadProblem;
    libraryLoadProblem = error;
    setLibrary(library);
    if (problemChanged)
        Q_EMIT problemsChanged();
    return error;
}

void Workspace::reloadChanged() {
    finishWrites();
    // Judged by the root now in memory; the settings read below can only turn this on.
    bool reloadTheLibrary = !libraryLoadProblem.isEmpty() || libraryChangedOnDisk(versions.root);
    if (!configLoadProblem.isEmpty() || configChangedOnDisk()) {
        QString error;
        const AppConfig config = loadConfig(&error);
        if (!error.isEmpty())
            qWarning("%s", qUtf8Printable(error));
        const bool problemChanged = error != configLoadProblem;
        configLoadProblem = error;
        // A root that became empty, or stopped being empty, counts as a change whatever
        // sameDirectory() says.
        if (!sameDirectory(config.versionRoot, settings.versionRoot) ||
            config.versionRoot.isEmpty() != settings.versionRoot.isEmpty())
            reloadTheLibrary = true;
        // Must precede reloadLibrary(), which takes the root from settings.
        setConfig(config);
        if (problemChanged)
            Q_EMIT problemsChanged();
    }
    if (reloadTheLibrary)
        reloadLibrary();
}

bool Workspace::useBlankLibrary(QString* keptAs, QString* error) {
    finishWrites();
    // On failure nothing in memory changes, so an existing problem goes on blocking writes.
    if (!setLibraryFileAside(versions.root, keptAs, error))
        return false;
    libraryLoadProblem.clear();
    VersionLibrary blank;
    blank.root = versions.root;
    setLibrary(blank);
    Q_EMIT problemsChanged();
    return true;
}

bool Workspace::useDefaultConfig(QString* keptAs, QString* error) {
    finishWrites();
    if (!setConfigFileAside(keptAs, error))
        return false;
    configLoadProblem.clear();
    // Only the settings are replaced; versions keeps its root until the library is reloaded.
    setConfig(AppConfig());
    Q_EMIT problemsChanged();
    return true;
}

void Workspace::setConfig(const AppConfig& config) {
    settings = config;
    Q_EMIT configChanged();
}

void Workspace::setLibrary(const VersionLibrary& library) {
    versions = library;
    Q_EMIT libraryChanged();
}

void Workspace::updateLibrary(const std::function<void(VersionLibrary&)>& change) {
    // The signal follows once, after the whole change, so listeners never see it half done.
    change(versions);
    Q_EMIT libraryChanged();
}

void Workspace::setSaves(const QList<SaveInfo>& saves) {
    saveList = saves;
    Q_EMIT savesChanged();
}

void Workspace::setTotals(const UsageTotals& totals, const QMap<QString, qint64>& exclusiveBytes) {
    usage = totals;
    exclusive = exclusiveBytes;
    Q_EMIT totalsChanged();
}

bool Workspace::writeLibrary(QString* error) const {
    // Queued saves hold older copies; waiting keeps them from landing on top of this one.
    finishWrites();
    if (const QString refusal = libraryRefusal(); !refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    return saveLibrary(versions, error);
}

void Workspace::writeLibraryInBackground() {
    if (const QString refusal = libraryRefusal(); !refusal.isEmpty()) {
        qWarning("%s", qUtf8Printable(refusal));
        return;
    }
    // Counted before the job starts, so writesPending() cannot miss a queued save.
    ++pendingWrites;
    // The library is captured by value, so later edits in the window do not reach the worker while
    // it saves.
    writer.start([this, library = versions] {
        QString error;
        if (!saveLibrary(library, &error))
            qWarning("%s", qUtf8Printable(error));
        --pendingWrites;
    });
}

void Workspace::finishWrites() const {
    writer.waitForDone();
}
