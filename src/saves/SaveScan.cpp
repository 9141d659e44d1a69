/*
 * Finds save folders by their main.ttw, reads the recorded versions and builds sorted lists of
 * saves. findSaveRoots walks a tree and reduces the saves found to their roots; scanSaveRoot walks
 * one root again and fills the records; collectLibrarySaves joins both, dropping duplicates and
 * the game's own saves. The remaining functions are rules on names and paths. Nothing on disk is
 * changed, and the only lasting state is two constant patterns.
 */
#include "saves/SaveScan.h"

#include "saves/SaveInstall.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/VersionLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

constexpr int kMaxDepth = 32;
// The header form needs at most 9 + 64 = 73 bytes; the rest gives the text search in
// parseSaveVersion something to look through.
constexpr qint64 kHeaderBytes = 512;

QString ttwPath(const QString& dir) {
    return dir + QStringLiteral("/main.ttw");
}

// Through the file layer, which keeps a name that is no UTF-8 exactly (Qt's own calls would
// turn it into a look-alike that leads nowhere, or to another file).
bool isRegularFile(const QString& path, FileStatus* status = nullptr) {
    // A caller that passes status gets the modification time from the same lookup, as scanSaveRoot
    // does.
    FileStatus local;
    FileStatus& st = status ? *status : local;
    return statPath(path, &st) && st.isFile;
}

QDateTime modifiedAt(const FileStatus& status) {
    return QDateTime::fromMSecsSinceEpoch(status.mtimeMs);
}

// Serves only as a key in sets; the path that is opened or shown keeps its own spelling.
QString cleanLower(const QString& path) {
    return QDir::cleanPath(path).toLower();
}

bool newestFirst(const SaveInfo& a, const SaveInfo& b) {
    return a.lastModified > b.lastModified;
}

QString missingRootText(const QString& root) {
    return QStringLiteral("存档目录不存在：%1").arg(root);
}

// A directory link that leads back to dir or to one of the `depth` directories the walk came
// through (or to a folder holding one of them) would repeat the walk below it down to the depth
// limit, doubling the work with every such link at every level.
bool leadsBackUp(const QFileInfo& link, const QString& dir, int depth) {
    const QString target = link.canonicalFilePath();
    if (target.isEmpty())
        return true; // dangling: nothing to walk
    // The closing slash keeps "/a/b" from counting as a parent of "/a/bc"; the file system root
    // already ends in one.
    const QString below = target.endsWith(QLatin1Char('/')) ? target : target + QLatin1Char('/');
    QString ancestor = dir;
    // Level 0 is dir itself: for /r/a/b at depth 2 the loop checks /r/a/b, /r/a and /r. Each is
    // resolved separately, because the walk may have come through a link.
    for (int level = 0; level <= depth; ++level) {
        const QString real = QFileInfo(ancestor).canonicalFilePath();
        if (real == target || real.startsWith(below))
            return true;
        const QString up = QFileInfo(ancestor).path();
        // At the top of the file system a path is its own parent.
        if (up == ancestor)
            break;
        ancestor = up;
    }
    return false;
}

void findSavesBelow(const QString& dir, QStringList* list, int depth) {
    if (depth > kMaxDepth)
        return;
    // Checked before the listing, so a save nested inside another save is not reported.
    if (isRegularFile(ttwPath(dir))) {
        list->append(dir);
        return;
    }
    QList<DirEntry> entries;
    listDirectory(dir, &entries);
    QStringList children;
    QSet<QString> links;
    for (const DirEntry& entry : std::as_const(entries)) {
        // Hidden folders are skipped as Qt's listing did (a leading dot, or the Windows
        // attribute); those of the save copies are skipped by name below on every platform.
        if (!entry.status.isDir || entry.status.isHidden)
            continue;
        children.append(entry.name);
        if (entry.status.isSymlink)
            links.insert(entry.name);
    }
    // Makes the discovery order independent of the order the file system lists in; findSaveRoots
    // passes that order on.
    std::sort(children.begin(), children.end());
    for (const QString& child : std::as_const(children)) {
        if (child.compare(QLatin1String("GeneratedWorlds"), Qt::CaseInsensitive) == 0 ||
            child.compare(QLatin1String("SavesLocal"), Qt::CaseInsensitive) == 0 ||
            isTemporarySiblingName(child)) // a copy in progress or one set aside
            continue;
        const QString path = dir + QLatin1Char('/') + child;
        // Links that lead elsewhere are followed like plain folders, up to the depth limit.
        if (links.contains(child) && leadsBackUp(QFileInfo(path), dir, depth))
            continue;
        findSavesBelow(path, list, depth + 1);
    }
}

} // namespace

