// Processes behind a busy file or a folder in use, read from /proc (Linux). Other systems
// without /proc find none.

#include "fs/FsBackend.h"
#include "fs/posix/PosixPath.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// When encode refuses the text it leaves bytes untouched, so the result is empty and callers treat
// the path as one that does not exist.
QByteArray encoded(const QString& path) {
    QByteArray bytes;
    posixpath::encode(path, &bytes);
    return bytes;
}

QString decoded(const QByteArray& bytes) {
    return posixpath::decode(bytes.constData(), size_t(bytes.size()));
}

// realpath resolves links, "." and "..", and fails for a path that does not exist, which gives an
// empty result here. With a null buffer it allocates the text itself, so the copy is taken first
// and the original freed.
QByteArray canonical(const QByteArray& path) {
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return QByteArray();
    QByteArray out(resolved);
    std::free(resolved);
    return out;
}

QByteArray readLink(const QByteArray& path) {
    QByteArray buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.constData(), buffer.data(), size_t(buffer.size()));
    if (n <= 0)
        return QByteArray();
    // readlink writes no terminating NUL and returns the length, so the zero-filled buffer is cut
    // to the n bytes that count.
    buffer.truncate(n);
    // An unlinked executable reads "<path> (deleted)": it no longer is that path's file.
    if (buffer.endsWith(" (deleted)"))
        return QByteArray();
    return buffer;
}

QByteArray readSmallFile(const QByteArray& path) {
    FILE* file = std::fopen(path.constData(), "rb");
    if (!file)
        return QByteArray();
    QByteArray data;
    char chunk[4096];
    size_t n = 0;
    // Files under /proc report a size of zero, so reading goes on until fread returns nothing. The
    // loop also ends once 1 MiB is collected, which bounds the memory used.
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && data.size() < (1 << 20))
        data.append(chunk, qsizetype(n));
    std::fclose(file);
    return data;
}

QList<qint64> processIds() {
    QList<qint64> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    const qint64 self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        // strtoll gives 0 for a name such as "self", and the test on end refuses digits followed
        // by other text. This process is left out so that it does not report itself.
        if (pid > 0 && end && *end == '\0' && pid != self)
            pids.append(pid);
    }
    ::closedir(proc);
    return pids;
}

QByteArray procPath(qint64 pid, const char* what) {
    return "/proc/" + QByteArray::number(pid) + "/" + what;
}

QList<QByteArray> commandLine(qint64 pid) {
    // Arguments end in NUL, so "a\0b\0" splits into "a", "b" and an empty piece, which is dropped.
    // A kernel thread has no command line and gives an empty list, hence the checks before args[0]
    // is used.
    QList<QByteArray> args = readSmallFile(procPath(pid, "cmdline")).split('\0');
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args;
}

