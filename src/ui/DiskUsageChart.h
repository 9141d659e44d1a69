#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "dedup/LibraryUsage.h"

struct VersionLibrary;
class QScrollArea;

// A bar per version of what it takes on disk after the last usage scan: the part only it holds
// (what deleting it would free) and the part it shares with other versions, with the total
// saving below. The bars keep one row height whatever the number of versions and scroll between
// the legend and the saving line, so a short pane shows fewer rows, never squeezed ones.
// Painted with QPainter; the figures are kept for tests and tooltips.
class DiskUsageChart : public QWidget {
    Q_OBJECT
public:
    struct Bar {
        QString label;
        qint64 own = 0;    // bytes only this version holds
        qint64 shared = 0; // the rest of its physical bytes
    };

    static constexpr int kRowHeight = 20;

    explicit DiskUsageChart(QWidget* parent = nullptr);

    // Versions without figures of the last scan (missing folders, no scan yet) get no bar.
    void reload(const VersionLibrary& library, const UsageTotals& totals,
                const QMap<QString, qint64>& exclusiveBytes);

    const QList<Bar>& bars() const { return rows; }
    // "共享节省 9.10 GB（逻辑 19.98 GB → 物理 10.88 GB）", or the text shown before a scan.
    QString savingText() const { return saving; }
    // Where bar i is drawn, in this widget's coordinates (outside the visible part while it is
    // scrolled away).
    QRect barRect(int i) const;
    // The part of this widget the bars scroll in.
    QRect barArea() const;
    // Scrolls until bar i is in view.
    void showBar(int i);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Bars;
    // The saving text in one line, or split in two where the width does not hold it.
    QStringList savingLines() const;
    // Room below the bars for the saving, and a height for the bars of whole rows.
    void placeBars();
    QList<Bar> rows;
    QString saving;
    QScrollArea* scroller = nullptr;
    Bars* barsView = nullptr;
};
