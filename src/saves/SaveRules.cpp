/*
 * Decides which version belongs to a save, where its copy goes and whether it may be deleted.
 * SaveMatcher computes the version keys once, and match only compares them. The copy and deletion
 * rules return a path or a refusal text and change nothing on disk; both rely on isPathAtOrBelow.
 */
#include "saves/SaveRules.h"

#include "fs/DiskOps.h"
#include "library/GameVersion.h"
#include "library/VersionRules.h"
#include "saves/SaveNaming.h"

#include <QDir>

// The result points into the library, not into the temporary matcher, so it stays usable after the
// return. For many saves keep one SaveMatcher, as this call rebuilds all keys.
const VersionInfo* matchSaveVersion(const VersionLibrary& library, const SaveInfo& save) {
    return SaveMatcher(library).match(save);
}

SaveMatcher::SaveMatcher(const VersionLibrary& versions) : library(versions) {
    candidates.reserve(library.versions.size());
    for (const VersionInfo& version : library.versions)
        candidates.append({&version, versionKey(gameVersionOf(version))});
}

const VersionInfo* SaveMatcher::match(const SaveInfo& save) const {
    const QString overrideId = library.saveVersionOverride(save.worldName, save.saveName);
    if (!overrideId.isEmpty())
        if (const VersionInfo* assigned = library.findVersionById(overrideId))
            return assigned;
    // Equal major.minor keys are what sameMajorMinor compares.
    const QString wanted = versionKey(save.lastSavedVersion);
    // Without this, a save of unknown version would match the versions whose own key is empty.
    if (wanted.isEmpty())
        return nullptr;
    const VersionInfo* found = nullptr;
    for (const Candidate& candidate : candidates) {
        if (candidate.key != wanted)
            continue;
        // The base returns at once even when an earlier match is already in found.
        if (candidate.version->id == library.baseVersionId)
            return candidate.version;
        if (!found)
            found = candidate.version;
    }
    return found;
}

QString saveCopyTarget(const SaveInfo& save, const QString& chosenFolder, const QDateTime& now,
                       QString* refusal) {
    const QString worldDir = QDir::cleanPath(QDir::fromNativeSeparators(chosenFolder) +
                                             QLatin1Char('/') + save.worldName);
    QString name = save.saveName;
    if (entryExists(worldDir + QLatin1Char('/') + name)) {
        // Files count as taken too, so the copy never lands on something it cannot replace.
        const QStringList taken = entryNames(worldDir);
        // With "Alpha" taken, this gives for example "Alpha_20240102_030405".
        name = uniqueTimestampedName(save.saveName, now, taken);
    }
    const QString target = worldDir + QLatin1Char('/') + name;
    // Tested on the final name: for the save /s/W/A, choosing /s gives a time-stamped sibling and
    // passes, while choosing /s/W/A gives /s/W/A/W/A and is refused.
    if (isPathAtOrBelow(target, save.savePath)) {
        if (refusal)
            *refusal = QStringLiteral("目标目录不能是存档自身或其子目录：\n%1")
                           .arg(QDir::toNativeSeparators(target));
        return QString();
    }
    return target;
}

QString saveDeletionRefusal(const SaveInfo& save, const QString& savesRoot,
                            const QString& libraryRoot) {
    const QString games = QDir::cleanPath(savesRoot);
    const QString library = QDir::cleanPath(libraryRoot);
    const bool inGameSaves = !savesRoot.isEmpty() && isPathAtOrBelow(save.savePath, games);
    // The game folder check wins even when that folder lies inside the library. With no library
    // set, every save is refused.
    if (inGameSaves || libraryRoot.isEmpty() || !isPathAtOrBelow(save.savePath, library))
        return QStringLiteral("只能删除存档库中的存档：\n%1").arg(save.savePath);
    return QString();
}
