#include "ui/SaveTableModel.h"

#include "library/VersionRules.h"
#include "saves/SaveRules.h"
#include "ui/RecordTableView.h"

#include <QHash>

KeyedTableModel::RowChanges SaveTableModel::reload(const QList<SaveInfo>& saves,
                                                   const VersionLibrary& library,
                                                   const QString& savesRoot) {
    const SaveMatcher matcher(library);
    // Thousands of saves share a few game versions and roots: each is matched and compared once.
    struct Matched {
        QString match;
        bool found = false;
    };
    QHash<QString, Matched> byVersion;
    QHash<QString, bool> rootInLibrary;
    const auto matchOf = [&](const SaveInfo& save) {
        const bool assigned = !library.saveVersionOverride(save.worldName, save.saveName).isEmpty();
        if (!assigned) {
            const auto known = byVersion.constFind(save.lastSavedVersion);
            if (known != byVersion.constEnd())
                return *known;
        }
        const VersionInfo* version = matcher.match(save);
        Matched matched{QStringLiteral("无匹配"), version != nullptr};
        if (version) {
            matched.match = versionDisplayName(*version);
            if (assigned)
                matched.match += QStringLiteral("（手动）");
        }
        if (!assigned)
            byVersion.insert(save.lastSavedVersion, matched);
        return matched;
    };
    QList<Row> fresh;
    fresh.reserve(saves.size());
    for (const SaveInfo& save : saves) {
        Row row;
        row.save = save;
        row.key = saveKey(save);
        const Matched matched = matchOf(save);
        row.match = matched.match;
        QStringList notes;
        if (save.upgraded)
            notes.append(
                QStringLiteral("已升级：%1 → %2").arg(save.initialVersion, save.lastSavedVersion));
        if (save.lastSavedVersion.isEmpty())
            notes.append(QStringLiteral("版本无法识别"));
        else
            notes.append(matched.found ? QStringLiteral("可启动") : QStringLiteral("无匹配版本"));
        row.status = notes.join(QStringLiteral("；"));
        auto inLibrary = rootInLibrary.find(save.rootPath);
        if (inLibrary == rootInLibrary.end())
            inLibrary = rootInLibrary.insert(save.rootPath, isLibrarySave(save, savesRoot));
        row.inLibrary = *inLibrary;
        fresh.append(std::move(row));
    }
    return replaceRows(rows, std::move(fresh),
                       [](const Row& row) -> const QString& { return row.key; });
}

const SaveInfo* SaveTableModel::saveAt(int row) const {
    return row >= 0 && row < rows.size() ? &rows.at(row).save : nullptr;
}

int SaveTableModel::rowOfKey(const QString& key) const {
    for (int row = 0; row < rows.size(); ++row)
        if (rows.at(row).key == key)
            return row;
    return -1;
}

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
        return index.column() == World ? QVariant(row.key) : QVariant();
    case RecordTableView::SortRole:
        // By time, not by the text of the day it shows; versions by their numbers.
        switch (index.column()) {
        case Modified:
            return QVariant(row.save.lastModified);
        case Initial:
            return RecordTableView::versionSortKey(row.save.initialVersion);
        case LastSaved:
            return RecordTableView::versionSortKey(row.save.lastSavedVersion);
        case Match:
            return RecordTableView::versionSortKey(row.match);
        }
        return QVariant();
    }
    return QVariant();
}

QVariant SaveTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList headers{QStringLiteral("世界"),     QStringLiteral("存档"),
                                     QStringLiteral("原始版本"), QStringLiteral("最后保存版本"),
                                     QStringLiteral("最后修改"), QStringLiteral("对应游戏版本"),
                                     QStringLiteral("状态"),     QStringLiteral("来源")};
    return headers.value(section);
}
