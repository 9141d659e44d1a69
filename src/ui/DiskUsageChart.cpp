#include "ui/DiskUsageChart.h"

#include "fs/Paths.h"
#include "library/VersionLibrary.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kRowHeight = 20;
constexpr int kMargin = 6;
constexpr int kLegendHeight = 18;

} // namespace

DiskUsageChart::DiskUsageChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("diskUsageChart"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    saving = QStringLiteral("磁盘占用尚未统计");
}

void DiskUsageChart::reload(const VersionLibrary& library, const UsageTotals& totals,
                            const QMap<QString, qint64>& exclusiveBytes) {
    rows.clear();
    if (totals.valid) {
        for (const VersionInfo& version : library.versions) {
            const auto own = exclusiveBytes.constFind(version.path);
            if (!version.exists || version.physicalBytes < 0 || own == exclusiveBytes.constEnd())
                continue;
            Bar bar;
            bar.label = version.label;
            bar.own = *own;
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
    QStringList tips;
    for (const Bar& bar : rows)
        tips.append(QStringLiteral("%1：独占 %2，共享 %3")
                        .arg(bar.label, formatSize(bar.own), formatSize(bar.shared)));
    tips.append(saving);
    setToolTip(tips.join(QLatin1Char('\n')));
    updateGeometry();
    update();
}

QSize DiskUsageChart::sizeHint() const {
    return {320, kMargin * 2 + kLegendHeight * 2 +
                     kRowHeight * int(std::max<qsizetype>(rows.size(), 1))};
}

QSize DiskUsageChart::minimumSizeHint() const {
    return {220, kMargin * 2 + kLegendHeight * 2 + kRowHeight};
}

void DiskUsageChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // Always the Active group: Windows makes the inactive Highlight equal to the background, and
    // the window is inactive exactly while a confirmation asks about these figures.
    const QPalette& colors = palette();
    const QColor ownColor = colors.color(QPalette::Active, QPalette::Highlight);
    QColor sharedColor = ownColor;
    sharedColor.setAlpha(90);
    const QColor text = colors.color(QPalette::Active, QPalette::WindowText);
    const QColor textOnBar = colors.color(QPalette::Active, QPalette::HighlightedText);

    // Legend on top, the saving at the bottom.
    const QFontMetrics metrics(font());
    int x = area.left();
    const int legendY = area.top();
    for (const auto& [color, name] : {std::pair{ownColor, QStringLiteral("独占")},
                                      std::pair{sharedColor, QStringLiteral("共享")}}) {
        painter.fillRect(QRect(x, legendY + 4, 12, 10), color);
        painter.setPen(text);
        painter.drawText(QRect(x + 16, legendY, 80, kLegendHeight), Qt::AlignVCenter, name);
        x += 16 + metrics.horizontalAdvance(name) + 12;
    }
    painter.drawText(QRect(area.left(), area.bottom() - kLegendHeight, area.width(), kLegendHeight),
                     Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(saving, Qt::ElideRight, area.width()));

    qint64 largest = 1;
    for (const Bar& bar : rows)
        largest = std::max(largest, bar.own + bar.shared);
    int labelWidth = 0;
    for (const Bar& bar : rows)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(bar.label));
    labelWidth = std::min(labelWidth + 8, area.width() / 3);
    const int barLeft = area.left() + labelWidth;
    const int barSpace = std::max(10, area.width() - labelWidth);
    const int top = legendY + kLegendHeight;
    const int available = area.bottom() - kLegendHeight - top;
    const int rowHeight =
        rows.isEmpty() ? kRowHeight : std::clamp(available / int(rows.size()), 6, kRowHeight);
    for (int i = 0; i < rows.size(); ++i) {
        const Bar& bar = rows.at(i);
        const int y = top + i * rowHeight;
        if (y + rowHeight > area.bottom() - kLegendHeight + 1)
            break; // the tooltip lists them all
        painter.setPen(text);
        painter.drawText(QRect(area.left(), y, labelWidth - 4, rowHeight),
                         Qt::AlignVCenter | Qt::AlignRight,
                         metrics.elidedText(bar.label, Qt::ElideRight, labelWidth - 4));
        const int ownWidth = int(double(barSpace) * double(bar.own) / double(largest));
        const int sharedWidth = int(double(barSpace) * double(bar.shared) / double(largest));
        const int barTop = y + 2;
        const int barHeight = std::max(2, rowHeight - 4);
        painter.fillRect(QRect(barLeft, barTop, ownWidth, barHeight), ownColor);
        painter.fillRect(QRect(barLeft + ownWidth, barTop, sharedWidth, barHeight), sharedColor);
        const QString figures =
            QStringLiteral("%1 / %2").arg(formatSize(bar.own), formatSize(bar.shared));
        // Drawn twice, each clipped to one side of the dark part's end, so the figures stay
        // readable where they cross it.
        const QRect figureRect(barLeft + 4, y, barSpace - 6, rowHeight);
        const int barEnd = barLeft + ownWidth;
        painter.save();
        painter.setClipRect(QRect(QPoint(barLeft, y), QPoint(barEnd - 1, y + rowHeight - 1)));
        painter.setPen(textOnBar);
        painter.drawText(figureRect, Qt::AlignVCenter | Qt::AlignRight, figures);
        painter.setClipRect(
            QRect(QPoint(barEnd, y), QPoint(barLeft + barSpace, y + rowHeight - 1)));
        painter.setPen(text);
        painter.drawText(figureRect, Qt::AlignVCenter | Qt::AlignRight, figures);
        painter.restore();
    }
}
