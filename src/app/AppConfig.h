#pragma once

#include <QString>
#include <QStringList>

// The settings record and its file "config.json" in the data folder.

// The ten patterns the dedup analysis leaves alone by default, in their fixed order.
QStringList defaultExcludes();

struct AppConfig {
    QString versionRoot;
    QString savesRoot;
    QString saveLibraryRoot;
    QString steamRoot;
    bool useNoEac = true;
    bool skipIntro = false;
    bool autoLoadSave = true;
    QString extraArgs;
    QStringList excludes = defaultExcludes();
    // Outside Windows: the Proton (its folder or "proton" script) that starts the Windows game;
    // empty means Wine. Key "protonPath", written only when set.
    QString protonPath;

    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// appDataDir() joined with "config.json", native separators; empty when there is no data folder.
QString configFilePath();

// Always returns a usable record (defaults for whatever cannot be read). The error is set only
// when the file exists but cannot be used; a missing file is not an error.
AppConfig loadConfig(QString* error = nullptr);

// Why config.json must not be written now (its last load could not use it, and the settings in
// memory are the defaults standing in for it), or empty when it may. Every settings write asks.
QString configWriteRefusal();
// Keeps the unusable config.json as "config.json.damaged-<time>" so that the defaults may be
// saved; *keptAs is where it went (empty when there was none).
bool setConfigFileAside(QString* keptAs, QString* error = nullptr);
// config.json's bytes are no longer those last read or written here.
bool configChangedOnDisk();

// Writes all nine keys (and "protonPath" when set) through QSaveFile; on failure the previous file
// is left as it was.
bool saveConfig(const AppConfig& config, QString* error = nullptr);

// Trimmed and cleaned (forward slashes); a folder that holds a "Saves" subfolder yields that
// subfolder. Blank input gives an empty string.
QString normalizeSavesRoot(const QString& path);
