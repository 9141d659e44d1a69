/*
 * Walks a save folder into a flat listing and works from that listing to copy the folder or
 * compare it with another. Folders are held as open handles in one array in which a parent
 * precedes its children, and files and subfolders refer to their folder by index. The copy builds
 * a second array of target folders under the same indices, so one index finds both sides. The
 * comparison lists both folders, matches their sorted names and sizes, and reads bytes once those
 * agree.
 */
#include "saves/SaveCopy.h"

#include "fs/Paths.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr qint64 kChunk = 1 << 20;

QString joined(const QString& rel, const QString& name) {
    return rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
}

QString unreadable(const QString& path, quint32 code) {
    return QStringLiteral("无法读取目录 %1：%2").arg(displayPath(path), systemErrorText(code));
}

bool listBelow(int index, SaveTree* tree, QString* error) {
    // Copied out, not referenced: the appends below can reallocate tree->dirs while this folder is
    // still being walked.
    const DirHandle dir = tree->dirs[index].handle;
    const QString rel = tree->dirs[index].rel;
    QList<DirEntry> entries;
    quint32 code = 0;
    if (!listDirectory(dir, &entries, &code)) {
        *error = unreadable(dir.path(), code);
        return false;
    }
    // A stable order: copies and checks go the same way every time.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    for (const DirEntry& entry : std::as_const(entries)) {
        const FileStatus& st = entry.status;
        if (st.isSymlink)
            continue;
        if (st.isFile) {
            tree->files.append({index, entry.name, joined(rel, entry.name), st.size, st.mtimeMs});
            tree->bytes += st.size;
        } else if (st.isDir) {
            DirHandle child;
            if (!openSubdirectory(dir, entry.name, &child, &code)) {
                *error = unreadable(dir.childPath(entry.name), code);
                return false;
            }
            // Appended before the descent, so the child's index is the last one and its own
            // children land behind it.
            tree->dirs.append({index, entry.name, joined(rel, entry.name), child});
            if (!listBelow(int(tree->dirs.size() - 1), tree, error))
                return false;
        }
    }
    return true;
}

enum class Bytes { Same, Different, Unreadable, Cancelled };

// Reads both files side by side in 1 MiB chunks. keepGoing gets the bytes of one side after a
// chunk has matched: a 2.5 MiB pair calls it with 1048576, 1048576 and 524288.
Bytes compareFiles(const DirHandle& dirA, const DirHandle& dirB, const QString& name,
                   const std::function<bool(qint64)>& keepGoing) {
    QFile a;
    QFile b;
    if (!openRegularFileIn(dirA, name, &a) || !openRegularFileIn(dirB, name, &b))
        return Bytes::Unreadable;
    if (a.size() != b.size())
        return Bytes::Different;
    for (;;) {
        const QByteArray left = a.read(kChunk);
        const QByteArray right = b.read(kChunk);
        if (left != right)
            return Bytes::Different;
        // A read error also returns an empty array, so an empty pair counts as Same only when both
        // files are at their end.
        if (left.isEmpty())
            return a.atEnd() && b.atEnd() ? Bytes::Same : Bytes::Unreadable;
        if (keepGoing && !keepGoing(left.size()))
            return Bytes::Cancelled;
    }
}

