#include "fs/DiskOps.h"

#include "fs/FsBackend.h"
#include "fs/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace {

struct PendingFault {
    FsOp op;
    int remaining;
    quint32 code;
    std::function<void()> action; // a hook: run, and the call goes on
};

// Armed only by tests; the primitives pay one relaxed load while it is false.
std::atomic_bool faultsArmed{false};
QMutex faultMutex;
std::vector<PendingFault> pendingFaults;
QString notLocalSuffix;     // setNotLocalFault
qint64 freeSpaceBytes = -1; // setFreeSpaceFault
bool notCached = false;     // setNotCachedFault

// Under faultMutex.
bool anyFaultArmed() {
    return !pendingFaults.empty() || !notLocalSuffix.isEmpty() || freeSpaceBytes >= 0 || notCached;
}

} // namespace

bool takeFreeSpaceFault(qint64* bytes) {
    if (!faultsArmed.load(std::memory_order_relaxed))
        return false;
    QMutexLocker lock(&faultMutex);
    if (freeSpaceBytes < 0)
        return false;
    *bytes = freeSpaceBytes;
    return true;
}

bool takeNotCachedFault() {
    if (!faultsArmed.load(std::memory_order_relaxed))
        return false;
    QMutexLocker lock(&faultMutex);
    return notCached;
}

bool takeFsFault(FsOp op, quint32* code) {
    if (!faultsArmed.load(std::memory_order_relaxed))
        return false;
    QMutexLocker lock(&faultMutex);
    bool fire = false;
    quint32 firedCode = 0;
    std::vector<std::function<void()>> actions;
    for (auto it = pendingFaults.begin(); it != pendingFaults.end();) {
        if (it->op == op && --it->remaining == 0) {
            if (it->action) {
                actions.push_back(std::move(it->action));
            } else if (!fire) {
                fire = true;
                firedCode = it->code;
            }
            it = pendingFaults.erase(it);
        } else {
            ++it;
        }
    }
    faultsArmed.store(anyFaultArmed(), std::memory_order_relaxed);
    lock.unlock();
    for (const auto& action : actions)
        action();
    if (fire && code)
        *code = firedCode;
    return fire;
}

namespace {

// Runs one primitive: an armed fault wins, otherwise the backend call decides.
template <typename Call> bool runOp(FsOp op, quint32* errorCode, Call call) {
    quint32 code = 0;
    const bool ok = takeFsFault(op, &code) ? false : call(&code);
    if (!ok && errorCode)
        *errorCode = code;
    return ok;
}

#ifdef Q_OS_WIN
// A virus scanner, the indexer or Explorer holds a file open now and then; renames and removals
// then fail for a moment. Deletes retry only sharing and lock violations: access denied there
// means a read-only file, which the callers handle at once.
bool transientFailure(FsOp op, quint32 code) {
    constexpr quint32 accessDenied = 5, sharingViolation = 32, lockViolation = 33;
    if (code == sharingViolation || code == lockViolation)
        return true;
    return code == accessDenied && op != FsOp::Delete;
}
#endif

// runOp, retried over about two seconds while the failure is a transient one (Windows).
template <typename Call> bool runRetried(FsOp op, quint32* errorCode, Call call) {
#ifdef Q_OS_WIN
    static constexpr unsigned long waitsMs[] = {20, 50, 100, 200, 300, 400, 450, 500};
    quint32 code = 0;
    for (std::size_t attempt = 0;; ++attempt) {
        if (runOp(op, &code, call))
            return true;
        if (attempt == std::size(waitsMs) || !transientFailure(op, code))
            break;
        QThread::msleep(waitsMs[attempt]);
    }
    if (errorCode)
        *errorCode = code;
    return false;
#else
    return runOp(op, errorCode, call);
#endif
}

} // namespace

void setFsFault(FsOp op, int nth, quint32 errorCode) {
    if (nth < 1)
        return;
    QMutexLocker lock(&faultMutex);
    pendingFaults.push_back({op, nth, errorCode, {}});
    faultsArmed.store(true, std::memory_order_relaxed);
}

void setFsHook(FsOp op, int nth, std::function<void()> action) {
    if (nth < 1 || !action)
        return;
    QMutexLocker lock(&faultMutex);
    pendingFaults.push_back({op, nth, 0, std::move(action)});
    faultsArmed.store(true, std::memory_order_relaxed);
}

