#pragma once

#include "library/VersionLibrary.h"
#include "saves/SaveScan.h"
#include "ui/KeyedTableModel.h"

#include <QList>
#include <QStringList>
#include <QVariant>

// One row per listed save, in list order, with the matched version worked out once per reload.
// A reload changes only the rows that differ (found by the save key).
class SaveTableModel : public KeyedTableModel {
    Q_OBJECT
public:
    enum Column { World, Save, Initial, LastSaved, Modified, Match, Status, Source, ColumnCount };

    using KeyedTableModel::KeyedTableModel;

    RowChanges reload(const QList<SaveInfo>& saves, const VersionLibrary& library,
                      const QString& savesRoot);
    const SaveInfo* saveAt(int row) const;
    // Row of the save with exactly this save key, or -1.
    int rowOfKey(const QString& key) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        SaveInfo save;
        QString key;
        QString match;
        QString status;
        bool inLibrary = false;
        // The version columns' sort keys: a sort compares them some 140,000 times for 10,000
        // rows, too often to parse the texts each time.
        QVariant initialOrder;
        QVariant lastSavedOrder;
        QVariant matchOrder;
        friend bool operator==(const Row&, const Row&) = default;
    };
    QString text(const Row& row, int column) const;

    QList<Row> rows;
    // What matching depended on at the last reload.
    QStringList matchedWith;
};
