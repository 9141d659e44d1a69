/*
 * Finishes or undoes save operations that were cut off, working from the temporary folders they
 * left. recoverSaveLeftovers opens each root and walks down from it; a folder with leftovers goes
 * to recoverIn, which groups the matching entries by save name and lets recoverOne decide each
 * group. One report is passed down through the calls and collects counts and messages. A folder is
 * put right before its subfolders are visited, and a failed step is noted without ending the run.
 */
#include "saves/SaveRecovery.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "saves/SaveInstall.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>

namespace {

// A root has depth 0 and the test is "greater than", so folders 32 levels down are still handled.
constexpr int kMaxDepth = 32;

struct Leftover {
    QString entry; // its name in the folder
    QString tag;   // installing, ready, replaced, collecting
    QString when;  // "<time>" or "<time>_<n>": sorts by age
};

// Newest first.
void newestFirst(QList<Leftover>* list) {
    // The first 15 characters are "yyyyMMdd_HHmmss" and sort correctly as text. The counter after
    // them must be compared as a number, since "_10" would sort before "_9" as text; without a
    // counter mid(16) is empty and counts as 0.
    std::sort(list->begin(), list->end(), [](const Leftover& a, const Leftover& b) {
        if (a.when.left(15) != b.when.left(15))
            return a.when.left(15) > b.when.left(15);
        return a.when.mid(16).toInt() > b.when.mid(16).toInt();
    });
}

void note(SaveRecoveryReport* report, const QString& text) {
    qWarning().noquote() << text;
    report->messages.append(text);
}

// A failure is only noted: the folder keeps its temporary name, so a later run matches it again.
void removeStale(const DirHandle& dir, const Leftover& item, SaveRecoveryReport* report) {
    QString error;
    if (removeTreeBelow(dir, item.entry, &error))
        ++report->removed;
    else
        note(report, QStringLiteral("未完成的存档副本无法删除，请手动删除：%1（%2）")
                         .arg(displayPath(dir.childPath(item.entry)), error));
}

// Renames within one folder, so no data is copied. On false the item still has its temporary name
// and the caller may try another candidate.
bool putInPlace(const DirHandle& dir, const Leftover& item, const QString& name,
                SaveRecoveryReport* report, const QString& what) {
    quint32 code = 0;
    if (!renameBetween(dir, item.entry, dir, name, &code)) {
        note(report, QStringLiteral("无法放回中断时的存档 %1：%2")
                         .arg(displayPath(dir.childPath(item.entry)), systemErrorText(code)));
        return false;
    }
    // The save scan skips hidden folders, so a restored save that kept the attribute would not be
    // listed.
    setHiddenAttribute(dir.childPath(name), false);
    ++report->restored;
    note(report, what.arg(displayPath(dir.childPath(name))));
    return true;
}

// Takes the list by value because it sorts its own copy; after that takeFirst yields the newest
// item of each kind.
void recoverOne(const DirHandle& dir, const QString& name, QList<Leftover> items,
                SaveRecoveryReport* report) {
    newestFirst(&items);
    QList<Leftover> ready;
    QList<Leftover> replaced;
    for (const Leftover& item : std::as_const(items)) {
        if (item.tag == QLatin1String("ready"))
            ready.append(item);
        else if (item.tag == QLatin1String("replaced"))
            replaced.append(item);
        else
            removeStale(dir, item, report);
    }
    FileStatus status;
    statEntry(dir, name, &status);
    bool present = status.exists;
    // takeFirst also keeps a copy whose rename failed out of the removal loop below, so it stays
    // on disk.
    if (!present && !ready.isEmpty()) {
        present = putInPlace(dir, ready.takeFirst(), name, report,
                             QStringLiteral("已完成被中断的存档安装：%1"));
    }
    for (const Leftover& item : std::as_const(ready))
        removeStale(dir, item, report);
    // Still reached when a ready copy existed but could not be renamed. If the ready copy did take
    // the name, the replaced saves all go to the loop below instead.
    if (!present && !replaced.isEmpty()) {
        present = putInPlace(dir, replaced.takeFirst(), name, report,
                             QStringLiteral("已放回安装中断时被替换的存档：%1"));
    }
    for (const Leftover& item : std::as_const(replaced)) {
        report->messages.append(keepReplacedVisibly(dir, item.entry, name, QStringLiteral("存档"),
                                                    QStringLiteral("（安装曾被中断）")));
        ++report->keptVisible;
    }
}

void recoverIn(const DirHandle& dir, const QList<DirEntry>& entries, SaveRecoveryReport* report) {
    // The first group is greedy, so dots inside a save name survive:
    // ".My.World.ready-20240102_030405_2" gives "My.World", "ready" and "20240102_030405_2".
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.(.+)\\.(installing|ready|replaced|collecting)-(\\d{8}_\\d{6}(?:_\\d+)?)$"));
    QHash<QString, QList<Leftover>> byName;
    // QHash has no defined order; this list keeps the names in the order they were first met.
    QStringList order;
    for (const DirEntry& entry : entries) {
        const QRegularExpressionMatch m = pattern.match(entry.name);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        if (!byName.contains(name))
            order.append(name);
        byName[name].append({entry.name, m.captured(2), m.captured(3)});
    }
    for (const QString& name : std::as_const(order))
        recoverOne(dir, name, byName.value(name), report);
}

void walk(const DirHandle& dir, int depth, SaveRecoveryReport* report) {
    QList<DirEntry> entries;
    if (depth > kMaxDepth || !listDirectory(dir, &entries))
        return;
    bool leftovers = false;
    bool isSave = false;
    for (const DirEntry& entry : std::as_const(entries)) {
        leftovers = leftovers || isTemporarySiblingName(entry.name);
        isSave = isSave || (entry.name == QLatin1String("main.ttw") && entry.status.isFile);
    }
    // Done before the isSave return, so leftovers lying directly in a save folder are handled too.
    if (leftovers) {
        recoverIn(dir, entries, report);
        // Recovery renames and deletes entries, so the folder is listed again before its
        // subfolders are visited.
        listDirectory(dir, &entries);
    }
    if (isSave)
        return; // a save's own folders hold no saves
    for (const DirEntry& entry : std::as_const(entries)) {
        // Links are not followed, which keeps the walk inside the root's own tree. A temporary
        // folder may still be here when its removal or rename failed.
        if (!entry.status.isDir || entry.status.isSymlink || isTemporarySiblingName(entry.name))
            continue;
        DirHandle child;
        if (openSubdirectory(dir, entry.name, &child))
            walk(child, depth + 1, report);
    }
}

} // namespace

// Handles this one folder without descending. The report must not be null; it stays unchanged when
// the folder cannot be opened or listed.
void recoverSaveLeftoversIn(const QString& folder, SaveRecoveryReport* report) {
    DirHandle dir;
    QList<DirEntry> entries;
    if (openDirectory(folder, &dir) && listDirectory(dir, &entries))
        recoverIn(dir, entries, report);
}

SaveRecoveryReport recoverSaveLeftovers(const QStringList& roots) {
    SaveRecoveryReport report;
    for (const QString& root : roots) {
        DirHandle dir;
        if (!root.trimmed().isEmpty() && openDirectory(root, &dir))
            walk(dir, 0, &report);
    }
    return report;
}