void setNotLocalFault(const QString& suffix) {
    QMutexLocker lock(&faultMutex);
    notLocalSuffix = suffix;
    faultsArmed.store(true, std::memory_order_relaxed);
}

void setFreeSpaceFault(qint64 bytes) {
    QMutexLocker lock(&faultMutex);
    freeSpaceBytes = std::max<qint64>(0, bytes);
    faultsArmed.store(true, std::memory_order_relaxed);
}

void setNotCachedFault() {
    QMutexLocker lock(&faultMutex);
    notCached = true;
    faultsArmed.store(true, std::memory_order_relaxed);
}

void clearFsFaults() {
    QMutexLocker lock(&faultMutex);
    pendingFaults.clear();
    notLocalSuffix.clear();
    freeSpaceBytes = -1;
    notCached = false;
    faultsArmed.store(false, std::memory_order_relaxed);
}

bool copyFilePlain(const QString& source, const QString& target, quint32* errorCode) {
    return runOp(FsOp::Copy, errorCode,
                 [&](quint32* code) { return fsbackend::copyFile(source, target, code); });
}

bool renameEntry(const QString& from, const QString& to, quint32* errorCode) {
    return runRetried(FsOp::Rename, errorCode,
                      [&](quint32* code) { return fsbackend::rename(from, to, code); });
}

bool renameReplace(const QString& from, const QString& to, quint32* errorCode) {
    return runRetried(FsOp::RenameReplace, errorCode,
                      [&](quint32* code) { return fsbackend::renameReplace(from, to, code); });
}

bool flushFileData(const QString& path, quint32* errorCode) {
    return runOp(FsOp::Flush, errorCode,
                 [&](quint32* code) { return fsbackend::flushFileData(path, code); });
}

bool setHiddenAttribute(const QString& path, bool hidden, quint32* errorCode) {
#ifdef Q_OS_WIN
    return runOp(FsOp::SetAttributes, errorCode,
                 [&](quint32* code) { return fsbackend::setHidden(path, hidden, code); });
#else
    Q_UNUSED(path);
    Q_UNUSED(hidden);
    Q_UNUSED(errorCode);
    return true;
#endif
}

bool removeFile(const QString& path, quint32* errorCode) {
    return runRetried(FsOp::Delete, errorCode,
                      [&](quint32* code) { return fsbackend::removeFile(path, code); });
}

bool clearReadOnly(const QString& path, quint32* errorCode) {
    return runOp(FsOp::SetAttributes, errorCode,
                 [&](quint32* code) { return fsbackend::clearReadOnly(path, code); });
}

bool makeDirectory(const QString& path, quint32* errorCode) {
    return runOp(FsOp::MakeDir, errorCode,
                 [&](quint32* code) { return fsbackend::makeDirectory(path, code); });
}

bool removeDirectory(const QString& path, quint32* errorCode) {
    return runRetried(FsOp::RemoveDir, errorCode,
                      [&](quint32* code) { return fsbackend::removeDirectory(path, code); });
}

bool linkFile(const QString& linkPath, const QString& targetPath, quint32* errorCode) {
    return runOp(FsOp::Link, errorCode,
                 [&](quint32* code) { return fsbackend::link(linkPath, targetPath, code); });
}

bool statPath(const QString& path, FileStatus* status, quint32* errorCode) {
    FileStatus local;
    quint32 code = 0;
    const bool ok = fsbackend::statPath(path, &local, &code);
    if (status)
        *status = ok ? local : FileStatus();
    if (!ok && errorCode)
        *errorCode = code;
    return ok;
}

