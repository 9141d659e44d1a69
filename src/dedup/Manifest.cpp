/*
 * Reads, writes and checks the JSON manifests that record the size, time and SHA-256 of a folder's
 * files. Reading first tries a line parser that takes just the layout written here, then falls
 * back to Qt's JSON parser; both pass entries to a callback, which fills either a Manifest or a
 * ManifestCache. Writing builds the same text by hand and leaves unusual numbers and empty
 * manifests to Qt. The layout is therefore shared by readCanonical, appendEntry and appendTail,
 * which must change together. A manifest is used only when its stored root names the folder asked
 * for.
 */
#include "dedup/Manifest.h"

#include "app/AppPaths.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringDecoder>

#include <cstring>

#include <algorithm>
#include <type_traits>

namespace {

QString comparableDir(const QString& dir) {
    QString d = dir;
    d.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(d);
}

// Gives verifyManifest a fixed order for its checks, and so for the drifts it lists.
QList<QString> sortedPaths(const Manifest& manifest) {
    QList<QString> paths = manifest.keys();
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

QString manifestRelativePath(const QString& versionId) {
    return QStringLiteral(".meta/%1.manifest.json").arg(versionId);
}

QString manifestPath(const QString& versionRoot, const QString& versionId) {
    return QDir(versionRoot).filePath(manifestRelativePath(versionId));
}

namespace {

// A JSON number as a 64-bit integer, the fraction dropped; a number outside that range (1e300)
// counts as missing, as a text would: converting it would be undefined.
bool toInt64(const QJsonValue& value, qint64* out) {
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // 2^63 is exact as a double; everything below it and from -2^63 up converts.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return false;
    *out = qint64(d);
    return true;
}

// The walk's copy of a path where it has one, so that the manifest's key shares its text.
QString sharedKey(const QString& path, const QHash<QString, int>* knownPaths) {
    // Without a map, or for a path the walk did not see, the text just parsed is kept.
    if (knownPaths) {
        const auto it = knownPaths->constFind(path);
        if (it != knownPaths->constEnd())
            return it.key();
    }
    return path;
}

// U+FEFF in UTF-8. Qt's JSON parser drops it at the start of a string ("\uFEFFa" would read as
// "a" and take another file's entry) but keeps the escape; outside strings JSON allows it
// nowhere, so every occurrence in a document is inside a string and can be escaped.
constexpr QByteArrayView kUtf8Bom("\xef\xbb\xbf");
QByteArray escapeByteOrderMarks(QByteArray json) {
    if (json.contains(kUtf8Bom))
        json.replace(kUtf8Bom, QByteArrayView("\\ufeff"));
    return json;
}

// One line of a manifest in the layout manifestBytes writes.
class Cursor {
public:
    Cursor(const char* begin, const char* end) : p(begin), end(end) {}

    // The position moves on a full match only. A line that may have two forms is still tested with
    // a fresh Cursor for each, since the first part of a chain may already have matched.
    bool literal(const char* text) {
        const size_t n = std::strlen(text);
        if (size_t(end - p) < n || std::memcmp(p, text, n) != 0)
            return false;
        p += n;
        return true;
    }

    bool atEnd() const { return p == end; }

    // An integer as Qt writes it; read back through a double, as QJsonValue::toDouble does.
    bool integer(qint64* value) {
        const bool negative = p != end && *p == '-';
        const char* q = negative ? p + 1 : p;
        const char* digits = q;
        qint64 v = 0;
        // At most 18 digits are taken, so v stays below 10^18 and cannot overflow. A 19th digit
        // makes the next test fail, and the file goes to Qt's parser.
        while (q != end && *q >= '0' && *q <= '9' && q - digits < 18)
            v = v * 10 + (*q++ - '0');
        // Refuses a lone minus sign and leading zeros such as 007. For 1.5 the scan stops at the
        // dot and succeeds, and the literal the caller expects next then fails.
        if (q == digits || (q != end && *q >= '0' && *q <= '9') ||
            (*digits == '0' && q - digits > 1))
            return false;
        // Above 2^53 the step through a double rounds: 9007199254740993 is read as
        // 9007199254740992, the value toInt64 would give for the same text.
        p = q;
        *value = qint64(double(negative ? -v : v));
        return true;
    }

    // Starts at the opening quote and ends just after the closing one. On failure out is untouched
    // but the position may be anywhere, so the Cursor must be given up.
    bool string(QString* out) {
        if (p == end || *p != '"')
            return false;
        ++p;
        // Plain ASCII up to the closing quote: the usual case.
        const char* q = p;
        // Stops at the first byte that needs more than a plain copy. Below 0x80 Latin-1 and UTF-8
        // are the same, which is what lets fromLatin1 do the conversion.
        while (q != end && *q != '"' && *q != '\\' && uchar(*q) >= 0x20 && uchar(*q) < 0x80)
            ++q;
        if (q != end && *q == '"') {
            *out = QString::fromLatin1(p, q - p);
            p = q + 1;
            return true;
        }
        // Escapes are taken as the code units they name, so a lone surrogate (a name that is no
        // Unicode) reads back as written; runs of UTF-8 keep a U+FEFF wherever it stands.
        QString text;
        // The slow path starts again from the first character; nothing of the fast scan is kept.
        const char* run = p;
        // Decodes the bytes since the last escape. A run ends at a quote or a backslash, and
        // neither byte can occur inside a multi-byte UTF-8 character, so the cut never splits one.
        // Bytes that are not valid UTF-8 fail the whole string.
        const auto flushRun = [&](const char* runEnd) {
            if (runEnd == run)
                return true;
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless |
                                       QStringDecoder::Flag::ConvertInitialBom);
            text += decoder(QByteArrayView(run, runEnd - run));
            return !decoder.hasError();
        };
        for (;;) {
            if (p == end)
                return false;
            const char c = *p;
            if (c == '"') {
                if (!flushRun(p))
                    return false;
                ++p;
                break;
            }
            // JSON allows control characters in a string only as escapes.
            if (uchar(c) < 0x20)
                return false;
            if (c != '\\') {
                ++p;
                continue;
            }
            // The text before the escape has to be added first to keep the order.
            if (!flushRun(p))
                return false;
            if (++p == end)
                return false;
            switch (*p++) {
            case '"':
                text += QLatin1Char('"');
                break;
            case '\\':
                text += QLatin1Char('\\');
                break;
            case '/':
                text += QLatin1Char('/');
                break;
            case 'b':
                text += QLatin1Char('\b');
                break;
            case 'f':
                text += QLatin1Char('\f');
                break;
            case 'n':
                text += QLatin1Char('\n');
                break;
            case 'r':
                text += QLatin1Char('\r');
                break;
            case 't':
                text += QLatin1Char('\t');
                break;
            case 'u': {
                if (end - p < 4)
                    return false;
                uint code = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = p[i];
                    const int v = h >= '0' && h <= '9'   ? h - '0'
                                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                         : -1;
                    if (v < 0)
                        return false;
                    // Each digit shifts the earlier ones up by four bits: 00e9 gives 0, 0, 0xe and
                    // then 0xe9.
                    code = code << 4 | uint(v);
                }
                p += 4;
                text += QChar(char16_t(code));
                break;
            }
            default:
                return false;
            }
            // The next run begins after the escape, so that its letters are not decoded as text.
            run = p;
        }
        *out = std::move(text);
        return true;
    }

private:
    const char* p;
    const char* end;
};

// Lines of a file through a fixed buffer, so that a large manifest is never held whole.
class LineReader {
public:
    explicit LineReader(QFile& f) : file(f) { buffer.resize(256 * 1024); }

