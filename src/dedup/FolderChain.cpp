/*
 * Walks down from an open root folder one name at a time and keeps the handles on the way, so that
 * the next file in the same folders reuses them. FolderChain::open must succeed before folderOf is
 * called. foldersInPlace later checks that handles already handed out still stand where they were
 * opened. Failures come back as text for the user, with a folder that moved told apart from other
 * errors.
 */
#include "dedup/FolderChain.h"

#include "fs/Paths.h"

#include <QDir>

#ifndef Q_OS_WIN
#include <cerrno>
#endif

namespace {

bool isSwapped(quint32 code) {
#ifdef Q_OS_WIN
    return code == 1920 /* ERROR_CANT_ACCESS_FILE: a link */ || code == 267 /* not a folder */ ||
           code == 2 || code == 3;
#else
    return code == ELOOP || code == ENOTDIR || code == ENOENT;
#endif
}

// The part of path below root, forward slashes; the whole path when it is not below root.
QString below(const QString& root, const QString& path) {
    const QString r = QDir::fromNativeSeparators(root);
    const QString p = QDir::fromNativeSeparators(path);
    // With root C:\v and path C:\v\a\b the result is a/b.
    if (p.startsWith(r)) {
        QString rest = p.mid(r.size());
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        return rest;
    }
    return p;
}

} // namespace

QString folderChangedText(const QString& relFolder) {
    return QStringLiteral("文件夹在命令运行时已变化（被移走、替换或换成了链接），"
                          "其中的文件未做改动：%1")
        .arg(QDir::toNativeSeparators(relFolder));
}

bool foldersInPlace(const DirHandle& a, const DirHandle& b, const QString& rootA,
                    const QString& rootB, QString* error) {
    QString changed;
    if (!stillInPlace(a, &changed)) {
        *error = folderChangedText(below(rootA, changed));
        return false;
    }
    // A caller with just one folder to check passes an unopened handle as b.
    if (b.isOpen() && !stillInPlace(b, &changed)) {
        *error = folderChangedText(below(rootB, changed));
        return false;
    }
    return true;
}

bool FolderChain::open(const QString& root, QString* error) {
    names_.clear();
    opened_.clear();
    quint32 code = 0;
    if (!openDirectoryForChanges(root, &root_, &code)) {
        *error = QStringLiteral("无法打开文件夹 %1：%2")
                     .arg(QDir::toNativeSeparators(root), systemErrorText(code));
        return false;
    }
    return true;
}

bool FolderChain::folderOf(QAnyStringView relPath, DirHandle* dir, QString* name, QString* error) {
    const QString rel = relPath.toString();
    QStringList parts = rel.split(QLatin1Char('/'));
    *name = parts.takeLast();
    // After a/b/x.dll, the file a/b/c/y.dll shares two folders, so same is 2 and only c is opened.
    qsizetype same = 0;
    while (same < parts.size() && same < names_.size() && parts[same] == names_[same])
        ++same;
    names_.resize(same);
    // Both lists are cut to the shared part and grow together, so a failure below leaves a chain
    // the next call can still use.
    opened_.resize(size_t(same));
    for (qsizetype i = same; i < parts.size(); ++i) {
        const DirHandle& parent = i == 0 ? root_ : opened_.back();
        DirHandle child;
        quint32 code = 0;
        if (!openSubdirectory(parent, parts[i], &child, &code)) {
            const QString folder = parts.mid(0, i + 1).join(QLatin1Char('/'));
            *error = isSwapped(code)
                         ? folderChangedText(folder)
                         : QStringLiteral("无法打开文件夹 %1：%2")
                               .arg(QDir::toNativeSeparators(folder), systemErrorText(code));
            return false;
        }
        names_.append(parts[i]);
        // parent may refer into opened_, and this push can move its elements, so it comes after
        // the last use of parent.
        opened_.push_back(std::move(child));
    }
    *dir = parts.isEmpty() ? root_ : opened_.back();
    return true;
}
