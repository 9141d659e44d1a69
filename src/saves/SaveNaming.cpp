/*
 * Gives library saves their standard names in two stages: a plan of old and new paths is built
 * without touching the disk, then carried out. The same plan supplies the lines to show and the
 * keys under which version choices are stored. Names are made unique against what a world folder
 * holds and what the plan has already handed out, since a rename onto an existing entry is
 * refused.
 */
#include "saves/SaveNaming.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/GameVersion.h"
#include "library/VersionLibrary.h"
#include "saves/SaveScan.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

// Compares in lower case, as Windows treats names that differ only in case as one. If names holds
// "b_<stamp>", base "B" gives "B_<stamp>_2". An invalid time falls back to the current one.
QString uniqueTimestampedName(const QString& base, const QDateTime& time,
                              const QStringList& names) {
    QSet<QString> taken;
    for (const QString& name : names)
        taken.insert(name.toLower());
    const QString stamp = (time.isValid() ? time : QDateTime::currentDateTime())
                              .toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString candidate = QStringLiteral("%1_%2").arg(base, stamp);
    // One arg() call: a "%1" inside a save's name must not take the counter.
    for (int counter = 2; taken.contains(candidate.toLower()); ++counter)
        candidate = QStringLiteral("%1_%2_%3").arg(base, stamp, QString::number(counter));
    return candidate;
}

QString standardLibraryBase(const QString& versionText) {
    const QString key = versionKey(versionText);
    return QStringLiteral("7DTDSaves_%1")
        .arg(key.isEmpty() ? QStringLiteral("Unknown") : QStringLiteral("V") + key);
}

// The prefix alone is not enough: without a match for the suffix pattern, the save is still
// planned for renaming.
bool isStandardLibraryName(const QString& name) {
    return name.startsWith(QLatin1String("7DTDSaves_"), Qt::CaseInsensitive) &&
           librarySuffixPattern().match(name).hasMatch();
}

QList<RenameItem> planLibraryRename(const QString& root) {
    QList<RenameItem> plan;
    if (!isExistingDir(root))
        return plan;
    QStringList saveDirs;
    findSaveDirectories(QFileInfo(root).absoluteFilePath(), &saveDirs);
    QHash<QString, QStringList> namesInUse; // by world directory
    for (const QString& dir : saveDirs) {
        const QFileInfo dirInfo(dir);
        const QString name = dirInfo.fileName();
        if (isStandardLibraryName(name))
            continue;
        const QString ttw = dir + QStringLiteral("/main.ttw");
        FileStatus status;
        if (!statPath(ttw, &status) || !status.isFile)
            continue;
        QString version;
        readSaveVersion(ttw, &version);
        // The time comes from "main.ttw", not from the clock, so planning again gives the same
        // stamp.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(status.mtimeMs);

        const QString parent = dirInfo.absolutePath();
        // A reference into the hash, so the name appended below counts for the next save of this
        // world: two saves with equal version and time get "_<stamp>" and "_<stamp>_2". Old names
        // stay listed, so no new name relies on another rename having gone first.
        QStringList& names = namesInUse[parent];
        if (names.isEmpty())
            names = entryNames(parent);
        const QString newName = uniqueTimestampedName(standardLibraryBase(version), time, names);
        names.append(newName);
        plan.append({dir, parent + QLatin1Char('/') + newName, name, newName});
    }
    return plan;
}

QList<RenameItem> planLibraryRenameForLibrary(const QString& savesRoot,
                                              const QString& saveLibraryRoot) {
    QList<RenameItem> plan;
    if (saveLibraryRoot.isEmpty() || !isExistingDir(saveLibraryRoot))
        return plan;
    // A library that is the game's own save folder gets an empty plan.
    if (sameDirectory(saveLibraryRoot, savesRoot))
        return plan;
    // Nested roots reach the same saves again; a second rename of one save would fail.
    QSet<QString> seen;
    for (const QString& root : findSaveRoots(saveLibraryRoot)) {
        for (const RenameItem& item : planLibraryRename(root)) {
            const QString key = QDir::cleanPath(item.oldPath).toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            plan.append(item);
        }
    }
    if (!savesRoot.isEmpty()) {
        // Applied to the finished plan, so saves inside the game's folder drop out whichever root
        // led to them.
        plan.removeIf(
            [&](const RenameItem& item) { return isPathAtOrBelow(item.oldPath, savesRoot); });
    }
    return plan;
}

QStringList renameLines(const QList<RenameItem>& plan) {
    QStringList lines;
    for (const RenameItem& item : plan)
        lines.append(QStringLiteral("%1 → %2").arg(item.oldName, item.newName));
    return lines;
}

// Stops at the first failure; renames done before it stay done. error may be null.
bool applyLibraryRename(const QList<RenameItem>& plan, QString* error) {
    for (const RenameItem& item : plan) {
        if (entryExists(item.newPath)) {
            if (error)
                *error = QStringLiteral("目标目录已存在，无法重命名：%1").arg(item.newPath);
            return false;
        }
        if (!renameEntry(item.oldPath, item.newPath)) {
            if (error)
                *error = QStringLiteral("重命名失败：%1 → %2").arg(item.oldPath, item.newPath);
            return false;
        }
    }
    return true;
}

int moveRenamedOverrides(const QList<RenameItem>& plan, QMap<QString, QString>* overrides) {
    if (!overrides)
        return 0;
    int moved = 0;
    for (const RenameItem& item : plan) {
        // The world is the folder above the save: "lib/Navezgane/Old" gives "Navezgane".
        const QString world = QFileInfo(QFileInfo(item.oldPath).path()).fileName();
        const QString oldKey = saveOverrideKey(world, item.oldName);
        const auto it = overrides->constFind(oldKey);
        if (it == overrides->constEnd())
            continue;
        // Copied before remove(), which invalidates the iterator.
        const QString versionId = it.value();
        overrides->remove(oldKey);
        overrides->insert(saveOverrideKey(world, item.newName), versionId);
        ++moved;
    }
    return moved;
}
