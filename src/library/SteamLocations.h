#pragma once

#include <QString>
#include <QStringList>

// Where Steam, the game and the game's saves usually are on a Linux machine, found from a home
// folder. Read-only; every function returns only folders that exist, with forward slashes.

// The "path" values of Steam's "libraryfolders.vdf" text, in file order (the older layout with
// the paths as values of numbered keys counts too). Unreadable or malformed text gives what was
// read before the fault.
QStringList parseLibraryFolders(const QByteArray& vdf);

// Steam client folders under home: "~/.steam/steam", then "~/.local/share/Steam"; one folder
// reached both ways is listed once.
QStringList steamRoots(const QString& home);

// Every Steam library: each client folder itself, then the ones its
// "steamapps/libraryfolders.vdf" names; each once.
QStringList steamLibraries(const QString& home);

// The game's folder in each library that holds a complete one (its "installdir" from
// "appmanifest_251570.acf", else "7 Days To Die" under "steamapps/common").
QStringList steamGameDirs(const QString& home);

// The native build's save folder "~/.local/share/7DaysToDie/Saves", then the save folder inside
// each library's Proton prefix of the game.
struct SaveFolderSuggestion {
    QString path;
    bool proton = false; // inside a Proton prefix
};
QList<SaveFolderSuggestion> gameSaveFolders(const QString& home);

// Proton builds Steam installed ("steamapps/common/Proton*") or the user added
// ("compatibilitytools.d/*"), as folders holding a "proton" script.
QStringList protonInstalls(const QString& home);

// A Proton choice (its folder or its "proton" script) as the script's path; empty when there is
// no such file.
QString protonScript(const QString& chosen);

// What "proton run" needs: the game's compatibility data folder
// ("<library>/steamapps/compatdata/251570", preferring a library where it exists, then the one
// holding the game, then the first client folder's) and the Steam client folder. Both empty when
// no Steam client is found. The data folder need not exist yet.
struct ProtonEnvironment {
    QString compatDataPath;
    QString clientInstallPath;
};
ProtonEnvironment protonEnvironment(const QString& home);

// The game's Steam application id.
inline constexpr char kGameAppId[] = "251570";

// Windows: where Steam, the game and its saves usually are.

// The registry key whose "SteamPath" value names the Steam client folder:
// "HKEY_CURRENT_USER\Software\Valve\Steam", or the key a test set with setSteamRegistryKey.
QString steamRegistryKey();
void setSteamRegistryKey(const QString& key); // empty: the real one again

// The Steam client folder the registry names, forward slashes; empty outside Windows, without
// the value, or when it is no folder.
QString windowsSteamRoot();

// Every Steam library of the given client folders: each folder itself, then the ones its
// "steamapps/libraryfolders.vdf" names; each once, existing ones only, forward slashes.
QStringList steamLibrariesOf(const QStringList& roots);

// The game's folder in each of these libraries that holds a complete one.
QStringList steamGameDirsIn(const QStringList& libraries);

// The Windows game's save folder for an APPDATA folder: "<APPDATA>/7DaysToDie/Saves", forward
// slashes, whether or not it exists yet (the game makes it at its first start); empty without
// APPDATA.
QString windowsSaveFolder(const QString& appData);