    // The next line, its newline included; false at the end or on a read error.
    bool next(const char** begin, const char** end) {
        // The pointers handed out lead into buffer and hold only until the next call, which may
        // move or enlarge it. A line must be fully parsed before the next one is asked for.
        for (;;) {
            const char* base = buffer.constData();
            const void* nl = std::memchr(base + pos, '\n', size_t(filled - pos));
            if (nl) {
                *begin = base + pos;
                *end = static_cast<const char*>(nl) + 1;
                pos = *end - base;
                return true;
            }
            // Tested after the search for a newline, so that complete lines still in the buffer
            // come out first.
            if (eof) {
                if (pos == filled)
                    return false;
                *begin = base + pos; // a last line without newline
                *end = base + filled;
                pos = filled;
                return true;
            }
            // The unfinished line moves to the front, so that the bytes read next continue it
            // without a gap. The two ranges can overlap, hence memmove.
            std::memmove(buffer.data(), base + pos, size_t(filled - pos));
            filled -= pos;
            pos = 0;
            // There must be room left: a read of zero bytes would be taken for the end of the file
            // below.
            if (filled == buffer.size())
                buffer.resize(buffer.size() * 2); // a line longer than the buffer
            const qint64 got = file.read(buffer.data() + filled, buffer.size() - filled);
            if (got < 0)
                return false;
            // Only an empty read marks the end; a short one just leads to another round.
            eof = got == 0;
            filled += got;
        }
    }

private:
    QFile& file;
    QByteArray buffer;
    // The unread bytes are those from pos up to filled; what lies beyond filled is stale or unset.
    qsizetype pos = 0;
    qsizetype filled = 0;
    bool eof = false;
};

struct ReadEntry {
    QString path;
    QString hash;
    qint64 size = 0;
    qint64 mtime = 0;
};

// Streams a file in exactly the layout manifestBytes writes, line by line, handing each entry
// to onEntry, without building a JSON document of it (that costs several times the file's size
// in memory). Anything else in the file, even valid JSON in another layout, makes it give up
// (false), and the caller uses Qt's parser instead; where it succeeds, the entries and the root
// are those Qt's parser gives.
template <typename OnEntry> bool readCanonical(QFile& file, QString* root, OnEntry&& onEntry) {
    LineReader lines(file);
    const char* b = nullptr;
    const char* e = nullptr;
    // Consumes a line even when it does not match, so it fits only places where a single text is
    // possible.
    const auto line = [&](const char* text) {
        const size_t n = std::strlen(text);
        return lines.next(&b, &e) && size_t(e - b) == n && std::memcmp(b, text, n) == 0;
    };
    if (!line("{\n") || !line("    \"entries\": [\n"))
        return false;
    // One object serves all entries and is overwritten by each, so a callback must copy what it
    // wants to keep.
    ReadEntry entry;
    for (;;) {
        // At least one entry is needed: a manifest with an empty list fails here and is left to
        // readWithQt.
        if (!line("        {\n"))
            return false;
        if (!lines.next(&b, &e))
            return false;
        Cursor c1(b, e);
        // The keys come in alphabetical order, as QJsonObject writes them. Each of these tests
        // ends by fetching the following line, so b and e already hold it when the next Cursor is
        // made.
        if (!c1.literal("            \"mtime\": ") || !c1.integer(&entry.mtime) ||
            !c1.literal(",\n") || !c1.atEnd() || !lines.next(&b, &e))
            return false;
        Cursor c2(b, e);
        if (!c2.literal("            \"path\": ") || !c2.string(&entry.path) ||
            !c2.literal(",\n") || !c2.atEnd() || !lines.next(&b, &e))
            return false;
        Cursor c3(b, e);
        if (!c3.literal("            \"sha256\": ") || !c3.string(&entry.hash) ||
            !c3.literal(",\n") || !c3.atEnd() || !lines.next(&b, &e))
            return false;
        Cursor c4(b, e);
        if (!c4.literal("            \"size\": ") || !c4.integer(&entry.size) ||
            !c4.literal("\n") || !c4.atEnd() || !lines.next(&b, &e))
            return false;
        // The entry goes out before the rest of the file has been checked. A caller must therefore
        // drop everything it collected when the function returns false.
        onEntry(entry);
        // A comma after the brace promises another entry, and its absence ends the list. Anything
        // else gives the file up.
        Cursor close(b, e);
        if (close.literal("        },\n") && close.atEnd())
            continue;
        Cursor last(b, e);
        if (last.literal("        }\n") && last.atEnd())
            break;
        return false;
    }
    if (!line("    ],\n") || !lines.next(&b, &e))
        return false;
    // The root stands behind the entries, so whether they belong to the wanted folder is known
    // only now, and the caller has to compare it.
    Cursor r(b, e);
    if (!r.literal("    \"root\": ") || !r.string(root) || !r.literal(",\n") || !r.atEnd())
        return false;
    if (!line("    \"schema\": 1\n") || !line("}\n"))
        return false;
    // Nothing may follow the closing brace.
    return !lines.next(&b, &e);
}

// The entries as Qt's parser reads any other file; false when the file holds no usable
// manifest for dir.
template <typename OnEntry> bool readWithQt(QFile& file, const QString& dir, OnEntry&& onEntry) {
    // readCanonical has already consumed part of the file or all of it.
    file.seek(0);
    QByteArray bytes = file.readAll();
    if (bytes.startsWith(kUtf8Bom))
        bytes.remove(0, kUtf8Bom.size()); // a BOM before the document, as Qt's parser allows
    const QJsonDocument doc = QJsonDocument::fromJson(escapeByteOrderMarks(std::move(bytes)));
    if (!doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    // Unlike readCanonical, this checks the folder itself, before any entry is handed out.
    if (comparableDir(root.value(QLatin1String("root")).toString()) != comparableDir(dir))
        return false;
    // A missing list, or a value that is no array, becomes an empty array, so the result is then
    // true without entries.
    const QJsonArray entries = root.value(QLatin1String("entries")).toArray();
    ReadEntry entry;
    for (const QJsonValue& value : entries) {
        if (!value.isObject())
            continue;
        const QJsonObject obj = value.toObject();
        // A missing or wrongly typed text reads as empty, and the callbacks do not keep such an
        // entry.
        entry.path = obj.value(QLatin1String("path")).toString();
        entry.hash = obj.value(QLatin1String("sha256")).toString();
        // A size of -1 equals no real file's size, so cachedHash will not reuse the hash of such
        // an entry.
        if (!toInt64(obj.value(QLatin1String("size")), &entry.size))
            entry.size = -1;
        if (!toInt64(obj.value(QLatin1String("mtime")), &entry.mtime))
            entry.mtime = 0;
        onEntry(entry);
    }
    return true;
}

} // namespace

// Gives a text only when something exists at path that is no regular file. An empty path, a
// missing file and a failed status query all give an empty text, which means no objection.
QString manifestFileRefusal(const QString& path) {
    FileStatus status;
    if (path.isEmpty() || !statPath(path, &status) || !status.exists || status.isFile)
        return QString();
    return QStringLiteral("清单文件不是普通文件（可能是管道、设备或文件夹），请移走后重试：%1")
        .arg(displayPath(path));
}

namespace {

// The writers leave anything but a regular file (or nothing) alone.
bool mayWriteManifest(const QString& path) {
    // An empty path passes manifestFileRefusal, so it has to be excluded here.
    return !path.isEmpty() && manifestFileRefusal(path).isEmpty();
}

} // namespace

Manifest readManifest(const QString& path, const QString& dir) {
    return readManifest(path, dir, nullptr);
}

// An unusable file, a missing one and one written for another folder all give an empty manifest,
// with no reason. verifyManifest needs the reason and goes through readManifestOrError.
Manifest readManifest(const QString& path, const QString& dir,
                      const QHash<QString, int>* knownPaths) {
    Manifest manifest;
    if (path.isEmpty())
        return manifest;
    QFile file;
    if (!openRegularFile(path, &file))
        return manifest;
    // Entries without a path or a hash are dropped. When a path occurs twice, the later entry
    // replaces the earlier one.
    const auto keep = [&](const ReadEntry& e) {
        if (!e.path.isEmpty() && !e.hash.isEmpty())
            manifest.insert(sharedKey(e.path, knownPaths),
                            ManifestEntry{e.size, e.mtime, e.hash.toLatin1()});
    };
    QString root;
    if (readCanonical(file, &root, keep)) {
        // The layout was right, so Qt's parser would find the same foreign root; there is no
        // second attempt.
        if (comparableDir(root) != comparableDir(dir))
            manifest.clear();
        return manifest;
    }
    // Drops the entries that came in before readCanonical gave up; otherwise they would mix with
    // those of the second reading.
    manifest.clear();
    if (!readWithQt(file, dir, keep))
        manifest.clear();
    return manifest;
}

namespace {

// Qt's JSON string escaping: quote, backslash and control characters escaped (\uXXXX in lower-case
// hexadecimal where no short form exists), everything else as UTF-8, unpaired surrogates escaped.
template <typename Char>
void appendJsonChars(QByteArray& out, const Char* src, const Char* const end) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    while (src != end) {
        const char16_t u = char16_t(*src++);
        if (u < 0x80) {
            // The other characters below 0x80 are the quote, the backslash and the control
            // characters, which get an escape.
            if (u >= 0x20 && u != 0x22 && u != 0x5c) {
                out += char(u);
                continue;
            }
            out += '\\';
            switch (u) {
            case 0x22:
                out += '"';
                break;
            case 0x5c:
                out += '\\';
                break;
            case 0x08:
                out += 'b';
                break;
            case 0x0c:
                out += 'f';
                break;
            case 0x0a:
                out += 'n';
                break;
            case 0x0d:
                out += 'r';
                break;
            case 0x09:
                out += 't';
                break;
            default:
                out += "u00";
                out += hex[u >> 4];
                out += hex[u & 0xf];
            }
        } else if (u < 0x800) {
            // Two bytes, with the upper bits in the first: U+00E9 gives c3 a9.
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && src != end &&
                   QChar::isLowSurrogate(char16_t(*src))) {
            // Takes the low half from the input too, so the pair becomes one four-byte character:
            // d83d de00 is U+1F600 and gives f0 9f 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, char16_t(*src++));
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            // A surrogate without its partner has no UTF-8 form. The escape keeps the exact unit,
            // and Cursor::string reads it back unchanged.
            out += "\\u";
            out += hex[(u >> 12) & 0xf];
            out += hex[(u >> 8) & 0xf];
            out += hex[(u >> 4) & 0xf];
            out += hex[u & 0xf];
        } else if (u == 0xfeff) {
            // Raw, Qt's parser would drop it where it opens a string.
            out += "\\ufeff";
        } else {
            // Three bytes for the rest of the 16-bit range: U+4E2D gives e4 b8 ad.
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        }
    }
    out += '"';
}

void appendJsonString(QByteArray& out, QAnyStringView text) {
    text.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            const char16_t* begin = view.utf16();
            appendJsonChars(out, begin, begin + view.size());
        } else if constexpr (std::is_same_v<decltype(view), QLatin1StringView>) {
            // The bytes must be unsigned: as a signed char, 0xe9 would widen to 0xffe9 and be
            // written as another character.
            const auto* begin = reinterpret_cast<const unsigned char*>(view.data());
            appendJsonChars(out, begin, begin + view.size());
        } else {
            // UTF-8 is brought to UTF-16 first, so that the same escaping rules apply to it.
            const QString copy = QString::fromUtf8(view.data(), view.size());
            appendJsonChars(out, copy.utf16(), copy.utf16() + copy.size());
        }
    });
}

