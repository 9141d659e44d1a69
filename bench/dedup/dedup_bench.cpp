// Times one dedup operation on existing trees and prints one line "<label> <seconds> ...".
//   dedup_bench analyze <version> <base> <manifestDir>   analysis only (bytes read, peak RSS)
//   dedup_bench dedup <version> <base> <manifestDir>     analysis and apply
//   dedup_bench usage <dir>...                           usage scan

#include "dedup/Dedup.h"
#include "dedup/Manifest.h"
#include "dedup/Usage.h"
#include "dedup/Walk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Bytes this process got from read() calls so far ("rchar": page cache included).
qint64 bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: dedup_bench analyze|dedup <version> <base> <manifestDir> | "
                             "usage <dir>...\n");
        return 2;
    }
    const QString mode = args[1];
    QElapsedTimer timer;
    if (mode == QLatin1String("usage")) {
        timer.start();
        const UsageStats stats = scanUsage(args.mid(2), nullptr, {});
        const double seconds = timer.nsecsElapsed() / 1e9;
        std::printf("usage %.3f files %d logical %llu physical %llu\n", seconds,
                    stats.totalFileCount, static_cast<unsigned long long>(stats.totalLogicalBytes),
                    static_cast<unsigned long long>(stats.totalPhysicalBytes));
        return 0;
    }
    if (mode == QLatin1String("parts") && args.size() == 5) {
        // Where the time of a repeated analysis goes.
        const QString mb = manifestPath(args[4], QStringLiteral("base"));
        timer.start();
        const WalkResult w = walkFiles(args[2], {});
        std::printf("walk %.3f (%d files) rss_kb %ld\n", timer.nsecsElapsed() / 1e9, w.fileCount,
                    peakRssKb());
        timer.restart();
        const Manifest m = readManifest(mb, args[3]);
        std::printf("read manifest %.3f (%lld entries) rss_kb %ld\n", timer.nsecsElapsed() / 1e9,
                    static_cast<long long>(m.size()), peakRssKb());
        timer.restart();
        const QByteArray bytes = manifestBytes(args[3], m);
        std::printf("serialise manifest %.3f rss_kb %ld\n", timer.nsecsElapsed() / 1e9,
                    peakRssKb());
        timer.restart();
        writeManifest(mb, args[3], m);
        std::printf("write manifest (unchanged) %.3f\n", timer.nsecsElapsed() / 1e9);
        return 0;
    }
    if (args.size() != 5)
        return 2;
    DedupOptions options;
    options.baseManifest = manifestPath(args[4], QStringLiteral("base"));
    options.sourceManifest = manifestPath(args[4], QFileInfo(args[2]).fileName());
    const qint64 readBefore = bytesRead();
    timer.start();
    const DedupPlan plan = analyzeDedup(args[2], args[3], options);
    const double analysis = timer.nsecsElapsed() / 1e9;
    const qint64 readDuring = bytesRead() - readBefore;
    if (!plan.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(plan.error));
        return 1;
    }
    const qint64 manifests =
        QFileInfo(options.baseManifest).size() + QFileInfo(options.sourceManifest).size();
    std::printf("analysis %.3f shareable %u shared %d different %d missing %d failed %d "
                "read %lld manifests %lld rss_kb %ld\n",
                analysis, plan.shareableCount, plan.alreadySharedCount, plan.differentCount,
                plan.missingInBaseCount, plan.hashFailedCount, static_cast<long long>(readDuring),
                static_cast<long long>(manifests), peakRssKb());
    if (mode != QLatin1String("dedup"))
        return 0;
    timer.restart();
    const DedupApplyResult result = applyDedup(plan, options);
    const double apply = timer.nsecsElapsed() / 1e9;
    std::printf("apply %.3f linked %d failed %u total %.3f\n", apply, result.linkedCount,
                result.failedCount, analysis + apply);
    return result.ok ? 0 : 1;
}
