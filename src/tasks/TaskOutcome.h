#pragma once

#include <QMetaType>
#include <QString>

// How a task ended, told apart without reading its message.
struct TaskOutcome {
    enum class Kind { Done, Failed, Cancelled };

    Kind kind = Kind::Done;
    QString error; // the body's failure text; empty unless kind is Failed

    bool done() const { return kind == Kind::Done; }
    bool failed() const { return kind == Kind::Failed; }
    bool cancelled() const { return kind == Kind::Cancelled; }

    static TaskOutcome success() { return {}; }
    static TaskOutcome failure(const QString& text) { return {Kind::Failed, text}; }
    static TaskOutcome cancel() { return {Kind::Cancelled, QString()}; }

    friend bool operator==(const TaskOutcome&, const TaskOutcome&) = default;
};

Q_DECLARE_METATYPE(TaskOutcome)