QByteArray fileName(const QByteArray& path) {
    // Both separators count because Wine arguments may be Windows paths. Without a separator cut
    // is -1 and mid(0) returns the whole text.
    const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

bool isWine(const QByteArray& exe) {
    const QByteArray name = fileName(exe);
    return name.startsWith("wine") && name != "wineserver";
}

// A Windows path Wine shows for a program: drive Z: is the Linux root.
QByteArray unixPathOf(const QByteArray& arg) {
    if (arg.size() > 3 && (arg[0] == 'Z' || arg[0] == 'z') && arg[1] == ':' &&
        (arg[2] == '\\' || arg[2] == '/')) {
        // "Z:\games\a.exe" becomes "/games/a.exe".
        QByteArray path = arg.mid(2);
        path.replace('\\', '/');
        return path;
    }
    return arg;
}

// The comparison is textual, so both paths must be canonical. The character after the prefix has
// to be a slash or the end: "/opt/app2" is not inside "/opt/app", while the folder itself is. "/"
// needs its own branch, since in "/usr" the character after the prefix is "u".
bool inside(const QByteArray& path, const QByteArray& folder) {
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (folder == "/")
        return path.startsWith('/');
    return path.startsWith(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// How the user knows the process: the program Wine runs, else its executable.
QString nameOf(const QByteArray& exe, const QList<QByteArray>& args) {
    // Wine shows the Windows program as the first argument, an interpreter its script second.
    for (qsizetype i = 0; i < std::min<qsizetype>(args.size(), 2); ++i) {
        if (!args[i].startsWith('-') && args[i].toLower().endsWith(".exe"))
            return decoded(fileName(args[i]));
    }
    // exe is empty when the link could not be read or the executable was deleted; the first
    // argument then supplies the name.
    if (!exe.isEmpty())
        return decoded(fileName(exe));
    return args.isEmpty() ? QString() : decoded(fileName(args[0]));
}

RunningProgram program(qint64 pid, const QByteArray& path) {
    RunningProgram p;
    p.pid = pid;
    p.path = decoded(path);
    p.name = decoded(fileName(path));
    return p;
}

// Inode numbers repeat across file systems, so the device must match too. Hard links to one file
// compare equal whatever their paths.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One of the process's open descriptors is the file.
bool holdsDescriptor(qint64 pid, const struct stat& file) {
    const QByteArray dirPath = procPath(pid, "fd");
    DIR* dir = ::opendir(dirPath.constData());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st;
        // stat follows the descriptor's link to the open file, so a file opened under another name
        // is still recognised.
        if (::stat((dirPath + "/" + entry->d_name).constData(), &st) == 0 && sameFile(st, file)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The file is mapped into the process (a loaded library).
bool mapsFile(qint64 pid, const struct stat& file) {
    const QByteArray maps = readSmallFile(procPath(pid, "maps"));
    // The spaces keep inode 12 from matching 123, and a miss here spares the line-by-line parse.
    const QByteArray inode = " " + QByteArray::number(quint64(file.st_ino)) + " ";
    return maps.contains(inode) && [&] {
        for (const QByteArray& line : maps.split('\n')) {
            // address perms offset dev inode path
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 6 && fields[4].toULongLong() == quint64(file.st_ino) &&
                fields[5].startsWith('/')) {
                struct stat st;
                if (::stat(fields[5].constData(), &st) == 0 && sameFile(st, file))
                    return true;
            }
        }
        return false;
    }();
}

} // namespace

namespace fsbackend {

ErrorClass errorClass(quint32 code) {
    if (code == ETXTBSY || code == EBUSY)
        return ErrorClass::Busy;
    if (code == EMLINK)
        return ErrorClass::LinkLimit;
    // Being open never makes a rename or delete fail here: EACCES and EPERM mean what they say.
    return ErrorClass::Other;
}

bool isOpenElsewhere(const QString&) {
    return false; // POSIX has no sharing modes: being open never stops a rename or delete
}

QList<RunningProgram> programsRunningFrom(const QString& folder) {
    QList<RunningProgram> found;
    // The exe and cwd links in /proc hold resolved paths, so the folder must be canonical before
    // the prefix test in inside can match.
    const QByteArray root = canonical(encoded(folder));
    if (root.isEmpty())
        return found;
    for (const qint64 pid : processIds()) {
        const QByteArray exe = readLink(procPath(pid, "exe"));
        if (inside(exe, root)) {
            found.append(program(pid, exe));
            continue;
        }
        // An interpreter or Wine names the program it runs in its first arguments.
        const QList<QByteArray> args = commandLine(pid);
        bool matched = false;
        for (qsizetype i = 0; i < std::min<qsizetype>(args.size(), 4) && !matched; ++i) {
            if (args[i].startsWith('-'))
                continue;
            const QByteArray path = canonical(unixPathOf(args[i]));
            struct stat st;
            // A data file passed as an argument does not count: "notes.txt" with mode 0644 is
            // skipped, while "run.sh" with 0755 is reported. The ".exe" test is there because a
            // Windows program needs no execute bit to run under Wine.
            if (inside(path, root) && ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                ((st.st_mode & 0111) || path.toLower().endsWith(".exe"))) {
                found.append(program(pid, path));
                matched = true;
            }
        }
        // Last resort for Wine, whose arguments may hold a bare program name that no path check
        // can place: the working directory decides instead.
        if (!matched && isWine(exe) && inside(readLink(procPath(pid, "cwd")), root)) {
            RunningProgram p;
            p.pid = pid;
            p.name = nameOf(exe, args);
            p.path = args.isEmpty() ? decoded(exe) : decoded(args[0]);
            found.append(p);
        }
    }
    return found;
}

QList<RunningProgram> programsUsingFile(const QString& path) {
    QList<RunningProgram> found;
    struct stat file;
    const QByteArray bytes = encoded(path);
    if (bytes.isEmpty() || ::stat(bytes.constData(), &file) != 0)
        return found;
    for (const qint64 pid : processIds()) {
        const QByteArray exe = readLink(procPath(pid, "exe"));
        struct stat st;
        const bool isExe =
            !exe.isEmpty() && ::stat(exe.constData(), &st) == 0 && sameFile(st, file);
        // The tests short-circuit, so descriptors are walked only when the executable differs, and
        // the maps only when no descriptor matches. Each process is added at most once.
        if (isExe || holdsDescriptor(pid, file) || mapsFile(pid, file)) {
            RunningProgram p;
            p.pid = pid;
            p.name = nameOf(exe, commandLine(pid));
            p.path = decoded(exe);
            found.append(p);
        }
    }
    return found;
}

} // namespace fsbackend
