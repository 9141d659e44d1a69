/*
 * Checks how a game folder is judged complete, how a path is recognised as lying inside a Steam
 * library, and how build number and beta branch are read from that library's manifest. The
 * completeness and manifest reading tests build a fresh temporary folder for each row and look at
 * real entries in it. The tests for isSteamManaged and steamManifestPath pass in path text whose
 * folders are never created. Two tests switch the working directory, which the whole process
 * shares, and put it back before they compare anything.
 */
#include "../app/filetest.h"
#include "app/AppPaths.h"
#include "library/GameDir.h"
#include "quilltest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using FileTest::writeFile;

namespace {

// "d:name" makes a folder, "f:name" a file, "l:name" a dangling symbolic link.
bool makeEntries(const QString& dir, const QStringList& entries) {
    for (const QString& entry : entries) {
        // Drops the two characters of the kind mark: "f:Data" becomes "Data" below dir.
        const QString path = dir + QLatin1Char('/') + entry.mid(2);
        // A name may contain folders, as in "d:x/Data", so the parent has to be made along with
        // it. Whatever is marked neither d: nor f: becomes a link, and its target, the same path
        // with ".gone" added, is not created.
        const bool ok = entry.startsWith(QLatin1String("d:")) ? ensureDir(path)
                        : entry.startsWith(QLatin1String("f:"))
                            ? writeFile(path, "x")
                            : QuillTest::makeSymlink(path + ".gone", path);
        // Stops at the first failure and leaves the earlier entries in place; the caller's
        // temporary folder removes them.
        if (!ok)
            return false;
    }
    return true;
}

// Both keys occur twice in different blocks. A reader that takes the first of each gets 16021234
// and latest_experimental; one that lets later lines win would get 1 and public.
const QByteArray kManifest = "\"AppState\"\n"
                             "{\n"
                             "\t\"appid\"\t\t\"251570\"\n"
                             "\t\"name\"\t\t\"7 Days to Die\"\n"
                             "\t\"buildid\"\t\t\"16021234\"\n"
                             "\t\"UserConfig\"\n"
                             "\t{\n"
                             "\t\t\"BetaKey\"\t\t\"latest_experimental\"\n"
                             "\t}\n"
                             "\t\"MountedConfig\"\n"
                             "\t{\n"
                             "\t\t\"BetaKey\"\t\t\"public\"\n"
                             "\t\t\"buildid\"\t\t\"1\"\n"
                             "\t}\n"
                             "}\n";

} // namespace

// Each private slot is a test. One whose name ends in _data only supplies rows, and Qt Test then
// runs the slot of the same name once per row.
class TestGameDir : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void completeGameDir_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("missing");
        // For a complete folder the missing column holds the marker the test puts in beforehand,
        // meaning that the text must not be written to.
        QTest::newRow("complete") << QStringList{QStringLiteral("f:7DaysToDie.exe"),
                                                 QStringLiteral("d:7DaysToDie_Data"),
                                                 QStringLiteral("d:Data")}
                                  << true << QStringLiteral("untouched");
        // File and folder are swapped on purpose: only the names are checked, not what kind of
        // entry they are.
        QTest::newRow("any entry kind counts")
            << QStringList{QStringLiteral("d:7DaysToDie.exe"), QStringLiteral("f:7DaysToDie_Data"),
                           QStringLiteral("f:Data")}
            << true << QStringLiteral("untouched");
        // Missing names are listed in a fixed order, executable, 7DaysToDie_Data, Data, and joined
        // with "、".
        QTest::newRow("only the executable") << QStringList{QStringLiteral("f:7DaysToDie.exe")}
                                             << false << QStringLiteral("7DaysToDie_Data、Data");
        QTest::newRow("empty folder")
            << QStringList() << false << QStringLiteral("7DaysToDie.exe、7DaysToDie_Data、Data");
        QTest::newRow("only Data missing")
            << QStringList{QStringLiteral("f:7DaysToDie.exe"), QStringLiteral("d:7DaysToDie_Data")}
            << false << QStringLiteral("Data");
        // Only entries directly in the folder count. The executable and Data lie one level too
        // deep and are listed as missing, while 7DaysToDie_Data is found.
        QTest::newRow("nested does not count")
            << QStringList{QStringLiteral("d:x/7DaysToDie.exe"), QStringLiteral("d:x/Data"),
                           QStringLiteral("d:7DaysToDie_Data")}
            << false << QStringLiteral("7DaysToDie.exe、Data");
        // The native Linux build: the exe's place is taken by "7DaysToDie.x86_64" outside Windows.
        const QStringList native{QStringLiteral("f:7DaysToDie.x86_64"),
                                 QStringLiteral("d:7DaysToDie_Data"), QStringLiteral("d:Data")};
