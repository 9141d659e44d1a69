#include "ui/Workspace.h"

Workspace::Workspace(QObject* parent) : QObject(parent) {
    writer.setMaxThreadCount(1);
}

Workspace::Workspace(const AppConfig& config, const VersionLibrary& library, QObject* parent)
    : QObject(parent), settings(config), versions(library) {
    writer.setMaxThreadCount(1);
}

Workspace::~Workspace() {
    finishWrites();
}

Workspace* Workspace::loadFromDisk(QObject* parent) {
    QString error;
    const AppConfig config = loadConfig(&error);
    if (!error.isEmpty())
        qWarning("%s", qUtf8Printable(error));
    error.clear();
    const VersionLibrary library = loadLibrary(config.versionRoot, &error);
    if (!error.isEmpty())
        qWarning("%s", qUtf8Printable(error));
    return new Workspace(config, library, parent);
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
    finishWrites();
    return saveLibrary(versions, error);
}

void Workspace::writeLibraryInBackground() {
    ++pendingWrites;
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
