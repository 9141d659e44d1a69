/*
 * Works out which game version to start for a save, what to warn about first and how the save is
 * named to the game. chooseLaunchTarget weighs the version matched to the save against the one
 * selected in the table, and its result points into the library's list, so it must be used before
 * that list changes. saveVersionMismatch then compares the save with a concrete version, and
 * launchSaveSpec builds the name.
 */
#include "saves/LaunchTarget.h"

#include "library/GameVersion.h"
#include "library/VersionRules.h"
#include "saves/SaveRules.h"

LaunchTarget chooseLaunchTarget(const VersionLibrary& library, const SaveInfo* save,
                                const QString& selectedId) {
    LaunchTarget target;
    // An id that is no longer registered is treated like no selection.
    const VersionInfo* selected =
        selectedId.isEmpty() ? nullptr : library.findVersionById(selectedId);
    // Without a save the selection alone decides; `kind` keeps its default, Nothing, when there is
    // none.
    if (!save) {
        if (!selected) {
            target.refusal = QStringLiteral("请先选择一个存档，或选择一个游戏版本。");
            return target;
        }
        target.kind = LaunchTarget::Kind::Ready;
        target.version = selected;
        return target;
    }
    const VersionInfo* matched = matchSaveVersion(library, *save);
    // Both must exist and differ. If only one exists, or both are the same version, there is
    // nothing to ask.
    if (matched && selected && selected->id != matched->id) {
        target.kind = LaunchTarget::Kind::Choose;
        target.version = matched;
        target.selected = selected;
        return target;
    }
    // The match wins over the selection. The selection is used for a save without a match, and
    // saveVersionMismatch is what can warn about that pair.
    target.version = matched ? matched : selected;
    if (!target.version) {
        target.kind = LaunchTarget::Kind::NoVersion;
        target.refusal = QStringLiteral("没有与存档版本 %1 匹配的游戏版本。\n\n"
                                        "请添加对应版本，或在版本表中选择一个版本后重试。")
                             .arg(save->lastSavedVersion.isEmpty() ? QStringLiteral("未知")
                                                                   : save->lastSavedVersion);
        return target;
    }
    target.kind = LaunchTarget::Kind::Ready;
    return target;
}

QString saveVersionMismatch(const SaveInfo& save, const VersionInfo& game) {
    // An empty save version skips the comparison and goes straight to the warning. For a game
    // without a detected version, its label is compared instead.
    if (!save.lastSavedVersion.isEmpty() &&
        sameMajorMinor(save.lastSavedVersion, gameVersionOf(game)))
        return QString();
    QString text =
        QStringLiteral("存档：%1\n存档最后保存版本：%2\n所选游戏版本：%3\n\n"
                       "版本不一致可能导致存档无法加载或损坏。\n继续启动不会自动备份该存档。")
            .arg(save.worldName + QLatin1Char('/') + save.saveName,
                 save.lastSavedVersion.isEmpty() ? QStringLiteral("无法识别")
                                                 : save.lastSavedVersion,
                 versionDisplayName(game));
    // Added to the mismatch warning only: an upgraded save that agrees with the game returned
    // above without this note.
    if (save.upgraded)
        text += QStringLiteral("\n\n注意：该存档已从 %1 升级为 %2。")
                    .arg(save.initialVersion, save.lastSavedVersion);
    return text;
}

QString launchSaveSpec(const SaveInfo& save, bool fromLibrary) {
    const QString name = fromLibrary ? stripLibrarySuffix(save.saveName) : save.saveName;
    return save.worldName + QLatin1Char('/') + name;
}
