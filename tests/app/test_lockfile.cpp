// The single-instance lock in this process: what stands at the lock's name and is no live
// copy's lock is taken over or named, a folder without a lock is said, and an activation never
// ends the copy it is sent to, however early it comes.

#include "quilltest.h"
#include "savefault.h"

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#ifndef Q_OS_WIN
#include <csignal>
#endif

namespace {

qint64 lockHolder(const QString& dataDir) {
    qint64 pid = 0;
    QString host, app;
    QLockFile probe(SingleInstance::lockFilePath(dataDir));
    return probe.getLockInfo(&pid, &host, &app) ? pid : 0;
}

bool putFile(const QString& path, const QByteArray& bytes, bool fresh = false) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // As left by an earlier run, unless it is to look like one being written now.
    return fresh || file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime);
}

// The id of a process that has ended.
qint64 endedProcessId() {
    QProcess process;
#ifdef Q_OS_WIN
    process.start(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("exit")});
#else
    process.start(QStringLiteral("true"), {});
#endif
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

// A lock file as QLockFile writes it, for a holder that is gone.
QByteArray deadHoldersLock() {
    return QByteArray::number(endedProcessId()) + '\n' +
           QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n';
}

} // namespace

class TestLockFile : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> temp;
    QString dataDir() const { return temp->filePath(QStringLiteral("Vexlowmere")); }
    QString lockPath() const { return SingleInstance::lockFilePath(dataDir()); }

private Q_SLOTS:
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        QVERIFY(QDir().mkpath(dataDir()));
    }
    void cleanup() { temp.reset(); }

    // None of these is the lock of a running copy: the start takes it over.
    void leftoverLockIsTakenOver_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty file") << QStringLiteral("empty");
        QTest::newRow("garbage") << QStringLiteral("garbage");
        QTest::newRow("binary") << QStringLiteral("binary");
        QTest::newRow("empty folder") << QStringLiteral("folder");
        QTest::newRow("unreadable file") << QStringLiteral("unreadable");
        QTest::newRow("dead holder") << QStringLiteral("dead");
        // Could be a lock being written: waited for, then taken over as it stays empty.
        QTest::newRow("fresh empty file") << QStringLiteral("fresh");
    }
    void leftoverLockIsTakenOver() {
        QFETCH(QString, kind);
        if (kind == QLatin1String("empty"))
            QVERIFY(putFile(lockPath(), QByteArray()));
        else if (kind == QLatin1String("garbage"))
            QVERIFY(putFile(lockPath(), "not a lock\nat all\n"));
        else if (kind == QLatin1String("binary"))
            QVERIFY(putFile(lockPath(), QByteArray("\xff\x00\x13\x37", 4)));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(lockPath()));
        else if (kind == QLatin1String("dead"))
            QVERIFY(putFile(lockPath(), deadHoldersLock()));
        else if (kind == QLatin1String("fresh"))
            QVERIFY(putFile(lockPath(), QByteArray(), true));
        else {
            if (QuillTest::isRoot())
                QSKIP("root reads any file");
            QVERIFY(putFile(lockPath(), "123\n"));
            QVERIFY(QFile::setPermissions(lockPath(), QFileDevice::WriteOwner));
        }
        SingleInstance instance(dataDir());
        QCOMPARE(instance.acquire(), SingleInstance::Outcome::First);
        QCOMPARE(instance.errorText(), QString());
        QCOMPARE(lockHolder(dataDir()), QCoreApplication::applicationPid());
        // And it is a real lock: a second start finds it held.
        SingleInstance second(dataDir());
        QCOMPARE(second.acquire(), SingleInstance::Outcome::AlreadyRunning);
    }

    // What cannot be removed is named, and no lock is claimed.
    void leftoverThatCannotBeRemovedIsNamed_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("folder with files")
            << QStringLiteral("full folder") << QStringLiteral("它是一个文件夹");
        QTest::newRow("garbage in a locked folder")
            << QStringLiteral("garbage") << QStringLiteral("空的、无法读取或内容无效");
        QTest::newRow("dead holder in a locked folder")
            << QStringLiteral("dead") << QStringLiteral("它记录的进程已结束");
    }
    void leftoverThatCannotBeRemovedIsNamed() {
        QFETCH(QString, kind);
        QFETCH(QString, says);
        if (kind == QLatin1String("full folder")) {
            QVERIFY(QDir().mkpath(lockPath()));
            QVERIFY(putFile(lockPath() + QStringLiteral("/inside"), "x"));
        } else {
            QVERIFY(putFile(lockPath(), kind == QLatin1String("dead") ? deadHoldersLock()
                                                                      : QByteArray("garbage")));
        }
        SingleInstance::Outcome outcome = SingleInstance::Outcome::First;
        QString text;
        const auto acquire = [&] {
            SingleInstance instance(dataDir());
            outcome = instance.acquire();
            text = instance.errorText();
        };
        if (kind == QLatin1String("full folder")) {
            acquire();
        } else {
            QString skip;
            if (!SaveFault::runUnder(SaveFault::ImmutableDir, lockPath(), dataDir(), acquire,
                                     &skip) &&
                !SaveFault::runUnder(SaveFault::ReadOnlyDir, lockPath(), dataDir(), acquire, &skip))
                QSKIP(qPrintable(skip));
        }
        QCOMPARE(outcome, SingleInstance::Outcome::Failed);
        QVERIFY2(text.contains(QDir::toNativeSeparators(lockPath())) && text.contains(says) &&
                     text.contains(QStringLiteral("手动删除")),
                 qPrintable(text));
    }

    // A data folder where no lock can be made is said, not passed over.
    void noLockCanBeMadeIsSaid() {
        SingleInstance::Outcome outcome = SingleInstance::Outcome::First;
        QString text;
        QString skip;
        const auto acquire = [&] {
            SingleInstance instance(dataDir());
            outcome = instance.acquire();
            text = instance.errorText();
        };
        if (!SaveFault::runUnder(SaveFault::ImmutableDir, lockPath(), dataDir(), acquire, &skip) &&
            !SaveFault::runUnder(SaveFault::ReadOnlyDir, lockPath(), dataDir(), acquire, &skip))
            QSKIP(qPrintable(skip));
        QCOMPARE(outcome, SingleInstance::Outcome::Failed);
        QVERIFY2(text.contains(QDir::toNativeSeparators(lockPath())) &&
                     text.contains(QStringLiteral("无法确认是否已有另一份 Quillborne 在运行")),
                 qPrintable(text));
        QVERIFY(!QFileInfo::exists(lockPath()));
    }

#ifndef Q_OS_WIN
    // An activation that arrives before this copy has its lock, or even its window, neither
    // ends it nor is lost: it is shown once the event loop runs. A later start's activation
    // arrives the same way.
    void earlyActivationIsSafe() {
        SingleInstance::prepareProcess(); // what main does first
        for (int i = 0; i < 3; ++i)
            QCOMPARE(::raise(SIGUSR1), 0); // this process would end here without the handler
        SingleInstance first(dataDir());
        QSignalSpy shown(&first, &SingleInstance::activationRequested);
        QCOMPARE(first.acquire(), SingleInstance::Outcome::First);
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1, 10000);
        const int before = int(shown.count());

        SingleInstance second(dataDir());
        QCOMPARE(second.acquire(), SingleInstance::Outcome::AlreadyRunning);
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() > before, 10000);
        QCOMPARE(lockHolder(dataDir()), QCoreApplication::applicationPid());
    }
#endif
};

QUILL_TEST_MAIN_CORE(TestLockFile)
#include "test_lockfile.moc"
