#include "quilltest.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <string>

#ifdef Q_OS_WIN
#include <direct.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
QString g_profile;

void removeProfile() {
    if (!g_profile.isEmpty()) {
        QDir::setCurrent(QDir::tempPath());
        QDir(g_profile).removeRecursively();
    }
}
} // namespace

namespace QuillTest {

void isolateEnvironment() {
    // QUILL_TEST_ROOT puts every temporary folder of the test on another file system
    // (scripts/test-ntfs.sh: a real NTFS volume); a root that is not there fails the run.
    const QByteArray testRoot = qgetenv("QUILL_TEST_ROOT");
    if (!testRoot.isEmpty()) {
        if (!QFileInfo(QString::fromLocal8Bit(testRoot)).isDir())
            std::abort();
        qputenv("TMPDIR", testRoot);
        qputenv("TMP", testRoot);
        qputenv("TEMP", testRoot);
    }
    std::string templ = (QDir::tempPath() + QStringLiteral("/quilltest-XXXXXX")).toStdString();
#ifdef Q_OS_WIN
    g_profile = QDir::tempPath() + QStringLiteral("/quilltest-") +
                QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(g_profile);
#else
    if (!mkdtemp(templ.data()))
        std::abort();
    g_profile = QString::fromStdString(templ);
#endif
    const QString home = g_profile + QStringLiteral("/home");
    const QString runtime = g_profile + QStringLiteral("/runtime");
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(home + QStringLiteral("/.cache"));
    QDir().mkpath(g_profile + QStringLiteral("/appdata"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home.toLocal8Bit());
    qputenv("USERPROFILE", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home + QStringLiteral("/.local/state")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("APPDATA",
            QDir::toNativeSeparators(g_profile + QStringLiteral("/appdata")).toLocal8Bit());
    qunsetenv("QT_QPA_PLATFORMTHEME");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        // One 1920 x 1080 screen (the plugin's own is 800 x 800, smaller than the window's
        // default size). The platform string splits at colons, so a Windows path goes without
        // its drive letter (the profile's drive is the current one).
        QString config = g_profile + QStringLiteral("/offscreen-screens.json");
        QFile screens(config);
        if (screens.open(QIODevice::WriteOnly))
            screens.write(R"({"screens": [{"name": "quilltest", "x": 0, "y": 0, "width": 1920,)"
                          R"( "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96,)"
                          R"( "dpr": 1.0}]})");
        if (config.size() > 1 && config.at(1) == QLatin1Char(':'))
            config.remove(0, 2);
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    }
#ifdef Q_OS_WIN
    // Under Wine, a process whose pool threads ran PCRE2's JIT code never exits (or faults when
    // the pool is joined first); Windows runs the same code fine. The interpreter matches alike.
    if (runningUnderWine())
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
    QDir::setCurrent(g_profile);
    std::atexit(removeProfile);
}

QString profileDir() {
    return g_profile;
}

bool runningUnderWine() {
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

bool makeSymlink(const QString& target, const QString& linkPath) {
#ifdef Q_OS_WIN
    const QFileInfo info(QDir(QFileInfo(linkPath).absolutePath()).filePath(target));
    DWORD flags = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (info.isDir())
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    const std::wstring link = QDir::toNativeSeparators(linkPath).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    // Systems before Windows 10 1703 refuse the unprivileged flag.
    if (!CreateSymbolicLinkW(link.c_str(), to.c_str(), flags) &&
        !CreateSymbolicLinkW(link.c_str(), to.c_str(), flags & ~DWORD(0x2)))
        return false;
    // Wine 8 reports success without making the link.
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(link.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
#else
    return QFile::link(target, linkPath);
#endif
}

QString otherVolume() {
#ifdef Q_OS_WIN
    const QString drive = qEnvironmentVariable("QUILL_SECOND_VOLUME");
    return drive.isEmpty() ? QString() : drive + QLatin1Char('\\');
#else
    return QStringLiteral("/proc");
#endif
}

bool isRoot() {
#ifdef Q_OS_WIN
    return false;
#else
    return geteuid() == 0;
#endif
}

} // namespace QuillTest
