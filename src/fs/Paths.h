#pragma once

#include <QString>
#include <QtGlobal>

// Stateless path, volume, size and error-text helpers; safe from any thread.

QString formatSize(qint64 bytes);
bool isExistingDir(const QString& path);
// The path for messages, native separators. A name byte that is no UTF-8 (Linux, carried as
// U+DC80..U+DCFF) shows as \xNN, another lone UTF-16 surrogate (Windows) as \uXXXX, so the
// user reads the exact name and never a look-alike.
QString displayPath(const QString& path);
// Whether the text holds such a byte or lone surrogate: text formats (JSON, UTF-8 files) cannot
// carry it faithfully.
bool hasRawNameUnits(const QString& text);
// Path relative to root, with forward slashes.
QString relativePath(const QString& root, const QString& path);
// Native separators plus the \\?\ (or \\?\UNC\) prefix. Pure; applied only by the Windows backend.
QString toLongPath(const QString& path);
// Mount point (Windows: volume path) holding the path, native separators; empty on failure.
QString volumeRoot(const QString& path);
bool readVolumeInfo(const QString& path, QString* fileSystemName = nullptr,
                    quint32* serial = nullptr, QString* error = nullptr);
// True where hard links can be made. The message names the type found; on Windows it also
// names NTFS, the file system users there know for hard links.
bool requireNtfs(const QString& path, QString* error = nullptr);
bool requireSameVolume(const QString& first, const QString& second, QString* error = nullptr);
// Bytes that may still be written to the volume holding the existing path (Windows: for this
// user, quotas counted; POSIX: without the root reserve).
bool readFreeSpace(const QString& path, qint64* freeBytes, QString* error = nullptr);
QString timestampNow();
// Platform text for an error code (Windows: GetLastError codes; POSIX: errno), never empty.
QString systemErrorText(quint32 code);
