// The disk-use picture and the "独占" column against a usage scan of real hard-linked folders.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"

#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "quilltest.h"
#include "ui/DiskUsageChart.h"
#include "ui/MainWindow.h"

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

        window.scanStatistics();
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
        window.scanStatistics();
        UI_WAIT_IDLE(window);
        clearFsFaults();
        QVERIFY(window.statusBar()->currentMessage().startsWith(
            QStringLiteral("统计失败：无法读取目录 ")));
        QCOMPARE(chart->savingText(), before);
        QCOMPARE(cell(versionTable(window), 1, 8), formatSize(11 + 500));
    }
};

QUILL_TEST_MAIN_GUI(TestDiskUsage)
#include "test_disk_usage.moc"