// Appends without clearing the list, and does nothing for a null list or an empty dir. The start
// is made absolute first, so callers can derive world and root from the resulting paths.
void findSaveDirectories(const QString& dir, QStringList* list, int depth) {
    if (!list || dir.isEmpty())
        return;
    findSavesBelow(QDir::cleanPath(QFileInfo(dir).absoluteFilePath()), list, depth);
}

QStringList findSaveRoots(const QString& path) {
    QStringList roots;
    if (path.isEmpty())
        return roots;
    const QString cleaned = QDir::cleanPath(path);
    // A missing path is returned as a root so that collectLibrarySaves can report it as an error.
    if (!isExistingDir(cleaned))
        return {QDir::toNativeSeparators(cleaned)};

    QStringList saves;
    findSaveDirectories(QFileInfo(cleaned).absoluteFilePath(), &saves);
    QSet<QString> seen;
    for (const QString& save : saves) {
        // "/lib/A/World/Save" gives "/lib/A". The root can lie above the given path, when that
        // path is itself a world or save folder.
        const QString root =
            QDir::cleanPath(QFileInfo(save + QStringLiteral("/../..")).absoluteFilePath());
        if (root.isEmpty())
            continue;
        // Roots differing only in letter case count as one, and the spelling found first is kept.
        const QString key = root.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        roots.append(QDir::toNativeSeparators(root));
    }
    if (roots.isEmpty())
        roots.append(QDir::toNativeSeparators(cleaned));
    return roots;
}

SaveScanResult scanSaveRoot(const QString& root) {
    SaveScanResult result;
    if (!isExistingDir(root)) {
        result.error = missingRootText(root);
        return result;
    }
    QStringList dirs;
    findSaveDirectories(QFileInfo(root).absoluteFilePath(), &dirs);
    for (const QString& dir : dirs) {
        const QString ttw = ttwPath(dir);
        FileStatus ttwStatus;
        // Looked up again for the modification time; a save whose main.ttw has vanished since the
        // walk is left out.
        if (!isRegularFile(ttw, &ttwStatus))
            continue;
        const QFileInfo dirInfo(dir);
        const QString worldDir = dirInfo.path();
        SaveInfo save;
        // World, save and root come from the position of the folder alone: "/lib/A/World/Save"
        // yields "World", "Save" and "/lib/A".
        save.worldName = QFileInfo(worldDir).fileName();
        save.saveName = dirInfo.fileName();
        save.savePath = QDir::toNativeSeparators(dir);
        save.rootPath = QDir::toNativeSeparators(QFileInfo(worldDir).absolutePath());
        save.lastModified = modifiedAt(ttwStatus);
        // The result can be ignored, because a failed read leaves the version empty and the save
        // is still listed.
        readSaveVersion(ttw, &save.lastSavedVersion);
        const QString backup = ttw + QStringLiteral(".ext.bak");
        if (entryExists(backup))
            readSaveVersion(backup, &save.initialVersion);
        // An unknown version on either side means not upgraded. The texts are compared whole, so a
        // different build number alone counts as an upgrade.
        save.upgraded = !save.initialVersion.isEmpty() && !save.lastSavedVersion.isEmpty() &&
                        save.initialVersion != save.lastSavedVersion;
        result.saves.append(save);
    }
    std::sort(result.saves.begin(), result.saves.end(), newestFirst);
    return result;
}

bool readSaveVersion(const QString& file, QString* version, QString* error) {
    if (!version) {
        if (error)
            *error = QStringLiteral("输出参数为空");
        return false;
    }
    // Cleared before the file is opened, so no failure below leaves an old value behind.
    version->clear();
    // Opening a pipe or device would wait for a writer and hang the save table's refresh.
    QFile f;
    QString reason;
    if (!openRegularFile(file, &f, &reason)) {
        // A reason starting with "不是普通文件" is cut to those words; others are shown whole.
        if (error)
            *error = QStringLiteral("无法读取 %1：%2")
                         .arg(file, reason.startsWith(QStringLiteral("不是普通文件"))
                                        ? QStringLiteral("不是普通文件")
                                        : reason);
        return false;
    }
    const QByteArray head = f.read(kHeaderBytes);
    // Shorter files are fine, since the parser checks lengths itself; a failed read yields no
    // bytes and ends here as unparsable.
    if (!parseSaveVersion(head, version)) {
        if (error)
            *error = QStringLiteral("无法从 %1 解析版本").arg(file);
        return false;
    }
    return true;
}

