#include "quilltest.h"

#include "app/AppConfig.h"
#include "library/GameDir.h"
#include "library/VersionLibrary.h"
#include "saves/SaveScan.h"
#include "saves/WorldData.h"

#include <QProcess>
#include <QTemporaryDir>

// The demo profile that scripts/demo.sh builds must be playable as it stands: every save in it
// finds its world with every demo version, without asking for a folder.
class TestDemoProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySaveFindsItsWorld() {
#ifdef Q_OS_WIN
        QSKIP("the demo script runs in a POSIX shell");
#endif
        QTemporaryDir tmp;
        const QString demo = tmp.filePath(QStringLiteral("demo"));
        QProcess script;
        script.start(QStringLiteral("bash"), {QStringLiteral(QUILL_SOURCE_DIR "/scripts/demo.sh"),
                                              QStringLiteral("--build-only"), demo});
        QVERIFY(script.waitForFinished(60000));
        QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
        const QByteArray dataParent = script.readAllStandardOutput().trimmed();
        // As demo.sh starts the program: the data folder found through XDG_DATA_HOME alone.
        const QByteArray appData = qgetenv("APPDATA"), dataHome = qgetenv("XDG_DATA_HOME");
        qunsetenv("APPDATA");
        qputenv("XDG_DATA_HOME", dataParent);
        QString error;
        const AppConfig config = loadConfig(&error);
        qputenv("APPDATA", appData);
        qputenv("XDG_DATA_HOME", dataHome);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const VersionLibrary library = loadLibrary(config.versionRoot, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(library.versions.size(), 2);
        QStringList errors;
        const QList<SaveInfo> saves =
            collectLibrarySaves(config.savesRoot, config.saveLibraryRoot, &errors);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(saves.size(), 5);

        for (const VersionInfo& version : library.versions) {
            QString missing;
            QVERIFY2(isCompleteGameDir(version.path, &missing), qPrintable(missing));
            for (const SaveInfo& save : saves) {
                const QString what = version.id + QLatin1Char(' ') + save.savePath;
                QString source;
                // No prompts: a world that would have to be asked for fails here.
                const WorkStatus world = resolveWorldData(save, version, config, nullptr, &source);
                QVERIFY2(world.done(), qPrintable(what + QLatin1Char(' ') + world.error));
                if (!source.isEmpty())
                    QVERIFY2(QFileInfo(source + QStringLiteral("/main.ttw")).isFile(),
                             qPrintable(what));
            }
        }
    }
};

QUILL_TEST_MAIN_CORE(TestDemoProfile)
#include "test_demo_profile.moc"
