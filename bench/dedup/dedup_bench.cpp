// Times one dedup operation on existing trees and prints one line "<label> <seconds> ...".
//   dedup_bench analyze <version> <base> <manifestDir>   analysis only (bytes read, peak RSS)
//   dedup_bench dedup <version> <base> <manifestDir>     analysis and apply
//   dedup_bench plan <version> <base> <manifestDir> <planFile>
//                                  analysis only; writes the plan to planFile and its relative
//                                  paths to planFile.list (the floor program's input)
//   dedup_bench apply <version> <base> <manifestDir> <planFile>   apply of a plan file only
//   dedup_bench usage <dir>...                           usage scan
//   dedup_bench break <dir>                              link breaking of a version
// Options before the mode: --disk rotating|ssd|unknown forces the analysis's reading plan;
// --trace FILE records every read the analysis makes (path, offset, length, ns, thread) there.

#include "app/HeapPolicy.h"
#include "dedup/Dedup.h"
#include "dedup/LinkBreak.h"
#include "dedup/Manifest.h"
#include "dedup/Usage.h"
#include "dedup/Walk.h"
#include "fs/ReadTrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

// Bytes this process got from read() calls so far ("rchar": page cache included).
qint64 bytesRead() {
    // Both an unreadable file and one without an rchar line give -1, so a caller can tell that
    // from a real count of 0.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // Each line is a name, a colon and a number. "rchar:" is 6 characters, so "rchar: 5120" leaves
    // " 5120" after mid(6), which is trimmed to 5120.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// On Linux ru_maxrss is in kB and is a high-water mark: it never falls, so a value printed after a
// later step still includes the peak of the earlier ones.
long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes one line per item to the plan file and the bare path to its ".list" twin. Both files must
// open, or nothing is written and the result is false.
bool savePlan(const DedupPlan& plan, const QString& file) {
    QFile out(file), list(file + QStringLiteral(".list"));
    if (!out.open(QIODevice::WriteOnly) || !list.open(QIODevice::WriteOnly))
        return false;
    for (const DedupItem& item : plan.items) {
        const QByteArray rel = plan.relPath(item).toString().toUtf8();
        // Seven tab-separated fields that loadPlan picks up by position: path, size, base mtime,
        // source size, source mtime, base change time, source change time. A change of order or
        // count here has to be made there too.
        out.write(rel + '\t' + QByteArray::number(item.size) + '\t' +
                  QByteArray::number(item.baseMtime) + '\t' + QByteArray::number(item.sourceSize) +
                  '\t' + QByteArray::number(item.sourceMtime) + '\t' +
                  QByteArray::number(item.baseChangeTime) + '\t' +
                  QByteArray::number(item.sourceChangeTime) + '\n');
        list.write(rel + '\n');
    }
    return true;
}

// Rebuilds from a savePlan file what it holds: the items, their files, the bytes saved and the
// shareable count. The plan's other counts keep their defaults. A file that cannot be opened gives
// a plan without items and with error set.
DedupPlan loadPlan(const QString& version, const QString& base, const QString& file) {
    DedupPlan plan;
    plan.sourceDir = QDir::toNativeSeparators(version);
    plan.baseDir = QDir::toNativeSeparators(base);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        plan.error = QStringLiteral("no plan file");
        return plan;
    }
    while (!in.atEnd()) {
        // trimmed() takes the line end off, which would otherwise stick to the seventh field and
        // make its number unreadable.
        const QList<QByteArray> f = in.readLine().trimmed().split('\t');
        // A blank line splits into one field and is skipped, as is any other line without exactly
        // seven.
        if (f.size() != 7)
            continue;
        DedupItem item;
        item.sourceSize = f[3].toLongLong();
        item.sourceMtime = f[4].toLongLong();
        // The item refers to its file by index, so the file is appended first and the index taken
        // from the new size: the first item gets 0, the second 1.
        plan.files.append(QString::fromUtf8(f[0]), item.sourceSize, item.sourceMtime);
        item.file = int(plan.files.size() - 1);
        item.size = f[1].toULongLong();
        item.baseMtime = f[2].toLongLong();
        item.sourceSize = f[3].toLongLong();
        item.sourceMtime = f[4].toLongLong();
        item.baseChangeTime = f[5].toLongLong();
        item.sourceChangeTime = f[6].toLongLong();
        plan.bytesSaved += item.size;
        plan.items.append(item);
    }
    // Counted from the items kept, so skipped lines do not show in it.
    plan.shareableCount = quint32(plan.items.size());
    return plan;
}

// The usage scan needs no application object (the window's runs on a worker of its own); the
// process start is then what it is for any program that loads Qt.
int usage(int argc, char** argv) {
    // argv[0] is the program and argv[1] the mode, so the folders start at 2.
    QStringList dirs;
    for (int i = 2; i < argc; ++i)
        dirs.append(QString::fromLocal8Bit(argv[i]));
    QElapsedTimer timer;
    timer.start();
    const UsageStats stats = scanUsage(dirs);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("usage %.4f files %d logical %llu physical %llu\n", seconds, stats.totalFileCount,
                static_cast<unsigned long long>(stats.totalLogicalBytes),
                static_cast<unsigned long long>(stats.totalPhysicalBytes));
    return 0;
}

} // namespace

