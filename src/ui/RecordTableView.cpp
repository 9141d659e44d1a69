#include "ui/RecordTableView.h"

#include <QHeaderView>
#include <QPainter>

RecordTableView::RecordTableView(QAbstractItemModel* model, int stretchColumn, QWidget* parent)
    : QTableView(parent), stretch(stretchColumn) {
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    // Fitting 2,000 rows exactly would stall the window; the first rows tell the widths well.
    horizontalHeader()->setResizeContentsPrecision(200);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(stretch, QHeaderView::Stretch);
}

void RecordTableView::setPlaceholder(const QString& text) {
    placeholderText = text;
    viewport()->update();
}

QString RecordTableView::currentKey() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return QString();
    return model()->index(current.row(), 0).data(Qt::UserRole).toString();
}

void RecordTableView::selectKey(const QString& key) {
    // A view may keep or invent a current cell across a reset; only the key decides.
    clearSelection();
    setCurrentIndex(QModelIndex());
    if (key.isEmpty())
        return;
    for (int row = 0; row < model()->rowCount(); ++row) {
        if (model()->index(row, 0).data(Qt::UserRole).toString() == key) {
            selectRow(row);
            return;
        }
    }
}

void RecordTableView::fitColumns() {
    resizeColumnsToContents();
    horizontalHeader()->setSectionResizeMode(stretch, QHeaderView::Stretch);
}

void RecordTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (placeholderText.isEmpty() || model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, placeholderText);
}
