// The stand-in game of 7DaysToDie.sh as a Windows program: the same command line, the same
// "standin.conf" keys, the same ".args" record and log lines (see the script's header). Plain
// C++ and Win32, linked statically, so that a copy runs from any fixture folder.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Sizes the result with a first WideCharToMultiByte call and fills it with a second. The explicit
// length means no terminating zero is counted, so the string holds exactly the text's bytes. Empty
// text returns early because the API rejects a length of 0.
std::string utf8(const std::wstring& text) {
    if (text.empty())
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

// The inverse of utf8(). Paths are held as UTF-8 and widened just before a file call, so folder
// names outside the system code page still work.
std::wstring wide(const std::string& text) {
    if (text.empty())
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

// As the game prints folders: '/' between the parts.
std::string slashed(std::string path) {
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

bool isDirectory(const std::string& path) {
    // A missing path gives INVALID_FILE_ATTRIBUTES, whose bits are all set, the directory bit
    // included, so it has to be ruled out first.
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string environment(const wchar_t* name) {
    wchar_t buffer[32768];
    // Returns 0 for an unset variable and the needed size when the buffer is too small; both cases
    // end as an empty string.
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? utf8(std::wstring(buffer, n)) : std::string();
}

struct Settings {
    std::string version = "V 1.4 (b8)";
    std::string compat = "V 1.4";
    std::string userData;
    std::string load = "auto";
    bool mismatch = false;
    // Applies only when "standin.conf" has no STEP_MS line; writeStandInConfig always writes one.
    int stepMs = 300;
    int lingerMs = 0;
    int exitCode = 0;
    std::string hold; // file kept open, relative to the folder
};

// Overwrites only the fields whose keys appear, so defaults must be in *s before the call. A file
// that can't be opened changes nothing, unknown keys are skipped, and the last of repeated keys
// wins.
void readSettings(const std::string& file, Settings* s) {
    std::ifstream in(wide(file).c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode keeps the '\r' of CRLF files. Left in place, it would make "MISMATCH=1"
        // compare as "1\r" and read as false.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first '=', so a value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "VERSION")
            s->version = value;
        else if (key == "COMPAT")
            s->compat = value;
        else if (key == "USERDATA")
            s->userData = value;
        else if (key == "LOAD")
            s->load = value;
        else if (key == "MISMATCH")
            s->mismatch = value == "1";
        else if (key == "STEP_MS")
            s->stepMs = std::atoi(value.c_str());
        else if (key == "LINGER_MS")
            s->lingerMs = std::atoi(value.c_str());
        else if (key == "HOLD")
            s->hold = value;
        else if (key == "EXIT")
            s->exitCode = std::atoi(value.c_str());
    }
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argvW = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(utf8(argvW[i]));
    wchar_t modulePath[MAX_PATH];
    const DWORD moduleLength = GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
    const std::string self = utf8(std::wstring(modulePath, moduleLength));
    // The folder of the program, not the working directory: "standin.conf", the held file and the
    // marker are all looked up here.
    const std::string here = self.substr(0, self.find_last_of("\\/"));

    Settings s;
    const std::string appData = environment(L"APPDATA");
    // Set before readSettings so that a USERDATA line can replace it.
    s.userData = (appData.empty() ? here : appData) + "\\7DaysToDie";
    readSettings(here + "\\standin.conf", &s);
    // Held as the game holds its libraries: readable by others, never renamed or deleted.
    HANDLE held = INVALID_HANDLE_VALUE;
    if (!s.hold.empty()) {
        // Sharing only reads makes attempts by others to write, rename or delete the file fail
        // until the handle is closed. The empty marker comes after this call because startStandIn
        // polls for it before it returns.
        held = CreateFileW(wide(here + "\\" + s.hold).c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::ofstream(wide(here + "\\standin.holding").c_str(), std::ios::binary);
    }

    std::string logfile, world, save;
    bool autoload = false;
    std::string cmdline = utf8(argvW[0]);
    for (size_t i = 0; i < args.size(); ++i) {
        cmdline += " " + args[i];
        if (args[i] == "-logfile" && i + 1 < args.size()) {
            // Takes the next argument as the path and steps over it, so a path is not parsed as an
            // option. A trailing "-logfile" without a path leaves logfile empty, and then no log
            // is written.
            logfile = args[++i];
            cmdline += " " + logfile;
        } else if (args[i] == "-LoadSaveGame=true") {
            autoload = true;
        } else if (args[i].rfind("-GameWorld=", 0) == 0) {
            // rfind with position 0 tests for a prefix, and 11 is the length of "-GameWorld=":
            // "-GameWorld=Test" gives "Test". The 10 below is the length of "-GameName=".
            world = args[i].substr(11);
        } else if (args[i].rfind("-GameName=", 0) == 0) {
            save = args[i].substr(10);
        }
    }

    const std::string argsFile = logfile.empty() ? here + "\\standin.args" : logfile + ".args";
    {
        // Written under a temporary name and then moved, so a test polling for the record doesn't
        // read half of it. The inner block closes the stream first, as an open file could block
        // the move.
        std::ofstream out(wide(argsFile + ".tmp").c_str(), std::ios::binary | std::ios::trunc);
        for (const std::string& arg : args)
            out << arg << '\n';
    }
    MoveFileExW(wide(argsFile + ".tmp").c_str(), wide(argsFile).c_str(), MOVEFILE_REPLACE_EXISTING);

    int tick = 0;
    auto say = [&](const char* level, const std::string& text) {
        // The seconds in the log are counted, not measured: with a step of 150 the third line
        // shows 0.450. Without a log file the lambda returns before the pause, so the steps take
        // no time.
        tick += s.stepMs;
        if (logfile.empty())
            return;
        // Opened and closed for each line, so the text is in the file before the pause begins and
        // a reader can follow the log as it grows.
        std::ofstream log(wide(logfile).c_str(), std::ios::binary | std::ios::app);
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%d.%03d", tick / 1000, tick % 1000);
        log << stamp << ' ' << seconds << ' ' << level << ' ' << text << '\n';
        log.close();
        Sleep(DWORD(s.stepMs));
    };

    if (!logfile.empty()) {
        // Bypasses say(): this line has no time stamp and doesn't advance the tick.
        std::ofstream log(wide(logfile).c_str(), std::ios::binary | std::ios::app);
        log << "Mono path[0] = " << slashed(here) << "/7DaysToDie_Data/Managed\n";
    }
    wchar_t cwd[MAX_PATH];
    const DWORD cwdLength = GetCurrentDirectoryW(MAX_PATH, cwd);
    say("INF", "Command line arguments: " + cmdline);
    say("INF", "Current directory: " + slashed(utf8(std::wstring(cwd, cwdLength))));
    say("INF", "Version: " + s.version + " Compatibility Version: " + s.compat +
                   ", Build: Windows 64 Bit");
    say("INF", "UserDataFolder: " + s.userData);
    say("INF", "Loading permissions file at " + s.userData + "/serveradmin.xml");
    if (autoload) {
        std::string load = s.load;
        // "auto" is decided by the disk: the save counts as found when its folder exists below
        // Saves/world in the user data folder. A value without a branch below, such as "none",
        // logs no answer at all.
        if (load == "auto")
            load = isDirectory(s.userData + "/Saves/" + world + "/" + save) ? "found" : "missing";
        if (load == "found")
            say("INF", "[LoadSaveGame] Loading existing save game '" + save + "' in world '" +
                           world + "'");
        else if (load == "new")
            say("INF",
                "[LoadSaveGame] Creating new save game '" + save + "' in world '" + world + "'");
        else if (load == "missing")
            say("ERR",
                "[LoadSaveGame] Save game '" + save + "' in world '" + world + "' does not exist");
        else if (load == "archived")
            say("ERR", "[LoadSaveGame] Can not load archived save game '" + save + "'");
        else if (load == "failed")
            say("ERR", "[LoadSaveGame] Failed to automate loading of save game '" + save + "'");
        else if (load == "unsupported")
            say("WRN", "Argument LoadSaveGame is not a ConfigFile property, ignored");
        // Independent of the answer above, but logged only when a save was to be loaded.
        if (s.mismatch)
            say("WRN", "Loaded world file from different version: " + world);
    }
    say("INF", "StartGame done");
    // The held file stays open through this pause, so LINGER_MS also extends the time it is
    // locked.
    Sleep(DWORD(s.lingerMs));
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    // CommandLineToArgvW returns one block holding the pointers and the strings, so a single
    // LocalFree releases everything.
    LocalFree(argvW);
    return s.exitCode;
}
