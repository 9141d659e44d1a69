/*
 * Checks how the settings record is read from and written to config.json, and when a save must be
 * refused. Each test gets a fresh temporary folder through APPDATA, places a file there with
 * saveConfig() or by hand, and compares the exact bytes or the loaded record. The order of calls
 * matters, because loadConfig() and saveConfig() leave behind what they know of the file: a later
 * save is refused if the file could not be used or has other bytes since then. Reading it again,
 * or setting a damaged file aside, lifts the refusal.
 */
#include "app/AppConfig.h"
#include "app/AppPaths.h"
#include "filetest.h"
#include "quilltest.h"
#include "savefault.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Lets test tables carry functions: QTest::addColumn and QFETCH need a type known to Qt's metatype
// system. It has to stand at global scope, before the first use.
Q_DECLARE_METATYPE(std::function<void(AppConfig&)>)

using namespace FileTest;

namespace {

using Edit = std::function<void(AppConfig&)>;

// Flattens a record into one string, so that a failed comparison prints both records in full. A
// field added to AppConfig has to be added here too, or the load tests will not notice when it
// differs.
QString describe(const AppConfig& c) {
    return QStringLiteral("versionRoot=%1|savesRoot=%2|saveLibraryRoot=%3|steamRoot=%4|useNoEac=%5|"
                          "skipIntro=%6|autoLoadSave=%7|extraArgs=%8|excludes=%9")
               .arg(c.versionRoot, c.savesRoot, c.saveLibraryRoot, c.steamRoot)
               .arg(c.useNoEac)
               .arg(c.skipIntro)
               .arg(c.autoLoadSave)
               .arg(c.extraArgs, c.excludes.join(QLatin1Char(','))) +
           QStringLiteral("|protonPath=") + c.protonPath;
}

// Spelled with escapes: moc misreads raw strings that hold a comment opener.
const QByteArray kDefaultsFile = "{\n"
                                 "    \"autoLoadSave\": true,\n"
                                 "    \"excludes\": [\n"
                                 "        \"Mods/**\",\n"
                                 "        \"Data/Config/**\",\n"
                                 "        \"EasyAntiCheat/**\",\n"
                                 "        \"boot.config\",\n"
                                 "        \"serverconfig.xml\",\n"
                                 "        \"steam_appid.txt\",\n"
                                 "        \"*.log\",\n"
                                 "        \"*.dmp\",\n"
                                 "        \"Logs/**\",\n"
                                 "        \"crashes/**\"\n"
                                 "    ],\n"
                                 "    \"extraArgs\": \"\",\n"
                                 "    \"saveLibraryRoot\": \"\",\n"
                                 "    \"savesRoot\": \"\",\n"
                                 "    \"skipIntro\": false,\n"
                                 "    \"steamRoot\": \"\",\n"
                                 "    \"useNoEac\": true,\n"
                                 "    \"versionRoot\": \"\"\n"
                                 "}\n";

} // namespace

// Holds the tests as private slots, which Qt Test runs. Plain private functions among them are
// helpers and are not run by themselves.
class TestConfig : public QObject {
    Q_OBJECT
private:
    // The folder of the running test only; replaced in init() and deleted with its contents in
    // cleanup().
    std::unique_ptr<QTemporaryDir> m_temp;
    QByteArray m_appData;

    // Worked out on each call rather than stored, because APPDATA differs from test to test and
    // may change within one.
    QString dataDir() const { return appDataDir(); }

private Q_SLOTS:
    void init() {
        m_appData = qgetenv("APPDATA");
        m_temp = std::make_unique<QTemporaryDir>();
        // A failure here makes Qt Test leave out the test function, so no test runs with APPDATA
        // pointing at a folder that was not made.
        QVERIFY(m_temp->isValid());
        // The "roaming" folder is only named, not created: a test starts without a data folder and
        // has to make it itself or through saveConfig().
        qputenv("APPDATA", m_temp->filePath(QStringLiteral("roaming")).toUtf8());
    }
    void cleanup() {
        qputenv("APPDATA", m_appData);
        m_temp.reset();
    }

