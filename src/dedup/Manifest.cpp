#include "dedup/Manifest.h"

#include "app/AppPaths.h"
#include "fs/DiskOps.h"
#include "fs/HardLinks.h"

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

namespace {

QString comparableDir(const QString& dir) {
    QString d = dir;
    d.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(d);
}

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
    if (knownPaths) {
        const auto it = knownPaths->constFind(path);
        if (it != knownPaths->constEnd())
            return it.key();
    }
    return path;
}

// Reads a file in exactly the layout manifestBytes writes, without building a JSON document of
// it (a large manifest would cost several times its size in memory). Anything else in the file,
// even valid JSON in another layout, makes it give up, and the caller uses Qt's parser instead;
// where it succeeds its result is the one Qt's parser gives.
class CanonicalReader {
public:
    CanonicalReader(const QByteArray& bytes, const QHash<QString, int>* known)
        : p(bytes.constData()), end(bytes.constData() + bytes.size()), knownPaths(known) {}

    bool read(const QString& dir, Manifest* manifest) {
        if (!literal("{\n    \"entries\": [\n"))
            return false;
        Manifest entries;
        for (;;) {
            qint64 mtime = 0, size = 0;
            QString path, hash;
            if (!literal("        {\n            \"mtime\": ") || !integer(&mtime) ||
                !literal(",\n            \"path\": ") || !string(&path) ||
                !literal(",\n            \"sha256\": ") || !string(&hash) ||
                !literal(",\n            \"size\": ") || !integer(&size) || !literal("\n        }"))
                return false;
            if (!path.isEmpty() && !hash.isEmpty())
                entries.insert(sharedKey(path, knownPaths),
                               ManifestEntry{size, mtime, hash.toLatin1()});
            if (literal(",\n"))
                continue;
            if (literal("\n"))
                break;
            return false;
        }
        QString root;
        if (!literal("    ],\n    \"root\": ") || !string(&root) ||
            !literal(",\n    \"schema\": 1\n}\n") || p != end)
            return false;
        if (comparableDir(root) == comparableDir(dir))
            *manifest = std::move(entries);
        return true;
    }

private:
    bool literal(const char* text) {
        const size_t n = std::strlen(text);
        if (size_t(end - p) < n || std::memcmp(p, text, n) != 0)
            return false;
        p += n;
        return true;
    }

    // An integer as Qt writes it; read back through a double, as QJsonValue::toDouble does.
    bool integer(qint64* value) {
        const bool negative = p != end && *p == '-';
        const char* q = negative ? p + 1 : p;
        const char* digits = q;
        qint64 v = 0;
        while (q != end && *q >= '0' && *q <= '9' && q - digits < 18)
            v = v * 10 + (*q++ - '0');
        if (q == digits || (q != end && *q >= '0' && *q <= '9') ||
            (*digits == '0' && q - digits > 1))
            return false;
        p = q;
        *value = qint64(double(negative ? -v : v));
        return true;
    }

    bool string(QString* out) {
        if (p == end || *p != '"')
            return false;
        ++p;
        // Plain ASCII up to the closing quote: the usual case.
        const char* q = p;
        while (q != end && *q != '"' && *q != '\\' && uchar(*q) >= 0x20 && uchar(*q) < 0x80)
            ++q;
        if (q != end && *q == '"') {
            *out = QString::fromLatin1(p, q - p);
            p = q + 1;
            return true;
        }
        QByteArray utf8;
        for (;;) {
            if (p == end)
                return false;
            const char c = *p++;
            if (c == '"')
                break;
            if (uchar(c) < 0x20)
                return false;
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            if (p == end)
                return false;
            switch (*p++) {
            case '"':
                utf8 += '"';
                break;
            case '\\':
                utf8 += '\\';
                break;
            case '/':
                utf8 += '/';
                break;
            case 'b':
                utf8 += '\b';
                break;
            case 'f':
                utf8 += '\f';
                break;
            case 'n':
                utf8 += '\n';
                break;
            case 'r':
                utf8 += '\r';
                break;
            case 't':
                utf8 += '\t';
                break;
            case 'u': {
                if (end - p < 4)
                    return false;
                bool ok = false;
                const uint code = QByteArray(p, 4).toUInt(&ok, 16);
                p += 4;
                if (!ok || QChar::isSurrogate(code))
                    return false; // pairs and strays are left to Qt's parser
                utf8 += QString(QChar(char16_t(code))).toUtf8();
                break;
            }
            default:
                return false;
            }
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        *out = decoder(utf8);
        return !decoder.hasError();
    }

    const char* p;
    const char* end;
    const QHash<QString, int>* knownPaths;
};

} // namespace

Manifest readManifest(const QString& path, const QString& dir) {
    return readManifest(path, dir, nullptr);
}

Manifest readManifest(const QString& path, const QString& dir,
                      const QHash<QString, int>* knownPaths) {
    Manifest manifest;
    if (path.isEmpty())
        return manifest;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return manifest;
    const QByteArray bytes = file.readAll();
    file.close();
    if (CanonicalReader(bytes, knownPaths).read(dir, &manifest)) {
        return manifest;
    }
    manifest.clear();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return manifest;
    const QJsonObject root = doc.object();
    if (comparableDir(root.value(QLatin1String("root")).toString()) != comparableDir(dir))
        return manifest;
    const QJsonArray entries = root.value(QLatin1String("entries")).toArray();
    manifest.reserve(entries.size());
    for (const QJsonValue& value : entries) {
        if (!value.isObject())
            continue;
        const QJsonObject obj = value.toObject();
        const QString relPath = obj.value(QLatin1String("path")).toString();
        const QString hash = obj.value(QLatin1String("sha256")).toString();
        if (relPath.isEmpty() || hash.isEmpty())
            continue;
        ManifestEntry entry;
        if (!toInt64(obj.value(QLatin1String("size")), &entry.size))
            entry.size = -1;
        if (!toInt64(obj.value(QLatin1String("mtime")), &entry.mtime))
            entry.mtime = 0;
        entry.sha256 = hash.toLatin1();
        manifest.insert(sharedKey(relPath, knownPaths), entry);
    }
    return manifest;
}

