#pragma once

#include "tasks/TaskRunner.h"

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// A TaskContext without a runner: a body run on it in the test's thread ends as the runner
// would end it (taskOutcome), and its progress reports are kept.
struct TaskProbe {
    std::atomic_bool cancel{false};
    std::optional<WorkStatus> end;
    QList<QPair<int, QString>> reports;
    std::function<void(const QString&)> onReport;
    TaskContext context;

    TaskProbe() {
        context.cancel = CancelToken(&cancel);
        context.end = &end;
        context.progress = [this](int percent, const QString& text) {
            reports.append({percent, text});
            if (onReport)
                onReport(text);
        };
    }
    TaskProbe(const TaskProbe&) = delete;
    TaskProbe& operator=(const TaskProbe&) = delete;

    TaskOutcome outcome() const { return taskOutcome(end, cancel.load()); }
};
