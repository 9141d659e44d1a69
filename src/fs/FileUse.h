#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Which programs hold a file or run from a folder, and the texts for a file another program
// holds. A file the game has open cannot be replaced on Windows; the user can only close the
// program, so the message must name it.

struct RunningProgram {
    qint64 pid = 0;
    QString name; // file name of the program ("7DaysToDie.exe"), as the user knows it
    QString path; // that file, native separators
};

// Programs running from inside folder (this process left out): their executable lies there.
// Linux also counts a process whose command line starts a program there (a script run by its
// interpreter, a Windows game run by Wine or Proton), and a Wine process working in the folder.
QList<RunningProgram> programsRunningFrom(const QString& folder);

// Programs holding the file open, where the system can tell (Windows: the Restart Manager, and
// a program whose executable is the file; Linux: open descriptors, mappings and executables
// under /proc). Empty when none or unknown.
QList<RunningProgram> programsUsingFile(const QString& path);

enum class FsErrorKind {
    Other,
    Busy,      // another program holds the file: a second try after closing it can succeed
    LinkLimit, // the file has as many hard links as its file system allows (NTFS: 1023)
};

// Busy: a sharing or lock violation (Windows), ETXTBSY or EBUSY (POSIX), or access denied on a
// file that another program has open (path given). LinkLimit: ERROR_TOO_MANY_LINKS, EMLINK.
FsErrorKind fileErrorKind(quint32 code, const QString& path = QString());

// "GameAssembly.dll 正被 7DaysToDie.exe 使用" with every program found (names joined by "、"), or
// "GameAssembly.dll 正被另一个程序使用" when none could be named.
QString busyFileText(const QString& path);

// "已达 NTFS 硬链接数上限（1023）" on NTFS, else the same for the file system of path.
QString linkLimitText(const QString& path);

// The text for a failed operation on path: busyFileText for a busy file, linkLimitText at the
// link limit, systemErrorText else.
QString fileErrorText(const QString& path, quint32 code, FsErrorKind* kind = nullptr);

// "7DaysToDie.exe（进程 1234）" for each, joined by "、".
QString programListText(const QList<RunningProgram>& programs);