    void missingFileGivesDefaults() {
        const AppConfig defaults;
        QCOMPARE(defaults.versionRoot, QString());
        QVERIFY(defaults.useNoEac);
        QVERIFY(!defaults.skipIntro);
        QVERIFY(defaults.autoLoadSave);
        QCOMPARE(defaults.excludes, defaultExcludes());
        // The count together with the first and last pattern pins the list down without repeating
        // it all. A change to the default excludes also needs a change here and in kDefaultsFile.
        QCOMPARE(defaults.excludes.size(), 10);
        QCOMPARE(defaults.excludes.first(), QStringLiteral("Mods/**"));
        QCOMPARE(defaults.excludes.last(), QStringLiteral("crashes/**"));

        QString error = QStringLiteral("untouched");
        QCOMPARE(describe(loadConfig(&error)), describe(defaults));
        // A file that does not exist is a normal first start and not an error, so the caller's
        // text stays as it was.
        QCOMPARE(error, QStringLiteral("untouched"));
        QVERIFY(!QFileInfo::exists(dataDir())); // loading creates nothing
        QCOMPARE(configFilePath(), dataDir() + QDir::separator() + QStringLiteral("config.json"));
    }

    void savedFileMatchesFixture_data() {
        // A row's function changes a default record, so each row states only what differs from the
        // defaults.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QByteArray>("expected");
        // With nothing changed, the empty strings are written as well. Keys come in alphabetical
        // order, so a new key changes the expected bytes at its sorted place.
        QTest::newRow("defaults, every key written") << Edit([](AppConfig&) {}) << kDefaultsFile;
        QTest::newRow("values as stored")
            << Edit([](AppConfig& c) {
                   // Paths are written as they stand, with either kind of slash. Only JSON's own
                   // escaping applies, which doubles each backslash and puts one before a quote,
                   // while the non-ASCII text stays plain UTF-8.
                   c.versionRoot = QStringLiteral("D:\\7DTD\\版本");
                   c.savesRoot = QStringLiteral("C:/Users/a/AppData/Roaming/7DaysToDie/Saves");
                   c.saveLibraryRoot = QStringLiteral("E:\\存档库");
                   c.steamRoot = QStringLiteral("C:\\Steam\\steamapps\\common\\7 Days To Die");
                   c.useNoEac = false;
                   c.skipIntro = true;
                   c.autoLoadSave = false;
                   c.extraArgs = QStringLiteral("-screen-fullscreen 0 \"-name=a b\"");
                   c.excludes = {QStringLiteral("*.bak")};
               })
            << QByteArray(
                   "{\n"
                   "    \"autoLoadSave\": false,\n"
                   "    \"excludes\": [\n"
                   "        \"*.bak\"\n"
                   "    ],\n"
                   "    \"extraArgs\": \"-screen-fullscreen 0 \\\"-name=a b\\\"\",\n"
                   "    \"saveLibraryRoot\": \"E:\\\\存档库\",\n"
                   "    \"savesRoot\": \"C:/Users/a/AppData/Roaming/7DaysToDie/Saves\",\n"
                   "    \"skipIntro\": true,\n"
                   "    \"steamRoot\": \"C:\\\\Steam\\\\steamapps\\\\common\\\\7 Days To Die\",\n"
                   "    \"useNoEac\": false,\n"
                   "    \"versionRoot\": \"D:\\\\7DTD\\\\版本\"\n"
                   "}\n");
    }
    // An empty protonPath is the one setting left out of the file, while other empty strings are
    // written as "". Qt Test pairs a data function with its test by name, so this test may stand
    // between the two.
    void protonPathOnlyWhenChosen() {
        AppConfig config;
        config.protonPath = QStringLiteral("/home/u/.steam/steam/steamapps/common/Proton 8.0");
        QVERIFY(saveConfig(config));
        QByteArray expected = kDefaultsFile;
        // Builds the expected file by inserting the key where sorting puts it: "protonPath" comes
        // after "extraArgs" and before "saveLibraryRoot".
        expected.replace("    \"saveLibraryRoot\"",
                         "    \"protonPath\": \"/home/u/.steam/steam/steamapps/common/Proton "
                         "8.0\",\n    \"saveLibraryRoot\"");
        QCOMPARE(readFile(configFilePath()), expected);
        QCOMPARE(loadConfig().protonPath, config.protonPath);
        // Cleared again, the key is gone and the file is the plain one.
        config.protonPath.clear();
        // Goes through because the file still holds the bytes that this process last wrote and
        // read.
        QVERIFY(saveConfig(config));
        QCOMPARE(readFile(configFilePath()), kDefaultsFile);
    }

