#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

// Follows the game's log file by polling it once a second on the GUI thread and reports what the
// game says about its version, its user-data folder and the automatic save load.
class LogWatcher : public QObject {
    Q_OBJECT
public:
    explicit LogWatcher(QObject* parent = nullptr);

    // Begins watching a new file (abandoning the current one); the first poll is one interval
    // later. Watching ends by itself after timeoutMs.
    void start(const QString& path, int timeoutMs = 600000);
    // Stops polling and closes the file; emits nothing.
    void stop();
    bool isWatching() const { return timer.isActive(); }

    // Tests only: a shorter poll interval than the game-facing 1000 ms.
    void setPollIntervalForTesting(int ms) { timer.setInterval(ms); }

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
    QString pending;
    QElapsedTimer clock;
    qint32 timeoutMs = 600000;
    bool versionSeen = false;
    bool userDataSeen = false;
    bool autoLoadDecided = false;
    // Keeps the bytes of a UTF-8 character cut between two reads until the rest arrives.
    QStringDecoder decoder{QStringDecoder::Utf8};
};
