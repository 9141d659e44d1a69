// Qt side of the Windows backend: QString paths become long wide paths, results become the
// layer's records. The Win32 calls themselves live in WinFsApi.

#include "fs/FsBackend.h"
#include "fs/Paths.h"
#include "fs/ReadTrace.h"
#include "fs/win/WinFsApi.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// Absolute, cleaned and prefixed: \\?\ turns off the system's own path clean-up.
std::wstring systemPath(const QString& path) {
    // Empty stays empty (the call then fails) instead of becoming the working directory.
    if (path.isEmpty())
        return std::wstring();
    // Such a path is already in its final form, so it passes through unchanged and must come with
    // backslashes: under this prefix Windows does not convert forward slashes.
    if (path.startsWith(QLatin1String("\\\\?\\")))
        return path.toStdWString();
    // A relative path is joined to the current directory before cleaning, because a prefixed path
    // must be absolute and "." and ".." are no longer resolved behind the prefix.
    return toLongPath(QDir::cleanPath(QDir::current().absoluteFilePath(path))).toStdWString();
}

// The volume path without the long-path prefix, as users know it (C:\, \\server\share\).
QString displayPath(const std::wstring& path) {
    QString text = QDir::toNativeSeparators(QString::fromStdWString(path));
    if (text.startsWith(QLatin1String("\\\\?\\UNC\\")))
        return QStringLiteral("\\\\") + text.mid(8);
    if (text.startsWith(QLatin1String("\\\\?\\")) &&
        !text.startsWith(QLatin1String("\\\\?\\Volume{")))
        return text.mid(4);
    return text;
}

// Turns a Win32 result, where 0 means success, into the bool and error code the layer returns. On
// success *out is left as it was, so callers may read it only after false. A null out is accepted.
bool check(DWORD code, quint32* out) {
    if (code == 0)
        return true;
    if (out)
        *out = code;
    return false;
}

// mingw's winnt.h lacks the cloud-placeholder attributes.
#ifndef FILE_ATTRIBUTE_RECALL_ON_OPEN
#define FILE_ATTRIBUTE_RECALL_ON_OPEN 0x00040000
#endif
#ifndef FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
#define FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS 0x00400000
#endif

void toStatus(const winfs::Status& in, FileStatus* out) {
    out->exists = in.exists;
    out->isDir = in.isDir;
    out->isFile = in.isFile;
    out->isSymlink = in.isSymlink;
    out->isHidden = in.isHidden;
    // Any one of the three attributes is enough. They mark files whose data may have to be fetched
    // from remote or offline storage when opened or read.
    out->notLocal = (in.attributes & (FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS |
                                      FILE_ATTRIBUTE_RECALL_ON_OPEN | FILE_ATTRIBUTE_OFFLINE)) != 0;
    out->size = in.size;
    out->mtimeMs = in.mtimeMs;
}

} // namespace

