/*
 * Runs small bodies through TaskRunner and checks which signals arrive, in what order and with
 * what outcome. The bodies run on another thread, so atomic flags hold them at a known point while
 * the test thread cancels or starts again. Waiting on a signal spy runs the event loop that
 * delivers the results. Locals captured by reference must therefore outlive the body, which the
 * tests ensure by waiting for the end or for the runner's destructor.
 */
#include "quilltest.h"
#include "tasks/TaskRunner.h"

#include <QSignalSpy>
#include <QThreadPool>

#include <atomic>
#include <thread>

class TestTasks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signalOrderAndProgress();
    void outcome_data();
    void outcome();
    void startWhileRunningIsDropped();
    void cancelWhileIdleIsClearedByNextStart();
    void completionMayStartNextTask();
    void destructionWaitsAndEmitsNothing();
};

namespace {
// Records every signal of a runner as one string so order is checked in one compare.
struct Recorder {
    QStringList events;
    // The lambdas capture this, so a recorder must not be moved or destroyed while its runner can
    // still emit.
    explicit Recorder(TaskRunner& r) {
        QObject::connect(&r, &TaskRunner::started,
                         [this](const QString& t) { events << "started:" + t; });
        QObject::connect(&r, &TaskRunner::progress, [this](int p, const QString& m) {
            events << QStringLiteral("progress:%1:%2").arg(p).arg(m);
        });
        QObject::connect(&r, &TaskRunner::finished, [this](bool ok, const QString& m) {
            events << QStringLiteral("finished:%1:%2").arg(ok).arg(m);
        });
    }
};
} // namespace

void TestTasks::signalOrderAndProgress() {
    TaskRunner runner;
    Recorder rec(runner);
    QSignalSpy finished(&runner, &TaskRunner::finished);
    runner.start(QStringLiteral("任务"), [](TaskContext& ctx) {
        for (int i = 0; i < 50; ++i)
            ctx.reportProgress(i * 2, QString::number(i));
    });
    // Has to hold even if the short body has already returned, as this thread has not run its
    // event loop since the start.
    QVERIFY(runner.isRunning());
    QVERIFY(finished.wait(5000));
    QVERIFY(!runner.isRunning());
    // One started, 50 progress and one finished: reports may be neither merged nor dropped.
    QCOMPARE(rec.events.size(), 52);
    QCOMPARE(rec.events.first(), QStringLiteral("started:任务"));
    for (int i = 0; i < 50; ++i)
        QCOMPARE(rec.events.at(i + 1), QStringLiteral("progress:%1:%2").arg(i * 2).arg(i));
    // The 1 is the bool true put through arg(). A body that simply returns ends as a success with
    // this text.
    QCOMPARE(rec.events.last(), QStringLiteral("finished:1:完成"));
}

namespace {
// How the body of an outcome row ends.
enum class BodyEnd { Returns, Fails, Finishes };
} // namespace
// Lets QTest keep the enum in a data column. The macro has to stand at global scope, hence after
// the namespace is closed.
Q_DECLARE_METATYPE(BodyEnd)

void TestTasks::outcome_data() {
    QTest::addColumn<bool>("cancelFirst");
    QTest::addColumn<BodyEnd>("bodyEnd");
    QTest::addColumn<WorkStatus>("given"); // the text of fail(), the status of finish()
    QTest::addColumn<TaskOutcome>("typed");
    const QString broken = QStringLiteral("坏了");
    const WorkStatus failure = WorkStatus::failure(broken);
    const WorkStatus cancel = WorkStatus::cancel();
    const WorkStatus done = WorkStatus::success();
    // For BodyEnd::Returns the given status is not used by the body.
    QTest::newRow("plain") << false << BodyEnd::Returns << done << done;
    QTest::newRow("fail") << false << BodyEnd::Fails << failure << failure;
    // A plain return says nothing about whether the work was completed, so the cancel request
    // decides. Only an explicit finish() overrides it, as the rows with BodyEnd::Finishes show.
    QTest::newRow("cancel, body returns early") << true << BodyEnd::Returns << done << cancel;
    // The trap: a body that fails on whatever the stop broke off still ends as a cancel.
    QTest::newRow("fail after cancel is a cancel") << true << BodyEnd::Fails << failure << cancel;
    QTest::newRow("fail with the cancel text after cancel")
        << true << BodyEnd::Fails << WorkStatus::failure(cancelledMessage()) << cancel;
    // A status from a called function is taken as it is.
    QTest::newRow("cancelled status") << true << BodyEnd::Finishes << cancel << cancel;
    QTest::newRow("failure status after cancel stands")
        << true << BodyEnd::Finishes << failure << failure;
    QTest::newRow("done after cancel: the work completed")
        << true << BodyEnd::Finishes << done << done;
    // The cancel text is only a text: without a request it is an ordinary failure.
    QTest::newRow("cancel text without request")
        << false << BodyEnd::Fails << WorkStatus::failure(cancelledMessage())
        << WorkStatus::failure(cancelledMessage());
}

