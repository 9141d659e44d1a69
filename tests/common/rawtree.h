#pragma once

// Trees built with the system's own calls, byte names and all, for the tests of names that are
// no UTF-8 and of paths longer than PATH_MAX (which no path-taking call can reach). Linux only.

#include <QByteArray>
#include <QList>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace RawTree {

inline QByteArray bytes(const QString& path) {
    return path.toUtf8(); // test folders themselves have plain names
}

// Writes content to dirfd/name; false on any failure.
inline bool writeAt(int dirfd, const QByteArray& name, const QByteArray& content) {
    const int fd =
        ::openat(dirfd, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && ok;
}

// Whether the file system of dir takes a name that is no UTF-8 (NTFS, as ntfs-3g mounts it,
// refuses one with EILSEQ).
inline bool storesByteNames(const QString& dir) {
    const QByteArray probe = bytes(dir) + "/\xff.probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}
#define RAWTREE_NEED_BYTE_NAMES(dir)                                                               \
    do {                                                                                           \
        if (!RawTree::storesByteNames(dir))                                                        \
            QSKIP("this file system stores no names that are no UTF-8 (NTFS)");                    \
    } while (false)

inline QByteArray readAt(int dirfd, const QByteArray& name) {
    const int fd = ::openat(dirfd, name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<unreadable>");
    QByteArray out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

inline bool existsAt(int dirfd, const QByteArray& name) {
    struct stat st;
    return ::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names in dirfd, sorted, as raw bytes.
inline QList<QByteArray> namesAt(int dirfd) {
    QList<QByteArray> names;
    const int own = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Holds a directory open for the *at calls above.
struct Dir {
    int fd;
    explicit Dir(const QString& path)
        : fd(::open(bytes(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    Dir(int parent, const QByteArray& name)
        : fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Removes dirfd/name and all below it by the *at calls, byte names and long paths included.
inline void removeAt(int dirfd, const QByteArray& name) {
    struct stat st;
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(dirfd, name.constData(), 0);
        return;
    }
    const int fd =
        ::openat(dirfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        for (const QByteArray& child : namesAt(fd))
            removeAt(fd, child);
        ::close(fd);
    }
    ::unlinkat(dirfd, name.constData(), AT_REMOVEDIR);
}

// Empties root when it goes: QTemporaryDir leaves a folder behind when a name below it is no
// UTF-8. Declare it after the QTemporaryDir, so that it goes first.
struct Emptied {
    QString root;
    explicit Emptied(const QString& path) : root(path) {}
    Emptied(const Emptied&) = delete;
    Emptied& operator=(const Emptied&) = delete;
    ~Emptied() {
        const Dir dir(root);
        if (dir.fd >= 0)
            for (const QByteArray& name : namesAt(dir.fd))
                removeAt(dir.fd, name);
    }
};

// Builds levels folders of `width` 'd' characters below root with mkdirat; writes "deep.bin"
// at the bottom. Returns the deep folder's path as text (longer than PATH_MAX for 20 x 240).
inline QString makeDeepTree(const QString& root, int levels, int width, const QByteArray& content) {
    const QByteArray name(width, 'd');
    int fd = ::open(bytes(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString path = root;
    for (int i = 0; i < levels && fd >= 0; ++i) {
        ::mkdirat(fd, name.constData(), 0755);
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += QLatin1Char('/') + QString::fromLatin1(name);
    }
    if (fd < 0 || !writeAt(fd, "deep.bin", content))
        path.clear();
    if (fd >= 0)
        ::close(fd);
    return path;
}

} // namespace RawTree
