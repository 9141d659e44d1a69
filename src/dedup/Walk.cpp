#include "dedup/Walk.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <type_traits>

namespace {

QString normalizedPattern(const QString& pattern) {
    QString p = pattern.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.toLower();
}

bool matchesNormalized(const QString& path, const QString& p) {
    static const QString dirRule = QStringLiteral("/**");
    static const QString anyDepth = QStringLiteral("**/");
    if (p.endsWith(dirRule)) {
        const QStringView prefix = QStringView(p).chopped(3);
        return path == prefix || (path.startsWith(prefix) && path.size() > prefix.size() &&
                                  path.at(prefix.size()) == QLatin1Char('/'));
    }
    if (p.startsWith(anyDepth)) {
        const QStringView suffix = QStringView(p).mid(3);
        return path == suffix || (path.endsWith(suffix) && path.size() > suffix.size() &&
                                  path.at(path.size() - suffix.size() - 1) == QLatin1Char('/'));
    }
    return wildcardMatch(path, p);
}

} // namespace

bool wildcardMatch(const QString& text, const QString& pattern) {
    qsizetype t = 0, p = 0;
    qsizetype starP = -1, starT = 0;
    const qsizetype tn = text.size(), pn = pattern.size();
    while (t < tn) {
        if (p < pn && pattern.at(p) == QLatin1Char('*')) {
            starP = p++;
            starT = t;
        } else if (p < pn && (pattern.at(p) == QLatin1Char('?') || pattern.at(p) == text.at(t))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pn && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pn;
}

namespace {

// The rules in the form matchesNormalized takes, blank ones left out.
QStringList normalizedPatterns(const QStringList& patterns) {
    QStringList normalized;
    for (const QString& raw : patterns) {
        QString p = normalizedPattern(raw);
        if (!p.isEmpty())
            normalized.append(std::move(p));
    }
    return normalized;
}

bool excludedByNormalized(const QString& relPath, const QStringList& normalized) {
    if (normalized.isEmpty())
        return false;
    QString path = relPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path = path.toLower();
    qsizetype lead = 0;
    while (lead < path.size() && path.at(lead) == QLatin1Char('/'))
        ++lead;
    path.remove(0, lead);
    for (const QString& p : normalized) {
        if (matchesNormalized(path, p))
            return true;
    }
    return false;
}

} // namespace

bool isExcluded(const QString& relPath, const QStringList& patterns) {
    return excludedByNormalized(relPath, normalizedPatterns(patterns));
}

namespace {
// Large enough that a list of a big tree has few chunks, small enough that the last one's spare
// room does not matter; a path longer than this gets a chunk of its own.
constexpr qsizetype kChunkChars = 0xffff;

// Room for n more characters in the last chunk of chunks, a new chunk when it is full.
template <typename Text> Text& chunkFor(QList<Text>& chunks, qsizetype n) {
    if (chunks.isEmpty() || (!chunks.last().isEmpty() && chunks.last().size() + n > kChunkChars))
        chunks.append(Text());
    Text& chunk = chunks.last();
    if (chunk.capacity() < chunk.size() + n) {
        // A small list grows by doubling; once one chunk is full, the next is taken whole.
        const qsizetype grown =
            chunks.size() > 1 ? kChunkChars : std::max<qsizetype>(256, 2 * chunk.capacity());
        chunk.reserve(std::max(chunk.size() + n, std::min(kChunkChars, grown)));
    }
    return chunk;
}

bool fitsLatin1(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

} // namespace

void FileList::append(QAnyStringView relPath, qint64 size, qint64 mtime) {
    QString utf8Copy; // a UTF-8 view is read through a copy (only callers' literals are UTF-8)
    relPath.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            if (fitsLatin1(view)) {
                QByteArray& chunk = chunkFor(narrow_, view.size());
                records_.append(Record{size, mtime,
                                       quint32(narrow_.size() - 1) << 16 | quint32(chunk.size()),
                                       quint32(view.size())});
                for (const QChar c : view)
                    chunk.append(char(c.unicode()));
            } else {
                QString& chunk = chunkFor(wide_, view.size());
                records_.append(Record{size, mtime,
                                       quint32(wide_.size() - 1) << 16 | quint32(chunk.size()),
                                       quint32(view.size()) | kWide});
                chunk.append(view);
            }
        } else if constexpr (std::is_same_v<decltype(view), QLatin1StringView>) {
            QByteArray& chunk = chunkFor(narrow_, view.size());
            records_.append(Record{size, mtime,
                                   quint32(narrow_.size() - 1) << 16 | quint32(chunk.size()),
                                   quint32(view.size())});
            chunk.append(view.data(), view.size());
        } else {
            utf8Copy = QString::fromUtf8(view.data(), view.size());
        }
    });
    if (!utf8Copy.isNull())
        append(QStringView(utf8Copy), size, mtime);
}

