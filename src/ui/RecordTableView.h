#pragma once

#include <QString>
#include <QTableView>

// The look both tables share (whole rows, one at a time, read-only, alternating colours, no row
// numbers, one stretching column), a text painted over an empty table ("正在扫描…"), and the
// row chosen by the key its first column carries in Qt::UserRole rather than by its position.
class RecordTableView : public QTableView {
    Q_OBJECT
public:
    RecordTableView(QAbstractItemModel* model, int stretchColumn, QWidget* parent = nullptr);

    // Shown while the model has no rows; empty for none.
    void setPlaceholder(const QString& text);
    QString placeholder() const { return placeholderText; }

    // The key of the current row, or empty.
    QString currentKey() const;
    // Selects the first row carrying exactly this key; none when empty or absent.
    void selectKey(const QString& key);
    // Sizes the columns to their contents (sampling the first rows of a long table).
    void fitColumns();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int stretch;
    QString placeholderText;
};