// Integers Qt writes without a fraction or exponent.
bool plainInteger(qint64 v) {
    // Both ends are excluded, because from 2^53 on a double no longer tells neighbours apart: 2^53
    // + 1 is stored as 2^53.
    return v > -(qint64(1) << 53) && v < (qint64(1) << 53);
}

// One entry object of the indented layout (plain integers only).
void appendEntry(QByteArray& out, QAnyStringView path, qint64 mtime, const QString& hash,
                 qint64 size, bool last) {
    // Spaces, key order and line breaks must be exactly those readCanonical compares with. A
    // difference would not lose data, but every read would take the slower way through Qt.
    out += "        {\n            \"mtime\": ";
    out += QByteArray::number(mtime);
    out += ",\n            \"path\": ";
    appendJsonString(out, path);
    out += ",\n            \"sha256\": ";
    appendJsonString(out, hash);
    out += ",\n            \"size\": ";
    out += QByteArray::number(size);
    // Exactly the final entry is written without a comma; readCanonical takes that as the end of
    // the list.
    out += last ? "\n        }\n" : "\n        },\n";
}

void appendTail(QByteArray& out, const QString& dir) {
    out += "    ],\n    \"root\": ";
    // The root is stored with the platform's separators, and readers undo that through
    // comparableDir.
    appendJsonString(out, QDir::toNativeSeparators(dir));
    out += ",\n    \"schema\": 1\n}\n";
}

