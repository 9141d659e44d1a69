#pragma once

#include "tasks/TaskRunner.h"

#include <QWidget>

#include <functional>
#include <memory>

class Dialogs;
class QFontMetrics;
class QLabel;
class QProgressBar;
class QPushButton;

// The one background task of the window: starts it (or refuses while one runs), shows its title,
// progress and cancel button in the status bar, and hands the completion a typed outcome.
class TaskBar : public QWidget {
    Q_OBJECT
public:
    using Completion = std::function<void(const TaskOutcome& outcome)>;

    // `dialogs` and `boxParent` are for the refusal and the failure of a task without completion.
    TaskBar(Dialogs* dialogs, QWidget* boxParent, QWidget* parent = nullptr);
    ~TaskBar() override;

    bool isBusy() const { return runner->isRunning(); }
    TaskRunner* taskRunner() const { return runner; }

    // Refused with the information box "后台任务" while a task runs (false).
    bool run(const QString& title, TaskBody body, Completion completion);

    // The same for a body that produces a result: the completion receives it with the outcome
    // (a default-made result when the body never returned one).
    template <typename Result>
    bool run(const QString& title, std::function<Result(TaskContext&)> body,
             std::function<void(const TaskOutcome&, const Result&)> completion) {
        auto result = std::make_shared<Result>();
        return run(
            title,
            [result, body = std::move(body)](TaskContext& context) { *result = body(context); },
            [result, completion = std::move(completion)](const TaskOutcome& outcome) {
                completion(outcome, *result);
            });
    }

    void setBusy(bool busy);
    void cancel();

    // A progress message as the task label shows it in `width` pixels: "<step>，<figures>：<path>"
    // (or "<step>：<path>") with the path shortened in its middle; other messages shortened in
    // their middle.
    static QString progressText(const QString& message, const QFontMetrics& metrics, int width);

Q_SIGNALS:
    void busyChanged(bool busy);
    // A line for the window's status bar (0 ms: until replaced).
    void statusMessage(const QString& text, int milliseconds);

private:
    void onStarted(const QString& title);
    void onProgress(int percent, const QString& message);
    void showProgress();
    // The label shows `text` shortened to its width, again whenever that width changes.
    void showText(const QString& text);
    void fitText();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onCompleted(const TaskOutcome& outcome);

    Dialogs* dialogs;
    QWidget* boxParent;
    TaskRunner* runner;
    Completion pending;
    QLabel* label;
    QProgressBar* progressBar;
    QPushButton* cancelButton;
    QString fullText;
    // The last progress not shown yet; shown once the reports waiting in the queue are read.
    int shownPercent = 0;
    QString shownMessage;
    bool progressWaiting = false;
    bool progressQueued = false;
};
