#include "app/SingleInstance.h"

#include "app/AppPaths.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>

#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#include <windows.h>
#else
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Names the event after the data folder, so copies on other profiles do not meet.
std::wstring activationEventName(const QString& dataDir) {
    const QByteArray key = QDir::cleanPath(QDir::fromNativeSeparators(dataDir)).toLower().toUtf8();
    const QString name =
        QStringLiteral("Local\\Quillborne-activate-") +
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
    return name.toStdWString();
}
#else
// Self-pipe: the signal handler only writes a byte, the event loop reads it.
int activationPipe[2] = {-1, -1};

void onActivationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(activationPipe[1], &byte, 1);
    errno = saved;
}

bool installActivationHandler() {
    if (activationPipe[0] < 0 && ::pipe2(activationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onActivationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGUSR1, &action, nullptr) == 0;
}
#endif

} // namespace

struct SingleInstance::Listener {
#ifdef Q_OS_WIN
    HANDLE event = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;
    ~Listener() {
        notifier.reset();
        if (event)
            CloseHandle(event);
    }
#else
    std::unique_ptr<QSocketNotifier> notifier;
    // The signal stays caught: a late activation then only fills the pipe.
    ~Listener() {
        notifier.reset();
    }
#endif
};

SingleInstance::SingleInstance(const QString& dir, QObject* parent)
    : QObject(parent), dataDir(dir) {}

void SingleInstance::prepareProcess() {
#ifndef Q_OS_WIN
    if (!installActivationHandler())
        ::signal(SIGUSR1, SIG_IGN); // lost activations rather than an ended program
#endif
}

SingleInstance::~SingleInstance() {
    listener.reset();
    if (lock)
        lock->unlock();
}

QString SingleInstance::lockFilePath(const QString& dataDir) {
    return QDir(dataDir).filePath(QStringLiteral("quillborne.lock"));
}

QString SingleInstance::alreadyRunningText() {
    return QStringLiteral("Quillborne 已在运行（同一用户资料只能运行一个）。\n"
                          "已切换到正在运行的窗口；本次启动不做任何改动，即将退出。");
}

