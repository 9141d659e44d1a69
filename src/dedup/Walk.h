#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>

// One regular file found by a walk.
struct FileEntry {
    QString relPath; // forward slashes, letter case as on disk
    QString absPath; // native separators
    qint64 size = 0;
    qint64 mtime = 0; // ms since the epoch
};

struct WalkResult {
    QList<FileEntry> entries; // iterator order
    quint64 totalBytes = 0;
    int fileCount = 0;
    bool cancelled = false;
    // The root is missing (no entries), or a folder below it could not be read (its files are
    // missing from entries): ready to show, naming the folder.
    QString error;
};

// Case-insensitive, either slash; "dir/**", "**/name" and * ? wildcards.
bool isExcluded(const QString& relPath, const QStringList& patterns);
// Whole-text match; * spans any run (slashes included), ? one character. Exact comparison.
bool wildcardMatch(const QString& text, const QString& pattern);
// Regular files below root (no symbolic links, no hidden entries), minus the excluded ones.
WalkResult walkFiles(const QString& root, const QStringList& patterns,
                     const std::atomic_bool* cancelFlag = nullptr);
// The same walk; also tells whether a file named like an interrupted dedup's or link breaking's
// temporary was seen
// (excluded or not). Without absolutePaths the entries' absPath stays empty (it is
// walkRootPrefix(root) + relPath in native separators), which halves the memory of a large walk.
WalkResult walkFiles(const QString& root, const QStringList& patterns,
                     const std::atomic_bool* cancelFlag, bool* sawDedupTemporaries,
                     bool absolutePaths = true);
// head + tail without spare capacity (a walk holds many of these).
QString joinedPath(const QString& head, const QString& tail);
// The root with forward slashes and one trailing slash.
QString walkRootPrefix(const QString& root);
// The same listing through QDirIterator, one file-info object per file: slower, and the
// definition walkFiles keeps to.
WalkResult walkFilesWithIterator(const QString& root, const QStringList& patterns,
                                 const std::atomic_bool* cancelFlag = nullptr);
