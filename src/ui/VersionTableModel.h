#pragma once

#include "library/VersionLibrary.h"
#include "ui/KeyedTableModel.h"

#include <QList>
#include <QMap>

// What the last base verification found, for the base at that folder (run time only).
struct BaseDrift {
    QString basePath;
    int files = 0; // files that no longer match the manifest
};

// One row per registered version, in library order. Holds a copy of the records of the last
// reload, so a row never points at a record that has since changed. A reload changes only the
// rows that differ (found by the version's id).
class VersionTableModel : public KeyedTableModel {
    Q_OBJECT
public:
    enum Column {
        Label,
        Detected,
        Path,
        Base,
        Logical,
        Physical,
        Files,
        Status,
        Exclusive,
        ColumnCount
    };

    using KeyedTableModel::KeyedTableModel;

    // `exclusive`: bytes only each version holds, by folder, from the last usage scan.
    RowChanges reload(const VersionLibrary& library, const QMap<QString, qint64>& exclusive = {},
                      const BaseDrift& drift = {});
    // The record shown in the row, or null.
    const VersionInfo* versionAt(int row) const;
    // Row of the version with exactly this id, or -1.
    int rowOfId(const QString& id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        VersionInfo version;
        bool base = false;
        qint64 exclusive = -1; // -1 while no scan measured the version
        int drifted = 0;       // the base's files off its manifest
        friend bool operator==(const Row&, const Row&) = default;
    };
    QString text(const Row& row, int column) const;

    QList<Row> rows;
};