namespace fsbackend {

QString volumeRoot(const QString& path) {
    std::wstring root;
    // A failed call and an empty root both end as an empty string; the error code is not passed
    // on.
    if (winfs::volumePathName(systemPath(path), &root) != 0 || root.empty())
        return QString();
    return displayPath(root);
}

bool volumeInfo(const QString& root, QString* fileSystemName, quint32* serial, quint32* code) {
    std::wstring name;
    DWORD number = 0;
    // The root must already be absolute, as volumeRoot returns it. It skips systemPath because
    // cleanPath there would drop the closing separator of a root such as \\server\share\.
    if (!check(winfs::volumeInformation(toLongPath(root).toStdWString(), &name, &number), code))
        return false;
    *fileSystemName = QString::fromStdWString(name);
    *serial = number;
    return true;
}

// The count is capped at INT64_MAX before the conversion, since a larger unsigned value would turn
// negative as qint64.
bool freeSpace(const QString& path, qint64* bytes, quint32* code) {
    std::uint64_t available = 0;
    if (!check(winfs::freeSpace(systemPath(path), &available), code))
        return false;
    *bytes = qint64(std::min<std::uint64_t>(available, std::uint64_t(INT64_MAX)));
    return true;
}

bool diskKind(const QString& path, DiskKind* kind, quint32* code) {
    bool penalty = false;
    if (!check(winfs::seekPenalty(systemPath(path), &penalty), code))
        return false;
    *kind = penalty ? DiskKind::Rotating : DiskKind::SolidState;
    return true;
}

bool physicalPosition(const QString& path, PhysicalPosition* position, quint32* code) {
    std::uint64_t cluster = 0;
    bool known = false;
    if (!check(winfs::firstCluster(systemPath(path), &cluster, &known), code))
        return false;
    // The cluster number is stored as it comes, without conversion to bytes. The call can succeed
    // with known false, so known has to be checked before the offset is used.
    position->offset = cluster;
    position->known = known;
    return true;
}

bool typeSupportsHardLinks(const QString& fileSystemName) {
    return fileSystemName.compare(QLatin1String("NTFS"), Qt::CaseInsensitive) == 0;
}

QString errorText(quint32 code) {
    return QString::fromStdWString(winfs::errorText(code));
}

// Unlike the functions built on check, this one writes *code and *failure without a null test, so
// both pointers must be valid. identity is filled only on success. A failure at any stage other
// than Info is reported as Open.
bool fileIdentity(const QString& path, FileIdentity* identity, quint32* code,
                  IdentityFailure* failure) {
    winfs::Identity id;
    winfs::IdentityStage stage = winfs::IdentityStage::None;
    const DWORD result = winfs::readIdentity(systemPath(path), &id, &stage);
    if (result != 0) {
        *failure =
            stage == winfs::IdentityStage::Info ? IdentityFailure::Info : IdentityFailure::Open;
        *code = result;
        return false;
    }
    *failure = IdentityFailure::None;
    identity->volumeSerial = id.volumeSerial;
    identity->fileIndex = id.fileIndex;
    identity->linkCount = id.linkCount;
    identity->changeTime = id.changeTime;
    return true;
}

// On success the caller owns the handle and must give it to closePinned. The volume and index
// identify the opened directory and can later be passed to isPinnedDirectory. On failure none of
// these three outputs is written.
bool openPinnedDirectory(const QString& path, bool followLink, void** handle, quint64* volume,
                         quint64* index, quint32* code) {
    HANDLE opened = INVALID_HANDLE_VALUE;
    winfs::Identity id;
    if (!check(winfs::openDirectoryPinned(systemPath(path), followLink, &opened, &id), code))
        return false;
    *handle = opened;
    *volume = id.volumeSerial;
    *index = id.fileIndex;
    return true;
}

// Null and INVALID_HANDLE_VALUE are both accepted, so a caller can pass a handle that was never
// opened.
void closePinned(void* handle) {
    if (handle && handle != INVALID_HANDLE_VALUE)
        CloseHandle(static_cast<HANDLE>(handle));
}

// Tells whether the path still leads to the directory with this volume and index; another entry
// put in its place has a different identity. Any failed call counts as no, and the status is read
// only once the identity matches.
bool isPinnedDirectory(const QString& path, quint64 volume, quint64 index) {
    winfs::Identity id;
    winfs::IdentityStage stage = winfs::IdentityStage::None;
    winfs::Status status;
    const std::wstring wide = systemPath(path);
    return winfs::readIdentity(wide, &id, &stage) == 0 && id.volumeSerial == volume &&
           id.fileIndex == index && winfs::statPath(wide, &status) == 0 && status.isDir;
}

// 100 Chinese characters are 100 UTF-16 units but 300 bytes of UTF-8, so such a name is refused,
// while 255 ASCII characters just fit.
bool nameFits(const QString& name) {
    // NTFS takes 255 UTF-16 units; a share or Wine may put the name on a file system that counts
    // 255 bytes of UTF-8, so both must hold.
    return name.size() <= 255 && name.toUtf8().size() <= 255;
}

bool link(const QString& linkPath, const QString& targetPath, quint32* code) {
    return check(winfs::createHardLink(systemPath(linkPath), systemPath(targetPath)), code);
}

bool copyFile(const QString& source, const QString& target, quint32* code) {
    return check(winfs::copyFile(systemPath(source), systemPath(target)), code);
}

bool rename(const QString& from, const QString& to, quint32* code) {
    return check(winfs::moveFile(systemPath(from), systemPath(to)), code);
}

bool renameReplace(const QString& from, const QString& to, quint32* code) {
    return check(winfs::moveFileReplace(systemPath(from), systemPath(to)), code);
}

bool flushFileData(const QString& path, quint32* code) {
    // MOVEFILE_WRITE_THROUGH flushes only moves done as copy-and-delete, so the data of a copy
    // about to replace a file is flushed here.
    return check(winfs::flushFile(systemPath(path)), code);
}

// There are three outcomes: true with a descriptor the caller must close; false with a nonzero
// code when opening failed; false with code 0 when the entry exists but is not a regular file,
// with kind telling what it is. missing is set in each case, but kind stays unwritten when opening
// fails.
bool openRegularForRead(const QString& path, int* fd, EntryKind* kind, bool* missing,
                        quint32* code) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD type = FILE_TYPE_UNKNOWN;
    bool isDirectory = false;
    const DWORD failed = winfs::openForRead(systemPath(path), &handle, &type, &isDirectory);
    *missing = failed == ERROR_FILE_NOT_FOUND || failed == ERROR_PATH_NOT_FOUND;
    if (!check(failed, code))
        return false;
    if (handle == INVALID_HANDLE_VALUE) {
        *kind = isDirectory              ? EntryKind::Directory
                : type == FILE_TYPE_PIPE ? EntryKind::Pipe
                : type == FILE_TYPE_CHAR ? EntryKind::Device
                                         : EntryKind::Other;
        // Zero tells the caller that kind, not a system error, explains the false.
        if (code)
            *code = 0;
        return false;
    }
    // On success the descriptor takes over the handle, and closing the descriptor closes both. On
    // failure the handle still belongs to this function and is closed below. _O_BINARY keeps the
    // runtime from translating line ends.
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        // _open_osfhandle reports through errno and not as a Win32 code, so a fixed code stands
        // for the failure.
        if (code)
            *code = ERROR_TOO_MANY_OPEN_FILES;
        return false;
    }
    *kind = EntryKind::Regular;
    *fd = descriptor;
    return true;
}

