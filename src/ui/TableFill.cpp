/*
 * Refills a table in one pass: construction silences and empties it, rows are added, and finish
 * sizes the columns and selects by key, all before destruction restores the signals. currentRowKey
 * must be read before construction, since emptying the table loses the current row.
 */
#include "ui/TableFill.h"

#include <QHeaderView>
#include <QTableWidget>

TableRefill::TableRefill(QTableWidget* target)
    : table(target), wasBlocked(target->blockSignals(true)) {
    table->setRowCount(0);
}

TableRefill::~TableRefill() {
    table->blockSignals(wasBlocked);
}

void TableRefill::finish(int stretchColumn, const QString& key) const {
    table->resizeColumnsToContents();
    table->horizontalHeader()->setSectionResizeMode(stretchColumn, QHeaderView::Stretch);
    // A view may keep or invent a current cell across the refill; only the key decides.
    table->clearSelection();
    table->setCurrentCell(-1, -1);
    if (key.isEmpty())
        return;
    // A key that no row carries any more falls out of the loop and leaves nothing selected.
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* first = table->item(row, 0);
        if (first && first->data(Qt::UserRole).toString() == key) {
            table->selectRow(row);
            return;
        }
    }
}

QString currentRowKey(const QTableWidget* table) {
    const int row = table->currentRow();
    if (row < 0)
        return QString();
    const QTableWidgetItem* first = table->item(row, 0);
    return first ? first->data(Qt::UserRole).toString() : QString();
}