#ifdef Q_OS_WIN
        // On Windows the native Linux executable is no substitute, so the .exe is named as
        // missing.
        QTest::newRow("native build") << native << false << QStringLiteral("7DaysToDie.exe");
#else
        QTest::newRow("native build") << native << true << QStringLiteral("untouched");
        // Having both executables does no harm.
        QTest::newRow("native build beside the exe")
            << native + QStringList{QStringLiteral("f:7DaysToDie.exe")} << true
            << QStringLiteral("untouched");
        // The native executable fills the place of the .exe, so the list names the data folder
        // alone.
        QTest::newRow("native build without its data")
            << QStringList{QStringLiteral("f:7DaysToDie.x86_64"), QStringLiteral("d:Data")} << false
            << QStringLiteral("7DaysToDie_Data");
#endif
#ifndef Q_OS_WIN
        // The link's target does not exist, so a check that follows links would report the
        // executable as missing.
        QTest::newRow("dangling link is an entry")
            << QStringList{QStringLiteral("l:7DaysToDie.exe"), QStringLiteral("d:7DaysToDie_Data"),
                           QStringLiteral("d:Data")}
            << true << QStringLiteral("untouched");
#endif
    }
    void completeGameDir() {
        QFETCH(QStringList, entries);
        QFETCH(bool, complete);
        QFETCH(QString, missing);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QVERIFY(makeEntries(temp.path(), entries));
        // The marker makes it visible whether the function writes to its output text at all.
        QString text = QStringLiteral("untouched");
        QCOMPARE(isCompleteGameDir(temp.path(), &text), complete);
        QCOMPARE(text, missing);
        // The output pointer is optional, and the verdict must be the same without it.
        QVERIFY(isCompleteGameDir(temp.path()) == complete); // no pointer is fine

        QString error = QStringLiteral("untouched");
        // Gives the same verdict, but its error text puts a fixed lead-in, "not a complete game
        // folder, missing:", before the same list. On success the error stays untouched as well.
        QCOMPARE(requireCompleteGameDir(temp.path(), &error), complete);
        QCOMPARE(error, complete ? QStringLiteral("untouched")
                                 : QStringLiteral("不是完整游戏目录，缺少：") + missing);
    }

    // A folder that does not exist gives one reason, "directory does not exist", in place of the
    // list of three names. requireCompleteGameDir puts its usual lead-in before that reason.
    void missingDirectory() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QString missing;
        QVERIFY(!isCompleteGameDir(temp.filePath(QStringLiteral("gone")), &missing));
        QCOMPARE(missing, QStringLiteral("目录不存在"));
        QString error;
        QVERIFY(!requireCompleteGameDir(temp.filePath(QStringLiteral("gone")), &error));
        QCOMPARE(error, QStringLiteral("不是完整游戏目录，缺少：目录不存在"));
        // A file is not a directory.
        QVERIFY(writeFile(temp.filePath(QStringLiteral("f")), "x"));
        QVERIFY(!isCompleteGameDir(temp.filePath(QStringLiteral("f")), &missing));
        QCOMPARE(missing, QStringLiteral("目录不存在"));
    }

    void emptyPathIsWorkingDirectory() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QVERIFY(makeEntries(temp.path(),
                            {QStringLiteral("f:7DaysToDie.exe"),
                             QStringLiteral("d:7DaysToDie_Data"), QStringLiteral("d:Data")}));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(temp.path()));
        // The result is kept and checked only after the old working directory is back. A failing
        // QVERIFY returns at once, and checking here would leave later tests running in a folder
        // that is about to be deleted.
        const bool complete = isCompleteGameDir(QString());
        QDir::setCurrent(previous);
        QVERIFY(complete);
    }

    // A path counts as managed when a part named steamapps is directly followed by a part named
    // common, in any case and with either kind of slash.
    void steamManaged_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("managed");
        // The common folder counts by itself; no game folder below it is needed.
        QTest::newRow("common folder itself")
            << QStringLiteral("D:\\SteamLibrary\\steamapps\\common") << true;
        QTest::newRow("deep, mixed case")
            << QStringLiteral("D:\\SteamLibrary\\SteamApps\\Common\\7 Days To Die\\Mods") << true;
        QTest::newRow("forward slashes, trailing")
            << QStringLiteral("E:/Steam/steamapps/common/Other Game/") << true;
        QTest::newRow("posix library")
            << QStringLiteral("/home/u/.steam/steam/steamapps/common/7DTD") << true;
        // Parts are compared whole, so steamapps-backup is not steamapps. The rows with
        // mysteamapps and commonplace guard the same rule at the other ends of the names.
        QTest::newRow("look-alike folder")
            << QStringLiteral("D:\\Games\\steamapps-backup\\7 Days To Die") << false;
        QTest::newRow("steamapps only") << QStringLiteral("D:\\SteamLibrary\\steamapps") << false;
        QTest::newRow("common without steamapps") << QStringLiteral("D:\\x\\common\\7DTD") << false;
        QTest::newRow("suffix of a name") << QStringLiteral("D:\\mysteamapps\\common\\x") << false;
        QTest::newRow("common prefix of a name")
            << QStringLiteral("D:\\steamapps\\commonplace\\x") << false;
        // Repeated slashes do not come between the two parts.
        QTest::newRow("doubled separators") << QStringLiteral("//steamapps//common/x") << true;
        // Dot-dot is resolved before the search: the path becomes /lib/x, which no longer has
        // either part.
        QTest::newRow("dot-dot leaves it")
            << QStringLiteral("/lib/steamapps/common/../../x") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void steamManaged() {
        QFETCH(QString, path);
        QFETCH(bool, managed);
        QCOMPARE(isSteamManaged(path), managed);
    }

    void manifestPath_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("expected");
        // The manifest lies in steamapps itself, beside common, and not in the game folder.
        QTest::newRow("game folder") << QStringLiteral("/lib/steamapps/common/7 Days To Die")
                                     << QStringLiteral("/lib/steamapps/appmanifest_251570.acf");
        // The search ignores case but the result keeps the path's own spelling, which matters on a
        // case-sensitive file system.
        QTest::newRow("case kept") << QStringLiteral("/Lib/SteamApps/Common/7DTD/Mods/")
                                   << QStringLiteral("/Lib/SteamApps/appmanifest_251570.acf");
        // Here x\.. cancels out, leaving /lib/steamapps/common/7DTD.
        QTest::newRow("backslashes, dot-dot")
            << QStringLiteral("\\lib\\steamapps\\common\\x\\..\\7DTD")
            << QStringLiteral("/lib/steamapps/appmanifest_251570.acf");
        // Two pairs of steamapps and common occur in this path; the outer one decides.
        QTest::newRow("first library wins")
            << QStringLiteral("/a/steamapps/common/b/steamapps/common/c")
            << QStringLiteral("/a/steamapps/appmanifest_251570.acf");
        QTest::newRow("lower-casing changes the length")
            << QString::fromUtf8("/D\xc4\xb0SK/\xc4\xb0/steamapps/common/7DTD")
            << QString::fromUtf8("/D\xc4\xb0SK/\xc4\xb0/steamapps/appmanifest_251570.acf");
        // An empty result means that the folder lies in no Steam library.
        QTest::newRow("outside steam") << QStringLiteral("/games/7 Days To DieV1.4") << QString();
        QTest::newRow("dot-dot leaves the library")
            << QStringLiteral("/lib/steamapps/common/../../x") << QString();
    }
    // On Windows the rows get the current drive in front, so /lib becomes for instance C:/lib. An
    // empty expectation stays empty there too, since it stands for no path at all.
    void manifestPath() {
        QFETCH(QString, dir);
        QFETCH(QString, expected);
#ifdef Q_OS_WIN
        // A rooted path without a drive lies on the current drive there.
        if (!expected.isEmpty())
            expected.prepend(QDir::rootPath().left(2));
#endif
        QCOMPARE(steamManifestPath(dir), expected);
    }

    void readsSteamInfo_data() {
        QTest::addColumn<QByteArray>("manifest"); // empty: no manifest file
        QTest::addColumn<QString>("buildId");
        QTest::addColumn<QString>("betaKey");
        QTest::newRow("first occurrence of each key")
            << kManifest << QStringLiteral("16021234") << QStringLiteral("latest_experimental");
        // A key that is absent leaves its field empty and does not affect the other one.
        QTest::newRow("no BetaKey") << QByteArray("\"AppState\"\n{\n\t\"buildid\"\t\t\"42\"\n}\n")
                                    << QStringLiteral("42") << QString();
        QTest::newRow("keys in any case, spaces")
            << QByteArray("\"BUILDID\"  \"7\"\n\"betakey\" \"b\"\n") << QStringLiteral("7")
            << QStringLiteral("b");
        // The empty pair is passed over and the search goes on to the next one, which gives 9.
        QTest::newRow("empty value is no value")
            << QByteArray("\"buildid\" \"\"\n\"buildid\" \"9\"\n") << QStringLiteral("9")
            << QString();
        // The value is decoded as UTF-8, and the text needs no line feed at its end.
        QTest::newRow("utf-8 value")
            << QByteArray("\"BetaKey\"\t\"测试\"") << QString() << QStringLiteral("测试");
        // Bytes that are not valid UTF-8 stand before and after the pair, and the number between
        // them is still found.
        QTest::newRow("not utf-8, no crash")
            << QByteArray("\xff\xfe\"buildid\"\t\"5\"\x80") << QStringLiteral("5") << QString();
        QTest::newRow("no manifest") << QByteArray() << QString() << QString();
    }
    void readsSteamInfo() {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, buildId);
        QFETCH(QString, betaKey);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // The folder is spelled SteamApps on disk. Where case matters, the manifest is found only
        // if the path's spelling is kept and not replaced by steamapps.
        const QString steamapps = temp.filePath(QStringLiteral("SteamLibrary/SteamApps"));
        const QString game = steamapps + QStringLiteral("/common/7 Days To Die");
        QVERIFY(ensureDir(game));
        if (!manifest.isEmpty())
            QVERIFY(writeFile(steamapps + QStringLiteral("/appmanifest_251570.acf"), manifest));
        // Passes backslashes on Windows and leaves the path unchanged elsewhere.
        const SteamInfo info = readSteamInfo(QDir::toNativeSeparators(game));
        QCOMPARE(info.buildId, buildId);
        QCOMPARE(info.betaKey, betaKey);
        // A relative path is taken from the working directory.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(steamapps));
        // The relative text has no steamapps part of its own. It must first be made absolute from
        // the working directory, or no library would be recognised and both fields would stay
        // empty.
        const SteamInfo relative = readSteamInfo(QStringLiteral("common/7 Days To Die"));
        QDir::setCurrent(previous);
        QCOMPARE(relative, info);
    }

    void copyOutsideSteamReadsNothing() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // A manifest beside a plain copy is not Steam's and is not read.
        QVERIFY(writeFile(temp.filePath(QStringLiteral("appmanifest_251570.acf")), kManifest));
        // A folder named common without steamapps above it is not a library, so the full manifest
        // written next to it must have no effect.
        QVERIFY(ensureDir(temp.filePath(QStringLiteral("common/7DTD"))));
        QCOMPARE(readSteamInfo(temp.filePath(QStringLiteral("common/7DTD"))), SteamInfo());
        // An empty path gives the same empty information.
        QCOMPARE(readSteamInfo(QString()), SteamInfo());
    }
};

// The class is declared in this source file, so the moc output has to be included after it.
QUILL_TEST_MAIN_CORE(TestGameDir)
#include "test_gamedir.moc"
