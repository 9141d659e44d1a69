#pragma once

// The contract of every long function, from the file layer up: it is handed a `Work` (whether to
// stop, where to say how far it is) and ends with a `WorkStatus` (done, failed with a
// ready-to-show message, or cancelled). A cancel travels up as a kind, never as a text.

#include <QMetaType>
#include <QString>

#include <atomic>
#include <functional>
#include <utility>

// "已取消": shown where a cancelled task ends. For display only; nothing reads it back.
inline QString cancelledMessage() {
    return QStringLiteral("已取消");
}

// How a piece of work ended, told apart without reading its message.
struct WorkStatus {
    enum class Kind { Done, Failed, Cancelled };

    Kind kind = Kind::Done;
    QString error; // ready to show; empty unless kind is Failed

    bool done() const { return kind == Kind::Done; }
    bool failed() const { return kind == Kind::Failed; }
    bool cancelled() const { return kind == Kind::Cancelled; }

    static WorkStatus success() { return {}; }
    static WorkStatus failure(QString text) { return {Kind::Failed, std::move(text)}; }
    static WorkStatus cancel() { return {Kind::Cancelled, QString()}; }

    // The text a status bar shows for it: the error, "已取消" or "完成".
    QString displayText() const {
        switch (kind) {
        case Kind::Failed:
            return error;
        case Kind::Cancelled:
            return cancelledMessage();
        case Kind::Done:
            break;
        }
        return QStringLiteral("完成");
    }

    friend bool operator==(const WorkStatus&, const WorkStatus&) = default;
};

// Whether the user asked to stop: a view of the runner's flag, never set by the work itself.
// A default token is never cancelled.
class CancelToken {
public:
    CancelToken() = default;
    explicit CancelToken(const std::atomic_bool* flag) : flag(flag) {}

    bool requested() const { return flag && flag->load(std::memory_order_relaxed); }

private:
    const std::atomic_bool* flag = nullptr;
};

// Where work says how far it is: percent 0-100 and a line to show. May be empty.
using ProgressSink = std::function<void(int percent, const QString& text)>;

// What a long function is handed: `const Work& work` as its last parameter. Functions that
// report no progress of their own (one file's hash) take the CancelToken alone.
struct Work {
    CancelToken cancel;
    ProgressSink progress;

    bool isCancelled() const { return cancel.requested(); }
    void reportProgress(int percent, const QString& text) const {
        if (progress)
            progress(percent, text);
    }
    // The same work with its percent mapped into [from, to] of the caller's range: a step of a
    // longer job reports 0-100 and the job's bar moves within the step's share.
    Work part(int from, int to) const {
        Work inner{cancel, {}};
        if (progress)
            inner.progress = [sink = progress, from, to](int percent, const QString& text) {
                sink(from + (to - from) * percent / 100, text);
            };
        return inner;
    }
};

Q_DECLARE_METATYPE(WorkStatus)
