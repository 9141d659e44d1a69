/*
 * Finds the Steam client, its libraries, the game's folders, its saves and Proton by probing the
 * disk and reading Steam's own text files. A home folder gives the client roots, the roots give
 * the libraries, and the libraries give the game, save and Proton folders. On Windows the registry
 * can supply a root instead; steamLibrariesOf and steamGameDirsIn take plain lists so that both
 * ways can share them. Folders are looked up anew at each call; the registry key override is the
 * one setting kept between calls.
 */
#include "library/SteamLocations.h"

#include "library/CompiledRegex.h"
#include "library/GameDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSettings>

namespace {

// One token of Steam's key-value text: a string (quoted or bare) or a brace.
struct VdfToken {
    enum Kind { Text, Open, Close } kind = Text;
    // Empty for a brace, but also for a quoted empty string, so test `kind` and not the text.
    QString text;
};

// Splits the text in one pass without checking the nesting; parseLibraryFolders counts the braces.
// The file text "path" "D:\\Games" gives two Text tokens, path and D:\Games.
QList<VdfToken> tokenize(const QString& in) {
    QList<VdfToken> tokens;
    qsizetype i = 0;
    const qsizetype n = in.size();
    while (i < n) {
        const QChar c = in.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && in.at(i + 1) == QLatin1Char('/')) {
            // Stops at the newline, which the space branch then consumes. Slashes inside quotes do
            // not get here, so a quoted value holding "//" stays whole.
            while (i < n && in.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('}')) {
            tokens.append({c == QLatin1Char('{') ? VdfToken::Open : VdfToken::Close, QString()});
            ++i;
        } else if (c == QLatin1Char('"')) {
            QString text;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar d = in.at(i++);
                if (d == QLatin1Char('"')) {
                    closed = true;
                    break;
                }
                // An escaped pair becomes one character, so \" does not end the string. The bound
                // check keeps a backslash at the very end of the input from reading past it.
                if (d == QLatin1Char('\\') && i < n) {
                    const QChar e = in.at(i++);
                    text += e == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                            : e == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                                                    : e;
                } else {
                    text += d;
                }
            }
            if (!closed) // a cut-off file: the half string is not trusted
                break;
            // Appended even when empty: a dropped value would make the parser take the next key
            // for it.
            tokens.append({VdfToken::Text, text});
        } else {
            // The first character is no space, quote or brace, so at least one character is
            // consumed and the outer loop always advances.
            const qsizetype start = i;
            while (i < n && !in.at(i).isSpace() && in.at(i) != QLatin1Char('"') &&
                   in.at(i) != QLatin1Char('{') && in.at(i) != QLatin1Char('}'))
                ++i;
            tokens.append({VdfToken::Text, in.mid(start, i - start)});
        }
    }
    return tokens;
}

bool isNumber(const QString& text) {
    // The loop alone would accept empty text as a number.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

// Backslashes are turned only on Windows; elsewhere they may be part of a file name.
QString slashes(const QString& path) {
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// Adds path when it is an existing folder not yet listed under another spelling (a symbolic
// link such as ~/.steam/steam -> ~/.local/share/Steam).
void addFolder(QStringList& list, QStringList& seen, const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return;
    // A link and its target share one canonical path, so the first spelling added is the one kept.
    // `seen` has to accompany `list` through all calls, as it holds these identities.
    const QString identity = info.canonicalFilePath();
    if (seen.contains(identity))
        return;
    seen.append(identity);
    list.append(slashes(path));
}

// An unreadable file looks like an empty one, and the callers then simply find no entries in it.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4 * 1024 * 1024); // Steam's files are a few KiB
}

// The pattern wants at least one character between the quotes, so a missing manifest, a missing
// key and an empty value all end at the default name.
QString installDirOf(const QString& library) {
    static const QRegularExpression installDir =
        compiledRegex(QStringLiteral("\"installdir\"\\s+\"([^\"]+)\""),
                      QRegularExpression::CaseInsensitiveOption);
    const QString manifest = QString::fromUtf8(readSmallFile(
        library + QStringLiteral("/steamapps/appmanifest_%1.acf").arg(QLatin1String(kGameAppId))));
    const QRegularExpressionMatch m = installDir.match(manifest);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("7 Days To Die");
}

// Only builds the path; protonEnvironment may return it before the folder exists.
QString compatDataOf(const QString& library) {
    return library + QStringLiteral("/steamapps/compatdata/") + QLatin1String(kGameAppId);
}

} // namespace

// Pairs words into key and value while counting braces. In the newer layout "libraryfolders" { "0"
// { "path" "/games" } } the path is met at depth 2; in the older one "1" "/games" sits directly at
// depth 1.
QStringList parseLibraryFolders(const QByteArray& vdf) {
    const QList<VdfToken> tokens = tokenize(QString::fromUtf8(vdf));
    QStringList paths;
    // Key/value pairs; depth 1 is inside the top block, depth 2 inside one library's block.
    int depth = 0;
    QString key;
    bool haveKey = false;
    for (const VdfToken& token : tokens) {
        // The word before the brace was held as a key. Dropping it keeps the block's first word
        // from being taken as its value.
        if (token.kind == VdfToken::Open) {
            ++depth;
            haveKey = false;
        } else if (token.kind == VdfToken::Close) {
            // With more closing than opening braces the depth means nothing any more, so reading
            // ends with the paths found so far.
            if (--depth < 0)
                break;
            haveKey = false;
        } else if (!haveKey) {
            key = token.text;
            haveKey = true;
        } else {
            haveKey = false;
            // Depth is tested together with the key: numbered keys deeper down are not libraries,
            // and neither are values of other names at depth 1.
            const bool libraryPath =
                (depth == 2 && key.compare(QLatin1String("path"), Qt::CaseInsensitive) == 0) ||
                (depth == 1 && isNumber(key));
            if (libraryPath && !token.text.isEmpty())
                paths.append(token.text);
        }
    }
    return paths;
}

