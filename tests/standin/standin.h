#pragma once

// Installs the stand-in game (tests/standin/7DaysToDie.sh, a POSIX sh script) as
// "7DaysToDie.exe" (or as the native build's "7DaysToDie.x86_64") into a fixture folder, and
// reads back what it recorded; likewise the stand-in Proton (tests/standin/proton.sh).
// Header-only: include it as "../standin/standin.h" from any test folder; no CMake change is
// needed. The scripts' own headers describe their behaviour and "standin.conf".

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#endif

struct StandInScript {
    QString version = QStringLiteral("V 1.4 (b8)");         // printed after "Version:"
    QString compatibilityVersion = QStringLiteral("V 1.4"); // after "Compatibility Version:"
    QString userDataFolder; // "UserDataFolder:"; empty: $HOME/.local/share/7DaysToDie
    // Answer to -LoadSaveGame=true: auto, found, new, missing, archived, failed, unsupported, none
    QString load = QStringLiteral("auto");
    bool worldMismatch = false; // also log "Loaded world file from different version"
    int stepMs = 150;           // pause between log lines
    int lingerMs = 0;           // pause before exiting
    int exitCode = 0;
    // A file (relative to the game folder) the stand-in keeps open while it runs, without
    // delete or write sharing on Windows; it writes "standin.holding" once it holds it.
    QString hold;
    // File name the script is installed under: "7DaysToDie.exe", or "7DaysToDie.x86_64" for a
    // native Linux build.
    QString executable = QStringLiteral("7DaysToDie.exe");
};

inline QString standInScriptPath() {
#ifdef QUILL_STANDIN_SCRIPT
    return QStringLiteral(QUILL_STANDIN_SCRIPT);
#else
    return QFileInfo(QString::fromUtf8(__FILE__))
        .absoluteDir()
        .filePath(QStringLiteral("7DaysToDie.sh"));
#endif
}

// (Re)writes "standin.conf" in gameDir.
inline bool writeStandInConfig(const QString& gameDir, const StandInScript& s) {
    QString text;
    text += QStringLiteral("VERSION=%1\n").arg(s.version);
    text += QStringLiteral("COMPAT=%1\n").arg(s.compatibilityVersion);
    if (!s.userDataFolder.isEmpty())
        text += QStringLiteral("USERDATA=%1\n").arg(s.userDataFolder);
    text += QStringLiteral("LOAD=%1\n").arg(s.load);
    text += QStringLiteral("MISMATCH=%1\n").arg(s.worldMismatch ? 1 : 0);
    text += QStringLiteral("STEP_MS=%1\n").arg(s.stepMs);
    text += QStringLiteral("LINGER_MS=%1\n").arg(s.lingerMs);
    text += QStringLiteral("EXIT=%1\n").arg(s.exitCode);
    if (!s.hold.isEmpty())
        text += QStringLiteral("HOLD=%1\n").arg(s.hold);
    QFile conf(QDir(gameDir).filePath(QStringLiteral("standin.conf")));
    return conf.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           conf.write(text.toUtf8()) == text.toUtf8().size();
}

// The lines of a file a stand-in wrote, one entry each; empty when there is none.
inline QStringList recordedLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Copies a script to target with the execute bits set.
inline bool installScript(const QString& script, const QString& target) {
    QFile source(script);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray body = source.readAll();
    QFile exe(target);
    if (!exe.open(QIODevice::WriteOnly | QIODevice::Truncate) || exe.write(body) != body.size())
        return false;
    exe.close();
    return exe.setPermissions(exe.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                              QFileDevice::ExeOther);
}

// Makes gameDir a complete game folder: the stand-in as executable `script.executable`, empty
// "7DaysToDie_Data" and "Data" folders, and "standin.conf" from the script settings.
inline bool installStandInGame(const QString& gameDir, const StandInScript& script = {}) {
    QDir dir(gameDir);
    if (!dir.mkpath(QStringLiteral("7DaysToDie_Data")) || !dir.mkpath(QStringLiteral("Data")))
        return false;
#if defined(Q_OS_WIN) && defined(QUILL_STANDIN_EXE)
    // The Windows program of the same behaviour (tests/standin/standin_game.cpp).
    const QString program = QStringLiteral(QUILL_STANDIN_EXE);
#else
    const QString program = standInScriptPath();
#endif
    return installScript(program, dir.filePath(script.executable)) &&
           writeStandInConfig(gameDir, script);
}

