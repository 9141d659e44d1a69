#include "dedup/Dedup.h"

#include "dedup/FolderChain.h"
#include "dedup/Manifest.h"
#include "dedup/ReadPlan.h"
#include "fs/DiskOps.h"
#include "fs/FileUse.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "tasks/ProgressRate.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <tuple>
#include <vector>

namespace {

bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.valid && b.valid && a.volumeSerial == b.volumeSerial && a.fileIndex == b.fileIndex;
}

bool cacheHit(const ManifestCache& cache, int index, const FileRef& file) {
    const CachedEntry& e = cache.files[size_t(index)];
    return e.present && e.size == file.size && e.mtime == file.mtime;
}

// The pool's workers for the walks and the metadata; the solid-state plan's hashing raises it to
// its readers (solidStateReaders: more for files not in the page cache).
int hashThreads() {
    return std::clamp(QThread::idealThreadCount(), 2, 8);
}

// Apply workers spend their time inside the file system (directory updates, freeing the parked
// files' blocks, on Windows the write-through of each rename), not on a core; many in flight
// overlap those waits (measured on ext4: 1 worker 2.7 s, 4 1.7 s, 48 1.2 s for 5,351 items).
constexpr int kApplyThreads = 48;

// How far past a pair the analysis looks for the one whose reading it starts early.
constexpr int kPrefetchSearch = 4096;

enum class Kind : quint8 { Missing, Different, Shared, Candidate };

// What the look-ahead found out about one version file, and the hashes it started.
struct Slot {
    Kind kind = Kind::Missing;
    int base = -1;
    bool sourceCached = false;
    bool baseCached = false;
    // Read in disk order before the loop, and unreadable.
    bool sourceFailed = false;
    bool baseFailed = false;
    // Candidates only: change times read before the hashing.
    qint64 sourceChange = 0;
    qint64 baseChange = 0;
};

// The hashes started for one file ahead of the loop (a future costs a few hundred bytes, so
// there is one only where reading is needed).
struct PendingHashes {
    int index = -1;
    QFuture<QByteArray> source;
    QFuture<QByteArray> base;
    // Neither side known: both read in one pass, the version's bytes compared with the base's.
    QFuture<PairHash> pair;
};

// The hash a file would get from cachedHash, with the reading already done by a worker.
using Digest = std::array<quint8, 32>;

// Where a file's hash comes from: the manifest, its own hash job, or one side of a pair job.
struct HashSource {
    bool cached = false;
    QFuture<QByteArray>* future = nullptr;
    const QByteArray* fromPair = nullptr;
};

// False when there is no hash (the file could not be read, or the hashing was cancelled: then
// *cancelled is set).
bool takeHash(const FileRef& file, int index, ManifestCache& cache, const HashSource& from,
              CancelToken cancel, bool* cancelled, Digest* digest) {
    if (from.cached) {
        *digest = cache.files[size_t(index)].sha256;
        return true;
    }
    // Read ahead or not, a hash whose turn comes after the cancel request does not count: hashing
    // it now would have stopped before its first chunk.
    const bool cancelledBefore = cancel.requested() && file.size > 0;
    QByteArray hash;
    if (!cancelledBefore)
        hash = from.fromPair ? *from.fromPair : from.future->result();
    if (from.future)
        *from.future = QFuture<QByteArray>();
    if (hash.isEmpty()) {
        if (cancel.requested())
            *cancelled = true;
        return false;
    }
    cache.store(index, file, hash);
    return hexToDigest(hash, digest);
}

