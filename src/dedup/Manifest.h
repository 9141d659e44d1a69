#pragma once

#include "dedup/Walk.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>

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
// Empty when the file is missing, malformed or written for another directory.
Manifest readManifest(const QString& path, const QString& dir);
// The same; keys that occur in knownPaths share that copy of the text (saves memory when a
// walk of the directory is held anyway).
Manifest readManifest(const QString& path, const QString& dir,
                      const QHash<QString, int>* knownPaths);
// Atomic replace; failures are silent and leave the old file.
void writeManifest(const QString& path, const QString& dir, const Manifest& manifest);
// Hash from the manifest when size and time match, otherwise hashed and stored.
QByteArray cachedHash(const FileEntry& file, Manifest& manifest, const std::atomic_bool* cancelFlag,
                      bool* cancelled);
QList<ManifestDrift> verifyManifest(const QString& baseDir, const QString& manifestPath,
                                    int* entryCount = nullptr);

// The exact bytes writeManifest stores (entries sorted by path, so repeated writes are stable).
QByteArray manifestBytes(const QString& dir, const Manifest& manifest);
// The same bytes built through QJsonDocument (the definition manifestBytes keeps to).
QByteArray manifestBytesQt(const QString& dir, const Manifest& manifest);
