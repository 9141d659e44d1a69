// Whole-process start-up of the program on a generated profile, offscreen: "small" (20 versions
// of 40 files, 2,000 saves), "real" (a library's real size: 30 versions of 15,000 files, one
// base and 29 versions hard-linked to it with a tenth of their files their own, and 10,000
// saves) or "mid" (the same versions, 3,000 saves). `drive ROUNDS [small|mid|real]` builds the
// profile in a temporary folder and starts this executable as `run` ROUNDS times; each run is the
// program's own start (the same window, shown the same way) with a few observers, and prints when
// things happened. The driver prints every round and the medians:
//   shown      process start to the window's first paint
//   responsive process start to the first event-loop turn after that paint
//   scanned    process start to a save table holding every save
//   stall      worst lateness of a 5 ms timer from before the window is built until one second
//              after the scan
//   f5 stall   worst lateness of the same timer in the second after pressing "刷新" (F5)
//   peak RSS   of the program's process at the end (after F5)
// Only public behaviour is observed (widgets, models, actions), so the same driver measures any
// version of the window.

#include "app/AppConfig.h"
#include "app/AppPaths.h"
#include "app/HeapPolicy.h"
#include "library/VersionLibrary.h"
#include "ui/MainWindow.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Profile {
    const char* name;
    int versions;
    int filesPerVersion; // the base's; the others are its hard-linked copies
    int worlds;
    int savesPerWorld;
};
constexpr Profile kSmall{"small", 20, 40, 40, 50};
constexpr Profile kMid{"mid", 30, 15000, 30, 100};
constexpr Profile kReal{"real", 30, 15000, 100, 100};
Profile profileNamed(const QByteArray& name) {
    if (name == "real")
        return kReal;
    return name == "mid" ? kMid : kSmall;
}

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray header(const QByteArray& version) {
    QByteArray bytes("ttw\0\x01\x02\x03\x04", 8);
    bytes.append(char(version.size()));
    bytes.append(version);
    bytes.append(QByteArray(4096, 'z'));
    return bytes;
}

void makeSave(const QString& dir, int index) {
    writeFile(dir + "/main.ttw", header("V1.4 (b8)"));
    if (index % 2 == 0)
        writeFile(dir + "/main.ttw.ext.bak", header("V1.3 (b12)"));
    writeFile(dir + "/players.xml", "<players/>");
    writeFile(dir + "/Player/76561190000000000.ttp", QByteArray(2048, 'p'));
    writeFile(dir + "/Region/r.0.0.7rg", QByteArray(1024, 'r'));
}

QString gameFile(int i) {
    return QStringLiteral("/Data/d%1/file%2.bin").arg(i / 200).arg(i);
}

void makeGame(const QString& dir, int seed, int files) {
    writeFile(dir + "/7DaysToDie.exe", "MZ stand-in");
    QDir().mkpath(dir + "/7DaysToDie_Data");
    for (int i = 0; i < files; ++i)
        writeFile(dir + gameFile(i), QByteArray(4096 + i % 512, char('a' + (seed + i) % 26)));
}

// A version deduplicated against base: its files are links of the base's, except every tenth.
void makeLinkedGame(const QString& dir, const QString& base, int seed, int files) {
    writeFile(dir + "/7DaysToDie.exe", "MZ stand-in");
    QDir().mkpath(dir + "/7DaysToDie_Data");
    for (int i = 0; i < files; ++i) {
        const QString path = dir + gameFile(i);
        if (i % 10 == seed % 10) {
            writeFile(path, QByteArray(4096 + i % 512, char('A' + (seed + i) % 26)));
            continue;
        }
        if (i % 200 == 0)
            QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
        if (::link(QFile::encodeName(base + gameFile(i)).constData(),
                   QFile::encodeName(path).constData()) != 0)
            writeFile(path, QByteArray(4096 + i % 512, char('a' + i % 26)));
    }
}

