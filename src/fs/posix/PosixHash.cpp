#include "fs/FsBackend.h"
#include "fs/Paths.h"
#include "fs/ReadTrace.h"
#include "fs/posix/LibCrypto.h"
#include "fs/posix/PosixPath.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr size_t chunkSize = 1048576; // between two cancellation checks
constexpr size_t pieceSize = 65536;   // one read, hashed while in the CPU cache
constexpr qint64 kPrefetchBytes = fsbackend::kUncachedMinBytes; // asked for ahead, per file
constexpr size_t kAlign = static_cast<size_t>(fsbackend::kUncachedAlign);

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { libcrypto::api()->freeContext(ctx); }
};

#if defined(SYS_cachestat)
constexpr long kCachestat = SYS_cachestat;
#elif defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) || defined(__arm__) ||      \
    defined(__riscv)
constexpr long kCachestat = 451; // the same number on every architecture's table since 6.5
#else
constexpr long kCachestat = -1;
#endif

struct CachestatRange {
    quint64 off;
    quint64 len;
};
struct Cachestat {
    quint64 nrCache;
    quint64 nrDirty;
    quint64 nrWriteback;
    quint64 nrEvicted;
    quint64 nrRecentlyEvicted;
};

// How the page cache is asked about a file: cachestat (Linux 6.5), else whether a read of the
// first byte can be served without waiting for the disk, else not at all.
enum class CacheQuery { Cachestat, NoWaitRead, None };
std::atomic<CacheQuery> cacheQuery{kCachestat >= 0 ? CacheQuery::Cachestat
                                                   : CacheQuery::NoWaitRead};

// At least half of the file's data is in the page cache, or no way to tell: read it from there.
bool mostlyCached(int fd, qint64 size) {
    if (takeNotCachedFault())
        return false;
    if (cacheQuery.load(std::memory_order_relaxed) == CacheQuery::Cachestat) {
        CachestatRange range{0, 0}; // the whole file
        Cachestat stat{};
        if (::syscall(kCachestat, fd, &range, &stat, 0) == 0) {
            const quint64 pages = (static_cast<quint64>(size) + kAlign - 1) / kAlign;
            return 2 * stat.nrCache >= pages;
        }
        if (errno != ENOSYS)
            return true;
        cacheQuery.store(CacheQuery::NoWaitRead, std::memory_order_relaxed);
    }
    if (cacheQuery.load(std::memory_order_relaxed) == CacheQuery::NoWaitRead) {
        char byte;
        iovec one{&byte, 1};
        if (::preadv2(fd, &one, 1, 0, RWF_NOWAIT) >= 0)
            return true;
        if (errno == EAGAIN)
            return false;
        if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
            return true;
        cacheQuery.store(CacheQuery::None, std::memory_order_relaxed);
    }
    return true;
}

bool setUncached(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

// A file read front to back; past the page cache while `uncached`. A file system refusing that
// (no direct I/O: FUSE, overlay, older tmpfs) or a short read before the end turns the rest of
// the file to ordinary reads, so the bytes are the file's whatever the file system does.
struct FileRead {
    int fd = -1;
    qint64 size = -1; // when opened; -1: not a regular file
    qint64 done = 0;
    bool uncached = false;
    bool ended = false; // the last uncached read reached the end

    // Reads past the cache when the file is regular, not small and mostly not cached.
    void choose() {
        uncached = size >= fsbackend::kUncachedMinBytes && !mostlyCached(fd, size) &&
                   setUncached(fd, true);
    }
    // Up to n bytes (uncached: buffer and n aligned), 0 at the end, -1 with errno on a failure.
    ssize_t read(char* buffer, size_t n) {
        if (ended)
            return 0;
        for (;;) {
            ssize_t got;
            quint32 code = 0;
            if (uncached && takeFsFault(FsOp::UncachedRead, &code)) {
                errno = static_cast<int>(code);
                got = -1;
            } else {
                got = ::read(fd, buffer, n);
            }
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                if (uncached && errno == EINVAL && setUncached(fd, false)) {
                    uncached = false;
                    continue;
                }
                return -1;
            }
            done += got;
            if (uncached && static_cast<size_t>(got) < n) {
                // The end as the file was when opened; short before it, the position may no
                // longer be aligned.
                if (got == 0 || done >= size)
                    ended = true;
                else if (setUncached(fd, false))
                    uncached = false;
            }
            return got;
        }
    }
};

