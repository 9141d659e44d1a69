// The disk-use picture and the "独占" column against a usage scan of real hard-linked folders.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"

#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "quilltest.h"
#include "ui/DiskUsageChart.h"
#include "ui/MainWindow.h"

#include <QDialog>
#include <QPainter>
#include <QStatusBar>
#include <QTemporaryDir>

using namespace UiFixtures;

class TestDiskUsage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(configFilePath()); }

    void figuresOfAHardLinkedPair() {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("versions"));
        const QString base = root + QStringLiteral("/base");
        const QString copy = root + QStringLiteral("/copy");
        // "7DaysToDie.exe" (11 bytes) is its own file in each folder.
        QVERIFY(makeGame(base, {{QStringLiteral("Data/a.bin"), 1000, 1},
                                {QStringLiteral("Data/b.bin"), 2000, 2}}));
        QVERIFY(makeGame(copy, {{QStringLiteral("Data/c.bin"), 500, 3}}));
        QVERIFY(createHardLink(copy + QStringLiteral("/Data/a.bin"),
                               base + QStringLiteral("/Data/a.bin")));
        // A third link outside the scanned versions: that data is freed by neither.
        QVERIFY(createHardLink(tmp.filePath(QStringLiteral("outside.bin")),
                               base + QStringLiteral("/Data/b.bin")));

        AppConfig config;
        config.versionRoot = QDir::toNativeSeparators(root);
        VersionLibrary library;
        library.root = config.versionRoot;
        library.versions = {version(QStringLiteral("base"), QStringLiteral("V1.4"), base),
                            version(QStringLiteral("copy"), QStringLiteral("V2.0"), copy)};
        for (VersionInfo& info : library.versions)
            info.exists = true;
        library.baseVersionId = QStringLiteral("base");

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, config, library);
        auto* chart = window.findChild<DiskUsageChart*>(QStringLiteral("diskUsageChart"));
        QVERIFY(chart);
        QVERIFY(chart->bars().isEmpty());
        QCOMPARE(chart->savingText(), QStringLiteral("磁盘占用尚未统计"));

        UiFixtures::versionPanel(window)->scanStatistics();
        UI_WAIT_IDLE(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));

        // base: exe + a (shared with copy) + b (linked outside); copy: exe + c + a.
        const QList<std::tuple<QString, qint64, qint64>> expected = {
            {QStringLiteral("V1.4"), 11, 1000 + 2000},
            {QStringLiteral("V2.0"), 11 + 500, 1000},
        };
        QCOMPARE(chart->bars().size(), 2);
        for (int i = 0; i < 2; ++i) {
            const auto& [label, own, shared] = expected.at(i);
            QCOMPARE(chart->bars().at(i).label, label);
            QCOMPARE(chart->bars().at(i).own, own);
            QCOMPARE(chart->bars().at(i).shared, shared);
            QCOMPARE(cell(versionTable(window), i, 8), formatSize(own));
        }
        const qint64 logical = 11 + 1000 + 2000 + 11 + 500 + 1000;
        const qint64 physical = logical - 1000;
        QCOMPARE(chart->savingText(),
                 QStringLiteral("共享节省 %1（逻辑 %2 → 物理 %3）")
                     .arg(formatSize(1000), formatSize(logical), formatSize(physical)));
        // The picture is drawn (and fits beside the table).
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!chart->grab().isNull());
        QVERIFY(chart->width() >= chart->minimumSizeHint().width());

        // A folder that cannot be read: the status names it, the figures stay those of the
        // last full scan instead of leaving its files out.
        const QString before = chart->savingText();
        setFsFault(FsOp::List, 1, 5);
        UiFixtures::versionPanel(window)->scanStatistics();
        UI_WAIT_IDLE(window);
        clearFsFaults();
        QVERIFY(window.statusBar()->currentMessage().startsWith(
            QStringLiteral("统计失败：无法读取目录 ")));
        QCOMPARE(chart->savingText(), before);
        QCOMPARE(cell(versionTable(window), 1, 8), formatSize(11 + 500));
    }

    // Windows' inactive palette has Highlight equal to the background: while a confirmation is
    // open the bars must still be drawn, and the figures readable on both sides of a bar's end.
    void paintedFromTheActiveGroupWhileInactive() {
        VersionLibrary library;
        QMap<QString, qint64> own;
        const QList<std::pair<QString, qint64>> rows = {{QStringLiteral("A"), 10'000'000},
                                                        {QStringLiteral("B"), 8'000'000}};
        for (const auto& [label, bytes] : rows) {
            VersionInfo info = version(label, label, QStringLiteral("/v/") + label);
            info.exists = true;
            info.physicalBytes = bytes;
            own.insert(info.path, bytes);
            library.versions.append(info);
        }
        UsageTotals totals;
        totals.valid = true;
        totals.logicalBytes = totals.physicalBytes = 18'000'000;

        const QColor background(255, 255, 255);
        const QColor highlight(0, 90, 200);
        QPalette colors;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            colors.setColor(group, QPalette::Window, background);
            colors.setColor(group, QPalette::WindowText, Qt::black);
        }
        colors.setColor(QPalette::Active, QPalette::Highlight, highlight);
        colors.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
        colors.setColor(QPalette::Inactive, QPalette::Highlight, background);
        colors.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);

        DiskUsageChart chart;
        chart.setPalette(colors);
        chart.setAutoFillBackground(true);
        chart.reload(library, totals, own);
        chart.resize(320, 120); // rows of 20 px below the 6-px margin and the 18-px legend
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QDialog confirmation;
        confirmation.setModal(true);
        confirmation.show();
        QVERIFY(QTest::qWaitForWindowExposed(&confirmation));
        QCOMPARE(chart.palette().currentColorGroup(), QPalette::Inactive);

        const QImage image = chart.grab().toImage();
        QCOMPARE(image.size(), chart.size());
        // Row A's bar spans the whole width right of its label (it is the largest).
        const int rowA = 6 + 18 + 10;
        QCOMPARE(image.pixelColor(image.width() / 2, rowA).rgb(), highlight.rgb());

        // Fonts exist where text renders at all (Qt's offscreen plugin on Windows has none).
        QImage probe(40, 20, QImage::Format_RGB32);
        probe.fill(Qt::white);
        {
            QPainter painter(&probe);
            painter.drawText(probe.rect(), Qt::AlignCenter, QStringLiteral("88"));
        }
        bool inked = false;
        for (int x = 0; x < probe.width() && !inked; ++x)
            for (int y = 0; y < probe.height() && !inked; ++y)
                inked = qGray(probe.pixel(x, y)) < 128;
        if (!inked)
            return; // the bars were checked; the figures' colours need a font
        // Row B's dark part ends at 80 % of the bar; its figures cross that end: light pixels
        // on the dark part, dark pixels past it.
        const int rowB = rowA + 20;
        int barEnd = image.width() / 2;
        while (barEnd < image.width() &&
               image.pixelColor(barEnd, rowB - 8).rgb() == highlight.rgb())
            ++barEnd;
        QVERIFY(barEnd < image.width() - 20);
        int lightOnBar = 0;
        int darkPastBar = 0;
        for (int y = rowB - 6; y <= rowB + 6; ++y) {
            for (int x = barEnd - 30; x < barEnd - 1; ++x)
                lightOnBar += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
            for (int x = barEnd + 1; x < image.width() - 6; ++x)
                darkPastBar += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
        }
        QVERIFY2(lightOnBar > 0, "figures on the dark part are not light");
        QVERIFY2(darkPastBar > 0, "figures past the bar's end are not dark");
    }
};

QUILL_TEST_MAIN_GUI(TestDiskUsage)
#include "test_disk_usage.moc"
