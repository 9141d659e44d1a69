#include "fs/FsBackend.h"
#include "fs/Paths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t chunkSize = 1048576;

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

// Reads up to size bytes, retrying short reads; -1 on error.
ssize_t readChunk(int fd, char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

namespace fsbackend {

QByteArray hashFile(const QString& path, QString* error, const std::atomic_bool* cancelFlag) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("无法读取文件 %1：%2").arg(path, systemErrorText(errno));
        return QByteArray();
    }
    FdCloser closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = QStringLiteral("读取文件失败：%1").arg(systemErrorText(errno));
        return QByteArray();
    }
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || !sha256() || EVP_DigestInit_ex(ctx.get(), sha256(), nullptr) != 1) {
        if (error)
            *error = QStringLiteral("读取文件失败：%1").arg(QStringLiteral("SHA-256 不可用"));
        return QByteArray();
    }
    const qint64 size = S_ISREG(st.st_mode) ? static_cast<qint64>(st.st_size) : -1;
    if (size != 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        // One buffer per worker thread, reused for every file it hashes.
        static thread_local std::unique_ptr<char[]> buffer(new char[chunkSize]);
        qint64 total = 0;
        for (;;) {
            if (cancelFlag && cancelFlag->load()) {
                if (error)
                    *error = QStringLiteral("已取消");
                return QByteArray();
            }
            const ssize_t got = readChunk(fd, buffer.get(), chunkSize);
            if (got < 0) {
                if (error)
                    *error = QStringLiteral("读取文件失败：%1").arg(systemErrorText(errno));
                return QByteArray();
            }
            EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<size_t>(got));
            total += got;
            // At the end: a short chunk, or as much as the file held when opened.
            if (static_cast<size_t>(got) < chunkSize || (size >= 0 && total >= size))
                break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex();
}

} // namespace fsbackend
