/*
 * Answers two questions about where a path's data lies: whether the disk under it rotates, and at
 * which physical byte the file's first extent starts. For the first, the device number from
 * fstatat leads to a sysfs folder, whose rotational flag is read after walking down through
 * stacked devices. File systems without a real device number take a detour through the mount table
 * to find one. Being unable to tell is a successful answer in both queries, and an error code is
 * set only when a system call on the path itself fails.
 */
#include "fs/FsBackend.h"
#include "fs/posix/PosixPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// Returned by reference because setSysfsRoot assigns through it.
QString& sysfsRootPath() {
    static QString root = QStringLiteral("/sys");
    return root;
}

DiskKind combine(DiskKind a, DiskKind b) {
    // One rotating member decides for the whole stack. An unknown member beside a solid-state one
    // gives Unknown, so SolidState is reported only when both sides are known to be.
    if (a == DiskKind::Rotating || b == DiskKind::Rotating)
        return DiskKind::Rotating;
    if (a == DiskKind::SolidState && b == DiskKind::SolidState)
        return DiskKind::SolidState;
    return DiskKind::Unknown;
}

// One block device's folder in sysfs (links resolved): a partition answers for its disk, a
// stacked device (device-mapper, md) for the devices below it.
DiskKind kindOfNode(const QString& node, int depth) {
    // The node is empty when canonicalFilePath found no such link. The depth limit ends the
    // recursion on very deep stacks.
    if (depth > 8 || node.isEmpty())
        return DiskKind::Unknown;
    const QDir slaves(node + QStringLiteral("/slaves"));
    const QFileInfoList below = slaves.exists()
                                    ? slaves.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                    : QFileInfoList();
    if (!below.isEmpty()) {
        // SolidState is the neutral start value: combining it with any kind returns that kind.
        // Starting from Unknown could never yield SolidState.
        DiskKind kind = DiskKind::SolidState;
        for (const QFileInfo& slave : below)
            kind = combine(kind, kindOfNode(slave.canonicalFilePath(), depth + 1));
        return kind;
    }
    QString disk = node;
    // A partition's folder lies inside its disk's folder and has no queue of its own, so for
    // .../sda/sda1 the flag is read from .../sda/queue/rotational.
    if (QFileInfo::exists(node + QStringLiteral("/partition")))
        disk = QFileInfo(node).absolutePath();
    QFile flag(disk + QStringLiteral("/queue/rotational"));
    if (!flag.open(QIODevice::ReadOnly))
        return DiskKind::Unknown;
    const QByteArray value = flag.readAll().trimmed();
    if (value == "1")
        return DiskKind::Rotating;
    if (value == "0")
        return DiskKind::SolidState;
    return DiskKind::Unknown;
}

// A file system without a block device of its own in st_dev (btrfs, tmpfs, ...): its mount's
// source tells. True with *kind set when the type alone decides.
bool sourceDevice(dev_t device, dev_t* block, DiskKind* kind) {
    FILE* file = std::fopen("/proc/self/mountinfo", "re");
    if (!file)
        return false;
    // snprintf, not string concatenation: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
    char wanted[32];
    // Same "major:minor" form as the third field of a mountinfo line, so the two compare as text.
    std::snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
    char* line = nullptr;
    size_t capacity = 0;
    bool found = false;
    while (!found && getline(&line, &capacity, file) > 0) {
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
        if (fields.size() < 7 || fields[2] != wanted)
            continue;
        // Optional fields, any number of them, start at index 6 and end at a lone "-". In "36 35
        // 0:45 / /mnt rw shared:1 - btrfs /dev/sda2 rw" the dash is field 7, the type field 8 and
        // the source field 9.
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (dash + 2 >= fields.size())
            continue;
        const std::string& type = fields[dash + 1];
        const std::string& source = fields[dash + 2];
        if (type == "tmpfs" || type == "ramfs") {
            *kind = DiskKind::SolidState;
            found = true;
        } else if (source.rfind("/dev/", 0) == 0) {
            struct stat st;
            if (::stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
                *block = st.st_rdev;
                found = true;
            }
        }
    }
    // getline reuses and grows this one buffer, so a single free after the loop is enough.
    std::free(line);
    std::fclose(file);
    return found;
}

} // namespace

// Redirects only the sysfs lookups; the mount table and device nodes are still the system's own.
void setSysfsRoot(const QString& root) {
    sysfsRootPath() = root;
}

namespace fsbackend {

bool diskKind(const QString& path, DiskKind* kind, quint32* code) {
    posixpath::AtPath at;
    struct stat st;
    if (!posixpath::resolve(path, &at) || ::fstatat(at.dirfd, at.name.constData(), &st, 0) != 0) {
        *code = static_cast<quint32>(errno);
        return false;
    }
    dev_t device = st.st_dev;
    // Major 0 marks an anonymous device number, which has no entry under dev/block.
    if (major(device) == 0) {
        DiskKind byType = DiskKind::Unknown;
        dev_t block = 0;
        if (!sourceDevice(device, &block, &byType)) {
            *kind = DiskKind::Unknown;
            return true;
        }
        if (byType != DiskKind::Unknown) {
            *kind = byType;
            return true;
        }
        device = block;
    }
    const QString link = QStringLiteral("%1/dev/block/%2:%3")
                             .arg(sysfsRootPath())
                             .arg(major(device))
                             .arg(minor(device));
    *kind = kindOfNode(QFileInfo(link).canonicalFilePath(), 0);
    return true;
}

// True means the query ran, not that a position was found: *position is written only for an extent
// with a place on disk and otherwise keeps what the caller put there.
bool physicalPosition(const QString& path, PhysicalPosition* position, quint32* code) {
    posixpath::AtPath at;
    if (!posixpath::resolve(path, &at)) {
        *code = static_cast<quint32>(errno);
        return false;
    }
    int opened = ::openat(at.dirfd, at.name.constData(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    // O_NOATIME is refused for files of other owners.
    if (opened < 0 && errno == EPERM)
        opened = ::openat(at.dirfd, at.name.constData(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        *code = static_cast<quint32>(errno);
        return false;
    }
    const posixpath::ScopedFd closer(opened);
    // Room for the first extent only.
    alignas(struct fiemap) unsigned char
        buffer[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(buffer);
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    // With a count of 0 the kernel would only count extents and fill in none.
    map->fm_extent_count = 1;
    if (::ioctl(opened, FS_IOC_FIEMAP, map) != 0) {
        *code = static_cast<quint32>(errno);
        return false;
    }
    // Data not yet allocated (delayed allocation) or kept in the inode has no place of its own.
    constexpr quint32 noPlace =
        FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_DATA_INLINE;
    const struct fiemap_extent& extent = map->fm_extents[0];
    // No extent is mapped for an empty file or one that is all hole.
    if (map->fm_mapped_extents >= 1 && (extent.fe_flags & noPlace) == 0) {
        position->offset = extent.fe_physical;
        position->known = true;
    }
    return true;
}

} // namespace fsbackend