namespace {

// Qt's JSON string escaping: quote, backslash and control characters escaped (\uXXXX in lower-case
// hexadecimal where no short form exists), everything else as UTF-8, unpaired surrogates escaped.
void appendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const char16_t* src = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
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
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            const char32_t c = QChar::surrogateToUcs4(u, *src++);
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            out += "\\u";
            out += hex[(u >> 12) & 0xf];
            out += hex[(u >> 8) & 0xf];
            out += hex[(u >> 4) & 0xf];
            out += hex[u & 0xf];
        } else {
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        }
    }
    out += '"';
}

// Integers Qt writes without a fraction or exponent.
bool plainInteger(qint64 v) {
    return v > -(qint64(1) << 53) && v < (qint64(1) << 53);
}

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
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace

QByteArray manifestBytes(const QString& dir, const Manifest& manifest) {
    QList<QString> paths;
    paths.reserve(manifest.size());
    bool plain = true;
    for (auto it = manifest.cbegin(); it != manifest.cend(); ++it) {
        if (it->sha256.isEmpty())
            continue;
        paths.append(it.key());
        plain = plain && plainInteger(it->size) && plainInteger(it->mtime);
    }
    std::sort(paths.begin(), paths.end());
    if (paths.isEmpty() || !plain)
        return manifestBytesWithQt(dir, manifest, paths);
    // The same bytes as QJsonDocument::Indented, without building a document of every entry.
    qsizetype expected = 256 + QDir::toNativeSeparators(dir).size() * 3;
    for (const QString& path : std::as_const(paths))
        expected += 221 + path.size();
    QByteArray out;
    out.reserve(expected);
    out += "{\n    \"entries\": [\n";
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const ManifestEntry& entry = manifest[paths[i]];
        out += "        {\n            \"mtime\": ";
        out += QByteArray::number(entry.mtime);
        out += ",\n            \"path\": ";
        appendJsonString(out, paths[i]);
        out += ",\n            \"sha256\": ";
        appendJsonString(out, QString::fromLatin1(entry.sha256));
        out += ",\n            \"size\": ";
        out += QByteArray::number(entry.size);
        out += i + 1 < paths.size() ? "\n        },\n" : "\n        }\n";
    }
    out += "    ],\n    \"root\": ";
    appendJsonString(out, QDir::toNativeSeparators(dir));
    out += ",\n    \"schema\": 1\n}\n";
    return out;
}

QByteArray manifestBytesQt(const QString& dir, const Manifest& manifest) {
    QList<QString> paths;
    for (auto it = manifest.cbegin(); it != manifest.cend(); ++it)
        if (!it->sha256.isEmpty())
            paths.append(it.key());
    std::sort(paths.begin(), paths.end());
    return manifestBytesWithQt(dir, manifest, paths);
}

void writeManifest(const QString& path, const QString& dir, const Manifest& manifest) {
    if (path.isEmpty())
        return;
    const QByteArray bytes = manifestBytes(dir, manifest);
    {
        // A repeated analysis usually changes nothing; leave the file (and the disk) alone then.
        QFile existing(path);
        if (existing.size() == bytes.size() && existing.open(QIODevice::ReadOnly)) {
            constexpr qint64 kBlock = 256 * 1024;
            QByteArray block;
            qint64 at = 0;
            while (at < bytes.size()) {
                block = existing.read(kBlock);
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
    ensureDir(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

QByteArray cachedHash(const FileEntry& file, Manifest& manifest, const std::atomic_bool* cancelFlag,
                      bool* cancelled) {
    const auto it = manifest.constFind(file.relPath);
    if (it != manifest.constEnd() && it->size == file.size && it->mtime == file.mtime &&
        !it->sha256.isEmpty())
        return it->sha256;
    const QByteArray hash = hashFile(file.absPath, nullptr, cancelFlag);
    if (hash.isEmpty()) {
        if (cancelFlag && cancelFlag->load() && cancelled)
            *cancelled = true;
        return hash;
    }
    manifest.insert(file.relPath, ManifestEntry{file.size, file.mtime, hash});
    return hash;
}

QList<ManifestDrift> verifyManifest(const QString& baseDir, const QString& path, int* entryCount) {
    const Manifest manifest = readManifest(path, baseDir);
    if (entryCount)
        *entryCount = int(manifest.size());
    QList<ManifestDrift> drifts;
    const QDir base(baseDir);
    for (const QString& relPath : sortedPaths(manifest)) {
        const ManifestEntry& entry = manifest[relPath];
        // Times as the walk reads them, which is where the manifest's times come from.
        FileStatus status;
        if (!statPath(base.filePath(relPath), &status) || !status.exists || !status.isFile)
            drifts.append({relPath, QStringLiteral("文件缺失")});
        else if (status.size != entry.size)
            drifts.append({relPath, QStringLiteral("大小变化")});
        else if (status.mtimeMs != entry.mtime)
            drifts.append({relPath, QStringLiteral("修改时间变化")});
    }
    return drifts;
}
