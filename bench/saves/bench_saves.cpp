// Times the save-library refresh (collectLibrarySaves) on a generated library against
// `find LIB -name main.ttw -exec head -c 512 {} +`, which walks the same tree and reads the
// same header bytes. The refresh runs on the GUI thread, so it must stay within twice that.
//
// Usage: bench_saves [rounds]   (default 7; the median of the rounds is reported)

#include "saves/SaveScan.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWorlds = 40;
constexpr int kSavesPerWorld = 50;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray header(const QByteArray& version) {
    QByteArray bytes("ttw\0\x01\x02\x03\x04", 8);
    bytes.append(char(version.size()));
    bytes.append(version);
    return bytes;
}

// A save roughly as the game leaves it: header file and backup, player data, region files.
void makeSave(const QString& dir, int index) {
    QDir().mkpath(dir + "/Player");
    QDir().mkpath(dir + "/Region");
    const QByteArray body(4096, 'z');
    writeFile(dir + "/main.ttw", header("V1.4 (b8)") + body);
    if (index % 2 == 0)
        writeFile(dir + "/main.ttw.ext.bak", header("V1.3 (b12)") + body);
    writeFile(dir + "/players.xml", "<players/>");
    writeFile(dir + "/decoration.7dt", QByteArray(2048, 'd'));
    writeFile(dir + "/Player/76561190000000000.ttp", QByteArray(8192, 'p'));
    for (int r = 0; r < 3; ++r)
        writeFile(dir + QStringLiteral("/Region/r.%1.0.7rg").arg(r), QByteArray(1024, 'r'));
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double timeCollect(const QString& lib, qsizetype* count) {
    QElapsedTimer timer;
    timer.start();
    QStringList errors;
    const QList<SaveInfo> saves = collectLibrarySaves(QString(), lib, &errors);
    const double ms = timer.nsecsElapsed() / 1e6;
    *count = saves.size();
    return ms;
}

double timeFind(const QString& lib, qint64* bytes) {
    QProcess find;
    QElapsedTimer timer;
    timer.start();
    find.start(QStringLiteral("find"),
               {lib, QStringLiteral("-name"), QStringLiteral("main.ttw"), QStringLiteral("-exec"),
                QStringLiteral("head"), QStringLiteral("-c"), QStringLiteral("512"),
                QStringLiteral("{}"), QStringLiteral("+")});
    find.waitForFinished(-1);
    const double ms = timer.nsecsElapsed() / 1e6;
    *bytes = find.readAllStandardOutput().size();
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/Lib";
    QElapsedTimer gen;
    gen.start();
    for (int w = 0; w < kWorlds; ++w)
        for (int s = 0; s < kSavesPerWorld; ++s)
            makeSave(lib + QStringLiteral("/World%1/Save%2").arg(w).arg(s), s);
    std::printf("generated %d saves (%d worlds of %d) in %lld ms\n", kWorlds * kSavesPerWorld,
                kWorlds, kSavesPerWorld, static_cast<long long>(gen.elapsed()));

    qsizetype count = 0;
    qint64 bytes = 0;
    timeCollect(lib, &count); // warm the caches for both sides
    timeFind(lib, &bytes);

    QList<double> collect;
    QList<double> find;
    for (int i = 0; i < rounds; ++i) {
        // Alternate the order so neither side always runs on the other's warm-up.
        if (i % 2 == 0) {
            collect.append(timeCollect(lib, &count));
            find.append(timeFind(lib, &bytes));
        } else {
            find.append(timeFind(lib, &bytes));
            collect.append(timeCollect(lib, &count));
        }
    }
    const double c = median(collect);
    const double f = median(find);
    std::printf("collectLibrarySaves: %lld saves, median %.1f ms over %d rounds\n",
                static_cast<long long>(count), c, rounds);
    std::printf("find -name main.ttw -exec head -c 512 {} +: %lld bytes, median %.1f ms\n",
                static_cast<long long>(bytes), f);
    const double ratio = c / f;
    std::printf("ratio %.2f (limit 2.00): %s\n", ratio, ratio <= 2.0 ? "ok" : "TOO SLOW");
    return ratio <= 2.0 ? 0 : 1;
}