// Handles any numbers and an empty list, at the cost of a whole document in memory. Every path
// must be a key of manifest, and the order of paths is the order in the file.
QByteArray manifestBytesWithQt(const QString& dir, const Manifest& manifest,
                               const QList<QString>& paths) {
    QJsonArray entries;
    for (const QString& relPath : paths) {
        const ManifestEntry& entry = manifest[relPath];
        QJsonObject obj;
        obj.insert(QLatin1String("mtime"), double(entry.mtime));
        obj.insert(QLatin1String("path"), relPath);
        obj.insert(QLatin1String("sha256"), QString::fromLatin1(entry.sha256));
        obj.insert(QLatin1String("size"), double(entry.size));
        entries.append(obj);
    }
    QJsonObject root;
    root.insert(QLatin1String("entries"), entries);
    root.insert(QLatin1String("root"), QDir::toNativeSeparators(dir));
    root.insert(QLatin1String("schema"), 1);
    return escapeByteOrderMarks(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

} // namespace

QByteArray manifestBytes(const QString& dir, const Manifest& manifest) {
    QList<QString> paths;
    paths.reserve(manifest.size());
    bool plain = true;
    for (auto it = manifest.cbegin(); it != manifest.cend(); ++it) {
        // An entry without a hash is not written; the readers would drop it anyway.
        if (it->sha256.isEmpty())
            continue;
        paths.append(it.key());
        // One number outside the plain range sends the whole manifest to Qt's writer, so that a
        // file never mixes two ways of writing.
        plain = plain && plainInteger(it->size) && plainInteger(it->mtime);
    }
    std::sort(paths.begin(), paths.end());
    // appendEntry can close the list only after a last entry, so an empty list goes to Qt too.
    if (paths.isEmpty() || !plain)
        return manifestBytesWithQt(dir, manifest, paths);
    // The same bytes as QJsonDocument::Indented, without building a document of every entry.
    qsizetype expected = 256 + QDir::toNativeSeparators(dir).size() * 3;
    // Only an estimate, made to avoid repeated growth: paths with characters outside ASCII take
    // more bytes, and the array then grows by itself.
    for (const QString& path : std::as_const(paths))
        expected += 221 + path.size();
    QByteArray out;
    out.reserve(expected);
    out += "{\n    \"entries\": [\n";
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const ManifestEntry& entry = manifest[paths[i]];
        appendEntry(out, paths[i], entry.mtime, QString::fromLatin1(entry.sha256), entry.size,
                    i + 1 == paths.size());
    }
    appendTail(out, dir);
    return out;
}

