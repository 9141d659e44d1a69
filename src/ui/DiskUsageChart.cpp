/*
 * Draws a bar chart of disk use, with a legend above and the total saving below. reload turns the
 * library and the figures of a scan into rows and a saving text. An inner widget paints the rows
 * from a pointer to that same list, while the chart's own paintEvent draws the texts around the
 * scroll area. After the rows or the saving text change, the inner widget has to be resized and
 * placeBars run again, since the margins depend on how many lines the saving takes.
 */
#include "ui/DiskUsageChart.h"

#include "fs/Paths.h"
#include "library/VersionLibrary.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMargin = 6;
constexpr int kLegendHeight = 18;
// Rows the picture asks room for; more scroll.
constexpr int kHintRows = 4;

// The three-argument arg fills all places in one pass, so a label that itself contains "%2" is
// shown as it stands.
QString barTip(const DiskUsageChart::Bar& bar) {
    return QStringLiteral("%1：独占 %2，共享 %3")
        .arg(bar.label, formatSize(bar.own), formatSize(bar.shared));
}

} // namespace

// The rows themselves, as tall as all bars together; the scroll area shows a part of them.
class DiskUsageChart::Bars : public QWidget {
public:
    // Keeps a pointer to the chart's list, not a copy, so reloaded() has to follow each change of
    // the list.
    explicit Bars(const QList<Bar>* bars, QWidget* parent) : QWidget(parent), rows(bars) {
        setObjectName(QStringLiteral("diskUsageBars"));
    }
    void reloaded() {
        // The fixed height gives the scroll area its range. An unchanged row count resizes
        // nothing, so update() is needed to show new figures.
        setFixedHeight(kRowHeight * int(rows->size()));
        update();
    }
    QRect rowRect(int i) const { return {0, i * kRowHeight, width(), kRowHeight}; }

protected:
    bool event(QEvent* event) override {
        // Each row tells its own figures.
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            // Rows have equal height, so a division finds the one under the mouse: y = 45 with
            // rows of 20 is row 2.
            const int i = help->pos().y() / kRowHeight;
            if (i >= 0 && i < rows->size())
                QToolTip::showText(help->globalPos(), barTip(rows->at(i)), this, rowRect(i));
            else
                QToolTip::hideText();
            // Handled even when no row was hit; otherwise the event would go on to the chart,
            // whose tooltip is the saving text.
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent* event) override;

private:
    const QList<Bar>* rows;
};

void DiskUsageChart::Bars::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Always the Active group: Windows makes the inactive Highlight equal to the background, and
    // the window is inactive exactly while a confirmation asks about these figures.
    const QPalette& colors = palette();
    const QColor ownColor = colors.color(QPalette::Active, QPalette::Highlight);
    QColor sharedColor = ownColor;
    // The shared part uses the same colour, made translucent, so it follows the palette too.
    sharedColor.setAlpha(90);
    const QColor text = colors.color(QPalette::Active, QPalette::WindowText);
    const QColor textOnBar = colors.color(QPalette::Active, QPalette::HighlightedText);
    const QFontMetrics metrics(font());

    // Starts at 1 so that rows which are all zero do not lead to a division by zero.
    qint64 largest = 1;
    int labelWidth = 0;
    for (const Bar& bar : *rows) {
        largest = std::max(largest, bar.own + bar.shared);
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(bar.label));
    }
    // The label column fits the widest label plus 8 pixels but takes at most a third of the width.
    // At width 300 a widest label of 130 asks for 138 and gets 100, which leaves 200 for the bars.
    labelWidth = std::min(labelWidth + 8, width() / 3);
    const int barLeft = labelWidth;
    const int barSpace = std::max(10, width() - labelWidth);
    // Only the rows in view are painted.
    const int first = std::max(0, event->rect().top() / kRowHeight);
    // The bottom of a QRect is inclusive, so an exposed part from y = 25 to 64 paints rows 1 to 3.
    const int last = std::min(int(rows->size()) - 1, event->rect().bottom() / kRowHeight);
    for (int i = first; i <= last; ++i) {
        const Bar& bar = rows->at(i);
        const int y = i * kRowHeight;
        painter.setPen(text);
        painter.drawText(QRect(0, y, labelWidth - 4, kRowHeight), Qt::AlignVCenter | Qt::AlignRight,
                         metrics.elidedText(bar.label, Qt::ElideRight, labelWidth - 4));
        // Widths are scaled to the largest row, in double because the product of bytes and pixels
        // could overflow qint64. With 200 pixels and a largest row of 8 GB, 2 GB own and 4 GB
        // shared become 50 and 100 pixels.
        const int ownWidth = int(double(barSpace) * double(bar.own) / double(largest));
        const int sharedWidth = int(double(barSpace) * double(bar.shared) / double(largest));
        const int barTop = y + 2;
        const int barHeight = kRowHeight - 4;
        painter.fillRect(QRect(barLeft, barTop, ownWidth, barHeight), ownColor);
        painter.fillRect(QRect(barLeft + ownWidth, barTop, sharedWidth, barHeight), sharedColor);
        const QString figures =
            QStringLiteral("%1 / %2").arg(formatSize(bar.own), formatSize(bar.shared));
        // Drawn twice, each clipped to one side of the dark part's end, so the figures stay
        // readable where they cross it.
        const QRect figureRect(barLeft + 4, y, barSpace - 6, kRowHeight);
        const int barEnd = barLeft + ownWidth;
        // The clip set below has to end with this row, or the next row's label would be cut away.
        painter.save();
        // A QRect made from two points includes both corners, hence the -1: this clip stops just
        // before barEnd, where the second one begins.
        painter.setClipRect(QRect(QPoint(barLeft, y), QPoint(barEnd - 1, y + kRowHeight - 1)));
        painter.setPen(textOnBar);
        painter.drawText(figureRect, Qt::AlignVCenter | Qt::AlignRight, figures);
        painter.setClipRect(
            QRect(QPoint(barEnd, y), QPoint(barLeft + barSpace, y + kRowHeight - 1)));
        painter.setPen(text);
        painter.drawText(figureRect, Qt::AlignVCenter | Qt::AlignRight, figures);
        painter.restore();
    }
}