    void savedFileMatchesFixture() {
        QFETCH(Edit, edit);
        QFETCH(QByteArray, expected);
        AppConfig config;
        edit(config);
        QString error = QStringLiteral("untouched");
        QVERIFY(saveConfig(config, &error)); // creates the data folder
        QCOMPARE(error, QStringLiteral("untouched"));
        // Compares bytes rather than parsed values, so indentation, key order and the final
        // newline are part of what is checked.
        QCOMPARE(readFile(configFilePath()), expected);

        // Reading it back gives the same record (the saves path names no existing folder).
        error.clear();
        QCOMPARE(describe(loadConfig(&error)), describe(config));
        QCOMPARE(error, QString());
    }

    void loadTakesOnlyWellTypedMembers_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Edit>("expected"); // applied to the defaults
        const Edit none = [](AppConfig&) {};
        QTest::newRow("empty object") << QByteArray("{}") << none;
        // Keys are found by name, so their order does not matter, and the unknown "zzz" is ignored
        // without an error. The absent savesRoot and excludes keep their defaults.
        QTest::newRow("other key order, unknown keys")
            << QByteArray("{\"zzz\": 1, \"versionRoot\": \"V\", \"extraArgs\": \"-x\", "
                          "\"skipIntro\": true,\n"
                          "                              \"steamRoot\": \"S\", "
                          "\"saveLibraryRoot\": \"L\", \"useNoEac\": false,\n"
                          "                              \"autoLoadSave\": false}")
            << Edit([](AppConfig& c) {
                   c.versionRoot = QStringLiteral("V");
                   c.extraArgs = QStringLiteral("-x");
                   c.skipIntro = true;
                   c.steamRoot = QStringLiteral("S");
                   c.saveLibraryRoot = QStringLiteral("L");
                   c.useNoEac = false;
                   c.autoLoadSave = false;
               });
        QTest::newRow("proton path")
            << QByteArray("{\"protonPath\": \"/opt/proton\"}")
            << Edit([](AppConfig& c) { c.protonPath = QStringLiteral("/opt/proton"); });
        QTest::newRow("proton path of wrong type") << QByteArray("{\"protonPath\": 1}") << none;
        // Values are not converted. The string "false" does not switch useNoEac off: it stays
        // true, as by default, and the number 1 does not switch skipIntro on.
        QTest::newRow("bool as string or number")
            << QByteArray("{\"useNoEac\": \"false\", \"skipIntro\": 1, \"autoLoadSave\": null}")
            << none;
        QTest::newRow("strings of wrong type")
            << QByteArray("{\"versionRoot\": 5, \"savesRoot\": [], \"saveLibraryRoot\": {},\n"
                          "                              \"steamRoot\": true, \"extraArgs\": null}")
            << none;
        // An empty list does not mean "exclude nothing": the ten default patterns apply.
        QTest::newRow("empty excludes keep defaults") << QByteArray("{\"excludes\": []}") << none;
        // Entries that are not strings are dropped first. Nothing remains here, so it counts as an
        // empty list and the defaults apply again.
        QTest::newRow("excludes without strings")
            << QByteArray("{\"excludes\": [1, null, {}]}") << none;
        QTest::newRow("excludes not an array") << QByteArray("{\"excludes\": \"Mods/**\"}") << none;
        QTest::newRow("excludes keep strings only")
            << QByteArray("{\"excludes\": [\"*.bak\", 3, \"Data/**\", \"\"]}")
            << Edit([](AppConfig& c) {
                   // The number 3 is dropped, but the empty string is a string and stays. Three
                   // entries remain, in the file's order.
                   c.excludes = {QStringLiteral("*.bak"), QStringLiteral("Data/**"), QString()};
               });
        QTest::newRow("blank saves root") << QByteArray("{\"savesRoot\": \"  \"}") << none;
        // The spaces around it go, "//" becomes one slash, "." disappears, "c/.." cancels out and
        // the last slash is dropped, which leaves "C:/a/b/Saves".
        QTest::newRow("saves root cleaned")
            << QByteArray("{\"savesRoot\": \" C:/a//b/./c/../Saves/ \"}")
            << Edit([](AppConfig& c) { c.savesRoot = QStringLiteral("C:/a/b/Saves"); });
        QTest::newRow("utf-8 text")
            << QByteArray("{\"extraArgs\": \"-名字=玩家\"}")
            << Edit([](AppConfig& c) { c.extraArgs = QStringLiteral("-名字=玩家"); });
    }
    void loadTakesOnlyWellTypedMembers() {
        QFETCH(QByteArray, json);
        QFETCH(Edit, expected);
        QVERIFY(ensureDir(dataDir()));
        // Written directly and not through saveConfig(), which could not produce wrong types or
        // unknown keys.
        QVERIFY(writeFile(configFilePath(), json));
        AppConfig want;
        expected(want);
        QString error = QStringLiteral("untouched");
        QCOMPARE(describe(loadConfig(&error)), describe(want));
        // A member of the wrong type falls back to its default silently; only a file that cannot
        // be used as a whole reports an error.
        QCOMPARE(error, QStringLiteral("untouched"));
    }

    void badFilesGiveDefaultsAndError_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // empty: the parser's text, which Qt words itself
        // Valid JSON, so the parser has no complaint and the loader's own text is expected word
        // for word.
        QTest::newRow("top-level array")
            << QByteArray("[{\"useNoEac\": false}]") << QStringLiteral("顶层不是 JSON 对象");
        QTest::newRow("top-level string") << QByteArray("\"x\"") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        QTest::newRow("truncated")
            << QByteArray("{\"useNoEac\": false, \"versionRoot\": \"D:\\\\7") << QString();
        // The leading object is complete, yet its useNoEac must not be taken: the file counts as a
        // whole or not at all.
        QTest::newRow("garbage after object") << QByteArray("{\"useNoEac\": false} {") << QString();
        // The raw bytes after the escaped backslash are not valid UTF-8, as the first one cannot
        // begin a character. The load must fail instead of returning a damaged path.
        QTest::newRow("not utf-8")
            << QByteArray("{\"versionRoot\": \"D:\\\\\xb0\xe6\xb1\xbe\"}") << QString();
        // The length is given because the first byte is zero, which would end the string at once
        // and repeat the empty-file row.
        QTest::newRow("binary") << QByteArray("\x00\x01\xff{", 4) << QString();
        // Almost 21 million open brackets: a parser that recursed without a depth limit would run
        // out of stack here instead of returning an error.
        QTest::newRow("20 MB of nesting") << QByteArray(20 * 1024 * 1024, '[') << QString();
        QTest::newRow("20 MB of junk")
            << (QByteArray("{\"versionRoot\": ") + QByteArray(20 * 1024 * 1024, 'x')) << QString();
    }
    void badFilesGiveDefaultsAndError() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QVERIFY(ensureDir(dataDir()));
        QVERIFY(writeFile(configFilePath(), bytes));
        QString text;
        QCOMPARE(describe(loadConfig(&text)), describe(AppConfig()));
        const QString prefix = QStringLiteral("配置文件格式错误：");
        if (!reason.isEmpty())
            QCOMPARE(text, prefix + reason);
        // Holds for each row: after the prefix there must be some reason, even where its wording
        // is Qt's.
        QVERIFY2(text.startsWith(prefix) && text.size() > prefix.size(), qPrintable(text));
        QCOMPARE(describe(loadConfig()), describe(AppConfig())); // no error pointer is fine
        // Depends on the failed load just above, whose outcome decides whether saving is refused.
        expectKeptUntilSetAside(bytes, text);
    }

