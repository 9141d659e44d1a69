#pragma once

// One crash trial: a child process deduplicates a small version against its base (or breaks the
// links of a deduplicated one) and is killed at a random moment (SIGKILL; TerminateProcess on
// Windows); then the version is recovered the way the next analysis does it and compared file by
// file with a pristine copy. Shared by the test and the soak driver.

#include "DedupFixture.h"

#include "dedup/Dedup.h"
#include "fs/HardLinks.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

namespace CrashTrial {

struct Outcome {
    int lost = 0;         // a file whose content is neither the original nor the base's
    int missing = 0;      // a file of the version that is gone
    int parkedFound = 0;  // parked ".dedup-old-" / ".unlink-" copies the crash left
    int parked = 0;       // of those, left after recovery
    int pendingFound = 0; // ".dedup-new-" links the crash left beside their files
    int temporaries = 0;  // other dedup temporaries left after recovery
    bool killed = false;  // the child was still running when it was killed
    QString detail;
};

enum class Mode { Apply, Break };

inline const char* command(Mode mode) {
    return mode == Mode::Apply ? "apply" : "break";
}

// base, version and a pristine copy of the version ("ref") below root; for link breaking the
// version's files equal to the base's are hard links of them, as a dedup leaves them.
inline void makeTrees(const QString& root, int files, quint32 seed, Mode mode = Mode::Apply) {
    QRandomGenerator rng(seed);
    for (int i = 0; i < files; ++i) {
        const QString rel = QStringLiteral("d%1/f%2.bin").arg(i % 4).arg(i);
        QByteArray content(int(64 + rng.bounded(4096)), Qt::Uninitialized);
        for (char& c : content)
            c = char(rng.bounded(256));
        DedupFixture::writeFile(root + "/base", rel, content, 1600000000000 + i);
        QByteArray versionContent = content;
        if (i % 5 == 4)
            versionContent[0] = char(versionContent[0] ^ 0x5a); // differs, never linked
        const QString path =
            DedupFixture::writeFile(root + "/version", rel, versionContent, 1600000100000 + i);
        if (mode == Mode::Break && versionContent == content) {
            QFile::remove(path);
            createHardLink(path, root + "/base/" + rel);
        }
        DedupFixture::writeFile(root + "/ref", rel, versionContent);
        DedupFixture::writeFile(root + "/refbase", rel, content);
    }
}

inline bool isParked(const QString& rel) {
    return rel.contains(".dedup-old-") || rel.contains(".unlink-");
}

// Every file of tree as in ref, nothing more.
inline void compareTree(const QString& tree, const QString& ref, Outcome* out) {
    for (const QString& rel : DedupFixture::allFiles(ref)) {
        const QString path = QDir(tree).filePath(rel);
        if (!QFileInfo::exists(path)) {
            ++out->missing;
            out->detail += "missing " + path + "\n";
        } else if (DedupFixture::readAll(path) != DedupFixture::readAll(ref + "/" + rel)) {
            ++out->lost;
            out->detail += "changed " + path + "\n";
        }
    }
}

inline Outcome check(const QString& root) {
    Outcome out;
    const QString version = root + "/version";
    for (const QString& rel : DedupFixture::allFiles(version)) {
        out.parkedFound += isParked(rel) ? 1 : 0;
        out.pendingFound += rel.contains(".dedup-new-") ? 1 : 0;
    }
    recoverDedupTemporaries(version);
    compareTree(version, root + "/ref", &out);
    compareTree(root + "/base", root + "/refbase", &out);
    for (const QString& rel : DedupFixture::allFiles(version)) {
        if (isParked(rel))
            ++out.parked, out.detail += "parked " + rel + "\n";
        else if (rel.contains(".dedup-"))
            ++out.temporaries, out.detail += "left " + rel + "\n";
    }
    return out;
}

// Runs "helper apply|break <version> <base>" and kills it within maxDelayUs after it started
// changing files.
inline Outcome run(const QString& helper, const QString& root, int files, quint32 seed,
                   qint64 maxDelayUs, Mode mode = Mode::Apply) {
    makeTrees(root, files, seed, mode);
    QProcess child;
    child.start(helper, {command(mode), root + "/version", root + "/base"});
    Outcome out;
    if (!child.waitForStarted(10000) || !child.waitForReadyRead(20000)) {
        out.missing = -1;
        out.detail = "helper did not start";
        return out;
    }
    QRandomGenerator rng(seed ^ 0x9e3779b9u);
    QThread::usleep(quint64(rng.bounded(quint32(std::max<qint64>(maxDelayUs, 1)))));
    child.kill();
    child.waitForFinished(10000);
    // A child that ended on its own before the kill exits normally; the kill is a crash exit.
    out.killed = child.exitStatus() == QProcess::CrashExit;
    const Outcome checked = check(root);
    out.lost = checked.lost;
    out.missing = checked.missing;
    out.parkedFound = checked.parkedFound;
    out.pendingFound = checked.pendingFound;
    out.parked = checked.parked;
    out.temporaries = checked.temporaries;
    out.detail = checked.detail;
    return out;
}

// How long an uninterrupted run of such a tree takes, in microseconds.
inline qint64 applyDuration(const QString& helper, const QString& root, int files,
                            Mode mode = Mode::Apply) {
    makeTrees(root, files, 1, mode);
    QProcess child;
    child.start(helper, {command(mode), root + "/version", root + "/base"});
    child.waitForReadyRead(20000);
    QElapsedTimer timer;
    timer.start();
    child.waitForFinished(60000);
    return timer.nsecsElapsed() / 1000;
}

} // namespace CrashTrial
