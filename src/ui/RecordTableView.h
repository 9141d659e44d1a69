#pragma once

#include <QList>
#include <QString>
#include <QTableView>

class QSortFilterProxyModel;

// The look both tables share (whole rows, read-only, alternating colours, no row numbers, one
// stretching column), a text painted over an empty table ("正在扫描…"), and the row chosen by
// the key its first column carries in Qt::UserRole rather than by its position. The rows go
// through a sorting and filtering proxy: the view's rows are not the model's rows, so callers
// ask for source rows.
class RecordTableView : public QTableView {
    Q_OBJECT
public:
    // The role a model answers with the value a column sorts by (numbers, dates); the display
    // text is used where it gives none.
    static constexpr int SortRole = Qt::UserRole + 1;
    // A game version text as a number that sorts V1.9 before V1.10; texts without a version
    // come first.
    static QVariant versionSortKey(const QString& text);

    RecordTableView(QAbstractItemModel* model, int stretchColumn, QWidget* parent = nullptr);

    // Shown while the model has no rows; empty for none.
    void setPlaceholder(const QString& text);
    QString placeholder() const { return placeholderText; }

    // The key of the current row when it is selected (highlighted), or empty.
    QString currentKey() const;
    // Selects the first row carrying exactly this key; none when empty or absent.
    void selectKey(const QString& key);
    // Sizes the columns to their contents (sampling the first rows of a long table).
    void fitColumns();

    // The model row of the current row when it is selected, or -1.
    int currentSourceRow() const;
    // The model rows of every selected row, in the order shown.
    QList<int> selectedSourceRows() const;

    // Rows whose text in any of these columns contains the text (ignoring case) stay shown.
    void setFilterColumns(const QList<int>& columns);
    void setFilterText(const QString& text);
    // Dropping a folder of the local disk emits folderDropped.
    void setAcceptsFolders(bool accept);

Q_SIGNALS:
    void folderDropped(const QString& path);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The current index when its row is selected; invalid otherwise.
    QModelIndex chosenIndex() const;
    // customContextMenuRequested at the current row, for Shift+F10 and the menu key.
    void requestKeyboardMenu();

    int stretch;
    QString placeholderText;
    QSortFilterProxyModel* proxy;
    bool acceptsFolders = false;
};
