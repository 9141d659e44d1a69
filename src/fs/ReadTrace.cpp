/*
 * Collects file reads from any thread in one list in memory and writes them out as text at the
 * end. The mutex guards the list and the clock; the atomic flag is tested first, so a read outside
 * a trace takes no lock.
 */
#include "fs/ReadTrace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <vector>

namespace {

struct Read {
    QString path;
    qint64 offset;
    qint64 length;
    qint64 ns;
    quint32 thread;
};

std::atomic_bool traceOn{false};
QMutex traceMutex;
QElapsedTimer traceClock;
std::vector<Read> reads;
std::atomic<quint32> threadCount{0};

// Threads count from 1 in the order of their first traced read and keep that number in later
// traces.
quint32 threadNumber() {
    static thread_local const quint32 number = ++threadCount;
    return number;
}

} // namespace

void startReadTrace() {
    QMutexLocker lock(&traceMutex);
    reads.clear();
    traceClock.start();
    traceOn.store(true, std::memory_order_relaxed);
}

bool readTraceOn() {
    return traceOn.load(std::memory_order_relaxed);
}

void traceRead(const QString& path, qint64 offset, qint64 length) {
    if (!readTraceOn())
        return;
    const quint32 thread = threadNumber();
    QMutexLocker lock(&traceMutex);
    // Stamped under the lock, so the list stays in time order.
    reads.push_back({path, offset, length, traceClock.nsecsElapsed(), thread});
}

bool writeReadTrace(const QString& file, QString* error) {
    QMutexLocker lock(&traceMutex);
    // The trace ends even if the file cannot be opened; the records then stay, and a second call
    // can still write them.
    traceOn.store(false, std::memory_order_relaxed);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    QByteArray text;
    for (const Read& r : reads) {
        text += r.path.toUtf8() + '\t' + QByteArray::number(r.offset) + '\t' +
                QByteArray::number(r.length) + '\t' + QByteArray::number(r.ns) + '\t' +
                QByteArray::number(r.thread) + '\n';
        if (text.size() > (1 << 20)) {
            out.write(text);
            text.clear();
        }
    }
    out.write(text);
    reads.clear();
    if (!out.flush()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}