DiskUsageChart::DiskUsageChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("diskUsageChart"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    saving = QStringLiteral("磁盘占用尚未统计");
    // The legend above and the saving below are painted here; the bars scroll between them.
    auto* layout = new QVBoxLayout(this);
    // These margins keep the legend and saving areas free of the scroll area; placeBars replaces
    // them as soon as the size or the text changes.
    layout->setContentsMargins(kMargin, kMargin + kLegendHeight, kMargin, kMargin + kLegendHeight);
    scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("diskUsageScroll"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    barsView = new Bars(&rows, scroller);
    scroller->setWidget(barsView);
    // The picture's own background shows through.
    scroller->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns the background filling on for the widget it takes.
    barsView->setAutoFillBackground(false);
    layout->addWidget(scroller);
    // The legend says when rows are out of view.
    connect(scroller->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            qOverload<>(&QWidget::update));
}

// Builds the rows anew in the library's order. Without valid totals the list stays empty and the
// saving text says that nothing has been counted yet.
void DiskUsageChart::reload(const VersionLibrary& library, const UsageTotals& totals,
                            const QMap<QString, qint64>& exclusiveBytes) {
    rows.clear();
    if (totals.valid) {
        for (const VersionInfo& version : library.versions) {
            const auto own = exclusiveBytes.constFind(version.path);
            // A row needs an existing folder, a physical size that is not negative and an entry in
            // the map. A missing entry is skipped rather than shown as zero.
            if (!version.exists || version.physicalBytes < 0 || own == exclusiveBytes.constEnd())
                continue;
            Bar bar;
            bar.label = version.label;
            bar.own = *own;
            // A version of 5 GB with 2 GB of its own shares 3 GB; the clamp keeps an own figure
            // above the physical one from giving a negative width.
            bar.shared = qMax<qint64>(0, version.physicalBytes - *own);
            rows.append(bar);
        }
        const qint64 saved = qMax<qint64>(0, totals.logicalBytes - totals.physicalBytes);
        saving = QStringLiteral("共享节省 %1（逻辑 %2 → 物理 %3）")
                     .arg(formatSize(saved), formatSize(totals.logicalBytes),
                          formatSize(totals.physicalBytes));
    } else {
        saving = QStringLiteral("磁盘占用尚未统计");
    }
    setToolTip(saving);
    barsView->reloaded();
    // Runs after the saving text is set, since its line count decides the bottom margin.
    // updateGeometry then tells the parent layout that the size hint may have changed with the row
    // count.
    placeBars();
    updateGeometry();
    update();
}

// Splits before the opening bracket, so the second line holds the whole bracketed part. A text
// without a bracket stays in one line even when it is too wide, and is elided when painted.
QStringList DiskUsageChart::savingLines() const {
    const int width = this->width() - 2 * kMargin;
    const qsizetype split = saving.indexOf(QStringLiteral("（"));
    if (split < 0 || QFontMetrics(font()).horizontalAdvance(saving) <= width)
        return {saving};
    return {saving.left(split), saving.mid(split)};
}

void DiskUsageChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBars();
}

