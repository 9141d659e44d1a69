#include "fs/FsBackend.h"
#include "fs/Paths.h"
#include "fs/ReadTrace.h"
#include "fs/posix/PosixPath.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t chunkSize = 1048576;      // between two cancellation checks
constexpr size_t pieceSize = 65536;        // one read, hashed while in the CPU cache
constexpr qint64 kPrefetchBytes = 8 << 20; // asked for ahead of a pair's reading, per file

// Fetched once: an implicit fetch on every digest start costs a provider lookup.
const EVP_MD* sha256() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Reads up to one chunk and feeds it to the digest piece by piece: a piece still sits in the
// CPU cache when it is hashed, which a whole MiB does not. Returns the bytes read, -1 on error.
ssize_t hashChunk(int fd, EVP_MD_CTX* ctx, char* buffer, size_t readSize, size_t chunk) {
    size_t got = 0;
    while (got < chunk) {
        const ssize_t n = ::read(fd, buffer, std::min(readSize, chunk - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        for (size_t done = 0; done < static_cast<size_t>(n); done += pieceSize)
            EVP_DigestUpdate(ctx, buffer + done,
                             std::min(pieceSize, static_cast<size_t>(n) - done));
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

namespace fsbackend {

QByteArray hashFile(const QString& path, WorkStatus* status, CancelToken cancel, qint64 readBytes) {
    const auto fail = [status](const QString& text) {
        if (status)
            *status = WorkStatus::failure(text);
        return QByteArray();
    };
    if (status)
        *status = WorkStatus::success();
    posixpath::AtPath at;
    const int fd = posixpath::resolve(path, &at)
                       ? ::openat(at.dirfd, at.name.constData(), O_RDONLY | O_CLOEXEC)
                       : -1;
    if (fd < 0) {
        return fail(
            QStringLiteral("无法读取文件 %1：%2").arg(displayPath(path), systemErrorText(errno)));
    }
    FdCloser closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        return fail(QStringLiteral("读取文件失败：%1").arg(systemErrorText(errno)));
    }
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || !sha256() || EVP_DigestInit_ex(ctx.get(), sha256(), nullptr) != 1) {
        return fail(QStringLiteral("读取文件失败：%1").arg(QStringLiteral("SHA-256 不可用")));
    }
    const qint64 size = S_ISREG(st.st_mode) ? static_cast<qint64>(st.st_size) : -1;
    if (size != 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        // One buffer per worker thread, reused for every file it hashes; a streaming reader's
        // grows to its request size once.
        static thread_local std::unique_ptr<char[]> buffer(new char[pieceSize]);
        static thread_local size_t bufferSize = pieceSize;
        const size_t readSize =
            readBytes > qint64(pieceSize) ? static_cast<size_t>(readBytes) : pieceSize;
        const size_t chunk = std::max(readSize, chunkSize);
        if (bufferSize < readSize) {
            buffer.reset(new char[readSize]);
            bufferSize = readSize;
        }
        const bool tracing = readTraceOn();
        qint64 total = 0;
        for (;;) {
            if (cancel.requested()) {
                if (status)
                    *status = WorkStatus::cancel();
                return QByteArray();
            }
            const ssize_t got = hashChunk(fd, ctx.get(), buffer.get(), readSize, chunk);
            if (got < 0) {
                return fail(QStringLiteral("读取文件失败：%1").arg(systemErrorText(errno)));
            }
            if (tracing && got > 0)
                traceRead(path, total, got);
            total += got;
            // At the end: a short chunk, or as much as the file held when opened.
            if (static_cast<size_t>(got) < chunk || (size >= 0 && total >= size))
                break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex();
}

void prefetch(const QString& path) {
    posixpath::AtPath at;
    const int fd = posixpath::resolve(path, &at)
                       ? ::openat(at.dirfd, at.name.constData(), O_RDONLY | O_CLOEXEC)
                       : -1;
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        ::posix_fadvise(fd, 0, std::min<qint64>(st.st_size, kPrefetchBytes), POSIX_FADV_WILLNEED);
    ::close(fd);
}

struct HashReader::State {
    int fd = -1;
};

HashReader::HashReader() = default;

HashReader::~HashReader() {
    if (m_state && m_state->fd >= 0)
        ::close(m_state->fd);
}

bool HashReader::open(const QString& path, QString* error) {
    posixpath::AtPath at;
    const int fd = posixpath::resolve(path, &at)
                       ? ::openat(at.dirfd, at.name.constData(), O_RDONLY | O_CLOEXEC)
                       : -1;
    if (fd < 0) {
        *error =
            QStringLiteral("无法读取文件 %1：%2").arg(displayPath(path), systemErrorText(errno));
        return false;
    }
    m_state = std::make_unique<State>();
    m_state->fd = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *error = QStringLiteral("读取文件失败：%1").arg(systemErrorText(errno));
        return false;
    }
    m_size = S_ISREG(st.st_mode) ? static_cast<qint64>(st.st_size) : -1;
    if (m_size != 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        // The pair's other file is opened right after: both files' first reads are then on
        // their way together instead of one after the other.
        if (m_size > 0)
            ::posix_fadvise(fd, 0, std::min<qint64>(m_size, kPrefetchBytes), POSIX_FADV_WILLNEED);
    }
    return true;
}

qint64 HashReader::read(char* buffer, qint64 n, QString* error) {
    for (;;) {
        const ssize_t got = ::read(m_state->fd, buffer, static_cast<size_t>(n));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            *error = QStringLiteral("读取文件失败：%1").arg(systemErrorText(errno));
            return -1;
        }
    }
}

Sha256State::Sha256State() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && sha256() && EVP_DigestInit_ex(ctx, sha256(), nullptr) == 1)
        m_ctx = ctx;
    else
        EVP_MD_CTX_free(ctx);
}

Sha256State::~Sha256State() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx));
}

void Sha256State::update(const char* data, qint64 size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, static_cast<size_t>(size));
}

bool Sha256State::copyFrom(const Sha256State& other) {
    return EVP_MD_CTX_copy_ex(static_cast<EVP_MD_CTX*>(m_ctx),
                              static_cast<const EVP_MD_CTX*>(other.m_ctx)) == 1;
}

QByteArray Sha256State::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), digest, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex();
}

} // namespace fsbackend
