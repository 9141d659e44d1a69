// Race trials: folders of a version swapped for symbolic links at random moments while the
// dedup apply or link breaking runs on it. Each trial builds a base, a version of FOLDERS
// folders and an "outside" tree with files of the same names and other content, starts the
// operation, and on a second thread, after a random delay within the operation's measured
// duration, moves one to three random folders of the version away and puts links to the outside
// folders of the same names in their place. Afterwards every outside file must have its content,
// its identity and no file may have been added there. The outside files have a second name
// outside too, as linked files link breaking would take.
//   race_swaps <trials> <workdir> [apply|break]
// Prints the trials, how many swaps landed while the operation ran, the items that failed on a
// changed folder, and the outside changes (which must be 0; exit 1 otherwise).

#include "dedup/Dedup.h"
#include "dedup/LinkBreak.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kFolders = 6;
constexpr int kFilesPerFolder = 40;

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

QString keyOf(const QString& path) {
    FileIdentity id;
    return readFileIdentity(path, &id) ? identityKey(id) : QString();
}

// Content hash and identity of every file below root, links included as what they are.
QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out.insert(QDir(root).relativeFilePath(path),
                   QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) +
                       keyOf(path).toLatin1());
    }
    return out;
}

enum class Mode { Apply, Break };

struct Trees {
    QString base, version, outside, root;
    explicit Trees(const QString& dir, quint32 seed, Mode mode) : root(dir) {
        base = dir + "/base";
        version = dir + "/version";
        outside = dir + "/outside";
        QRandomGenerator rng(seed);
        for (int d = 0; d < kFolders; ++d)
            for (int i = 0; i < kFilesPerFolder; ++i) {
                // Nested: a swap of "d1" and one of "d1/sub" both happen.
                const QString rel = QStringLiteral("d%1/%2f%3.bin")
                                        .arg(d)
                                        .arg(i % 2 ? QStringLiteral("sub/") : QString())
                                        .arg(i);
                QByteArray content(int(64 + rng.bounded(8192)), Qt::Uninitialized);
                for (char& c : content)
                    c = char(rng.bounded(256));
                writeFile(base + "/" + rel, content);
                if (mode == Mode::Break) {
                    QDir().mkpath(QFileInfo(version + "/" + rel).absolutePath());
                    createHardLink(version + "/" + rel, base + "/" + rel);
                } else {
                    writeFile(version + "/" + rel, content);
                }
                writeFile(outside + "/" + rel, "outside " + rel.toUtf8());
                // A second name elsewhere, so that link breaking would find the outside files
                // linked too.
                QDir().mkpath(QFileInfo(dir + "/twins/" + rel).absolutePath());
                createHardLink(dir + "/twins/" + rel, outside + "/" + rel);
            }
    }
};

struct Result {
    int failedOnFolder = 0;
    int done = 0;
};

Result runOperation(const Trees& t, Mode mode, const DedupPlan& plan) {
    Result r;
    if (mode == Mode::Apply) {
        const DedupApplyResult result = applyDedup(plan);
        r.done = result.linkedCount;
        for (const QString& e : result.errors)
            if (e.contains(QStringLiteral("文件夹在命令运行时已变化")))
                ++r.failedOnFolder;
    } else {
        int unlinked = 0;
        const QString error = breakVersionLinks(t.version, &unlinked).error;
        r.done = unlinked;
        r.failedOnFolder = int(error.count(QStringLiteral("文件夹在命令运行时已变化")));
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: race_swaps <trials> <workdir> [apply|break]\n");
        return 2;
    }
    const int trials = args[1].toInt();
    const Mode mode = args.size() > 3 && args[3] == "break" ? Mode::Break : Mode::Apply;
    const auto prepare = [&](const Trees& t) {
        return mode == Mode::Apply ? analyzeDedup(t.version, t.base, DedupOptions()) : DedupPlan();
    };
    qint64 durationUs = 0;
    {
        QTemporaryDir dir(args[2] + "/race-calib-XXXXXX");
        const Trees t(dir.path(), 1, mode);
        const DedupPlan plan = prepare(t);
        QElapsedTimer clock;
        clock.start();
        runOperation(t, mode, plan);
        durationUs = std::max<qint64>(clock.nsecsElapsed() / 1000, 1);
    }
    QRandomGenerator rng(4242);
    int landed = 0, swaps = 0, failedOnFolder = 0, outsideChanges = 0, done = 0;
    for (int trial = 0; trial < trials; ++trial) {
        QTemporaryDir dir(args[2] + "/race-XXXXXX");
        const Trees t(dir.path(), quint32(trial + 10), mode);
        const DedupPlan plan = prepare(t);
        const QMap<QString, QByteArray> before = snapshot(t.outside);
        std::atomic_bool finished{false};
        const int count = 1 + int(rng.bounded(3));
        QList<qint64> delays;
        QStringList folders;
        for (int i = 0; i < count; ++i) {
            delays.append(qint64(rng.bounded(quint32(durationUs + durationUs / 5))));
            const int d = int(rng.bounded(kFolders));
            folders.append(rng.bounded(2) ? QStringLiteral("d%1").arg(d)
                                          : QStringLiteral("d%1/sub").arg(d));
        }
        std::sort(delays.begin(), delays.end());
        int landedHere = 0;
        std::thread swapper([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(delays[i]));
                const QString folder = t.version + "/" + folders[i];
                const QString moved = QStringLiteral("%1/moved-%2").arg(t.root).arg(i);
                // Through a folder swapped before, the rename would move the outside's own.
                const QString top = t.version + "/" + folders[i].section('/', 0, 0);
                if (QFileInfo(top).isSymLink() || QFileInfo(folder).isSymLink() ||
                    !QDir().rename(folder, moved))
                    continue;
                const QByteArray target = QFile::encodeName(t.outside + "/" + folders[i]);
                if (::symlink(target.constData(), QFile::encodeName(folder).constData()) == 0 &&
                    !finished.load())
                    ++landedHere;
            }
        });
        const Result r = runOperation(t, mode, plan);
        finished = true;
        swapper.join();
        swaps += count;
        landed += landedHere;
        failedOnFolder += r.failedOnFolder;
        done += r.done;
        const QMap<QString, QByteArray> after = snapshot(t.outside);
        int changes = 0;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.value(it.key()) != it.value())
                ++changes;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!after.contains(it.key()))
                ++changes;
        if (changes)
            std::fprintf(stderr, "trial %d: %d outside changes\n", trial, changes);
        outsideChanges += changes;
    }
    std::printf("%s: %d trials of %d files, a run takes %lld us; %d swaps, %d landed while it "
                "ran; %d items done, %d failed on a changed folder; outside changes: %d\n",
                mode == Mode::Apply ? "apply" : "link breaking", trials, kFolders * kFilesPerFolder,
                static_cast<long long>(durationUs), swaps, landed, done, failedOnFolder,
                outsideChanges);
    return outsideChanges == 0 ? 0 : 1;
}