const QRegularExpression& temporaryPattern() {
    static const QRegularExpression re(QStringLiteral("^(.+)\\.dedup-(old|new)-\\d+-\\d+$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// A link breaking's copy: "<name>.unlink-<pid>-<counter>", before
// "<name>.unlink-yyyyMMdd_HHmmss.tmp".
const QRegularExpression& unlinkCopyPattern() {
    static const QRegularExpression re(
        QStringLiteral("^(.+)\\.unlink-(\\d{8}_\\d{6}\\.tmp|\\d+-\\d+)$"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// temporaryName's short form: ".qd-new-" a link of the base's file, ".qd-unl-" a link
// breaking's copy.
const QRegularExpression& shortTemporaryPattern() {
    static const QRegularExpression re(QStringLiteral("^\\.qd-(new|unl)-\\d+-\\d+$"));
    return re;
}

// Both plain files, readable, of one size and one hash.
bool sameContent(const QString& a, const QString& b) {
    FileStatus sa, sb;
    if (!statPath(a, &sa) || !statPath(b, &sb) || !sa.isFile || !sb.isFile || sa.isSymlink ||
        sb.isSymlink || sa.size != sb.size)
        return false;
    const QByteArray ha = hashFile(a);
    return !ha.isEmpty() && ha == hashFile(b);
}

} // namespace

QString DedupPlan::sourcePath(const DedupItem& item) const {
    return QDir::toNativeSeparators(joinedPath(walkRootPrefix(sourceDir), relPath(item)));
}

QString DedupPlan::basePath(const DedupItem& item) const {
    return QDir::toNativeSeparators(joinedPath(walkRootPrefix(baseDir), relPath(item)));
}

namespace {

std::atomic<quint64> temporaryCounter{0};

} // namespace

QString dedupTempName(const QString& path, const QString& tag) {
    const quint64 n = ++temporaryCounter;
    return QStringLiteral("%1.%2-%3-%4")
        .arg(path, tag, QString::number(QCoreApplication::applicationPid()), QString::number(n));
}

QString temporaryName(const QString& name, const QString& tag) {
    const QString whole = dedupTempName(name, tag);
    if (nameFits(whole))
        return whole;
    const quint64 n = ++temporaryCounter;
    const QString kind =
        tag == QLatin1String("unlink") ? QStringLiteral("unl") : QStringLiteral("new");
    return QStringLiteral(".qd-%1-%2-%3")
        .arg(kind, QString::number(QCoreApplication::applicationPid()), QString::number(n));
}

int recoverDedupTemporaries(const QString& dir) {
    QStringList parked, pending, copies, shortNamed;
    QDirIterator it(dir, QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const auto m = temporaryPattern().match(path);
        if (m.hasMatch())
            (m.captured(2) == QLatin1String("old") ? parked : pending).append(path);
        else if (unlinkCopyPattern().match(path).hasMatch())
            copies.append(path);
        else if (shortTemporaryPattern().match(it.fileName()).hasMatch())
            shortNamed.append(path);
    }
    // Short names stand for names too long to take a suffix. Neither kind ever stands in for a
    // missing file: a link goes over its file in one rename, a copy too. A link left over still
    // has the base's name beside it; a copy left over is a copy of the file still in place.
    for (const QString& path : std::as_const(shortNamed)) {
        const bool link = shortTemporaryPattern().match(QFileInfo(path).fileName()).captured(1) ==
                          QLatin1String("new");
        FileIdentity identity;
        if (link && (!readFileIdentity(path, &identity) || identity.linkCount < 2))
            continue; // the base's name is gone: this may be all that is left of that file
        clearReadOnly(path);
        removeFile(path);
    }
    // A link breaking stopped before its rename: the copy is the same data as the file still in
    // place, or a part of it. One whose original is gone is all that is left of the file.
    std::sort(copies.begin(), copies.end());
    int restored = 0;
    for (const QString& path : std::as_const(copies)) {
        const QString original = unlinkCopyPattern().match(path).captured(1);
        FileStatus copy, now;
        if (!entryExists(original)) {
            if (renameEntry(path, original))
                ++restored;
        } else if (statPath(path, &copy) && statPath(original, &now) && now.isFile &&
                   !now.isSymlink && copy.size <= now.size) {
            // No larger than the file it was copied from; anything else is not our copy.
            clearReadOnly(path);
            removeFile(path);
        }
    }
    std::sort(parked.begin(), parked.end());
    for (const QString& path : std::as_const(parked)) {
        const QString original = temporaryPattern().match(path).captured(1);
        if (!entryExists(original)) {
            if (renameEntry(path, original))
                ++restored;
            continue;
        }
        // Interrupted after the link went into place: the parked copy is the old data of a file
        // that now has the same content. Anything else may be the only copy of something.
        if (sameContent(path, original)) {
            clearReadOnly(path);
            removeFile(path);
        }
    }
    for (const QString& path : std::as_const(pending)) {
        const QString original = temporaryPattern().match(path).captured(1);
        if (entryExists(original))
            removeFile(path);
    }
    return restored;
}

WalkResult walkVersionFiles(const QString& dir, const QStringList& patterns, CancelToken cancel) {
    bool sawTemporaries = false;
    WalkResult walk = walkFiles(dir, patterns, cancel, &sawTemporaries);
    if (!sawTemporaries || walk.cancelled)
        return walk;
    // Rare: an apply was interrupted. Put its files back and list the directory again.
    recoverDedupTemporaries(dir);
    return walkFiles(dir, patterns, cancel, nullptr);
}

namespace {

// One analysis, in the order it runs: check the folders, walk both sides, sort the version's
// files by what they need, read the manifests of the ones to compare, hash and compare them in
// walk order, store the hashes. Each step is one member; the state they share lives here.
class Analysis {
public:
    Analysis(const QString& source, const QString& base, const DedupOptions& options,
             const Work& work)
        : source(source), base(base), options(options), work(work), threads(hashThreads()) {
        plan.sourceDir = QDir::toNativeSeparators(source);
        plan.baseDir = QDir::toNativeSeparators(base);
        pool.setMaxThreadCount(threads);
    }

    DedupPlan run() {
        if (!checkFolders() || !walkBothSides())
            return std::move(plan);
        classifyFiles();
        readManifests();
        hashInDiskOrderFirst();
        hashAndCompare();
        writeManifests();
        work.reportProgress(90,
                            QStringLiteral("分析完成：%1 个文件可共享").arg(plan.shareableCount));
        return std::move(plan);
    }

private:
    // The walk of one side and an index of it by relative path; the walks keep relative paths
    // only, absolute ones are built where a file is opened.
    struct Side {
        WalkResult walk;
        FileIndex index; // of walk.entries, which stay in place
        ManifestCache cache;
        QString prefix;
    };
    QSet<QString> baseNotLocal;

    bool checkFolders() {
        if (!isExistingDir(source) || !isExistingDir(base)) {
            plan.error = QStringLiteral("源目录或基准目录不存在");
            return false;
        }
        QString error;
        if (!requireNtfs(source, &error) || !requireNtfs(base, &error) ||
            !requireSameVolume(source, base, &error)) {
            plan.error = error;
            return false;
        }
        for (const QString& manifest : {options.baseManifest, options.sourceManifest}) {
            if (const QString refusal = manifestFileRefusal(manifest); !refusal.isEmpty()) {
                plan.error = refusal;
                return false;
            }
        }
        return true;
    }

    // The two sides only read and are independent of each other, so they run side by side. The
    // version's walk first puts back the files of an interrupted apply.
    bool walkBothSides() {
        const auto readSide = [&](Side& side, const QString& dir, bool version) {
            side.walk = version ? walkVersionFiles(dir, options.excludes, work.cancel)
                                : walkFiles(dir, options.excludes, work.cancel, nullptr);
            side.prefix = walkRootPrefix(dir);
            if (!side.walk.cancelled)
                side.index = FileIndex(side.walk.entries);
        };
        QFuture<void> baseJob = QtConcurrent::run(&pool, [&] { readSide(baseSide, base, false); });
        readSide(sourceSide, source, true);
        baseJob.waitForFinished();
        // Placeholders of either side are listed, never read; a version file whose base copy is
        // one is counted there, not as missing in the base.
        plan.notLocal = sourceSide.walk.notLocal;
        for (const QString& rel : std::as_const(baseSide.walk.notLocal)) {
            baseNotLocal.insert(rel);
            if (!plan.notLocal.contains(rel))
                plan.notLocal.append(rel);
        }
        if (sourceSide.walk.cancelled || baseSide.walk.cancelled) {
            plan.cancelled = true;
            return false;
        }
        // A folder that could not be read would leave its files out of the plan unseen.
        for (const Side* side : {&sourceSide, &baseSide}) {
            if (!side->walk.error.isEmpty()) {
                plan.error = side->walk.error;
                return false;
            }
        }
        plan.files = sourceSide.walk.entries;
        fileCount = int(sourceSide.walk.entries.size());
        return true;
    }

    QString sourcePath(const FileRef& f) const {
        return QDir::toNativeSeparators(joinedPath(sourceSide.prefix, f.relPath));
    }
    QString basePath(const FileRef& f) const {
        return QDir::toNativeSeparators(joinedPath(baseSide.prefix, f.relPath));
    }

    // What each version file is (missing, different size, already one file, or to be compared)
    // depends only on the walks and the identities on disk; it is found for all files at once on
    // the workers, reading metadata only.
    void classifyFiles() {
        slots.assign(static_cast<size_t>(std::max(fileCount, 0)), Slot());
        constexpr int kChunk = 256;
        QList<int> chunks;
        for (int c = 0; c < fileCount; c += kChunk)
            chunks.append(c);
        std::atomic_int found{0};
        QtConcurrent::blockingMap(&pool, chunks, [&](int first) {
            int inChunk = 0;
            for (int j = first; j < std::min(fileCount, first + kChunk); ++j)
                inChunk += int(classify(j));
            found += inChunk;
        });
        candidates = found;
    }

    // True for a candidate.
    bool classify(int j) {
        const FileRef f = sourceSide.walk.entries[j];
        Slot& slot = slots[size_t(j)];
        slot.base = baseSide.index.find(f.relPath);
        if (slot.base < 0) {
            slot.kind = Kind::Missing;
            return false;
        }
        const FileRef b = baseSide.walk.entries[slot.base];
        if (f.size != b.size) {
            slot.kind = Kind::Different;
            return false;
        }
        FileIdentity si, bi;
        const bool sourceRead = readFileIdentity(sourcePath(f), &si);
        const bool baseRead = readFileIdentity(basePath(b), &bi);
        if (sourceRead && baseRead && sameIdentity(si, bi)) {
            slot.kind = Kind::Shared;
            return false;
        }
        slot.kind = Kind::Candidate;
        slot.sourceChange = si.changeTime;
        slot.baseChange = bi.changeTime;
        return true;
    }

    // The manifests serve only files to be compared by content. When there are none (a repeated
    // analysis of unchanged, linked trees), they are neither read nor rewritten.
    void readManifests() {
        if (candidates) {
            QFuture<void> baseRead = QtConcurrent::run(&pool, [&] {
                baseSide.cache = readManifestCache(options.baseManifest, base,
                                                   baseSide.walk.entries, baseSide.index);
            });
            sourceSide.cache = readManifestCache(options.sourceManifest, source,
                                                 sourceSide.walk.entries, sourceSide.index);
            baseRead.waitForFinished();
            for (int j = 0; j < fileCount; ++j) {
                Slot& slot = slots[size_t(j)];
                if (slot.kind != Kind::Candidate)
                    continue;
                slot.sourceCached = cacheHit(sourceSide.cache, j, sourceSide.walk.entries[j]);
                slot.baseCached =
                    cacheHit(baseSide.cache, slot.base, baseSide.walk.entries[slot.base]);
            }
        }
        // Every look-up by path is done; the plan holds at most one item per candidate.
        sourceSide.index = FileIndex();
        baseSide.index = FileIndex();
        plan.items.reserve(candidates);
    }

    // On a rotating disk (or one that cannot be told) the files to compare are hashed first, both
    // trees in one pass in the order they lie on the disk; the loop of hashAndCompare then takes
    // every hash from the caches. Elsewhere its read-ahead hashes them in walk order on the pool.
    void hashInDiskOrderFirst() {
        const int cores = QThread::idealThreadCount();
        const bool pastCache = readsPastCache() && mostlyNotCached();
        const ReadingPlan reading =
            readingPlanFor(source, options.disk, solidStateReaders(cores, pastCache));
        plan.readFor = reading.disk;
        // The walk-order read-ahead hashes on the pool: there the plan's readers are its workers.
        if (!reading.diskOrder) {
            threads = reading.readers;
            pool.setMaxThreadCount(threads);
            if (pastCache)
                cacheUse = CacheUse::PastWhenCold;
        }
        hashedAhead = candidates && reading.diskOrder;
        if (!hashedAhead)
            return;
        const WalkResult& sourceWalk = sourceSide.walk;
        const WalkResult& baseWalk = baseSide.walk;
        std::vector<HashJob> jobs;
        qint64 total = 0;
        for (int j = 0; j < fileCount; ++j) {
            const Slot& slot = slots[size_t(j)];
            if (slot.kind != Kind::Candidate)
                continue;
            if (!slot.sourceCached) {
                jobs.push_back(HashJob{0, j, 0, false});
                total += sourceWalk.entries[j].size;
            }
            if (!slot.baseCached) {
                jobs.push_back(HashJob{0, slot.base, 1, false});
                total += baseWalk.entries[slot.base].size;
            }
        }
        // The base file of each compared pair, by base index, to find its slot again.
        std::vector<int> slotOfBase(size_t(baseWalk.entries.size()), -1);
        for (int j = 0; j < fileCount; ++j)
            if (slots[size_t(j)].kind == Kind::Candidate)
                slotOfBase[size_t(slots[size_t(j)].base)] = j;
        ProgressRate rate(total, int(jobs.size()));
        QElapsedTimer clock;
        clock.start();
        int filesDone = 0;
        DiskOrderCallbacks calls;
        calls.path = [&](const HashJob& job) {
            return job.side == 0 ? sourcePath(sourceWalk.entries[job.index])
                                 : basePath(baseWalk.entries[job.index]);
        };
        calls.size = [&](const HashJob& job) {
            return job.side == 0 ? sourceWalk.entries[job.index].size
                                 : baseWalk.entries[job.index].size;
        };
        calls.done = [&](const HashJob& job, const QByteArray& hash) {
            Slot& slot = slots[size_t(job.side == 0 ? job.index : slotOfBase[size_t(job.index)])];
            if (job.side == 0) {
                if (hash.isEmpty())
                    slot.sourceFailed = true;
                else
                    sourceSide.cache.store(job.index, sourceWalk.entries[job.index], hash);
                slot.sourceCached = !hash.isEmpty();
            } else {
                if (hash.isEmpty())
                    slot.baseFailed = true;
                else
                    baseSide.cache.store(job.index, baseWalk.entries[job.index], hash);
                slot.baseCached = !hash.isEmpty();
            }
        };
        calls.progress = [&](qint64 bytesDone, const HashJob& job) {
            rate.update(clock.elapsed(), bytesDone, ++filesDone);
            const FileRef f =
                job.side == 0 ? sourceWalk.entries[job.index] : baseWalk.entries[job.index];
            work.reportProgress(
                90 * rate.percent() / 100,
                QStringLiteral("计算哈希：%1，%2").arg(f.relPath.toString(), rate.text()));
        };
        if (!hashInDiskOrder(jobs, reading, &pool, work.cancel, calls))
            plan.cancelled = true;
    }

    // Whether most of the files to hash are not in the page cache (a first analysis after a copy
    // or a restart), from a sample of them spread over the walk.
    bool mostlyNotCached() const {
        constexpr int kSample = 16;
        std::vector<int> toHash;
        for (int j = 0; j < fileCount; ++j) {
            const Slot& s = slots[size_t(j)];
            if (s.kind == Kind::Candidate && !(s.sourceCached && s.baseCached))
                toHash.push_back(j);
        }
        if (toHash.empty())
            return false;
        const size_t step = std::max<size_t>(1, toHash.size() / kSample);
        int sampled = 0, notCached = 0;
        for (size_t i = 0; i < toHash.size(); i += step) {
            const Slot& s = slots[size_t(toHash[i])];
            if (!s.sourceCached) {
                ++sampled;
                notCached += !fileInPageCache(sourcePath(sourceSide.walk.entries[toHash[i]]));
            }
            if (!s.baseCached) {
                ++sampled;
                notCached += !fileInPageCache(basePath(baseSide.walk.entries[s.base]));
            }
        }
        return 2 * notCached > sampled;
    }

    // Bytes still to be read for the file: both sides of a candidate, less the cached ones.
    qint64 bytesOf(const Slot& s, const FileRef& f) const {
        return s.kind == Kind::Candidate ? f.size * (int(!s.sourceCached) + int(!s.baseCached)) : 0;
    }

    QFuture<QByteArray> startHash(const QString& path) {
        return QtConcurrent::run(&pool, [path, cancel = work.cancel, cache = cacheUse] {
            return hashFile(path, nullptr, cancel, 0, cache);
        });
    }

    // Starts the reading of file j's uncached sides on the workers. With neither side known
    // (a first analysis) one pass reads both and hashes only the base's bytes while the
    // version's match them: a pair of identical files costs one hash, not two.
    void startHashes(int j) {
        const Slot& slot = slots[size_t(j)];
        // A side the disk-order pass could not read counts as a failure without reading again.
        if (slot.kind != Kind::Candidate || (slot.sourceCached && slot.baseCached) ||
            slot.sourceFailed || slot.baseFailed)
            return;
        const FileRef f = sourceSide.walk.entries[j];
        PendingHashes job;
        job.index = j;
        if (!slot.sourceCached && !slot.baseCached) {
            // The pair a round of workers later: its reading starts while this one is hashed
            // (a few synchronous readers alone leave the disk waiting on them).
            QString nextBase, nextSource;
            const int searchEnd = std::min(fileCount, j + kPrefetchSearch);
            for (int k = j + 1, found = 0; k < searchEnd; ++k) {
                const Slot& s = slots[size_t(k)];
                if (s.kind != Kind::Candidate || s.sourceCached || s.baseCached || s.sourceFailed ||
                    s.baseFailed || ++found < threads)
                    continue;
                nextBase = basePath(baseSide.walk.entries[s.base]);
                nextSource = sourcePath(sourceSide.walk.entries[k]);
                break;
            }
            job.pair =
                QtConcurrent::run(&pool, [basePath = basePath(baseSide.walk.entries[slot.base]),
                                          sourcePath = sourcePath(f), nextBase, nextSource,
                                          cancel = work.cancel, cache = cacheUse] {
                    if (!nextBase.isEmpty()) {
                        prefetchFile(nextBase, cache);
                        prefetchFile(nextSource, cache);
                    }
                    return hashFilePair(basePath, sourcePath, cancel, cache);
                });
        } else if (!slot.sourceCached)
            job.source = startHash(sourcePath(f));
        else
            job.base = startHash(basePath(baseSide.walk.entries[slot.base]));
        pending.push_back(std::move(job));
        inFlight += bytesOf(slot, f);
    }

    // Keeps the workers busy up to the read-ahead bounds, at least up to file idx. Bounded by
    // bytes, not files: one huge pair must not leave the workers idle.
    void readAhead(int idx) {
        const qint64 maxAheadBytes = qint64(threads) * 256 * 1024 * 1024;
        constexpr size_t kMaxPendingFiles = 512;
        while (ahead <= idx || (ahead < fileCount && inFlight < maxAheadBytes &&
                                pending.size() < kMaxPendingFiles && !work.isCancelled()))
            startHashes(ahead++);
    }

    // Hashing runs ahead of the loop on the workers; the loop consumes the results strictly in
    // walk order, so counts, progress and manifest contents are those of a one-file-at-a-time
    // pass, and a cancelled run stores only the hashes the loop reached. Progress counts the
    // bytes the loop has taken in, files being the second figure: a few large files dominate
    // the time, the many small ones barely show.
    void hashAndCompare() {
        qint64 bytesToHash = 0;
        for (int j = 0; j < fileCount; ++j)
            bytesToHash += bytesOf(slots[size_t(j)], sourceSide.walk.entries[j]);
        ProgressRate rate(bytesToHash, fileCount);
        QElapsedTimer clock;
        clock.start();
        qint64 bytesTaken = 0;
        for (int idx = 0; idx < fileCount && !plan.cancelled; ++idx) {
            if (work.isCancelled()) {
                plan.cancelled = true;
                break;
            }
            readAhead(idx);
            const Slot& slot = slots[size_t(idx)];
            const FileRef f = sourceSide.walk.entries[idx];
            const qint64 fileBytes = bytesOf(slot, f);
            inFlight -= fileBytes;
            if (slot.kind != Kind::Candidate) {
                countSettled(slot.kind, f);
                continue;
            }
            if (!hashedAhead) {
                rate.update(clock.elapsed(), bytesTaken, idx);
                bytesTaken += fileBytes;
                work.reportProgress(
                    90 * rate.percent() / 100,
                    QStringLiteral("计算哈希：%1，%2").arg(f.relPath.toString(), rate.text()));
            }
            compareCandidate(idx, slot);
        }
        // Hashes started beyond the point the loop reached are dropped unread. The workers end
        // here, and with them their read buffers, before the manifests are written.
        pool.waitForDone();
        pool.setExpiryTimeout(0);
        pool.setMaxThreadCount(0);
        slots = std::vector<Slot>();
        pending.clear();
        plan.shareableCount = quint32(plan.items.size());
    }

    void countSettled(Kind kind, const FileRef& f) {
        if (kind == Kind::Missing) {
            if (baseNotLocal.isEmpty() || !baseNotLocal.contains(f.relPath.toString()))
                ++plan.missingInBaseCount;
        } else if (kind == Kind::Different)
            ++plan.differentCount;
        else
            ++plan.alreadySharedCount;
    }

    // Both hashes of candidate idx (from the manifests or the workers) and the verdict: an
    // item of the plan, a different file or a failed hash. Sets plan.cancelled on a cancel.
    void compareCandidate(int idx, const Slot& slot) {
        const FileRef f = sourceSide.walk.entries[idx];
        const FileRef b = baseSide.walk.entries[slot.base];
        PendingHashes job;
        if (!pending.empty() && pending.front().index == idx) {
            job = std::move(pending.front());
            pending.pop_front();
        }
        if (slot.sourceFailed || (slot.sourceCached && slot.baseFailed)) {
            ++plan.hashFailedCount;
            return;
        }
        PairHash pair;
        if (job.pair.isValid() && !(work.cancel.requested() && f.size > 0))
            pair = job.pair.result();
        const bool paired = job.pair.isValid();
        job.pair = QFuture<PairHash>();
        Digest hs, hb;
        for (auto [file, index, cache, from, digest] :
             {std::tuple{
                  f, idx, &sourceSide.cache,
                  HashSource{slot.sourceCached, &job.source, paired ? &pair.version : nullptr},
                  &hs},
              std::tuple{b, slot.base, &baseSide.cache,
                         HashSource{slot.baseCached, &job.base, paired ? &pair.base : nullptr},
                         &hb}}) {
            if (!takeHash(file, index, *cache, from, work.cancel, &plan.cancelled, digest)) {
                if (!plan.cancelled)
                    ++plan.hashFailedCount;
                return;
            }
        }
        if (hs != hb) {
            ++plan.differentCount;
            return;
        }
        DedupItem item;
        item.file = idx;
        item.size = quint64(f.size);
        item.baseMtime = b.mtime;
        item.sourceSize = f.size;
        item.sourceMtime = f.mtime;
        item.sourceChangeTime = slot.sourceChange;
        item.baseChangeTime = slot.baseChange;
        plan.items.append(item);
        plan.bytesSaved += quint64(f.size);
    }

    void writeManifests() {
        if (candidates) {
            writeManifestCache(options.baseManifest, base, baseSide.cache, baseSide.walk.entries);
            writeManifestCache(options.sourceManifest, source, sourceSide.cache,
                               sourceSide.walk.entries);
            return;
        }
        // Nothing was compared: an existing manifest stays as it is; a missing one comes into
        // being, empty.
        for (const auto& [file, dir] :
             {std::pair{options.baseManifest, base}, std::pair{options.sourceManifest, source}})
            if (!file.isEmpty() && !entryExists(file))
                writeManifest(file, dir, Manifest());
    }

    const QString& source;
    const QString& base;
    const DedupOptions& options;
    const Work& work;
    int threads; // the pool's workers; the read-ahead's bound grows with them
    CacheUse cacheUse = CacheUse::Through; // of the walk-order hashing
    DedupPlan plan;
    QThreadPool pool;
    Side baseSide, sourceSide;
    int fileCount = 0;
    std::vector<Slot> slots;
    int candidates = 0;
    bool hashedAhead = false;          // every hash read in disk order before hashAndCompare
    std::deque<PendingHashes> pending; // in walk order
    int ahead = 0;                     // next file whose hashing may be started
    qint64 inFlight = 0; // bytes of hash jobs started for files the loop has not reached
};

} // namespace

DedupPlan analyzeDedup(const QString& source, const QString& base, const DedupOptions& options,
                       const Work& work) {
    return Analysis(source, base, options, work).run();
}

namespace {

// What became of one item; summed up in plan order afterwards.
struct ItemOutcome {
    bool linked = false;
    bool saved = false;
    bool busy = false;    // another program holds the version's file
    bool atLimit = false; // the base's file has all the links its file system allows
    QString error;
};

// One item whose base and version files passed their tests: both folders, reached from the
// trees' open roots, the file's name in them, its temporary names and the base file's identity.
struct Replacement {
    QAnyStringView relPath; // into the plan's files
    DirHandle sourceDir;
    DirHandle baseDir;
    QString name;
    QString newName;
    QString oldName; // Windows only; empty where a parked name would not fit
    PhysicalFile base;
    const QString* sourceRoot = nullptr;
    const QString* baseRoot = nullptr;
};

QString itemText(const Replacement& r, const QString& what) {
    return QStringLiteral("%1：%2").arg(r.relPath.toString(), what);
}

#ifdef Q_OS_WIN
constexpr quint32 kAlreadyExists = 183; // ERROR_ALREADY_EXISTS
#else
constexpr quint32 kAlreadyExists = EEXIST;
#endif

// Why the version's file could not be moved or replaced; a file another program holds is named
// as such and marked busy (a later run, once it is closed, links it).
QString versionFileError(const Replacement& r, quint32 code, ItemOutcome* out) {
    FsErrorKind kind = FsErrorKind::Other;
    const QString text = fileErrorText(r.sourceDir.childPath(r.name), code, &kind);
    out->busy = kind == FsErrorKind::Busy;
    return text;
}

// The link under newName, and that it is the base's file and not whatever now has that name.
bool linkBaseFile(const Replacement& r, ItemOutcome* out) {
    quint32 code = 0;
    bool made = linkAt(r.baseDir, r.name, r.sourceDir, r.newName, &code);
    // A name left by an earlier process of the same number: this process's name, so it goes.
    if (!made && code == kAlreadyExists && removeAt(r.sourceDir, r.newName))
        made = linkAt(r.baseDir, r.name, r.sourceDir, r.newName, &code);
    if (!made) {
        // At the limit nothing changed and nothing can: the version keeps its own copy.
        out->atLimit = fileErrorKind(code) == FsErrorKind::LinkLimit;
        out->error = itemText(
            r, out->atLimit ? linkLimitText(r.baseDir.childPath(r.name))
                            : QStringLiteral("创建硬链接失败：%1").arg(systemErrorText(code)));
        return false;
    }
    FileStatus status;
    FileIdentity linked;
    if (!statEntryAt(r.sourceDir, r.newName, &status, &linked, &code)) {
        removeAt(r.sourceDir, r.newName);
        out->error = itemText(r, QStringLiteral("读取文件身份失败：%1").arg(systemErrorText(code)));
        return false;
    }
    if (!status.isFile || status.isSymlink || !linked.valid || physicalFile(linked) != r.base) {
        removeAt(r.sourceDir, r.newName);
        out->error = itemText(r, QStringLiteral("硬链接校验失败：链接与目标不是同一文件"));
        return false;
    }
    return true;
}

// Steps 6 to 10 for one item, every call relative to the held folders. A folder that moved
// meanwhile fails the item even where the replacement itself went through: the file it
// replaced is no longer where the version has it.
void replaceByLink(const Replacement& r, ItemOutcome* out) {
    if (!linkBaseFile(r, out))
        return;
    quint32 code = 0;
#ifdef Q_OS_WIN
    if (!r.oldName.isEmpty()) {
        if (!renameAt(r.sourceDir, r.name, r.oldName, true, &code)) {
            out->error = QStringLiteral("无法移走原文件 %1：%2")
                             .arg(r.relPath.toString(), versionFileError(r, code, out));
            removeAt(r.sourceDir, r.newName);
            return;
        }
        if (!renameAt(r.sourceDir, r.newName, r.name, true, &code)) {
            renameAt(r.sourceDir, r.oldName, r.name, true);
            removeAt(r.sourceDir, r.newName);
            out->error = QStringLiteral("替换文件失败 %1：%2")
                             .arg(r.relPath.toString(), versionFileError(r, code, out));
            return;
        }
        clearReadOnlyAt(r.sourceDir, r.oldName);
        removeAt(r.sourceDir, r.oldName);
    } else
#endif
        // POSIX rename(2) replaces the version's file by the link in one atomic step: the path
        // names the old file or the link, never nothing, and a crash leaves at most the link under
        // newName beside the untouched file, which recovery removes. Parking the old file first
        // only adds a rename and a delete here. Windows keeps the park step where the parked name
        // fits: there a replacing move is refused for read-only or open targets and its atomicity
        // is not promised.
        if (!renameAt(r.sourceDir, r.newName, r.name, true, &code)) {
            removeAt(r.sourceDir, r.newName);
            out->error = QStringLiteral("替换文件失败 %1：%2")
                             .arg(r.relPath.toString(), versionFileError(r, code, out));
            return;
        }
    QString moved;
    if (!foldersInPlace(r.sourceDir, r.baseDir, *r.sourceRoot, *r.baseRoot, &moved)) {
        out->error = itemText(r, moved);
        return;
    }
    out->linked = true;
    out->saved = true;
}

// Below this many items the renames run on the task's own thread, one item after the other.
constexpr qsizetype kParallelApplyItems = 64;

// Size and time of a regular file (not a link), the same figures the walk reads, and its
// identity; false for anything else.
bool fileAt(const DirHandle& dir, const QString& name, qint64 size, qint64 mtime,
            FileIdentity* identity) {
    FileStatus status;
    return statEntryAt(dir, name, &status, identity) && status.exists && status.isFile &&
           !status.isSymlink && status.size == size && status.mtimeMs == mtime && identity->valid;
}

} // namespace

DedupApplyResult applyDedup(const DedupPlan& plan, const Work& work) {
    DedupApplyResult result;
    if (!plan.error.isEmpty()) {
        result.error = plan.error;
        return result;
    }
    const qsizetype count = plan.items.size();
    const qsizetype total = std::max<qsizetype>(count, 1);
    // Every write goes through folders opened from the two roots: nothing outside them is
    // reached, whatever is swapped in while this runs.
    FolderChain sourceFolders, baseFolders;
    if (count > 0 && (!sourceFolders.open(plan.sourceDir, &result.error) ||
                      !baseFolders.open(plan.baseDir, &result.error)))
        return result;
    std::vector<ItemOutcome> outcomes(static_cast<size_t>(count));
    // Each replacement mostly waits on the file system; several items in flight overlap those
    // waits. Items are started in plan order and a started item always runs to its end, so
    // a cancelled run has changed exactly the items it reported, as a one-by-one run would.
    QThreadPool pool;
    const bool parallel = count >= kParallelApplyItems;
    const int threads = kApplyThreads;
    pool.setMaxThreadCount(threads);
    QSemaphore window(2 * threads);
    qsizetype reached = 0;
    // Files this apply links to or renames: that moves their change times, which then no longer
    // tell of someone else's change (a tree may hold one file under several paths). Marked
    // before an item is handed to a worker, so later checks on this thread see the mark.
    QSet<PhysicalFile> touched;
    const auto changedSince = [&](const FileIdentity& now, qint64 changeTime) {
        return now.changeTime != changeTime && !touched.contains(physicalFile(now));
    };
    for (qsizetype idx = 0; idx < count; ++idx) {
        const DedupItem& item = plan.items[idx];
        const QAnyStringView rel = plan.relPath(item);
        if (work.isCancelled()) {
            result.cancelled = true;
            break;
        }
        reached = idx + 1;
        work.reportProgress(int(90 + 10 * (idx + 1) / total),
                            QStringLiteral("建立硬链接：%1").arg(rel.toString()));
        ItemOutcome& out = outcomes[size_t(idx)];
        FileIdentity baseNow, sourceNow;
        Replacement r;
        r.relPath = rel;
        r.sourceRoot = &plan.sourceDir;
        r.baseRoot = &plan.baseDir;
        QString baseName, folderError;
        if (!sourceFolders.folderOf(rel, &r.sourceDir, &r.name, &folderError) ||
            !baseFolders.folderOf(rel, &r.baseDir, &baseName, &folderError) ||
            !foldersInPlace(r.sourceDir, r.baseDir, plan.sourceDir, plan.baseDir, &folderError)) {
            out.error = QStringLiteral("%1：%2").arg(rel.toString(), folderError);
            continue;
        }
        if (!fileAt(r.baseDir, r.name, qint64(item.size), item.baseMtime, &baseNow)) {
            out.error = QStringLiteral("基准文件已变化：%1").arg(rel.toString());
            continue;
        }
        FileStatus sourceStatus;
        const bool sourceRead = statEntryAt(r.sourceDir, r.name, &sourceStatus, &sourceNow) &&
                                sourceStatus.isFile && !sourceStatus.isSymlink;
        if (sourceRead && sameIdentity(sourceNow, baseNow)) {
            out.linked = true;
            continue;
        }
        if (changedSince(baseNow, item.baseChangeTime)) {
            out.error = QStringLiteral("基准文件已变化：%1").arg(rel.toString());
            continue;
        }
        // The version's file must still be the one whose hash matched.
        if (!sourceRead || changedSince(sourceNow, item.sourceChangeTime) ||
            sourceStatus.size != item.sourceSize || sourceStatus.mtimeMs != item.sourceMtime) {
            out.error = QStringLiteral("版本文件已变化：%1").arg(rel.toString());
            continue;
        }
        touched.insert(physicalFile(baseNow));
        touched.insert(physicalFile(sourceNow));
        r.base = physicalFile(baseNow);
        r.newName = temporaryName(r.name, QStringLiteral("dedup-new"));
#ifdef Q_OS_WIN
        // A parked original must keep a name recovery can put back: where the long temporary
        // name would not fit, the link replaces the file in one move instead.
        r.oldName = dedupTempName(r.name, QStringLiteral("dedup-old"));
        if (!nameFits(r.oldName))
            r.oldName.clear();
#endif
        if (!parallel) {
            replaceByLink(r, &out);
            continue;
        }
        window.acquire();
        pool.start([r = std::move(r), &out, &window] {
            replaceByLink(r, &out);
            window.release();
        });
    }
    pool.waitForDone();
    for (qsizetype idx = 0; idx < reached; ++idx) {
        const ItemOutcome& out = outcomes[size_t(idx)];
        if (out.linked) {
            ++result.linkedCount;
            if (out.saved)
                result.bytesSaved += plan.items[idx].size;
        } else if (out.atLimit) {
            ++result.linkLimitCount;
            result.skipped.append(out.error);
        } else {
            ++result.failedCount;
            result.busyCount += out.busy ? 1 : 0;
            result.errors.append(out.error);
        }
    }
    result.ok = !result.cancelled && result.failedCount == 0;
    return result;
}
