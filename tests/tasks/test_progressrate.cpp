/*
 * Feeds ProgressRate made-up times, byte counts and file counts and compares the percent, speed,
 * time left and display text it derives. Because the elapsed milliseconds are passed in, no test
 * has to wait. Each figures row replays its updates on a fresh object and checks only the state
 * after the last one; the other tests cover totals without bytes and the wording of durations.
 */
#include "quilltest.h"

#include "tasks/ProgressRate.h"

namespace {

constexpr qint64 MiB = 1 << 20;

} // namespace

// Byte-based progress: large files move the percent as they are read, the speed and the time
// left appear only once they mean something.
class TestProgressRate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In the speed and left columns, -1 means not known, and the text then omits that part.
    void figures_data() {
        QTest::addColumn<QList<qint64>>("steps"); // ms, bytes, files; repeated
        QTest::addColumn<int>("percent");
        QTest::addColumn<qint64>("speed");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<QString>("text");
        // 1000 MiB in 10 files.
        QTest::newRow("too early for speed: first big file half read")
            << QList<qint64>{500, 300 * MiB, 0} << 30 << qint64(-1) << qint64(-1)
            << "300.0 MB / 1000.0 MB，文件 0/10";
        // 200 MiB in 2 s gives 100 MiB/s.
        QTest::newRow("speed known, time left not yet")
            << QList<qint64>{2000, 200 * MiB, 1} << 20 << 100 * MiB << qint64(-1)
            << "200.0 MB / 1000.0 MB，100.0 MB/s，文件 1/10";
        // 600 MiB remain at 100 MiB/s, so 6 s.
        QTest::newRow("steady: time left rounded up")
            << QList<qint64>{2000, 200 * MiB, 2, 4000, 400 * MiB, 4} << 40 << 100 * MiB << qint64(6)
            << "400.0 MB / 1000.0 MB，100.0 MB/s，剩余约 6 秒，文件 4/10";
        // From 6 s to 11 s, 500 MiB arrive: 100 MiB/s, where the average since the start would be
        // about 47. The remaining 480 MiB take 4.8 s, shown as 5.
        QTest::newRow("speed over the last five seconds only")
            << QList<qint64>{1000, 10 * MiB, 1, 6000, 20 * MiB, 2, 11000, 520 * MiB, 5} << 52
            << 100 * MiB << qint64(5) << "520.0 MB / 1000.0 MB，100.0 MB/s，剩余约 5 秒，文件 5/10";
        // No byte arrives for 6 s, so the speed becomes unknown rather than 0.
        QTest::newRow("stalled: no speed, no time left")
            << QList<qint64>{1000, 100 * MiB, 1, 7000, 100 * MiB, 1} << 10 << qint64(-1)
            << qint64(-1) << "100.0 MB / 1000.0 MB，文件 1/10";
        QTest::newRow("done") << QList<qint64>{5000, 1000 * MiB, 10} << 100 << 200 * MiB
                              << qint64(-1) << "1000.0 MB / 1000.0 MB，200.0 MB/s，文件 10/10";
    }
    void figures() {
        QFETCH(QList<qint64>, steps);
        QFETCH(int, percent);
        QFETCH(qint64, speed);
        QFETCH(qint64, left);
        QFETCH(QString, text);
        ProgressRate rate(1000 * MiB, 10);
        // Reads the list in threes; an incomplete group at the end would be ignored.
        for (qsizetype i = 0; i + 2 < steps.size(); i += 3)
            rate.update(steps[i], steps[i + 1], int(steps[i + 2]));
        QCOMPARE(rate.percent(), percent);
        QCOMPARE(rate.bytesPerSecond(), speed);
        QCOMPARE(rate.secondsLeft(), left);
        QCOMPARE(rate.text(), text);
        QVERIFY(!rate.text(false).contains(QStringLiteral("文件")));
    }

    // With a byte total of 0 the percent comes from the files, 1 of 4 being 25, and nothing to do
    // at all counts as 100.
    void withoutBytes() {
        ProgressRate files(0, 4);
        files.update(5000, 0, 1);
        QCOMPARE(files.percent(), 25);
        QCOMPARE(files.text(), QStringLiteral("文件 1/4"));
        QCOMPARE(ProgressRate(0, 0).percent(), 100);
    }

    void durations_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << qint64(45) << "45 秒";
        // 185 is 3 * 60 + 5; the smaller unit is padded to two digits.
        QTest::newRow("minutes") << qint64(185) << "3 分 05 秒";
        QTest::newRow("hours") << qint64(7620) << "2 小时 07 分";
    }
    void durations() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(seconds), text);
    }
};

QUILL_TEST_MAIN_CORE(TestProgressRate)
#include "test_progressrate.moc"
