/*
 * Turns the list of saves into finished rows and serves them to a Qt view. reload does the costly
 * work up front: it matches each save to a library version, builds the status text, settles the
 * source and makes the sort keys, then passes the new rows to replaceRows and returns its
 * RowChanges. text and data afterwards only read those stored rows. matchedWith keeps the inputs
 * of the last matching, so a reload with equal saves and equal inputs can stop early.
 */
#include "ui/SaveTableModel.h"

#include "library/VersionRules.h"
#include "saves/SaveRules.h"
#include "ui/RecordTableView.h"

#include <QHash>

namespace {

// What the match, status and source columns depend on besides the saves themselves.
QStringList matchBasis(const VersionLibrary& library, const QString& savesRoot) {
    // The version count marks where the version triples end and the override pairs begin in this
    // flat list. With two versions, entries 3 to 8 hold id, label and detected version twice, and
    // the override keys and values follow. Without the count, different libraries could flatten to
    // the same texts.
    QStringList basis{library.baseVersionId, savesRoot, QString::number(library.versions.size())};
    for (const VersionInfo& version : library.versions)
        basis << version.id << version.label << version.detectedVersion;
    for (auto it = library.saveVersionOverrides.cbegin(); it != library.saveVersionOverrides.cend();
         ++it)
        basis << it.key() << it.value();
    return basis;
}

} // namespace

KeyedTableModel::RowChanges SaveTableModel::reload(const QList<SaveInfo>& saves,
                                                   const VersionLibrary& library,
                                                   const QString& savesRoot) {
    // A refresh that found the same saves, or a library change that moves no match (sizes, a
    // missing folder), leaves every row as it is without looking at ten thousand of them.
    QStringList basis = matchBasis(library, savesRoot);
    // The sizes are compared first so that rows.at(i) stays in range; the loop ends at the first
    // difference.
    bool sameList = rows.size() == saves.size();
    for (qsizetype i = 0; sameList && i < saves.size(); ++i)
        sameList = rows.at(i).save == saves.at(i);
    if (sameList) {
        // Keeps the caller's copies: a list read again must not live on twice.
        for (qsizetype i = 0; i < saves.size(); ++i)
            rows[i].save = saves.at(i);
        // On the first call matchedWith is empty while the basis has at least three entries, so
        // even an empty list of saves goes past this return.
        if (basis == matchedWith)
            return {};
    }
    matchedWith = std::move(basis);

    const SaveMatcher matcher(library);
    struct Shown {
        QString match;
        QString status;
    };
    const auto show = [&](const SaveInfo& save, bool assigned) {
        const VersionInfo* version = matcher.match(save);
        Shown shown{QStringLiteral("无匹配"), QString()};
        if (version) {
            shown.match = versionDisplayName(*version);
            if (assigned)
                shown.match += QStringLiteral("（手动）");
        }
        // An upgraded save with a match gets two notes joined into one text, for example "已升级：A →
        // B；可启动" for a save that went from A to B.
        QStringList notes;
        if (save.upgraded)
            notes.append(
                QStringLiteral("已升级：%1 → %2").arg(save.initialVersion, save.lastSavedVersion));
        // Tested before the match, so a save with an empty last version reads 版本无法识别 even when a
        // version was found for it.
        if (save.lastSavedVersion.isEmpty())
            notes.append(QStringLiteral("版本无法识别"));
        else
            notes.append(version ? QStringLiteral("可启动") : QStringLiteral("无匹配版本"));
        shown.status = notes.join(QStringLiteral("；"));
        return shown;
    };
    // Thousands of saves share a few game versions and roots: each is worked out once.
    QHash<QPair<QString, QString>, Shown> byVersions;
    QHash<QString, bool> rootInLibrary;
    QHash<QString, QVariant> orderOf;
    // Match texts pass through here too; a name with the manual mark is a different text and gets
    // its own entry.
    const auto order = [&](const QString& text) {
        auto known = orderOf.constFind(text);
        if (known == orderOf.constEnd())
            known = orderOf.insert(text, RecordTableView::versionSortKey(text));
        return *known;
    };
    QList<Row> fresh;
    fresh.reserve(saves.size());
    for (qsizetype i = 0; i < saves.size(); ++i) {
        const SaveInfo& save = saves.at(i);
        Row row;
        // The same list: the rows are its saves in its order, keys made already.
        row.save = sameList ? rows.at(i).save : save;
        row.key = sameList ? rows.at(i).key : saveKey(save);
        const bool assigned = !library.saveVersionOverride(save.worldName, save.saveName).isEmpty();
        // An override belongs to one world and save name, so its result stays out of the shared
        // cache.
        if (assigned) {
            const Shown shown = show(save, true);
            row.match = shown.match;
            row.status = shown.status;
        } else {
            // The initial version shows up in the status only for an upgraded save; it is left
            // empty otherwise so that more saves share an entry. Whatever else show comes to read
            // from a save must join this key, or one save's texts would be given to another.
            const QPair<QString, QString> versions(save.lastSavedVersion,
                                                   save.upgraded ? save.initialVersion : QString());
            auto known = byVersions.constFind(versions);
            if (known == byVersions.constEnd())
                known = byVersions.insert(versions, show(save, false));
            row.match = known->match;
            row.status = known->status;
        }
        // The first save of a root decides for all later ones with the same rootPath, so
        // isLibrarySave has to give one answer per root.
        auto inLibrary = rootInLibrary.find(save.rootPath);
        if (inLibrary == rootInLibrary.end())
            inLibrary = rootInLibrary.insert(save.rootPath, isLibrarySave(save, savesRoot));
        row.inLibrary = *inLibrary;
        row.initialOrder = order(save.initialVersion);
        row.lastSavedOrder = order(save.lastSavedVersion);
        row.matchOrder = order(row.match);
        fresh.append(std::move(row));
    }
    // The explicit reference return type spares a copy of the key at each call.
    return replaceRows(rows, std::move(fresh),
                       [](const Row& row) -> const QString& { return row.key; });
}

