/*
 * Checks how file manifests are written, read back, held in compact form and compared with a
 * folder on disk. The format tests put a Manifest or raw JSON into a temporary folder, read it
 * with readManifest or readManifestCache, and compare entries or exact bytes, with manifestBytesQt
 * as the reference. The compact form is addressed by position in a FileList, so that list is
 * filled before its FileIndex is built and keeps its order afterwards. The remaining tests use
 * real files and hard links to check shared drift, hash reuse and verification, including
 * cancelled and failed work.
 */
#include "DedupFixture.h"
#include "quilltest.h"

#include "dedup/Manifest.h"
#include "fs/HardLinks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <limits>

using namespace DedupFixture;

namespace {

// Both are 64 hex digits, the length of a SHA-256 in hex, so they survive conversion to a binary
// digest and back.
const QByteArray kHashA = QByteArray(64, 'a');
const QByteArray kHashB = QByteArray(64, 'b');

// Creates the parent folder and replaces earlier content. The QFile closes on return, which
// flushes the data, so a caller can read the path at once.
void writeJson(const QString& path, const QByteArray& json) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
}

// The root goes in exactly as given, which lets a test store an uncleaned path or one in another
// case.
QByteArray manifestJson(const QString& root, const QJsonArray& entries) {
    QJsonObject obj;
    obj.insert("schema", 1);
    obj.insert("root", root);
    obj.insert("entries", entries);
    return QJsonDocument(obj).toJson();
}