// The listing as comparable keys: folders and files by relative path, files with their size.
QStringList shape(const SaveTree& tree) {
    QStringList keys;
    // Starts behind the root, whose path is empty. The trailing slash keeps a folder "a" apart
    // from a file "a"; a file "a" of 120 bytes becomes "a", a line feed and "120".
    for (qsizetype i = 1; i < tree.dirs.size(); ++i)
        keys.append(tree.dirs[i].rel + QLatin1Char('/'));
    for (const SaveTree::File& f : tree.files)
        keys.append(f.rel + QLatin1Char('\n') + QString::number(f.size));
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

bool listSaveTree(const DirHandle& root, SaveTree* tree, QString* error) {
    *tree = SaveTree();
    tree->dirs.append({-1, QString(), QString(), root});
    return listBelow(0, tree, error);
}

bool copySaveTree(const SaveTree& tree, const DirHandle& target, bool flush,
                  const std::function<bool(const SaveTree::File&)>& afterFile, QString* error) {
    // made[i] is the target's counterpart of tree.dirs[i]. A folder's parent has a lower index, so
    // it is already open when the folder's turn comes.
    QList<DirHandle> made;
    made.reserve(tree.dirs.size());
    made.append(target);
    quint32 code = 0;
    for (qsizetype i = 1; i < tree.dirs.size(); ++i) {
        const SaveTree::Dir& dir = tree.dirs[i];
        const DirHandle& parent = made[dir.parent];
        DirHandle child;
        if (!makeSubdirectory(parent, dir.name, &code) ||
            !openSubdirectory(parent, dir.name, &child, &code)) {
            *error = QStringLiteral("无法创建目录：%1（%2）")
                         .arg(displayPath(parent.childPath(dir.name)), systemErrorText(code));
            return false;
        }
        made.append(child);
    }
    for (const SaveTree::File& file : tree.files) {
        const DirHandle& from = tree.dirs[file.dir].handle;
        if (!copyFileBetween(from, file.name, made[file.dir], file.name, flush, &code)) {
            *error = QStringLiteral("复制失败：%1（%2）")
                         .arg(displayPath(from.childPath(file.name)), systemErrorText(code));
            return false;
        }
        if (afterFile && !afterFile(file))
            return false;
    }
    // Counting the indices down gives the needed order and ends with target itself.
    if (flush) {
        // Children first: each folder's entries are on disk before its parent's.
        for (qsizetype i = made.size() - 1; i >= 0; --i) {
            if (!flushDirectory(made[i], &code)) {
                *error = QStringLiteral("无法写入磁盘：%1（%2）")
                             .arg(displayPath(made[i].path()), systemErrorText(code));
                return false;
            }
        }
    }
    return true;
}

TreeCheck compareSaveTrees(const DirHandle& first, const DirHandle& second,
                           const std::function<bool(qint64)>& keepGoing, QString* difference) {
    SaveTree a;
    SaveTree b;
    QString error;
    // A folder that cannot be listed counts as Different, with the listing's error text in place
    // of a path.
    if (!listSaveTree(first, &a, &error) || !listSaveTree(second, &b, &error)) {
        *difference = error;
        return TreeCheck::Different;
    }
    const QStringList shapeA = shape(a);
    const QStringList shapeB = shape(b);
    if (shapeA != shapeB) {
        // Finds where the sorted lists part: keys a, b, c against a, c stop at index 1 and name b.
        // When the first list is used up, the key comes from the second.
        qsizetype i = 0;
        while (i < shapeA.size() && i < shapeB.size() && shapeA[i] == shapeB[i])
            ++i;
        const QString key = i < shapeA.size() ? shapeA[i] : shapeB[i];
        *difference = displayPath(first.childPath(key.section(QLatin1Char('\n'), 0, 0)));
        return TreeCheck::Different;
    }
    // The shapes agree, so both listings hold the same files in the same order.
    for (qsizetype i = 0; i < a.files.size(); ++i) {
        const SaveTree::File& f = a.files[i];
        const Bytes bytes =
            compareFiles(a.dirs[f.dir].handle, b.dirs[b.files[i].dir].handle, f.name, keepGoing);
        if (bytes == Bytes::Cancelled)
            return TreeCheck::Cancelled;
        if (bytes != Bytes::Same) {
            *difference = displayPath(first.childPath(f.rel));
            return TreeCheck::Different;
        }
    }
    return TreeCheck::Same;
}

bool sameSaveContent(const QString& first, const QString& second) {
    DirHandle a;
    DirHandle b;
    if (!openDirectory(first, &a) || !openDirectory(second, &b))
        return false;
    QString difference;
    return compareSaveTrees(a, b, {}, &difference) == TreeCheck::Same;
}
