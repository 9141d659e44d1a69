/*
 * Builds small Steam installations out of files, folders and links in a temporary folder and
 * checks what is found in them: client roots, libraries, game and save folders, Proton versions
 * and the place of the game's prefix. The lookups take the home folder as an argument, so the
 * tests hand them a made-up one. A test lays out its tree first and writes real content such as
 * libraryfolders.vdf afterwards, because laying out a file empties one that already exists. The
 * parsing of that list is checked on bytes alone, without a disk.
 */
#include "library/SteamLocations.h"
#include "quilltest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// "d:path" makes a folder, "f:path" an empty file, "l:path>target" a symbolic link; paths are
// relative to root, link targets too.
bool makeTree(const QString& root, const QStringList& entries) {
    // The first two characters give the kind and the rest the path; whatever is neither l: nor d:
    // is made as a file. Entries are handled in order and the first failure ends the run with a
    // partial tree, so callers wrap the call in QVERIFY.
    for (const QString& entry : entries) {
        const QString rest = entry.mid(2);
        if (entry.startsWith(QLatin1String("l:"))) {
            const QStringList parts = rest.split(QLatin1Char('>'));
            const QString link = root + QLatin1Char('/') + parts.at(0);
            if (!QDir().mkpath(QFileInfo(link).path()) ||
                !QFile::link(root + QLatin1Char('/') + parts.at(1), link))
                return false;
            continue;
        }
        const QString path = root + QLatin1Char('/') + rest;
        if (entry.startsWith(QLatin1String("d:"))) {
            if (!QDir().mkpath(path))
                return false;
        } else {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return true;
}

// True only if all bytes were accepted. The QFile closes itself when the function returns, so a
// caller can have the text read back at once.
bool writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Paths go in unescaped, so they must hold no quote or backslash. Keys count up from 0 in list
// order: {"/a", "/b"} gives blocks "0" and "1", and the parsed paths are expected in that same
// order.
QByteArray libraryFoldersVdf(const QStringList& paths) {
    QByteArray text = "\"libraryfolders\"\n{\n";
    for (qsizetype i = 0; i < paths.size(); ++i) {
        text += "\t\"" + QByteArray::number(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" +
                paths.at(i).toUtf8() +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"251570\"\t\t\"123\"\n"
                "\t\t}\n\t}\n";
    }
    return text + "}\n";
}

const char kGame[] = "/steamapps/common/7 Days To Die";
const char kPrefixSaves[] = "/steamapps/compatdata/251570/pfx/drive_c/users/steamuser/AppData/"
                            "Roaming/7DaysToDie/Saves";

// Returns entries for makeTree, not paths: the executable plus the two folders a game folder is
// expected to have. A folder with Data alone serves below as the incomplete case.
QStringList completeGame(const QString& dir,
                         const QString& exe = QStringLiteral("7DaysToDie.exe")) {
    return {QStringLiteral("f:") + dir + QLatin1Char('/') + exe,
            QStringLiteral("d:") + dir + QStringLiteral("/7DaysToDie_Data"),
            QStringLiteral("d:") + dir + QStringLiteral("/Data")};
}

} // namespace

// Tests that need a disk create their own QTemporaryDir, which is deleted when the slot returns,
// so no tree carries over from one test to another.
class TestSteamLocations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void libraryFolders_data() {
        QTest::addColumn<QByteArray>("vdf");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("current layout")
            << libraryFoldersVdf({"/home/u/.local/share/Steam", "/mnt/games/SteamLibrary"})
            << QStringList{"/home/u/.local/share/Steam", "/mnt/games/SteamLibrary"};
        // Only keys that are numbers name a library here; TimeNextStatsReport and ContentStatsID
        // sit at the same level and must not be read as paths.
        QTest::newRow("older layout, numbered keys")
            << QByteArray("\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n"
                          "\t\"ContentStatsID\"\t\t\"-12\"\n\t\"1\"\t\t\"/mnt/a\"\n"
                          "\t\"2\"\t\t\"/mnt/b c\"\n}\n")
            << QStringList{"/mnt/a", "/mnt/b c"};
        // Four backslashes in the C++ source are two in the vdf text and one in the parsed path.
        // The key also has to match in upper case.
        QTest::newRow("escapes, comments, odd spacing")
            << QByteArray("// written by Steam\n\"libraryfolders\"{\"0\"{\"PATH\" "
                          "\"D:\\\\Steam \\\"Library\\\"\" \"contentid\" \"5\"}}")
            << QStringList{"D:\\Steam \"Library\""};
        QTest::newRow("path keys elsewhere do not count")
            << QByteArray("\"libraryfolders\"\n{\n\t\"path\"\t\"/top\"\n\t\"0\"\n\t{\n"
                          "\t\t\"apps\"\n\t\t{\n\t\t\t\"path\"\t\"/deep\"\n\t\t}\n"
                          "\t\t\"path\"\t\"/right\"\n\t}\n}\n")
            << QStringList{"/right"};
        QByteArray cut = libraryFoldersVdf({"/a", "/b"});
        // Keeps the slash of /b, so the text ends inside a string that has no closing quote. The
        // half-read "/" must not be returned as a library.
        cut.truncate(cut.indexOf("/b") + 1);
        QTest::newRow("cut off inside a path") << cut << QStringList{"/a"};
        QTest::newRow("empty path skipped") << libraryFoldersVdf({"", "/x"}) << QStringList{"/x"};
        QTest::newRow("nothing") << QByteArray() << QStringList{};
        // The length is given because the data starts with a zero byte, at which a QByteArray
        // built from the pointer alone would end.
        QTest::newRow("not key-value text") << QByteArray("\x00\xff}}{{\"", 7) << QStringList{};
    }
    void libraryFolders() {
        QFETCH(QByteArray, vdf);
        QFETCH(QStringList, paths);
        QCOMPARE(parseLibraryFolders(vdf), paths);
    }

    // One machine with the usual layout: Steam in ~/.local/share/Steam reached through the
    // ~/.steam/steam link too, the game and its Proton prefix in a second library, Protons in
    // both places Steam keeps them, and the native build's saves.
    void typicalMachine() {
#ifdef Q_OS_WIN
        QSKIP("a Linux home with a symbolic link");
#endif
        QTemporaryDir tmp;
        const QString home = tmp.filePath(QStringLiteral("home"));
        const QString second = tmp.filePath(QStringLiteral("disk/SteamLibrary"));
        const QString steam = home + QStringLiteral("/.local/share/Steam");
        QStringList tree = {
            QStringLiteral("d:home/.local/share/Steam/steamapps/common"),
            QStringLiteral("l:home/.steam/steam>home/.local/share/Steam"),
            QStringLiteral("f:home/.local/share/Steam/steamapps/common/Proton 8.0/proton"),
            QStringLiteral("f:home/.local/share/Steam/steamapps/common/Proton - Experimental/"
                           "proton"),
            QStringLiteral("d:home/.local/share/Steam/steamapps/common/Proton 7.0"), // no script
            QStringLiteral("f:home/.local/share/Steam/steamapps/common/SteamLinuxRuntime/proton"),
            QStringLiteral("f:home/.local/share/Steam/compatibilitytools.d/GE-Proton9-1/proton"),
            QStringLiteral("d:home/.local/share/7DaysToDie/Saves"),
            QStringLiteral("d:disk/SteamLibrary") + QLatin1String(kPrefixSaves),
        };
        tree += completeGame(QStringLiteral("disk/SteamLibrary") + QLatin1String(kGame),
                             QStringLiteral("7DaysToDie.x86_64")); // the native build
        // Steam's own folder has an incomplete copy of the game: not offered.
        tree += QStringLiteral("d:home/.local/share/Steam") + QLatin1String(kGame) +
                QStringLiteral("/Data");
        QVERIFY(makeTree(tmp.path(), tree));
        QVERIFY(writeText(steam + QStringLiteral("/steamapps/libraryfolders.vdf"),
                          libraryFoldersVdf({steam, second, tmp.filePath("gone")})));

        const QString viaLink = home + QStringLiteral("/.steam/steam");
        // The same folder can be reached by the link and by its real path. It is reported once,
        // under the link, and the results below carry that spelling.
        QCOMPARE(steamRoots(home), QStringList{viaLink});
        // The vdf names Steam's folder by its real path, so it has to be recognised as the linked
        // root already listed. The folder "gone" was never created and is dropped.
        QCOMPARE(steamLibraries(home), QStringList({viaLink, second}));
        QCOMPARE(steamGameDirs(home), QStringList{second + QLatin1String(kGame)});
        const QList<SaveFolderSuggestion> saves = gameSaveFolders(home);
        QCOMPARE(saves.size(), 2);
        QCOMPARE(saves.at(0).path, home + QStringLiteral("/.local/share/7DaysToDie/Saves"));
        QVERIFY(!saves.at(0).proton);
        QCOMPARE(saves.at(1).path, second + QLatin1String(kPrefixSaves));
        QVERIFY(saves.at(1).proton);
        // Proton 7.0 is left out for lack of a proton script, SteamLinuxRuntime in spite of having
        // one. Tools from compatibilitytools.d come after those in steamapps/common.
        QCOMPARE(protonInstalls(home),
                 QStringList({viaLink + QStringLiteral("/steamapps/common/Proton - Experimental"),
                              viaLink + QStringLiteral("/steamapps/common/Proton 8.0"),
                              viaLink + QStringLiteral("/compatibilitytools.d/GE-Proton9-1")}));
        const ProtonEnvironment env = protonEnvironment(home);
        QCOMPARE(env.clientInstallPath, viaLink);
        // The prefix folder exists only as a parent of the Saves path, and that is enough to make
        // the second library the choice.
        QCOMPARE(env.compatDataPath, second + QStringLiteral("/steamapps/compatdata/251570"));
    }

    void installDirFromManifest() {
        QTemporaryDir tmp;
        const QString home = tmp.path();
        // Both folders are complete games, so completeness cannot decide. The installdir of the
        // manifest picks 7DTD A21, and the folder with the usual name is not reported beside it.
        QStringList tree = completeGame(QStringLiteral(".steam/steam/steamapps/common/7DTD A21"));
        tree += completeGame(QStringLiteral(".steam/steam") + QLatin1String(kGame));
        QVERIFY(makeTree(home, tree));
        QVERIFY(writeText(home + QStringLiteral("/.steam/steam/steamapps/appmanifest_251570.acf"),
                          "\"AppState\"\n{\n\t\"appid\"\t\"251570\"\n"
                          "\t\"installdir\"\t\t\"7DTD A21\"\n}\n"));
        QCOMPARE(steamGameDirs(home),
                 QStringList{home + QStringLiteral("/.steam/steam/steamapps/common/7DTD A21")});
    }

    void nothingInstalled() {
        QTemporaryDir tmp;
        // Steam's usual place is taken by a plain file and .steam is empty, so a check for mere
        // existence would report a root here.
        QVERIFY(makeTree(tmp.path(), {QStringLiteral("d:.steam"), QStringLiteral("d:.local/share"),
                                      QStringLiteral("f:.local/share/Steam")})); // a file
        QVERIFY(steamRoots(tmp.path()).isEmpty());
        QVERIFY(steamLibraries(tmp.path()).isEmpty());
        QVERIFY(steamGameDirs(tmp.path()).isEmpty());
        QVERIFY(gameSaveFolders(tmp.path()).isEmpty());
        QVERIFY(protonInstalls(tmp.path()).isEmpty());
        const ProtonEnvironment env = protonEnvironment(tmp.path());
        QVERIFY(env.clientInstallPath.isEmpty());
        QVERIFY(env.compatDataPath.isEmpty());
    }

    // Where "proton run" keeps the game's prefix: an existing one first, then the library with
    // the game, then Steam's own folder.
    void compatDataChoice_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("library"); // relative to the temporary folder
        const QString lib2 = QStringLiteral("disk/lib2");
        // The prefix in Steam's own folder belongs to another app, 10, and must not attract the
        // choice.
        QTest::newRow("existing prefix in the second library")
            << QStringList{QStringLiteral("f:") + lib2 + "/steamapps/appmanifest_251570.acf",
                           QStringLiteral("d:") + lib2 + "/steamapps/compatdata/251570",
                           QStringLiteral("d:home/.steam/steam/steamapps/compatdata/10")}
            << lib2;
        QTest::newRow("existing prefix wins over the game's library")
            << QStringList{QStringLiteral("f:") + lib2 + "/steamapps/appmanifest_251570.acf",
                           QStringLiteral("d:home/.steam/steam/steamapps/compatdata/251570")}
            << QStringLiteral("home/.steam/steam");
        // The expected folder is not created anywhere: the path says where the prefix would go, so
        // callers cannot take its existence for granted.
        QTest::newRow("no prefix yet: the game's library")
            << QStringList{QStringLiteral("f:") + lib2 + "/steamapps/appmanifest_251570.acf"}
            << lib2;
        QTest::newRow("neither: Steam's own folder")
            << QStringList{QStringLiteral("d:") + lib2 + "/steamapps"}
            << QStringLiteral("home/.steam/steam");
    }
    void compatDataChoice() {
        QFETCH(QStringList, tree);
        QFETCH(QString, library);
        QTemporaryDir tmp;
        const QString home = tmp.filePath(QStringLiteral("home"));
        // Steam's folder is added to each row's tree, since without a root there would be no
        // client path to compare. The appmanifest files are empty, so their presence alone marks
        // the library with the game.
        QVERIFY(makeTree(tmp.path(), tree + QStringList{QStringLiteral("d:home/.steam/steam")}));
        QVERIFY(writeText(home + QStringLiteral("/.steam/steam/steamapps/libraryfolders.vdf"),
                          libraryFoldersVdf({home + QStringLiteral("/.steam/steam"),
                                             tmp.filePath(QStringLiteral("disk/lib2"))})));
        const ProtonEnvironment env = protonEnvironment(home);
        QCOMPARE(env.clientInstallPath, home + QStringLiteral("/.steam/steam"));
        QCOMPARE(env.compatDataPath,
                 tmp.filePath(library) + QStringLiteral("/steamapps/compatdata/251570"));
    }

    void protonChoice() {
        QTemporaryDir tmp;
        QVERIFY(makeTree(tmp.path(), {QStringLiteral("f:Proton 8.0/proton"),
                                      QStringLiteral("d:empty"), QStringLiteral("d:x/proton")}));
        const QString script = tmp.filePath(QStringLiteral("Proton 8.0/proton"));
        QCOMPARE(protonScript(tmp.filePath(QStringLiteral("Proton 8.0"))), script);
        QCOMPARE(protonScript(QStringLiteral("  ") + tmp.filePath(QStringLiteral("Proton 8.0/"))),
                 script);
        // Naming the script itself is accepted too, so a result can be passed in again unchanged.
        QCOMPARE(protonScript(script), script);
        QCOMPARE(protonScript(tmp.filePath(QStringLiteral("empty"))), QString());
        QCOMPARE(protonScript(tmp.filePath(QStringLiteral("x"))), QString()); // a folder "proton"
        QCOMPARE(protonScript(tmp.filePath(QStringLiteral("gone"))), QString());
        QCOMPARE(protonScript(QStringLiteral(" ")), QString());
    }
};

QUILL_TEST_MAIN_CORE(TestSteamLocations)
#include "test_steamlocations.moc"