// The order matters, as protonEnvironment takes the first root for the client folder.
QStringList steamRoots(const QString& home) {
    QStringList roots, seen;
    addFolder(roots, seen, home + QStringLiteral("/.steam/steam"));
    addFolder(roots, seen, home + QStringLiteral("/.local/share/Steam"));
    return roots;
}

QStringList steamLibraries(const QString& home) {
    return steamLibrariesOf(steamRoots(home));
}

QStringList steamGameDirs(const QString& home) {
    return steamGameDirsIn(steamLibraries(home));
}

QList<SaveFolderSuggestion> gameSaveFolders(const QString& home) {
    QList<SaveFolderSuggestion> folders;
    const QString native = home + QStringLiteral("/.local/share/7DaysToDie/Saves");
    if (QFileInfo(native).isDir())
        folders.append({slashes(native), false});
    for (const QString& library : steamLibraries(home)) {
        // Proton's Windows user is named "steamuser", so the path needs no search.
        const QString saves =
            compatDataOf(library) +
            QStringLiteral("/pfx/drive_c/users/steamuser/AppData/Roaming/7DaysToDie/Saves");
        if (QFileInfo(saves).isDir())
            folders.append({slashes(saves), true});
    }
    return folders;
}

QStringList protonInstalls(const QString& home) {
    QStringList found, seen;
    const auto scan = [&](const QString& parent, const QStringList& filters) {
        const QDir dir(parent);
        for (const QString& name :
             dir.entryList(filters, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString folder = dir.filePath(name);
            // A matching name is not enough; without the script there is nothing to run.
            if (!protonScript(folder).isEmpty())
                addFolder(found, seen, folder);
        }
    };
    for (const QString& library : steamLibraries(home))
        scan(library + QStringLiteral("/steamapps/common"), {QStringLiteral("Proton*")});
    // An empty filter list matches every name, as added builds need not begin with "Proton".
    for (const QString& root : steamRoots(home))
        scan(root + QStringLiteral("/compatibilitytools.d"), {});
    return found;
}

QString protonScript(const QString& chosen) {
    if (chosen.trimmed().isEmpty())
        return QString();
    const QString path = slashes(chosen.trimmed());
    const QFileInfo info(path);
    if (info.isDir()) {
        const QString script = path + QStringLiteral("/proton");
        return QFileInfo(script).isFile() ? script : QString();
    }
    return info.isFile() ? path : QString();
}

ProtonEnvironment protonEnvironment(const QString& home) {
    ProtonEnvironment env;
    const QStringList roots = steamRoots(home);
    if (roots.isEmpty())
        return env;
    env.clientInstallPath = roots.first();
    const QStringList libraries = steamLibraries(home);
    for (const QString& library : libraries) {
        // All libraries are searched for an existing data folder before a manifest counts. A
        // folder in library A is thus reused even when the manifest is in library B.
        if (QFileInfo(compatDataOf(library)).isDir()) {
            env.compatDataPath = compatDataOf(library);
            return env;
        }
    }
    for (const QString& library : libraries) {
        if (QFileInfo::exists(
                library +
                QStringLiteral("/steamapps/appmanifest_%1.acf").arg(QLatin1String(kGameAppId)))) {
            env.compatDataPath = compatDataOf(library);
            return env;
        }
    }
    // The early return above guarantees a first root here.
    env.compatDataPath = compatDataOf(roots.first());
    return env;
}

namespace {
QString g_steamRegistryKey;
} // namespace

QString steamRegistryKey() {
    return g_steamRegistryKey.isEmpty()
               ? QStringLiteral("HKEY_CURRENT_USER\\Software\\Valve\\Steam")
               : g_steamRegistryKey;
}

void setSteamRegistryKey(const QString& key) {
    g_steamRegistryKey = key;
}

QString windowsSteamRoot() {
#ifdef Q_OS_WIN
    // Steam writes it with forward slashes and in lower case ("c:/program files (x86)/steam").
    const QString path = QSettings(steamRegistryKey(), QSettings::NativeFormat)
                             .value(QStringLiteral("SteamPath"))
                             .toString();
    return !path.isEmpty() && QFileInfo(path).isDir() ? slashes(path) : QString();
#else
    return QString();
#endif
}

// All roots come before the libraries they name. If root A's file names A and /games, `seen` drops
// the second A and the result is A, /games.
QStringList steamLibrariesOf(const QStringList& roots) {
    QStringList libraries, seen;
    for (const QString& root : roots)
        addFolder(libraries, seen, root);
    for (const QString& root : roots) {
        const QByteArray vdf =
            readSmallFile(root + QStringLiteral("/steamapps/libraryfolders.vdf"));
        for (const QString& path : parseLibraryFolders(vdf))
            addFolder(libraries, seen, path);
    }
    return libraries;
}

QStringList steamGameDirsIn(const QStringList& libraries) {
    QStringList dirs;
    for (const QString& library : libraries) {
        const QString dir = library + QStringLiteral("/steamapps/common/") + installDirOf(library);
        // installDirOf gives a name even for a library without the game, so this test is what
        // leaves such libraries out.
        if (isCompleteGameDir(dir))
            dirs.append(slashes(dir));
    }
    return dirs;
}

// Trimming comes first, so blanks alone count as no APPDATA.
QString windowsSaveFolder(const QString& appData) {
    return appData.trimmed().isEmpty()
               ? QString()
               : slashes(appData.trimmed()) + QStringLiteral("/7DaysToDie/Saves");
}
