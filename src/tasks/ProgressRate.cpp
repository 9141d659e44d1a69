/*
 * Turns running byte and file counts into a percentage, a speed, a time left and a line of text.
 * update stores the latest counts and a sliding window of samples; the getters only read these and
 * build on each other, text on secondsLeft and that on bytesPerSecond. A -1 means not known yet
 * and makes text drop that part.
 */
#include "tasks/ProgressRate.h"

#include "fs/Paths.h"

#include <algorithm>

ProgressRate::ProgressRate(qint64 totalBytes, int totalFiles)
    : totalBytes(std::max<qint64>(totalBytes, 0)), totalFiles(std::max(totalFiles, 0)) {
    // This zero sample lets bytesPerSecond call first() even before the first update.
    samples.append({0, 0});
}

void ProgressRate::update(qint64 elapsedMs, qint64 bytes, int files) {
    nowMs = std::max(elapsedMs, nowMs);
    bytesDone = std::max<qint64>(bytes, 0);
    filesDone = std::max(files, 0);
    samples.append({nowMs, bytesDone});
    // Keep one sample at or before the window's start, so the window is always spanned.
    while (samples.size() > 2 && samples.at(1).ms <= nowMs - kWindowMs)
        samples.removeFirst();
}

int ProgressRate::percent() const {
    if (totalBytes > 0)
        return int(std::clamp<qint64>(bytesDone * 100 / totalBytes, 0, 100));
    // Widened before multiplying, as an int would overflow above about 21 million files.
    if (totalFiles > 0)
        return std::clamp(int(qint64(filesDone) * 100 / totalFiles), 0, 100);
    return 100;
}

qint64 ProgressRate::bytesPerSecond() const {
    // At 7000 ms, with samples each second, the first one kept is that of 2000 ms: 50,000,000
    // bytes moved since then over a span of 5000 give 10,000,000 per second.
    const Sample& from = samples.first();
    const qint64 span = nowMs - from.ms;
    const qint64 moved = bytesDone - from.bytes;
    if (nowMs < 1000 || span < 1000 || moved <= 0)
        return -1;
    return moved * 1000 / span;
}

qint64 ProgressRate::secondsLeft() const {
    const qint64 rate = bytesPerSecond();
    if (rate <= 0 || nowMs < kSettleMs || bytesDone >= totalBytes)
        return -1;
    // Rounded up, so 1001 bytes at 1000 per second show 2 seconds, and 0 is not shown while bytes
    // remain.
    return (totalBytes - bytesDone + rate - 1) / rate;
}

QString ProgressRate::text(bool withFiles) const {
    QStringList parts;
    if (totalBytes > 0)
        parts.append(QStringLiteral("%1 / %2").arg(formatSize(bytesDone), formatSize(totalBytes)));
    if (const qint64 rate = bytesPerSecond(); rate > 0)
        parts.append(formatSize(rate) + QStringLiteral("/s"));
    if (const qint64 left = secondsLeft(); left >= 0)
        parts.append(QStringLiteral("剩余约 %1").arg(formatDuration(left)));
    if (withFiles && totalFiles > 0)
        parts.append(QStringLiteral("文件 %1/%2").arg(filesDone).arg(totalFiles));
    return parts.join(QStringLiteral("，"));
}

QString formatDuration(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (seconds < 60)
        return QStringLiteral("%1 秒").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(two(seconds % 60));
    // Leftover seconds are cut off: 7625 gives 2 hours and 07 minutes.
    return QStringLiteral("%1 小时 %2 分").arg(seconds / 3600).arg(two(seconds % 3600 / 60));
}
