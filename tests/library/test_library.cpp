/*
 * Checks the version library as a file and as an object in memory. describe() turns a library into
 * text, so that one comparison covers the fields; the root is left out and compared apart. init()
 * gives every test row a new temporary folder, while root() below it does not exist until a test
 * writes or saves there. Load and save depend on each other: a read that failed blocks later saves
 * until the file is set aside or read again in good shape, and a file changed since the last read
 * has to be loaded again first.
 */
#include "../app/filetest.h"
#include "../app/savefault.h"
#include "app/AppPaths.h"
#include "library/VersionLibrary.h"
#include "quilltest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using namespace FileTest;

namespace {

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One line per version with fixed places, so an empty field shows as two bars in a row. A loaded
// version with only id a and path P:/a reads
// a||P:/a||base=false|volatile=false|||bytes=0|files=0||exists=false|physical=-1.
QString describe(const VersionInfo& v) {
    return QStringLiteral("%1|%2|%3|%4|base=%5|volatile=%6|%7|%8|%9")
        .arg(v.id, v.label, v.path, v.detectedVersion, flag(v.isBase), flag(v.volatileSource),
             v.steamBuildId, v.steamBetaKey)
        .arg(QStringLiteral("bytes=%1|files=%2|%3|exists=%4|physical=%5")
                 .arg(v.logicalBytes)
                 .arg(v.fileCount)
                 .arg(v.manifest, flag(v.exists))
                 .arg(v.physicalBytes));
}

// The first line is the base id, then come the versions in stored order and the overrides. An
// empty library gives base= and nothing more, which the tests on unusable files compare with.
QString describe(const VersionLibrary& library) {
    QStringList lines{QStringLiteral("base=") + library.baseVersionId};
    for (const VersionInfo& v : library.versions)
        lines.append(describe(v));
    for (auto it = library.saveVersionOverrides.begin(); it != library.saveVersionOverrides.end();
         ++it)
        lines.append(QStringLiteral("override %1=%2").arg(it.key(), it.value()));
    return lines.join(QLatin1Char('\n'));
}

// Sets id, path and what follows from the id: v1.4 gives the label V1.4 and
// .meta/v1.4.manifest.json. The other fields keep their defaults.
VersionInfo version(const QString& id, const QString& path) {
    VersionInfo info;
    info.id = id;
    info.label = id.toUpper();
    info.path = path;
    info.manifest = QStringLiteral(".meta/%1.manifest.json").arg(id);
    return info;
}

// A library with every field set, and stale stored flags that saving must not trust.
VersionLibrary sampleLibrary(const QString& root) {
    VersionLibrary library;
    library.root = root;
    library.baseVersionId = QStringLiteral("v1.4");
    VersionInfo first =
        version(QStringLiteral("v1.4"), QStringLiteral("D:\\7DTD\\7 Days To DieV1.4"));
    first.label = QStringLiteral("V1.4");
    first.detectedVersion = QStringLiteral("V1.4 (b8)");
    first.steamBuildId = QStringLiteral("16021234");
    // Above the 32-bit range, so a size cut to an int on the way to the file or back would show.
    first.logicalBytes = 5000000000LL;
    first.fileCount = 61234;
    // exists and physicalBytes have no key in kSampleFile: they describe the disk at run time and
    // must not reach the file.
    first.exists = true;
    first.physicalBytes = 123;
    VersionInfo second = version(QStringLiteral("v2.0-b295"),
                                 QStringLiteral("C:\\Steam\\steamapps\\common\\7 Days To Die"));
    second.label = QStringLiteral("V2.0 (b295)");
    // Contradicts baseVersionId, which names v1.4. In kSampleFile the flag is true for v1.4 and
    // false here, as saving derives it from the id.
    second.isBase = true;
    second.volatileSource = true;
    second.steamBetaKey = QStringLiteral("latest_experimental");
    library.versions = {first, second};
    // Inserted in reverse: the file has Navezgane before PREGEN, so the written order does not
    // depend on the order of insertion.
    library.saveVersionOverrides.insert(QStringLiteral("PREGEN/a"), QStringLiteral("v2.0-b295"));
    library.saveVersionOverrides.insert(QStringLiteral("Navezgane/我的存档"),
                                        QStringLiteral("v1.4"));
    return library;
}

// The exact bytes sampleLibrary() must give: keys in alphabetical order, four spaces of indent,
// backslashes doubled, Chinese text as plain UTF-8 and a line feed at the end. A change in the
// layout or a new field has to be made here too.
const QByteArray kSampleFile =
    "{\n"
    "    \"baseVersionId\": \"v1.4\",\n"
    "    \"saveVersionOverrides\": {\n"
    "        \"Navezgane/我的存档\": \"v1.4\",\n"
    "        \"PREGEN/a\": \"v2.0-b295\"\n"
    "    },\n"
    "    \"schema\": 1,\n"
    "    \"versions\": [\n"
    "        {\n"
    "            \"detectedVersion\": \"V1.4 (b8)\",\n"
    "            \"fileCount\": 61234,\n"
    "            \"id\": \"v1.4\",\n"
    "            \"isBase\": true,\n"
    "            \"label\": \"V1.4\",\n"
    "            \"logicalBytes\": 5000000000,\n"
    "            \"manifest\": \".meta/v1.4.manifest.json\",\n"
    "            \"path\": \"D:\\\\7DTD\\\\7 Days To DieV1.4\",\n"
    "            \"steamBetaKey\": \"\",\n"
    "            \"steamBuildId\": \"16021234\",\n"
    "            \"volatileSource\": false\n"
    "        },\n"
    "        {\n"
    "            \"detectedVersion\": \"\",\n"
    "            \"fileCount\": 0,\n"
    "            \"id\": \"v2.0-b295\",\n"
    "            \"isBase\": false,\n"
    "            \"label\": \"V2.0 (b295)\",\n"
    "            \"logicalBytes\": 0,\n"
    "            \"manifest\": \".meta/v2.0-b295.manifest.json\",\n"
    "            \"path\": \"C:\\\\Steam\\\\steamapps\\\\common\\\\7 Days To Die\",\n"
    "            \"steamBetaKey\": \"latest_experimental\",\n"
    "            \"steamBuildId\": \"\",\n"
    "            \"volatileSource\": true\n"
    "        }\n"
    "    ]\n"
    "}\n";

// An empty library still writes its four keys. The same bytes serve as a well-formed file in
// replacedTargetIsAWriteFailure().
const QByteArray kEmptyFile = "{\n"
                              "    \"baseVersionId\": \"\",\n"
                              "    \"saveVersionOverrides\": {\n"
                              "    },\n"
                              "    \"schema\": 1,\n"
                              "    \"versions\": [\n"
                              "    ]\n"
                              "}\n";

} // namespace

