#pragma once

// Small file helpers shared by the file-system tests.

#include "fs/Paths.h"

#include <QFile>
#include <QtTest>

#include <cerrno>

// The codes the file layer reports for a few real failures: errno values on POSIX, Win32 error
// codes on Windows (GetLastError).
namespace syscode {
#ifdef Q_OS_WIN
constexpr quint32 fileNotFound = 2;    // ERROR_FILE_NOT_FOUND
constexpr quint32 pathNotFound = 3;    // ERROR_PATH_NOT_FOUND
constexpr quint32 accessDenied = 5;    // ERROR_ACCESS_DENIED
constexpr quint32 crossDevice = 17;    // ERROR_NOT_SAME_DEVICE
constexpr quint32 alreadyExists = 183; // ERROR_ALREADY_EXISTS
constexpr quint32 dirNotEmpty = 145;   // ERROR_DIR_NOT_EMPTY
#else
constexpr quint32 fileNotFound = ENOENT;
constexpr quint32 pathNotFound = ENOENT;
constexpr quint32 accessDenied = EACCES;
constexpr quint32 crossDevice = EXDEV;
constexpr quint32 alreadyExists = EEXIST;
constexpr quint32 dirNotEmpty = ENOTEMPTY;
#endif
} // namespace syscode

inline void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), qint64(content.size()));
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// The folder lies on an NTFS volume (Linux: ntfs-3g's fuseblk or the ntfs3 driver;
// scripts/test-ntfs.sh runs the tests there).
inline bool isNtfs(const QString& path) {
    QString type;
    if (!readVolumeInfo(path, &type))
        return false;
    type = type.toLower();
    return type == QLatin1String("ntfs") || type == QLatin1String("fuseblk") ||
           type == QLatin1String("ntfs3") || type == QLatin1String("fuse.ntfs-3g");
}