namespace {

// A copy writes its lock's content right after creating it; a lock file younger than this that
// cannot be read may be one being written.
constexpr qint64 kFreshLockMs = 2000;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

SingleInstance::Outcome SingleInstance::acquire() {
    if (dataDir.isEmpty()) {
        error = QStringLiteral("无法确定数据文件夹");
        return Outcome::Failed;
    }
    const QString path = lockFilePath(dataDir);
    // A held lock is found without creating anything; the folder is made only by the first.
    if (!isExistingDir(dataDir)) {
        QString ensureError;
        if (!ensureDir(dataDir, &ensureError)) {
            error = ensureError;
            return Outcome::Failed;
        }
    }
    // Before the lock: from the moment our id is in the file a later start may ask. (POSIX:
    // the handler keeps a signal in the pipe until the notifier reads it, once the lock is ours.)
#ifdef Q_OS_WIN
    listenForActivation();
#else
    prepareProcess();
#endif
    const auto giveUp = [this](Outcome outcome) {
        listener.reset();
        lock.reset();
        return outcome;
    };
    lock = std::make_unique<QLockFile>(path);
    // Only a dead holder makes a lock stale, never its age: the first copy may run for days.
    lock->setStaleLockTime(0);
    QDeadlineTimer settle(kFreshLockMs + 1000);
    for (int round = 0; round < 100; ++round) {
        if (lock->tryLock(0)) {
            // POSIX: the notifier for the pipe. Windows: the event again if a dead holder's
            // lock was taken over (it was closed while that holder was asked).
            if (!listener)
                listenForActivation();
            return Outcome::First;
        }
        if (lock->error() != QLockFile::LockFailedError) {
            error = QStringLiteral("无法在数据文件夹中创建锁文件 %1（%2）。\n"
                                   "无法确认是否已有另一份 Quillborne 在运行。")
                        .arg(native(path), lock->error() == QLockFile::PermissionError
                                               ? QStringLiteral("没有写入权限")
                                               : QStringLiteral("无法写入"));
            return giveUp(Outcome::Failed);
        }
        qint64 pid = 0;
        QString host;
        QString app;
        FileStatus status;
        statPath(path, &status);
        const bool readable = status.isFile && lock->getLockInfo(&pid, &host, &app) && pid > 0;
        if (readable) {
            // Qt found the holder alive, or dead but its lock not removable.
            listener.reset(); // not to catch what is meant for the holder
            const Asked asked = askHolderToActivate(pid, host);
            if (asked != Asked::HolderGone)
                return giveUp(Outcome::AlreadyRunning);
        } else if (status.exists && !status.isDir &&
                   qAbs(QDateTime::currentMSecsSinceEpoch() - status.mtimeMs) < kFreshLockMs &&
                   !settle.hasExpired()) {
            QThread::msleep(50);
            continue;
        }
        // No live copy holds it: empty, unreadable, garbage, a folder, or a dead holder's.
        QString reason;
        bool busy = false;
        if (!removeLeftover(path, &reason, &busy)) {
            if (busy && !settle.hasExpired()) {
                QThread::msleep(50);
                continue;
            }
            error = QStringLiteral("锁文件 %1 不属于正在运行的 Quillborne（%2），但无法删除：%3\n"
                                   "请手动删除它后再启动。")
                        .arg(native(path),
                             readable       ? QStringLiteral("它记录的进程已结束")
                             : status.isDir ? QStringLiteral("它是一个文件夹")
                                            : QStringLiteral("空的、无法读取或内容无效"),
                             reason);
            return giveUp(Outcome::Failed);
        }
    }
    error = QStringLiteral("无法取得锁文件 %1。").arg(native(path));
    return giveUp(Outcome::Failed);
}

bool SingleInstance::removeLeftover(const QString& path, QString* reason, bool* busy) {
    // The same guard as QLockFile's own stale removal, so two starts never both remove and one
    // of them take away the other's fresh lock.
    QLockFile guard(path + QStringLiteral(".rmlock"));
    guard.setStaleLockTime(0);
    const bool guarded = guard.tryLock(1000);
    if (!guarded && guard.error() == QLockFile::LockFailedError) {
        *busy = true;
        *reason = QStringLiteral("另一次启动正在处理它");
        return false;
    }
    // Looked at again under the guard: a live copy may have made its lock meanwhile.
    FileStatus status;
    quint32 code = 0;
    if (!statPath(path, &status, &code)) {
        *reason = systemErrorText(code);
        return false;
    }
    if (!status.exists)
        return true;
    qint64 pid = 0;
    QString host;
    QString app;
    QLockFile probe(path);
    if (status.isFile && probe.getLockInfo(&pid, &host, &app) && pid > 0) {
        if (!holderGone(pid, host)) {
            *busy = true;
            *reason = QStringLiteral("另一次启动刚取得它");
            return false;
        }
    }
    const bool removed = status.isDir ? removeDirectory(path, &code) : removeFile(path, &code);
    if (!removed)
        *reason = systemErrorText(code);
    return removed;
}

bool SingleInstance::listenForActivation() {
    auto made = std::make_unique<Listener>();
#ifdef Q_OS_WIN
    made->event = CreateEventW(nullptr, FALSE, FALSE, activationEventName(dataDir).c_str());
    if (!made->event)
        return false;
    made->notifier = std::make_unique<QWinEventNotifier>(made->event);
    connect(made->notifier.get(), &QWinEventNotifier::activated, this,
            &SingleInstance::activationRequested);
#else
    if (!installActivationHandler())
        return false;
    made->notifier = std::make_unique<QSocketNotifier>(activationPipe[0], QSocketNotifier::Read);
    connect(made->notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[64];
        while (::read(activationPipe[0], buffer, sizeof buffer) > 0) {
        }
        Q_EMIT activationRequested();
    });
#endif
    listener = std::move(made);
    return true;
}

bool SingleInstance::holderGone(qint64 pid, const QString& host) const {
#ifdef Q_OS_WIN
    Q_UNUSED(pid);
    Q_UNUSED(host);
    // A live copy has its activation event before it takes the lock: without one, the lock's
    // holder is no running copy on this folder (ended, or its id now another program's).
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, activationEventName(dataDir).c_str());
    if (event) {
        CloseHandle(event);
        return false;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND;
#else
    return (host.isEmpty() || host == QSysInfo::machineHostName()) && ::kill(pid_t(pid), 0) != 0 &&
           errno == ESRCH;
#endif
}

SingleInstance::Asked SingleInstance::askHolderToActivate(qint64 pid, const QString& host) {
#ifdef Q_OS_WIN
    Q_UNUSED(host);
    // Lets the running copy take the foreground, which Windows otherwise refuses it.
    AllowSetForegroundWindow(DWORD(pid));
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, activationEventName(dataDir).c_str());
    if (!event)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Asked::HolderGone : Asked::No;
    const bool ok = SetEvent(event) != 0;
    CloseHandle(event);
    return ok ? Asked::Yes : Asked::No;
#else
    // Only a holder on this machine is ours to signal.
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return Asked::No;
    if (::kill(pid_t(pid), SIGUSR1) == 0)
        return Asked::Yes;
    return errno == ESRCH ? Asked::HolderGone : Asked::No;
#endif
}
