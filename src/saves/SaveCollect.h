#pragma once

#include "saves/SaveScan.h"

#include <QList>
#include <QString>
#include <QtGlobal>

struct TaskContext;

// Putting saves the game wrote into the save library. The game's save folder is only read: each
// chosen save is copied under the library's standard name, checked byte for byte, and only then
// given its name, so the library never holds a partial copy.

// The saves in the game's save folder (world, name, versions, time), newest first; an error
// text when the folder is not set or missing.
SaveScanResult listGameSaves(const QString& savesRoot);

// The refusal text when saves cannot be collected from savesRoot into saveLibraryRoot (a folder
// missing or unset, or the library at or inside the game's save folder); empty when they can.
QString collectRefusal(const QString& savesRoot, const QString& saveLibraryRoot);

// The saves root that collected saves go to, as "<root>/<world>/<name>": the library's one saves
// root outside the game's save folder when it has exactly one, else the library folder itself.
// Native separators.
QString collectTargetRoot(const QString& savesRoot, const QString& saveLibraryRoot);

// For each game save, the library save (its path, native separators) that already holds
// exactly its content: a save of the same world with the same folders and files, byte for
// byte. Empty where there is none: only those saves are new or changed and worth collecting.
QStringList collectedCopies(const QList<SaveInfo>& gameSaves, const QList<SaveInfo>& librarySaves);

struct CollectedSave {
    QString source; // the game's save, native separators
    QString target; // its copy in the library, native separators
};

struct CollectResult {
    bool ok = false;
    bool cancelled = false;
    QString error;               // ready to show when neither ok nor cancelled
    QList<CollectedSave> copied; // complete, checked copies, in the order of the saves given
    qint64 bytesCopied = 0;      // of the complete copies
};

// Task body of "收集游戏存档": copies the given saves of the game's save folder one after the
// other. A cancel or failure stops before the next save; the save in hand leaves nothing behind,
// the ones before it stay in the library (listed in result, which may be null).
void collectGameSaves(TaskContext& context, const QList<SaveInfo>& saves, const QString& savesRoot,
                      const QString& saveLibraryRoot, CollectResult* result);
