#pragma once

#include "fs/DiskOps.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

// A save folder listed and copied through open folders, the way the import copies a game: every
// name as the system gives it (also one that is no UTF-8), every folder reached from its open
// parent, symbolic links neither listed nor followed. Shared by save installation and
// collection.

struct SaveTree {
    struct Dir {
        int parent = -1; // index in dirs; -1 for the root
        QString name;    // empty for the root
        QString rel;     // relative path, forward slashes; empty for the root
        DirHandle handle;
    };
    struct File {
        int dir = 0; // index in dirs
        QString name;
        QString rel;
        qint64 size = 0;
        qint64 mtimeMs = 0;
    };
    QList<Dir> dirs; // parents before their children; dirs[0] is the root
    QList<File> files;
    qint64 bytes = 0;
};

// Everything below root, hidden entries included; links and special files (pipes, devices) are
// left out. A folder that cannot be read fails with a text naming it.
bool listSaveTree(const DirHandle& root, SaveTree* tree, QString* error);

// Makes the tree's folders in target (an open, empty folder) and copies every file into them,
// flushed to disk with their folders when flush is set. afterFile runs after each file and
// stops the copy by returning false (error left empty). A file that cannot be copied fails with
// a text naming it.
bool copySaveTree(const SaveTree& tree, const DirHandle& target, bool flush,
                  const std::function<bool(const SaveTree::File&)>& afterFile, QString* error);

enum class TreeCheck { Same, Different, Cancelled };
// Lists both folders again from the disk and compares everything there: the same folders, the
// same files, the same bytes. keepGoing is asked once per MiB read (false: Cancelled).
// *difference names the first entry that differs.
TreeCheck compareSaveTrees(const DirHandle& first, const DirHandle& second,
                           const std::function<bool(qint64 bytesRead)>& keepGoing,
                           QString* difference);

// Whether two save folders hold the same folders and files with the same bytes (the listing
// first, the bytes only where names and sizes agree). Unreadable: false.
bool sameSaveContent(const QString& first, const QString& second);