struct AlignedFree {
    void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kAlign}); }
};
using AlignedBuffer = std::unique_ptr<char, AlignedFree>;

// One buffer per thread, reused for every file it reads; grows once to the largest size asked.
char* threadBuffer(AlignedBuffer& buffer, size_t& capacity, size_t size) {
    if (capacity < size) {
        buffer.reset(static_cast<char*>(::operator new[](size, std::align_val_t{kAlign})));
        capacity = size;
    }
    return buffer.get();
}

// Reads up to one chunk and feeds it to the digest piece by piece: a piece still sits in the
// CPU cache when it is hashed, which a whole MiB does not. Returns the bytes read, -1 on error.
ssize_t hashChunk(FileRead& file, EVP_MD_CTX* ctx, char* buffer, size_t readSize, size_t chunk) {
    size_t got = 0;
    while (got < chunk) {
        const ssize_t n = file.read(buffer, std::min(readSize, chunk - got));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        for (size_t done = 0; done < static_cast<size_t>(n); done += pieceSize)
            libcrypto::api()->update(ctx, buffer + done,
                                     std::min(pieceSize, static_cast<size_t>(n) - done));
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

int openForRead(const QString& path) {
    posixpath::AtPath at;
    return posixpath::resolve(path, &at)
               ? ::openat(at.dirfd, at.name.constData(), O_RDONLY | O_CLOEXEC)
               : -1;
}

} // namespace

namespace fsbackend {

QByteArray hashFile(const QString& path, WorkStatus* status, CancelToken cancel, qint64 readBytes,
                    bool pastCache) {
    const auto fail = [status](const QString& text) {
        if (status)
            *status = WorkStatus::failure(text);
        return QByteArray();
    };
    if (status)
        *status = WorkStatus::success();
    const int fd = openForRead(path);
    if (fd < 0) {
        return fail(
            QStringLiteral("无法读取文件 %1：%2").arg(displayPath(path), systemErrorText(errno)));
    }
    FdCloser closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        return fail(QStringLiteral("读取文件失败：%1").arg(systemErrorText(errno)));
    }
    // libcrypto is loaded by the first hash; a state exists only once it is.
    const libcrypto::Api* crypto = libcrypto::api();
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(crypto ? crypto->newContext() : nullptr);
    if (!ctx || crypto->init(ctx.get(), crypto->sha256, nullptr) != 1) {
        return fail(QStringLiteral("读取文件失败：%1").arg(QStringLiteral("SHA-256 不可用")));
    }
    FileRead file;
    file.fd = fd;
    file.size = S_ISREG(st.st_mode) ? static_cast<qint64>(st.st_size) : -1;
    if (file.size != 0) {
        // Requests of their own size (a rotating disk's long runs) go through the cache, which
        // reads ahead of them while the last one is hashed.
        if (pastCache && readBytes <= 0)
            file.choose();
        if (!file.uncached)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        size_t readSize =
            readBytes > qint64(pieceSize) ? static_cast<size_t>(readBytes) : pieceSize;
        if (file.uncached)
            readSize = static_cast<size_t>(kUncachedRequest);
        const size_t chunk = std::max(readSize, chunkSize);
        static thread_local AlignedBuffer buffer;
        static thread_local size_t capacity = 0;
        char* data = threadBuffer(buffer, capacity, readSize);
        const bool tracing = readTraceOn();
        qint64 total = 0;
        for (;;) {
            if (cancel.requested()) {
                if (status)
                    *status = WorkStatus::cancel();
                return QByteArray();
            }
            const ssize_t got = hashChunk(file, ctx.get(), data, readSize, chunk);
            if (got < 0) {
                return fail(QStringLiteral("读取文件失败：%1").arg(systemErrorText(errno)));
            }
            if (tracing && got > 0)
                traceRead(path, total, got);
            total += got;
            // At the end: a short chunk, or as much as the file held when opened.
            if (static_cast<size_t>(got) < chunk || (file.size >= 0 && total >= file.size))
                break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    crypto->final(ctx.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex();
}

bool inPageCache(const QString& path) {
    const int fd = openForRead(path);
    if (fd < 0)
        return true;
    FdCloser closer{fd};
    struct stat st;
    return ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
           mostlyCached(fd, st.st_size);
}

void prefetch(const QString& path, bool pastCache) {
    const int fd = openForRead(path);
    if (fd < 0)
        return;
    FdCloser closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return;
    if (pastCache && st.st_size >= kUncachedMinBytes && !mostlyCached(fd, st.st_size) &&
        setUncached(fd, true))
        return;
    ::posix_fadvise(fd, 0, std::min<qint64>(st.st_size, kPrefetchBytes), POSIX_FADV_WILLNEED);
}

PairBuffers::PairBuffers(qint64 bytes) {
    constexpr size_t kThreadPiece = 65536;
    const size_t size = 2 * static_cast<size_t>(bytes);
    if (size <= 2 * kThreadPiece) {
        static thread_local AlignedBuffer buffers;
        static thread_local size_t capacity = 0;
        m_data = threadBuffer(buffers, capacity, 2 * kThreadPiece);
    } else {
        m_data = static_cast<char*>(::operator new[](size, std::align_val_t{kAlign}));
        m_owned = true;
    }
}

PairBuffers::~PairBuffers() {
    if (m_owned)
        ::operator delete[](m_data, std::align_val_t{kAlign});
}

struct HashReader::State {
    FileRead file;
};

HashReader::HashReader() = default;

HashReader::~HashReader() {
    if (m_state && m_state->file.fd >= 0)
        ::close(m_state->file.fd);
}

bool HashReader::open(const QString& path, QString* error, bool pastCache) {
    const int fd = openForRead(path);
    if (fd < 0) {
        *error =
            QStringLiteral("无法读取文件 %1：%2").arg(displayPath(path), systemErrorText(errno));
        return false;
    }
    m_state = std::make_unique<State>();
    FileRead& file = m_state->file;
    file.fd = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *error = QStringLiteral("读取文件失败：%1").arg(systemErrorText(errno));
        return false;
    }
    m_size = file.size = S_ISREG(st.st_mode) ? static_cast<qint64>(st.st_size) : -1;
    if (pastCache)
        file.choose();
    if (m_size != 0 && !file.uncached) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        // The pair's other file is opened right after: both files' first reads are then on
        // their way together instead of one after the other.
        if (m_size > 0)
            ::posix_fadvise(fd, 0, std::min<qint64>(m_size, kPrefetchBytes), POSIX_FADV_WILLNEED);
    }
    return true;
}

bool HashReader::uncached() const {
    return m_state && m_state->file.uncached;
}

qint64 HashReader::read(char* buffer, qint64 n, QString* error) {
    const ssize_t got = m_state->file.read(buffer, static_cast<size_t>(n));
    if (got < 0)
        *error = QStringLiteral("读取文件失败：%1").arg(systemErrorText(errno));
    return got;
}

Sha256State::Sha256State() {
    const libcrypto::Api* crypto = libcrypto::api();
    EVP_MD_CTX* ctx = crypto ? crypto->newContext() : nullptr;
    if (ctx && crypto->init(ctx, crypto->sha256, nullptr) == 1)
        m_ctx = ctx;
    else if (ctx)
        crypto->freeContext(ctx);
}

Sha256State::~Sha256State() {
    if (m_ctx)
        libcrypto::api()->freeContext(static_cast<EVP_MD_CTX*>(m_ctx));
}

void Sha256State::update(const char* data, qint64 size) {
    libcrypto::api()->update(static_cast<EVP_MD_CTX*>(m_ctx), data, static_cast<size_t>(size));
}

bool Sha256State::copyFrom(const Sha256State& other) {
    return libcrypto::api()->copyContext(static_cast<EVP_MD_CTX*>(m_ctx),
                                         static_cast<const EVP_MD_CTX*>(other.m_ctx)) == 1;
}

QByteArray Sha256State::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (libcrypto::api()->final(static_cast<EVP_MD_CTX*>(m_ctx), digest, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex();
}

} // namespace fsbackend
