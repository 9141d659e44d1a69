#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <numeric>
#include <utility>

// A table whose rows are records found again by a key (a version's id, a save's key).
// replaceRows brings the rows to a new list with row signals rather than a reset: rows whose key
// is gone are removed, new keys inserted where they stand, rows that differ reported changed and
// a new order announced as a layout change. Views keep their selection, current row and scroll
// position, and a list that did not change costs no signal at all.
class KeyedTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    struct RowChanges {
        qsizetype removed = 0;
        qsizetype inserted = 0;
        qsizetype changed = 0;
        bool moved = false;
        bool reset = false;
        bool any() const { return removed || inserted || changed || moved || reset; }
    };

protected:
    // Row needs ==; keyOf(row) gives its key as a const QString&.
    template <typename Row, typename KeyOf>
    RowChanges replaceRows(QList<Row>& rows, QList<Row> fresh, KeyOf keyOf);
};

template <typename Row, typename KeyOf>
KeyedTableModel::RowChanges KeyedTableModel::replaceRows(QList<Row>& rows, QList<Row> fresh,
                                                         KeyOf keyOf) {
    RowChanges changes;
    QHash<QString, qsizetype> freshAt;
    freshAt.reserve(fresh.size());
    for (qsizetype i = 0; i < fresh.size(); ++i)
        freshAt.insert(keyOf(fresh.at(i)), i);
    QHash<QString, qsizetype> oldAt;
    oldAt.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        oldAt.insert(keyOf(rows.at(i)), i);
    // Two rows under one key could not be told apart again.
    if (freshAt.size() != fresh.size() || oldAt.size() != rows.size()) {
        beginResetModel();
        rows = std::move(fresh);
        endResetModel();
        changes.reset = true;
        return changes;
    }

    // Gone keys, in runs from the end so that the rows above keep their numbers.
    for (qsizetype end = rows.size(); end > 0;) {
        if (freshAt.contains(keyOf(rows.at(end - 1)))) {
            --end;
            continue;
        }
        qsizetype first = end - 1;
        while (first > 0 && !freshAt.contains(keyOf(rows.at(first - 1))))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(end - 1));
        rows.remove(first, end - first);
        endRemoveRows();
        changes.removed += end - first;
        end = first;
    }

    // The rows left, in the new order; persistent indexes (selection, current) go with them.
    QList<qsizetype> target;
    target.reserve(rows.size());
    for (const Row& row : rows)
        target.append(freshAt.value(keyOf(row)));
    if (!std::is_sorted(target.cbegin(), target.cend())) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        QList<qsizetype> order(rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](qsizetype a, qsizetype b) { return target.at(a) < target.at(b); });
        QList<int> newRow(rows.size());
        QList<Row> sorted;
        sorted.reserve(rows.size());
        for (qsizetype i = 0; i < order.size(); ++i) {
            newRow[order.at(i)] = int(i);
            sorted.append(std::move(rows[order.at(i)]));
        }
        rows = std::move(sorted);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before)
            after.append(this->index(newRow.value(index.row()), index.column()));
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        changes.moved = true;
    }

    // Now the rows are the fresh list without its new keys, in its order: walk both, update the
    // rows that differ and insert the runs of new keys where they stand.
    const int lastColumn = columnCount() - 1;
    qsizetype row = 0;
    qsizetype changedFrom = -1;
    const auto reportChanged = [&] {
        if (changedFrom < 0)
            return;
        Q_EMIT dataChanged(index(int(changedFrom), 0), index(int(row - 1), lastColumn));
        changes.changed += row - changedFrom;
        changedFrom = -1;
    };
    const auto isNext = [&](qsizetype freshRow) {
        return row < rows.size() && keyOf(rows.at(row)) == keyOf(fresh.at(freshRow));
    };
    for (qsizetype j = 0; j < fresh.size();) {
        if (isNext(j)) {
            if (rows.at(row) == fresh.at(j)) {
                reportChanged();
            } else {
                if (changedFrom < 0)
                    changedFrom = row;
                rows[row] = std::move(fresh[j]);
            }
            ++row;
            ++j;
            continue;
        }
        reportChanged();
        qsizetype end = j + 1;
        while (end < fresh.size() && !isNext(end))
            ++end;
        beginInsertRows(QModelIndex(), int(row), int(row + end - j - 1));
        rows.insert(row, end - j, Row());
        for (qsizetype k = j; k < end; ++k)
            rows[row + k - j] = std::move(fresh[k]);
        endInsertRows();
        changes.inserted += end - j;
        row += end - j;
        j = end;
    }
    reportChanged();
    return changes;
}
