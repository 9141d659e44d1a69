#pragma once

// A profile in a temporary folder for the table tests: a version root, the game's save folder
// and a save library, with helpers that put game folders and library saves into it.

#include "UiFixtures.h"

#include <QTemporaryDir>

namespace UiFixtures {

struct TableProfile {
    QTemporaryDir dir;
    AppConfig config;
    VersionLibrary library;

    TableProfile() {
        library.root = QDir::toNativeSeparators(dir.filePath(QStringLiteral("versions")));
        config.versionRoot = library.root;
        config.savesRoot = QDir::toNativeSeparators(dir.filePath(QStringLiteral("game/Saves")));
        QDir().mkpath(config.savesRoot);
        config.saveLibraryRoot = QDir::toNativeSeparators(dir.filePath(QStringLiteral("lib")));
        QDir().mkpath(config.saveLibraryRoot);
    }
    QString gameDir(const QString& name) {
        return makeGameDir(library.root + QLatin1Char('/') + name);
    }
    QString librarySave(const QString& world, const QString& name, const QByteArray& version,
                        const QDateTime& time = QDateTime(), const QByteArray& backup = {}) {
        return makeSave(config.saveLibraryRoot + QLatin1Char('/') + world + QLatin1Char('/') + name,
                        version, time, backup);
    }
};

} // namespace UiFixtures