void FileList::append(const FileList& other, qsizetype from, qsizetype to) {
    if (&other == this) {
        const FileList before = other; // keeps the texts the views point into
        append(before, from, to);
        return;
    }
    if (to < 0)
        to = other.size();
    for (qsizetype i = from; i < to; ++i) {
        const FileRef f = other[i];
        append(f.relPath, f.size, f.mtime);
    }
}

void FileList::squeeze() {
    if (!narrow_.isEmpty())
        narrow_.last().squeeze();
    if (!wide_.isEmpty())
        wide_.last().squeeze();
    narrow_.squeeze();
    wide_.squeeze();
    records_.squeeze();
}

namespace {

// FNV-1a over the UTF-16 code units, so a path hashes alike in either form, then mixed so
// that the high bits reach the low ones the table uses.
size_t pathHash(QAnyStringView path) {
    QString utf8Copy;
    return path.visit([&](auto view) -> size_t {
        if constexpr (std::is_same_v<decltype(view), QStringView> ||
                      std::is_same_v<decltype(view), QLatin1StringView>) {
            quint64 h = 14695981039346656037ull;
            for (const auto c : view) {
                h ^= QChar(c).unicode();
                h *= 1099511628211ull;
            }
            h ^= h >> 32;
            h *= 0xd6e8feb86659fd93ull;
            h ^= h >> 32;
            return size_t(h);
        } else {
            utf8Copy = QString::fromUtf8(view.data(), view.size());
            return pathHash(QStringView(utf8Copy));
        }
    });
}

} // namespace

FileIndex::FileIndex(const FileList& files) : files_(&files) {
    size_t capacity = 16;
    while (capacity < size_t(files.size()) * 2)
        capacity <<= 1;
    slots_.assign(capacity, -1);
    mask_ = capacity - 1;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QAnyStringView path = files.relPath(i);
        size_t h = pathHash(path) & mask_;
        while (slots_[h] >= 0 && files.relPath(slots_[h]) != path)
            h = (h + 1) & mask_;
        slots_[h] = qint32(i); // a repeated path (not from a walk) finds its last file
    }
}

int FileIndex::find(QAnyStringView relPath) const {
    if (slots_.empty())
        return -1;
    for (size_t h = pathHash(relPath) & mask_;; h = (h + 1) & mask_) {
        const qint32 slot = slots_[h];
        if (slot < 0 || files_->relPath(slot) == relPath)
            return slot;
    }
}

QString WalkResult::absolutePath(qsizetype i) const {
    return QDir::toNativeSeparators(joinedPath(rootPrefix, entries.relPath(i)));
}

FileEntry WalkResult::entry(qsizetype i) const {
    const FileRef f = entries[i];
    return {f.relPath.toString(), absolutePath(i), f.size, f.mtime};
}

QList<FileEntry> WalkResult::toEntries() const {
    QList<FileEntry> all;
    all.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        all.append(entry(i));
    return all;
}

WalkResult walkFiles(const QString& root, const QStringList& patterns, CancelToken cancel) {
    return walkFiles(root, patterns, cancel, nullptr);
}

namespace {

// Names that an interrupted apply or link breaking leaves.
bool hasTemporaryMark(QStringView name) {
    // Every mark holds a '-', which few names do: one fast scan first.
    if (!name.contains(QLatin1Char('-')))
        return false;
    return name.contains(QLatin1String(".dedup-old-")) ||
           name.contains(QLatin1String(".dedup-new-")) || name.contains(QLatin1String(".unlink-"));
}

QString unreadable(const QString& path, quint32 code) {
    return QStringLiteral("无法读取目录 %1：%2").arg(displayPath(path), systemErrorText(code));
}

// What a walk does with one entry of a folder's listing.
enum class Listed { Skip, Folder, File, NotLocal, Cancelled };

// The rules both walks keep: no symbolic links, no hidden entries, no excluded files, files
// whose data is not on disk apart; seeing a temporary's name is noted. rel is the file's
// relative path, made only where needed (excludes, a not-local file, or wanted).
struct EntryRules {
    const QStringList& patterns;
    const CancelToken& cancel;
    std::atomic_bool& sawTemporaries;
    const QString& relDir;
    // No mark holds a slash, so none spans the folder part and the name.
    const bool markedDir = hasTemporaryMark(relDir);

