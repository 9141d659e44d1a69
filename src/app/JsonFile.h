#pragma once

#include <QJsonObject>
#include <QString>

// Whole-file JSON objects as the settings and the library store them: read in one piece,
// written indented (sorted keys, four spaces, final line feed) through QSaveFile.

// A writer never overwrites what it has not seen: this process remembers what it last read from
// (or wrote to) each file, and a write finding other bytes there refuses, so that a second
// running copy's or an editor's change is not lost. A file never read is written freely.

// Reads the file's top-level object. On failure the error (if given) is readFailedPrefix or
// formatFailedPrefix (not JSON, or no object at the top), followed by the file's or the
// parser's reason.
bool readJsonObjectFile(const QString& path, QJsonObject* object, const QString& readFailedPrefix,
                        const QString& formatFailedPrefix, QString* error);
// Writes the object atomically; on failure the previous file is untouched and the error (if
// given) is openFailedPrefix or commitFailedPrefix (write or commit failed, or the file changed
// since it was read), followed by the writer's reason.
bool writeJsonObjectFile(const QString& path, const QJsonObject& object,
                         const QString& openFailedPrefix, const QString& commitFailedPrefix,
                         QString* error);

// Remembers the file's present state (its bytes, or that there is none) as read, for a reader
// that found nothing to parse.
void noteJsonFileSeen(const QString& path);

// Member readers: the member's value only when it has that JSON type, else the fallback.
QString jsonString(const QJsonObject& object, const QString& key, const QString& fallback = {});
bool jsonBool(const QJsonObject& object, const QString& key, bool fallback);
