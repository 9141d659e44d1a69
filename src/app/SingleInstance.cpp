#include "app/SingleInstance.h"

#include "app/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QSysInfo>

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
    ~Listener() {
        notifier.reset();
        ::signal(SIGUSR1, SIG_IGN);
    }
#endif
};

SingleInstance::SingleInstance(const QString& dir, QObject* parent)
    : QObject(parent), dataDir(dir) {}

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

SingleInstance::Outcome SingleInstance::acquire() {
    if (dataDir.isEmpty()) {
        error = QStringLiteral("无法确定数据文件夹");
        return Outcome::Failed;
    }
    const QString path = lockFilePath(dataDir);
    // A held lock is found without creating anything; the folder is made only by the first.
    lock = std::make_unique<QLockFile>(path);
    // Only a dead holder makes a lock stale, never its age: the first copy may run for days.
    lock->setStaleLockTime(0);
    if (QDir(dataDir).exists() && !lock->tryLock(0) &&
        lock->error() == QLockFile::LockFailedError) {
        lock.reset();
        askHolderToActivate();
        return Outcome::AlreadyRunning;
    }
    if (!lock->isLocked()) {
        QString ensureError;
        if (!ensureDir(dataDir, &ensureError)) {
            error = ensureError;
            lock.reset();
            return Outcome::Failed;
        }
        if (!lock->tryLock(0)) {
            const bool held = lock->error() == QLockFile::LockFailedError;
            lock.reset();
            if (held) { // another start won the race
                askHolderToActivate();
                return Outcome::AlreadyRunning;
            }
            error = QStringLiteral("无法创建锁文件：%1").arg(QDir::toNativeSeparators(path));
            return Outcome::Failed;
        }
    }
    listenForActivation();
    return Outcome::First;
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
    if (activationPipe[0] < 0 && ::pipe2(activationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    made->notifier = std::make_unique<QSocketNotifier>(activationPipe[0], QSocketNotifier::Read);
    connect(made->notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[64];
        while (::read(activationPipe[0], buffer, sizeof buffer) > 0) {
        }
        Q_EMIT activationRequested();
    });
    struct sigaction action = {};
    action.sa_handler = onActivationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGUSR1, &action, nullptr) != 0)
        return false;
#endif
    listener = std::move(made);
    return true;
}

bool SingleInstance::askHolderToActivate() {
    qint64 pid = 0;
    QString host;
    QString app;
    QLockFile probe(lockFilePath(dataDir));
    if (!probe.getLockInfo(&pid, &host, &app) || pid <= 0)
        return false;
#ifdef Q_OS_WIN
    // Lets the running copy take the foreground, which Windows otherwise refuses it.
    AllowSetForegroundWindow(DWORD(pid));
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, activationEventName(dataDir).c_str());
    if (!event)
        return false;
    const bool ok = SetEvent(event) != 0;
    CloseHandle(event);
    return ok;
#else
    // Only a holder on this machine is ours to signal.
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return false;
    return ::kill(pid_t(pid), SIGUSR1) == 0;
#endif
}