    Listed classify(const DirEntry& e, bool wantPath, QString* rel) const {
        const FileStatus& st = e.status;
        // Temporaries of names too long for a suffix (hidden ones on POSIX).
        if (st.isFile && !st.isSymlink && e.name.startsWith(QLatin1String(".qd-")))
            sawTemporaries = true;
        if (st.isSymlink || st.isHidden)
            return Listed::Skip;
        if (st.isDir)
            return Listed::Folder;
        if (!st.isFile)
            return Listed::Skip;
        if (cancel.requested())
            return Listed::Cancelled;
        if (markedDir || hasTemporaryMark(e.name))
            sawTemporaries = true;
        if (wantPath || !patterns.isEmpty() || st.notLocal)
            *rel = joinedPath(relDir, e.name);
        if (excludedByNormalized(*rel, patterns))
            return Listed::Skip;
        return st.notLocal ? Listed::NotLocal : Listed::File;
    }
};

// Lists the tree the way QDirIterator(root, Files | NoSymLinks, Subdirectories) does, in its
// order (directory order, a subdirectory's files where the subdirectory is met), from one
// directory read per directory. Subdirectories are listed on workers and their pieces joined in
// place, so the order stays that of a one-directory-at-a-time walk. A cancel request stops every
// piece at its next file; the joined result then ends at the first piece that stopped, which is
// what a one-at-a-time walk would have found before it looked at the flag.
// Every folder is opened from its open parent (see DirHandle), so a link swapped in during the
// walk is never entered and the depth is not bounded by the length of a path. A folder that cannot
// be read is named in the result's error, not passed over in silence.
struct Piece {
    FileList entries;
    QStringList notLocal;
    quint64 bytes = 0;
    bool cancelled = false;
    QString error;
};

struct TreeLister {
    TreeLister(const QStringList& p, CancelToken c) : patterns(normalizedPatterns(p)), cancel(c) {
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 8));
    }
    // Normalised once per walk, not once per file.
    const QStringList patterns;
    const CancelToken cancel;
    std::atomic_bool sawTemporaries{false};
    QThreadPool pool;

    Piece listChild(const DirHandle& parent, const QString& name, const QString& absDir,
                    const QString& relDir) {
        DirHandle dir;
        quint32 code = 0;
        if (!openSubdirectory(parent, name, &dir, &code)) {
            Piece piece;
            piece.error = unreadable(absDir, code);
            return piece;
        }
        return list(dir, absDir, relDir);
    }

    Piece list(const DirHandle& dir, const QString& absDir, const QString& relDir) {
        Piece piece;
        QList<DirEntry> entries;
        quint32 code = 0;
        if (!listDirectory(dir, &entries, &code)) {
            piece.error = unreadable(absDir, code);
            return piece;
        }
        // Files of this directory up to each subdirectory, then that subdirectory's piece.
        QList<QPair<qsizetype, QFuture<Piece>>> children;
        const EntryRules rules{patterns, cancel, sawTemporaries, relDir};
        for (const DirEntry& e : std::as_const(entries)) {
            QString rel;
            const Listed kind = rules.classify(e, true, &rel);
            if (kind == Listed::Folder) {
                children.append({piece.entries.size(),
                                 QtConcurrent::run(&pool, [this, dir, name = e.name,
                                                           a = absDir + e.name + QLatin1Char('/'),
                                                           r = relDir + e.name + QLatin1Char('/')] {
                                     return listChild(dir, name, a, r);
                                 })});
            } else if (kind == Listed::Cancelled) {
                piece.cancelled = true;
                break;
            } else if (kind == Listed::NotLocal) {
                piece.notLocal.append(rel);
            } else if (kind == Listed::File) {
                piece.bytes += quint64(e.status.size);
                piece.entries.append(rel, e.status.size, e.status.mtimeMs);
            }
        }
        // The listing is not needed while the subdirectories' pieces are waited for (every
        // directory of a large tree may be waiting at once).
        entries = QList<DirEntry>();
        if (children.isEmpty())
            return piece;
        Piece joined;
        QList<Piece> pieces;
        pieces.reserve(children.size());
        qsizetype total = piece.entries.size();
        for (auto& child : children) {
            pieces.append(child.second.takeResult());
            total += pieces.last().entries.size();
        }
        // Each child's files are copied over and its list let go at once, so the texts are
        // never held twice.
        joined.entries.reserve(total);
        qsizetype taken = 0;
        const auto takeOwn = [&](qsizetype upTo) {
            for (; taken < upTo; ++taken) {
                const FileRef f = piece.entries[taken];
                joined.bytes += quint64(f.size);
                joined.entries.append(f.relPath, f.size, f.mtime);
            }
        };
        for (qsizetype c = 0; c < children.size() && !joined.cancelled; ++c) {
            takeOwn(children[c].first);
            Piece& child = pieces[c];
            if (joined.error.isEmpty())
                joined.error = child.error;
            joined.bytes += child.bytes;
            joined.notLocal += child.notLocal;
            joined.entries.append(child.entries);
            child.entries = FileList();
            joined.cancelled = child.cancelled;
        }
        joined.notLocal += piece.notLocal;
        if (!joined.cancelled) {
            takeOwn(piece.entries.size());
            joined.cancelled = piece.cancelled;
        }
        if (joined.error.isEmpty())
            joined.error = piece.error;
        return joined;
    }
};

