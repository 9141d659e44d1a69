#pragma once

#include <QString>
#include <QtGlobal>

// Application identity, data folder, directory creation and the application log.

inline constexpr char kOrganizationName[] = "Vexlowmere";
inline constexpr char kApplicationName[] = "Quillborne";
inline constexpr char kApplicationVersion[] = "0.1";

// Sets organization, application name and version (in that order) on the application object.
// Call right after constructing it, before anything reads QStandardPaths.
void setApplicationIdentity();

// The per-user data folder, native separators, computed afresh each call; not created.
// With APPDATA set: APPDATA + separator + "Vexlowmere" (backslash on Windows, "/" elsewhere,
// where a backslash would be part of a file name). Otherwise Qt's AppDataLocation.
QString appDataDir();

// appDataDir() + "logs", native separators: the application log and the game's launch logs.
// Empty when there is no data folder.
QString appLogsDir();

// Creates the directory and all missing parents; true when it exists afterwards. On failure the
// error (if given) is "路径为空" or "无法创建目录：%1"; on success it is left untouched.
bool ensureDir(const QString& path, QString* error = nullptr);

// Qt message handler: appends "[time] message\n" to logs/app.log in the data folder and echoes
// the message to standard error. Serialised by its own mutex; safe from any thread.
void appLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