// Same entries and order as manifestBytes, but built by Qt whatever the numbers are.
QByteArray manifestBytesQt(const QString& dir, const Manifest& manifest) {
    QList<QString> paths;
    for (auto it = manifest.cbegin(); it != manifest.cend(); ++it)
        if (!it->sha256.isEmpty())
            paths.append(it.key());
    std::sort(paths.begin(), paths.end());
    return manifestBytesWithQt(dir, manifest, paths);
}

void writeManifest(const QString& path, const QString& dir, const Manifest& manifest) {
    if (!mayWriteManifest(path))
        return;
    const QByteArray bytes = manifestBytes(dir, manifest);
    {
        // A repeated analysis usually changes nothing; leave the file (and the disk) alone then.
        QFile existing;
        // Comparing the sizes first spares reading a file that must differ.
        if (openRegularFile(path, &existing) && existing.size() == bytes.size()) {
            constexpr qint64 kBlock = 256 * 1024;
            QByteArray block;
            qint64 at = 0;
            while (at < bytes.size()) {
                block = existing.read(kBlock);
                // An empty block means that the read failed or the file became shorter, and min
                // keeps the slice inside bytes if it became longer. In each case the loop ends
                // early and the manifest is written again.
                if (block.isEmpty() || QByteArrayView(bytes).sliced(
                                           at, std::min<qint64>(block.size(), bytes.size() - at)) !=
                                           QByteArrayView(block))
                    break;
                at += block.size();
            }
            if (at == bytes.size())
                return;
        }
    }
    // existing has gone out of scope and is closed by now, as Windows can refuse to replace a file
    // that is still open.
    ensureDir(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure
    // before that leaves the old manifest as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

// Accepts exactly 64 lower-case digits. Upper case is refused because digestToHex could not give
// the same text back. After a failure the digest may be partly filled and must not be used.
bool hexToDigest(QByteArrayView hex, std::array<quint8, 32>* digest) {
    if (hex.size() != 64)
        return false;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (int i = 0; i < 32; ++i) {
        const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        (*digest)[size_t(i)] = quint8(hi << 4 | lo);
    }
    return true;
}

QByteArray digestToHex(const std::array<quint8, 32>& digest) {
    static const char hex[] = "0123456789abcdef";
    QByteArray out(64, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i) {
        // The upper half comes first and zeros are kept, so 0x0f gives 0f and the length is always
        // 64.
        out[2 * i] = hex[digest[size_t(i)] >> 4];
        out[2 * i + 1] = hex[digest[size_t(i)] & 0xf];
    }
    return out;
}

// i must be the file's index in the walk the cache was read with. A path has its entry either in
// files or in others, never in both; otherwise the writer would list it twice.
void ManifestCache::store(int i, const FileRef& file, const QByteArray& hexHash) {
    CachedEntry entry;
    entry.size = file.size;
    entry.mtime = file.mtime;
    // A hash that does not fit into 32 bytes is kept as text in others, and the file's slot is
    // emptied.
    if (!hexToDigest(hexHash, &entry.sha256)) {
        others.insert(file.relPath.toString(), ManifestEntry{file.size, file.mtime, hexHash});
        files[size_t(i)] = CachedEntry();
    } else {
        entry.present = true;
        files[size_t(i)] = entry;
        // The test spares building a QString for each file in the usual case of an empty map.
        if (!others.isEmpty())
            others.remove(file.relPath.toString());
    }
    changed = true;
}

ManifestCache readManifestCache(const QString& path, const QString& dir, const FileList& walk,
                                const FileIndex& index) {
    ManifestCache cache;
    // One slot for each walked file, also on the early returns, because store and the writer index
    // into files by walk position.
    cache.files.resize(size_t(walk.size()));
    if (path.isEmpty())
        return cache;
    QFile file;
    if (!openRegularFile(path, &file))
        return cache;
    // Whether writing the entries back would give the file's bytes again: each entry kept, in
    // strictly ascending order, with numbers written as they are.
    bool exact = true;
    QString previous;
    const auto keep = [&](const ReadEntry& e) {
        if (e.path.isEmpty() || e.hash.isEmpty()) {
            exact = false;
            return;
        }
        // Strictly ascending also rules out duplicates. previous starts empty, so the first path
        // passes.
        exact = exact && previous < e.path && plainInteger(e.size) && plainInteger(e.mtime);
        previous = e.path;
        // A path the walk does not contain is not lost: it goes to others and is written back
        // later.
        const int at = index.find(e.path);
        CachedEntry entry{e.size, e.mtime, {}, true};
        if (at >= 0 && hexToDigest(e.hash.toLatin1(), &entry.sha256)) {
            // A second entry for a path replaces the first, so writing the cache would give fewer
            // entries than the file holds.
            if (cache.files[size_t(at)].present || cache.others.contains(e.path))
                exact = false;
            cache.files[size_t(at)] = entry;
            cache.others.remove(e.path);
        } else {
            // The later entry wins here too, so an earlier digest in the slot has to go.
            if (at >= 0)
                cache.files[size_t(at)] = CachedEntry();
            cache.others.insert(e.path, ManifestEntry{e.size, e.mtime, e.hash.toLatin1()});
        }
    };
    QString root;
    if (readCanonical(file, &root, keep)) {
        if (comparableDir(root) == comparableDir(dir)) {
            // The root must also match character for character. A root that differs only by a
            // trailing slash is accepted, but the file is then written anew.
            cache.upToDate = exact && root == QDir::toNativeSeparators(dir);
            return cache;
        }
    } else {
        // keep has already filled the cache from the part that could be read, so the second
        // reading needs a fresh one.
        cache = ManifestCache();
        cache.files.resize(size_t(walk.size()));
        // upToDate is not set on this way, since the file is not in the layout written here.
        if (readWithQt(file, dir, keep))
            return cache;
    }
    // Reached for a manifest of another folder or an unusable file: all slots are empty and every
    // file counts as unknown.
    cache = ManifestCache();
    cache.files.resize(size_t(walk.size()));
    return cache;
}

void writeManifestCache(const QString& path, const QString& dir, const ManifestCache& cache,
                        const FileList& walk) {
    // Without a change, a file that already holds exactly these bytes is left alone.
    if (!mayWriteManifest(path) || (!cache.changed && cache.upToDate))
        return;
    // In path order, as manifestBytes sorts them; a walked file's text is the walk's.
    struct Ref {
        // A view into the walk or into a key of others, so neither may change until the last entry
        // is written.
        QAnyStringView path;
        int file; // walk index, or -1 for an entry of others
    };
    std::vector<Ref> refs;
    refs.reserve(size_t(std::count_if(cache.files.cbegin(), cache.files.cend(),
                                      [](const CachedEntry& e) { return e.present; })) +
                 size_t(cache.others.size()));
    bool plain = true;
    for (size_t i = 0; i < cache.files.size(); ++i) {
        const CachedEntry& e = cache.files[i];
        if (!e.present)
            continue;
        refs.push_back({walk.relPath(qsizetype(i)), int(i)});
        plain = plain && plainInteger(e.size) && plainInteger(e.mtime);
    }
    for (auto it = cache.others.cbegin(); it != cache.others.cend(); ++it) {
        // The same rule as in manifestBytes: no hash, no entry.
        if (it->sha256.isEmpty())
            continue;
        refs.push_back({it.key(), -1});
        plain = plain && plainInteger(it->size) && plainInteger(it->mtime);
    }
    if (refs.empty() || !plain) {
        // Rare: nothing at all, or numbers Qt writes with an exponent.
        Manifest manifest = cache.others;
        // others was copied above, so only the files with a slot have to be added, their digests
        // turned back into text.
        for (const Ref& r : refs)
            if (r.file >= 0) {
                const CachedEntry& e = cache.files[size_t(r.file)];
                manifest.insert(r.path.toString(),
                                ManifestEntry{e.size, e.mtime, digestToHex(e.sha256)});
            }
        writeManifest(path, dir, manifest);
        return;
    }
    // This order must agree with the comparison in readManifestCache. If the two differed, a file
    // just written would not count as exact and would be written again on the next run.
    std::sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
        return QAnyStringView::compare(a.path, b.path) < 0;
    });
    ensureDir(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray out;
    constexpr qsizetype kFlushAt = 256 * 1024;
    out.reserve(kFlushAt + 8192);
    out += "{\n    \"entries\": [\n";
    for (size_t i = 0; i < refs.size(); ++i) {
        const Ref& r = refs[i];
        const bool last = i + 1 == refs.size();
        if (r.file >= 0) {
            const CachedEntry& e = cache.files[size_t(r.file)];
            appendEntry(out, r.path, e.mtime, QString::fromLatin1(digestToHex(e.sha256)), e.size,
                        last);
        } else {
            // The path was taken from a key of others, so the lookup finds it.
            const ManifestEntry& e = *cache.others.constFind(r.path.toString());
            appendEntry(out, r.path, e.mtime, QString::fromLatin1(e.sha256), e.size, last);
        }
        // Written out in pieces of about 256 KiB, so that the whole text is never in memory. The
        // reserve above leaves 8 KiB for the entry that crosses the limit.
        if (out.size() >= kFlushAt) {
            if (file.write(out) != out.size()) {
                // Discards the pieces written so far and keeps the previous manifest.
                file.cancelWriting();
                return;
            }
            out.clear();
        }
    }
    appendTail(out, dir);
    // Carries the entries left since the last piece together with the closing lines.
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

QByteArray cachedHash(const FileEntry& file, Manifest& manifest, CancelToken cancel,
                      WorkStatus* status) {
    if (status)
        *status = WorkStatus::success();
    // The stored hash is returned without opening the file as long as both size and time are
    // unchanged.
    const auto it = manifest.constFind(file.relPath);
    if (it != manifest.constEnd() && it->size == file.size && it->mtime == file.mtime &&
        !it->sha256.isEmpty())
        return it->sha256;
    const QByteArray hash = hashFile(file.absPath, status, cancel);
    // An empty hash stands for a failure or a cancel. Nothing is stored then, so the next call
    // tries the file again.
    if (hash.isEmpty())
        return hash;
    manifest.insert(file.relPath, ManifestEntry{file.size, file.mtime, hash});
    return hash;
}

namespace {

// readManifest with the reason when there is nothing to read: ready to show, naming the file.
Manifest readManifestOrError(const QString& path, const QString& dir, QString* error) {
    Manifest manifest;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取基准文件清单 %1：%2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return manifest;
    }
    const auto keep = [&](const ReadEntry& e) {
        if (!e.path.isEmpty() && !e.hash.isEmpty())
            manifest.insert(e.path, ManifestEntry{e.size, e.mtime, e.hash.toLatin1()});
    };
    QString root;
    // In the fallback the comma expression first clears what readCanonical delivered and then
    // reads again; its value is that of readWithQt.
    const bool read = readCanonical(file, &root, keep)
                          ? comparableDir(root) == comparableDir(dir)
                          : (manifest.clear(), readWithQt(file, dir, keep));
    if (!read) {
        // Entries of a foreign manifest were collected before its root was seen.
        manifest.clear();
        *error = QStringLiteral("基准文件清单已损坏或不属于该目录：%1")
                     .arg(QDir::toNativeSeparators(path));
    }
    return manifest;
}

} // namespace

// Compares existence, size and time only and hashes nothing, so it stays quick on large folders.
// Each path gives at most one drift, for the first difference in that order: a file with a new
// size is not also listed for its time.
ManifestCheck verifyManifest(const QString& baseDir, const QString& path, const Work& work) {
    ManifestCheck check;
    QString error;
    const Manifest manifest = readManifestOrError(path, baseDir, &error);
    // The text, not an empty manifest, is the sign of failure: a valid manifest may have no
    // entries.
    if (!error.isEmpty()) {
        check.status = WorkStatus::failure(error);
        return check;
    }
    check.entryCount = int(manifest.size());
    const QDir base(baseDir);
    const QStringList paths = sortedPaths(manifest);
    const qsizetype total = std::max<qsizetype>(paths.size(), 1);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (work.isCancelled()) {
            check.status = WorkStatus::cancel();
            return check;
        }
        const QString& relPath = paths[i];
        if (i % 200 == 0)
            work.reportProgress(int(100 * i / total),
                                QStringLiteral("校验基准 %1/%2").arg(i + 1).arg(paths.size()));
        const ManifestEntry& entry = manifest[relPath];
        // Times as the walk reads them, which is where the manifest's times come from.
        FileStatus status;
        if (!statPath(base.filePath(relPath), &status) || !status.exists || !status.isFile)
            check.drifts.append({relPath, QStringLiteral("文件缺失")});
        else if (status.size != entry.size)
            check.drifts.append({relPath, QStringLiteral("大小变化")});
        else if (status.mtimeMs != entry.mtime)
            check.drifts.append({relPath, QStringLiteral("修改时间变化")});
    }
    work.reportProgress(100, QStringLiteral("校验完成"));
    return check;
}

// Finds the versions in which a drifted file of the base is the very same file on disk, so that
// the drift shows there too. Only the same relative path is compared.
QStringList versionsSharingDrift(const QString& baseDir, const QList<ManifestDrift>& drifts,
                                 const QStringList& versionDirs, CancelToken cancel) {
    const QDir base(baseDir);
    QList<std::pair<QString, PhysicalFile>> present; // relative path, the base's file there
    for (const ManifestDrift& drift : drifts) {
        FileIdentity identity;
        // A file with a single link cannot be shared, and one that is gone has no identity to
        // compare, so both are left out.
        if (readFileIdentity(base.filePath(drift.path), &identity) && identity.linkCount > 1)
            present.append({drift.path, physicalFile(identity)});
    }
    QStringList sharing;
    for (const QString& dir : versionDirs) {
        // After a cancel the versions found up to then are returned.
        if (present.isEmpty() || cancel.requested())
            break;
        const QDir version(dir);
        for (const auto& [relPath, key] : present) {
            FileIdentity identity;
            if (readFileIdentity(version.filePath(relPath), &identity) &&
                physicalFile(identity) == key) {
                sharing.append(dir);
                // One shared file is enough, and stopping here lists each folder once.
                break;
            }
        }
    }
    return sharing;
}
