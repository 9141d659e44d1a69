#pragma once

// One crash trial: a child process deduplicates a small version against its base and is killed
// with SIGKILL at a random moment; then the version is recovered the way the next analysis does
// it and compared file by file with a pristine copy. Shared by the test and the soak driver.

#include "DedupFixture.h"

#include "dedup/Dedup.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

namespace CrashTrial {

struct Outcome {
    int lost = 0;        // a file whose content is neither the original nor the base's
    int missing = 0;     // a file of the version that is gone
    int parkedFound = 0; // parked ".dedup-old-" copies the crash left, before recovery
    int parked = 0;      // parked ".dedup-old-" copies left after recovery
    int temporaries = 0; // other dedup temporaries left after recovery
    bool killed = false; // the child was still running when it was killed
    QString detail;
};

// base, version and a pristine copy of the version ("ref") below root.
inline void makeTrees(const QString& root, int files, quint32 seed) {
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
        DedupFixture::writeFile(root + "/version", rel, versionContent, 1600000100000 + i);
        DedupFixture::writeFile(root + "/ref", rel, versionContent);
    }
}

inline Outcome check(const QString& root) {
    Outcome out;
    const QString version = root + "/version";
    out.parkedFound = int(DedupFixture::allFiles(version).filter(".dedup-old-").size());
    recoverDedupTemporaries(version);
    const QStringList ref = DedupFixture::allFiles(root + "/ref");
    for (const QString& rel : ref) {
        const QString path = QDir(version).filePath(rel);
        if (!QFileInfo::exists(path)) {
            ++out.missing;
            out.detail += "missing " + rel + "\n";
        } else if (DedupFixture::readAll(path) != DedupFixture::readAll(root + "/ref/" + rel)) {
            ++out.lost;
            out.detail += "changed " + rel + "\n";
        }
    }
    for (const QString& rel : DedupFixture::allFiles(version)) {
        if (rel.contains(".dedup-old-"))
            ++out.parked, out.detail += "parked " + rel + "\n";
        else if (rel.contains(".dedup-"))
            ++out.temporaries, out.detail += "left " + rel + "\n";
    }
    return out;
}

// Runs "helper apply <version> <base>" and kills it within maxDelayUs after it started applying.
inline Outcome run(const QString& helper, const QString& root, int files, quint32 seed,
                   qint64 maxDelayUs) {
    makeTrees(root, files, seed);
    QProcess child;
    child.start(helper, {"apply", root + "/version", root + "/base"});
    Outcome out;
    if (!child.waitForStarted(10000) || !child.waitForReadyRead(20000)) {
        out.missing = -1;
        out.detail = "helper did not start";
        return out;
    }
    QRandomGenerator rng(seed ^ 0x9e3779b9u);
    QThread::usleep(quint64(rng.bounded(quint32(std::max<qint64>(maxDelayUs, 1)))));
    out.killed = child.state() == QProcess::Running;
    child.kill();
    child.waitForFinished(10000);
    const Outcome checked = check(root);
    out.lost = checked.lost;
    out.missing = checked.missing;
    out.parkedFound = checked.parkedFound;
    out.parked = checked.parked;
    out.temporaries = checked.temporaries;
    out.detail = checked.detail;
    return out;
}

// How long an uninterrupted apply of such a tree takes, in microseconds.
inline qint64 applyDuration(const QString& helper, const QString& root, int files) {
    makeTrees(root, files, 1);
    QProcess child;
    child.start(helper, {"apply", root + "/version", root + "/base"});
    child.waitForReadyRead(20000);
    QElapsedTimer timer;
    timer.start();
    child.waitForFinished(60000);
    return timer.nsecsElapsed() / 1000;
}

} // namespace CrashTrial
