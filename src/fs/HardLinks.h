#pragma once

#include "fs/FileUse.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

#include "work/Work.h"

struct FileIdentity {
    quint32 volumeSerial = 0;
    quint64 fileIndex = 0;
    quint32 linkCount = 0;
    // Last change of the file's data or metadata, ns since the epoch (POSIX st_ctim, Windows
    // ChangeTime); unlike the modification time no program can set it back. 0 when unknown.
    qint64 changeTime = 0;
    bool valid = false;
};

// One physical file as a hash key: equal exactly when identityKey() texts would be.
struct PhysicalFile {
    quint32 volume = 0;
    quint64 index = 0;
    friend bool operator==(const PhysicalFile&, const PhysicalFile&) = default;
};
inline size_t qHash(const PhysicalFile& key, size_t seed = 0) {
    return qHashMulti(seed, key.volume, key.index);
}
inline PhysicalFile physicalFile(const FileIdentity& id) {
    return {id.volumeSerial, id.fileIndex};
}

bool readFileIdentity(const QString& path, FileIdentity* identity, QString* error = nullptr);
// "%08x:%016x" of serial and index; equal keys mean one physical file.
QString identityKey(const FileIdentity& identity);
// At the link limit of the target's file system the kind is LinkLimit and the error says so.
bool createHardLink(const QString& linkPath, const QString& targetPath, QString* error = nullptr,
                    FsErrorKind* kind = nullptr);
// A busy file (another program holds it, kind Busy) keeps its link and the error names it.
bool breakHardLink(const QString& path, QString* error = nullptr, FsErrorKind* kind = nullptr);
// How hashing reads a file: through the page cache, or, when the file is large and mostly not in
// the cache, past it (Linux; elsewhere through it). Past the cache the reading costs the cores
// little and fills no cache, but each request is waited for where the cache reads ahead.
enum class CacheUse : quint8 { Through, PastWhenCold };

// SHA-256 as 64 lower-case hex characters; empty on failure or cancellation, which status tells
// apart (the cancel token is looked at once per MiB or request). readBytes > 0 reads
// the file in requests of that size (a rotating disk: one long sequential run per request), else
// in 64 KiB pieces, each hashed while it is still in the CPU cache.
QByteArray hashFile(const QString& path, WorkStatus* status = nullptr, CancelToken cancel = {},
                    qint64 readBytes = 0, CacheUse cache = CacheUse::Through);

// Two files' SHA-256 from one pass over both (64 KiB of each in turn): while their bytes agree
// only the base's are hashed and the version's are compared with them; from the first piece
// that differs each is hashed on its own. Digests, texts and cancellation as hashFile's, for
// each side on its own: one side's failure leaves the other's digest.
struct PairHash {
    QByteArray base;
    QByteArray version;
    WorkStatus baseStatus;
    WorkStatus versionStatus;
    bool same = false; // both read to their end, byte for byte alike
};
PairHash hashFilePair(const QString& basePath, const QString& versionPath, CancelToken cancel = {},
                      CacheUse cache = CacheUse::Through);
// Most of the file's data is in the page cache, or the platform cannot tell (Windows): true.
bool fileInPageCache(const QString& path);
// Asks the system to start reading the file's first MiBs now, for a hash that comes soon; no
// answer, nothing on failure (nothing at all where the platform has no such request).
// Nothing for a file that cache reads past the cache: it would be read twice.
void prefetchFile(const QString& path, CacheUse cache = CacheUse::Through);
