#include "fs/FsBackend.h"
#include "fs/posix/PosixPath.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <locale.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using posixpath::AtPath;
using posixpath::ScopedFd;

QByteArray encoded(const QString& path) {
    QByteArray bytes;
    posixpath::encode(path, &bytes);
    return bytes;
}

bool fail(quint32* code) {
    if (code)
        *code = static_cast<quint32>(errno);
    return false;
}

bool failWith(int error, quint32* code) {
    errno = error;
    return fail(code);
}

// A stable non-zero 32-bit number per device; major and minor stay apart for every real device.
quint32 deviceSerial(dev_t device) {
    const quint32 serial =
        (static_cast<quint32>(major(device)) << 20) ^ static_cast<quint32>(minor(device));
    return serial != 0 ? serial : 0xffffffffu;
}

quint32 linkCountOf(const struct stat& st) {
    return st.st_nlink > 0xffffffffu ? 0xffffffffu : static_cast<quint32>(st.st_nlink);
}

struct MountEntry {
    int id = 0;
    std::string mountPoint;
    std::string type;
};

// mountinfo escapes space, tab, newline and backslash as three octal digits.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::vector<MountEntry> readMounts() {
    std::vector<MountEntry> mounts;
    FILE* file = std::fopen("/proc/self/mountinfo", "re");
    if (!file)
        return mounts;
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, file) > 0) {
        std::vector<std::string> fields;
        std::string current;
        for (const char* p = line; *p && *p != '\n'; ++p) {
            if (*p == ' ') {
                fields.push_back(current);
                current.clear();
            } else {
                current.push_back(*p);
            }
        }
        fields.push_back(current);
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 5 || dash + 1 >= fields.size())
            continue;
        MountEntry entry;
        entry.id = std::atoi(fields[0].c_str());
        entry.mountPoint = unescapeMountField(fields[4]);
        entry.type = unescapeMountField(fields[dash + 1]);
        mounts.push_back(std::move(entry));
    }
    std::free(line);
    std::fclose(file);
    return mounts;
}

// The deepest existing ancestor (or the path itself) with every symbolic link resolved.
std::string resolveExisting(const QString& path) {
    std::string candidate = encoded(QFileInfo(path).absoluteFilePath()).toStdString();
    for (;;) {
        if (char* resolved = ::realpath(candidate.c_str(), nullptr)) {
            std::string result(resolved);
            std::free(resolved);
            return result;
        }
        const size_t slash = candidate.find_last_of('/');
        if (slash == std::string::npos || candidate == "/")
            return std::string();
        candidate = slash == 0 ? std::string("/") : candidate.substr(0, slash);
    }
}

bool isUnder(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The mount whose point equals mountPoint; the last one listed is the one on top.
const MountEntry* findMount(const std::vector<MountEntry>& mounts, const std::string& mountPoint) {
    const MountEntry* found = nullptr;
    for (const MountEntry& entry : mounts) {
        if (entry.mountPoint == mountPoint)
            found = &entry;
    }
    return found;
}

void fillStatus(const struct stat& st, FileStatus* status) {
    status->exists = true;
    status->isDir = S_ISDIR(st.st_mode);
    status->isFile = S_ISREG(st.st_mode);
    status->size = static_cast<qint64>(st.st_size);
    status->mtimeMs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    status->volumeSerial = deviceSerial(st.st_dev);
    status->fileIndex = static_cast<quint64>(st.st_ino);
    status->linkCount = linkCountOf(st);
}

// The directory part and the last name of an at-path.
QByteArray lastName(const QByteArray& name) {
    return name.mid(name.lastIndexOf('/') + 1);
}

bool parentStat(const AtPath& at, struct stat* st) {
    const qsizetype slash = at.name.lastIndexOf('/');
    if (slash < 0)
        return at.dirfd == AT_FDCWD ? ::stat(".", st) == 0 : ::fstat(at.dirfd, st) == 0;
    const QByteArray parent = slash == 0 ? QByteArray("/") : at.name.left(slash);
    return ::fstatat(at.dirfd, parent.constData(), st, 0) == 0;
}

// Whether two spellings name one directory entry (same directory, same name).
bool sameEntry(const AtPath& a, const AtPath& b) {
    if (lastName(a.name) != lastName(b.name))
        return false;
    struct stat dirA;
    struct stat dirB;
    return parentStat(a, &dirA) && parentStat(b, &dirB) && dirA.st_dev == dirB.st_dev &&
           dirA.st_ino == dirB.st_ino;
}

bool copyData(int source, int target) {
    // Kernel-side first: a clone shares extents, copy_file_range stays in the kernel.
    if (::ioctl(target, FICLONE, source) == 0)
        return true;
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(source, nullptr, target, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
                return false;
            kernelCopy = false;
        }
        static thread_local std::vector<char> buffer(1 << 20);
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(target, buffer.data() + done, got - done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
    }
}

// A regular file opened for reading; O_NONBLOCK so that a FIFO opens at once instead of
// waiting for a writer, its type then checked on the open file.
bool openRegularAt(int dirfd, const char* name, int extraFlags, int* out, bool* notRegular,
                   quint32* code) {
    ScopedFd in(::openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags));
    if (in.fd < 0)
        return fail(code);
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return fail(code);
    if (!S_ISREG(st.st_mode)) {
        *notRegular = true;
        return false;
    }
    const int flags = ::fcntl(in.fd, F_GETFL);
    if (flags < 0 || ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(code);
    *out = in.fd;
    in.fd = -1;
    return true;
}

} // namespace