// The pointer leads into rows, so it must not be kept across a reload. A row outside the table
// gives null.
const SaveInfo* SaveTableModel::saveAt(int row) const {
    return row >= 0 && row < rows.size() ? &rows.at(row).save : nullptr;
}

int SaveTableModel::rowOfKey(const QString& key) const {
    for (int row = 0; row < rows.size(); ++row)
        if (rows.at(row).key == key)
            return row;
    return -1;
}

// Rows have no children, so Qt expects 0 for a valid parent.
int SaveTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows.size());
}

int SaveTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString SaveTableModel::text(const Row& row, int column) const {
    const SaveInfo& save = row.save;
    switch (column) {
    case World:
        return save.worldName;
    case Save:
        return save.saveName;
    case Initial:
        return save.initialVersion.isEmpty() ? QStringLiteral("-") : save.initialVersion;
    case LastSaved:
        return save.lastSavedVersion.isEmpty() ? QStringLiteral("无法识别") : save.lastSavedVersion;
    case Modified:
        // Converted to local time for display only; an invalid time gives an empty text.
        return save.lastModified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case Match:
        return row.match;
    case Status:
        return row.status;
    case Source:
        return row.inLibrary ? QStringLiteral("存档库") : QStringLiteral("游戏存档");
    }
    return QString();
}

QVariant SaveTableModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row and column -1 and is caught here as well.
    if (index.row() < 0 || index.row() >= rows.size() || index.column() < 0 ||
        index.column() >= ColumnCount)
        return QVariant();
    const Row& row = rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return text(row, index.column());
    case Qt::ToolTipRole:
        if (index.column() == Initial && row.save.initialVersion.isEmpty())
            return QStringLiteral("没有 ext.bak，无法确定原始版本");
        if (index.column() == Source && !row.save.rootPath.isEmpty())
            return row.save.rootPath;
        return QVariant();
    case Qt::UserRole:
        // The save key hangs on the World column alone, so it must be asked for with an index of
        // that column.
        return index.column() == World ? QVariant(row.key) : QVariant();
    case RecordTableView::SortRole:
        // By time, not by the text of the day it shows; versions by their numbers.
        switch (index.column()) {
        case Modified:
            return QVariant(row.save.lastModified);
        case Initial:
            return row.initialOrder;
        case LastSaved:
            return row.lastSavedOrder;
        case Match:
            return row.matchOrder;
        }
        // World, Save, Status and Source have no prepared key and return an invalid variant.
        return QVariant();
    }
    return QVariant();
}

QVariant SaveTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The order must follow Column: section 5 is Match and reads 对应游戏版本. A section outside the
    // list gives an empty text.
    static const QStringList headers{QStringLiteral("世界"),     QStringLiteral("存档"),
                                     QStringLiteral("原始版本"), QStringLiteral("最后保存版本"),
                                     QStringLiteral("最后修改"), QStringLiteral("对应游戏版本"),
                                     QStringLiteral("状态"),     QStringLiteral("来源")};
    return headers.value(section);
}