bool openRegularFile(const QString& path, QFile* file, QString* error, bool* missing) {
    int fd = -1;
    fsbackend::EntryKind kind = fsbackend::EntryKind::Other;
    bool absent = false;
    quint32 code = 0;
    const bool ok = fsbackend::openRegularForRead(path, &fd, &kind, &absent, &code);
    if (missing)
        *missing = !ok && absent;
    if (ok) {
        file->setFileName(path);
        if (file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return true;
#ifdef Q_OS_WIN
        ::_close(fd);
#else
        ::close(fd);
#endif
        if (error)
            *error = file->errorString();
        return false;
    }
    if (!error)
        return false;
    if (code != 0) {
        *error = systemErrorText(code);
        return false;
    }
    using fsbackend::EntryKind;
    const QString what = kind == EntryKind::Directory ? QStringLiteral("文件夹")
                         : kind == EntryKind::Pipe    ? QStringLiteral("命名管道")
                         : kind == EntryKind::Device  ? QStringLiteral("设备")
                         : kind == EntryKind::Socket  ? QStringLiteral("套接字")
                                                      : QStringLiteral("特殊文件");
    *error = QStringLiteral("不是普通文件（%1）").arg(what);
    return false;
}

bool entryExists(const QString& path) {
    FileStatus status;
    return statPath(path, &status) && status.exists;
}

bool listDirectory(const QString& dir, QList<DirEntry>* entries, quint32* errorCode) {
    QList<DirEntry> local;
    quint32 code = 0;
    const bool ok = fsbackend::listDirectory(dir, &local, &code);
    if (entries)
        *entries = ok ? std::move(local) : QList<DirEntry>();
    if (!ok && errorCode)
        *errorCode = code;
    return ok;
}

struct DirHandle::Data {
    QString path;
    int fd = -1;            // POSIX only
    void* pinned = nullptr; // Windows: the folder held without delete sharing
    // Opened for changes: where it was opened and what it was, for stillInPlace.
    bool tracked = false;
    std::shared_ptr<const Data> parent; // null for the root
    QString name;                       // in parent
    quint64 device = 0;
    quint64 inode = 0;
    // The first listing reads through fd itself (nothing else reads a folder's descriptor);
    // any later one, maybe at the same time, through a descriptor of its own.
    mutable std::atomic_bool listedInPlace{false};
    ~Data() {
#ifndef Q_OS_WIN
        fsbackend::closeFd(fd);
#else
        fsbackend::closePinned(pinned);
#endif
    }
};

namespace {

[[maybe_unused]] DirHandle wrapDirectory(int fd, const QString& path) {
    auto data = std::make_shared<DirHandle::Data>();
    data->fd = fd;
    data->path = path;
    DirHandle handle;
    handle.d = std::move(data);
    return handle;
}

#ifdef Q_OS_WIN
constexpr quint32 kBadHandle = 6; // ERROR_INVALID_HANDLE
#else
constexpr quint32 kBadHandle = EBADF;
#endif

} // namespace

QString DirHandle::path() const {
    return d ? d->path : QString();
}

QString DirHandle::childPath(const QString& name) const {
    QString out = path();
    if (!out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return out + name;
}

bool openDirectory(const QString& path, DirHandle* dir, quint32* errorCode) {
    *dir = DirHandle();
    quint32 code = 0;
#ifdef Q_OS_WIN
    FileStatus status;
    if (!fsbackend::statPath(path, &status, &code) || !status.isDir) {
        if (errorCode)
            *errorCode = code ? code : 267; // ERROR_DIRECTORY
        return false;
    }
    *dir = wrapDirectory(-1, path);
#else
    int fd = -1;
    if (!fsbackend::openDirectoryFd(-1, path, true, &fd, &code)) {
        if (errorCode)
            *errorCode = code;
        return false;
    }
    *dir = wrapDirectory(fd, path);
#endif
    return true;
}

namespace {

// openSubdirectory below a folder opened for changes.
bool openTrackedSubdirectory(const DirHandle& parent, const QString& name, DirHandle* dir,
                             quint32* errorCode) {
    auto data = std::make_shared<DirHandle::Data>();
    data->path = parent.childPath(name);
    data->tracked = true;
    data->parent = parent.d;
    data->name = name;
    quint32 code = 0;
#ifdef Q_OS_WIN
    if (!fsbackend::openPinnedDirectory(data->path, false, &data->pinned, &data->device,
                                        &data->inode, &code)) {
#else
    if (!fsbackend::openDirectoryFd(parent.d->fd, name, false, &data->fd, &code) ||
        !fsbackend::fdIdentity(data->fd, &data->device, &data->inode, &code)) {
#endif
        if (errorCode)
            *errorCode = code;
        return false;
    }
    dir->d = std::move(data);
    return true;
}

} // namespace

bool openDirectoryForChanges(const QString& path, DirHandle* dir, quint32* errorCode) {
    *dir = DirHandle();
    auto data = std::make_shared<DirHandle::Data>();
    data->path = path;
    data->tracked = true;
    quint32 code = 0;
#ifdef Q_OS_WIN
    if (!fsbackend::openPinnedDirectory(path, true, &data->pinned, &data->device, &data->inode,
                                        &code)) {
#else
    if (!fsbackend::openDirectoryFd(-1, path, true, &data->fd, &code) ||
        !fsbackend::fdIdentity(data->fd, &data->device, &data->inode, &code)) {
#endif
        if (errorCode)
            *errorCode = code;
        return false;
    }
    dir->d = std::move(data);
    return true;
}

bool stillInPlace(const DirHandle& dir, QString* changed) {
    for (const DirHandle::Data* d = dir.d.get(); d; d = d->parent.get()) {
        if (!d->tracked)
            break;
#ifdef Q_OS_WIN
        const bool same = fsbackend::isPinnedDirectory(d->path, d->device, d->inode);
#else
        const bool same =
            d->parent ? fsbackend::isDirectoryAt(d->parent->fd, d->name, d->device, d->inode)
                      : fsbackend::isDirectoryAt(-1, d->path, d->device, d->inode);
#endif
        if (!same) {
            if (changed)
                *changed = d->path;
            return false;
        }
    }
    return true;
}

bool openSubdirectory(const DirHandle& parent, const QString& name, DirHandle* dir,
                      quint32* errorCode) {
    *dir = DirHandle();
    if (parent.isOpen() && parent.d->tracked)
        return openTrackedSubdirectory(parent, name, dir, errorCode);
    quint32 code = 0;
#ifdef Q_OS_WIN
    const QString path = parent.childPath(name);
    FileStatus status;
    if (!fsbackend::statPath(path, &status, &code) || !status.isDir || status.isSymlink) {
        if (errorCode)
            *errorCode = code ? code : 267; // ERROR_DIRECTORY
        return false;
    }
    *dir = wrapDirectory(-1, path);
#else
    int fd = -1;
    if (!parent.isOpen() || !fsbackend::openDirectoryFd(parent.d->fd, name, false, &fd, &code)) {
        if (errorCode)
            *errorCode = parent.isOpen() ? code : EBADF;
        return false;
    }
    *dir = wrapDirectory(fd, parent.childPath(name));
#endif
    return true;
}

bool listDirectory(const DirHandle& dir, QList<DirEntry>* entries, quint32* errorCode,
                   FolderDetail folders) {
    QList<DirEntry> local;
    quint32 code = 0;
    if (takeFsFault(FsOp::List, &code)) {
        if (entries)
            entries->clear();
        if (errorCode)
            *errorCode = code;
        return false;
    }
#ifdef Q_OS_WIN
    Q_UNUSED(folders) // the listing brings every entry's status anyway
    const bool ok = dir.isOpen() && fsbackend::listDirectory(dir.path(), &local, &code);
#else
    const bool ok = dir.isOpen() && fsbackend::listDirectoryFd(dir.d->fd, &local, &code,
                                                               !dir.d->listedInPlace.exchange(true),
                                                               folders == FolderDetail::KindOnly);
#endif
    if (ok && faultsArmed.load(std::memory_order_relaxed)) {
        QMutexLocker lock(&faultMutex);
        for (DirEntry& entry : local) {
            if (!notLocalSuffix.isEmpty() && entry.status.isFile &&
                entry.name.endsWith(notLocalSuffix))
                entry.status.notLocal = true;
        }
    }
    if (entries)
        *entries = ok ? std::move(local) : QList<DirEntry>();
    if (!ok && errorCode)
        *errorCode = dir.isOpen() ? code : 6; // ERROR_INVALID_HANDLE / ENXIO: never opened
    return ok;
}

bool copyFileFrom(const DirHandle& dir, const QString& name, const QString& target,
                  quint32* errorCode) {
    return runOp(FsOp::Copy, errorCode, [&](quint32* code) {
#ifdef Q_OS_WIN
        return dir.isOpen() && fsbackend::copyFile(dir.childPath(name), target, code);
#else
        if (!dir.isOpen()) {
            *code = EBADF;
            return false;
        }
        return fsbackend::copyFileAtFd(dir.d->fd, name, target, code);
#endif
    });
}

bool statEntryAt(const DirHandle& dir, const QString& name, FileStatus* status,
                 FileIdentity* identity, quint32* errorCode) {
    FileStatus local;
    FileIdentity id;
    quint32 code = 0;
    bool ok = false;
    if (!dir.isOpen()) {
        code = kBadHandle;
    } else if (identity && takeFsFault(FsOp::Identity, &code)) {
        ok = false;
    } else {
#ifdef Q_OS_WIN
        const QString path = dir.childPath(name);
        ok = fsbackend::statPath(path, &local, &code);
        if (ok && identity && local.exists && !local.isSymlink) {
            fsbackend::IdentityFailure failure = fsbackend::IdentityFailure::None;
            ok = fsbackend::fileIdentity(path, &id, &code, &failure);
            id.valid = ok;
        }
#else
        ok = fsbackend::statEntryAtFd(dir.d->fd, name, &local, identity ? &id : nullptr, &code);
#endif
    }
    if (status)
        *status = ok ? local : FileStatus();
    if (identity)
        *identity = ok ? id : FileIdentity();
    if (!ok && errorCode)
        *errorCode = code;
    return ok;
}

bool linkAt(const DirHandle& targetDir, const QString& target, const DirHandle& dir,
            const QString& name, quint32* errorCode) {
    return runOp(FsOp::Link, errorCode, [&](quint32* code) {
        if (!targetDir.isOpen() || !dir.isOpen()) {
            *code = kBadHandle;
            return false;
        }
#ifdef Q_OS_WIN
        return fsbackend::link(dir.childPath(name), targetDir.childPath(target), code);
#else
        return fsbackend::linkAtFd(targetDir.d->fd, target, dir.d->fd, name, code);
#endif
    });
}

bool renameAt(const DirHandle& dir, const QString& from, const QString& to, bool replace,
              quint32* errorCode) {
    return runRetried(replace ? FsOp::RenameReplace : FsOp::Rename, errorCode, [&](quint32* code) {
        if (!dir.isOpen()) {
            *code = kBadHandle;
            return false;
        }
#ifdef Q_OS_WIN
        const QString a = dir.childPath(from), b = dir.childPath(to);
        return replace ? fsbackend::renameReplace(a, b, code) : fsbackend::rename(a, b, code);
#else
        return fsbackend::renameAtFd(dir.d->fd, from, to, replace, code);
#endif
    });
}

bool removeAt(const DirHandle& dir, const QString& name, quint32* errorCode) {
    return runRetried(FsOp::Delete, errorCode, [&](quint32* code) {
        if (!dir.isOpen()) {
            *code = kBadHandle;
            return false;
        }
#ifdef Q_OS_WIN
        return fsbackend::removeFile(dir.childPath(name), code);
#else
        return fsbackend::removeAtFd(dir.d->fd, name, false, code);
#endif
    });
}

bool copyAt(const DirHandle& dir, const QString& name, const QString& to, bool durable,
            quint32* errorCode) {
    return runOp(FsOp::Copy, errorCode, [&](quint32* code) {
        if (!dir.isOpen()) {
            *code = kBadHandle;
            return false;
        }
#ifdef Q_OS_WIN
        const QString target = dir.childPath(to);
        FileStatus source;
        if (!fsbackend::statPath(dir.childPath(name), &source, code))
            return false;
        if (source.isSymlink || !source.isFile) {
            *code = 1; // ERROR_INVALID_FUNCTION: not a plain file
            return false;
        }
        if (!fsbackend::copyFile(dir.childPath(name), target, code))
            return false;
        if (durable &&
            (takeFsFault(FsOp::Flush, code) || !fsbackend::flushFileData(target, code))) {
            quint32 ignored = 0;
            fsbackend::removeFile(target, &ignored);
            return false;
        }
        return true;
#else
        return fsbackend::copyAtFd(dir.d->fd, name, to, durable, code);
#endif
    });
}

bool clearReadOnlyAt(const DirHandle& dir, const QString& name, quint32* errorCode) {
    return runOp(FsOp::SetAttributes, errorCode, [&](quint32* code) {
        if (!dir.isOpen()) {
            *code = kBadHandle;
            return false;
        }
#ifdef Q_OS_WIN
        return fsbackend::clearReadOnly(dir.childPath(name), code);
#else
        return fsbackend::clearReadOnlyAtFd(dir.d->fd, name, code);
#endif
    });
}

bool nameFits(const QString& name) {
    return fsbackend::nameFits(name);
}

namespace {

#ifdef Q_OS_WIN
constexpr quint32 kWinFileExists = 80;   // ERROR_FILE_EXISTS
constexpr quint32 kWinCantAccess = 1920; // ERROR_CANT_ACCESS_FILE: a link where none may be

// The entry is there and no link (Windows goes by path: a junction swapped in would lead away).
bool notALink(const QString& path, quint32* code) {
    FileStatus status;
    if (!fsbackend::statPath(path, &status, code))
        return false;
    if (status.isSymlink) {
        *code = kWinCantAccess;
        return false;
    }
    return true;
}
#endif

} // namespace

bool makeSubdirectory(const DirHandle& parent, const QString& name, quint32* errorCode) {
    return runOp(FsOp::MakeDir, errorCode, [&](quint32* code) {
#ifdef Q_OS_WIN
        return parent.isOpen() && notALink(parent.path(), code) &&
               fsbackend::makeDirectory(parent.childPath(name), code);
#else
        *code = EBADF;
        return parent.isOpen() && fsbackend::makeDirectoryAtFd(parent.d->fd, name, code);
#endif
    });
}

bool copyFileBetween(const DirHandle& from, const QString& name, const DirHandle& to,
                     const QString& toName, bool flush, quint32* errorCode) {
    if (!runOp(FsOp::Copy, errorCode, [&](quint32* code) {
#ifdef Q_OS_WIN
            if (!from.isOpen() || !to.isOpen() || !notALink(from.childPath(name), code) ||
                !notALink(to.path(), code))
                return false;
            if (entryExists(to.childPath(toName))) {
                *code = kWinFileExists;
                return false;
            }
            return fsbackend::copyFile(from.childPath(name), to.childPath(toName), code);
#else
            *code = EBADF;
            return from.isOpen() && to.isOpen() &&
                   fsbackend::copyFileBetweenFds(from.d->fd, name, to.d->fd, toName, false, code);
#endif
        }))
        return false;
    if (!flush)
        return true;
    // Flushed as a step of its own so that the fault hook reaches it.
    return runOp(FsOp::Flush, errorCode, [&](quint32* code) {
#ifdef Q_OS_WIN
        return fsbackend::flushFileData(to.childPath(toName), code);
#else
        int fd = -1;
        bool notRegular = false;
        if (!fsbackend::openRegularAtFd(to.d->fd, toName, &fd, &notRegular, code))
            return false;
        const bool ok = fsbackend::flushFd(fd, code);
        fsbackend::closeFd(fd);
        return ok;
#endif
    });
}

bool renameBetween(const DirHandle& fromDir, const QString& from, const DirHandle& toDir,
                   const QString& to, quint32* errorCode) {
    return runRetried(FsOp::Rename, errorCode, [&](quint32* code) {
#ifdef Q_OS_WIN
        return fromDir.isOpen() && toDir.isOpen() && notALink(fromDir.path(), code) &&
               notALink(toDir.path(), code) &&
               fsbackend::rename(fromDir.childPath(from), toDir.childPath(to), code);
#else
        *code = EBADF;
        return fromDir.isOpen() && toDir.isOpen() &&
               fsbackend::renameBetweenFds(fromDir.d->fd, from, toDir.d->fd, to, code);
#endif
    });
}

bool flushDirectory(const DirHandle& dir, quint32* errorCode) {
    return runOp(FsOp::Flush, errorCode, [&](quint32* code) {
#ifdef Q_OS_WIN
        Q_UNUSED(code);
        return dir.isOpen();
#else
        *code = EBADF;
        return dir.isOpen() && fsbackend::flushFd(dir.d->fd, code);
#endif
    });
}

bool canFlushVolume() {
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

bool flushVolume(const DirHandle& dir, quint32* errorCode) {
    return runOp(FsOp::Flush, errorCode, [&](quint32* code) {
#ifdef Q_OS_WIN
        Q_UNUSED(dir);
        *code = 50; // ERROR_NOT_SUPPORTED: a volume flush needs administrator rights
        return false;
#else
        *code = EBADF;
        return dir.isOpen() && fsbackend::flushFileSystemOfFd(dir.d->fd, code);
#endif
    });
}

bool statEntry(const DirHandle& dir, const QString& name, FileStatus* status, quint32* errorCode) {
    *status = FileStatus();
    quint32 code = 0;
#ifdef Q_OS_WIN
    const bool ok = dir.isOpen() && fsbackend::statPath(dir.childPath(name), status, &code);
#else
    code = EBADF;
    const bool ok = dir.isOpen() && fsbackend::statAtFd(dir.d->fd, name, status, &code);
#endif
    if (!ok && errorCode)
        *errorCode = code;
    return ok;
}

bool directoryStillAtPath(const DirHandle& dir) {
    if (!dir.isOpen())
        return false;
#ifdef Q_OS_WIN
    FileStatus status;
    quint32 code = 0;
    return fsbackend::statPath(dir.path(), &status, &code) && status.isDir && !status.isSymlink;
#else
    return fsbackend::pathLeadsToFd(dir.path(), dir.d->fd);
#endif
}

bool openRegularFileIn(const DirHandle& dir, const QString& name, QFile* file, QString* error) {
#ifdef Q_OS_WIN
    quint32 code = 0;
    if (!dir.isOpen() || !notALink(dir.childPath(name), &code)) {
        if (error)
            *error = systemErrorText(code ? code : 6);
        return false;
    }
    return openRegularFile(dir.childPath(name), file, error);
#else
    int fd = -1;
    bool notRegular = false;
    quint32 code = EBADF;
    if (!dir.isOpen() || !fsbackend::openRegularAtFd(dir.d->fd, name, &fd, &notRegular, &code)) {
        if (error)
            *error = notRegular ? QStringLiteral("不是普通文件") : systemErrorText(code);
        return false;
    }
    if (file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    if (error)
        *error = file->errorString();
    return false;
#endif
}

namespace {

QString removeFailure(const QString& path, quint32 code) {
    return QStringLiteral("无法删除 %1：%2").arg(displayPath(path), systemErrorText(code));
}

bool removeEntryFile(const QString& path, bool isLink, QString* error) {
    quint32 code = 0;
    if (removeFile(path, &code))
        return true;
#ifdef Q_OS_WIN
    // A link to a directory goes with RemoveDirectoryW (the target stays); read-only files
    // need their attribute cleared first.
    if (code == 5 /* ERROR_ACCESS_DENIED */ && isLink && removeDirectory(path, &code))
        return true;
    if (code == 5 && clearReadOnly(path) && removeFile(path, &code))
        return true;
#else
    Q_UNUSED(isLink);
#endif
    if (error)
        *error = removeFailure(path, code);
    return false;
}

#ifdef Q_OS_WIN
bool removeTreeAt(const QString& path, const FileStatus& status, QString* error) {
    if (status.isSymlink || !status.isDir)
        return removeEntryFile(path, status.isSymlink, error);
    QList<DirEntry> entries;
    quint32 code = 0;
    if (!listDirectory(path, &entries, &code)) {
        if (error)
            *error = removeFailure(path, code);
        return false;
    }
    for (const DirEntry& entry : entries) {
        if (!removeTreeAt(path + QLatin1Char('/') + entry.name, entry.status, error))
            return false;
    }
    if (!removeDirectory(path, &code)) {
#ifdef Q_OS_WIN
        if (code == 5 /* ERROR_ACCESS_DENIED */ && clearReadOnly(path) &&
            removeDirectory(path, &code))
            return true;
#endif
        if (error)
            *error = removeFailure(path, code);
        return false;
    }
    return true;
}
#else
// Empties the open directory, each entry reached from it, then leaves its removal to the caller.
bool removeContents(const DirHandle& dir, QString* error) {
    QList<DirEntry> entries;
    quint32 code = 0;
    if (!listDirectory(dir, &entries, &code)) {
        if (error)
            *error = removeFailure(dir.path(), code);
        return false;
    }
    const int fd = dir.d->fd;
    for (const DirEntry& entry : std::as_const(entries)) {
        bool directory = entry.status.isDir && !entry.status.isSymlink;
        if (directory) {
            DirHandle child;
            if (openSubdirectory(dir, entry.name, &child, &code)) {
                if (!removeContents(child, error))
                    return false;
            } else if (code == ELOOP || code == ENOTDIR) {
                directory = false; // swapped for a link or a file since the listing
            } else {
                if (error)
                    *error = removeFailure(dir.childPath(entry.name), code);
                return false;
            }
        }
        const FsOp op = directory ? FsOp::RemoveDir : FsOp::Delete;
        if (!runOp(op, &code, [&](quint32* c) {
                return fsbackend::removeAtFd(fd, entry.name, directory, c);
            })) {
            if (error)
                *error = removeFailure(dir.childPath(entry.name), code);
            return false;
        }
    }
    return true;
}

bool removeTreeAt(const QString& path, const FileStatus& status, QString* error) {
    if (status.isSymlink || !status.isDir)
        return removeEntryFile(path, status.isSymlink, error);
    quint32 code = 0;
    DirHandle dir;
    int fd = -1;
    // The root itself must not be a link either, even one swapped in after the check.
    if (!fsbackend::openDirectoryFd(-1, path, false, &fd, &code)) {
        if (code == ELOOP || code == ENOTDIR)
            return removeEntryFile(path, true, error);
        if (error)
            *error = removeFailure(path, code);
        return false;
    }
    dir = wrapDirectory(fd, path);
    if (!removeContents(dir, error))
        return false;
    if (!removeDirectory(path, &code)) {
        if (error)
            *error = removeFailure(path, code);
        return false;
    }
    return true;
}
#endif

// Where QFile::moveToTrash may legitimately put things: <trash>/files/<name> with <trash> the
// home trash, <topdir>/.Trash-<uid> or <topdir>/.Trash/<uid>; on Windows the recycle bin.
bool liesInTrash(const QString& trashedPath) {
    if (trashedPath.isEmpty())
        return false;
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(trashedPath)
        .contains(QLatin1String("/$Recycle.Bin/"), Qt::CaseInsensitive);
#else
    const QFileInfo item(trashedPath);
    const QDir filesDir = QDir(item.absolutePath());
    if (filesDir.dirName() != QLatin1String("files"))
        return false;
    const QString trashDir = QDir::cleanPath(filesDir.absoluteFilePath(QStringLiteral("..")));
    const QString trashName = QFileInfo(trashDir).fileName();
    const QString uid = QString::number(::getuid());
    if (trashName == QLatin1String(".Trash-") + uid)
        return true;
    if (trashName == uid &&
        QFileInfo(QFileInfo(trashDir).absolutePath()).fileName() == QLatin1String(".Trash"))
        return true;
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Trash");
    return QFileInfo(trashDir).canonicalFilePath() == QFileInfo(home).canonicalFilePath() &&
           !QFileInfo(home).canonicalFilePath().isEmpty();
#endif
}

} // namespace

bool removeTree(const QString& path, QString* error) {
    FileStatus status;
    quint32 code = 0;
    if (!statPath(path, &status, &code)) {
        if (error)
            *error = removeFailure(path, code);
        return false;
    }
    if (!status.exists)
        return true;
    return removeTreeAt(path, status, error);
}

bool moveToTrash(const QString& path, QString* trashedPath, QString* error) {
    const QString failText =
        QStringLiteral("无法移到回收站：%1").arg(QDir::toNativeSeparators(path));
    quint32 code = 0;
    if (takeFsFault(FsOp::Trash, &code)) {
        if (error)
            *error = failText + QStringLiteral("（") + systemErrorText(code) + QStringLiteral("）");
        return false;
    }
    QString landed;
    if (!QFile::moveToTrash(path, &landed)) {
        if (error)
            *error = failText;
        return false;
    }
    if (liesInTrash(landed)) {
        if (trashedPath)
            *trashedPath = QDir::toNativeSeparators(landed);
        return true;
    }
    // Qt could not establish a trash folder and moved the item somewhere else: undo that.
    QString stranded;
    if (!landed.isEmpty() && QFileInfo::exists(landed)) {
        if (fsbackend::rename(landed, path, &code)) {
#ifndef Q_OS_WIN
            const QFileInfo item(landed);
            QFile::remove(item.absolutePath() + QStringLiteral("/../info/") + item.fileName() +
                          QStringLiteral(".trashinfo"));
#endif
        } else {
            stranded = QStringLiteral("\n项目现在位于：%1").arg(QDir::toNativeSeparators(landed));
        }
    }
    if (error)
        *error = failText + stranded;
    return false;
}

bool removeTreeBelow(const DirHandle& parent, const QString& name, QString* error) {
    if (!parent.isOpen()) {
        if (error)
            *error = removeFailure(name, 6);
        return false;
    }
#ifdef Q_OS_WIN
    return removeTree(parent.childPath(name), error);
#else
    quint32 code = 0;
    FileStatus status;
    if (!fsbackend::statAtFd(parent.d->fd, name, &status, &code)) {
        if (error)
            *error = removeFailure(parent.childPath(name), code);
        return false;
    }
    if (!status.exists)
        return true;
    bool directory = status.isDir && !status.isSymlink;
    if (directory) {
        DirHandle child;
        if (openSubdirectory(parent, name, &child, &code)) {
            if (!removeContents(child, error))
                return false;
        } else if (code == ELOOP || code == ENOTDIR) {
            directory = false; // swapped for a link or a file meanwhile
        } else {
            if (error)
                *error = removeFailure(parent.childPath(name), code);
            return false;
        }
    }
    if (!runOp(directory ? FsOp::RemoveDir : FsOp::Delete, &code, [&](quint32* c) {
            return fsbackend::removeAtFd(parent.d->fd, name, directory, c);
        })) {
        if (error)
            *error = removeFailure(parent.childPath(name), code);
        return false;
    }
    return true;
#endif
}