bool setHidden(const QString& path, bool hidden, quint32* code) {
    return check(winfs::setHidden(systemPath(path), hidden), code);
}

bool removeFile(const QString& path, quint32* code) {
    return check(winfs::deleteFile(systemPath(path)), code);
}

// Windows refuses to delete a file while its read-only attribute is set, so this has to come
// before removeFile for such a file.
bool clearReadOnly(const QString& path, quint32* code) {
    return check(winfs::clearReadOnly(systemPath(path)), code);
}

bool makeDirectory(const QString& path, quint32* code) {
    return check(winfs::makeDirectory(systemPath(path)), code);
}

bool removeDirectory(const QString& path, quint32* code) {
    return check(winfs::removeDirectory(systemPath(path)), code);
}

bool statPath(const QString& path, FileStatus* status, quint32* code) {
    winfs::Status st;
    if (!check(winfs::statPath(systemPath(path), &st), code))
        return false;
    toStatus(st, status);
    return true;
}

// Entries are appended to what the list already holds, and a failed listing leaves it unchanged.
// Each status comes with the listing, so no further call per entry is made here.
bool listDirectory(const QString& dir, QList<DirEntry>* entries, quint32* code) {
    std::vector<winfs::Entry> found;
    if (!check(winfs::listDirectory(systemPath(dir), &found), code))
        return false;
    entries->reserve(static_cast<qsizetype>(found.size()));
    for (const winfs::Entry& e : found) {
        DirEntry entry;
        entry.name = QString::fromStdWString(e.name);
        toStatus(e.status, &entry.status);
        entries->append(std::move(entry));
    }
    return true;
}

// An empty result means failure or cancellation, and status tells which. It is set to success
// first and overwritten on the way out if something goes wrong. The last parameter is ignored
// here.
QByteArray hashFile(const QString& path, WorkStatus* status, CancelToken cancel, qint64 readBytes,
                    bool) {
    const auto fail = [status](const QString& text) {
        if (status)
            *status = WorkStatus::failure(text);
        return QByteArray();
    };
    if (status)
        *status = WorkStatus::success();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
    }
    winfs::Sha256 sha;
    if (!sha.ok()) {
        return fail(QStringLiteral("读取文件失败：%1").arg(QStringLiteral("SHA-256 不可用")));
    }
    // An empty file skips the loop and gets the digest of zero bytes.
    if (!file.atEnd()) {
        // One read, hashed while in the CPU cache, unless the caller asks for long requests.
        const qint64 pieceSize = std::max<qint64>(65536, readBytes);
        // Between two cancellation checks.
        const qint64 chunkSize = std::max<qint64>(1048576, pieceSize);
        // One buffer per worker thread, reused for every file it hashes; a streaming reader's
        // grows to its request size once.
        static thread_local std::unique_ptr<char[]> buffer(new char[65536]);
        static thread_local qint64 bufferSize = 65536;
        // The buffer grows and does not shrink while the thread lives. With readBytes 0 a piece is
        // 64 KiB, so 16 full reads make up the 1 MiB between cancellation checks; with 4 MiB,
        // piece and chunk are equal and each full read is followed by a check.
        if (bufferSize < pieceSize) {
            buffer.reset(new char[static_cast<std::size_t>(pieceSize)]);
            bufferSize = pieceSize;
        }
        const bool tracing = readTraceOn();
        qint64 offset = 0;
        bool atEnd = false;
        while (!atEnd) {
            if (cancel.requested()) {
                if (status)
                    *status = WorkStatus::cancel();
                return QByteArray();
            }
            qint64 chunk = 0;
            while (chunk < chunkSize) {
                // The second bound keeps a chunk from overrunning: with pieces of 700000 bytes the
                // second read asks for the remaining 348576.
                const qint64 got = file.read(buffer.get(), std::min(pieceSize, chunkSize - chunk));
                // Zero bytes can mean the end of the file or an error, so the file's error state
                // decides.
                if (got < 0 || (got == 0 && file.error() != QFileDevice::NoError)) {
                    return fail(QStringLiteral("读取文件失败：%1").arg(file.errorString()));
                }
                if (got > 0)
                    sha.update(buffer.get(), static_cast<std::size_t>(got));
                if (tracing && got > 0)
                    traceRead(path, offset, got);
                offset += got;
                chunk += got;
                if (got == 0 || file.atEnd()) {
                    atEnd = true;
                    break;
                }
            }
        }
    }
    return QByteArray::fromStdString(sha.hexDigest());
}

