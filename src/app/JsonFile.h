#pragma once

#include <QJsonObject>
#include <QString>

// Whole-file JSON objects as the settings, the library and the manifests store them: read in
// one piece, written indented (sorted keys, four spaces, final line feed) through QSaveFile.
// Callers wrap `reason` into their own message.

enum class JsonFileStatus {
    Ok,
    OpenFailed,   // reading: cannot open; writing: QSaveFile cannot open (old file untouched)
    FormatFailed, // reading: not JSON, or top level not an object
    CommitFailed, // writing: write or commit failed (old file untouched)
};

// On failure `reason` is the file's or the parser's error text.
JsonFileStatus readJsonObjectFile(const QString& path, QJsonObject* object, QString* reason);
JsonFileStatus writeJsonObjectFile(const QString& path, const QJsonObject& object, QString* reason);
