// The game's log as the launch follows it: the input is written whole, then again in pieces cut
// where its first bytes say, with a poll between pieces; both give the same findings.
#include "FuzzSupport.h"

#include "launch/LogWatcher.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

QUILL_FUZZ_INIT((void)0)

namespace {

struct Findings {
    QStringList seen;
    bool finished = false;
};

void poll(LogWatcher& watcher) {
    // One poll runs per timer round; zero-interval polling fires on the next event round.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    Q_UNUSED(watcher);
}

Findings follow(const QString& path, const QByteArray& content, const QList<qsizetype>& cuts) {
    Findings findings;
    QFile::remove(path);
    LogWatcher watcher;
    QObject::connect(&watcher, &LogWatcher::versionDetected,
                     [&](const QString& v) { findings.seen << QStringLiteral("v:") + v; });
    QObject::connect(&watcher, &LogWatcher::userDataFolderDetected,
                     [&](const QString& p) { findings.seen << QStringLiteral("u:") + p; });
    QObject::connect(&watcher, &LogWatcher::autoLoadResult, [&](bool ok, const QString& d) {
        findings.seen << QStringLiteral("a:%1:").arg(ok) + d;
    });
    QObject::connect(&watcher, &LogWatcher::versionMismatchDetected,
                     [&](const QString& d) { findings.seen << QStringLiteral("m:") + d; });
    QObject::connect(&watcher, &LogWatcher::finished, [&] { findings.finished = true; });
    watcher.start(path);
    watcher.setPollIntervalForTesting(0);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        std::abort();
    qsizetype done = 0;
    for (qsizetype cut : cuts) {
        file.write(content.mid(done, cut - done));
        done = cut;
        poll(watcher);
    }
    file.write(content.mid(done));
    file.write("\n"); // the last line counts once it ends
    poll(watcher);
    poll(watcher);
    watcher.stop();
    return findings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    const QByteArray input = FuzzSupport::bytes(data, size);
    // Up to four cut positions from the first bytes, in order; the rest is the log.
    const qsizetype head = std::min<qsizetype>(4, input.size());
    const QByteArray content = input.mid(head);
    QList<qsizetype> cuts;
    for (qsizetype i = 0; i < head; ++i) {
        const qsizetype at =
            content.isEmpty() ? 0 : qsizetype(uchar(input[i])) % (content.size() + 1);
        if (cuts.isEmpty() || at >= cuts.last())
            cuts << at;
    }
    const QString path = FuzzSupport::scratchDir() + QStringLiteral("/output_log.txt");
    const Findings whole = follow(path, content, {});
    const Findings pieces = follow(path, content, cuts);
    FuzzSupport::require(whole.seen == pieces.seen, "pieces find what the whole finds");
    return 0;
}
