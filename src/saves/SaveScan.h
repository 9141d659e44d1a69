#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Finding saves on disk and reading the game versions recorded in them. Read-only and
// synchronous; the save panel calls them from a worker thread.

struct SaveInfo {
    QString worldName;        // name of the save directory's parent
    QString saveName;         // name of the save directory
    QString savePath;         // absolute, native separators
    QString rootPath;         // the save directory's grandparent, absolute, native separators
    QString lastSavedVersion; // from "main.ttw"; empty when unreadable
    QString initialVersion;   // from "main.ttw.ext.bak"; empty when missing or unreadable
    QDateTime lastModified;   // modification time of "main.ttw"
    bool upgraded = false;    // both versions known and different (exact comparison)

    friend bool operator==(const SaveInfo&, const SaveInfo&) = default;
};

struct SaveScanResult {
    QList<SaveInfo> saves;
    QString error; // empty when the root could be scanned
};

// Appends the absolute paths (forward slashes) of the save directories below dir. A directory
// holding a regular file "main.ttw" is a save and is not searched further; "GeneratedWorlds"
// and "SavesLocal" (any letter case) are never entered; the walk goes 32 levels deep at most.
void findSaveDirectories(const QString& dir, QStringList* list, int depth = 0);

// Distinct saves roots (grandparents of the saves found) below path, native separators, in
// discovery order. A path without saves, or one that is not a directory, is its own one root.
QStringList findSaveRoots(const QString& path);

// All saves below one root, newest "main.ttw" first.
SaveScanResult scanSaveRoot(const QString& root);

// Version text from the first 512 bytes of a "main.ttw" (or its backup).
bool readSaveVersion(const QString& file, QString* version, QString* error = nullptr);
// Header form first ("ttw\0", 4 ignored bytes, length byte, Latin-1 text), else the first
// "V1.4 (b8)" style text anywhere in the bytes.
bool parseSaveVersion(const QByteArray& bytes, QString* version);

// The saves of the save library, newest first (stable), without those inside the game's own
// save directory. Each save directory is listed once. Missing roots add an error text.
QList<SaveInfo> collectLibrarySaves(const QString& savesRoot, const QString& saveLibraryRoot,
                                    QStringList* errors = nullptr);

// True when the save's root is not the game's save directory.
bool isLibrarySave(const SaveInfo& save, const QString& savesRoot);

// Identifies a save across refreshes: cleaned rootPath, "\n", world "/" save.
QString saveKey(const SaveInfo& save);

// The time stamp the program appends to library save names: "_yyyyMMdd_HHmmss" with an
// optional "_<counter>", at the end of the name.
const QRegularExpression& librarySuffixPattern();
// The name without its library suffix; unchanged when nothing would remain.
QString stripLibrarySuffix(const QString& name);

// Every name in dir (folders, files, links, hidden ones too) as the file layer gives it, so a
// name that is no UTF-8 is neither lost nor taken for its look-alike; empty when unreadable.
QStringList entryNames(const QString& dir);

// Cleaned path equal to dir or below it, ignoring letter case (the path identity rule).
bool isPathAtOrBelow(const QString& path, const QString& dir);