namespace fsbackend {

QString volumeRoot(const QString& path) {
    const std::string resolved = resolveExisting(path);
    if (resolved.empty())
        return QString();
    const std::string* best = nullptr;
    const std::vector<MountEntry> mounts = readMounts();
    for (const MountEntry& entry : mounts) {
        if (isUnder(resolved, entry.mountPoint) &&
            (!best || entry.mountPoint.size() >= best->size()))
            best = &entry.mountPoint;
    }
    return best ? posixpath::decode(best->data(), best->size()) : QString();
}

bool volumeInfo(const QString& root, QString* fileSystemName, quint32* serial, quint32* code) {
    const std::vector<MountEntry> mounts = readMounts();
    const MountEntry* mount = findMount(mounts, encoded(root).toStdString());
    if (!mount)
        return failWith(ENOENT, code);
    struct stat st;
    if (::stat(encoded(root).constData(), &st) != 0)
        return fail(code);
    // Links and renames never cross a mount point, even between two mounts of one file
    // system, so the mount takes part in the number.
    quint32 number = deviceSerial(st.st_dev) ^ (static_cast<quint32>(mount->id) * 0x9e3779b1u);
    if (number == 0)
        number = 0xffffffffu;
    if (fileSystemName)
        *fileSystemName = QString::fromStdString(mount->type);
    if (serial)
        *serial = number;
    return true;
}

bool freeSpace(const QString& path, qint64* bytes, quint32* code) {
    struct statvfs info;
    if (::statvfs(encoded(path).constData(), &info) != 0)
        return fail(code);
    // f_bavail: what an unprivileged writer may still use (the root reserve left out).
    const quint64 blocks = info.f_bavail;
    const quint64 blockSize = info.f_frsize;
    const quint64 limit = quint64(std::numeric_limits<qint64>::max());
    *bytes =
        blockSize != 0 && blocks > limit / blockSize ? qint64(limit) : qint64(blocks * blockSize);
    return true;
}

bool typeSupportsHardLinks(const QString& fileSystemName) {
    // Local and network file systems with POSIX hard links; NTFS both in the kernel and through
    // FUSE (ntfs-3g mounts as fuseblk). FAT, exFAT, ISO images and the like are not listed.
    static const QSet<QString> linkable = {
        QStringLiteral("ext2"),         QStringLiteral("ext3"),    QStringLiteral("ext4"),
        QStringLiteral("xfs"),          QStringLiteral("btrfs"),   QStringLiteral("f2fs"),
        QStringLiteral("zfs"),          QStringLiteral("tmpfs"),   QStringLiteral("ramfs"),
        QStringLiteral("ntfs3"),        QStringLiteral("ntfs"),    QStringLiteral("fuseblk"),
        QStringLiteral("fuse.ntfs-3g"), QStringLiteral("overlay"), QStringLiteral("jfs"),
        QStringLiteral("reiserfs"),     QStringLiteral("nilfs2"),  QStringLiteral("bcachefs"),
        QStringLiteral("hfsplus"),      QStringLiteral("ocfs2"),   QStringLiteral("gfs2"),
        QStringLiteral("nfs"),          QStringLiteral("nfs4"),    QStringLiteral("cifs"),
        QStringLiteral("smb3"),         QStringLiteral("ceph"),    QStringLiteral("virtiofs"),
        QStringLiteral("9p"),
    };
    return linkable.contains(fileSystemName.toLower());
}

QString errorText(quint32 code) {
    static const locale_t userLocale = [] {
        locale_t loc = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
        return loc ? loc : ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    }();
    static const locale_t plainLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (code > 0x7fffffffu || !userLocale || !plainLocale)
        return QString();
    const int number = static_cast<int>(code);
    // glibc invents "Unknown error N" for numbers it does not know: that is no text.
    if (std::strncmp(::strerror_l(number, plainLocale), "Unknown error", 13) == 0)
        return QString();
    return QString::fromLocal8Bit(::strerror_l(number, userLocale)).trimmed();
}

bool fileIdentity(const QString& path, FileIdentity* identity, quint32* code,
                  IdentityFailure* failure) {
    struct stat st;
    AtPath at;
    // Follows symbolic links, as opening the path does on Windows.
    if (!posixpath::resolve(path, &at) || ::fstatat(at.dirfd, at.name.constData(), &st, 0) != 0) {
        *failure = IdentityFailure::Open;
        return fail(code);
    }
    identity->volumeSerial = deviceSerial(st.st_dev);
    identity->fileIndex = static_cast<quint64>(st.st_ino);
    identity->linkCount = linkCountOf(st);
    identity->changeTime = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 +
                           static_cast<qint64>(st.st_ctim.tv_nsec);
    *failure = IdentityFailure::None;
    return true;
}

bool link(const QString& linkPath, const QString& targetPath, quint32* code) {
    AtPath target;
    AtPath name;
    if (!posixpath::resolve(targetPath, &target) || !posixpath::resolve(linkPath, &name) ||
        ::linkat(target.dirfd, target.name.constData(), name.dirfd, name.name.constData(), 0) != 0)
        return fail(code);
    return true;
}

namespace {

// The copy once the source is open, to the new entry name of dirfd.
bool copyOpenedAt(const ScopedFd& in, int dirfd, const char* name, bool durable, quint32* code) {
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return fail(code);
    if (S_ISDIR(st.st_mode))
        return failWith(EISDIR, code);
    // Replace by a new file instead of truncating the old one: truncating would write through
    // a symbolic link or into every other hard link of the old target.
    struct stat old;
    if (::fstatat(dirfd, name, &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(old.st_mode))
            return failWith(EISDIR, code);
        // The source's only name: removing it first would lose the data if the copy failed.
        if (old.st_dev == st.st_dev && old.st_ino == st.st_ino && st.st_nlink == 1)
            return failWith(EINVAL, code);
        if (::unlinkat(dirfd, name, 0) != 0)
            return fail(code);
    }
    ScopedFd out(::openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0)
        return fail(code);
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    bool ok = copyData(in.fd, out.fd);
    if (ok) {
        // Like cp -a: owner and mode where the file system has them (only root may give files
        // away; FAT has no modes), then the times, which callers rely on.
        const bool owned = ::fchown(out.fd, st.st_uid, st.st_gid) == 0;
        const bool moded = ::fchmod(out.fd, st.st_mode & 07777) == 0;
        Q_UNUSED(owned);
        Q_UNUSED(moded);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::futimens(out.fd, times) == 0;
    }
    if (ok && durable) {
        quint32 flushCode = 0;
        if (takeFsFault(FsOp::Flush, &flushCode)) {
            ok = false;
            errno = static_cast<int>(flushCode);
        } else {
            ok = ::fdatasync(out.fd) == 0;
        }
    }
    ok = out.close() && ok;
    if (!ok) {
        const int saved = errno;
        ::unlinkat(dirfd, name, 0);
        return failWith(saved, code);
    }
    return true;
}

bool copyOpened(const ScopedFd& in, const QString& target, quint32* code) {
    AtPath to;
    if (!posixpath::resolve(target, &to))
        return fail(code);
    return copyOpenedAt(in, to.dirfd, to.name.constData(), false, code);
}

} // namespace

bool copyFile(const QString& source, const QString& target, quint32* code) {
    AtPath from;
    if (!posixpath::resolve(source, &from))
        return fail(code);
    const ScopedFd in(::openat(from.dirfd, from.name.constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return fail(code);
    return copyOpened(in, target, code);
}

bool copyFileAtFd(int dirfd, const QString& name, const QString& target, quint32* code) {
    QByteArray bytes;
    if (!posixpath::encode(name, &bytes))
        return fail(code);
    // A link swapped in for the listed file is not followed.
    const ScopedFd in(::openat(dirfd, bytes.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0)
        return fail(code);
    return copyOpened(in, target, code);
}

bool rename(const QString& from, const QString& to, quint32* code) {
    AtPath a;
    AtPath b;
    if (!posixpath::resolve(from, &a) || !posixpath::resolve(to, &b))
        return fail(code);
    if (::renameat2(a.dirfd, a.name.constData(), b.dirfd, b.name.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return fail(code);
    // File systems without RENAME_NOREPLACE: check first (racy, but nothing better exists there).
    struct stat st;
    if (::fstatat(b.dirfd, b.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return failWith(EEXIST, code);
    if (::renameat(a.dirfd, a.name.constData(), b.dirfd, b.name.constData()) != 0)
        return fail(code);
    return true;
}

bool renameReplace(const QString& from, const QString& to, quint32* code) {
    AtPath a;
    AtPath b;
    if (!posixpath::resolve(from, &a) || !posixpath::resolve(to, &b))
        return fail(code);
    if (::renameat(a.dirfd, a.name.constData(), b.dirfd, b.name.constData()) != 0)
        return fail(code);
    // rename() leaves both names when they are links of one file; the replace must still take
    // the source name away, as it does on Windows.
    struct stat source;
    struct stat target;
    if (::fstatat(a.dirfd, a.name.constData(), &source, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstatat(b.dirfd, b.name.constData(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
        source.st_dev == target.st_dev && source.st_ino == target.st_ino && !sameEntry(a, b) &&
        ::unlinkat(a.dirfd, a.name.constData(), 0) != 0)
        return fail(code);
    // No fsync of the directory: a journaling file system commits this rename before any later
    // change of the same file system's metadata, which is all the callers' sequences rely on.
    // Data written just before must be flushed by the caller (flushFileData).
    return true;
}

bool flushFileData(const QString& path, quint32* code) {
    AtPath at;
    if (!posixpath::resolve(path, &at))
        return fail(code);
    // fdatasync works on a descriptor opened for reading, so read-only copies need no chmod.
    const ScopedFd fd(::openat(at.dirfd, at.name.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0)
        return fail(code);
    if (::fdatasync(fd.fd) != 0)
        return fail(code);
    return true;
}

bool removeFile(const QString& path, quint32* code) {
    AtPath at;
    if (!posixpath::resolve(path, &at) || ::unlinkat(at.dirfd, at.name.constData(), 0) != 0)
        return fail(code);
    return true;
}

bool openRegularForRead(const QString& path, int* fd, EntryKind* kind, bool* missing,
                        quint32* code) {
    *missing = false;
    AtPath at;
    if (!posixpath::resolve(path, &at)) {
        *missing = errno == ENOENT;
        return fail(code);
    }
    // Non-blocking, so that a pipe without a writer (or a device) never holds the caller up.
    ScopedFd opened(
        ::openat(at.dirfd, at.name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (opened.fd < 0) {
        if (errno == ENXIO) { // a socket, or a device without its driver
            struct stat st;
            if (::fstatat(at.dirfd, at.name.constData(), &st, 0) == 0 && !S_ISREG(st.st_mode)) {
                *kind = S_ISSOCK(st.st_mode) ? EntryKind::Socket : EntryKind::Device;
                if (code)
                    *code = 0;
                return false;
            }
        }
        *missing = errno == ENOENT;
        return fail(code);
    }
    struct stat st;
    if (::fstat(opened.fd, &st) != 0)
        return fail(code);
    if (!S_ISREG(st.st_mode)) {
        *kind = S_ISDIR(st.st_mode)                          ? EntryKind::Directory
                : S_ISFIFO(st.st_mode)                       ? EntryKind::Pipe
                : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? EntryKind::Device
                : S_ISSOCK(st.st_mode)                       ? EntryKind::Socket
                                                             : EntryKind::Other;
        if (code)
            *code = 0;
        return false;
    }
    const int flags = ::fcntl(opened.fd, F_GETFL);
    if (flags < 0 || ::fcntl(opened.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(code);
    *kind = EntryKind::Regular;
    *fd = opened.fd;
    opened.fd = -1;
    return true;
}

bool clearReadOnly(const QString& path, quint32* code) {
    AtPath at;
    if (!posixpath::resolve(path, &at))
        return fail(code);
    struct stat st;
    if (::fstatat(at.dirfd, at.name.constData(), &st, 0) != 0)
        return fail(code);
    if ((st.st_mode & S_IWUSR) != 0)
        return true;
    if (::fchmodat(at.dirfd, at.name.constData(), (st.st_mode & 07777) | S_IWUSR, 0) != 0)
        return fail(code);
    return true;
}

bool makeDirectory(const QString& path, quint32* code) {
    AtPath at;
    if (!posixpath::resolve(path, &at))
        return fail(code);
    if (::mkdirat(at.dirfd, at.name.constData(), 0777) == 0)
        return true;
    if (errno == EEXIST) {
        struct stat st;
        if (::fstatat(at.dirfd, at.name.constData(), &st, 0) == 0 && S_ISDIR(st.st_mode))
            return true;
        errno = EEXIST;
    }
    return fail(code);
}

bool removeDirectory(const QString& path, quint32* code) {
    AtPath at;
    if (!posixpath::resolve(path, &at) ||
        ::unlinkat(at.dirfd, at.name.constData(), AT_REMOVEDIR) != 0)
        return fail(code);
    return true;
}

namespace {

// lstat, then stat for a link, of name relative to dirfd.
bool statAt(int dirfd, const char* name, FileStatus* status, quint32* code) {
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return true; // nothing there: exists stays false
        return fail(code);
    }
    if (S_ISLNK(st.st_mode)) {
        status->isSymlink = true;
        status->exists = true;
        if (::fstatat(dirfd, name, &st, 0) != 0)
            return true; // dangling link: the entry exists, its target does not
    }
    fillStatus(st, status);
    return true;
}

// Reads fd's entries from its current position (the start for a fresh descriptor) straight
// with getdents64: no stream around it, so no stat, flag query or copy of the descriptor per
// folder, and a buffer that takes a folder of a thousand names in one call.
bool listFd(int fd, QList<DirEntry>* entries, quint32* code, bool foldersByType) {
    alignas(dirent64) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0)
            return fail(code);
        // Room for every name of this read at once, not a reallocation every few entries.
        qsizetype names = 0;
        for (ssize_t at = 0; at < n; at += reinterpret_cast<const dirent64*>(buffer + at)->d_reclen)
            ++names;
        entries->reserve(entries->size() + names);
        for (ssize_t at = 0; at < n;) {
            const auto* item = reinterpret_cast<const dirent64*>(buffer + at);
            at += item->d_reclen;
            const char* name = item->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            DirEntry entry;
            if (foldersByType && item->d_type == DT_DIR) {
                entry.status.exists = true;
                entry.status.isDir = true;
            } else if (!statAt(fd, name, &entry.status, nullptr) || !entry.status.exists) {
                continue; // vanished since it was listed
            }
            entry.name = posixpath::decode(name, std::strlen(name));
            entry.status.isHidden = name[0] == '.';
            entries->append(std::move(entry));
        }
    }
}

} // namespace

bool statPath(const QString& path, FileStatus* status, quint32* code) {
    AtPath at;
    if (!posixpath::resolve(path, &at)) {
        if (errno == ENOENT || errno == ENOTDIR)
            return true;
        return fail(code);
    }
    if (!statAt(at.dirfd, at.name.constData(), status, code))
        return false;
    if (status->exists)
        status->isHidden = QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
    return true;
}

bool listDirectory(const QString& dir, QList<DirEntry>* entries, quint32* code) {
    AtPath at;
    if (!posixpath::resolve(dir, &at))
        return fail(code);
    const int fd = ::openat(at.dirfd, at.name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(code);
    const ScopedFd closer(fd);
    return listFd(fd, entries, code, false);
}

bool openDirectoryFd(int parentFd, const QString& name, bool followLink, int* fd, quint32* code) {
    AtPath at;
    if (parentFd >= 0) {
        if (!posixpath::encode(name, &at.name))
            return fail(code);
        // One name below an open directory, never a path through other folders.
        if (at.name.isEmpty() || at.name.contains('/') || at.name == "." || at.name == "..")
            return failWith(EINVAL, code);
        at.dirfd = parentFd;
    } else if (!posixpath::resolve(name, &at)) {
        return fail(code);
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    *fd = ::openat(at.dirfd, at.name.constData(), flags);
    return *fd >= 0 || fail(code);
}

bool listDirectoryFd(int fd, QList<DirEntry>* entries, quint32* code, bool readsInPlace,
                     bool foldersByType) {
    // In place: fd itself, still at its start (nothing else reads a folder's descriptor, and its
    // position is left at the end). Else a fresh descriptor of its own, so that listings at the
    // same time do not share a reading position.
    if (readsInPlace)
        return listFd(fd, entries, code, foldersByType);
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return fail(code);
    const ScopedFd closer(own);
    return listFd(own, entries, code, foldersByType);
}

bool statAtFd(int fd, const QString& name, FileStatus* status, quint32* code) {
    QByteArray bytes;
    if (!posixpath::encode(name, &bytes))
        return fail(code);
    if (!statAt(fd, bytes.constData(), status, code))
        return false;
    status->isHidden = status->exists && bytes.startsWith('.');
    return true;
}

bool removeAtFd(int fd, const QString& name, bool directory, quint32* code) {
    QByteArray bytes;
    if (!posixpath::encode(name, &bytes) ||
        ::unlinkat(fd, bytes.constData(), directory ? AT_REMOVEDIR : 0) != 0)
        return fail(code);
    return true;
}

bool fdIdentity(int fd, quint64* device, quint64* inode, quint32* code) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(code);
    *device = static_cast<quint64>(st.st_dev);
    *inode = static_cast<quint64>(st.st_ino);
    return true;
}

bool isDirectoryAt(int parentFd, const QString& name, quint64 device, quint64 inode) {
    struct stat st;
    if (parentFd >= 0) {
        QByteArray bytes;
        if (!posixpath::encode(name, &bytes) ||
            ::fstatat(parentFd, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    } else {
        AtPath at;
        if (!posixpath::resolve(name, &at) || ::fstatat(at.dirfd, at.name.constData(), &st, 0) != 0)
            return false;
    }
    return S_ISDIR(st.st_mode) && static_cast<quint64>(st.st_dev) == device &&
           static_cast<quint64>(st.st_ino) == inode;
}

bool statEntryAtFd(int fd, const QString& name, FileStatus* status, FileIdentity* identity,
                   quint32* code) {
    QByteArray bytes;
    if (!posixpath::encode(name, &bytes))
        return fail(code);
    struct stat st;
    if (::fstatat(fd, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true; // nothing there: exists stays false
        return fail(code);
    }
    fillStatus(st, status);
    status->isSymlink = S_ISLNK(st.st_mode);
    status->isHidden = bytes.startsWith('.');
    if (identity) {
        identity->volumeSerial = deviceSerial(st.st_dev);
        identity->fileIndex = static_cast<quint64>(st.st_ino);
        identity->linkCount =
            st.st_nlink > 0xffffffffu ? 0xffffffffu : static_cast<quint32>(st.st_nlink);
        identity->changeTime = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 +
                               static_cast<qint64>(st.st_ctim.tv_nsec);
        identity->valid = true;
    }
    return true;
}

bool linkAtFd(int targetFd, const QString& target, int fd, const QString& name, quint32* code) {
    QByteArray from;
    QByteArray to;
    if (!posixpath::encode(target, &from) || !posixpath::encode(name, &to) ||
        ::linkat(targetFd, from.constData(), fd, to.constData(), 0) != 0)
        return fail(code);
    return true;
}

bool renameAtFd(int fd, const QString& from, const QString& to, bool replace, quint32* code) {
    QByteArray a;
    QByteArray b;
    if (!posixpath::encode(from, &a) || !posixpath::encode(to, &b))
        return fail(code);
    if (!replace) {
        if (::renameat2(fd, a.constData(), fd, b.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return fail(code);
        struct stat st;
        if (::fstatat(fd, b.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return failWith(EEXIST, code);
    }
    if (::renameat(fd, a.constData(), fd, b.constData()) != 0)
        return fail(code);
    // As renameReplace: two links of one file keep both names after rename(); take the source's.
    struct stat source;
    struct stat target;
    if (a != b && ::fstatat(fd, a.constData(), &source, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstatat(fd, b.constData(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
        source.st_dev == target.st_dev && source.st_ino == target.st_ino &&
        ::unlinkat(fd, a.constData(), 0) != 0)
        return fail(code);
    return true;
}

bool copyAtFd(int fd, const QString& name, const QString& to, bool durable, quint32* code) {
    QByteArray from;
    QByteArray target;
    if (!posixpath::encode(name, &from) || !posixpath::encode(to, &target))
        return fail(code);
    const ScopedFd in(::openat(fd, from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0)
        return fail(code);
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return fail(code);
    if (!S_ISREG(st.st_mode))
        return failWith(EINVAL, code);
    return copyOpenedAt(in, fd, target.constData(), durable, code);
}

bool clearReadOnlyAtFd(int fd, const QString& name, quint32* code) {
    QByteArray bytes;
    if (!posixpath::encode(name, &bytes))
        return fail(code);
    struct stat st;
    if (::fstatat(fd, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(code);
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR) != 0)
        return true;
    if (::fchmodat(fd, bytes.constData(), (st.st_mode & 07777) | S_IWUSR, 0) != 0)
        return fail(code);
    return true;
}

bool nameFits(const QString& name) {
    QByteArray bytes;
    return posixpath::encode(name, &bytes) && bytes.size() <= NAME_MAX;
}

bool makeDirectoryAtFd(int fd, const QString& name, quint32* code) {
    QByteArray bytes;
    if (!posixpath::encode(name, &bytes) || ::mkdirat(fd, bytes.constData(), 0777) != 0)
        return fail(code);
    return true;
}

bool copyFileBetweenFds(int fromFd, const QString& name, int toFd, const QString& toName,
                        bool flush, quint32* code) {
    QByteArray from;
    QByteArray to;
    if (!posixpath::encode(name, &from) || !posixpath::encode(toName, &to))
        return fail(code);
    const ScopedFd in(::openat(fromFd, from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0)
        return fail(code);
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return fail(code);
    if (!S_ISREG(st.st_mode))
        return failWith(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, code);
    // A new entry only: nothing that was there is written through.
    ScopedFd out(
        ::openat(toFd, to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0)
        return fail(code);
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    bool ok = copyData(in.fd, out.fd);
    if (ok) {
        const bool moded = ::fchmod(out.fd, st.st_mode & 07777) == 0;
        Q_UNUSED(moded);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::futimens(out.fd, times) == 0 && (!flush || ::fdatasync(out.fd) == 0);
    }
    ok = out.close() && ok;
    if (!ok) {
        const int saved = errno;
        ::unlinkat(toFd, to.constData(), 0);
        return failWith(saved, code);
    }
    return true;
}

bool renameBetweenFds(int fromFd, const QString& from, int toFd, const QString& to, quint32* code) {
    QByteArray a;
    QByteArray b;
    if (!posixpath::encode(from, &a) || !posixpath::encode(to, &b))
        return fail(code);
    if (::renameat2(fromFd, a.constData(), toFd, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return fail(code);
    struct stat st;
    if (::fstatat(toFd, b.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return failWith(EEXIST, code);
    if (::renameat(fromFd, a.constData(), toFd, b.constData()) != 0)
        return fail(code);
    return true;
}

bool flushFd(int fd, quint32* code) {
    return ::fsync(fd) == 0 || fail(code);
}

bool flushFileSystemOfFd(int fd, quint32* code) {
    return ::syncfs(fd) == 0 || fail(code);
}

bool pathLeadsToFd(const QString& path, int fd) {
    AtPath at;
    struct stat byPath;
    struct stat open;
    return posixpath::resolve(path, &at) &&
           ::fstatat(at.dirfd, at.name.constData(), &byPath, 0) == 0 && ::fstat(fd, &open) == 0 &&
           byPath.st_dev == open.st_dev && byPath.st_ino == open.st_ino;
}

bool openRegularAtFd(int fd, const QString& name, int* out, bool* notRegular, quint32* code) {
    *notRegular = false;
    QByteArray bytes;
    if (!posixpath::encode(name, &bytes))
        return fail(code);
    return openRegularAt(fd, bytes.constData(), O_NOFOLLOW, out, notRegular, code);
}

void closeFd(int fd) {
    if (fd >= 0)
        ::close(fd);
}

} // namespace fsbackend
