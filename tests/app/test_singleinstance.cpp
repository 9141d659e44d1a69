// One running copy per profile, with real program processes.

#include "quilltest.h"

#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

// Every file below the folder with its size, time and content digest.
QStringList snapshot(const QString& dir, const QString& leaveOut) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == leaveOut)
            continue;
        QFile file(path);
        const QByteArray digest =
            file.open(QIODevice::ReadOnly)
                ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                : QByteArray("unreadable");
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(path)
                   .arg(it.fileInfo().size())
                   .arg(it.fileInfo().lastModified().toMSecsSinceEpoch())
                   .arg(QString::fromLatin1(digest));
    }
    out.sort();
    return out;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 lockHolder(const QString& dataDir) {
    qint64 pid = 0;
    QString host, app;
    QLockFile probe(SingleInstance::lockFilePath(dataDir));
    return probe.getLockInfo(&pid, &host, &app) ? pid : 0;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> temp;
    QList<QProcess*> started;

    QString appData() const { return temp->filePath(QStringLiteral("roaming")); }
    QString dataDir() const { return appData() + QStringLiteral("/Vexlowmere"); }

    // quitAfterMs > 0: the program closes its window (or its "already running" box) after that
    // long, as the user would.
    QProcess* start(int quitAfterMs = 0) {
        auto* process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), QDir::toNativeSeparators(appData()));
        if (quitAfterMs > 0)
            env.insert(QStringLiteral("QUILL_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // On the command line: Wine passes no variable whose name begins with QT_.
        process->start(QStringLiteral(QUILL_PROGRAM),
                       {QStringLiteral("-platform"), QStringLiteral("offscreen")});
        started.append(process);
        return process;
    }

    // True once the process holds the lock and has written its start-up files.
    bool waitUntilHolding(QProcess* process) {
        for (int i = 0; i < 200; ++i) {
            // A process that never started has id 0, as has a missing lock.
            if (process->state() == QProcess::Running &&
                lockHolder(dataDir()) == process->processId()) {
                QTest::qWait(1500); // start-up scan and its saves
                return true;
            }
            if (process->state() == QProcess::NotRunning)
                return false;
            QTest::qWait(50);
        }
        return false;
    }

private Q_SLOTS:
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
    }
    void cleanup() {
        for (QProcess* process : std::as_const(started)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill(); // by the handle QProcess started it with
                process->waitForFinished(5000);
            }
            delete process;
        }
        started.clear();
        temp.reset();
    }

    // The second start leaves every file of the profile as it was, asks the first to show its
    // window and ends; once the first is gone (killed: its lock is stale) a start takes over.
    void secondStartTouchesNothing() {
        QVERIFY(QDir().mkpath(dataDir()));
        QFile config(dataDir() + QStringLiteral("/config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("{\"versionRoot\": \"" + temp->filePath(QStringLiteral("versions")).toUtf8() +
                     "\"}\n");
        config.close();

        QProcess* first = start();
        QVERIFY(waitUntilHolding(first));
        const QString log = dataDir() + QStringLiteral("/logs/app.log");
        const QStringList before = snapshot(appData(), log);
        QVERIFY(!before.isEmpty());

        QProcess* second = start();
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(snapshot(appData(), log), before);
        QCOMPARE(lockHolder(dataDir()), first->processId());
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log).contains("另一次启动请求显示窗口"), 5000);
        QCOMPARE(first->state(), QProcess::Running);

        first->kill();
        QVERIFY(first->waitForFinished(5000));
        QProcess* third = start();
        QVERIFY(waitUntilHolding(third));
        QCOMPARE(third->state(), QProcess::Running);
    }

    // Starts at the same moment: one copy runs on, every other asks it and ends, none is ended
    // by an activation that came too early. A few rounds, the runner killed between them.
    void simultaneousStartsLeaveOneRunning() {
        if (QuillTest::runningUnderWine())
            QSKIP("the race is the signal's (Linux); Windows asks through an event");
        constexpr int kStarts = 6;
        for (int round = 1; round <= 3; ++round) {
            QList<QProcess*> batch;
            for (int i = 0; i < kStarts; ++i)
                batch.append(start(60000)); // boxes close after 5 s, the window after 60
            for (QProcess* process : std::as_const(batch))
                QVERIFY(process->waitForStarted(30000));
            QTRY_VERIFY_WITH_TIMEOUT(std::count_if(batch.begin(), batch.end(),
                                                   [](QProcess* p) {
                                                       return p->state() == QProcess::NotRunning;
                                                   }) == kStarts - 1,
                                     30000);
            QProcess* runner = nullptr;
            for (QProcess* process : std::as_const(batch)) {
                if (process->state() != QProcess::NotRunning) {
                    runner = process;
                    continue;
                }
                QCOMPARE(process->exitStatus(), QProcess::NormalExit); // not killed by a signal
                QCOMPARE(process->exitCode(), 0);
            }
            QVERIFY(runner);
            QTRY_COMPARE_WITH_TIMEOUT(lockHolder(dataDir()), runner->processId(), 10000);
            QTest::qWait(200);
            QCOMPARE(runner->state(), QProcess::Running);
            runner->kill();
            QVERIFY(runner->waitForFinished(5000));
        }
    }

    // Every copy ends within seconds of closing, the first (window closed) and a second start
    // (its box closed), round after round: on Windows a process left behind after the window
    // closed keeps the folder's DLLs in use. QUILL_EXIT_ROUNDS sets the rounds (more by hand).
    void everyCopyEndsSoonAfterQuitting() {
        const int rounds = qEnvironmentVariableIsSet("QUILL_EXIT_ROUNDS")
                               ? qEnvironmentVariableIntValue("QUILL_EXIT_ROUNDS")
                               : 3;
        constexpr int kCeilingMs = 5000;
        const QString log = dataDir() + QStringLiteral("/logs/app.log");
        const QByteArray closed = QStringLiteral("窗口已关闭，程序退出").toUtf8();
        QElapsedTimer clock;
        clock.start();
        qint64 longestFirst = 0;
        qint64 longestSecond = 0;
        for (int round = 1; round <= rounds; ++round) {
            const QByteArray logBefore = readAll(log);
            const qsizetype closedBefore = logBefore.count(closed);
            QProcess* first = start(4000);
            qint64 firstEnded = -1;
            connect(first, &QProcess::finished, this, [&] { firstEnded = clock.elapsed(); });
            QVERIFY(first->waitForStarted(30000));
            QTRY_VERIFY_WITH_TIMEOUT(lockHolder(dataDir()) == first->processId(), 30000);
            // Its first log line comes once it listens for a second start (between taking the
            // lock and listening, a request to show itself would end it on Linux).
            QTRY_VERIFY_WITH_TIMEOUT(readAll(log).size() > logBefore.size(), 30000);

            // The second copy's box closes after 300 ms; it must end soon after.
            const qint64 secondStarted = clock.elapsed();
            QProcess* second = start(300);
            QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 30000);
            QCOMPARE(second->exitStatus(), QProcess::NormalExit);
            QCOMPARE(second->exitCode(), 0);
            longestSecond = std::max(longestSecond, clock.elapsed() - secondStarted);

            // The first logs the closing of its window as the last thing before it ends.
            qint64 closedAt = -1;
            for (int i = 0; i < 3000 && closedAt < 0; ++i) {
                if (readAll(log).count(closed) > closedBefore)
                    closedAt = clock.elapsed();
                else
                    QTest::qWait(10);
            }
            QVERIFY2(closedAt >= 0,
                     qPrintable(QStringLiteral("round %1: the window never closed").arg(round)));
            QTRY_VERIFY2_WITH_TIMEOUT(firstEnded >= 0,
                                      qPrintable(QStringLiteral("round %1: still running %2 ms "
                                                                "after its window closed")
                                                     .arg(round)
                                                     .arg(kCeilingMs)),
                                      kCeilingMs);
            QCOMPARE(first->exitStatus(), QProcess::NormalExit);
            QCOMPARE(first->exitCode(), 0);
            longestFirst = std::max(longestFirst, std::max<qint64>(0, firstEnded - closedAt));
            QCOMPARE(lockHolder(dataDir()), qint64(0));
        }
        qInfo("%d rounds: the first copy ended at most %lld ms after its window closed; the "
              "second copy ran at most %lld ms in all (its box stays 300 ms)",
              rounds, longestFirst, longestSecond);
    }
};

QUILL_TEST_MAIN_CORE(TestSingleInstance)
#include "test_singleinstance.moc"