// Settings and library under `profile` (the data folder follows APPDATA there).
bool makeProfile(const QString& profile, const Profile& p) {
    qputenv("APPDATA", QFile::encodeName(profile + "/appdata"));
    qputenv("HOME", QFile::encodeName(profile + "/home"));
    QDir().mkpath(profile + "/home");
    QDir().mkpath(profile + "/Saves");
    AppConfig config;
    config.versionRoot = QDir::toNativeSeparators(profile + "/Versions");
    config.savesRoot = profile + "/Saves";
    config.saveLibraryRoot = QDir::toNativeSeparators(profile + "/Library");
    VersionLibrary library;
    library.root = config.versionRoot;
    for (int v = 0; v < p.versions; ++v) {
        const QString label = QStringLiteral("V1.%1").arg(v);
        VersionInfo version;
        version.id = library.makeVersionId(label);
        version.label = label;
        version.path = QDir::toNativeSeparators(profile + "/Versions/" + label);
        version.manifest = QStringLiteral(".meta/%1.manifest.json").arg(version.id);
        if (v == 0 || p.filesPerVersion < 1000)
            makeGame(version.path, v, p.filesPerVersion);
        else
            makeLinkedGame(version.path, library.versions.first().path, v, p.filesPerVersion);
        library.addVersion(version);
    }
    library.setBaseVersion(library.versions.first().id);
    for (int w = 0; w < p.worlds; ++w) {
        for (int s = 0; s < p.savesPerWorld; ++s) {
            // Standard names, so that no renaming question opens.
            makeSave(profile + QStringLiteral("/Library/World%1/7DTDSaves_V1.4_20250101_12%2%3")
                                   .arg(w)
                                   .arg(s / 60, 2, 10, QLatin1Char('0'))
                                   .arg(s % 60, 2, 10, QLatin1Char('0')),
                     s);
        }
    }
    QString error;
    if (!saveConfig(config, &error) || !saveLibrary(library, &error)) {
        std::fprintf(stderr, "profile: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// The save table: the view whose model's first header reads "世界".
const QAbstractItemModel* saveModel(const QWidget& window) {
    for (const QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
        const QAbstractItemModel* model = view->model();
        if (model && model->headerData(0, Qt::Horizontal).toString() == QStringLiteral("世界"))
            return model;
    }
    return nullptr;
}

QAction* refreshAction(const QWidget& window) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->shortcut() == QKeySequence(QKeySequence::Refresh))
            return action;
    return nullptr;
}

// Watches the window the way a user would notice it, and prints what it saw.
class Observer : public QObject {
public:
    explicit Observer(int expectedSaves) : expected(expectedSaves) {
        ticker.setInterval(5);
        ticker.setTimerType(Qt::PreciseTimer);
        connect(&ticker, &QTimer::timeout, this, [this] { tick(); });
        last.start();
        ticker.start();
    }
    void watch(MainWindow* target) {
        window = target;
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() == QEvent::Paint && shownNs == 0 && widget &&
            widget->window() == window) {
            shownNs = nowNs();
            QTimer::singleShot(0, this, [this] { responsiveNs = nowNs(); });
        }
        return false;
    }

private:
    void tick() {
        const double late = last.nsecsElapsed() / 1e6 - 5.0;
        last.restart();
        if (late > 15 && qEnvironmentVariableIsSet("STARTUP_BENCH_TRACE"))
            std::fprintf(stderr, "late %.1f ms at %lld (phase %d)\n", late,
                         static_cast<long long>((nowNs() - created) / 1000000), phase);
        if (phase == 0 || phase == 1)
            startStall = std::max(startStall, late);
        else if (phase == 2 || phase == 3)
            refreshStall = std::max(refreshStall, late);
        if (!window)
            return;
        const QAbstractItemModel* model = saveModel(*window);
        if (phase == 0 && responsiveNs && model && model->rowCount() >= expected) {
            scannedNs = nowNs();
            phase = 1;
            phaseTimer.start();
        } else if (phase == 1 && phaseTimer.elapsed() > 1000) {
            if (QAction* action = refreshAction(*window)) {
                phase = 2;
                phaseTimer.start();
                // Queued, so that the stall it causes lands between two ticks.
                QTimer::singleShot(0, action, &QAction::trigger);
            } else {
                finish();
            }
        } else if (phase == 2 && phaseTimer.elapsed() > 1000) {
            finish();
        }
    }
    void finish() {
        phase = 3;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("shown %lld\nresponsive %lld\nscanned %lld\nstall %.1f\nf5stall %.1f\n"
                    "rss %.1f\n",
                    static_cast<long long>(shownNs), static_cast<long long>(responsiveNs),
                    static_cast<long long>(scannedNs), startStall, refreshStall,
                    usage.ru_maxrss / 1024.0);
        std::fflush(stdout);
        // The window may still ask about a running task; leave without asking.
        std::_Exit(0);
    }

    int expected;
    qint64 created = nowNs();
    MainWindow* window = nullptr;
    QTimer ticker;
    QElapsedTimer last;
    QElapsedTimer phaseTimer;
    int phase = 0;
    qint64 shownNs = 0;
    qint64 responsiveNs = 0;
    qint64 scannedNs = 0;
    double startStall = 0;
    double refreshStall = 0;
};

