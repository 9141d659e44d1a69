#include "dedup/Walk.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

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

WalkResult walkFiles(const QString& root, const QStringList& patterns,
                     const std::atomic_bool* cancelFlag) {
    return walkFiles(root, patterns, cancelFlag, nullptr);
}

namespace {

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
    QList<FileEntry> entries;
    quint64 bytes = 0;
    bool cancelled = false;
    QString error;
};

struct TreeLister {
    TreeLister(const QStringList& p, const std::atomic_bool* c, bool a)
        : patterns(normalizedPatterns(p)), cancelFlag(c), absolutePaths(a) {
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 8));
    }
    // Normalised once per walk, not once per file.
    const QStringList patterns;
    const std::atomic_bool* cancelFlag;
    const bool absolutePaths;
    std::atomic_bool sawTemporaries{false};
    QThreadPool pool;

    static QString unreadable(const QString& path, quint32 code) {
        return QStringLiteral("无法读取目录 %1：%2").arg(displayPath(path), systemErrorText(code));
    }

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
        for (const DirEntry& e : std::as_const(entries)) {
            const FileStatus& st = e.status;
            if (st.isSymlink || st.isHidden)
                continue;
            if (st.isDir) {
                children.append({piece.entries.size(),
                                 QtConcurrent::run(&pool, [this, dir, name = e.name,
                                                           a = absDir + e.name + QLatin1Char('/'),
                                                           r = relDir + e.name + QLatin1Char('/')] {
                                     return listChild(dir, name, a, r);
                                 })});
                continue;
            }
            if (!st.isFile)
                continue;
            if (cancelFlag && cancelFlag->load()) {
                piece.cancelled = true;
                break;
            }
            QString rel = joinedPath(relDir, e.name);
            if (rel.contains(QLatin1String(".dedup-old-")) ||
                rel.contains(QLatin1String(".dedup-new-")) ||
                rel.contains(QLatin1String(".unlink-")))
                sawTemporaries = true;
            if (excludedByNormalized(rel, patterns))
                continue;
            FileEntry entry;
            if (absolutePaths)
                entry.absPath = QDir::toNativeSeparators(joinedPath(absDir, e.name));
            entry.relPath = std::move(rel);
            entry.size = st.size;
            entry.mtime = st.mtimeMs;
            piece.bytes += quint64(entry.size);
            piece.entries.append(std::move(entry));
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
        joined.entries.reserve(total);
        qsizetype taken = 0;
        const auto takeOwn = [&](qsizetype upTo) {
            for (; taken < upTo; ++taken) {
                joined.bytes += quint64(piece.entries[taken].size);
                joined.entries.append(std::move(piece.entries[taken]));
            }
        };
        for (qsizetype c = 0; c < children.size() && !joined.cancelled; ++c) {
            takeOwn(children[c].first);
            Piece& child = pieces[c];
            if (joined.error.isEmpty())
                joined.error = child.error;
            joined.bytes += child.bytes;
            for (FileEntry& entry : child.entries)
                joined.entries.append(std::move(entry));
            child.entries = QList<FileEntry>();
            joined.cancelled = child.cancelled;
        }
        if (!joined.cancelled) {
            takeOwn(piece.entries.size());
            joined.cancelled = piece.cancelled;
        }
        if (joined.error.isEmpty())
            joined.error = piece.error;
        return joined;
    }
};

} // namespace

QString joinedPath(const QString& head, const QString& tail) {
    QString out;
    out.reserve(head.size() + tail.size());
    out.append(head).append(tail);
    return out;
}

QString walkRootPrefix(const QString& root) {
    QString absRoot = QDir::fromNativeSeparators(root);
    if (!absRoot.endsWith(QLatin1Char('/')))
        absRoot += QLatin1Char('/');
    return absRoot;
}

WalkResult walkFiles(const QString& root, const QStringList& patterns,
                     const std::atomic_bool* cancelFlag, bool* sawDedupTemporaries,
                     bool absolutePaths) {
    WalkResult result;
    DirHandle dir;
    if (!openDirectory(root, &dir)) {
        result.error = QStringLiteral("目录不存在：%1").arg(displayPath(root));
        return result;
    }
    TreeLister lister(patterns, cancelFlag, absolutePaths);
    Piece all = lister.list(dir, walkRootPrefix(root), QString());
    result.error = std::move(all.error);
    result.entries = std::move(all.entries);
    result.totalBytes = all.bytes;
    result.fileCount = int(result.entries.size());
    result.cancelled = all.cancelled;
    if (sawDedupTemporaries && lister.sawTemporaries)
        *sawDedupTemporaries = true;
    return result;
}

// The reference walk the fast one must equal (kept for the tests).
WalkResult walkFilesWithIterator(const QString& root, const QStringList& patterns,
                                 const std::atomic_bool* cancelFlag) {
    WalkResult result;
    if (!QFileInfo(root).isDir()) {
        result.error = QStringLiteral("目录不存在：%1").arg(root);
        return result;
    }
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (cancelFlag && cancelFlag->load()) {
            result.cancelled = true;
            break;
        }
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString path = info.filePath();
        QString rel = relativePath(root, path);
        if (isExcluded(rel, patterns))
            continue;
        FileEntry entry;
        entry.relPath = std::move(rel);
        entry.absPath = QDir::toNativeSeparators(path);
        entry.size = info.size();
        entry.mtime = info.lastModified().toMSecsSinceEpoch();
        result.totalBytes += quint64(entry.size);
        ++result.fileCount;
        result.entries.append(std::move(entry));
    }
    return result;
}
