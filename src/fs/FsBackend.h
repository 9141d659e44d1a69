#pragma once

// The per-platform half of the file-system layer (posix/ or win/, chosen at build time).
// Everything here is raw: error codes are the platform's, no fault hook, no message texts except
// where the caller needs the platform's own wording. The public headers build on it.

#include "fs/Devices.h"
#include "fs/DiskOps.h"
#include "fs/FileUse.h"
#include "fs/HardLinks.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

// The fault hook of DiskOps.h for the fs/ functions built outside DiskOps.cpp: true when an
// armed fault of op fires now (its code in *code). One relaxed load while no fault is armed.
bool takeFsFault(FsOp op, quint32* code);
// The free space setFreeSpaceFault armed, if any.
bool takeFreeSpaceFault(qint64* bytes);
// setNotCachedFault is armed.
bool takeNotCachedFault();

namespace fsbackend {

// Mount point / volume path holding the path, native separators; empty on failure.
QString volumeRoot(const QString& path);
// File-system type name and a non-zero serial of the volume mounted at root.
bool volumeInfo(const QString& root, QString* fileSystemName, quint32* serial, quint32* code);
// Bytes an ordinary writer may still put on the volume holding the existing path.
bool freeSpace(const QString& path, qint64* bytes, quint32* code);
// Whether hard links of this layer can be made on a file system of that type.
bool typeSupportsHardLinks(const QString& fileSystemName);
// The platform's message for the code, trimmed; empty when it has none.
QString errorText(quint32 code);

enum class IdentityFailure { None, Open, Info };
bool fileIdentity(const QString& path, FileIdentity* identity, quint32* code,
                  IdentityFailure* failure);

bool link(const QString& linkPath, const QString& targetPath, quint32* code);
bool copyFile(const QString& source, const QString& target, quint32* code);
bool rename(const QString& from, const QString& to, quint32* code);
bool renameReplace(const QString& from, const QString& to, quint32* code);
bool flushFileData(const QString& path, quint32* code);
bool removeFile(const QString& path, quint32* code);
#ifdef Q_OS_WIN
bool setHidden(const QString& path, bool hidden, quint32* code);
#endif
bool clearReadOnly(const QString& path, quint32* code);
bool makeDirectory(const QString& path, quint32* code);
bool removeDirectory(const QString& path, quint32* code);
bool statPath(const QString& path, FileStatus* status, quint32* code);
bool listDirectory(const QString& dir, QList<DirEntry>* entries, quint32* code);
// openRegularFile's platform half: a descriptor QFile can take over (Windows: a CRT one) of a
// regular file opened for reading. Not regular: false with *code 0 and *kind what is there.
enum class EntryKind { Regular, Directory, Pipe, Device, Socket, Other };
bool openRegularForRead(const QString& path, int* fd, EntryKind* kind, bool* missing,
                        quint32* code);

#ifndef Q_OS_WIN
// Directory descriptors behind DirHandle. parentFd < 0: name is a whole path, else one name
// below parentFd. Without followLink a symbolic link there fails (ELOOP) instead of being
// entered.
bool openDirectoryFd(int parentFd, const QString& name, bool followLink, int* fd, quint32* code);
// Lists through a descriptor of its own, or, with readsInPlace, through fd itself (the caller
// knows no other listing ever reads it: it saves an open per folder). foldersByType: a folder
// the listing names as one is not stat'ed (status: exists, isDir).
bool listDirectoryFd(int fd, QList<DirEntry>* entries, quint32* code, bool readsInPlace = false,
                     bool foldersByType = false);
bool statAtFd(int fd, const QString& name, FileStatus* status, quint32* code);
bool removeAtFd(int fd, const QString& name, bool directory, quint32* code);
bool copyFileAtFd(int dirfd, const QString& name, const QString& target, quint32* code);
// Writes below open folders (the saves' copies): one name below a descriptor each, links never
// followed.
bool makeDirectoryAtFd(int fd, const QString& name, quint32* code);
bool copyFileBetweenFds(int fromFd, const QString& name, int toFd, const QString& toName,
                        bool flush, quint32* code);
bool renameBetweenFds(int fromFd, const QString& from, int toFd, const QString& to, quint32* code);
bool flushFd(int fd, quint32* code);
// syncfs: every file's data and metadata on the file system of fd.
bool flushFileSystemOfFd(int fd, quint32* code);
// Whether path (links followed) is the open folder fd.
bool pathLeadsToFd(const QString& path, int fd);
bool openRegularAtFd(int fd, const QString& name, int* out, bool* notRegular, quint32* code);
void closeFd(int fd);
// Device and inode of an open descriptor.
bool fdIdentity(int fd, quint64* device, quint64* inode, quint32* code);
// The entry name of parentFd (not followed), or with parentFd < 0 the path name (followed), is
// a directory of that device and inode.
bool isDirectoryAt(int parentFd, const QString& name, quint64 device, quint64 inode);
bool statEntryAtFd(int fd, const QString& name, FileStatus* status, FileIdentity* identity,
                   quint32* code);
bool linkAtFd(int targetFd, const QString& target, int fd, const QString& name, quint32* code);
bool renameAtFd(int fd, const QString& from, const QString& to, bool replace, quint32* code);
// Copies the regular file name of fd to the new entry to of fd (Flush fault hook inside).
bool copyAtFd(int fd, const QString& name, const QString& to, bool durable, quint32* code);
bool clearReadOnlyAtFd(int fd, const QString& name, quint32* code);
#else
// A folder held open without delete sharing; followLink false refuses a link (name surrogate).
bool openPinnedDirectory(const QString& path, bool followLink, void** handle, quint64* volume,
                         quint64* index, quint32* code);
void closePinned(void* handle);
// path is a folder, not a link, of that volume and index.
bool isPinnedDirectory(const QString& path, quint64 volume, quint64 index);
#endif
bool nameFits(const QString& name);

// diskKindOf and readPhysicalPosition without the fault hook.
bool diskKind(const QString& path, DiskKind* kind, quint32* code);
bool physicalPosition(const QString& path, PhysicalPosition* position, quint32* code);

// What a failure code means for fileErrorKind (fs/FileUse.h).
enum class ErrorClass { Other, Busy, Denied, LinkLimit };
ErrorClass errorClass(quint32 code);
// Windows: another handle keeps the file from being opened without sharing. POSIX: false.
bool isOpenElsewhere(const QString& path);
QList<RunningProgram> programsRunningFrom(const QString& folder);
QList<RunningProgram> programsUsingFile(const QString& path);

// Whole hashFile() contract (texts included), with the platform's SHA-256. pastCache, without
// readBytes: as HashReader's.
QByteArray hashFile(const QString& path, WorkStatus* status, CancelToken cancel, qint64 readBytes,
                    bool pastCache);

bool inPageCache(const QString& path);
// Nothing for a file that will be read past the page cache: it would be read twice.
void prefetch(const QString& path, bool pastCache);

// Reads past the page cache (Linux O_DIRECT) take a buffer, sizes and offsets aligned to this.
constexpr qint64 kUncachedAlign = 4096;
// Their request size: one reader keeps this much of the disk's queue busy. Reading freshly
// written 2.2 GB trees with 16 threads, on 2 and on all 15 cores: 1 MiB and 256 KiB alike within
// a few %, 128 KiB 10-20 % and 64 KiB 40 % slower.
constexpr qint64 kUncachedRequest = 256 * 1024;
// Smaller files are read through the cache: their first 8 MiB are asked for at once when they
// are opened (and ahead, for the next pair), where each uncached read is waited for. At 60,000
// mostly small files, every file from 1 MiB on read past the cache: the analysis 40 % slower.
constexpr qint64 kUncachedMinBytes = 8 * 1024 * 1024;

// hashFilePair's read buffers: two of bytes each, one after the other, aligned for HashReader's
// reads past the cache. Pieces of up to 64 KiB use the thread's own pair, kept for its next pair;
// larger ones (a pair read past the cache) last as long as this, so that only the pairs being
// read hold them.
class PairBuffers {
public:
    explicit PairBuffers(qint64 bytes);
    ~PairBuffers();
    PairBuffers(const PairBuffers&) = delete;
    PairBuffers& operator=(const PairBuffers&) = delete;
    char* data() const { return m_data; }

private:
    char* m_data = nullptr;
    bool m_owned = false;
};

// hashFilePair's platform half: a file read front to back, its failures in hashFile's words.
// Asked to, a file of kUncachedMinBytes or more whose data is not in the page cache is read past
// it where the file system allows
// (Linux): once read it is not read again, and filling the cache costs more time in the kernel
// than the disk takes.
class HashReader {
public:
    HashReader();
    ~HashReader();
    HashReader(const HashReader&) = delete;
    HashReader& operator=(const HashReader&) = delete;
    // pastCache: a large file mostly not in the page cache is read past it.
    bool open(const QString& path, QString* error, bool pastCache);
    // The size when opened; -1 when that says nothing (not a regular file).
    qint64 size() const { return m_size; }
    // Reads now go past the page cache: buffer aligned to kUncachedAlign, n a multiple of it.
    // Turns false by itself when the file system refuses them.
    bool uncached() const;
    // One read of up to n bytes: 0 at the end of the file, -1 on a failure.
    qint64 read(char* buffer, qint64 n, QString* error);

private:
    struct State;
    std::unique_ptr<State> m_state;
    qint64 m_size = -1;
};

// A SHA-256 computation whose state can be copied midway.
class Sha256State {
public:
    Sha256State();
    ~Sha256State();
    Sha256State(const Sha256State&) = delete;
    Sha256State& operator=(const Sha256State&) = delete;
    bool ok() const { return m_ctx != nullptr; }
    void update(const char* data, qint64 size);
    // From here on this continues other's computation, as if it had been fed other's bytes.
    bool copyFrom(const Sha256State& other);
    // 64 lower-case hex characters; ends the computation.
    QByteArray hexDigest();

private:
    void* m_ctx = nullptr;
};

} // namespace fsbackend
