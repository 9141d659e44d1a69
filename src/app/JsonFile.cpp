#include "app/JsonFile.h"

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

// Per file: the bytes last read or written here; a null array for "no file".
QMutex seenMutex;
QHash<QString, QByteArray>& seenFiles() {
    static QHash<QString, QByteArray> files;
    return files;
}

QString seenKey(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The file's bytes now; a null array when there is none, an empty non-null one when empty.
bool currentBytes(const QString& path, QByteArray* bytes) {
    if (!QFileInfo::exists(path)) {
        *bytes = QByteArray();
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    if (bytes->isNull())
        *bytes = QByteArray("");
    return true;
}

void remember(const QString& path, const QByteArray& bytes) {
    QMutexLocker lock(&seenMutex);
    seenFiles().insert(seenKey(path), bytes);
}

} // namespace

void noteJsonFileSeen(const QString& path) {
    QByteArray bytes;
    if (currentBytes(path, &bytes))
        remember(path, bytes);
}

bool readJsonObjectFile(const QString& path, QJsonObject* object, const QString& readFailedPrefix,
                        const QString& formatFailedPrefix, QString* error) {
    // Opening a pipe or device would wait for a writer and hang the start-up.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir())
        return failWith(error, readFailedPrefix, QStringLiteral("不是普通文件"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(error, readFailedPrefix, file.errorString());
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray("");
    remember(path, bytes);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failWith(error, formatFailedPrefix, parseError.errorString());
    if (!document.isObject()) {
        // Well-formed but the wrong shape: the parser has no error text to quote.
        return failWith(error, formatFailedPrefix, QStringLiteral("顶层不是 JSON 对象"));
    }
    *object = document.object();
    return true;
}

namespace {

bool writeJsonBytesOnce(const QString& path, const QJsonObject& object,
                        const QString& openFailedPrefix, const QString& commitFailedPrefix,
                        QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(error, openFailedPrefix, file.errorString());
    // Qt 6.4 commits a truncated file when the buffered write fails part-way (file size limit,
    // full disk), so the write is checked and flushed here; the destructor drops the temporary.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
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
        return failWith(error, commitFailedPrefix, reason);
    }
    if (!file.commit())
        return failWith(error, commitFailedPrefix, file.errorString());
    remember(path, bytes);
    return true;
}

} // namespace

bool writeJsonObjectFile(const QString& path, const QJsonObject& object,
                         const QString& openFailedPrefix, const QString& commitFailedPrefix,
                         QString* error) {
    {
        QMutexLocker lock(&seenMutex);
        const auto seen = seenFiles().constFind(seenKey(path));
        QByteArray now;
        // A file gone since is no change to lose; one that appeared or holds other bytes is.
        if (seen != seenFiles().constEnd() &&
            (!currentBytes(path, &now) || (!now.isNull() && (seen->isNull() || now != *seen))))
            return failWith(error, commitFailedPrefix,
                            QStringLiteral("文件在读取后已被改动（可能是另一个正在运行的 "
                                           "Quillborne），为免丢失改动未覆盖"));
    }
#ifdef Q_OS_WIN
    // Windows refuses to replace a file that someone holds open without delete sharing (Qt's own
    // readers, a virus scanner, the indexer) for as long as they hold it: try again for about
    // two seconds before reporting.
    static constexpr unsigned long waitsMs[] = {20, 50, 100, 200, 300, 400, 450, 500};
    for (unsigned long waitMs : waitsMs) {
        if (writeJsonBytesOnce(path, object, openFailedPrefix, commitFailedPrefix, error))
            return true;
        QThread::msleep(waitMs);
    }
#endif
    return writeJsonBytesOnce(path, object, openFailedPrefix, commitFailedPrefix, error);
}

QString jsonString(const QJsonObject& object, const QString& key, const QString& fallback) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

bool jsonBool(const QJsonObject& object, const QString& key, bool fallback) {
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}
