#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// A path the Windows game printed inside a Wine or Proton prefix, as a path of this machine:
// "C:" is the prefix's "drive_c", "Z:" the file-system root, another drive the prefix's
// "dosdevices" entry. Unchanged without a prefix or when it names no drive.
QString hostPathInPrefix(const QString& gamePath, const QString& winePrefix);

// Follows the game's log file by polling it once a second on the GUI thread and reports what the
// game says about its version, its user-data folder and the automatic save load.
class LogWatcher : public QObject {
    Q_OBJECT
public:
    explicit LogWatcher(QObject* parent = nullptr);

    // Begins watching a new file (abandoning the current one); the first poll is one interval
    // later. Watching ends by itself after timeoutMs. With a Wine or Proton prefix (the game
    // runs there, see LaunchResult) the user-data folder is reported as this machine's path.
    void start(const QString& path, int timeoutMs = 600000, const QString& winePrefix = QString());
    // Stops polling and closes the file; emits nothing.
    void stop();
    bool isWatching() const { return watching; }

    // One poll now, as the timer runs it; nothing once watching has ended. Tests step the watcher
    // with it instead of waiting for the timer.
    void pollNow();

    // Tests only: another poll interval than the game-facing 1000 ms (0: the timer never fires,
    // only pollNow polls), and the clock the time limit is measured on (ms, steady).
    void setPollIntervalForTesting(int ms);
    void setClockForTesting(std::function<qint64()> msNow) { clockMs = std::move(msNow); }

Q_SIGNALS:
    void versionDetected(const QString& version);
    void userDataFolderDetected(const QString& path);
    void autoLoadResult(bool ok, const QString& detail);
    void versionMismatchDetected(const QString& detail);
    void finished();

private:
    void poll();
    void processLine(const QString& line);
    void endWatching();

    QTimer timer;
    QFile file;
    qint64 readPos = 0;
    QByteArray pending; // bytes after the last line feed
    std::function<qint64()> clockMs;
    qint64 startedMs = 0;
    bool timerOff = false;
    bool watching = false;
    qint32 timeoutMs = 600000;
    QString winePrefix;
    bool versionSeen = false;
    bool userDataSeen = false;
    bool autoLoadDecided = false;
    // Keeps the bytes of a UTF-8 character cut between two reads until the rest arrives.
};
