// Child process of the save crash trials, and their soak driver.
//   save_crash_helper install <root>          installs root/Lib/W/Save over root/Game/W/Save
//   save_crash_helper install-kill-between <root>   the same, killing itself between the renames
//   save_crash_helper collect <root>          collects root/Saves/W/A into root/Library
//   save_crash_helper soak install|collect <trials> <workdir>
// The trash is refused in the child, so a replaced save stays visibly beside the new one.

#include "SaveCrashTrial.h"

#include "saves/SaveCollect.h"
#include "saves/SaveInstall.h"
#include "taskprobe.h"
#include "tasks/TaskRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

int install(const QString& root, bool killBetween) {
    setFsFault(FsOp::Trash, 1, 5);
    if (killBetween)
        setSaveCopyHookForTest([](SaveCopyPoint point) {
            if (point == SaveCopyPoint::BetweenRenames) {
#ifdef SIGKILL
                std::raise(SIGKILL);
#endif
                std::_Exit(137); // as abrupt: no clean-up of any kind
            }
        });
    say("go\n");
    const SaveInstallResult r =
        installSaveDirectory(root + "/Lib/W/Save", root + "/Game/W/Save", "存档");
    return r.ok ? 0 : 1;
}

int collect(const QString& root) {
    TaskProbe probe;
    const SaveScanResult list = listGameSaves(root + "/Saves");
    say("go\n");
    CollectResult result;
    collectGameSaves(probe.context, list.saves, root + "/Saves", root + "/Library", &result);
    return result.ok ? 0 : 1;
}

int soak(const QString& self, SaveCrashTrial::Mode mode, int trials, const QString& work) {
    const int files = 120;
    // How long one uninterrupted run takes (the shortest of three: the disk's flushes vary a
    // lot on a shared machine); the kills are spread over one and a half times that, so that
    // every step of the run, the renames included, is hit and a few land after the end.
    qint64 durationUs = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir dir(work + "/calibrate-XXXXXX");
        SaveCrashTrial::makeTrees(dir.path(), mode, files, 1);
        QProcess child;
        child.start(self, {SaveCrashTrial::command(mode), dir.path()});
        child.waitForReadyRead(20000);
        QElapsedTimer timer;
        timer.start();
        child.waitForFinished(60000);
        durationUs =
            std::min<qint64>(durationUs, std::max<qint64>(timer.nsecsElapsed() / 1000, 1000));
    }
    int killed = 0, lost = 0, left = 0, hidden = 0;
    for (int i = 0; i < trials; ++i) {
        QTemporaryDir dir(work + "/trial-XXXXXX");
        const SaveCrashTrial::Outcome out = SaveCrashTrial::run(
            self, dir.path(), mode, files, quint32(1000 + i), durationUs * 3 / 2);
        killed += out.killed ? 1 : 0;
        lost += out.lost;
        left += out.left;
        hidden += out.hidden;
        if (out.lost || out.left || out.hidden)
            std::fprintf(stderr, "trial %d:\n%s", i, qPrintable(out.detail));
    }
    std::printf(
        "%s: %d trials (one run %.1f ms), %d killed while running (the rest had ended): %d lost, "
        "%d left, %d hidden\n",
        SaveCrashTrial::command(mode), trials, double(durationUs) / 1000.0, killed, lost, left,
        hidden);
    return lost || left || hidden ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "install")
        return install(args[2], false);
    if (args.size() == 3 && args[1] == "install-kill-between")
        return install(args[2], true);
    if (args.size() == 3 && args[1] == "collect")
        return collect(args[2]);
    if (args.size() == 5 && args[1] == "soak")
        return soak(app.applicationFilePath(),
                    args[2] == "collect" ? SaveCrashTrial::Mode::Collect
                                         : SaveCrashTrial::Mode::Install,
                    args[3].toInt(), args[4]);
    std::fputs("usage: save_crash_helper install|install-kill-between|collect <root> | soak "
               "install|collect <trials> <workdir>\n",
               stderr);
    return 2;
}
