/*
 * Builds a read-only table that sorts and filters through a private proxy and translates between
 * the rows on screen and the rows of the model behind it. Filter text and columns are handed to
 * RecordProxy, which decides which rows stay and how two cells compare. Reads of the current row
 * go through chosenIndex(), so a row that is current but not highlighted counts as no choice.
 * Since sorting, filtering and resets move rows, a row is found again by its key with selectKey().
 * Keyboard menu requests and dropped folders leave as signals.
 */
#include "ui/RecordTableView.h"

#include "library/GameVersion.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QSortFilterProxyModel>

namespace {

class RecordProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Model columns to search. While this is empty, any filter text hides every row, because no
    // cell is left to match.
    QList<int> columns;
    QString text;

    void setText(const QString& filter) {
        text = filter.trimmed();
        invalidateFilter();
    }
    void setColumns(const QList<int>& filterColumns) {
        columns = filterColumns;
        invalidateFilter();
    }

protected:
    // The row and parent belong to the source model, so the cell is read from sourceModel() and
    // not from this proxy. One matching column is enough.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (text.isEmpty())
            return true;
        for (int column : columns) {
            const QString cell = sourceModel()->index(row, column, parent).data().toString();
            if (cell.contains(text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

    // Both cells must supply a SortRole value for the typed comparison; if either has none, the
    // displayed texts are compared by the rules of the locale.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const QVariant a = left.data(RecordTableView::SortRole);
        const QVariant b = right.data(RecordTableView::SortRole);
        if (a.isValid() && b.isValid())
            return QVariant::compare(a, b) == QPartialOrdering::Less;
        return QString::localeAwareCompare(left.data().toString(), right.data().toString()) < 0;
    }
};

// Accepts exactly one URL, naming an existing local folder. The path is written only on success
// and may be null when the caller wants just the verdict, as the drag handlers do.
bool isLocalFolder(const QMimeData* mime, QString* path) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return false;
    const QUrl url = mime->urls().constFirst();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir())
        return false;
    if (path)
        *path = url.toLocalFile();
    return true;
}

} // namespace

// Packs the version into one number: major from bit 40, minor from bit 20, build + 1 in the low 20
// bits. Minor 9 with build 5 gives 9 * 1048576 + 6 = 9437190 below the major, less than minor 10
// with build 0 at 10485761. A build of -1 becomes 0 and sorts before build 0; the bound keeps a
// huge build from spilling into the minor.
QVariant RecordTableView::versionSortKey(const QString& text) {
    const GameVersion version = parseGameVersion(text);
    // A number rather than an empty QVariant, so that lessThan() still compares such a row
    // numerically instead of by its text.
    if (!version.isValid())
        return QVariant::fromValue<qint64>(-1);
    return QVariant::fromValue<qint64>((qint64(version.major) << 40) |
                                       (qint64(version.minor) << 20) |
                                       qint64(qBound(0, version.build + 1, (1 << 20) - 1)));
}

RecordTableView::RecordTableView(QAbstractItemModel* model, int stretchColumn, QWidget* parent)
    : QTableView(parent), stretch(stretchColumn), proxy(new RecordProxy(this)) {
    proxy->setSourceModel(model);
    // From here on model() is the proxy, so rowCount() and index() below speak of the filtered,
    // sorted rows.
    setModel(proxy);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    // Fitting 2,000 rows exactly would stall the window; the first rows tell the widths well.
    horizontalHeader()->setResizeContentsPrecision(200);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows as tall as a line of text needs, not the style's 30 px: a short pane still shows a
    // useful number of them.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setSectionResizeMode(stretch, QHeaderView::Stretch);
    // Unsorted until the user clicks a header: the model's own order (library order, newest
    // save first) is the default.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the header's indicator, so the indicator must already be
    // -1 here.
    setSortingEnabled(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab leaves the table for the next control; the arrow keys move between rows.
    setTabKeyNavigation(false);
}

bool RecordTableView::event(QEvent* event) {
    // The menu key (as the platform reports it) opens the menu at the current row, not at the
    // mouse pointer.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        requestKeyboardMenu();
        return true;
    }
    return QTableView::event(event);
}

void RecordTableView::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        requestKeyboardMenu();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void RecordTableView::requestKeyboardMenu() {
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // Scroll first: visualRect() depends on the scroll position, and the menu point is taken from
    // it in viewport coordinates.
    scrollTo(current);
    const QRect row = visualRect(current);
    Q_EMIT customContextMenuRequested(QPoint(row.left() + 8, row.center().y()));
}

void RecordTableView::setPlaceholder(const QString& text) {
    placeholderText = text;
    viewport()->update();
}

QModelIndex RecordTableView::chosenIndex() const {
    // Qt makes a row current without selecting it when the table takes the focus by Tab or
    // after a dialog; a command must never act on a row the user does not see highlighted.
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), current.parent()))
        return QModelIndex();
    return current;
}

QString RecordTableView::currentKey() const {
    const QModelIndex current = chosenIndex();
    if (!current.isValid())
        return QString();
    // The key sits in column 0, whichever column the current cell is in.
    return model()->index(current.row(), 0).data(Qt::UserRole).toString();
}

void RecordTableView::selectKey(const QString& key) {
    // A view may keep or invent a current cell across a reset; only the key decides.
    clearSelection();
    setCurrentIndex(QModelIndex());
    // A row without a key reads as an empty string and would match an empty key in the loop below.
    if (key.isEmpty())
        return;
    // Only rows that pass the filter are searched, so the key of a hidden row leaves nothing
    // selected.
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

int RecordTableView::currentSourceRow() const {
    const QModelIndex current = chosenIndex();
    return current.isValid() ? proxy->mapToSource(current).row() : -1;
}

QList<int> RecordTableView::selectedSourceRows() const {
    QList<int> rows;
    const QModelIndexList selected = selectionModel()->selectedRows();
    QList<int> viewRows;
    for (const QModelIndex& index : selected)
        viewRows.append(index.row());
    // Selected rows arrive in no promised order. They are sorted as view rows before mapping,
    // because sorting the mapped rows would give the model's order instead of the one shown.
    std::sort(viewRows.begin(), viewRows.end());
    for (int row : viewRows)
        rows.append(proxy->mapToSource(proxy->index(row, 0)).row());
    return rows;
}

void RecordTableView::setFilterColumns(const QList<int>& columns) {
    // The cast holds because the constructor always creates a RecordProxy; the header knows only
    // the base class.
    static_cast<RecordProxy*>(proxy)->setColumns(columns);
}

void RecordTableView::setFilterText(const QString& text) {
    static_cast<RecordProxy*>(proxy)->setText(text);
}

void RecordTableView::setAcceptsFolders(bool accept) {
    acceptsFolders = accept;
    setAcceptDrops(accept);
    viewport()->setAcceptDrops(accept);
    setDragDropMode(accept ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop);
}

void RecordTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // The count is the proxy's, so the text also appears when the filter hides every row.
    if (placeholderText.isEmpty() || model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, placeholderText);
}

void RecordTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsFolders && isLocalFolder(event->mimeData(), nullptr))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RecordTableView::dragMoveEvent(QDragMoveEvent* event) {
    // Each move event carries its own answer, so the test of dragEnterEvent() is repeated here.
    if (acceptsFolders && isLocalFolder(event->mimeData(), nullptr))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RecordTableView::dropEvent(QDropEvent* event) {
    QString path;
    if (!acceptsFolders || !isLocalFolder(event->mimeData(), &path)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Q_EMIT folderDropped(path);
}
