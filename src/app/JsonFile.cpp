#include "app/JsonFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>

JsonFileStatus readJsonObjectFile(const QString& path, QJsonObject* object, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return JsonFileStatus::OpenFailed;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *reason = parseError.errorString();
        return JsonFileStatus::FormatFailed;
    }
    if (!document.isObject()) {
        // Well-formed but the wrong shape: the parser has no error text to quote.
        *reason = QStringLiteral("顶层不是 JSON 对象");
        return JsonFileStatus::FormatFailed;
    }
    *object = document.object();
    return JsonFileStatus::Ok;
}

JsonFileStatus writeJsonObjectFile(const QString& path, const QJsonObject& object,
                                   QString* reason) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *reason = file.errorString();
        return JsonFileStatus::OpenFailed;
    }
    // Qt 6.4 commits a truncated file when the buffered write fails part-way (file size limit,
    // full disk), so the write is checked and flushed here; the destructor drops the temporary.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size()) {
        const int code = errno;
        *reason = file.errorString();
#ifndef Q_OS_WIN
        // Qt 6.4 reports a failed flush as "Unknown error"; the system's reason is more useful.
        if (code != 0)
            *reason = qt_error_string(code);
#endif
        file.cancelWriting();
        return JsonFileStatus::CommitFailed;
    }
    if (!file.commit()) {
        *reason = file.errorString();
        return JsonFileStatus::CommitFailed;
    }
    return JsonFileStatus::Ok;
}
