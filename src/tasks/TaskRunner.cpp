#include "tasks/TaskRunner.h"

#include <QFutureWatcher>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

TaskRunner::TaskRunner(QObject* parent) : QObject(parent) {}

TaskRunner::~TaskRunner() {
    if (watcher) {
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
    failed = false;
    errorText.clear();
    Q_EMIT started(title);

    auto* w = new QFutureWatcher<void>(this);
    watcher = w;
    connect(w, &QFutureWatcher<void>::finished, this, [this, w] { onWorkerFinished(w); });

    auto worker = [this, body = std::move(body)]() {
        TaskContext ctx;
        ctx.cancelFlag = &cancelRequested;
        ctx.failedFlag = &failed;
        ctx.errorText = &errorText;
        ctx.progress = [this](int percent, const QString& message) {
            QMetaObject::invokeMethod(
                this, [this, percent, message] { Q_EMIT progress(percent, message); },
                Qt::QueuedConnection);
        };
        body(ctx);
    };
    w->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(worker)));
}

QString cancelledMessage() {
    return QStringLiteral("已取消");
}

void TaskRunner::cancel() {
    cancelRequested = true;
}

void TaskRunner::onWorkerFinished(QFutureWatcher<void>* finishedWatcher) {
    running = false;
    const bool cancelled = cancelRequested.load();
    const bool ok = !failed && !cancelled;
    QString message;
    if (failed)
        message = errorText;
    else if (cancelled)
        message = cancelledMessage();
    else
        message = QStringLiteral("完成");
    if (finishedWatcher == watcher)
        watcher = nullptr;
    finishedWatcher->deleteLater();
    TaskOutcome outcome;
    if (failed && !(cancelled && errorText == cancelledMessage()))
        outcome = TaskOutcome::failure(errorText);
    else if (cancelled || failed)
        outcome = TaskOutcome::cancel();
    Q_EMIT finished(ok, message);
    Q_EMIT completed(outcome);
}