private:
    // The settings of a damaged file are not reset on disk: every save is refused with the one
    // rule's reason until the file is read again in good shape or set aside.
    void expectKeptUntilSetAside(const QByteArray& bytes, const QString& loadError) {
        // Call this right after a loadConfig() that failed with loadError, since the refusal has
        // to quote that reason along with the path. A failed check returns only from this function
        // and not from the calling test, so it belongs at the end of a test.
        const QString refusal = configWriteRefusal();
        QVERIFY2(refusal.contains(configFilePath()) && refusal.contains(loadError),
                 qPrintable(refusal));
        AppConfig changed;
        changed.extraArgs = QStringLiteral("-x");
        QString error;
        QVERIFY(!saveConfig(changed, &error));
        QVERIFY2(error.startsWith(QStringLiteral("保存配置失败：该文件上次读取时无法使用")) &&
                     error.contains(QStringLiteral("使用默认设置")),
                 qPrintable(error));
        // The refused save must have left the file's bytes alone. For a folder or a pipe the first
        // half already decides, so a pipe without a writer is not opened, which would block.
        QVERIFY(!QFileInfo(configFilePath()).isFile() || readFile(configFilePath()) == bytes);

        // Moves whatever stands at the path to a new name beside it; the user's damaged settings
        // are kept and the path becomes free.
        QString keptAs;
        QVERIFY(setConfigFileAside(&keptAs, &error));
        QVERIFY2(keptAs.startsWith(configFilePath() + QStringLiteral(".damaged-")),
                 qPrintable(keptAs));
        // ".damaged-" has 9 characters and the time stamp 15, together 24.
        QCOMPARE(keptAs.size(), configFilePath().size() + 24); // ".damaged-yyyyMMdd_HHmmss"
        if (QFileInfo(keptAs).isFile())
            QCOMPARE(readFile(keptAs), bytes);
        // An empty refusal means that saving is allowed again; the save below then creates a new
        // file.
        QCOMPARE(configWriteRefusal(), QString());
        QVERIFY(saveConfig(changed, &error));
        QCOMPARE(loadConfig().extraArgs, QStringLiteral("-x"));
    }

