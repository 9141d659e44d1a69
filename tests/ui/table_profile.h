#pragma once

// A profile in a temporary folder for the table tests: a version root, the game's save folder
// and a save library, with helpers that put game folders and library saves into it; and a
// profile of many versions sharing the base's data by hard links, as a long-used library is.

#include "UiFixtures.h"

#include "fs/HardLinks.h"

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

// `count` versions (the first the base, labels "V1.0" to "V3.9" in library order, ids "v0" up),
// each a game folder holding the base's "Data/shared.bin" (64 KiB) as a hard link and a file of
// its own whose size grows with its place: version i holds (i + 1) x 4 KiB alone, so no two
// bars are alike. Optionally `saves` library saves, spread over the versions.
struct ManyVersionsProfile : TableProfile {
    static constexpr int kSharedBytes = 64 * 1024;
    static constexpr int kOwnStep = 4 * 1024;

    explicit ManyVersionsProfile(int count = 30, int saves = 0) {
        for (int i = 0; i < count; ++i) {
            const QString label = QStringLiteral("V%1.%2").arg(1 + i / 10).arg(i % 10);
            const QString path = gameDir(QStringLiteral("7 Days To Die") + label);
            writeFile(path + QStringLiteral("/Data/own.bin"), content(ownBytes(i), i + 1));
            if (i == 0)
                writeFile(path + QStringLiteral("/Data/shared.bin"), content(kSharedBytes, 0));
            else
                createHardLink(path + QStringLiteral("/Data/shared.bin"),
                               library.versions.constFirst().path +
                                   QStringLiteral("/Data/shared.bin"));
            VersionInfo info = version(QStringLiteral("v%1").arg(i), label, path);
            info.exists = true;
            library.versions.append(info);
        }
        if (count > 0)
            library.baseVersionId = library.versions.constFirst().id;
        for (int i = 0; i < saves; ++i) {
            const QString label = library.versions.at(i % count).label;
            librarySave(QStringLiteral("World%1").arg(i % 7),
                        QStringLiteral("7DTDSaves_%1_20240301_%2").arg(label).arg(100000 + i),
                        label.toLatin1(), at(2024, 3, 1, 10, i / 60 % 60, i % 60));
        }
    }
    // Size of version i's own file (its "7DaysToDie.exe" stand-in adds 11 bytes).
    static qint64 ownBytes(int i) { return qint64(i + 1) * kOwnStep; }
};

} // namespace UiFixtures
