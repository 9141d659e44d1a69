// hash_bench hash FILE ROUNDS: hashFile() on FILE ROUNDS times; prints the best MB/s.
// hash_bench copy SOURCE TARGET: copies a tree with copyFilePlain(); prints seconds and bytes.
// hash_bench walk DIR: lists a tree with listDirectory(); prints seconds, files and bytes.

#include "fs/DiskOps.h"
#include "fs/HardLinks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

namespace {

// Recurses depth first, creating each target folder before anything goes into it. The first
// failure ends the whole copy and leaves what was already written. The caller must zero *bytes,
// since every level adds to the same counter.
bool copyTree(const QString& source, const QString& target, qint64* bytes) {
    quint32 code = 0;
    if (!makeDirectory(target, &code))
        return false;
    QList<DirEntry> entries;
    if (!listDirectory(source, &entries, &code))
        return false;
    for (const DirEntry& e : entries) {
        const QString from = source + QLatin1Char('/') + e.name;
        const QString to = target + QLatin1Char('/') + e.name;
        // Tested before isDir, so a linked folder is not entered and a link cycle cannot cause
        // endless recursion.
        if (e.status.isSymlink)
            continue;
        if (e.status.isDir) {
            if (!copyTree(from, to, bytes))
                return false;
        } else if (e.status.isFile) {
            if (!copyFilePlain(from, to, &code)) {
                std::fprintf(stderr, "copy %s failed: %u\n", qPrintable(from), code);
                return false;
            }
            *bytes += e.status.size;
        }
    }
    return true;
}

// Adds to the caller's counters, which must start at zero. A folder that cannot be listed
// contributes nothing and the walk goes on with its siblings, so the totals cover only what could
// be read.
void walkTree(const QString& dir, qint64* files, qint64* bytes) {
    QList<DirEntry> entries;
    if (!listDirectory(dir, &entries))
        return;
    for (const DirEntry& e : entries) {
        if (e.status.isSymlink)
            continue;
        if (e.status.isDir) {
            walkTree(dir + QLatin1Char('/') + e.name, files, bytes);
        } else if (e.status.isFile) {
            ++*files;
            *bytes += e.status.size;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("hash")) {
        const QString file = args[2];
        const int rounds = args[3].toInt();
        // Read before any timer starts. A megabyte is 10^6 bytes here: a 250,000,000-byte file
        // with a best round of 0.5 s prints 500.0.
        const double mb = static_cast<double>(QFileInfo(file).size()) / 1e6;
        // Larger than any real round, so the first one always replaces it.
        double best = 1e30;
        QByteArray digest;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            WorkStatus status;
            digest = hashFile(file, &status);
            // Taken before the digest is checked, so only the hashing and its status object are
            // timed.
            const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
            if (digest.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(status.error));
                return 2;
            }
            // The fastest round is kept because other load and a cold file cache can only add
            // time.
            best = std::min(best, seconds);
        }
        std::printf("%s %.3f %.1f\n", digest.constData(), best, mb / best);
        return 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("copy")) {
        QElapsedTimer timer;
        timer.start();
        qint64 bytes = 0;
        // The time covers creating and listing folders as well as copying file contents.
        if (!copyTree(args[2], args[3], &bytes))
            return 2;
        std::printf("%.3f %lld\n", static_cast<double>(timer.nsecsElapsed()) / 1e9,
                    static_cast<long long>(bytes));
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("walk")) {
        QElapsedTimer timer;
        timer.start();
        qint64 files = 0;
        qint64 bytes = 0;
        walkTree(args[2], &files, &bytes);
        std::printf("%.3f %lld %lld\n", static_cast<double>(timer.nsecsElapsed()) / 1e9,
                    static_cast<long long>(files), static_cast<long long>(bytes));
        return 0;
    }
    // An unknown mode or a wrong argument count ends here with 1, while failed hashing or copying
    // returns 2.
    std::fprintf(stderr, "usage: hash_bench hash FILE ROUNDS | copy SOURCE TARGET | walk DIR\n");
    return 1;
}