// Builds one complete entry; tests for incomplete entries remove a member afterwards. Size and
// time pass through double, which is exact for whole numbers up to 2^53, far above the values used
// here.
QJsonObject entryObject(const QString& path, const QByteArray& hash, qint64 size, qint64 mtime) {
    QJsonObject e;
    e.insert("path", path);
    e.insert("sha256", QString::fromLatin1(hash));
    e.insert("size", double(size));
    e.insert("mtime", double(mtime));
    return e;
}

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which Qt Test
// then runs once per row.
class TestManifest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A version shares a drift when its file there is the base's own file: linked to the
    // changed file, yes; its own copy, a file replaced in the base (a new file) or one gone
    // from it, no.
    void versionsSharingDriftByIdentity() {
        QTemporaryDir tmp;
        const QString base = tmp.filePath("base");
        const QString linked = tmp.filePath("linked");
        const QString own = tmp.filePath("own");
        const QString stale = tmp.filePath("stale");
        for (const char* rel : {"a.bin", "b.bin", "c.bin"})
            writeFile(base, rel, rel);
        // Same name and same bytes as in the base but a separate file, so a comparison by content
        // would wrongly count this version.
        writeFile(own, "a.bin", "a.bin");
        // The links below need an existing folder, and no writeFile call is made for these two
        // versions.
        QDir().mkpath(linked);
        QDir().mkpath(stale);
        QVERIFY(createHardLink(QDir(linked).filePath("a.bin"), QDir(base).filePath("a.bin")));
        QVERIFY(createHardLink(QDir(stale).filePath("b.bin"), QDir(base).filePath("b.bin")));
        QVERIFY(createHardLink(QDir(stale).filePath("c.bin"), QDir(base).filePath("c.bin")));
        // b.bin replaced by a new file in the base, c.bin deleted from it.
        QVERIFY(QFile::remove(QDir(base).filePath("b.bin")));
        // The removal before this write matters: writing over b.bin in place would change the file
        // that stale is linked to, and stale would still share it.
        writeFile(base, "b.bin", "new b");
        QVERIFY(QFile::remove(QDir(base).filePath("c.bin")));

        const QList<ManifestDrift> drifts = {
            {"a.bin", "修改时间变化"}, {"b.bin", "大小变化"}, {"c.bin", "文件缺失"}};
        QCOMPARE(versionsSharingDrift(base, drifts, {own, stale, linked}), QStringList{linked});
        // Without a.bin, the remaining drifts are b.bin, now another file than the one stale
        // holds, and c.bin, which has no base file left to compare with.
        QVERIFY(versionsSharingDrift(base, drifts.mid(1), {own, stale, linked}).isEmpty());
        const std::atomic_bool cancel{true};
        // Uses the version that was found above, so the empty result comes from the cancel and not
        // from a lack of shared files.
        QVERIFY(versionsSharingDrift(base, drifts, {linked}, CancelToken(&cancel)).isEmpty());
    }

    void pathOfManifest() {
        QCOMPARE(manifestPath("/v/root", "abc"), QStringLiteral("/v/root/.meta/abc.manifest.json"));
    }

    void exactFileFormat() {
        QTemporaryDir dir;
        const QString path = manifestPath(dir.path(), "id1"); // .meta does not exist yet
        Manifest m;
        m.insert("b/x.bin", {5, 1700000000123, kHashB});
        m.insert("a.txt", {0, 1, kHashA});
        // An entry without a hash is not written: three go in, but the expected text and the
        // read-back size both have two.
        m.insert("nohash", {3, 4, QByteArray()});
        writeManifest(path, "C:/Games/V1", m);
        // Entries are sorted by path, so a.txt comes first although it was inserted second, and
        // members are in alphabetical order. The root has native separators, whose backslashes are
        // doubled as JSON escapes.
        const QByteArray expected =
            "{\n"
            "    \"entries\": [\n"
            "        {\n"
            "            \"mtime\": 1,\n"
            "            \"path\": \"a.txt\",\n"
            "            \"sha256\": \"" +
            kHashA +
            "\",\n"
            "            \"size\": 0\n"
            "        },\n"
            "        {\n"
            "            \"mtime\": 1700000000123,\n"
            "            \"path\": \"b/x.bin\",\n"
            "            \"sha256\": \"" +
            kHashB +
            "\",\n"
            "            \"size\": 5\n"
            "        }\n"
            "    ],\n"
            "    \"root\": \"" +
            QDir::toNativeSeparators("C:/Games/V1").toUtf8().replace("\\", "\\\\") +
            "\",\n"
            "    \"schema\": 1\n"
            "}\n";
        QCOMPARE(readAll(path), expected);
        // The trailing slash is not in the stored root, yet the entries must still be accepted.
        const Manifest back = readManifest(path, "C:/Games/V1/");
        QCOMPARE(back.size(), 2);
        QCOMPARE(back.value("b/x.bin").mtime, qint64(1700000000123));
        QCOMPARE(back.value("b/x.bin").size, qint64(5));
        QCOMPARE(back.value("a.txt").sha256, kHashA);
    }

    void sameBytesAsQtWriter() {
        // manifestBytes writes the entries itself; the bytes must be those of QJsonDocument.
        Manifest m;
        // Names that stress string escaping: quotes and backslashes, control characters with and
        // without a short escape, non-ASCII text, a surrogate pair and a lone surrogate.
        const QStringList odd{"plain/a.bin",
                              "quote\"back\\slash",
                              "ctl\t\n\r\b\f\x01\x1f",
                              "中文/ü.dat",
                              QString::fromUtf16(u"emoji\U0001F600"),
                              QString(QChar(0xd800)) + "lone",
                              "slash/"};
        // Index 0 gives size -1 and index 1 gives 1000002, so a negative size is covered along
        // with ordinary ones.
        for (int i = 0; i < odd.size(); ++i)
            m.insert(odd[i], {qint64(i) * 1000003 - 1, 1700000000000 + i, kHashA});
        m.insert("zero", {0, 0, kHashB});
        m.insert("minus", {-1, 0, kHashB});
        m.insert("skipped", {5, 5, QByteArray()});
        // The root needs escaping as well, hence the quotes in the first one. The empty manifest
        // checks the layout of an entries array with nothing in it.
        for (const QString& dir : {QStringLiteral("C:/Games/7 Days \"x\""), QStringLiteral("/v")}) {
            QCOMPARE(manifestBytes(dir, m), manifestBytesQt(dir, m));
            QCOMPARE(manifestBytes(dir, Manifest()), manifestBytesQt(dir, Manifest()));
        }
        // Read back (written layout, then the same content laid out by Qt's compact writer).
        QTemporaryDir tmp;
        const QString path = QDir(tmp.path()).filePath("m.json");
        // It has no hash and so never reaches the file; left in m, it would make the comparisons
        // after reading fail.
        m.remove("skipped");
        writeJson(path, manifestBytes("/v", m));
        QCOMPARE(readManifest(path, "/v"), m);
        writeJson(path,
                  QJsonDocument::fromJson(manifestBytes("/v", m)).toJson(QJsonDocument::Compact));
        QCOMPARE(readManifest(path, "/v"), m);
        // 2^60 lies beyond 2^53, above which a double cannot hold every integer, so the number
        // formatting of both writers is compared there too.
        Manifest big{{"huge", {qint64(1) << 60, 1, kHashA}}};
        QCOMPARE(manifestBytes("/v", big), manifestBytesQt("/v", big));
    }

    // Every kind of code unit a name can hold, at every position of a file or folder name,
    // comes back exactly from both writers through both readers: nothing is dropped (U+FEFF),
    // replaced (lone surrogates of names that are no Unicode) or merged with another name.
    void exactNamesRoundTrip() {
        // Many values sit on a boundary: 0x1f is the last control character JSON requires to be
        // escaped, 0x800 the first that takes three bytes in UTF-8, 0xdbff the last high surrogate
        // and 0xdfff the last low one. Surrogates are built from QChar because a Unicode literal
        // cannot hold one alone.
        const QList<QString> units{"a",
                                   " ",
                                   "\"",
                                   "\\",
                                   "\x01",
                                   "\t",
                                   "\n",
                                   "\x1f",
                                   "\x7f",
                                   QString(QChar(0x80)),
                                   QString(QChar(0xa0)),
                                   QString(QChar(0xff)),
                                   QString(QChar(0x800)),
                                   QString(QChar(0x4e2d)),
                                   QString(QChar(0x2028)),
                                   QString(QChar(0xfeff)),
                                   QString(QChar(0xfffd)),
                                   QString(QChar(0xfffe)),
                                   QString(QChar(0xffff)),
                                   QString::fromUcs4(U"\U0001F600"),
                                   QString::fromUcs4(U"\U0010FFFF"),
                                   QString(QChar(0xd800)),
                                   QString(QChar(0xdbff)),
                                   QString(QChar(0xdc80)),
                                   QString(QChar(0xdcff)),
                                   QString(QChar(0xdfff)),
                                   QString(QChar(0xdc00)) +
                                       QChar(0xd800), // a low surrogate before a high one
                                   QString(QChar(0xfeff)) + QChar(0xfeff)};
        Manifest m;
        qint64 n = 0;
        // The counter gives each call its own size, time and hash, so two names that were swapped
        // or merged show up as wrong values. For n = 12 the hash is 62 zeros followed by 12, which
        // is still valid hex.
        const auto add = [&](const QString& name) {
            ++n;
            m.insert(name, {n, 1700000000000 + n, QByteArray::number(n).rightJustified(64, '0')});
        };
        // Puts each unit alone, first, in the middle and last in a name, and in folder names as
        // well as file names.
        for (const QString& u : units)
            for (const QString& name : {u, u + "x", "x" + u + "y", "x" + u, u + "/x", "d/" + u,
                                        "d/" + u + "x", "d" + u + "/f", u + "/" + u})
                add(name);
        // The names a lossy reading would give, so a merge shows as a wrong entry.
        for (const char* plain : {"x", "y", "xy", "d/x", "d/", "f", "/x"})
            add(QString::fromLatin1(plain));
        // The root carries a U+FEFF and a lone surrogate too. If either were lost, the root would
        // not match and no entry would be accepted.
        const QString dir = QString(QChar(0xfeff)) + "/v" + QChar(0xdc80);

        // Both writers give the same bytes, also where Qt's writes the file (a huge number).
        QCOMPARE(manifestBytes(dir, m), manifestBytesQt(dir, m));
        QTemporaryDir tmp;
        const QString path = QDir(tmp.path()).filePath("m.json");
        // The walk gives each name the time 1, which no entry of m has, so times found in the
        // cache must come from the manifest and not from the walk.
        FileList walk;
        for (const QString& name : m.keys())
            walk.append(name, 1, 1);
        const FileIndex index(walk);
        // Reads the same file in both forms and compares each with the expected entries. On a
        // mismatch it prints the code points of the lost names first, as many of them cannot be
        // read on a console.
        const auto check = [&](const Manifest& expected, const char* what) {
            const Manifest back = readManifest(path, dir);
            if (back != expected) {
                for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                    if (back.value(it.key()) != *it)
                        qWarning() << what << "lost" << it.key().toUcs4();
                QFAIL(what);
            }
            // The compact form splits the manifest: entries for walked files sit in files at the
            // walk's index, the rest in others. Joining both parts must give the whole manifest
            // again.
            const ManifestCache cache = readManifestCache(path, dir, walk, index);
            Manifest fromCache = cache.others;
            for (qsizetype i = 0; i < walk.size(); ++i)
                if (cache.files[size_t(i)].present)
                    fromCache.insert(walk.relPath(i).toString(),
                                     {cache.files[size_t(i)].size, cache.files[size_t(i)].mtime,
                                      digestToHex(cache.files[size_t(i)].sha256)});
            QVERIFY2(fromCache == expected, what);
        };
        writeManifest(path, dir, m);
        check(m, "own layout, streaming reader");
        // No name or root here has four spaces in a row, so the replacement changes indentation
        // and leaves the content alone.
        writeJson(path, manifestBytes(dir, m).replace("    ", "  "));
        check(m, "other layout, Qt's reader");
        writeJson(path, "\xef\xbb\xbf" + manifestBytes(dir, m)); // a BOM before the document
        check(m, "BOM before the document");
        Manifest huge = m;
        // This name is not in the walk, so the compact reader must return it through others.
        huge.insert("huge", {qint64(1) << 60, 1, kHashA});
        writeManifest(path, dir, huge);
        check(huge, "written by Qt's writer");
        // The compact form writes back what it read.
        writeManifest(path, dir, m);
        ManifestCache cache = readManifestCache(path, dir, walk, index);
        QVERIFY(cache.upToDate);
        // Slot 0 must be paired with walk[0], as the entry takes its size and time from there: 1
        // and 1, as expected below.
        cache.store(0, walk[0], kHashB);
        writeManifestCache(path, dir, cache, walk);
        Manifest changed = m;
        changed.insert(walk.relPath(0).toString(), {1, 1, kHashB});
        check(changed, "written from the compact form");
        QCOMPARE(readAll(path), manifestBytes(dir, changed));
    }

    // Files today's program wrote carry U+FEFF raw: read with it, by either reader.
    void rawByteOrderMarkOfEarlierFiles() {
        QTemporaryDir tmp;
        const QString path = QDir(tmp.path()).filePath("m.json");
        const QString bom(QChar(0xfeff));
        // Dropping the mark would turn the first name into the second and leave two entries
        // instead of three.
        const Manifest m{
            {bom + "a", {1, 1, kHashA}}, {"a", {2, 2, kHashB}}, {"d/" + bom + "b", {3, 3, kHashA}}};
        QByteArray raw = manifestBytes("/v", m);
        // The writer escapes U+FEFF, so the escape is swapped for the character's three UTF-8
        // bytes to get the raw form.
        raw.replace("\\ufeff", "\xef\xbb\xbf");
        // Makes sure the replacement took place. The literal is split because a hex escape takes
        // in any hex digits that follow, so the letter a would become part of it.
        QVERIFY(raw.contains("\"\xef\xbb\xbf"
                             "a\""));
        writeJson(path, raw);
        QCOMPARE(readManifest(path, "/v"), m);
        // The replacement changes raw itself. With other indentation, the same content is read
        // through the other reader.
        writeJson(path, raw.replace("    ", "  "));
        QCOMPARE(readManifest(path, "/v"), m);
    }

    void readerTolerance_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<qint64>("sizeOfA");
        const QJsonArray two{entryObject("a", kHashA, 1, 2), entryObject("b", kHashB, 3, 4)};
        // The stored root reduces to D:/V: the single dot is dropped and x is cancelled by the two
        // dots after it.
        QTest::newRow("root matches after cleaning")
            << manifestJson("D:\\V\\.\\x\\..\\", two) << "D:/V" << QStringList{"a", "b"}
            << qint64(1);
        // Roots are compared with case, so v against V makes the whole manifest unusable and no
        // entry is returned.
        QTest::newRow("root in other case")
            << manifestJson("D:\\v", two) << "D:/V" << QStringList{} << qint64(0);
        QTest::newRow("top level array")
            << QByteArray("[1,2]") << "D:/V" << QStringList{} << qint64(0);
        QTest::newRow("not JSON") << QByteArray("{oops") << "D:/V" << QStringList{} << qint64(0);
        QJsonObject noSize = entryObject("a", kHashA, 1, 2);
        noSize.remove("size");
        QJsonObject noHash = entryObject("b", kHashB, 1, 2);
        noHash.remove("sha256");
        // A lack of size is tolerated and reads as -1. Entries without a hash, with an empty path
        // or that are no object, like the 7, are dropped without affecting the others.
        QTest::newRow("missing members")
            << manifestJson("D:/V", {noSize, noHash, entryObject("", kHashA, 1, 1), 7}) << "D:/V"
            << QStringList{"a"} << qint64(-1);
        // Both entries name a, and the size 9 of the second shows that it replaced the first.
        QTest::newRow("later duplicate wins")
            << manifestJson("D:/V",
                            {entryObject("a", kHashA, 1, 2), entryObject("a", kHashB, 9, 2)})
            << "D:/V" << QStringList{"a"} << qint64(9);
    }
    void readerTolerance() {
        QFETCH(QByteArray, json);
        QFETCH(QString, dir);
        QFETCH(QStringList, paths);
        QFETCH(qint64, sizeOfA);
        QTemporaryDir tmp;
        const QString path = QDir(tmp.path()).filePath("m.json");
        writeJson(path, json);
        const Manifest m = readManifest(path, dir);
        // Sorting makes the comparison independent of the order in which the container returns its
        // keys.
        QStringList keys = m.keys();
        keys.sort();
        QCOMPARE(keys, paths);
        if (m.contains("a"))
            QCOMPARE(m.value("a").size, sizeOfA);
        // For readManifest, an absent file and an empty path both mean an empty manifest, not an
        // error; verifyManifest treats an absent file as a failure.
        QVERIFY(readManifest(QDir(tmp.path()).filePath("missing.json"), dir).isEmpty());
        QVERIFY(readManifest(QString(), dir).isEmpty());
    }

    // Numbers a 64-bit integer cannot hold read as missing; the rest drop their fraction.
    void outOfRangeNumbers_data() {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("mtime");
        QTest::newRow("1e300") << QByteArray("1e300") << qint64(-1) << qint64(0);
        QTest::newRow("-1e300") << QByteArray("-1e300") << qint64(-1) << qint64(0);
        // One more than the largest qint64, so size falls back to -1 and time to 0. The next row,
        // -2^63, is the smallest qint64 and must be kept as it is.
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << qint64(-1) << qint64(0);
        QTest::newRow("-2^63") << QByteArray("-9223372036854775808")
                               << std::numeric_limits<qint64>::min()
                               << std::numeric_limits<qint64>::min();
        QTest::newRow("fraction") << QByteArray("12.75") << qint64(12) << qint64(12);
    }
    void outOfRangeNumbers() {
        QFETCH(QByteArray, number);
        QFETCH(qint64, size);
        QFETCH(qint64, mtime);
        QTemporaryDir tmp;
        const QString path = QDir(tmp.path()).filePath("m.json");
        // The number is inserted as text so the reader meets this exact spelling. It serves as
        // both size and time, whose fallback values differ.
        writeJson(path, R"({"root": "D:/V", "entries": [{"path": "a", "sha256": ")" + kHashA +
                            R"(", "size": )" + number + R"(, "mtime": )" + number + "}]}");
        const Manifest m = readManifest(path, "D:/V");
        QCOMPARE(m.size(), 1);
        QCOMPARE(m.value("a").size, size);
        QCOMPARE(m.value("a").mtime, mtime);
    }

    // The analysis' compact form keeps every entry it read, walked or not, and writes the bytes
    // writeManifest gives for the same entries; unchanged and already in that form, it leaves the
    // file alone.
    void compactFormRoundTrip_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("upToDate");
        // Of these, gone/x is not in the walk below and odd has a hash that is not hex, so neither
        // fits a plain slot with a binary digest, yet both must survive.
        const Manifest m{{"a", {1, 2, kHashA}},
                         {"gone/x", {3, 4, kHashB}},
                         {"odd", {5, 6, "not-hex"}},
                         {"ü/b", {7, 8, kHashB}}};
        QTest::newRow("as written") << manifestBytes("D:/V", m) << true;
        QTest::newRow("other layout") << manifestBytesQt("D:/V", m).replace("    ", "  ") << false;
        QByteArray dup = manifestBytes("D:/V", m);
        // Renames a to odd, so two entries share a path. The file cannot count as up to date,
        // since writing it again gives one entry fewer.
        dup.replace("\"path\": \"a\"", "\"path\": \"odd\"");
        QTest::newRow("duplicate path") << dup << false;
    }
    void compactFormRoundTrip() {
        QFETCH(QByteArray, json);
        QFETCH(bool, upToDate);
        QTemporaryDir tmp;
        const QString path = QDir(tmp.path()).filePath("m.json");
        writeJson(path, json);
        FileList walk;
        // The positions matter, as the store calls below use 1 for odd and 3 for new. Size 9 and
        // time 10 match no entry, so what is kept does not depend on the file being unchanged.
        for (const char* rel : {"a", "odd", "ü/b", "new"})
            walk.append(QString::fromUtf8(rel), 9, 10);
        const FileIndex index(walk);
        const Manifest before = readManifest(path, "D:/V");
        ManifestCache cache = readManifestCache(path, "D:/V", walk, index);
        QCOMPARE(cache.upToDate, upToDate);
        writeManifestCache(path, "D:/V", cache, walk);
        // Writing back without a store call must lose nothing, whichever layout the file had.
        QCOMPARE(readManifest(path, "D:/V"), before);
        if (upToDate)
            QCOMPARE(readAll(path), json);
        else
            QCOMPARE(readAll(path), manifestBytes("D:/V", before));
        // Read again because the file may have been rewritten; by now each row is in the standard
        // form.
        cache = readManifestCache(path, "D:/V", walk, index);
        QVERIFY(cache.upToDate);
        // Size and time come from the walk entry, so the new entry becomes 9 and 10 with this
        // hash.
        cache.store(3, walk[3], QByteArray(64, 'c'));
        cache.store(1, walk[1], kHashA); // a hex hash replaces the odd one
        writeManifestCache(path, "D:/V", cache, walk);
        Manifest after = before;
        after.insert("new", {9, 10, QByteArray(64, 'c')});
        after.insert("odd", {9, 10, kHashA});
        QCOMPARE(readManifest(path, "D:/V"), after);
        QCOMPARE(readAll(path), manifestBytes("D:/V", after));
        // Written for another directory: nothing of it is used.
        QVERIFY(!readManifestCache(path, "D:/W", walk, index).files[0].present);
    }

    void cacheHitsAndMisses() {
        QTemporaryDir tmp;
        const QString path = writeFile(tmp.path(), "f.bin", "hello", 1600000000000);
        // Path, size and time agree with the manifest entry below, which is what lets cachedHash
        // return the stored hash without reading the file.
        FileEntry f{"f.bin", QDir::toNativeSeparators(path), 5, 1600000000000};
        Manifest m;
        m.insert("f.bin", {5, 1600000000000, kHashA}); // stale content, but size and time agree
        QCOMPARE(cachedHash(f, m, {}), kHashA);
        // The SHA-256 of the content hello, which differs from kHashA and so proves that the file
        // was read.
        const QByteArray real = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
        f.mtime += 1; // time changed: read again and remembered with the new time
        QCOMPARE(cachedHash(f, m, {}), real);
        QCOMPARE(m.value("f.bin").mtime, f.mtime);
        QCOMPARE(m.value("f.bin").sha256, real);

        std::atomic_bool cancel{true};
        // It points to a readable file but has no manifest entry, so a hash would have to be
        // computed. The cancel must leave no entry behind, or a later call could take it for a
        // finished one.
        FileEntry g{"g.bin", f.absPath, 5, 1};
        WorkStatus status;
        QVERIFY(cachedHash(g, m, CancelToken(&cancel), &status).isEmpty());
        QCOMPARE(status, WorkStatus::cancel());
        QVERIFY(!m.contains("g.bin"));
        // An unreadable file returns an empty hash just as a cancel does, so callers need the
        // status to tell them apart.
        FileEntry missing{"m.bin", QDir(tmp.path()).filePath("none"), 5, 1};
        QVERIFY(cachedHash(missing, m, {}, &status).isEmpty());
        QVERIFY(status.failed());
    }

    void drift() {
        QTemporaryDir tmp;
        const QString base = QDir(tmp.path()).filePath("base");
        writeFile(base, "same", "1234", 1600000000000);
        writeFile(base, "touched", "1234", 1600000000000);
        writeFile(base, "grown", "12345", 1600000000000);
        writeFile(base, "nosize", "12", 1600000000000);
        // A folder now stands where the manifest lists a file, which must be reported as a missing
        // file.
        QDir().mkpath(QDir(base).filePath("nowdir"));
        const QString mpath = QDir(tmp.path()).filePath("m.json");
        QJsonObject noSize = entryObject("nosize", kHashA, 2, 1600000000000);
        // The size then reads as -1, which no real file has, so this entry drifts although its
        // time agrees.
        noSize.remove("size");
        writeJson(mpath, manifestJson(QDir::toNativeSeparators(base),
                                      {entryObject("same", kHashA, 4, 1600000000000),
                                       entryObject("touched", kHashA, 4, 1500000000000),
                                       entryObject("grown", kHashA, 4, 1600000000000),
                                       entryObject("gone", kHashA, 4, 1600000000000),
                                       entryObject("nowdir", kHashA, 4, 1600000000000), noSize}));
        QList<QPair<int, QString>> reports;
        // The empty first member means no cancel token; the second collects each progress report
        // for the checks below.
        const Work work{{}, [&](int p, const QString& t) { reports.append({p, t}); }};
        const ManifestCheck check = verifyManifest(base, mpath, work);
        QCOMPARE(check.status, WorkStatus::success());
        // Counts the entries in the manifest, including those whose file is gone, not the files
        // found in the folder.
        QCOMPARE(check.entryCount, 6);
        QCOMPARE(reports.first(), qMakePair(0, QStringLiteral("校验基准 1/6")));
        QCOMPARE(reports.last(), qMakePair(100, QStringLiteral("校验完成")));
        // Collected by path so that the order in which drifts are found does not matter.
        QMap<QString, QString> got;
        for (const ManifestDrift& d : check.drifts)
            got.insert(d.path, d.reason);
        // The entry same is absent because nothing about it changed. For touched the sizes agree
        // at 4 and the times differ, while grown has equal times but 5 bytes against 4.
        const QMap<QString, QString> expected{{"touched", "修改时间变化"},
                                              {"grown", "大小变化"},
                                              {"gone", "文件缺失"},
                                              {"nowdir", "文件缺失"},
                                              {"nosize", "大小变化"}};
        QCOMPARE(got, expected);

        const std::atomic_bool cancel{true};
        const ManifestCheck stopped = verifyManifest(base, mpath, Work{CancelToken(&cancel), {}});
        QCOMPARE(stopped.status, WorkStatus::cancel());
    }

    // A manifest that cannot be used is an error, not "0 entries, no drift".
    void unusableManifest_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("无法读取基准文件清单 %1：");
        // The JSON breaks off after the root's key. It shares its message with the next row, where
        // the JSON is valid but belongs to another folder.
        QTest::newRow("damaged") << QByteArray("{\"root\": ")
                                 << QStringLiteral("基准文件清单已损坏或不属于该目录：%1");
        QTest::newRow("another folder") << QByteArray("{\"root\": \"/elsewhere\", \"entries\": []}")
                                        << QStringLiteral("基准文件清单已损坏或不属于该目录：%1");
    }
    void unusableManifest() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        const QString base = QDir(tmp.path()).filePath("base");
        // The folder itself is in order, so a failure can come from the manifest alone.
        writeFile(base, "same", "1234", 1600000000000);
        const QString mpath = QDir(tmp.path()).filePath("m.json");
        if (!content.isEmpty()) {
            QFile file(mpath);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        const ManifestCheck check = verifyManifest(base, mpath);
        QVERIFY(check.status.failed());
        const QString expected = error.arg(QDir::toNativeSeparators(mpath));
        // Compares the start of the message because the one for an unreadable manifest continues
        // with further text after its colon.
        QVERIFY2(check.status.error.startsWith(expected), qPrintable(check.status.error));
        QCOMPARE(check.entryCount, 0);
    }
};

QUILL_TEST_MAIN_CORE(TestManifest)
#include "test_manifest.moc"
