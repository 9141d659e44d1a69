/*
 * Builds, reads, re-dates and lists the files of a test tree by relative path, keeping no state
 * between calls and reporting trouble only through empty results or by doing nothing.
 */
#pragma once

// Small helpers for building file trees in the dedup tests.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace DedupFixture {

// Makes missing parent folders and replaces an existing file in place, which keeps its hard links.
inline QString writeFile(const QString& root, const QString& relPath, const QByteArray& content,
                         qint64 mtimeMs = 0) {
    const QString path = QDir(root).filePath(relPath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    file.flush();
    // Set after the flush, because buffered data written later would move the time again; 0 keeps
    // the time of writing.
    if (mtimeMs != 0)
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(mtimeMs),
                         QFileDevice::FileModificationTime);
    file.close();
    return path;
}

// A file that cannot be opened gives the same result as an empty one.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline qint64 mtimeOf(const QString& path) {
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

inline void setMtime(const QString& path, qint64 mtimeMs) {
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(mtimeMs),
                         QFileDevice::FileModificationTime);
}

// Every file below root (hidden ones too), relative paths sorted.
inline QStringList allFiles(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

} // namespace DedupFixture
