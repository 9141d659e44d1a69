#pragma once

// Fixtures shared by the save-command and launch tests (on top of UiFixtures.h): saves with a
// version header, a window set up on them, and the started stand-in games.

#include "../saves/SaveFixtures.h"
#include "../standin/standin.h"
#include "ScriptedDialogs.h"
#include "UiFixtures.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first
#include <tlhelp32.h>
#endif
#include <QStatusBar>
#include <QTableView>

namespace fixture {

using SaveFixtures::ttwHeader;
using UiFixtures::makeGameDir;
using UiFixtures::readAll;
using UiFixtures::selectVersion;
using UiFixtures::version;
using UiFixtures::writeFile;

// A save naming `version` in its "main.ttw" (empty: no readable version) and `initial` in its
// backup when given, plus one region file. Returns dir.
inline QString makeSave(const QString& dir, const QString& version,
                        const QString& initial = QString()) {
    SaveFixtures::makeSave(dir, version.toLatin1(), QDateTime(), initial.toLatin1());
    writeFile(dir + QStringLiteral("/Region/r.0.0.7rg"), QByteArray("region of ") + dir.toUtf8());
    return dir;
}

inline QString makeWorld(const QString& dir) {
    writeFile(dir + QStringLiteral("/main.ttw"), ttwHeader("V1.4"));
    writeFile(dir + QStringLiteral("/map_info.xml"), QByteArray("<map/>"));
    return dir;
}

// Lets the window's start-up timer run while the library is still empty (no statistics scan),
// then installs the given state and refreshes. The window is not shown, so no renaming offer
// comes in between.
inline void setUp(MainWindow& window, const AppConfig& config, const VersionLibrary& library) {
    UiFixtures::install(window, config, library);
}

using UiFixtures::rowOf;

// Selects the save row showing saveName (column 1); false when there is none.
inline bool selectSave(MainWindow& window, const QString& saveName) {
    QTableView* table = UiFixtures::saveTable(window);
    const int row = rowOf(table, 1, saveName);
    if (row < 0)
        return false;
    UiFixtures::clickRow(table, row);
    return UiFixtures::selectedSave(window) == row;
}

inline Prompt lastPrompt(const ScriptedDialogs& dialogs) {
    return dialogs.prompts.isEmpty() ? Prompt() : dialogs.prompts.last();
}

// The log path named by the window's "已启动 %1；日志：%2" status message, or empty.
inline QString launchedLogPath(MainWindow& window) {
    const QString message = window.statusBar()->currentMessage();
    const QString marker = QStringLiteral("；日志：");
    const qsizetype at = message.indexOf(marker);
    return message.startsWith(QStringLiteral("已启动 ")) && at > 0 ? message.mid(at + marker.size())
                                                                   : QString();
}

#ifdef Q_OS_LINUX
// Processes whose parent is this test process: the started games once their launcher has
// exited (see adoptDetachedProcesses). Nothing else here starts processes.
inline QList<qint64> childProcesses() {
    QList<qint64> children;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self.toLatin1())
            children.append(pid);
    }
    return children;
}

// Waits for every started game to end by itself (killing that PID only after timeoutMs);
// true when none had to be killed.
inline bool reapStartedGames(int timeoutMs = 60000) {
    bool allExited = true;
    for (qint64 pid : childProcesses())
        allExited = waitForProcessExit(pid, timeoutMs) && allExited;
    return allExited;
}
#elif defined(Q_OS_WIN)
inline void adoptDetachedProcesses() {}
// Processes whose parent is this test process: the started games.
inline QList<qint64> childProcesses() {
    QList<qint64> children;
    const DWORD self = GetCurrentProcessId();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == self)
            children.append(qint64(entry.th32ProcessID));
    }
    CloseHandle(snapshot);
    return children;
}
inline bool reapStartedGames(int timeoutMs = 60000) {
    bool allExited = true;
    for (qint64 pid : childProcesses())
        allExited = waitForProcessExit(pid, timeoutMs) && allExited;
    return allExited;
}
#else
// The stand-in game is a POSIX sh script or a Windows program; the tests that start it skip
// elsewhere.
inline void adoptDetachedProcesses() {}
inline QList<qint64> childProcesses() {
    return {};
}
inline bool reapStartedGames(int = 0) {
    return true;
}
#endif

} // namespace fixture
