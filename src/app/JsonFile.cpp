#include "app/JsonFile.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QSaveFile>
#include <QThread>

#include <cerrno>

namespace {

bool failWith(QString* error, const QString& prefix, const QString& reason) {
    if (error)
        *error = prefix + reason;
    return false;
}

// Per file: the bytes last read or written here (a null array for "no file"), and why the last
// read could not use them.
struct Seen {
    QByteArray bytes;
    QString damage;
};

QMutex seenMutex;
QHash<QString, Seen>& seenFiles() {
    static QHash<QString, Seen> files;
    return files;
}

QString seenKey(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// What stands at the path now: nothing (null bytes), a regular file's bytes (empty but not null
// when empty), or something that cannot be read as one (false, with the reason).
bool currentBytes(const QString& path, QByteArray* bytes, QString* reason) {
    QFile file;
    bool missing = false;
    if (!openRegularFile(path, &file, reason, &missing)) {
        if (!missing)
            return false;
        *bytes = QByteArray();
        return true;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    if (bytes->isNull())
        *bytes = QByteArray("");
    return true;
}

void remember(const QString& path, const QByteArray& bytes, const QString& damage = QString()) {
    QMutexLocker lock(&seenMutex);
    seenFiles().insert(seenKey(path), Seen{bytes, damage});
}

} // namespace

void noteJsonFileSeen(const QString& path) {
    QByteArray bytes;
    QString reason;
    if (currentBytes(path, &bytes, &reason))
        remember(path, bytes);
    else
        remember(path, QByteArray(), reason);
}

void noteJsonFileDamaged(const QString& path, const QString& reason) {
    QMutexLocker lock(&seenMutex);
    seenFiles()[seenKey(path)].damage = reason;
}

QString jsonFileDamage(const QString& path) {
    QMutexLocker lock(&seenMutex);
    return seenFiles().value(seenKey(path)).damage;
}

bool jsonFileChangedSinceSeen(const QString& path) {
    Seen seen;
    {
        QMutexLocker lock(&seenMutex);
        const auto found = seenFiles().constFind(seenKey(path));
        if (found == seenFiles().constEnd())
            return false;
        seen = *found;
    }
    QByteArray now;
    QString reason;
    if (!currentBytes(path, &now, &reason))
        return true;
    return now.isNull() != seen.bytes.isNull() || now != seen.bytes;
}

bool readJsonObjectFile(const QString& path, QJsonObject* object, const JsonFileTexts& texts,
                        QString* error) {
    QString reason;
    QByteArray bytes;
    // A pipe or device is refused at once: reading one would wait and hang the start-up.
    if (!currentBytes(path, &bytes, &reason) || bytes.isNull()) {
        if (bytes.isNull() && reason.isEmpty())
            reason = systemErrorText(ENOENT);
        remember(path, QByteArray(), texts.readFailed + reason);
        return failWith(error, texts.readFailed, reason);
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        reason = QStringLiteral("%1（第 %2 字节处）")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        remember(path, bytes, texts.formatFailed + reason);
        return failWith(error, texts.formatFailed, reason);
    }
    if (!document.isObject()) {
        // Well-formed but the wrong shape: the parser has no error text to quote.
        reason = QStringLiteral("顶层不是 JSON 对象");
        remember(path, bytes, texts.formatFailed + reason);
        return failWith(error, texts.formatFailed, reason);
    }
    remember(path, bytes);
    *object = document.object();
    return true;
}

namespace {

bool writeJsonBytesOnce(const QString& path, const QByteArray& bytes, const JsonFileTexts& texts,
                        QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(error, texts.openFailed, file.errorString());
    // Qt 6.4 commits a truncated file when the buffered write fails part-way (file size limit,
    // full disk), so the write is checked and flushed here; the destructor drops the temporary.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size()) {
        const int code = errno;
        QString reason = file.errorString();
        Q_UNUSED(code);
#ifndef Q_OS_WIN
        // Qt 6.4 reports a failed flush as "Unknown error"; the system's reason is more useful.
        if (code != 0)
            reason = qt_error_string(code);
#endif
        file.cancelWriting();
        return failWith(error, texts.commitFailed, reason);
    }
    if (!file.commit())
        return failWith(error, texts.commitFailed, file.errorString());
    remember(path, bytes);
    return true;
}

// Whether the file may be replaced now: not damaged, still a regular file (or none), and, when
// it was read here, holding the bytes read. A target that cannot be read any more is a write
// failure; only other bytes are somebody else's change.
bool mayReplace(const QString& path, const JsonFileTexts& texts, QString* error) {
    QMutexLocker lock(&seenMutex);
    const auto seen = seenFiles().constFind(seenKey(path));
    const bool known = seen != seenFiles().constEnd();
    if (known && !seen->damage.isEmpty())
        return failWith(error, texts.commitFailed,
                        QStringLiteral("该文件上次读取时无法使用（%1），为免丢失其中的内容未覆盖；"
                                       "请修复后按 F5 重新读取，或选择“%2”")
                            .arg(seen->damage, texts.setAside));
    QByteArray now;
    QString reason;
    if (!currentBytes(path, &now, &reason))
        return failWith(error, texts.openFailed, reason);
    // A file gone since is no change to lose; one that appeared or holds other bytes is.
    if (known && !now.isNull() && (seen->bytes.isNull() || now != seen->bytes))
        return failWith(error, texts.commitFailed,
                        QStringLiteral("文件在读取后已被改动（可能是另一个正在运行的 "
                                       "Quillborne），为免丢失改动未覆盖；请按 F5 重新读取后再改"));
    return true;
}

} // namespace

bool writeJsonObjectFile(const QString& path, const QJsonObject& object, const JsonFileTexts& texts,
                         QString* error) {
    if (!mayReplace(path, texts, error))
        return false;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
#ifdef Q_OS_WIN
    // Windows refuses to replace a file that someone holds open without delete sharing (Qt's own
    // readers, a virus scanner, the indexer) for as long as they hold it: try again for about
    // two seconds before reporting.
    static constexpr unsigned long waitsMs[] = {20, 50, 100, 200, 300, 400, 450, 500};
    for (unsigned long waitMs : waitsMs) {
        if (writeJsonBytesOnce(path, bytes, texts, error))
            return true;
        QThread::msleep(waitMs);
    }
#endif
    return writeJsonBytesOnce(path, bytes, texts, error);
}

bool setJsonFileAside(const QString& path, QString* keptAs, QString* error) {
    if (keptAs)
        keptAs->clear();
    if (entryExists(path)) {
        const QString base = path + QStringLiteral(".damaged-") + timestampNow();
        QString target = base;
        for (int n = 2; entryExists(target); ++n)
            target = base + QStringLiteral("-%1").arg(n);
        quint32 code = 0;
        if (!renameEntry(path, target, &code)) {
            if (error)
                *error = QStringLiteral("无法将 %1 改名为 %2：%3")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(target),
                                  systemErrorText(code));
            return false;
        }
        if (keptAs)
            *keptAs = QDir::toNativeSeparators(target);
    }
    remember(path, QByteArray());
    return true;
}

QString jsonString(const QJsonObject& object, const QString& key, const QString& fallback) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

bool jsonBool(const QJsonObject& object, const QString& key, bool fallback) {
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}
