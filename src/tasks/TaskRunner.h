#pragma once

#include "tasks/TaskOutcome.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

template <typename T> class QFutureWatcher;

// The body's only link to the runner: cancellation, progress and failure.
struct TaskContext {
    const std::atomic_bool* cancelFlag = nullptr;
    std::function<void(int, const QString&)> progress;
    bool* failedFlag = nullptr;
    QString* errorText = nullptr;

    bool isCancelled() const { return cancelFlag && cancelFlag->load(); }
    void reportProgress(int percent, const QString& message) const {
        if (progress)
            progress(percent, message);
    }
    void fail(const QString& message) const {
        if (failedFlag)
            *failedFlag = true;
        if (errorText)
            *errorText = message;
    }
};

using TaskBody = std::function<void(TaskContext&)>;

// "已取消": the finished() message of a task stopped on request, and the error text lower layers
// give when a user's cancel stopped them, so that callers can tell it from a failure.
QString cancelledMessage();

// Runs at most one body at a time on the global thread pool.
class TaskRunner : public QObject {
    Q_OBJECT
public:
    explicit TaskRunner(QObject* parent = nullptr);
    ~TaskRunner() override;

    void start(const QString& title, TaskBody body);
    void cancel();
    bool isRunning() const { return running; }

Q_SIGNALS:
    void started(const QString& title);
    void progress(int percent, const QString& message);
    void finished(bool ok, const QString& message);
    // Right after finished(), the same end as a typed outcome. A cancel request the body honoured
    // by failing with cancelledMessage() counts as a cancel; any other failure as a failure.
    void completed(const TaskOutcome& outcome);

private:
    void onWorkerFinished(QFutureWatcher<void>* finishedWatcher);

    std::atomic_bool cancelRequested{false};
    bool running = false;
    bool failed = false;
    QString errorText;
    QFutureWatcher<void>* watcher = nullptr;
};
