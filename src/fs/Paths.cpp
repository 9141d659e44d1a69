/*
 * Gives the rest of the program its path helpers: texts for sizes, paths and system errors, path
 * conversions, and questions about the volume a path lies on. The volume checks all go through
 * readVolumeInfo, which first finds the volume's root and then asks the platform layer about it.
 * Functions that can fail return false and explain why in an optional error text; their other
 * outputs are written only on success.
 */
#include "fs/Paths.h"

#include "fs/DiskOps.h"
#include "fs/FsBackend.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

QString formatSize(qint64 bytes) {
    if (bytes < 0)
        return QStringLiteral("-");
    const double value = static_cast<double>(bytes);
    struct Unit {
        double threshold;
        const char* format;
        int decimals;
    };
    // QString::number with 'f' is locale-independent: always a full stop, no grouping.
    static const Unit units[] = {
        {1099511627776.0, "%1 TB", 2},
        {1073741824.0, "%1 GB", 2},
        {1048576.0, "%1 MB", 1},
        {1024.0, "%1 KB", 1},
    };
    // Largest unit first, so the first threshold reached wins: 1536 passes over TB, GB and MB and
    // gives "1.5 KB". The unit is chosen before rounding, so 1048575 shows as "1024.0 KB", not
    // "1.0 MB".
    for (const Unit& unit : units) {
        if (value >= unit.threshold)
            return QString::fromLatin1(unit.format)
                .arg(QString::number(value / unit.threshold, 'f', unit.decimals));
    }
    return QStringLiteral("%1 B").arg(bytes);
}

bool isExistingDir(const QString& path) {
    if (path.isEmpty())
        return false;
    FileStatus status;
    return statPath(path, &status) && status.isDir;
}

namespace {

// Index of the lone surrogate at or after from, or -1.
qsizetype nextLoneSurrogate(const QString& text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A high surrogate followed by a low one is a valid character; the extra step skips its
        // second half, which would otherwise be reported as lone.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c))
            return i;
    }
    return -1;
}

} // namespace

bool hasRawNameUnits(const QString& text) {
    return nextLoneSurrogate(text, 0) >= 0;
}

QString displayPath(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    qsizetype at = nextLoneSurrogate(native, 0);
    if (at < 0)
        return native;
    QString out;
    qsizetype done = 0;
    // Each round copies the text before the lone surrogate unchanged, then writes an escape in its
    // place; done marks how much of native has been used.
    while (at >= 0) {
        out.append(QStringView(native).mid(done, at - done));
        const char16_t c = native.at(at).unicode();
#ifdef Q_OS_WIN
        const bool byte = false;
#else
        const bool byte = c >= 0xdc80 && c <= 0xdcff;
#endif
        out.append(byte ? QStringLiteral("\\x%1").arg(int(c - 0xdc00), 2, 16, QLatin1Char('0'))
                        : QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0')));
        done = at + 1;
        at = nextLoneSurrogate(native, done);
    }
    out.append(QStringView(native).mid(done));
    return out;
}

QString relativePath(const QString& root, const QString& path) {
    // A path outside root comes back with leading "../" parts, so the result need not lie below
    // root.
    return QDir::fromNativeSeparators(QDir(root).relativeFilePath(path));
}

QString toLongPath(const QString& path) {
    // Backslashes whatever the host: the prefix only means something to Windows.
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Must come before the UNC test: a prefixed path also starts with two backslashes and would
    // get a second prefix.
    if (native.startsWith(QLatin1String("\\\\?\\")))
        return native;
    // The two leading backslashes are dropped as the UNC form replaces them: \\server\share
    // becomes \\?\UNC\server\share.
    if (native.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
    return QStringLiteral("\\\\?\\") + native;
}

QString volumeRoot(const QString& path) {
    if (path.isEmpty())
        return QString();
    return fsbackend::volumeRoot(path);
}

bool readVolumeInfo(const QString& path, QString* fileSystemName, quint32* serial, QString* error) {
    const QString root = volumeRoot(path);
    if (root.isEmpty()) {
        if (error)
            *error = QStringLiteral("无法确定卷根：%1").arg(path);
        return false;
    }
    QString name;
    quint32 number = 0;
    quint32 code = 0;
    if (!fsbackend::volumeInfo(root, &name, &number, &code)) {
        if (error)
            *error = QStringLiteral("读取卷信息失败：%1").arg(systemErrorText(code));
        return false;
    }
    if (fileSystemName)
        *fileSystemName = name;
    if (serial)
        *serial = number;
    return true;
}

bool readFreeSpace(const QString& path, qint64* freeBytes, QString* error) {
    quint32 code = 0;
    qint64 bytes = 0;
    // An armed free-space value fills bytes and skips both other calls, so it neither uses up a
    // FreeSpace fault nor asks the disk.
    if (!takeFreeSpaceFault(&bytes) &&
        (takeFsFault(FsOp::FreeSpace, &code) || !fsbackend::freeSpace(path, &bytes, &code))) {
        if (error)
            *error = QStringLiteral("无法读取 %1 所在卷的可用空间：%2")
                         .arg(QDir::toNativeSeparators(path), systemErrorText(code));
        return false;
    }
    if (freeBytes)
        *freeBytes = bytes;
    return true;
}

bool requireNtfs(const QString& path, QString* error) {
    QString name;
    // readVolumeInfo has already filled error here.
    if (!readVolumeInfo(path, &name, nullptr, error))
        return false;
    if (fsbackend::typeSupportsHardLinks(name))
        return true;
#ifdef Q_OS_WIN
    const QString refusal = QStringLiteral("卷 %1 的文件系统为 %2，硬链接要求 NTFS");
#else
    const QString refusal = QStringLiteral("卷 %1 的文件系统为 %2，不支持硬链接");
#endif
    if (error)
        *error = refusal.arg(volumeRoot(path), name);
    return false;
}

bool requireSameVolume(const QString& first, const QString& second, QString* error) {
    quint32 a = 0;
    quint32 b = 0;
    if (!readVolumeInfo(first, nullptr, &a, nullptr))
        a = 0;
    if (!readVolumeInfo(second, nullptr, &b, nullptr))
        b = 0;
    // Zero stands for unknown, as real serials are non-zero. Without this test two unreadable
    // volumes would compare equal and pass as the same one.
    if (a == 0 || b == 0) {
        if (error)
            *error = QStringLiteral("无法读取卷序列号，无法确认是否同一卷");
        return false;
    }
    if (a == b)
        return true;
    if (error)
        *error = QStringLiteral("两个目录不在同一卷（%1 与 %2）")
                     .arg(volumeRoot(first), volumeRoot(second));
    return false;
}

QString timestampNow() {
    // Local time to the second: two calls within one second return the same text.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QString systemErrorText(quint32 code) {
    const QString text = fsbackend::errorText(code).trimmed();
    // Some codes have no platform message; the number keeps the error from being blank.
    if (text.isEmpty())
        return QStringLiteral("错误码 %1").arg(code);
    return text;
}