private Q_SLOTS:
    void largeValidFileLoads() {
        // About 20 MB of patterns: read whole, taken in order.
        QStringList patterns;
        for (int i = 0; i < 800000; ++i)
            patterns.append(QStringLiteral("Mods/Pack%1/**").arg(i));
        AppConfig config;
        config.excludes = patterns;
        QVERIFY(saveConfig(config));
        // The 700000 patterns with six-digit numbers alone suffice: each takes 8 spaces, 2 quotes,
        // 18 characters, a comma and a newline, so 30 bytes, or 21 million in all.
        QVERIFY(QFileInfo(configFilePath()).size() > 20 * 1000 * 1000);
        QString error;
        const AppConfig loaded = loadConfig(&error);
        QCOMPARE(error, QString());
        QCOMPARE(loaded.excludes.size(), patterns.size());
        QCOMPARE(loaded.excludes.last(), patterns.last());
    }

    void unreadableFileGivesDefaultsAndError() {
        // A folder in place of the file exists but cannot be read as one.
        QVERIFY(ensureDir(configFilePath()));
        QString error;
        QCOMPARE(describe(loadConfig(&error)), describe(AppConfig()));
        // The prefix differs from the one for bad JSON: this file could not be read at all, so
        // there was nothing to parse.
        QVERIFY2(error.startsWith(QStringLiteral("无法读取配置 %1：").arg(configFilePath())),
                 qPrintable(error));
        // The system's reason follows the prefix. Its wording varies between platforms, so only
        // its presence is checked.
        QVERIFY(error.size() > QStringLiteral("无法读取配置 %1：").arg(configFilePath()).size());

#ifndef Q_OS_WIN
        // A named pipe is refused without waiting for a writer.
        QVERIFY(QDir(configFilePath()).removeRecursively());
        // The folder had to go first, because mkfifo fails on a path that exists. An exit code of
        // 0 shows that the pipe is really there.
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {configFilePath()}), 0);
        QCOMPARE(describe(loadConfig(&error)), describe(AppConfig()));
        QCOMPARE(error,
                 QStringLiteral("无法读取配置 %1：不是普通文件（命名管道）").arg(configFilePath()));
        // The empty bytes are only a filler: with a pipe in place the helper skips both content
        // comparisons.
        expectKeptUntilSetAside(QByteArray(), error);
