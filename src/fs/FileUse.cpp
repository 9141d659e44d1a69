/*
 * Turns a platform error code and a path into a kind of failure and a message for the user.
 * fileErrorText has fileErrorKind classify the code, then names the programs holding the file,
 * states the hard link limit or falls back to the system's wording. No result is kept between
 * calls, so a denied file may be looked up once to classify it and again to word the message.
 */
#include "fs/FileUse.h"

#include "fs/FsBackend.h"
#include "fs/Paths.h"

#include <QFileInfo>
#include <QStringList>

FsErrorKind fileErrorKind(quint32 code, const QString& path) {
    switch (fsbackend::errorClass(code)) {
    case fsbackend::ErrorClass::Busy:
        return FsErrorKind::Busy;
    case fsbackend::ErrorClass::LinkLimit:
        return FsErrorKind::LinkLimit;
    case fsbackend::ErrorClass::Denied:
        // Denied is also what Windows says for a file open without delete sharing.
        if (!path.isEmpty() &&
            (fsbackend::isOpenElsewhere(path) || !programsUsingFile(path).isEmpty()))
            return FsErrorKind::Busy;
        // No path, or no holder found: the denial has another cause, and closing a program is not
        // offered as the remedy.
        return FsErrorKind::Other;
    case fsbackend::ErrorClass::Other:
        break;
    }
    return FsErrorKind::Other;
}

QList<RunningProgram> programsRunningFrom(const QString& folder) {
    if (folder.isEmpty())
        return {};
    return fsbackend::programsRunningFrom(folder);
}

QList<RunningProgram> programsUsingFile(const QString& path) {
    if (path.isEmpty())
        return {};
    return fsbackend::programsUsingFile(path);
}

QString busyFileText(const QString& path) {
    const QString file = QFileInfo(path).fileName();
    // Two processes named a.exe and A.EXE give one entry, in the spelling met first.
    QStringList names;
    for (const RunningProgram& program : programsUsingFile(path)) {
        if (!names.contains(program.name, Qt::CaseInsensitive))
            names.append(program.name);
    }
    if (names.isEmpty())
        return QStringLiteral("%1 正被另一个程序使用").arg(file);
    return QStringLiteral("%1 正被 %2 使用").arg(file, names.join(QStringLiteral("、")));
}

QString linkLimitText(const QString& path) {
    // Stays empty when the volume cannot be read; that failure is tested first, so the NTFS text
    // is used rather than one with a blank type.
    QString type;
    if (!readVolumeInfo(path, &type) ||
        type.compare(QLatin1String("NTFS"), Qt::CaseInsensitive) == 0 ||
        type == QLatin1String("fuseblk") || type.startsWith(QLatin1String("ntfs")))
        return QStringLiteral("已达 NTFS 硬链接数上限（1023）");
    return QStringLiteral("已达 %1 的硬链接数上限").arg(type);
}

QString fileErrorText(const QString& path, quint32 code, FsErrorKind* kind) {
    const FsErrorKind found = fileErrorKind(code, path);
    if (kind)
        *kind = found;
    if (found == FsErrorKind::Busy)
        return busyFileText(path);
    if (found == FsErrorKind::LinkLimit)
        return linkLimitText(path);
    return systemErrorText(code);
}

QString programListText(const QList<RunningProgram>& programs) {
    QStringList parts;
    for (const RunningProgram& program : programs)
        parts.append(QStringLiteral("%1（进程 %2）").arg(program.name).arg(program.pid));
    return parts.join(QStringLiteral("、"));
}
