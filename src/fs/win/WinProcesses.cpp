// Processes behind a busy file or a folder in use: the Restart Manager for open files, the
// process list (Toolhelp) for executables.

#include "fs/FsBackend.h"
#include "fs/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <restartmanager.h>
#include <tlhelp32.h>

#include <vector>

namespace {

// Comparable form of a Windows path: absolute, '/' separators, no long-path prefix.
QString plainPath(QString path) {
    // The UNC form must be tested first, because it also begins with the shorter prefix.
    // "\\?\UNC\srv\share" loses eight characters and gets two backslashes back, giving
    // "\\srv\share"; the second branch would leave "UNC\srv\share", which reads as a relative
    // path.
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
        path = QStringLiteral("\\\\") + path.mid(8);
    else if (path.startsWith(QLatin1String("\\\\?\\")))
        path = path.mid(4);
    return QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(path)));
}

// True when path is the folder itself or lies beneath it. The comparison is purely textual, so
// both arguments must already have gone through plainPath.
bool inside(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (!path.startsWith(folder, Qt::CaseInsensitive))
        return false;
    // A matching prefix is not enough: "C:/Games2/a.exe" starts with "C:/Games" but is not in it,
    // so the next character must be a separator. A drive root such as "C:/" already ends in one.
    // The size test comes first and keeps at() within the string.
    return path.size() == folder.size() || folder.endsWith(QLatin1Char('/')) ||
           path.at(folder.size()) == QLatin1Char('/');
}

// Empty when the process cannot be opened, for instance because it has ended since it was listed,
// or when the query fails. Callers take empty as "unknown".
QString imagePath(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return QString();
    std::vector<wchar_t> buffer(32768);
    // Goes in as the buffer's capacity and comes back as the length without the terminator, which
    // is the count the conversion below needs.
    DWORD size = DWORD(buffer.size());
    QString path;
    if (QueryFullProcessImageNameW(process, 0, buffer.data(), &size))
        path = QString::fromWCharArray(buffer.data(), int(size));
    CloseHandle(process);
    return path;
}

struct ProcessEntry {
    DWORD pid = 0;
    QString exeName; // from the snapshot, when the image path cannot be read
};

std::vector<ProcessEntry> processes() {
    std::vector<ProcessEntry> list;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return list;
    PROCESSENTRY32W entry;
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // Process 0 is the system's idle process and cannot be opened; our own process is left out
        // so that this list never names us.
        if (entry.th32ProcessID != 0 && entry.th32ProcessID != self)
            list.push_back({entry.th32ProcessID, QString::fromWCharArray(entry.szExeFile)});
    }
    CloseHandle(snapshot);
    return list;
}

// Without an image path the fallback name fills both fields, so path can hold a bare program name.
RunningProgram describe(DWORD pid, const QString& image, const QString& fallbackName) {
    RunningProgram p;
    p.pid = pid;
    p.path = QDir::toNativeSeparators(image.isEmpty() ? fallbackName : plainPath(image));
    p.name = image.isEmpty() ? fallbackName : QFileInfo(plainPath(image)).fileName();
    return p;
}

// What the Restart Manager knows of the file's users; Wine's answers none.
QList<RunningProgram> restartManagerList(const QString& path) {
    QList<RunningProgram> found;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return found;
    // Must stay alive until the registration call returns, because files holds only a pointer into
    // it.
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    LPCWSTR files[] = {file.c_str()};
    if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        std::vector<RM_PROCESS_INFO> info;
        UINT needed = 0;
        UINT count = 0;
        DWORD reasons = 0;
        // Asks for the size only: with no room offered, the call answers ERROR_MORE_DATA and sets
        // needed, or succeeds at once when nobody uses the file.
        DWORD status = RmGetList(session, &needed, &count, nullptr, &reasons);
        // More programs may open the file between two calls, so the buffer is resized and the
        // question repeated, at most four times. If the list still does not fit, the result stays
        // empty.
        for (int round = 0; status == ERROR_MORE_DATA && round < 4; ++round) {
            info.resize(needed);
            count = needed;
            status = RmGetList(session, &needed, &count, info.data(), &reasons);
        }
        if (status == ERROR_SUCCESS) {
            // count is now the number of entries written, which may be below the buffer's size if
            // a program has closed the file meanwhile.
            for (UINT i = 0; i < count && i < info.size(); ++i) {
                const DWORD pid = info[i].Process.dwProcessId;
                found.append(
                    describe(pid, imagePath(pid), QString::fromWCharArray(info[i].strAppName)));
            }
        }
    }
    RmEndSession(session);
    return found;
}

} // namespace

namespace fsbackend {

ErrorClass errorClass(quint32 code) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
        code == ERROR_USER_MAPPED_FILE)
        return ErrorClass::Busy;
    if (code == ERROR_ACCESS_DENIED)
        return ErrorClass::Denied;
    if (code == ERROR_TOO_MANY_LINKS)
        return ErrorClass::LinkLimit;
    return ErrorClass::Other;
}

bool isOpenElsewhere(const QString& path) {
    // Opening without sharing fails exactly while some other handle has the file open.
    const std::wstring file = toLongPath(plainPath(path)).toStdWString();
    // The backup flag lets a folder be opened as well as a file.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    // Other failures, such as a missing file or denied access, say nothing about another user and
    // count as not open.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

QList<RunningProgram> programsRunningFrom(const QString& folder) {
    QList<RunningProgram> found;
    const QString root = plainPath(folder);
    for (const ProcessEntry& entry : processes()) {
        const QString image = imagePath(entry.pid);
        // A process whose image path is unknown cannot be placed in the folder and is passed over.
        if (!image.isEmpty() && inside(plainPath(image), root))
            found.append(describe(entry.pid, image, entry.exeName));
    }
    return found;
}

QList<RunningProgram> programsUsingFile(const QString& path) {
    // The process scan below runs only when this list is empty, whether nobody was found or the
    // Restart Manager failed.
    QList<RunningProgram> found = restartManagerList(path);
    if (!found.isEmpty())
        return found;
    // A running program's own executable.
    const QString file = plainPath(path);
    for (const ProcessEntry& entry : processes()) {
        const QString image = imagePath(entry.pid);
        if (!image.isEmpty() && plainPath(image).compare(file, Qt::CaseInsensitive) == 0)
            found.append(describe(entry.pid, image, entry.exeName));
    }
    return found;
}

} // namespace fsbackend
