#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Standard names of save-library folders: "7DTDSaves_" + version + "_" + time stamp.

struct RenameItem {
    QString oldPath; // absolute, forward slashes
    QString newPath; // same parent + "/" + newName
    QString oldName;
    QString newName;

    friend bool operator==(const RenameItem&, const RenameItem&) = default;
};

// base + "_yyyyMMdd_HHmmss" (local time; now when time is invalid), followed by "_2", "_3", ...
// until it differs from every given name ignoring letter case.
QString uniqueTimestampedName(const QString& base, const QDateTime& time, const QStringList& names);

// "7DTDSaves_V1.4" from a save's version text (major and minor only), "7DTDSaves_Unknown" when
// the text holds no version: the part of a standard name before its time stamp.
QString standardLibraryBase(const QString& versionText);

// "7DTDSaves_" prefix (any letter case) and a library suffix at the end.
bool isStandardLibraryName(const QString& name);

// Renames for the non-standard saves below one saves root, in discovery order.
QList<RenameItem> planLibraryRename(const QString& root);

// Combined plan for every saves root of the library, without the saves inside the game's save
// directory; empty when the library is unset, missing, or is the game's save directory.
QList<RenameItem> planLibraryRenameForLibrary(const QString& savesRoot,
                                              const QString& saveLibraryRoot);

// One line "old → new" per item, as the renaming offer lists them.
QStringList renameLines(const QList<RenameItem>& plan);

// Performs the renames in order; stops at the first failure (earlier renames stay).
bool applyLibraryRename(const QList<RenameItem>& plan, QString* error = nullptr);

// Moves hand-assigned versions from "world/oldName" to "world/newName"; returns how many moved.
int moveRenamedOverrides(const QList<RenameItem>& plan, QMap<QString, QString>* overrides);
