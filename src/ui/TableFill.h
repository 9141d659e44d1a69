#pragma once

#include <QString>

class QTableWidget;

// What both tables share: rows are rebuilt from scratch with signals blocked, and the row whose
// first item carries the remembered key is selected again afterwards.
class TableRefill {
public:
    // Blocks the table's signals (remembering the previous state) and removes every row.
    explicit TableRefill(QTableWidget* table);
    // Restores the previous signal blocking.
    ~TableRefill();
    TableRefill(const TableRefill&) = delete;
    TableRefill& operator=(const TableRefill&) = delete;

    // Sizes the columns to their contents, keeps stretchColumn stretching, and selects the first
    // row whose first item's user-role data equals key exactly (none when key is empty or absent).
    void finish(int stretchColumn, const QString& key) const;

private:
    QTableWidget* table;
    bool wasBlocked;
};

// User-role text of the first item of the table's current row; empty without one.
QString currentRowKey(const QTableWidget* table);
