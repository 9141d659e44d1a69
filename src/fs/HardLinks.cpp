#include "fs/HardLinks.h"

#include "fs/DiskOps.h"
#include "fs/FileUse.h"
#include "fs/FsBackend.h"
#include "fs/Paths.h"
#include "fs/ReadTrace.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>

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

QByteArray hashFile(const QString& path, WorkStatus* status, CancelToken cancel, qint64 readBytes,
                    CacheUse cache) {
    return fsbackend::hashFile(path, status, cancel, readBytes, cache == CacheUse::PastWhenCold);
}

bool fileInPageCache(const QString& path) {
    return fsbackend::inPageCache(path);
}

void prefetchFile(const QString& path, CacheUse cache) {
    fsbackend::prefetch(path, cache == CacheUse::PastWhenCold);
}

namespace {

constexpr qint64 kPairPiece = 65536;    // compared and hashed while in the CPU cache
constexpr qint64 kCheckBytes = 1048576; // of each file between two cancellation checks

// One file of a pair: its reader, its own digest (used once it parts from the other) and what
// the last round read.
struct PairSide {
    const QString* path = nullptr;
    fsbackend::HashReader reader;
    fsbackend::Sha256State sha;
    char* buffer = nullptr;
    WorkStatus status;
    bool live = false; // bytes still to be read
    qint64 got = 0;    // in buffer from this round
    qint64 offset = 0;
    qint64 traced = 0; // reads up to here are in the read trace

    void open(const QString& file, bool pastCache) {
        path = &file;
        QString error;
        if (!reader.open(file, &error, pastCache))
            status = WorkStatus::failure(error);
        else if (!sha.ok())
            status = WorkStatus::failure(
                QStringLiteral("读取文件失败：%1").arg(QStringLiteral("SHA-256 不可用")));
        else
            live = reader.size() != 0;
    }
    void readPiece(qint64 piece) {
        got = 0;
        if (!live)
            return;
        QString error;
        qint64 n = 1;
        while (got < piece && n > 0) {
            n = reader.read(buffer + got, piece - got, &error);
            if (n < 0) {
                status = WorkStatus::failure(error);
                live = false;
                got = 0;
                return;
            }
            got += n;
        }
        offset += got;
        // At the end: a short piece, or as much as the file held when opened.
        if (got < piece || (reader.size() >= 0 && offset >= reader.size()))
            live = false;
    }
    void trace() {
        if (offset > traced)
            traceRead(*path, traced, offset - traced);
        traced = offset;
    }
    // Live still: the pass was cancelled before this side's end.
    void finish(QByteArray* digest, WorkStatus* result) {
        *result = live ? WorkStatus::cancel() : status;
        if (result->done())
            *digest = sha.hexDigest();
    }
};

} // namespace

PairHash hashFilePair(const QString& basePath, const QString& versionPath, CancelToken cancel,
                      CacheUse cache) {
    PairSide b, v;
    const bool pastCache = cache == CacheUse::PastWhenCold;
    b.open(basePath, pastCache);
    v.open(versionPath, pastCache);
    // A file read past the page cache takes long requests (the disk's queue, not a core, sets
    // the pace), compared and hashed in CPU-cache-sized parts.
    const qint64 piece = b.reader.uncached() || v.reader.uncached()
                             ? std::max(kPairPiece, fsbackend::kUncachedRequest)
                             : kPairPiece;
    const fsbackend::PairBuffers buffers(piece);
    b.buffer = buffers.data();
    v.buffer = buffers.data() + piece;
    // While set, the version's bytes so far are the base's, and the base's digest holds both.
    bool alike = !b.status.failed() && !v.status.failed();
    // The version takes the base's digest as it was before this part.
    const auto part = [&] {
        alike = false;
        if (!v.status.failed() && !v.sha.copyFrom(b.sha)) {
            v.status = WorkStatus::failure(
                QStringLiteral("读取文件失败：%1").arg(QStringLiteral("SHA-256 不可用")));
            v.live = false;
        }
    };
    const bool tracing = readTraceOn();
    const qint64 roundsPerCheck = std::max<qint64>(1, kCheckBytes / piece);
    for (qint64 round = 0; b.live || v.live; ++round) {
        if (round % roundsPerCheck == 0) {
            if (tracing) {
                b.trace();
                v.trace();
            }
            if (cancel.requested())
                break;
        }
        b.readPiece(piece);
        if (alike && b.status.failed())
            part();
        v.readPiece(piece);
        if (alike && v.status.failed())
            alike = false;
        for (qint64 at = 0; at < std::max(b.got, v.got); at += kPairPiece) {
            const qint64 bn = std::clamp<qint64>(b.got - at, 0, kPairPiece);
            const qint64 vn = std::clamp<qint64>(v.got - at, 0, kPairPiece);
            if (alike && bn == vn &&
                std::memcmp(b.buffer + at, v.buffer + at, static_cast<size_t>(bn)) == 0) {
                b.sha.update(b.buffer + at, bn);
                continue;
            }
            if (alike)
                part();
            if (bn > 0)
                b.sha.update(b.buffer + at, bn);
            if (vn > 0)
                v.sha.update(v.buffer + at, vn);
        }
    }
    if (tracing) {
        b.trace();
        v.trace();
    }
    PairHash out;
    b.finish(&out.base, &out.baseStatus);
    if (alike) {
        // Both ended in the same round, or both were cancelled.
        out.versionStatus = v.live ? WorkStatus::cancel() : WorkStatus::success();
        if (out.versionStatus.done())
            out.version = out.base;
        out.same = out.baseStatus.done() && out.versionStatus.done();
    } else {
        v.finish(&out.version, &out.versionStatus);
    }
    return out;
}
