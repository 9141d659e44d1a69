#pragma once

#include "fs/DiskOps.h"

#include <QAnyStringView>
#include <QString>
#include <QStringList>

#include <vector>

// The folders of one tree as the apply and link breaking change them: each reached from the
// tree's open root one name at a time, never through a symbolic link, so a folder swapped for a
// link or moved away meanwhile cannot lead a write outside the tree. Files come in walk order,
// so the folders of the last file are kept and shared with the next one.
class FolderChain {
public:
    // false with a ready-to-show text naming the root.
    bool open(const QString& root, QString* error);
    // The folder holding the file relPath ("a/b/c.dll": a/b) and the file's name in it.
    // false with a ready-to-show text naming the folder that could not be entered.
    bool folderOf(QAnyStringView relPath, DirHandle* dir, QString* name, QString* error);
    const DirHandle& root() const { return root_; }

private:
    DirHandle root_;
    QStringList names_;             // the folders of the last file, from the root down
    std::vector<DirHandle> opened_; // opened_[i] is names_[0..i]
};

// The text for an item whose folder changed while the command ran (relFolder from the root).
QString folderChangedText(const QString& relFolder);
// stillInPlace of both folders; false with folderChangedText of the one that moved.
bool foldersInPlace(const DirHandle& a, const DirHandle& b, const QString& rootA,
                    const QString& rootB, QString* error);