void DiskUsageChart::placeBars() {
    // The bars' part ends at a row's end, so that no row is shown cut off by the saving line.
    const int below = kMargin + kLegendHeight * int(savingLines().size());
    const int top = kMargin + kLegendHeight;
    const int room = height() - top - below;
    // At height 200 with one saving line, 152 pixels remain between the margins; 12 are spare and
    // go below, so 7 whole rows fit. Room of one row or less is left alone, as taking the
    // remainder could leave the bars no height.
    const int spare = room > kRowHeight ? room % kRowHeight : 0;
    layout()->setContentsMargins(kMargin, top, kMargin, below + spare);
    // Applies the margins at once, so that barRect and barArea give the new positions without
    // waiting for the event loop.
    layout()->activate();
}

// Scrolling moves the bars widget inside the viewport, so mapping its origin already accounts for
// the scroll position.
QRect DiskUsageChart::barRect(int i) const {
    return barsView->rowRect(i).translated(barsView->mapTo(this, QPoint(0, 0)));
}

QRect DiskUsageChart::barArea() const {
    const QWidget* viewport = scroller->viewport();
    return QRect(viewport->mapTo(this, QPoint(0, 0)), viewport->size());
}

// Scrolls no further than needed and leaves a row already in view where it is; an index out of
// range is ignored.
void DiskUsageChart::showBar(int i) {
    if (i < 0 || i >= rows.size())
        return;
    const QRect row = barsView->rowRect(i);
    QScrollBar* bar = scroller->verticalScrollBar();
    const int shown = scroller->viewport()->height();
    if (row.top() < bar->value())
        bar->setValue(row.top());
    else if (row.bottom() >= bar->value() + shown)
        bar->setValue(row.bottom() + 1 - shown);
}

QSize DiskUsageChart::sizeHint() const {
    const int shown = std::clamp(int(rows.size()), 1, kHintRows);
    // Of the three legend heights, one is for the legend and two are for a saving text split in
    // two. Three rows give 12 + 54 + 60 = 126.
    return {320, kMargin * 2 + kLegendHeight * 3 + kRowHeight * shown};
}

QSize DiskUsageChart::minimumSizeHint() const {
    return {220, kMargin * 2 + kLegendHeight * 3 + kRowHeight};
}

void DiskUsageChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QPalette& colors = palette();
    const QColor ownColor = colors.color(QPalette::Active, QPalette::Highlight);
    QColor sharedColor = ownColor;
    sharedColor.setAlpha(90);
    const QColor text = colors.color(QPalette::Active, QPalette::WindowText);

    // Legend on top (with how many versions there are once they scroll), the saving at the
    // bottom.
    const QFontMetrics metrics(font());
    int x = area.left();
    const int legendY = area.top();
    painter.setPen(text);
    for (const auto& [color, name] : {std::pair{ownColor, QStringLiteral("独占")},
                                      std::pair{sharedColor, QStringLiteral("共享")}}) {
        painter.fillRect(QRect(x, legendY + 4, 12, 10), color);
        painter.drawText(QRect(x + 16, legendY, 80, kLegendHeight), Qt::AlignVCenter, name);
        // Steps past the swatch and its name, so the scrolling note below gets only the width the
        // legend leaves.
        x += 16 + metrics.horizontalAdvance(name) + 12;
    }
    if (scroller->verticalScrollBar()->maximum() > 0)
        painter.drawText(QRect(x, legendY, area.right() - x, kLegendHeight),
                         Qt::AlignVCenter | Qt::AlignRight,
                         QStringLiteral("%1 个版本，可滚动").arg(rows.size()));
    const QStringList lines = savingLines();
    // Lines are placed upwards from the bottom edge: of two, the first starts 36 pixels above it
    // and the second 18.
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(area.left(), area.bottom() - kLegendHeight * int(lines.size() - i),
                               area.width(), kLegendHeight),
                         Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(lines.at(i), Qt::ElideRight, area.width()));
}