// As main.cpp, with the observer.
int runProgram(int argc, char** argv) {
    limitHeapRetention();
    QApplication app(argc, argv);
    setApplicationIdentity();
    const Profile p = profileNamed(qgetenv("STARTUP_BENCH_PROFILE"));
    Observer observer(p.worlds * p.savesPerWorld);
    MainWindow window;
    observer.watch(&window);
    window.show();
    return app.exec();
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

int drive(int argc, char** argv, int rounds, const Profile& p) {
    QCoreApplication app(argc, argv);
    // STARTUP_BENCH_DIR: the profile goes there and stays, made once (for a profiler's runs).
    const QString keep = qEnvironmentVariable("STARTUP_BENCH_DIR");
    QTemporaryDir temporary;
    struct {
        QString value;
        QString path() const { return value; }
    } tmp{keep.isEmpty() ? temporary.path() : keep};
    QElapsedTimer gen;
    gen.start();
    if ((keep.isEmpty() || !QFileInfo::exists(keep + "/appdata")) && !makeProfile(tmp.path(), p))
        return 1;
    std::printf("profile %s: %d versions of %d files, %d saves, made in %lld ms\n", p.name,
                p.versions, p.filesPerVersion, p.worlds * p.savesPerWorld,
                static_cast<long long>(gen.elapsed()));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", tmp.path() + "/appdata");
    env.insert("HOME", tmp.path() + "/home");
    env.insert("XDG_RUNTIME_DIR", tmp.path() + "/runtime");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("STARTUP_BENCH_PROFILE", QString::fromLatin1(p.name));
    env.remove("QT_QPA_PLATFORMTHEME");
    QDir().mkpath(tmp.path() + "/runtime");
    QFile::setPermissions(tmp.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QList<double> shown, responsive, scanned, stall, f5, rss;
    std::printf("round  shown ms  responsive ms  scanned ms  stall ms  f5 stall ms  peak RSS MB\n");
    for (int i = 0; i < rounds; ++i) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 startNs = nowNs();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("run")});
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            std::fprintf(stderr, "round %d did not finish\n", i + 1);
            return 1;
        }
        QMap<QString, QString> values;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() == 2)
                values.insert(QString::fromLatin1(parts[0]), QString::fromLatin1(parts[1]));
        }
        const auto since = [&](const QString& key) {
            return (values.value(key).toLongLong() - startNs) / 1e6;
        };
        shown.append(since("shown"));
        responsive.append(since("responsive"));
        scanned.append(since("scanned"));
        stall.append(values.value("stall").toDouble());
        f5.append(values.value("f5stall").toDouble());
        rss.append(values.value("rss").toDouble());
        std::printf("%5d  %8.1f  %13.1f  %10.1f  %8.1f  %11.1f  %11.1f\n", i + 1, shown.last(),
                    responsive.last(), scanned.last(), stall.last(), f5.last(), rss.last());
    }
    std::printf("median %8.1f  %13.1f  %10.1f  %8.1f  %11.1f  %11.1f  (%d rounds, max stall "
                "%.1f, max f5 stall %.1f)\n",
                median(shown), median(responsive), median(scanned), median(stall), median(f5),
                median(rss), rounds, *std::max_element(stall.begin(), stall.end()),
                *std::max_element(f5.begin(), f5.end()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "run")
        return runProgram(argc, argv);
    if (mode == "drive")
        return drive(argc, argv, argc > 2 ? std::max(1, atoi(argv[2])) : 7,
                     profileNamed(argc > 3 ? QByteArray(argv[3]) : QByteArray()));
    std::fprintf(stderr, "usage: startup_bench drive [ROUNDS] [small|mid|real]\n");
    return 2;
}
