// Thirty versions in a window of the size that fits a 1280 x 720 screen: the version table shows
// enough rows without dragging, and the disk-use picture keeps every version's row apart and
// reachable however short its pane is.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"
#include "table_profile.h"

#include "quilltest.h"
#include "ui/DiskUsageChart.h"
#include "ui/MainWindow.h"
#include "ui/VersionTableModel.h"
#include "ui/WindowState.h"

#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

using namespace UiFixtures;

namespace {

// Rows of the view whose whole height is inside its viewport.
int fullyVisibleRows(const QTableView* view) {
    int rows = 0;
    const QRect area = view->viewport()->rect();
    for (int r = 0; r < rowCount(view); ++r) {
        const QRect rect = view->visualRect(view->model()->index(r, 0));
        if (rect.isValid() &&
            area.contains(QRect(0, rect.top(), 1, rect.height()).translated(area.left(), 0)))
            ++rows;
    }
    return rows;
}

} // namespace

class TestScale : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QFile::remove(configFilePath());
        QFile::remove(WindowState::filePath());
    }

    void versionTableShowsEightRowsAt720p() {
        ManyVersionsProfile profile;
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(settle(window));
        // The default size is the one that fits 1280 x 720 with a caption and a taskbar.
        const QSize room = QSize(1280, 680).shrunkBy(WindowState::kFrameAllowance);
        QVERIFY(window.width() <= room.width() && window.height() <= room.height());
        const QTableView* view = versionTable(window);
        QCOMPARE(rowCount(view), 30);
        const int visible = fullyVisibleRows(view);
        QVERIFY2(visible >= 8, qPrintable(QStringLiteral("%1 rows visible").arg(visible)));

        // A path too long for its column is cut in the middle: the end that tells one version
        // folder from the next stays in view.
        const int column = VersionTableModel::Path;
        QCOMPARE(view->textElideMode(), Qt::ElideMiddle);
        for (int row : {0, 29}) {
            const QString path = cell(view, row, column);
            const QString shown = view->fontMetrics().elidedText(
                path, view->textElideMode(), view->fontMetrics().horizontalAdvance(path) / 2);
            QVERIFY2(shown != path, qPrintable(path));
            QVERIFY2(shown.endsWith(cell(view, row, 0)), qPrintable(shown));
        }
    }

    // After a scan of the thirty versions, in the window's pane and in a pane squeezed to its
    // smallest: rows keep their height, do not overlap, and each one can be scrolled into view
    // and shows its bar there.
    void pictureRowsApartAndReachable() {
        ManyVersionsProfile profile;
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Measured as the user asks for it: "刷新" (F5).
        UI_TRIGGER(window, "refreshAction");
        UI_WAIT_IDLE(window);
        auto* chart = window.findChild<DiskUsageChart*>(QStringLiteral("diskUsageChart"));
        QVERIFY(chart);
        QCOMPARE(chart->bars().size(), 30);
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(chart->bars().at(i).own, ManyVersionsProfile::ownBytes(i) + 11);
            QCOMPARE(chart->bars().at(i).shared, ManyVersionsProfile::kSharedBytes);
        }

        auto* splitter = window.findChild<QSplitter*>(QStringLiteral("mainSplitter"));
        QVERIFY(splitter);
        for (const bool squeezed : {false, true}) {
            if (squeezed) {
                splitter->setSizes({1, 10000});
                QTRY_VERIFY(chart->height() <= chart->minimumSizeHint().height() + 40);
            }
            const QString pane = squeezed ? QStringLiteral("short pane") : QStringLiteral("pane");
            const QRect area = chart->barArea();
            QVERIFY2(area.height() >= DiskUsageChart::kRowHeight, qPrintable(pane));
            QVERIFY2(area.height() < 30 * DiskUsageChart::kRowHeight, qPrintable(pane));
            // Whole rows: none is shown cut off against the saving line.
            QVERIFY2(area.height() % DiskUsageChart::kRowHeight == 0, qPrintable(pane));
            const QColor bar = chart->palette().color(QPalette::Active, QPalette::Highlight);
            for (int i = 0; i < 30; ++i) {
                QRect row = chart->barRect(i);
                QCOMPARE(row.height(), DiskUsageChart::kRowHeight);
                if (i > 0)
                    QVERIFY2(row.top() > chart->barRect(i - 1).bottom(),
                             qPrintable(QStringLiteral("%1: row %2").arg(pane).arg(i)));
                chart->showBar(i);
                row = chart->barRect(i);
                QVERIFY2(area.contains(row),
                         qPrintable(QStringLiteral("%1: row %2 out of view").arg(pane).arg(i)));
                // Its own part is drawn where the row is shown.
                const QImage image = chart->grab().toImage();
                bool drawn = false;
                for (int x = row.left(); x <= row.right() && !drawn; ++x)
                    drawn = image.pixelColor(x, row.center().y()).rgb() == bar.rgb();
                QVERIFY2(drawn,
                         qPrintable(QStringLiteral("%1: row %2 not drawn").arg(pane).arg(i)));
            }
        }
    }
};

QUILL_TEST_MAIN_GUI(TestScale)
#include "test_scale.moc"
