#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Progress figures of a long copy, hash or link breaking counted in bytes, with the files as the
// second figure: percent, speed over the last few seconds and the time left, once each means
// something. Pure: the caller gives the time, so a task body can feed it from a QElapsedTimer
// and a test from a table.
class ProgressRate {
public:
    ProgressRate(qint64 totalBytes, int totalFiles);

    // The state at elapsedMs since the work began; times never go back.
    void update(qint64 elapsedMs, qint64 bytesDone, int filesDone);

    // By bytes; by files when there are no bytes to count; 100 when there is nothing at all.
    int percent() const;
    // Over the last kWindowMs; -1 until a second has passed with bytes moving.
    qint64 bytesPerSecond() const;
    // -1 until the speed has held for kSettleMs, and once everything is done.
    qint64 secondsLeft() const;
    // "1.20 GB / 9.10 GB，180.0 MB/s，剩余约 45 秒，文件 120/6001"; the parts not yet known left
    // out. Without the files part where the caller's own text already counts them.
    QString text(bool withFiles = true) const;

    static constexpr qint64 kWindowMs = 5000;
    static constexpr qint64 kSettleMs = 3000;

private:
    struct Sample {
        qint64 ms;
        qint64 bytes;
    };
    qint64 totalBytes;
    int totalFiles;
    qint64 bytesDone = 0;
    int filesDone = 0;
    qint64 nowMs = 0;
    QList<Sample> samples; // oldest first; the first may lie before the window as its anchor
};

// "45 秒", "3 分 05 秒", "2 小时 07 分".
QString formatDuration(qint64 seconds);
