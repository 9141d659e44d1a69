#pragma once

#include <QJsonObject>
#include <QString>

// Whole-file JSON objects as the settings and the library store them: read in one piece,
// written indented (sorted keys, four spaces, final line feed) through QSaveFile.

// A writer never overwrites what it has not seen: this process remembers what it last read from
// (or wrote to) each file, and a write finding other bytes there refuses, so that a second
// running copy's or an editor's change is not lost. A file never read is written freely. A file
// whose last read could not use it (unreadable, not JSON, not an object) is damaged: it is
// never written over until it is read again successfully or set aside.

// The texts of one kind of file; each prefix is followed by the reason.
struct JsonFileTexts {
    QString readFailed;   // e.g. "无法读取配置 <path>："
    QString formatFailed; // not JSON, or no object at the top
    QString openFailed;   // the writer cannot be opened, or the target is no longer a file
    QString commitFailed; // write or commit failed, or the file is changed or damaged
    QString setAside;     // the window's choice that sets a damaged file aside
};

// Reads the file's top-level object. On failure the error (if given) is readFailed or
// formatFailed followed by the file's or the parser's reason, and the file counts as damaged.
bool readJsonObjectFile(const QString& path, QJsonObject* object, const JsonFileTexts& texts,
                        QString* error);
// Writes the object atomically; on failure the previous file is untouched and the error (if
// given) says why: openFailed when the writer cannot be opened or the target is no longer a
// regular file (a folder now, unreadable), commitFailed when the write or commit fails, when
// the file's bytes changed since they were read, or when the file is damaged.
bool writeJsonObjectFile(const QString& path, const QJsonObject& object, const JsonFileTexts& texts,
                         QString* error);

// Remembers the file's present state (its bytes, or that there is none) as read, for a reader
// that found nothing to parse.
void noteJsonFileSeen(const QString& path);
// For a reader that parsed the file but cannot use its content: the file counts as damaged.
void noteJsonFileDamaged(const QString& path, const QString& reason);
// Why the file's last read could not use it (the read error as given to the reader); empty
// when it is not damaged.
QString jsonFileDamage(const QString& path);
// The bytes there are not those last read or written here (another program changed it, or
// it appeared or went away); false for a file never read.
bool jsonFileChangedSinceSeen(const QString& path);
// Renames a damaged (or any) file to "<name>.damaged-yyyyMMdd_HHmmss" beside it and remembers
// that there is none now, so that a fresh file may be written. *keptAs is the new path.
bool setJsonFileAside(const QString& path, QString* keptAs, QString* error);

// Member readers: the member's value only when it has that JSON type, else the fallback.
QString jsonString(const QJsonObject& object, const QString& key, const QString& fallback = {});
bool jsonBool(const QJsonObject& object, const QString& key, bool fallback);
