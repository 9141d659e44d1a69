/*
 * Follows a growing log file and turns its lines into signals. start() resets all state and sets
 * the timer going; each poll checks the time limit, opens the file once it exists, reads on from
 * readPos and hands whole lines to processLine. The version, the user-data folder and the
 * auto-load verdict are each reported at most once per start(), while a world version mismatch is
 * reported for every line that states it. A watch that ends by itself goes through endWatching(),
 * which emits finished(); stop() is silent.
 */
#include "launch/LogWatcher.h"

#include <QDir>
#include <QRegularExpression>

#include <chrono>

namespace {

// From "Version: Alpha 21.2 (b30) more text" this captures "Alpha 21.2 (b30)". The build in
// brackets is optional, but the "V" or "Alpha" is required, so "Version: 2.1" does not match.
const QRegularExpression& versionPattern() {
    static const QRegularExpression re(
        QStringLiteral(R"(Version:\s*((?:V\s*|Alpha\s+)\d+\.\d+(?:\s*\(b\d+\))?))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& userDataPattern() {
    // The lazy capture runs to the end of the line without trailing blanks, so spaces inside the
    // folder name are kept.
    static const QRegularExpression re(QStringLiteral(R"(UserDataFolder:\s*(.+?)\s*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

QString hostPathInPrefix(const QString& gamePath, const QString& winePrefix) {
    // The colon must be followed by a separator or the end of the text; "C:name" does not match
    // and is returned unchanged.
    static const QRegularExpression drivePath(QStringLiteral(R"(^([A-Za-z]):(?:[\\/](.*))?$)"));
    const QRegularExpressionMatch m = drivePath.match(gamePath);
    if (winePrefix.isEmpty() || !m.hasMatch())
        return gamePath;
    QString rest = m.captured(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QChar drive = m.captured(1).at(0).toLower();
    const QString root = drive == QLatin1Char('c')   ? winePrefix + QStringLiteral("/drive_c")
                         : drive == QLatin1Char('z') ? QString()
                                                     : winePrefix + QStringLiteral("/dosdevices/") +
                                                           drive + QLatin1Char(':');
    return QDir::cleanPath(root + QLatin1Char('/') + rest);
}

LogWatcher::LogWatcher(QObject* parent)
    : QObject(parent), clockMs([] {
          // A steady clock, so that changing the system time neither cuts the watch short nor
          // prolongs it.
          return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
      }) {
    timer.setInterval(1000);
    timer.setSingleShot(false);
    connect(&timer, &QTimer::timeout, this, &LogWatcher::poll);
}

void LogWatcher::start(const QString& path, int timeout, const QString& prefix) {
    timer.stop();
    if (file.isOpen())
        file.close();
    file.setFileName(path);
    readPos = 0;
    pending.clear();
    timeoutMs = timeout;
    winePrefix = prefix;
    versionSeen = false;
    userDataSeen = false;
    autoLoadDecided = false;
    // The limit counts from here, so it includes the wait for the game to create the file.
    startedMs = clockMs();
    watching = true;
    if (!timerOff)
        timer.start();
}

void LogWatcher::setPollIntervalForTesting(int ms) {
    // The switch outlasts start(). A later positive interval clears it, but the timer runs again
    // only after the next start().
    timerOff = ms <= 0;
    if (timerOff)
        timer.stop();
    else
        timer.setInterval(ms);
}

void LogWatcher::pollNow() {
    if (watching)
        poll();
}

void LogWatcher::stop() {
    watching = false;
    timer.stop();
    if (file.isOpen())
        file.close();
}

void LogWatcher::endWatching() {
    // Stopping comes before the signal, so a slot on finished() can call start() without having
    // the new watch stopped here.
    stop();
    Q_EMIT finished();
}

void LogWatcher::poll() {
    // Tested before the file is touched, so the watch also ends when the log never appears.
    if (clockMs() - startedMs >= timeoutMs) {
        endWatching();
        return;
    }
    if (!file.isOpen()) {
        if (!file.exists())
            return; // the game may not have created it yet
        if (!file.open(QIODevice::ReadOnly)) {
            endWatching();
            return;
        }
        readPos = 0;
    }
    if (!file.seek(readPos)) {
        endWatching();
        return;
    }
    const QByteArray bytes = file.readAll();
    readPos = file.pos();
    if (bytes.isEmpty())
        return;
    pending += bytes;
    // Lines are cut as bytes and each whole line decoded on its own: a stateful decoder fed a
    // broken sequence split between two reads swallows the byte after it (even the line feed).
    // A slot may open a modal box whose event loop polls again: take each line out of pending
    // before testing it and look at pending afresh afterwards.
    qsizetype feed;
    // After "ab\ncd" the line "ab" is handled and "cd" waits in pending for the rest of its line.
    while ((feed = pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending.constData(), feed).trimmed();
        pending.remove(0, feed + 1);
        if (!line.isEmpty())
            processLine(line);
    }
}

void LogWatcher::processLine(const QString& line) {
    if (!versionSeen) {
        const QRegularExpressionMatch m = versionPattern().match(line);
        if (m.hasMatch()) {
            // Set before the signal, because a slot that runs an event loop can bring the next
            // line here before emit returns. The other flags follow the same order.
            versionSeen = true;
            Q_EMIT versionDetected(m.captured(1).trimmed());
        }
    }
    if (!userDataSeen) {
        const QRegularExpressionMatch m = userDataPattern().match(line);
        if (m.hasMatch()) {
            userDataSeen = true;
            Q_EMIT userDataFolderDetected(hostPathInPrefix(m.captured(1), winePrefix));
        }
    }
    if (line.contains(QLatin1String("Loaded world file from different version"),
                      Qt::CaseInsensitive))
        Q_EMIT versionMismatchDetected(line);
    if (!autoLoadDecided) {
        const QString lower = line.toLower();
        // Must precede the "command line" test, which would otherwise swallow a rejection that
        // also mentions the command line.
        if (lower.contains(QLatin1String("loadsavegame")) &&
            lower.contains(QLatin1String("not a configfile property"))) {
            autoLoadDecided = true;
            Q_EMIT autoLoadResult(
                false, QStringLiteral("该游戏版本不支持 -LoadSaveGame，需在主菜单手动选择存档"));
        } else if (lower.contains(QLatin1String("command line"))) {
            // The game echoes its own command line, option names included.
        } else if (lower.contains(QLatin1String("[loadsavegame]"))) {
            // A tagged line with none of these phrases decides nothing, and later lines are still
            // examined.
            if (lower.contains(QLatin1String("loading existing save game")) ||
                lower.contains(QLatin1String("creating new save game"))) {
                autoLoadDecided = true;
                Q_EMIT autoLoadResult(true, line);
            } else if (lower.contains(QLatin1String("does not exist")) ||
                       lower.contains(QLatin1String("can not load archived")) ||
                       lower.contains(QLatin1String("failed to automate"))) {
                autoLoadDecided = true;
                Q_EMIT autoLoadResult(false, line);
            }
        }
    }
}
