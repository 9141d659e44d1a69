// Child process of the crash trials, and the soak driver.
//   dedup_crash_helper apply <version> <base>   analyse, print "applying", apply
//   dedup_crash_helper break <version> <base>   print "breaking", break the version's links
//   dedup_crash_helper soak <count> <workdir> [apply|break]   run count trials, print the totals

#include "CrashTrial.h"

#include "dedup/Dedup.h"
#include "dedup/LinkBreak.h"
#include "dedup/Usage.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

// The exit code is the result: 0 for success, 1 for a failed run or a soak that found damage, 2
// for a command line that fits none of the forms.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "apply") {
        DedupOptions options;
        const DedupPlan plan = analyzeDedup(args[2], args[3], options);
        std::printf("applying %d\n", int(plan.items.size()));
        // The parent waits for this output before it starts its kill delay, so the kill falls into
        // the linking and not into the analysis. Without the flush a piped line would stay in the
        // buffer.
        std::fflush(stdout);
        const DedupApplyResult result = applyDedup(plan);
        return result.ok ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == "break") {
        std::printf("breaking\n");
        std::fflush(stdout);
        int count = 0;
        // Just the version folder is used; the base path is still required, so that CrashTrial can
        // start both modes with the same arguments.
        return breakVersionLinks(args[2], &count).done() ? 0 : 1;
    }
    if ((args.size() == 4 || args.size() == 5) && args[1] == "soak") {
        const int count = args[2].toInt();
        const CrashTrial::Mode mode = args.size() == 5 && args[4] == "break"
                                          ? CrashTrial::Mode::Break
                                          : CrashTrial::Mode::Apply;
        // The soak starts this same program again as the child that gets killed.
        const QString helper = app.applicationFilePath();
        const int files = 100; // enough for the renames to run on several workers
        qint64 duration = 0;
        {
            // The scope removes the calibration tree before the first trial begins.
            QTemporaryDir dir(args[3] + "/calib-XXXXXX");
            duration = CrashTrial::applyDuration(helper, dir.path(), files, mode);
        }
        int lost = 0, missing = 0, parkedFound = 0, parked = 0, temporaries = 0, killedMidway = 0,
            pendingFound = 0;
        for (int i = 0; i < count; ++i) {
            QTemporaryDir dir(args[3] + "/trial-XXXXXX");
            // The delay goes up to a fifth beyond a full run, so some children may finish first:
            // 50000 us gives a limit of 60000. Seeds from 1000 upwards repeat the same trees and
            // delays for the same duration.
            const CrashTrial::Outcome o = CrashTrial::run(
                helper, dir.path(), files, quint32(1000 + i), duration + duration / 5, mode);
            lost += o.lost;
            missing += o.missing;
            parkedFound += o.parkedFound;
            pendingFound += o.pendingFound;
            parked += o.parked;
            temporaries += o.temporaries;
            killedMidway += o.killed ? 1 : 0;
            if (o.lost || o.missing ||
                ((o.parked || o.temporaries) && qEnvironmentVariableIsSet("SOAK_VERBOSE")))
                std::fprintf(stderr, "trial %d:\n%s", i, qPrintable(o.detail));
        }
        std::printf("%s trials %d (killed while running: %d), a run over %d files takes %lld us\n",
                    CrashTrial::command(mode), count, killedMidway, files,
                    static_cast<long long>(duration));
        std::printf("lost files: %d\nmissing files: %d\nparked copies found before recovery: "
                    "%d\nnew links found beside their files before recovery: %d\n"
                    "parked copies left after recovery: %d\n"
                    "other temporaries left after recovery: %d\n",
                    lost, missing, parkedFound, pendingFound, parked, temporaries);
        // Copies and links found before recovery are normal after a kill and do not count; what
        // recovery leaves behind does.
        return lost == 0 && missing == 0 && parked == 0 && temporaries == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: dedup_crash_helper apply|break <version> <base> | "
                         "soak <n> <workdir> [apply|break]\n");
    return 2;
}
