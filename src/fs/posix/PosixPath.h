#pragma once

// How the POSIX backend turns QString paths into the bytes the kernel takes and back, and how it
// reaches an entry whose path is longer than PATH_MAX.
//
// Names are bytes on Linux. A byte that is not part of valid UTF-8 decodes to the lone surrogate
// U+DC00 + byte (U+DC80..U+DCFF) and encodes back to that byte, so a QString carries every name
// exactly and a look-alike never stands in for it.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <unistd.h>

namespace posixpath {

// Closes on scope exit without disturbing errno; close() reports a late write error.
struct ScopedFd {
    int fd;
    explicit ScopedFd(int value = -1) : fd(value) {}
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ScopedFd(ScopedFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    ScopedFd& operator=(ScopedFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
    bool close() {
        const int rc = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return rc == 0;
    }
    void reset() {
        const int saved = errno;
        close();
        errno = saved;
    }
    ~ScopedFd() { reset(); }
};

// The exact bytes of a path or name; false (errno EILSEQ) for a text no decoding gives (another
// lone surrogate, or escapes that spell valid UTF-8), as no name here is spelt that way.
bool encode(const QString& text, QByteArray* bytes);
QString decode(const char* bytes, size_t length);

// An entry as (directory descriptor, name relative to it) for the *at calls. Short paths stay
// whole against AT_FDCWD; a path too long for one call is opened folder by folder.
struct AtPath {
    ScopedFd holder; // the opened parent of a long path
    int dirfd = -1;
    QByteArray name;
};
// errno set on failure.
bool resolve(const QString& path, AtPath* at);

} // namespace posixpath
