// Copies one game folder with importSnapshot and prints the time taken, the file count and the
// bytes: import_bench SOURCE TARGET. TARGET must not exist; it is left in place.
#include "library/SnapshotImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: import_bench SOURCE TARGET\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    int reports = 0;
    const ImportResult r =
        importSnapshot(args.at(1), args.at(2), Work{{}, [&](int, const QString&) { ++reports; }});
    const qint64 ms = clock.elapsed();
    if (!r.ok) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(r.error));
        return 1;
    }
    std::printf("importSnapshot: %d files, %lld bytes, %d progress reports, %.3f s\n", r.fileCount,
                static_cast<long long>(r.totalBytes), reports, ms / 1000.0);
    return 0;
}
