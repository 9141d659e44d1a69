#include "dedup/Manifest.h"

#include "app/AppPaths.h"
#include "fs/HardLinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {

QString comparableDir(const QString& dir) {
    QString d = dir;
    d.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(d);
}

QList<QString> sortedPaths(const Manifest& manifest) {
    QList<QString> paths = manifest.keys();
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

QString manifestPath(const QString& versionRoot, const QString& versionId) {
    return QDir(versionRoot).filePath(QStringLiteral(".meta/%1.manifest.json").arg(versionId));
}

Manifest readManifest(const QString& path, const QString& dir) {
    Manifest manifest;
    if (path.isEmpty())
        return manifest;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return manifest;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return manifest;
    const QJsonObject root = doc.object();
    if (comparableDir(root.value(QLatin1String("root")).toString()) != comparableDir(dir))
        return manifest;
    const QJsonArray entries = root.value(QLatin1String("entries")).toArray();
    manifest.reserve(entries.size());
    for (const QJsonValue& value : entries) {
        if (!value.isObject())
            continue;
        const QJsonObject obj = value.toObject();
        const QString relPath = obj.value(QLatin1String("path")).toString();
        const QString hash = obj.value(QLatin1String("sha256")).toString();
        if (relPath.isEmpty() || hash.isEmpty())
            continue;
        const QJsonValue size = obj.value(QLatin1String("size"));
        const QJsonValue mtime = obj.value(QLatin1String("mtime"));
        ManifestEntry entry;
        entry.size = size.isDouble() ? qint64(size.toDouble()) : -1;
        entry.mtime = mtime.isDouble() ? qint64(mtime.toDouble()) : 0;
        entry.sha256 = hash.toLatin1();
        manifest.insert(relPath, entry);
    }
    return manifest;
}

QByteArray manifestBytes(const QString& dir, const Manifest& manifest) {
    QJsonArray entries;
    for (const QString& relPath : sortedPaths(manifest)) {
        const ManifestEntry& entry = manifest[relPath];
        if (entry.sha256.isEmpty())
            continue;
        QJsonObject obj;
        obj.insert(QLatin1String("mtime"), double(entry.mtime));
        obj.insert(QLatin1String("path"), relPath);
        obj.insert(QLatin1String("sha256"), QString::fromLatin1(entry.sha256));
        obj.insert(QLatin1String("size"), double(entry.size));
        entries.append(obj);
    }
    QJsonObject root;
    root.insert(QLatin1String("entries"), entries);
    root.insert(QLatin1String("root"), QDir::toNativeSeparators(dir));
    root.insert(QLatin1String("schema"), 1);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void writeManifest(const QString& path, const QString& dir, const Manifest& manifest) {
    if (path.isEmpty())
        return;
    const QByteArray bytes = manifestBytes(dir, manifest);
    {
        // A repeated analysis usually changes nothing; leave the file (and the disk) alone then.
        QFile existing(path);
        if (existing.size() == bytes.size() && existing.open(QIODevice::ReadOnly) &&
            existing.readAll() == bytes)
            return;
    }
    ensureDir(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

QByteArray cachedHash(const FileEntry& file, Manifest& manifest, const std::atomic_bool* cancelFlag,
                      bool* cancelled) {
    const auto it = manifest.constFind(file.relPath);
    if (it != manifest.constEnd() && it->size == file.size && it->mtime == file.mtime &&
        !it->sha256.isEmpty())
        return it->sha256;
    const QByteArray hash = hashFile(file.absPath, nullptr, cancelFlag);
    if (hash.isEmpty()) {
        if (cancelFlag && cancelFlag->load() && cancelled)
            *cancelled = true;
        return hash;
    }
    manifest.insert(file.relPath, ManifestEntry{file.size, file.mtime, hash});
    return hash;
}

QList<ManifestDrift> verifyManifest(const QString& baseDir, const QString& path, int* entryCount) {
    const Manifest manifest = readManifest(path, baseDir);
    if (entryCount)
        *entryCount = int(manifest.size());
    QList<ManifestDrift> drifts;
    const QDir base(baseDir);
    for (const QString& relPath : sortedPaths(manifest)) {
        const ManifestEntry& entry = manifest[relPath];
        const QFileInfo info(base.filePath(relPath));
        if (!info.exists() || !info.isFile())
            drifts.append({relPath, QStringLiteral("文件缺失")});
        else if (info.size() != entry.size)
            drifts.append({relPath, QStringLiteral("大小变化")});
        else if (info.lastModified().toMSecsSinceEpoch() != entry.mtime)
            drifts.append({relPath, QStringLiteral("修改时间变化")});
    }
    return drifts;
}
