#pragma once

#include "tasks/TaskOutcome.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

template <typename T> class QFutureWatcher;

// The body's only link to the runner: the cancel token and progress sink it hands on to the
// functions it calls (a TaskContext is a Work), and how it ended.
struct TaskContext : Work {
    // Where the runner keeps the end; null in a context made by hand (the end is then lost).
    std::optional<WorkStatus>* end = nullptr;

    // The end as a called function gave it: a cancel stays a cancel, a failure stays a failure
    // even after a cancel request (what went wrong while stopping must be seen).
    void finish(const WorkStatus& status) const {
        if (end)
            *end = status;
    }
    // The body's own failure. After a cancel request it ends the task as cancelled: what fails
    // then is what the stop broke off, and must not show as a failure box.
    void fail(const QString& message) const {
        finish(isCancelled() ? WorkStatus::cancel() : WorkStatus::failure(message));
    }
};

using TaskBody = std::function<void(TaskContext&)>;

// How a body ended: the status it finished with; without one, cancelled when a cancel was
// requested and done otherwise.
inline TaskOutcome taskOutcome(const std::optional<WorkStatus>& end, bool cancelRequested) {
    if (end)
        return *end;
    return cancelRequested ? WorkStatus::cancel() : WorkStatus::success();
}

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
    // ok and the outcome's display text ("完成", the error or "已取消").
    void finished(bool ok, const QString& message);
    // Right after finished(), the same end as a typed outcome (taskOutcome()).
    void completed(const TaskOutcome& outcome);

private:
    void onWorkerFinished(QFutureWatcher<void>* finishedWatcher);

    std::atomic_bool cancelRequested{false};
    bool running = false;
    std::optional<WorkStatus> end; // written by the body's thread, read after it finished
    QFutureWatcher<void>* watcher = nullptr;
};