// The same rules without the order: no folder waits for another. Each folder's task lists it,
// hands its files to the visitor and queues its subfolders; the caller waits until no task is
// left, so every worker stays busy to the end of the tree. Of several unreadable folders the one
// whose relative path sorts first is named (the order the tasks ran in is open).
struct TreeVisit {
    TreeVisit(const QStringList& p, CancelToken c, const FolderVisitor& v)
        : patterns(normalizedPatterns(p)), cancel(c), visit(v) {
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 8));
    }
    const QStringList patterns;
    const CancelToken cancel;
    const FolderVisitor& visit;
    std::atomic_bool sawTemporaries{false};

    QMutex mutex; // guards what follows
    QWaitCondition idle;
    int open = 0;
    quint64 bytes = 0;
    qsizetype files = 0;
    QStringList notLocal;
    bool cancelled = false;
    QString error, errorAt;

    QThreadPool pool; // last: its tasks are finished before the members above go

    void run(const DirHandle& root, const QString& absRoot) {
        {
            QMutexLocker lock(&mutex);
            ++open;
        }
        folder(root, absRoot, QString());
        QMutexLocker lock(&mutex);
        while (open > 0)
            idle.wait(&mutex);
    }

    void fail(const QString& relDir, const QString& text) {
        QMutexLocker lock(&mutex);
        if (error.isEmpty() || relDir < errorAt) {
            error = text;
            errorAt = relDir;
        }
    }

    void child(const DirHandle& parent, const QString& name, const QString& absDir,
               const QString& relDir) {
        {
            QMutexLocker lock(&mutex);
            ++open;
        }
        pool.start([this, parent, name, absDir, relDir] {
            DirHandle dir;
            quint32 code = 0;
            if (openSubdirectory(parent, name, &dir, &code))
                folder(dir, absDir, relDir);
            else
                done(relDir, unreadable(absDir, code));
        });
    }

    // Lists one folder (the task's count is open until done).
    void folder(const DirHandle& dir, const QString& absDir, const QString& relDir) {
        QList<DirEntry> entries;
        quint32 code = 0;
        if (!listDirectory(dir, &entries, &code, FolderDetail::KindOnly))
            return done(relDir, unreadable(absDir, code));
        const EntryRules rules{patterns, cancel, sawTemporaries, relDir};
        // The files handed on are moved to the front of the listing itself: no second list.
        qsizetype kept = 0;
        QStringList away;
        quint64 sum = 0;
        bool stopped = false;
        for (DirEntry& e : entries) {
            QString rel;
            const Listed kind = rules.classify(e, false, &rel);
            if (kind == Listed::Folder) {
                child(dir, e.name, absDir + e.name + QLatin1Char('/'),
                      relDir + e.name + QLatin1Char('/'));
            } else if (kind == Listed::Cancelled) {
                stopped = true;
                break;
            } else if (kind == Listed::NotLocal) {
                away.append(rel);
            } else if (kind == Listed::File) {
                sum += quint64(e.status.size);
                if (&entries[kept] != &e)
                    entries[kept] = std::move(e);
                ++kept;
            }
        }
        entries.resize(kept);
        if (kept > 0)
            visit({absDir, relDir, entries});
        QMutexLocker lock(&mutex);
        bytes += sum;
        files += kept;
        notLocal += away;
        cancelled = cancelled || stopped;
        finishLocked();
    }

    void done(const QString& relDir, const QString& text) {
        fail(relDir, text);
        QMutexLocker lock(&mutex);
        finishLocked();
    }

    void finishLocked() {
        if (--open == 0)
            idle.wakeAll();
    }
};

} // namespace

