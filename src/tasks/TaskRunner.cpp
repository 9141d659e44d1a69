/*
 * Runs one body on the thread pool and reports its progress and end as signals of the runner. The
 * worker shares cancelRequested and end with the runner, and end is read only after the watcher
 * says the worker is finished.
 */
#include "tasks/TaskRunner.h"

#include <QFutureWatcher>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

TaskRunner::TaskRunner(QObject* parent) : QObject(parent) {}

TaskRunner::~TaskRunner() {
    if (watcher) {
        // The worker uses members of this object, so it is asked to stop and then waited for
        // before they go.
        cancelRequested = true;
        // No signals from here on: the owner is going away.
        watcher->disconnect(this);
        watcher->waitForFinished();
    }
}

void TaskRunner::start(const QString& title, TaskBody body) {
    if (running)
        return;
    running = true;
    cancelRequested = false;
    end.reset();
    Q_EMIT started(title);

    auto* w = new QFutureWatcher<void>(this);
    watcher = w;
    // Connected before setFuture, so that a body ending at once is not missed.
    connect(w, &QFutureWatcher<void>::finished, this, [this, w] { onWorkerFinished(w); });

    auto worker = [this, body = std::move(body)]() {
        TaskContext ctx;
        ctx.cancel = CancelToken(&cancelRequested);
        ctx.end = &end;
        ctx.progress = [this](int percent, const QString& message) {
            QMetaObject::invokeMethod(
                this, [this, percent, message] { Q_EMIT progress(percent, message); },
                Qt::QueuedConnection);
        };
        body(ctx);
    };
    w->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(worker)));
}

void TaskRunner::cancel() {
    cancelRequested = true;
}

void TaskRunner::onWorkerFinished(QFutureWatcher<void>* finishedWatcher) {
    // Cleared before the signals, so a slot can start the next task; outcome is a copy that
    // start's reset of end can't touch.
    running = false;
    const TaskOutcome outcome = taskOutcome(end, cancelRequested.load());
    if (finishedWatcher == watcher)
        watcher = nullptr;
    finishedWatcher->deleteLater();
    Q_EMIT finished(outcome.done(), outcome.displayText());
    Q_EMIT completed(outcome);
}