#endif
    }

    // Something else in the file's place since it was read is a write failure with the writer's
    // text; only other bytes are the guard's "changed" (and F5 reads them in).
    void replacedTargetIsAWriteFailure_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << QStringLiteral("folder")
                                << QStringLiteral("不是普通文件（文件夹）");
#ifndef Q_OS_WIN
        QTest::newRow("fifo") << QStringLiteral("fifo")
                              << QStringLiteral("不是普通文件（命名管道）");
        // No fixed reason, since the text comes from the system; the test then asks only for
        // something after the prefix.
        QTest::newRow("unreadable") << QStringLiteral("unreadable") << QString();
#endif
    }
    void replacedTargetIsAWriteFailure() {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        // Permissions do not stop root from reading, so the file would not be unreadable and the
        // row would prove nothing.
        if (what == QLatin1String("unreadable") && QuillTest::isRoot())
            QSKIP("root reads any file");
        QVERIFY(saveConfig(AppConfig()));
        // Gives the writer a good reading to compare with, so that the later refusal can only come
        // from what is put in the file's place.
        AppConfig config = loadConfig();
        QVERIFY(QFile::remove(configFilePath()));
        if (what == QLatin1String("folder")) {
            QVERIFY(ensureDir(configFilePath()));
        } else if (what == QLatin1String("fifo")) {
            QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {configFilePath()}), 0);
        } else {
            // The same bytes as were read before. With the content unchanged, the lost read
            // permission is the only thing that can make the save fail.
            QVERIFY(writeFile(configFilePath(), kDefaultsFile));
            QVERIFY(QFile::setPermissions(configFilePath(), QFileDevice::WriteOwner));
        }
        config.extraArgs = QStringLiteral("mine");
        QString error;
        QVERIFY(!saveConfig(config, &error)); // at once, also for a pipe without a writer
        const QString prefix = QStringLiteral("无法写入配置 %1：").arg(configFilePath());
        if (!reason.isEmpty())
            QCOMPARE(error, prefix + reason);
        QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
        // Something that cannot be read and compared counts as changed, although the save itself
        // reports a write failure.
        QVERIFY(configChangedOnDisk());
    }

    void savesRootSelectsSavesSubfolder_data() {
        QTest::addColumn<QString>("input"); // "<t>" is a fresh folder holding UserData/Saves
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << QStringLiteral(" \t ") << QString();
        QTest::newRow("user data folder")
            << QStringLiteral("<t>/UserData") << QStringLiteral("<t>/UserData/Saves");
        // Trimmed and tidied, this is "<t>/UserData". That folder holds a Saves folder, which is
        // then appended. "x" does not exist and need not, as ".." cancels it.
        QTest::newRow("untidy user data folder")
            << QStringLiteral("  <t>//UserData/./x/../  ") << QStringLiteral("<t>/UserData/Saves");
        // There is no further Saves folder inside this one, so nothing is appended and normalising
        // twice gives the same path.
        QTest::newRow("saves folder itself")
            << QStringLiteral("<t>/UserData/Saves") << QStringLiteral("<t>/UserData/Saves");
        QTest::newRow("folder without saves")
            << QStringLiteral("<t>/Other/") << QStringLiteral("<t>/Other");
        // A path that does not exist is kept rather than cleared, so a folder on a drive that is
        // currently absent stays configured.
        QTest::newRow("missing folder") << QStringLiteral("<t>/Nope") << QStringLiteral("<t>/Nope");
        // The path is tidied but stays relative; it is not resolved against the working directory.
        QTest::newRow("relative") << QStringLiteral("a/./b//c/..") << QStringLiteral("a/b");
    }
    void savesRootSelectsSavesSubfolder() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString t = m_temp->path();
        // Both folders have to exist before the call, because the result depends on whether a
        // Saves folder is found on disk.
        QVERIFY(ensureDir(t + QStringLiteral("/UserData/Saves")));
        QVERIFY(ensureDir(t + QStringLiteral("/Other")));
        input.replace(QStringLiteral("<t>"), t);
        expected.replace(QStringLiteral("<t>"), t);
        QCOMPARE(normalizeSavesRoot(input), expected);
    }

    void loadNormalizesSavesRoot() {
        const QString userData = m_temp->filePath(QStringLiteral("UserData"));
        QVERIFY(ensureDir(userData + QStringLiteral("/Saves")));
        AppConfig config;
        // Deliberately untidy, with native separators and one at the end, to show that only
        // loading changes it.
        config.savesRoot = QDir::toNativeSeparators(userData) + QDir::separator();
        QVERIFY(saveConfig(config));
        // Saving keeps the record as it is; loading normalises.
        QByteArray asJson = config.savesRoot.toUtf8();
        asJson.replace("\\", "\\\\"); // JSON escapes Windows' separators
        QVERIFY(readFile(configFilePath()).contains("\"savesRoot\": \"" + asJson + "\""));
        // What comes back has forward slashes, no separator at the end and the Saves folder
        // appended, though the file still holds the path as entered.
        QCOMPARE(loadConfig().savesRoot, userData + QStringLiteral("/Saves"));
    }

    void saveFailsWhenDataFolderCannotBeMade() {
        const QString blocker = m_temp->filePath(QStringLiteral("blocker"));
        QVERIFY(writeFile(blocker, "x"));
        // Replaces the path set by init(): the data folder would now lie below a regular file and
        // cannot be created.
        qputenv("APPDATA", blocker.toUtf8());
        QString error;
        QVERIFY(!saveConfig(AppConfig(), &error));
        // The folder's own error is passed on as it is, without a prefix about writing the
        // settings.
        QCOMPARE(error, QStringLiteral("无法创建目录：%1").arg(appDataDir()));
        QCOMPARE(readFile(blocker), QByteArray("x"));
    }

    void failedSaveKeepsOldFile_data() {
        // Stored as a plain int, which needs no metatype registration, and cast back to
        // SaveFault::Kind in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("errorPrefix"); // "<path>" is the file path
        QTest::newRow("file immutable: open fails")
            << int(SaveFault::ImmutableFile) << QStringLiteral("无法写入配置 <path>：");
        // Here the file opens and the failure shows only when the save is completed, so the other
        // prefix, without the path, is expected.
        QTest::newRow("write fails: commit fails")
            << int(SaveFault::FileSizeLimit) << QStringLiteral("保存配置失败：");
        QTest::newRow("folder immutable: open fails")
            << int(SaveFault::ImmutableDir) << QStringLiteral("无法写入配置 <path>：");
        QTest::newRow("folder read-only: open fails")
            << int(SaveFault::ReadOnlyDir) << QStringLiteral("无法写入配置 <path>：");
    }
    void failedSaveKeepsOldFile() {
        QFETCH(int, kind);
        QFETCH(QString, errorPrefix);
        AppConfig old;
        old.versionRoot = QStringLiteral("D:\\old");
        // Leaves a valid file that the writer knows, so the second save fails because of the fault
        // and not because of the check for changes on disk.
        QVERIFY(saveConfig(old));
        const QByteArray before = readFile(configFilePath());

        AppConfig changed;
        changed.versionRoot = QStringLiteral("D:\\new");
        QString error;
        bool saved = false;
        QString skip;
        // Only the save runs under the fault; the checks below come after it and can read the
        // folder normally. A result of false skips the row with the reason given.
        if (!SaveFault::runUnder(
                SaveFault::Kind(kind), configFilePath(), dataDir(),
                [&] { saved = saveConfig(changed, &error); }, &skip))
            QSKIP(qPrintable(skip));
        QVERIFY(!saved);
        QVERIFY2(error.startsWith(
                     QString(errorPrefix).replace(QStringLiteral("<path>"), configFilePath())),
                 qPrintable(error));
        QVERIFY(error.size() > errorPrefix.size()); // the writer's reason follows
        QCOMPARE(readFile(configFilePath()), before);
        // Hidden files are listed too, as a temporary file whose name starts with a dot would
        // otherwise go unnoticed.
        QCOMPARE(QDir(dataDir()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("config.json")}); // no temporary file left behind
        QCOMPARE(loadConfig().versionRoot, QStringLiteral("D:\\old"));
    }

    // The writer keeps a change made on disk since the file was read (by a second running copy,
    // an editor) instead of overwriting it; where nothing was changed, or nothing is left to
    // lose, it writes.
    void changedOnDiskIsNotOverwritten_data() {
        QTest::addColumn<QByteArray>("before");    // null: no file when read
        QTest::addColumn<QByteArray>("meanwhile"); // null: file removed; "same": untouched
        QTest::addColumn<bool>("saved");
        const QByteArray object("{\"extraArgs\": \"first\"}");
        // "same" is a marker telling the test to leave the disk alone; it is not file content.
        QTest::newRow("untouched") << object << QByteArray("same") << true;
        QTest::newRow("rewritten by another")
            << object << QByteArray("{\"extraArgs\": \"other\"}") << false;
        // That no file was there is remembered as well, so a file appearing later counts as
        // someone else's change and is not overwritten.
        QTest::newRow("made by another after a missing read")
            << QByteArray() << QByteArray("{\"extraArgs\": \"other\"}") << false;
        // With the file gone no foreign change can be lost, so the save simply writes it anew.
        QTest::newRow("removed meanwhile") << object << QByteArray() << true;
        QTest::newRow("missing, still missing") << QByteArray() << QByteArray("same") << true;
    }
    void changedOnDiskIsNotOverwritten() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, meanwhile);
        QFETCH(bool, saved);
        const QString path = configFilePath();
        QVERIFY(ensureDir(dataDir()));
        // Null and empty differ here: a null array means no file at all, while an empty one would
        // create an empty file.
        if (!before.isNull())
            QVERIFY(writeFile(path, before));
        // The load that the later save is measured against; the change on disk has to come after
        // it.
        AppConfig config = loadConfig();
        if (meanwhile.isNull())
            QVERIFY(QFile::remove(path));
        else if (meanwhile != "same")
            QVERIFY(writeFile(path, meanwhile));
        const QByteArray onDisk = readFile(path);
        config.extraArgs = QStringLiteral("mine");
        QString error;
        QCOMPARE(saveConfig(config, &error), saved);
        if (saved) {
            QCOMPARE(loadConfig().extraArgs, QStringLiteral("mine"));
            // Having written it, the writer knows it: the next save goes through as well.
            config.extraArgs = QStringLiteral("again");
            QVERIFY(saveConfig(config));
        } else {
            QVERIFY2(error.startsWith(QStringLiteral("保存配置失败：文件在读取后已被改动")) &&
                         error.contains(QStringLiteral("F5")),
                     qPrintable(error));
            // The refused save must leave the other program's bytes exactly as they were.
            QCOMPARE(readFile(path), onDisk);
            QVERIFY(configChangedOnDisk());
            // Read again (F5), the other's change is in and the next save goes through.
            QCOMPARE(loadConfig().extraArgs, QStringLiteral("other"));
            QVERIFY(!configChangedOnDisk());
            // The check compares the disk with the last load and not with the record passed in. So
            // this goes through although config still holds "mine", and it replaces the other
            // change that has now been read.
            QVERIFY(saveConfig(config));
        }
    }
};

QUILL_TEST_MAIN_CORE(TestConfig)
#include "test_config.moc"
