#include "fs/posix/PosixPath.h"

#include <QList>

#include <climits>
#include <fcntl.h>

namespace posixpath {

namespace {

// Length of the valid UTF-8 sequence at p (1..4), 0 when the bytes there are not one.
int sequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    const auto cont = [&](int i) { return p + i < end && (p[i] & 0xc0) == 0x80; };
    if (c >= 0xc2 && c <= 0xdf)
        return cont(1) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        if (!cont(1) || !cont(2))
            return 0;
        // No overlong forms and no encoded surrogates: those are escaped byte by byte.
        if ((c == 0xe0 && p[1] < 0xa0) || (c == 0xed && p[1] >= 0xa0))
            return 0;
        return 3;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if ((c == 0xf0 && p[1] < 0x90) || (c == 0xf4 && p[1] >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

QString decode(const char* bytes, size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = p + length;
    // Most names are ASCII: one pass, no UTF-8 decoding.
    const unsigned char* q = p;
    while (q < end && *q < 0x80)
        ++q;
    if (q == end)
        return QString::fromLatin1(bytes, qsizetype(length));
    // Decoded here rather than by QString::fromUtf8, which drops a leading byte order mark and
    // so would give "\xef\xbb\xbfa" and "a" one name.
    QString out;
    out.reserve(qsizetype(length));
    out.append(QLatin1String(bytes, qsizetype(q - p)));
    while (q < end) {
        const int n = sequenceLength(q, end);
        char32_t c;
        switch (n) {
        case 1:
            c = q[0];
            break;
        case 2:
            c = char32_t(q[0] & 0x1f) << 6 | (q[1] & 0x3f);
            break;
        case 3:
            c = char32_t(q[0] & 0x0f) << 12 | char32_t(q[1] & 0x3f) << 6 | (q[2] & 0x3f);
            break;
        case 4:
            c = char32_t(q[0] & 0x07) << 18 | char32_t(q[1] & 0x3f) << 12 |
                char32_t(q[2] & 0x3f) << 6 | (q[3] & 0x3f);
            break;
        default:
            c = 0xdc00 + *q; // a byte of no valid sequence
            break;
        }
        if (c > 0xffff) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
        q += n == 0 ? 1 : n;
    }
    return out;
}

bool encode(const QString& text, QByteArray* bytes) {
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && !data[i].isSurrogate())
        ++i;
    if (i == size) {
        *bytes = text.toUtf8();
        return true;
    }
    QByteArray out;
    out.reserve(size * 3);
    qsizetype runStart = 0;
    for (i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size &&
            QChar::isLowSurrogate(data[i + 1].unicode())) {
            ++i; // a proper pair stays in the run
            continue;
        }
        if (!QChar::isSurrogate(c))
            continue;
        out.append(QStringView(data + runStart, i - runStart).toUtf8());
        if (c < 0xdc80 || c > 0xdcff) {
            errno = EILSEQ;
            return false;
        }
        out.append(char(c - 0xdc00));
        runStart = i + 1;
    }
    out.append(QStringView(data + runStart, size - runStart).toUtf8());
    // Escaped bytes that form valid UTF-8 with their neighbours would alias another name
    // ("\xc3\xa9" spelt as two escapes is "é"): only the spelling decoding gives is taken.
    if (decode(out.constData(), size_t(out.size())) != text) {
        errno = EILSEQ;
        return false;
    }
    *bytes = std::move(out);
    return true;
}

bool resolve(const QString& path, AtPath* at) {
    QByteArray bytes;
    if (!encode(path, &bytes))
        return false;
    if (bytes.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    if (bytes.size() < PATH_MAX) {
        at->dirfd = AT_FDCWD;
        at->name = std::move(bytes);
        return true;
    }
    // Folder by folder, each opened relative to the one before; links are followed as the
    // kernel would follow them in a short path.
    qsizetype last = bytes.size();
    while (last > 1 && bytes.at(last - 1) == '/')
        --last;
    const qsizetype slash = bytes.lastIndexOf('/', last - 1);
    QByteArray parent = slash < 0 ? QByteArray(".") : bytes.left(slash);
    at->name = bytes.mid(slash + 1, last - slash - 1);
    if (at->name.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    ScopedFd current(::open(parent.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (current.fd < 0)
        return false;
    for (const QByteArray& part : parent.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        ScopedFd next(::openat(current.fd, part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (next.fd < 0)
            return false;
        current = std::move(next);
    }
    at->holder = std::move(current);
    at->dirfd = at->holder.fd;
    return true;
}

} // namespace posixpath