void TestTasks::outcome() {
    QFETCH(bool, cancelFirst);
    QFETCH(BodyEnd, bodyEnd);
    QFETCH(WorkStatus, given);
    QFETCH(TaskOutcome, typed);
    TaskRunner runner;
    QSignalSpy finished(&runner, &TaskRunner::finished);
    QList<TaskOutcome> outcomes;
    connect(&runner, &TaskRunner::completed, this, [&](const TaskOutcome& o) {
        // A failed compare leaves only this lambda, so nothing is appended and the final compare
        // of outcomes fails as well.
        QCOMPARE(finished.size(), 1); // after the untyped signal
        outcomes.append(o);
    });
    // Holds the body until cancel() has been called. Without it a fast body could end first, and
    // the cancelFirst rows would depend on timing.
    std::atomic_bool go{false};
    runner.start(QStringLiteral("t"), [&](TaskContext& ctx) {
        while (!go)
            std::this_thread::yield();
        if (bodyEnd == BodyEnd::Fails)
            ctx.fail(given.error);
        else if (bodyEnd == BodyEnd::Finishes)
            ctx.finish(given);
    });
    if (cancelFirst)
        runner.cancel();
    go = true;
    QVERIFY(finished.wait(5000));
    // The untyped signal has to agree with the typed outcome: its flag is done() and its message
    // displayText().
    QCOMPARE(finished.at(0).at(0).toBool(), typed.done());
    QCOMPARE(finished.at(0).at(1).toString(), typed.displayText());
    // Comparing whole lists also proves that completed was emitted exactly once.
    QCOMPARE(outcomes, QList<TaskOutcome>{typed});
}

void TestTasks::startWhileRunningIsDropped() {
    TaskRunner runner;
    QSignalSpy started(&runner, &TaskRunner::started);
    QSignalSpy finished(&runner, &TaskRunner::finished);
    std::atomic_bool go{false};
    std::atomic_bool secondRan{false};
    // Kept spinning until go is set, so the runner is certainly busy when the second start comes.
    runner.start(QStringLiteral("one"), [&](TaskContext&) {
        while (!go)
            std::this_thread::yield();
    });
    runner.start(QStringLiteral("two"), [&](TaskContext&) { secondRan = true; });
    go = true;
    QVERIFY(finished.wait(5000));
    // A dropped start queued nothing: once the pool is idle no other body ran or will.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    // Delivers signals still queued for this thread, so that a late one would show in the counts
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!secondRan);
}

void TestTasks::cancelWhileIdleIsClearedByNextStart() {
    TaskRunner runner;
    runner.cancel();
    QSignalSpy finished(&runner, &TaskRunner::finished);
    // Starts as true so that only a body which ran and saw no cancel request can make the test
    // pass.
    bool sawCancel = true;
    runner.start(QStringLiteral("t"), [&](TaskContext& ctx) { sawCancel = ctx.isCancelled(); });
    QVERIFY(finished.wait(5000));
    QVERIFY(!sawCancel);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("完成"));
}

void TestTasks::completionMayStartNextTask() {
    TaskRunner runner;
    QStringList titles;
    connect(&runner, &TaskRunner::started, this, [&](const QString& t) { titles << t; });
    int finishedCount = 0;
    connect(&runner, &TaskRunner::finished, this, [&](bool, const QString&) {
        // Starts a task from within the finished slot, so the runner must already accept a new
        // start when it emits. The counter limits this to the first completion; otherwise each end
        // would start another task.
        if (++finishedCount == 1)
            runner.start(QStringLiteral("next"), [](TaskContext&) {});
    });
    runner.start(QStringLiteral("first"), [](TaskContext&) {});
    // Keeps processing events until the second completion arrives, which a single wait for
    // finished might miss.
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount, 2, 5000);
    QCOMPARE(titles, (QStringList{QStringLiteral("first"), QStringLiteral("next")}));
}

void TestTasks::destructionWaitsAndEmitsNothing() {
    // Declared outside the inner block because the body still writes these flags while the runner
    // is being destroyed.
    std::atomic_bool bodyDone{false};
    std::atomic_bool sawCancel{false};
    int signals = 0;
    {
        TaskRunner runner;
        connect(&runner, &TaskRunner::finished, this, [&] { ++signals; });
        // Destroyed before the runner, which is fine only because the body writes it once, before
        // the wait below can end.
        std::atomic_bool inBody{false};
        runner.start(QStringLiteral("t"), [&](TaskContext& ctx) {
            inBody = true;
            // Nothing in this test calls cancel(), so the loop ends only if the destructor
            // requests it.
            while (!ctx.isCancelled())
                std::this_thread::yield();
            sawCancel = true;
            // Keeps the body busy after the cancel; a destructor that did not wait would return
            // with bodyDone still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            bodyDone = true;
        });
        // Without this wait the runner could be destroyed before the body had begun, and the test
        // would not cover a running task.
        while (!inBody)
            std::this_thread::yield();
    }
    QVERIFY(bodyDone);
    QVERIFY(sawCancel);
    // Gives a finished signal left in the queue the chance to arrive, so that the count of 0 means
    // something.
    QCoreApplication::processEvents();
    QCOMPARE(signals, 0);
}

QUILL_TEST_MAIN_CORE(TestTasks)
#include "test_tasks.moc"
