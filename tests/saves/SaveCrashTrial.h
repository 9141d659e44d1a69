#pragma once

// One crash trial of save installation or collection: a child process installs a library save
// over an older game save (or collects a game save into the library) and is killed with
// SIGKILL at a random moment; then the folder is recovered the way the next start does it and
// checked. Shared by the test and the soak driver (save_crash_helper soak).

#include "SaveFixtures.h"

#include "fs/DiskOps.h"
#include "saves/SaveCopy.h"
#include "saves/SaveRecovery.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

namespace SaveCrashTrial {

struct Outcome {
    int lost = 0;   // a save gone, or holding bytes of neither its old nor its new copy
    int left = 0;   // staging copies left after recovery
    int hidden = 0; // saves left under a hidden (set-aside) name after recovery
    bool killed = false;
    QString detail;
};

enum class Mode { Install, Collect };

inline const char* command(Mode mode) {
    return mode == Mode::Install ? "install" : "collect";
}

// A save of `files` files below dir (main.ttw first), content from seed.
inline void makeSave(const QString& dir, int files, quint32 seed) {
    QRandomGenerator rng(seed);
    SaveFixtures::writeFile(dir + "/main.ttw",
                            SaveFixtures::ttwHeader("V1.4 (b8)") + QByteArray::number(seed));
    for (int i = 1; i < files; ++i) {
        QByteArray content(int(256 + rng.bounded(2048)), Qt::Uninitialized);
        for (char& c : content)
            c = char(rng.bounded(256));
        SaveFixtures::writeFile(dir + QStringLiteral("/Region/r.%1.7rg").arg(i), content);
    }
}

// root/Lib/W/Save (new) and root/Game/W/Save (old) with reference copies, or root/Saves/W/A
// (the game's) and an empty root/Library.
inline void makeTrees(const QString& root, Mode mode, int files, quint32 seed) {
    if (mode == Mode::Install) {
        makeSave(root + "/Lib/W/Save", files, seed);
        makeSave(root + "/Game/W/Save", files / 2 + 1, seed + 1);
        makeSave(root + "/refOld", files / 2 + 1, seed + 1);
    } else {
        makeSave(root + "/Saves/W/A", files, seed);
        makeSave(root + "/refGame", files, seed);
        QDir().mkpath(root + "/Library");
    }
}

inline QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

inline Outcome check(const QString& root, Mode mode) {
    Outcome out;
    const QString folder = root + (mode == Mode::Install ? "/Game/W" : "/Library/W");
    recoverSaveLeftovers({root + (mode == Mode::Install ? "/Game" : "/Library")});
    const auto isTemp = [](const QString& name) { return name.startsWith(QLatin1Char('.')); };
    for (const QString& name : entries(folder)) {
        if (!isTemp(name))
            continue;
        if (name.contains(".replaced-"))
            ++out.hidden;
        else
            ++out.left;
        out.detail += "left " + name + "\n";
    }
    if (mode == Mode::Install) {
        const QString target = folder + "/Save";
        const bool isNew = sameSaveContent(target, root + "/Lib/W/Save");
        const bool isOld = sameSaveContent(target, root + "/refOld");
        if (!isNew && !isOld) {
            ++out.lost;
            out.detail += "target is neither copy\n";
        }
        // The old save, when replaced, stays visible beside it (the trash is refused here).
        bool oldKept = isOld;
        for (const QString& name : entries(folder))
            oldKept = oldKept || (name.startsWith("Save (") &&
                                  sameSaveContent(folder + "/" + name, root + "/refOld"));
        if (!oldKept) {
            ++out.lost;
            out.detail += "old save gone\n";
        }
    } else {
        if (!sameSaveContent(root + "/Saves/W/A", root + "/refGame")) {
            ++out.lost;
            out.detail += "game save changed\n";
        }
        for (const QString& name : entries(folder)) {
            if (!isTemp(name) && !sameSaveContent(folder + "/" + name, root + "/refGame")) {
                ++out.lost;
                out.detail += "partial copy " + name + "\n";
            }
        }
    }
    return out;
}

// Runs "helper install|collect <root>" and kills it within maxDelayUs after it said it starts.
inline Outcome run(const QString& helper, const QString& root, Mode mode, int files, quint32 seed,
                   qint64 maxDelayUs) {
    makeTrees(root, mode, files, seed);
    QProcess child;
    child.start(helper, {command(mode), root});
    Outcome out;
    if (!child.waitForStarted(10000) || !child.waitForReadyRead(20000)) {
        out.lost = -1;
        out.detail = "helper did not start";
        return out;
    }
    QRandomGenerator rng(seed ^ 0x9e3779b9u);
    QThread::usleep(quint64(rng.bounded(quint32(std::max<qint64>(maxDelayUs, 1)))));
    child.kill();
    child.waitForFinished(10000);
    // A child that ended on its own before the kill exits normally; the kill is a crash exit.
    out.killed = child.exitStatus() == QProcess::CrashExit;
    const Outcome checked = check(root, mode);
    out.lost = checked.lost;
    out.left = checked.left;
    out.hidden = checked.hidden;
    out.detail = checked.detail;
    return out;
}

} // namespace SaveCrashTrial