QString joinedPath(QStringView head, QAnyStringView tail) {
    QString out;
    out.reserve(head.size() + tail.size());
    out.append(head);
    tail.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView> ||
                      std::is_same_v<decltype(view), QLatin1StringView>)
            out.append(view);
        else
            out.append(QString::fromUtf8(view.data(), view.size()));
    });
    return out;
}

QString walkRootPrefix(const QString& root) {
    QString absRoot = QDir::fromNativeSeparators(root);
    if (!absRoot.endsWith(QLatin1Char('/')))
        absRoot += QLatin1Char('/');
    return absRoot;
}

namespace {

// The start of both walks: the root's prefix set, and the root open or the error set.
bool openWalkRoot(const QString& root, WalkResult* result, DirHandle* dir) {
    result->rootPrefix = walkRootPrefix(root);
    if (openDirectory(root, dir))
        return true;
    result->error = QStringLiteral("目录不存在：%1").arg(displayPath(root));
    return false;
}

} // namespace

WalkResult walkFiles(const QString& root, const QStringList& patterns, CancelToken cancel,
                     bool* sawDedupTemporaries) {
    WalkResult result;
    DirHandle dir;
    if (!openWalkRoot(root, &result, &dir))
        return result;
    TreeLister lister(patterns, cancel);
    Piece all = lister.list(dir, result.rootPrefix, QString());
    result.error = std::move(all.error);
    result.entries = std::move(all.entries);
    result.entries.squeeze();
    result.notLocal = std::move(all.notLocal);
    result.totalBytes = all.bytes;
    result.fileCount = int(result.entries.size());
    result.cancelled = all.cancelled;
    if (sawDedupTemporaries && lister.sawTemporaries)
        *sawDedupTemporaries = true;
    return result;
}

WalkResult visitFiles(const QString& root, const QStringList& patterns, CancelToken cancel,
                      const FolderVisitor& visit, bool* sawDedupTemporaries) {
    WalkResult result;
    DirHandle dir;
    if (!openWalkRoot(root, &result, &dir))
        return result;
    TreeVisit tree(patterns, cancel, visit);
    tree.run(dir, result.rootPrefix);
    result.error = tree.error;
    result.notLocal = tree.notLocal;
    result.totalBytes = tree.bytes;
    result.fileCount = int(tree.files);
    result.cancelled = tree.cancelled;
    if (sawDedupTemporaries && tree.sawTemporaries)
        *sawDedupTemporaries = true;
    return result;
}

// The reference walk the fast one must equal (kept for the tests).
WalkResult walkFilesWithIterator(const QString& root, const QStringList& patterns,
                                 CancelToken cancel) {
    WalkResult result;
    result.rootPrefix = walkRootPrefix(root);
    if (!QFileInfo(root).isDir()) {
        result.error = QStringLiteral("目录不存在：%1").arg(root);
        return result;
    }
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (cancel.requested()) {
            result.cancelled = true;
            break;
        }
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString path = info.filePath();
        QString rel = relativePath(root, path);
        if (isExcluded(rel, patterns))
            continue;
        result.totalBytes += quint64(info.size());
        ++result.fileCount;
        result.entries.append(rel, info.size(), info.lastModified().toMSecsSinceEpoch());
    }
    return result;
}
