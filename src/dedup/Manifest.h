#pragma once

#include "dedup/Walk.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <vector>

struct ManifestEntry {
    qint64 size = -1;
    qint64 mtime = 0;
    QByteArray sha256; // 64 lower-case hex characters; empty = no hash
    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// Relative path (exact, case-sensitive) -> what was known when the file was hashed.
using Manifest = QHash<QString, ManifestEntry>;

struct ManifestDrift {
    QString path;
    QString reason; // "文件缺失", "大小变化" or "修改时间变化"
};

// ".meta/<id>.manifest.json": where a version's manifest lies below the version root.
QString manifestRelativePath(const QString& versionId);
// versionRoot joined with manifestRelativePath(versionId).
QString manifestPath(const QString& versionRoot, const QString& versionId);
// Why the analysis cannot use path as a manifest: something other than a regular file stands
// there (a pipe would hang its readers, and the writers never replace what the user put there).
// Empty when it can (no file yet included).
QString manifestFileRefusal(const QString& path);
// Empty when the file is missing, malformed, not a regular file or written for another
// directory.
Manifest readManifest(const QString& path, const QString& dir);
// The same; keys that occur in knownPaths share that copy of the text (saves memory when a
// walk of the directory is held anyway).
Manifest readManifest(const QString& path, const QString& dir,
                      const QHash<QString, int>* knownPaths);
// Atomic replace; failures are silent and leave the old file, as does anything there that is
// not a regular file.
void writeManifest(const QString& path, const QString& dir, const Manifest& manifest);
// A manifest in the compact form the analysis keeps while it works: the entries of the files a
// walk listed, by their index in the walk (about 56 bytes each, no text), and the few entries
// of other paths as they were read. Read and written in the layout of readManifest and
// writeManifest, streaming, so a large manifest is never held whole.
struct CachedEntry {
    qint64 size = -1;
    qint64 mtime = 0;
    std::array<quint8, 32> sha256{};
    bool present = false;
};
struct ManifestCache {
    std::vector<CachedEntry> files; // by walk index
    Manifest others;                // paths the walk did not list (or hashes not in hex)
    bool changed = false;           // set by store()
    bool upToDate = false;          // the file holds exactly what writing this would give
    // Replaces the entry of walk file i; hexHash is hashFile's 64 hex characters.
    void store(int i, const FileRef& file, const QByteArray& hexHash);
};
ManifestCache readManifestCache(const QString& path, const QString& dir, const FileList& walk,
                                const FileIndex& index);
// Leaves the file alone when nothing changed since it was read (and it holds what this would
// write); otherwise the same bytes writeManifest gives for the same entries.
void writeManifestCache(const QString& path, const QString& dir, const ManifestCache& cache,
                        const FileList& walk);
// 64 lower-case hex characters to 32 bytes; false for anything else.
bool hexToDigest(QByteArrayView hex, std::array<quint8, 32>* digest);
QByteArray digestToHex(const std::array<quint8, 32>& digest);

// Hash from the manifest when size and time match, otherwise hashed and stored; empty when it
// could not be hashed (status says why).
QByteArray cachedHash(const FileEntry& file, Manifest& manifest, CancelToken cancel,
                      WorkStatus* status = nullptr);
struct ManifestCheck {
    WorkStatus status;
    int entryCount = 0;
    QList<ManifestDrift> drifts; // in path order
};
// The manifest's entries against the files below baseDir by size and time (no hashing). Fails
// when the manifest cannot be read, is damaged or was written for another folder; progress by
// entries, the cancel looked at before each.
ManifestCheck verifyManifest(const QString& baseDir, const QString& manifestPath,
                             const Work& work = {});

// Which of versionDirs share a drifted base file: their file at the drift's path is the base's
// own file (one physical file), so it changed with the base. A drift whose base file is gone
// shares nothing any more. In versionDirs order; the cancel looked at per version.
QStringList versionsSharingDrift(const QString& baseDir, const QList<ManifestDrift>& drifts,
                                 const QStringList& versionDirs, CancelToken cancel = {});

// The exact bytes writeManifest stores (entries sorted by path, so repeated writes are stable).
QByteArray manifestBytes(const QString& dir, const Manifest& manifest);
// The same bytes built through QJsonDocument (the definition manifestBytes keeps to).
QByteArray manifestBytesQt(const QString& dir, const Manifest& manifest);