// Qt Test runs private slots as tests, so helpers such as writeLibrary() and
// expectKeptUntilSetAside() have to stand in the plain private sections.
class TestLibrary : public QObject {
    Q_OBJECT
private:
    // Owned through a pointer so that init() can replace it for each row; deleting a QTemporaryDir
    // removes its folder.
    std::unique_ptr<QTemporaryDir> m_temp;
    QString root() const {
        return QDir::toNativeSeparators(m_temp->filePath(QStringLiteral("root")));
    }
    QString file() const { return libraryFilePath(root()); }
    // Puts raw bytes in place without saveLibrary, which is how the tests get files that saving
    // would not produce. A failed check leaves this helper only, not the test.
    void writeLibrary(const QByteArray& bytes) {
        QVERIFY(ensureDir(root()));
        QVERIFY(writeFile(file(), bytes));
    }

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after every test function and data row, so rows
    // share no files.
    void init() {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
    }
    void cleanup() { m_temp.reset(); }

    void filePathJoinsRoot_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("expected");
        const QString sep = QDir::separator();
        QTest::newRow("plain") << QStringLiteral("/v/root")
                               << QDir::toNativeSeparators(QStringLiteral("/v/root/library.json"));
        QTest::newRow("trailing separator")
            << QStringLiteral("/v/root/")
            << QDir::toNativeSeparators(QStringLiteral("/v/root/library.json"));
        // A relative root stays relative; it is not tied to the current folder.
        QTest::newRow("relative") << QStringLiteral("r")
                                  << QStringLiteral("r") + sep + QStringLiteral("library.json");
    }
    void filePathJoinsRoot() {
        QFETCH(QString, root);
        QFETCH(QString, expected);
        QCOMPARE(libraryFilePath(root), expected);
    }

    void savedFileMatchesFixture_data() {
        QTest::addColumn<bool>("sample");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty library") << false << kEmptyFile;
        QTest::newRow("full library, isBase from the base id") << true << kSampleFile;
    }
    void savedFileMatchesFixture() {
        QFETCH(bool, sample);
        QFETCH(QByteArray, expected);
        VersionLibrary library = sample ? sampleLibrary(root()) : VersionLibrary();
        library.root = root(); // not there yet: saving creates it
        // A preset text shows that success does not touch the error. The same device is used in
        // the load tests and for addVersion().
        QString error = QStringLiteral("untouched");
        QVERIFY(saveLibrary(library, &error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(readFile(file()), expected);
    }

    void savedLibraryLoadsBack() {
        VersionLibrary library = sampleLibrary(root());
        QVERIFY(saveLibrary(library));
        QString error;
        const VersionLibrary loaded = loadLibrary(root(), &error);
        QCOMPARE(error, QString());
        // Run-time fields are not stored; the flags are recomputed.
        library.versions[0].exists = false;
        library.versions[0].physicalBytes = -1;
        library.versions[1].isBase = false;
        library.versions[0].isBase = true;
        QCOMPARE(describe(loaded), describe(library));
        QCOMPARE(loaded.root, root());
        QVERIFY(loaded.baseVersion());
        QCOMPARE(loaded.baseVersion()->id, QStringLiteral("v1.4"));
    }

    void loadTakesWellFormedEntries_data() {
        QTest::addColumn<QByteArray>("json"); // "<dir>" is an existing folder, "<file>" a file
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty object") << QByteArray("{}") << QStringLiteral("base=");
        // With an empty base id the stored flags decide, and the first one wins: b becomes the
        // base, while c is flagged in the file but loses the flag.
        QTest::newRow("base from the first stored flag")
            << QByteArray(
                   "{\"baseVersionId\": \"\", \"versions\": [\n"
                   "                   {\"id\": \"a\", \"path\": \"P:/a\", \"label\": \"A\"},\n"
                   "                   {\"id\": \"b\", \"path\": \"P:/b\", \"isBase\": true},\n"
                   "                   {\"id\": \"c\", \"path\": \"P:/c\", \"isBase\": true}]}")
            << QStringLiteral(
                   "base=b\n"
                   "a|A|P:/"
                   "a||base=false|volatile=false|||bytes=0|files=0||exists=false|physical=-1\n"
                   "b||P:/b||base=true|volatile=false|||bytes=0|files=0||exists=false|physical=-1\n"
                   "c||P:/"
                   "c||base=false|volatile=false|||bytes=0|files=0||exists=false|physical=-1");
        QTest::newRow("base id wins over stored flags")
            << QByteArray("{\"baseVersionId\": \"a\", \"versions\": [\n"
                          "                   {\"id\": \"a\", \"path\": \"P:/a\"}, {\"id\": \"b\", "
                          "\"path\": \"P:/b\", \"isBase\": true}]}")
            << QStringLiteral(
                   "base=a\n"
                   "a||P:/a||base=true|volatile=false|||bytes=0|files=0||exists=false|physical=-1\n"
                   "b||P:/"
                   "b||base=false|volatile=false|||bytes=0|files=0||exists=false|physical=-1");
        // The unknown id is kept as it stands and the stored flag of a is dropped, so the library
        // has no base version although base= is not empty.
        QTest::newRow("base id naming no version")
            << QByteArray(
                   "{\"baseVersionId\": \"zzz\", \"versions\": [\n"
                   "                   {\"id\": \"a\", \"path\": \"P:/a\", \"isBase\": true}]}")
            << QStringLiteral(
                   "base=zzz\n"
                   "a||P:/"
                   "a||base=false|volatile=false|||bytes=0|files=0||exists=false|physical=-1");
        // Sizes are cut towards zero, 1.9 to 1 and -2.5 to -2, while 1e300 and the text 12 become
        // 0. 9007199254740993 is 2^53 + 1, which a double cannot hold, so whole numbers must not
        // pass through one. File counts take whole numbers in the range of an int: 3.5, 2147483648
        // and the text 7 become 0, but -1 and 2147483647 stay.
        QTest::newRow("numbers")
            << QByteArray("{\"versions\": [\n"
                          "                   {\"id\": \"a\", \"path\": \"P:/a\", "
                          "\"logicalBytes\": 5000000000, \"fileCount\": 42},\n"
                          "                   {\"id\": \"b\", \"path\": \"P:/b\", "
                          "\"logicalBytes\": 1.9, \"fileCount\": 3.5},\n"
                          "                   {\"id\": \"c\", \"path\": \"P:/c\", "
                          "\"logicalBytes\": \"12\", \"fileCount\": 2147483648},\n"
                          "                   {\"id\": \"d\", \"path\": \"P:/d\", "
                          "\"logicalBytes\": 9007199254740993, \"fileCount\": -1},\n"
                          "                   {\"id\": \"e\", \"path\": \"P:/e\", "
                          "\"logicalBytes\": 1e300, \"fileCount\": \"7\"},\n"
                          "                   {\"id\": \"f\", \"path\": \"P:/f\", "
                          "\"logicalBytes\": -2.5, \"fileCount\": 2147483647}]}")
            << QStringLiteral(
                   "base=\n"
                   "a||P:/"
                   "a||base=false|volatile=false|||bytes=5000000000|files=42||exists=false|"
                   "physical=-1\n"
                   "b||P:/"
                   "b||base=false|volatile=false|||bytes=1|files=0||exists=false|physical=-1\n"
                   "c||P:/"
                   "c||base=false|volatile=false|||bytes=0|files=0||exists=false|physical=-1\n"
                   "d||P:/"
                   "d||base=false|volatile=false|||bytes=9007199254740993|files=-1||exists=false|"
                   "physical=-1\n"
                   "e||P:/"
                   "e||base=false|volatile=false|||bytes=0|files=0||exists=false|physical=-1\n"
                   "f||P:/"
                   "f||base=false|volatile=false|||bytes=-2|files=2147483647||exists=false|"
                   "physical=-1");
        // An entry needs a non-empty string for both id and path. The nine entries before a break
        // that rule in one way or another and vanish without an error.
        QTest::newRow("malformed entries dropped")
            << QByteArray(
                   "{\"versions\": [1, \"x\", null, [], {\"id\": \"noPath\"}, {\"path\": "
                   "\"P:/noId\"},\n"
                   "                   {\"id\": \"\", \"path\": \"P:/e\"}, {\"id\": \"p\", "
                   "\"path\": 5}, {\"id\": 5, \"path\": \"P:/q\"},\n"
                   "                   {\"id\": \"a\", \"path\": \"P:/a\", \"label\": \"A\"}]}")
            << QStringLiteral(
                   "base=\n"
                   "a|A|P:/"
                   "a||base=false|volatile=false|||bytes=0|files=0||exists=false|physical=-1");
        // Here id and path are good, so the entry stays and the bad fields fall back to their
        // defaults. The text true and the number 1 do not count as a true flag.
        QTest::newRow("wrong-typed fields")
            << QByteArray("{\"versions\": [{\"id\": \"a\", \"path\": \"P:/a\",\n"
                          "                   \"label\": 1, \"detectedVersion\": [], \"isBase\": "
                          "\"true\", \"volatileSource\": 1,\n"
                          "                   \"steamBuildId\": 123, \"steamBetaKey\": null, "
                          "\"manifest\": {}}]}")
            << QStringLiteral(
                   "base=\n"
                   "a||P:/"
                   "a||base=false|volatile=false|||bytes=0|files=0||exists=false|physical=-1");
        // An override with a value that is no string is dropped on its own; its neighbours stay.
        QTest::newRow("overrides keep strings only")
            << QByteArray("{\"saveVersionOverrides\": {\"W/s\": \"a\", \"W/n\": 1, \"W/o\": null, "
                          "\"世界/存档\": \"b\"}}")
            << QStringLiteral("base=\noverride W/s=a\noverride 世界/存档=b");
        // f exists on disk but is a file, and m lies in an existing folder but is missing itself;
        // both count as not existing.
        QTest::newRow("exists only for a folder")
            << QByteArray("{\"versions\": [{\"id\": \"d\", \"path\": \"<dir>\"}, {\"id\": \"f\", "
                          "\"path\": \"<file>\"},\n"
                          "                   {\"id\": \"m\", \"path\": \"<dir>/missing\"}]}")
            << QStringLiteral("base=\n"
                              "d||<dir>||base=false|volatile=false|||bytes=0|files=0||exists=true|"
                              "physical=-1\n"
                              "f||<file>||base=false|volatile=false|||bytes=0|files=0||exists="
                              "false|physical=-1\n"
                              "m||<dir>/"
                              "missing||base=false|volatile=false|||bytes=0|files=0||exists=false|"
                              "physical=-1");
    }
    void loadTakesWellFormedEntries() {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const QString dir = m_temp->filePath(QStringLiteral("game"));
        const QString plain = m_temp->filePath(QStringLiteral("plain"));
        QVERIFY(ensureDir(dir));
        QVERIFY(writeFile(plain, "x"));
        // QTemporaryDir gives paths with forward slashes, so they can go into the JSON text
        // without escaping. json and expected are this row's own copies, so the replacement does
        // not change the table.
        json.replace("<dir>", dir.toUtf8()).replace("<file>", plain.toUtf8());
        expected.replace(QStringLiteral("<dir>"), dir).replace(QStringLiteral("<file>"), plain);
        writeLibrary(json);
        QString error = QStringLiteral("untouched");
        const VersionLibrary library = loadLibrary(root(), &error);
        // Dropped entries and bad fields are not reported; the error stays as it was.
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(describe(library), expected);
        QCOMPARE(library.root, root());
    }

    void noLibraryIsNoError_data() {
        QTest::addColumn<QString>("root");
        QTest::newRow("empty root") << QString();
        QTest::newRow("blank root") << QStringLiteral(" \t");
        QTest::newRow("no file yet") << QStringLiteral("<temp>");
        QTest::newRow("root missing") << QStringLiteral("<temp>/nope");
    }
    void noLibraryIsNoError() {
        QFETCH(QString, root);
        // The table is filled before init() makes the folder, so its rows carry a marker.
        root.replace(QStringLiteral("<temp>"), m_temp->path());
        QString error = QStringLiteral("untouched");
        const VersionLibrary library = loadLibrary(root, &error);
        QCOMPARE(error, QStringLiteral("untouched"));
        // The root is kept even when there is nothing to load, so a later save knows where to go.
        QCOMPARE(library.root, QDir::toNativeSeparators(root));
        QCOMPARE(describe(library), QStringLiteral("base="));
    }

    void badFilesGiveEmptyLibraryAndError_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // empty: the parser's text, which Qt words itself
        QTest::newRow("top-level array")
            << QByteArray("[{\"baseVersionId\": \"a\"}]") << QStringLiteral("顶层不是 JSON 对象");
        QTest::newRow("empty file") << QByteArray() << QString();
        QTest::newRow("truncated")
            << QByteArray(
                   "{\"baseVersionId\": \"a\", \"versions\": [{\"id\": \"a\", \"path\": \"P:")
            << QString();
        // b0 and e6 are not valid UTF-8 at this place: b0 can only continue a character, not start
        // one.
        QTest::newRow("not utf-8")
            << QByteArray("{\"versions\": [{\"id\": \"a\", \"path\": \"D:\\\\\xb0\xe6\"}]}")
            << QString();
        // The length is given because of the zero byte; without it the text would end after ff fe.
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00{", 4) << QString();
        QTest::newRow("20 MB of nesting") << QByteArray(20 * 1024 * 1024, '{') << QString();
        // Dropping a member of the wrong type would lose what it holds.
        QTest::newRow("versions not an array")
            << QByteArray("{\"versions\": {\"id\": \"a\", \"path\": \"P:/a\"}, \"schema\": 99}")
            << QStringLiteral("“versions”不是数组");
        QTest::newRow("overrides not an object")
            << QByteArray("{\"saveVersionOverrides\": [[\"W/s\", \"a\"]]}")
            << QStringLiteral("“saveVersionOverrides”不是对象");
        // A wrong type at the top level is an error, unlike a wrong type inside one entry, which
        // loadTakesWellFormedEntries_data() shows to be tolerated.
        QTest::newRow("base id not a string")
            << QByteArray("{\"baseVersionId\": 3, \"versions\": []}")
            << QStringLiteral("“baseVersionId”不是字符串");
        QTest::newRow("20 MB unterminated string")
            << (QByteArray("{\"baseVersionId\": \"") + QByteArray(20 * 1024 * 1024, 'a'))
            << QString();
    }
    void badFilesGiveEmptyLibraryAndError() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        writeLibrary(bytes);
        QString error;
        const VersionLibrary library = loadLibrary(root(), &error);
        QCOMPARE(describe(library), QStringLiteral("base="));
        QCOMPARE(library.root, root());
        const QString prefix = QStringLiteral("版本库格式错误：");
        // The reason is exact where the library words it; for the parser's own text it is enough
        // that something follows the prefix.
        if (!reason.isEmpty())
            QCOMPARE(error, prefix + reason);
        QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
        expectKeptUntilSetAside(bytes, error);
    }

private:
    // A damaged file is never written over: every save is refused with the one rule's reason
    // until the file is read again in good shape or set aside under a name that keeps it.
    void expectKeptUntilSetAside(const QByteArray& bytes, const QString& loadError) {
        // Needs a loadLibrary() call that failed for this root just before, as that is what the
        // refusal goes back to. It has to repeat the load's own error along with the path.
        const QString refusal = libraryWriteRefusal(root());
        QVERIFY2(refusal.contains(file()) && refusal.contains(loadError), qPrintable(refusal));
        QVERIFY(refusal.contains(QStringLiteral("使用空白版本库")));
        VersionLibrary library = sampleLibrary(root());
        QString error;
        // The library to be saved is sound; the state of the file on disk alone blocks it.
        QVERIFY(!saveLibrary(library, &error));
        QVERIFY2(error.startsWith(QStringLiteral("保存版本库失败：该文件上次读取时无法使用")),
                 qPrintable(error));
        // A folder in the file's place has no bytes to compare, which is how
        // unreadableFileGivesError() gets past this line.
        QVERIFY(!QFileInfo(file()).isFile() || readFile(file()) == bytes);

        QString keptAs;
        QVERIFY(setLibraryFileAside(root(), &keptAs, &error));
        // The kept name ends in a date and time, eight and six digits, so it does not clash with
        // library.json.
        QVERIFY2(QFileInfo(keptAs).fileName().contains(QRegularExpression(
                     QStringLiteral("^library\\.json\\.damaged-\\d{8}_\\d{6}$"))),
                 qPrintable(keptAs));
        if (QFileInfo(keptAs).isFile())
            QCOMPARE(readFile(keptAs), bytes);
        // An empty refusal means saving is allowed again. The next lines prove it with a save and
        // a fresh load.
        QCOMPARE(libraryWriteRefusal(root()), QString());
        QVERIFY(saveLibrary(library, &error));
        QCOMPARE(loadLibrary(root()).versions.size(), library.versions.size());
    }

private Q_SLOTS:

    void unreadableFileGivesError() {
        QVERIFY(ensureDir(file())); // a folder where the file should be
        QString error;
        QCOMPARE(describe(loadLibrary(root(), &error)), QStringLiteral("base="));
        const QString prefix = QStringLiteral("无法读取版本库 %1：").arg(file());
        QCOMPARE(error, prefix + QStringLiteral("不是普通文件（文件夹）"));
        expectKeptUntilSetAside(QByteArray(), error);
    }

    // Whatever stands in the file's place since it was read: a folder, a pipe or an unreadable
    // file is a write failure with the writer's text, not somebody else's change.
    void replacedTargetIsAWriteFailure_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << QStringLiteral("folder")
                                << QStringLiteral("不是普通文件（文件夹）");
#ifndef Q_OS_WIN
        QTest::newRow("fifo") << QStringLiteral("fifo")
                              << QStringLiteral("不是普通文件（命名管道）");
        // With an empty reason only the prefix and some text after it are asked for.
        QTest::newRow("unreadable") << QStringLiteral("unreadable") << QString();
#endif
    }
    void replacedTargetIsAWriteFailure() {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        // Root is not held back by permission bits, so the save would not fail as this row
        // expects.
        if (what == QLatin1String("unreadable") && QuillTest::isRoot())
            QSKIP("root reads any file");
        QVERIFY(saveLibrary(sampleLibrary(root())));
        // Loading after the save brings memory and file in line, so what goes wrong below comes
        // from the replacement alone.
        VersionLibrary library = loadLibrary(root());
        QVERIFY(QFile::remove(file()));
        if (what == QLatin1String("folder")) {
            QVERIFY(ensureDir(file()));
        } else if (what == QLatin1String("fifo")) {
            // Opening a pipe that nobody serves blocks, so a save that simply opened it would hang
            // the test.
            QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {file()}), 0);
        } else {
            QVERIFY(writeFile(file(), kEmptyFile));
            // Write permission alone: the contents are well formed, but they cannot be read and
            // compared with what was loaded.
            QVERIFY(QFile::setPermissions(file(), QFileDevice::WriteOwner));
        }
        QString error;
        QVERIFY(!saveLibrary(library, &error)); // returns at once, even for a pipe
        const QString prefix = QStringLiteral("无法写入版本库：");
        if (!reason.isEmpty())
            QCOMPARE(error, prefix + reason);
        QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
        // The replacement still counts as a change on disk, though the save reports it as a write
        // failure.
        QVERIFY(libraryChangedOnDisk(root()));
    }

    void largeFileLoads() {
        VersionLibrary library;
        library.root = root();
        for (int i = 0; i < 60000; ++i) {
            VersionInfo info = version(QStringLiteral("v%1").arg(i),
                                       QStringLiteral("D:\\Versions\\7 Days To DieV1.%1").arg(i));
            // Padding: 60000 entries must pass 20 million bytes, a little over 333 bytes for one
            // entry.
            info.detectedVersion = QString(60, QLatin1Char('x'));
            library.versions.append(info);
        }
        QVERIFY(saveLibrary(library));
        // Guards the test itself: if the file format shrinks, the size may no longer be large
        // enough to prove anything.
        QVERIFY(QFileInfo(file()).size() > 20 * 1000 * 1000);
        QString error;
        const VersionLibrary loaded = loadLibrary(root(), &error);
        QCOMPARE(error, QString());
        QCOMPARE(loaded.versions.size(), 60000);
        // The last entry shows that the file was read to its end.
        QCOMPARE(loaded.versions.last().path, library.versions.last().path);
    }

    void entryWithoutPathIsGoneAfterSave() {
        // b has no path, so loading drops it, and saving writes what is in memory. The entry is
        // then gone from the file too.
        writeLibrary("{\"versions\": [{\"id\": \"a\", \"path\": \"P:/a\"}, {\"id\": \"b\"}]}");
        VersionLibrary library = loadLibrary(root());
        QVERIFY(saveLibrary(library));
        const QByteArray saved = readFile(file());
        QVERIFY(saved.contains("\"id\": \"a\""));
        QVERIFY(!saved.contains("\"id\": \"b\""));
    }

    void saveFailsWithoutUsableRoot_data() {
        QTest::addColumn<QString>("root"); // "<file>" is a regular file
        QTest::addColumn<QString>("error");
        QTest::newRow("no root") << QString() << QStringLiteral("路径为空");
        QTest::newRow("root below a file")
            << QStringLiteral("<file>/root") << QStringLiteral("无法创建目录：<file>/root");
    }
    void saveFailsWithoutUsableRoot() {
        QFETCH(QString, root);
        QFETCH(QString, error);
        const QString plain = m_temp->filePath(QStringLiteral("plain"));
        QVERIFY(writeFile(plain, "x"));
        // replace() changes the fetched root in place; the row without the marker stays an empty
        // root.
        VersionLibrary library = sampleLibrary(root.replace(QStringLiteral("<file>"), plain));
        QString text;
        QVERIFY(!saveLibrary(library, &text));
        QCOMPARE(text, error.replace(QStringLiteral("<file>"), plain));
        QCOMPARE(readFile(plain), QByteArray("x"));
    }

    void failedSaveKeepsOldFile_data() {
        // The enum travels as an int, which Qt Test columns take without further registration.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("errorPrefix");
        QTest::newRow("file immutable: open fails")
            << int(SaveFault::ImmutableFile) << QStringLiteral("无法写入版本库：");
        QTest::newRow("folder immutable: open fails")
            << int(SaveFault::ImmutableDir) << QStringLiteral("无法写入版本库：");
        QTest::newRow("folder read-only: open fails")
            << int(SaveFault::ReadOnlyDir) << QStringLiteral("无法写入版本库：");
        // The file can be opened here and the failure comes later, so the message starts
        // differently from the three rows above.
        QTest::newRow("write fails: commit fails")
            << int(SaveFault::FileSizeLimit) << QStringLiteral("保存版本库失败：");
    }
    void failedSaveKeepsOldFile() {
        QFETCH(int, kind);
        QFETCH(QString, errorPrefix);
        VersionLibrary library = sampleLibrary(root());
        QVERIFY(saveLibrary(library));
        const QByteArray before = readFile(file());

        // The library has to differ from the file; saving equal contents would leave the bytes the
        // same even if it had worked.
        library.versions.removeFirst();
        library.baseVersionId.clear();
        QString error;
        bool saved = false;
        QString skip;
        // runUnder() returns false when the fault cannot be set up, and skip then holds the
        // reason. Without that test saved would still be false from its start value and look like
        // a refused save.
        if (!SaveFault::runUnder(
                SaveFault::Kind(kind), file(), root(),
                [&] { saved = saveLibrary(library, &error); }, &skip))
            QSKIP(qPrintable(skip));
        QVERIFY(!saved);
        QVERIFY2(error.startsWith(errorPrefix) && error.size() > errorPrefix.size(),
                 qPrintable(error));
        QCOMPARE(readFile(file()), before);
        // Hidden files are listed too, so a temporary file left by the failed save would show.
        QCOMPARE(QDir(root()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("library.json")});
        QCOMPARE(library.versions.size(), 1); // the in-memory change stays
    }

    // A version another running copy added since this one read the library is not overwritten.
    void changedOnDiskIsNotOverwritten() {
        QVERIFY(saveLibrary(sampleLibrary(root())));
        VersionLibrary mine = loadLibrary(root());
        QByteArray theirs = readFile(file());
        // Without a match the replacement below would do nothing and the file would not have
        // changed at all.
        QVERIFY(theirs.contains("\"versions\": ["));
        // x goes in front of the existing entries, so the comma after it keeps the JSON valid.
        theirs.replace("\"versions\": [", "\"versions\": [{\"id\": \"x\", \"path\": \"X:/x\"},");
        QVERIFY(writeFile(file(), theirs)); // as the other process writes it
        mine.baseVersionId.clear();
        QString error;
        QVERIFY(!saveLibrary(mine, &error));
        QVERIFY2(error.startsWith(QStringLiteral("保存版本库失败：文件在读取后已被改动")),
                 qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("F5")));
        QCOMPARE(readFile(file()), theirs);
        // Read again, the change is there and the next save goes through.
        QVERIFY(libraryChangedOnDisk(root()));
        // Loading replaces the local change made above; in return the new entry x is in memory and
        // the next save keeps it.
        mine = loadLibrary(root());
        QVERIFY(!libraryChangedOnDisk(root()));
        QVERIFY(mine.findVersionById(QStringLiteral("x")));
        QVERIFY(saveLibrary(mine, &error));
    }

    void addVersionChecks_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error"); // empty: added
        QTest::newRow("empty id") << QString() << QStringLiteral("E:\\x")
                                  << QStringLiteral("版本 id 或路径为空");
        QTest::newRow("empty path")
            << QStringLiteral("x") << QString() << QStringLiteral("版本 id 或路径为空");
        QTest::newRow("id taken") << QStringLiteral("v1.4") << QStringLiteral("E:\\x")
                                  << QStringLiteral("版本 id 已存在：v1.4");
        QTest::newRow("id checked before path")
            << QStringLiteral("v1.4") << QStringLiteral("C:\\Games\\V1.4")
            << QStringLiteral("版本 id 已存在：v1.4");
        QTest::newRow("ids are case-sensitive")
            << QStringLiteral("V1.4") << QStringLiteral("E:\\x") << QString();
        // Case and the kind of slash do not separate two folders. The message repeats the path as
        // it was passed, not the registered spelling.
        QTest::newRow("same dir, other case and slashes")
            << QStringLiteral("n") << QStringLiteral("c:/games/v1.4")
            << QStringLiteral("该目录已登记：c:/games/v1.4");
        QTest::newRow("same dir, trailing separator")
            << QStringLiteral("n") << QStringLiteral("C:\\Games\\V1.4\\")
            << QStringLiteral("该目录已登记：C:\\Games\\V1.4\\");
        // The dot falls away and x is undone by the dot-dot, which leaves C:\Games\V1.4.
        QTest::newRow("same dir, dot and dot-dot")
            << QStringLiteral("n") << QStringLiteral("C:\\Games\\.\\x\\..\\V1.4")
            << QStringLiteral("该目录已登记：C:\\Games\\.\\x\\..\\V1.4");
        QTest::newRow("same dir, doubled separators")
            << QStringLiteral("n") << QStringLiteral("C:\\\\Games//V1.4")
            << QStringLiteral("该目录已登记：C:\\\\Games//V1.4");
        // Begins with a registered path; a comparison by prefix would refuse it.
        QTest::newRow("other dir")
            << QStringLiteral("n") << QStringLiteral("C:\\Games\\V1.41") << QString();
    }
    void addVersionChecks() {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QFETCH(QString, error);
        VersionLibrary library;
        // Registered with a trailing backslash, so the rows without one are compared across that
        // difference too.
        QVERIFY(library.addVersion(
            version(QStringLiteral("v1.4"), QStringLiteral("C:\\Games\\V1.4\\"))));
        QString text = QStringLiteral("untouched");
        QCOMPARE(library.addVersion(version(id, path), &text), error.isEmpty());
        QCOMPARE(text, error.isEmpty() ? QStringLiteral("untouched") : error);
        QCOMPARE(library.versions.size(), error.isEmpty() ? 2 : 1);
        if (error.isEmpty())
            QCOMPARE(library.versions.last().path, path); // kept as passed
    }

    // Two versions never show one label: other spellings of it count as taken too.
    void labelsStayDistinct_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("exceptId");
        QTest::addColumn<bool>("free");
        QTest::newRow("same") << "V1.4"
                              << "" << false;
        QTest::newRow("other spelling") << " v 1.4 "
                                        << "" << false;
        // exceptId a leaves that version out of the search, so it may be given its own label in
        // another spelling.
        QTest::newRow("the version itself keeps it") << "v1.4"
                                                     << "a" << true;
        QTest::newRow("other version") << "V1.5"
                                       << "" << true;
        QTest::newRow("free text, other case") << "beta test"
                                               << "" << false;
        // An empty label counts as free here; refusing it is left to checkVersionLabel.
        QTest::newRow("empty") << ""
                               << "" << true;
    }
    void labelsStayDistinct() {
        QFETCH(QString, label);
        QFETCH(QString, exceptId);
        QFETCH(bool, free);
        VersionLibrary library;
        VersionInfo a = version(QStringLiteral("a"), QStringLiteral("C:/Games/A"));
        a.label = QStringLiteral("V1.4");
        VersionInfo b = version(QStringLiteral("b"), QStringLiteral("C:/Games/B"));
        b.label = QStringLiteral("Beta Test");
        QVERIFY(library.addVersion(a) && library.addVersion(b));
        QString error = QStringLiteral("untouched");
        QCOMPARE(library.checkLabelFree(label, &error, exceptId), free);
        if (free) {
            QCOMPARE(error, QStringLiteral("untouched"));
        } else {
            // The refused rows with a digit 1 clash with V1.4, the other one with Beta Test.
            const VersionInfo& taken = label.contains('1') ? a : b;
            QCOMPARE(error,
                     QStringLiteral("已有标签为 %1 的版本：%2\n请换一个标签，以便区分两个版本。")
                         .arg(taken.label, QDir::toNativeSeparators(taken.path)));
        }
    }

    void findVersions() {
        VersionLibrary library;
        QVERIFY(
            library.addVersion(version(QStringLiteral("a"), QStringLiteral("C:\\Games\\V1.4\\"))));
        QVERIFY(library.addVersion(version(QStringLiteral("b"), QStringLiteral("D:/Other"))));
        // The registered path has backslashes, capitals and a trailing separator; none of these
        // counts in the search.
        QVERIFY(library.findVersionByPath(QStringLiteral("c:/games/v1.4")));
        QCOMPARE(library.findVersionByPath(QStringLiteral("c:/games/v1.4"))->id,
                 QStringLiteral("a"));
        QCOMPARE(library.findVersionByPath(QStringLiteral("d:\\other\\"))->id, QStringLiteral("b"));
        QVERIFY(!library.findVersionByPath(QStringLiteral("C:\\Games")));
        QVERIFY(!library.findVersionByPath(QString()));
        QCOMPARE(library.findVersionById(QStringLiteral("b"))->path, QStringLiteral("D:/Other"));
        // Ids are compared exactly, unlike paths.
        QVERIFY(!library.findVersionById(QStringLiteral("B")));
        QVERIFY(!library.baseVersion());
        QVERIFY(sameDirectory(QStringLiteral("C:\\A\\b\\"), QStringLiteral("c:/a/B")));
        QVERIFY(!sameDirectory(QStringLiteral("C:\\A\\b"), QStringLiteral("C:\\A\\b2")));

        // The pointer allows editing in place.
        library.findVersionById(QStringLiteral("a"))->detectedVersion = QStringLiteral("V1.4 (b8)");
        QCOMPARE(library.versions.first().detectedVersion, QStringLiteral("V1.4 (b8)"));
        const VersionLibrary& constant = library;
        QCOMPARE(constant.findVersionByPath(QStringLiteral("D:/Other/"))->id, QStringLiteral("b"));
    }

    void makeVersionIdRules_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        QTest::newRow("normal label") << none << QStringLiteral("V1.4") << QStringLiteral("v1.4");
        // Numbering starts at -2, as the plain id counts as the first.
        QTest::newRow("second of a label") << QStringList{QStringLiteral("v1.4")}
                                           << QStringLiteral("V1.4") << QStringLiteral("v1.4-2");
        QTest::newRow("third of a label")
            << QStringList{QStringLiteral("v1.4"), QStringLiteral("v1.4-2")}
            << QStringLiteral("V1.4") << QStringLiteral("v1.4-3");
        // The search starts from 2 again and takes the first free number; it does not go on after
        // the highest.
        QTest::newRow("gap is reused")
            << QStringList{QStringLiteral("v1.4"), QStringLiteral("v1.4-3")}
            << QStringLiteral("V1.4") << QStringLiteral("v1.4-2");
        QTest::newRow("build suffix")
            << none << QStringLiteral("V2.0 (b295)") << QStringLiteral("v2.0-b295");
        // No character of the label can be used, so the id falls back to version.
        QTest::newRow("only Chinese")
            << none << QStringLiteral("实验版") << QStringLiteral("version");
        QTest::newRow("empty") << none << QString() << QStringLiteral("version");
        QTest::newRow("version taken") << QStringList{QStringLiteral("version")}
                                       << QStringLiteral("!!") << QStringLiteral("version-2");
        // Letters become small, a run of other characters becomes one dash and dashes at the ends
        // go: Alpha, two spaces, 21_2 and (b14)! give alpha-21-2-b14. The dot is kept, as v1.4
        // above shows.
        QTest::newRow("runs collapse, ends trimmed")
            << none << QStringLiteral("--Alpha  21_2 (b14)!--") << QStringLiteral("alpha-21-2-b14");
        QTest::newRow("mixed scripts")
            << none << QStringLiteral("V1.4 测试 Ä") << QStringLiteral("v1.4");
        const QString longLabel = QStringLiteral("V1.4 ") + QString(300, QLatin1Char('x'));
        // v1.4- has 5 characters and 195 x fill it up to the limit of 200.
        const QString longId = QStringLiteral("v1.4-") + QString(195, QLatin1Char('x'));
        QTest::newRow("long label cut to the limit") << none << longLabel << longId;
        // The -2 has to fit into the limit as well: 5 + 193 + 2 = 200.
        QTest::newRow("long label, taken")
            << QStringList{longId} << longLabel
            << QStringLiteral("v1.4-") + QString(193, QLatin1Char('x')) + QStringLiteral("-2");
        // 199 a, a dash and b make 201 characters. The cut at 200 would leave the dash at the end,
        // so it goes too and 199 remain.
        QTest::newRow("no dash left at the cut")
            << none << QString(199, QLatin1Char('a')) + QStringLiteral(" b")
            << QString(199, QLatin1Char('a'));
        // V1.4 and v1.4 are different ids, so there is no clash and no number.
        QTest::newRow("taken ids are exact") << QStringList{QStringLiteral("V1.4")}
                                             << QStringLiteral("V1.4") << QStringLiteral("v1.4");
    }
    void makeVersionIdRules() {
        QFETCH(QStringList, taken);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        VersionLibrary library;
        // The path is made from the id to keep it distinct, as addVersion() would refuse a second
        // version of one folder.
        for (const QString& id : taken)
            QVERIFY(library.addVersion(version(id, QStringLiteral("P:/") + id)));
        QCOMPARE(library.makeVersionId(label), expected);
    }

    // An id beyond the limit (hand-made, or from an older library) is refused, saying the limit.
    void overlongIdRefused() {
        VersionLibrary library;
        QString error;
        // 200 characters are still allowed and 201 are not, the same limit makeVersionId() cuts
        // to.
        QVERIFY(
            library.addVersion(version(QString(200, QLatin1Char('a')), QStringLiteral("P:/a"))));
        QVERIFY(!library.addVersion(version(QString(201, QLatin1Char('b')), QStringLiteral("P:/b")),
                                    &error));
        QVERIFY2(error.contains(QStringLiteral("最多 200 个字符")), qPrintable(error));
        QCOMPARE(library.versions.size(), 1);
    }

    void idsAfterRemoval() {
        VersionLibrary library;
        // Returns the id the version got, or an empty text if it was refused, so one comparison
        // checks both steps.
        const auto add = [&library](const QString& path) {
            VersionInfo info = version(library.makeVersionId(QStringLiteral("V1.4")), path);
            return library.addVersion(info) ? info.id : QString();
        };
        QCOMPARE(add(QStringLiteral("P:/1")), QStringLiteral("v1.4"));
        QCOMPARE(add(QStringLiteral("P:/2")), QStringLiteral("v1.4-2"));
        QVERIFY(library.removeVersion(QStringLiteral("v1.4")));
        // Removing the first version frees its id, and the lowest free one is taken again rather
        // than v1.4-3.
        QCOMPARE(add(QStringLiteral("P:/3")), QStringLiteral("v1.4"));
        QCOMPARE(library.versions.last().path, QStringLiteral("P:/3")); // appended at the end
    }

    void setBaseRules() {
        VersionLibrary library;
        QVERIFY(library.addVersion(version(QStringLiteral("a"), QStringLiteral("P:/a"))));
        VersionInfo steam = version(QStringLiteral("s"), QStringLiteral("P:/steamapps/common/x"));
        steam.volatileSource = true;
        QVERIFY(library.addVersion(steam));
        QVERIFY(library.addVersion(version(QStringLiteral("b"), QStringLiteral("P:/b"))));

        QString error;
        QVERIFY(!library.setBaseVersion(QStringLiteral("A"), &error));
        QCOMPARE(error, QStringLiteral("版本不存在：A"));
        QVERIFY(library.setBaseVersion(QStringLiteral("a")));
        QVERIFY(!library.setBaseVersion(QStringLiteral("s"), &error));
        QCOMPARE(error, QStringLiteral("该目录位于 Steam 管理范围，不能作为基准"));
        // The refusal leaves the former base in place.
        QCOMPARE(library.baseVersionId, QStringLiteral("a"));
        QVERIFY(library.setBaseVersion(QStringLiteral("b")));
        QCOMPARE(library.baseVersionId, QStringLiteral("b"));
        QCOMPARE(library.baseVersion()->id, QStringLiteral("b"));
        // Flags in list order a, s, b: moving the base to b has also cleared the flag of a.
        QList<bool> flags;
        for (const VersionInfo& info : library.versions)
            flags.append(info.isBase);
        QCOMPARE(flags, (QList<bool>{false, false, true}));
    }

    void removeVersionRules() {
        VersionLibrary library;
        QVERIFY(library.addVersion(version(QStringLiteral("a"), QStringLiteral("P:/a"))));
        QVERIFY(library.addVersion(version(QStringLiteral("b"), QStringLiteral("P:/b"))));
        QVERIFY(library.setBaseVersion(QStringLiteral("b")));
        // The override points at b to see what the removal of b does to it.
        library.saveVersionOverrides.insert(
            saveOverrideKey(QStringLiteral("W"), QStringLiteral("s")), QStringLiteral("b"));
        QVERIFY(!library.removeVersion(QStringLiteral("B")));
        QVERIFY(library.removeVersion(QStringLiteral("a")));
        QCOMPARE(library.baseVersionId, QStringLiteral("b")); // another version's removal keeps it
        QVERIFY(library.removeVersion(QStringLiteral("b")));
        // Removing the base version clears the id; a stale one would name a version that is gone.
        QCOMPARE(library.baseVersionId, QString());
        QVERIFY(!library.baseVersion());
        QVERIFY(library.versions.isEmpty());
        // Overrides naming the removed id stay.
        QCOMPARE(library.saveVersionOverride(QStringLiteral("W"), QStringLiteral("s")),
                 QStringLiteral("b"));
        QCOMPARE(library.saveVersionOverride(QStringLiteral("W"), QStringLiteral("t")), QString());
        QVERIFY(!library.removeVersion(QStringLiteral("b")));
    }

    void refreshFlagsFollowDisk() {
        const QString dir = m_temp->filePath(QStringLiteral("game"));
        VersionLibrary library;
        QVERIFY(library.addVersion(version(QStringLiteral("a"), dir)));
        // The second path has no folder yet; later it becomes a link to the first.
        QVERIFY(library.addVersion(version(QStringLiteral("b"), dir + QStringLiteral("2"))));
        library.versions[1].isBase = true; // stale
        // Set directly and not through setBaseVersion(), so the flags stay wrong until
        // refreshVersionFlags() derives them from the id.
        library.baseVersionId = QStringLiteral("a");
        library.refreshVersionFlags();
        QVERIFY(!library.versions[0].exists);
        QVERIFY(library.versions[0].isBase);
        QVERIFY(!library.versions[1].isBase);
        // The flags are a snapshot: creating the folder changes nothing until the next refresh.
        QVERIFY(ensureDir(dir));
        library.refreshVersionFlags();
        QVERIFY(library.versions[0].exists);
#ifndef Q_OS_WIN
        // A link to a folder counts as the folder.
        QUILL_REQUIRE_SYMLINK(QuillTest::makeSymlink(dir, dir + QStringLiteral("2")));
        library.refreshVersionFlags();
        QVERIFY(library.versions[1].exists);
#endif
        // Where the link was made, its target goes with this folder, so both versions must count
        // as missing after the next refresh.
        QVERIFY(QDir(dir).removeRecursively());
        library.refreshVersionFlags();
        QVERIFY(!library.versions[0].exists);
        QVERIFY(!library.versions[1].exists); // dangling link
    }
};

QUILL_TEST_MAIN_CORE(TestLibrary)
#include "test_library.moc"