// Does nothing on Windows; callers can invoke it on either platform.
void prefetch(const QString&, bool) {}

// A constant answer, made without looking at the file; it agrees with HashReader::uncached below,
// which is always false.
bool inPageCache(const QString&) {
    return true;
}

// Provides room for two buffers of the given size in one block. Up to 65536 bytes each, the block
// belongs to the thread and is reused, so only one such small pair may be in use per thread at a
// time. From 65537 on, the object allocates its own.
PairBuffers::PairBuffers(qint64 bytes) {
    constexpr qint64 kThreadPiece = 65536;
    if (bytes <= kThreadPiece) {
        static thread_local std::unique_ptr<char[]> buffers(new char[2 * kThreadPiece]);
        m_data = buffers.get();
    } else {
        m_data = new char[size_t(2 * bytes)];
        m_owned = true;
    }
}

PairBuffers::~PairBuffers() {
    // The thread's shared block must not be deleted here: later pairs use it again, and it is
    // released when the thread ends.
    if (m_owned)
        delete[] m_data;
}

struct HashReader::State {
    QFile file;
};

HashReader::HashReader() = default;
// Defaulted here, after State is defined, because the unique_ptr needs the complete type to delete
// it.
HashReader::~HashReader() = default;

bool HashReader::open(const QString& path, QString* error, bool) {
    // A new State replaces the previous one, which closes any file opened earlier through this
    // reader.
    m_state = std::make_unique<State>();
    m_state->file.setFileName(path);
    if (!m_state->file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取文件 %1：%2").arg(path, m_state->file.errorString());
        return false;
    }
    // The size is taken once at opening, so later growth of the file does not show in m_size.
    m_size = m_state->file.size();
    return true;
}

// Windows does not tell whether a file's data is cached: reads go through the cache.
bool HashReader::uncached() const {
    return false;
}

// open must have succeeded first. Returns the bytes read, which may be fewer than n, 0 at the end
// of the file, or -1 with error set.
qint64 HashReader::read(char* buffer, qint64 n, QString* error) {
    QFile& file = m_state->file;
    const qint64 got = file.read(buffer, n);
    if (got < 0 || (got == 0 && file.error() != QFileDevice::NoError)) {
        *error = QStringLiteral("读取文件失败：%1").arg(file.errorString());
        return -1;
    }
    return got;
}

Sha256State::Sha256State() {
    auto* sha = new winfs::Sha256;
    // m_ctx takes ownership only of a usable hash; otherwise the object is deleted at once. The
    // methods below use m_ctx without a check, so they may be called only after it was set.
    if (sha->ok())
        m_ctx = sha;
    else
        delete sha;
}

Sha256State::~Sha256State() {
    delete static_cast<winfs::Sha256*>(m_ctx);
}

void Sha256State::update(const char* data, qint64 size) {
    static_cast<winfs::Sha256*>(m_ctx)->update(data, static_cast<std::size_t>(size));
}

// Takes over the other hash's running state, so both objects must hold a context. The result is
// false when the copy fails.
bool Sha256State::copyFrom(const Sha256State& other) {
    return static_cast<winfs::Sha256*>(m_ctx)->copyFrom(*static_cast<winfs::Sha256*>(other.m_ctx));
}

QByteArray Sha256State::hexDigest() {
    return QByteArray::fromStdString(static_cast<winfs::Sha256*>(m_ctx)->hexDigest());
}

} // namespace fsbackend