// Settles usage first, then strips the options, then picks the mode by name and argument count.
// Exit codes: 0 for success, 1 for an operation that failed, 2 for a wrong call.
int main(int argc, char** argv) {
    limitHeapRetention(); // as the program does
    // Has to stay ahead of the QCoreApplication, whose construction would otherwise count in the
    // process start of the usage scan.
    if (argc >= 3 && std::strcmp(argv[1], "usage") == 0)
        return usage(argc, argv);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    DiskChoice disk = DiskChoice::Detect;
    QString traceFile;
    // Each round takes one option and its value out, so the mode ends up at args[1]: "--disk ssd
    // analyze v b m" shrinks from 7 entries to 5. A size of at least 3 guarantees that args[2]
    // exists. Without --disk the choice stays Detect; a value other than rotating or ssd means
    // Unknown.
    while (args.size() >= 3 && args[1].startsWith(QLatin1String("--"))) {
        const QString value = args[2];
        if (args[1] == QLatin1String("--trace"))
            traceFile = value;
        else if (args[1] == QLatin1String("--disk"))
            disk = value == QLatin1String("rotating") ? DiskChoice::Rotating
                   : value == QLatin1String("ssd")    ? DiskChoice::SolidState
                                                      : DiskChoice::Unknown;
        else
            return 2;
        args.remove(1, 2);
    }
    // The shortest valid call left here is "break <dir>", which has 3 entries with the program
    // name.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: dedup_bench analyze|dedup <version> <base> <manifestDir> | "
                             "usage <dir>...\n");
        return 2;
    }
    const QString mode = args[1];
    QElapsedTimer timer;
    if (mode == QLatin1String("break")) {
        timer.start();
        int unlinked = 0;
        const WorkStatus status = breakVersionLinks(args[2], &unlinked);
        const bool ok = status.done();
        const QString error = status.error;
        std::printf("break %.3f unlinked %d rss_kb %ld\n", timer.nsecsElapsed() / 1e9, unlinked,
                    peakRssKb());
        if (!ok)
            std::fprintf(stderr, "%s\n", qPrintable(error));
        return ok ? 0 : 1;
    }
    // Takes the same arguments as analyze. The timer restarts before each step, so the times are
    // separate, while the peak RSS values build on each other.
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
        // Writes back to the same path exactly what was read from it, the case of a run that found
        // nothing new.
        writeManifest(mb, args[3], m);
        std::printf("write manifest (unchanged) %.3f\n", timer.nsecsElapsed() / 1e9);
        return 0;
    }
    DedupOptions options;
    options.disk = disk;
    // The manifest folder in args[4] only holds its place here; the plan comes from args[5]. The
    // time printed includes loading the plan file.
    if (mode == QLatin1String("apply") && args.size() == 6) {
        timer.start();
        const DedupPlan plan = loadPlan(args[2], args[3], args[5]);
        const DedupApplyResult result = applyDedup(plan);
        std::printf("apply %.3f linked %d failed %u rss_kb %ld\n", timer.nsecsElapsed() / 1e9,
                    result.linkedCount, result.failedCount, peakRssKb());
        for (const QString& e : result.errors.mid(0, 5))
            std::fprintf(stderr, "%s\n", qPrintable(e));
        return result.ok ? 0 : 1;
    }
    // analyze and dedup have 5 entries with the program name; plan has a sixth, the file to write.
    if (args.size() != 5 && !(mode == QLatin1String("plan") && args.size() == 6))
        return 2;
    // The version's manifest is named after its last path component: "/data/v2" uses "v2", beside
    // the fixed "base".
    options.baseManifest = manifestPath(args[4], QStringLiteral("base"));
    options.sourceManifest = manifestPath(args[4], QFileInfo(args[2]).fileName());
    // The byte count and the trace start before the timer, so their setup is not timed and the
    // analysis's first reads are not missed.
    const qint64 readBefore = bytesRead();
    if (!traceFile.isEmpty())
        startReadTrace();
    timer.start();
    const DedupPlan plan = analyzeDedup(args[2], args[3], options);
    // Taken before the trace is written, which would otherwise add to the analysis time. The trace
    // is written before plan.error is looked at, so a failed analysis leaves one as well.
    const double analysis = timer.nsecsElapsed() / 1e9;
    if (!traceFile.isEmpty() && !writeReadTrace(traceFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(traceFile));
        return 1;
    }
    // The difference covers everything read since readBefore, not just the trees' files. If
    // neither count could be had, it is -1 - -1 = 0.
    const qint64 readDuring = bytesRead() - readBefore;
    if (!plan.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(plan.error));
        return 1;
    }
    // Sizes on disk after the analysis; a manifest that does not exist adds 0.
    const qint64 manifests =
        QFileInfo(options.baseManifest).size() + QFileInfo(options.sourceManifest).size();
    std::printf("analysis %.3f shareable %u shared %d different %d missing %d failed %d "
                "read %lld manifests %lld rss_kb %ld disk %s\n",
                analysis, plan.shareableCount, plan.alreadySharedCount, plan.differentCount,
                plan.missingInBaseCount, plan.hashFailedCount, static_cast<long long>(readDuring),
                static_cast<long long>(manifests), peakRssKb(),
                plan.readFor == DiskKind::Rotating     ? "rotating"
                : plan.readFor == DiskKind::SolidState ? "ssd"
                                                       : "unknown");
    if (mode == QLatin1String("plan"))
        return savePlan(plan, args[5]) ? 0 : 1;
    // Only dedup goes on to change the version; the analysis line is already printed by then.
    if (mode != QLatin1String("dedup"))
        return 0;
    // Restarted so that printing the analysis line is not charged to the apply. The total is the
    // sum of the two timed parts: 2.0 s and 0.5 s print as 2.500.
    timer.restart();
    const DedupApplyResult result = applyDedup(plan);
    const double apply = timer.nsecsElapsed() / 1e9;
    std::printf("apply %.3f linked %d failed %u total %.3f rss_kb %ld\n", apply, result.linkedCount,
                result.failedCount, analysis + apply, peakRssKb());
    return result.ok ? 0 : 1;
}