bool parseSaveVersion(const QByteArray& bytes, QString* version) {
    if (!version)
        return false;
    // The length 4 is given explicitly so that the zero byte belongs to the comparison. Nine bytes
    // are needed before the length byte at index 8 may be read.
    if (bytes.size() >= 9 && bytes.startsWith(QByteArrayView("ttw\0", 4))) {
        // Plain char may be signed, which would turn lengths from 128 up into negative numbers.
        const int n = static_cast<unsigned char>(bytes.at(8));
        // "V1.4 (b8)" has length 9 and so needs 18 bytes in all. A length outside 1 to 64, a
        // cut-off text or a blank one falls through to the search below.
        if (n >= 1 && n <= 64 && bytes.size() >= 9 + n) {
            const QString text = QString::fromLatin1(bytes.constData() + 9, n).trimmed();
            if (!text.isEmpty()) {
                *version = text;
                return true;
            }
        }
    }
    // The build part is optional, so "V1.4" matches alone and "V1.4 (b8)" is taken whole.
    static const QRegularExpression pattern(
        QStringLiteral("V\\s*\\d+\\.\\d+(?:\\s*\\(\\s*b\\d+\\s*\\))?"),
        QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so binary data around the text does not disturb the
    // search.
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(bytes));
    if (!match.hasMatch())
        return false;
    *version = match.captured(0).trimmed();
    return true;
}

QStringList entryNames(const QString& dir) {
    QList<DirEntry> entries;
    listDirectory(dir, &entries);
    QStringList names;
    names.reserve(entries.size());
    for (const DirEntry& entry : std::as_const(entries))
        names.append(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

bool isPathAtOrBelow(const QString& path, const QString& dir) {
    const QString p = normalizedDirPath(path);
    const QString d = normalizedDirPath(dir);
    // An empty dir contains nothing; otherwise its prefix would be "/" and match every absolute
    // path.
    if (d.isEmpty())
        return false;
    if (p.compare(d, Qt::CaseInsensitive) == 0)
        return true;
    // With the slash, "/saves/AB" is not below "/saves/A".
    const QString prefix = d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/');
    return p.startsWith(prefix, Qt::CaseInsensitive);
}

QList<SaveInfo> collectLibrarySaves(const QString& savesRoot, const QString& saveLibraryRoot,
                                    QStringList* errors) {
    QList<SaveInfo> saves;
    QStringList errorList;
    // When the library is the game's own save folder there is nothing to collect, and the result
    // is empty without an error.
    const bool libraryIsGameDir = !savesRoot.isEmpty() && sameDirectory(saveLibraryRoot, savesRoot);
    if (!saveLibraryRoot.isEmpty() && !libraryIsGameDir) {
        QSet<QString> rootsSeen;
        // Roots can nest (saves at different depths); the outer root's walk already reaches
        // the inner root's saves.
        QSet<QString> savesSeen;
        for (const QString& root : findSaveRoots(saveLibraryRoot)) {
            if (root.isEmpty())
                continue;
            const QString rootKey = cleanLower(root);
            if (rootsSeen.contains(rootKey))
                continue;
            rootsSeen.insert(rootKey);
            if (!isExistingDir(root)) {
                errorList.append(missingRootText(root));
                continue;
            }
            const SaveScanResult scan = scanSaveRoot(root);
            if (!scan.error.isEmpty())
                errorList.append(scan.error);
            for (const SaveInfo& save : scan.saves) {
                const QString saveKeyLower = cleanLower(save.savePath);
                if (savesSeen.contains(saveKeyLower))
                    continue;
                savesSeen.insert(saveKeyLower);
                saves.append(save);
            }
        }
        if (!savesRoot.isEmpty()) {
            // Filtered save by save, because a library root may also hold the game's folder
            // somewhere below it.
            saves.removeIf(
                [&](const SaveInfo& save) { return isPathAtOrBelow(save.savePath, savesRoot); });
        }
    }
    // Each root's list is already sorted, but the merged list is not. Saves with equal times keep
    // the order in which they were merged.
    std::stable_sort(saves.begin(), saves.end(), newestFirst);
    // Replaces the caller's list, so it is empty after a run without errors.
    if (errors)
        *errors = errorList;
    return saves;
}

bool isLibrarySave(const SaveInfo& save, const QString& savesRoot) {
    if (save.rootPath.isEmpty())
        return false;
    return !sameDirectory(save.rootPath, savesRoot);
}

// The line break separates the root from the names, as in "/lib/A", then "World/Save". Letter case
// is kept, unlike in the keys used while collecting.
QString saveKey(const SaveInfo& save) {
    return QDir::cleanPath(save.rootPath) + QLatin1Char('\n') + save.worldName + QLatin1Char('/') +
           save.saveName;
}

// Built once on first use; callers share the same constant object.
const QRegularExpression& librarySuffixPattern() {
    static const QRegularExpression pattern(QStringLiteral("_\\d{8}_\\d{6}(?:_\\d+)?$"));
    return pattern;
}

// "World_20240102_030405_2" becomes "World". Only the last stamp goes when a name carries two, and
// a name that is nothing but a stamp stays as it is.
QString stripLibrarySuffix(const QString& name) {
    const QRegularExpressionMatch match = librarySuffixPattern().match(name);
    if (!match.hasMatch())
        return name;
    const QString prefix = name.left(match.capturedStart());
    return prefix.isEmpty() ? name : prefix;
}
