#include "fs/HardLinks.h"

#include "fs/DiskOps.h"
#include "fs/FileUse.h"
#include "fs/FsBackend.h"
#include "fs/Paths.h"

#include <QDir>
#include <QFileInfo>

bool readFileIdentity(const QString& path, FileIdentity* identity, QString* error) {
    if (!identity) {
        if (error)
            *error = QStringLiteral("输出参数为空");
        return false;
    }
    *identity = FileIdentity();
    quint32 code = 0;
    fsbackend::IdentityFailure failure = fsbackend::IdentityFailure::None;
    FileIdentity read;
    bool ok = false;
    if (takeFsFault(FsOp::Identity, &code))
        failure = fsbackend::IdentityFailure::Info; // as if the opened file gave no information
    else
        ok = fsbackend::fileIdentity(path, &read, &code, &failure);
    if (!ok) {
        if (error) {
            if (failure == fsbackend::IdentityFailure::Info)
                *error = QStringLiteral("读取文件身份失败：%1").arg(systemErrorText(code));
            else
                *error = QStringLiteral("无法打开文件 %1：%2").arg(path, systemErrorText(code));
        }
        return false;
    }
    read.valid = true;
    *identity = read;
    return true;
}

QString identityKey(const FileIdentity& identity) {
    return QStringLiteral("%1:%2")
        .arg(identity.volumeSerial, 8, 16, QLatin1Char('0'))
        .arg(identity.fileIndex, 16, 16, QLatin1Char('0'));
}

bool createHardLink(const QString& linkPath, const QString& targetPath, QString* error,
                    FsErrorKind* kind) {
    if (kind)
        *kind = FsErrorKind::Other;
    if (linkPath.isEmpty() || targetPath.isEmpty()) {
        if (error)
            *error = QStringLiteral("硬链接路径为空");
        return false;
    }
    quint32 code = 0;
    if (!linkFile(linkPath, targetPath, &code)) {
        FsErrorKind found = FsErrorKind::Other;
        const QString text = fileErrorText(targetPath, code, &found);
        if (kind)
            *kind = found;
        if (error)
            *error = found == FsErrorKind::LinkLimit
                         ? text
                         : QStringLiteral("创建硬链接失败：%1").arg(systemErrorText(code));
        return false;
    }
    FileIdentity linkId;
    FileIdentity targetId;
    if (!readFileIdentity(linkPath, &linkId, error) ||
        !readFileIdentity(targetPath, &targetId, error))
        return false;
    if (identityKey(linkId) != identityKey(targetId)) {
        if (error)
            *error = QStringLiteral("硬链接校验失败：链接与目标不是同一文件");
        return false;
    }
    return true;
}

bool breakHardLink(const QString& path, QString* error, FsErrorKind* kind) {
    if (kind)
        *kind = FsErrorKind::Other;
    FileIdentity identity;
    if (!readFileIdentity(path, &identity, error))
        return false;
    if (identity.linkCount < 2)
        return true;
    const QFileInfo info(path);
    const QString temporary = QDir::toNativeSeparators(
        info.absolutePath() + QLatin1Char('/') + info.fileName() + QStringLiteral(".unlink-") +
        timestampNow() + QStringLiteral(".tmp"));
    quint32 code = 0;
    if (!copyFilePlain(path, temporary, &code)) {
        const QString text = fileErrorText(path, code, kind);
        if (error)
            *error = QStringLiteral("复制文件以解除链接失败：%1").arg(text);
        return false;
    }
    // The copy replaces the user's file: its data must be on disk before the rename is, or a
    // power loss could leave an empty file at the path.
    if (!flushFileData(temporary, &code)) {
        removeFile(temporary);
        if (error)
            *error = QStringLiteral("复制文件以解除链接失败：%1").arg(systemErrorText(code));
        return false;
    }
    if (!renameReplace(temporary, path, &code)) {
        removeFile(temporary);
        const QString text = fileErrorText(path, code, kind);
        if (error)
            *error = QStringLiteral("替换原文件失败：%1").arg(text);
        return false;
    }
    return true;
}

QByteArray hashFile(const QString& path, WorkStatus* status, CancelToken cancel, qint64 readBytes) {
    return fsbackend::hashFile(path, status, cancel, readBytes);
}