// Starts the installed stand-in from its folder, as the player starts the game; its PID, or 0.
// With script.hold set, returns once the stand-in holds that file (at most 20 s).
inline qint64 startStandIn(const QString& gameDir, const StandInScript& script = {}) {
    const QString holding = QDir(gameDir).filePath(QStringLiteral("standin.holding"));
    QFile::remove(holding);
    QProcess process;
    process.setProgram(QDir(gameDir).filePath(script.executable));
    process.setWorkingDirectory(gameDir);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return 0;
    for (int waited = 0; !script.hold.isEmpty() && waited < 20000; waited += 20) {
        if (QFileInfo::exists(holding))
            break;
        QThread::msleep(20);
    }
    return pid;
}

// A Windows build for the stand-in Proton: "7DaysToDie.exe" holds only a Windows executable's
// first bytes (the launcher hands it to Wine or Proton), and the stand-in game, as
// "standin-game.sh" beside it, is what the stand-in Proton runs in its place.
inline bool installWindowsStandInGame(const QString& gameDir, StandInScript script = {}) {
    script.executable = QStringLiteral("standin-game.sh");
    if (!installStandInGame(gameDir, script))
        return false;
    QFile exe(QDir(gameDir).filePath(QStringLiteral("7DaysToDie.exe")));
    const QByteArray pe = QByteArray("MZ\x90\x00", 4) + QByteArray(60, '\0');
    return exe.open(QIODevice::WriteOnly | QIODevice::Truncate) && exe.write(pe) == pe.size();
}

// Installs the stand-in Proton as "proton" in dir; returns the script's path or empty.
inline QString installFakeProton(const QString& dir) {
    const QString target = QDir(dir).filePath(QStringLiteral("proton"));
    const QString source =
        QFileInfo(standInScriptPath()).absoluteDir().filePath(QStringLiteral("proton.sh"));
    return QDir().mkpath(dir) && installScript(source, target) ? target : QString();
}

// What the stand-in Proton in dir recorded: its arguments ("args") or environment ("env"), one
// entry a line.
inline QStringList fakeProtonRecord(const QString& dir, const QString& what) {
    return recordedLines(QDir(dir).filePath(QStringLiteral("proton.") + what));
}

// The arguments the stand-in received, as it recorded them beside its log.
inline QStringList standInArguments(const QString& logPath) {
    return recordedLines(logPath + QStringLiteral(".args"));
}

#ifdef Q_OS_LINUX
// Makes detached grandchildren (the started game) children of this test process once their
// launcher exits, so waitForProcessExit can reap them. Call before launching.
inline void adoptDetachedProcesses() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// True once the process has ended (reaped here, gone, or a zombie of someone else).
inline bool processEnded(qint64 pid) {
    int status = 0;
    const pid_t r = waitpid(pid_t(pid), &status, WNOHANG);
    if (r == pid_t(pid))
        return true;
    if (r == 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// Waits for the process to end; after timeoutMs kills exactly that PID and reaps it.
inline bool waitForProcessExit(qint64 pid, int timeoutMs) {
    if (pid <= 0)
        return true;
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (processEnded(pid))
            return true;
        QThread::msleep(20);
    }
    kill(pid_t(pid), SIGKILL);
    for (int i = 0; i < 100 && !processEnded(pid); ++i)
        QThread::msleep(20);
    return false;
}
#elif defined(Q_OS_WIN)
// Waits for the process to end; after timeoutMs ends exactly that PID.
inline bool waitForProcessExit(qint64 pid, int timeoutMs) {
    if (pid <= 0)
        return true;
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process)
        return true; // gone already
    const bool ended = WaitForSingleObject(process, DWORD(timeoutMs)) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 2000);
    }
    CloseHandle(process);
    return ended;
}
#else
// The stand-in is a shell script or a Windows program; tests using it skip on other systems.
inline bool waitForProcessExit(qint64, int) {
    return true;
}
#endif

// Ends a stand-in started by startStandIn: on Linux its whole process group (the script and the
// sleep it waits in; the detached start gave them a session of their own), on Windows that PID.
inline void stopStandIn(qint64 pid) {
    if (pid <= 0)
        return;
#ifdef Q_OS_LINUX
    const pid_t group = getpgid(pid_t(pid));
    if (group > 1 && group != getpgrp())
        kill(-group, SIGKILL);
#endif
    waitForProcessExit(pid, 0);
}
