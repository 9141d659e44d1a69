#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

// The registered game directories, the base, hand-assigned save versions, and "library.json".

struct VersionInfo {
    QString id;
    QString label;
    QString detectedVersion;
    QString path; // native separators
    bool isBase = false;
    bool volatileSource = false; // inside steamapps/common when registered
    QString steamBuildId;
    QString steamBetaKey;
    qint64 logicalBytes = 0;
    qint32 fileCount = 0;
    QString manifest; // relative to the version root: ".meta/<id>.manifest.json"
    // Run time only, never stored.
    bool exists = false;
    qint64 physicalBytes = -1; // -1: not measured

    friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

// Normalised form for directory identity: both separator kinds as "/", QDir::cleanPath (no
// doubled or trailing separator). Two directories are the same when these are equal ignoring case.
QString normalizedDirPath(const QString& path);
bool sameDirectory(const QString& first, const QString& second);

// Key of a hand-assigned save version: world + "/" + save.
QString saveOverrideKey(const QString& worldName, const QString& saveName);

// Longest version id: every file name made from an id (".meta/<id>.manifest.json" and the
// temporaries written beside it) must stay within the 255-byte name limit of the file systems.
inline constexpr qsizetype kMaxVersionIdLength = 200;

struct VersionLibrary {
    QString root; // the version root, native separators
    QString baseVersionId;
    QList<VersionInfo> versions; // in registration order
    QMap<QString, QString> saveVersionOverrides;

    // None of these save; call saveLibrary() after a successful change. Returned pointers point
    // into `versions` and are invalidated by any change of the list.
    bool addVersion(const VersionInfo& info, QString* error = nullptr);
    // Refuses a label that another version (any but exceptId) already shows, compared in the
    // normal form ignoring letter case, so that no two versions look alike in a message. An
    // empty label is never taken.
    bool checkLabelFree(const QString& label, QString* error = nullptr,
                        const QString& exceptId = QString()) const;
    bool removeVersion(const QString& id);
    bool setBaseVersion(const QString& id, QString* error = nullptr);
    VersionInfo* findVersionById(const QString& id);
    const VersionInfo* findVersionById(const QString& id) const;
    VersionInfo* findVersionByPath(const QString& path);
    const VersionInfo* findVersionByPath(const QString& path) const;
    VersionInfo* baseVersion();
    const VersionInfo* baseVersion() const;
    // A new id made from the label that no listed version has, at most kMaxVersionIdLength
    // characters.
    QString makeVersionId(const QString& label) const;
    // Recomputes `exists` and `isBase` of every version.
    void refreshVersionFlags();
    // Version id assigned by hand to the save, or empty.
    QString saveVersionOverride(const QString& worldName, const QString& saveName) const;
};

// root joined with "library.json", native separators.
QString libraryFilePath(const QString& root);

// Never fails as a whole: on a problem returns an empty library for that root and sets the error.
// A blank root or a missing file is no error. A file that cannot be used (unreadable, not
// JSON, a top-level member of the wrong type) is left as it is and no save overwrites it.
VersionLibrary loadLibrary(const QString& versionRoot, QString* error = nullptr);

// The one rule every command that would write the library asks first: why the library file of
// this root must not be written now (its last load could not use it, so writing would lose its
// records), or empty when it may.
QString libraryWriteRefusal(const QString& versionRoot);
// Keeps the unusable library file as "library.json.damaged-<time>" so that a blank library may
// be written; *keptAs is where it went (empty when there was none).
bool setLibraryFileAside(const QString& versionRoot, QString* keptAs, QString* error = nullptr);
// The library file's bytes are no longer those last read or written here.
bool libraryChangedOnDisk(const QString& versionRoot);

// Writes through QSaveFile, creating the root first; on failure the previous file stays as it was.
bool saveLibrary(const VersionLibrary& library, QString* error = nullptr);
