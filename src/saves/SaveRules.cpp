#include "saves/SaveRules.h"

#include "fs/DiskOps.h"
#include "library/GameVersion.h"
#include "library/VersionRules.h"
#include "saves/SaveNaming.h"

#include <QDir>

const VersionInfo* matchSaveVersion(const VersionLibrary& library, const SaveInfo& save) {
    const QString overrideId = library.saveVersionOverride(save.worldName, save.saveName);
    if (!overrideId.isEmpty())
        if (const VersionInfo* assigned = library.findVersionById(overrideId))
            return assigned;
    if (save.lastSavedVersion.isEmpty())
        return nullptr;
    const VersionInfo* match = nullptr;
    for (const VersionInfo& version : library.versions) {
        if (!sameMajorMinor(gameVersionOf(version), save.lastSavedVersion))
            continue;
        if (version.id == library.baseVersionId)
            return &version;
        if (!match)
            match = &version;
    }
    return match;
}

QString saveCopyTarget(const SaveInfo& save, const QString& chosenFolder, const QDateTime& now,
                       QString* refusal) {
    const QString worldDir = QDir::cleanPath(QDir::fromNativeSeparators(chosenFolder) +
                                             QLatin1Char('/') + save.worldName);
    QString name = save.saveName;
    if (entryExists(worldDir + QLatin1Char('/') + name)) {
        // Files count as taken too, so the copy never lands on something it cannot replace.
        const QStringList taken = QDir(worldDir).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        name = uniqueTimestampedName(save.saveName, now, taken);
    }
    const QString target = worldDir + QLatin1Char('/') + name;
    if (isPathAtOrBelow(target, save.savePath)) {
        if (refusal)
            *refusal = QStringLiteral("目标目录不能是存档自身或其子目录：\n%1")
                           .arg(QDir::toNativeSeparators(target));
        return QString();
    }
    return target;
}
