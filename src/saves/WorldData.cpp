/*
 * Decides whether the world a save was played in can be found and, if not, where to take it from.
 * resolveWorldData tries the sources in a fixed order: the built-in and generated worlds of the
 * game version, then GeneratedWorlds folders near the save, the library and the version root, and
 * last a folder the user picks. At each stage a folder passes as a world by the same test, a file
 * main.ttw directly inside it. Nothing is copied here; a world found outside the game's own places
 * is only reported through worldSource.
 */
#include "saves/WorldData.h"

#include "app/AppConfig.h"
#include "fs/DiskOps.h"
#include "library/VersionLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

const QString kGeneratedWorlds = QStringLiteral("GeneratedWorlds");

bool holdsWorld(const QString& dir) {
    FileStatus status;
    return statPath(dir + QStringLiteral("/main.ttw"), &status) && status.isFile;
}

// Cleaning comes first because it drops a trailing slash: QFileInfo would give "D:/Game/Saves" as
// the path of "D:/Game/Saves/", while the cleaned form gives "D:/Game".
QString parentOf(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).absolutePath();
}

QString builtInWorld(const VersionInfo& version, const QString& world) {
    return QDir::cleanPath(version.path + QStringLiteral("/Data/Worlds/") + world);
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

QString generatedWorldsDir(const QString& savesRoot) {
    if (savesRoot.trimmed().isEmpty())
        return {};
    return QDir::cleanPath(parentOf(savesRoot) + QLatin1Char('/') + kGeneratedWorlds);
}

bool isWorldAvailable(const VersionInfo& version, const QString& worldName,
                      const QString& savesRoot) {
    if (worldName.isEmpty())
        return false;
    if (holdsWorld(builtInWorld(version, worldName)))
        return true;
    const QString generated = generatedWorldsDir(savesRoot);
    return !generated.isEmpty() && holdsWorld(generated + QLatin1Char('/') + worldName);
}

QString findLibraryWorld(const SaveInfo& save, const AppConfig& config) {
    if (save.worldName.isEmpty())
        return {};
    QStringList candidates;
    const auto add = [&](const QString& folder) {
        const QString cleaned = QDir::cleanPath(folder + QLatin1Char('/') + kGeneratedWorlds);
        // Two roots can lead to the same folder: a save in "D:/Lib/A" and the library root
        // "D:/Lib" both add "D:/Lib/GeneratedWorlds". It is kept once, at its earlier place.
        if (!cleaned.trimmed().isEmpty() && !candidates.contains(cleaned))
            candidates.append(cleaned);
    };
    // The order of the add calls is the priority, since the first candidate holding the world
    // wins: the save's own folder, its parent, then the library and the version root.
    if (!save.rootPath.isEmpty()) {
        add(save.rootPath);
        add(parentOf(save.rootPath));
    }
    if (!config.saveLibraryRoot.isEmpty()) {
        add(config.saveLibraryRoot);
        add(parentOf(config.saveLibraryRoot));
    }
    if (!config.versionRoot.isEmpty())
        add(config.versionRoot);
    for (const QString& candidate : candidates) {
        const QString world = candidate + QLatin1Char('/') + save.worldName;
        if (holdsWorld(world))
            return native(world);
    }
    return {};
}

WorkStatus resolveWorldData(const SaveInfo& save, const VersionInfo& version,
                            const AppConfig& config, WorldPrompts* prompts, QString* worldSource) {
    const auto fail = [](const QString& text) { return WorkStatus::failure(text); };
    // Cleared before the first return, so a path left from an earlier call can't be taken for a
    // result of this one.
    if (worldSource)
        worldSource->clear();
    const QString& world = save.worldName;
    if (world.isEmpty())
        return fail(QStringLiteral("无法确定存档所在世界。"));
    if (isWorldAvailable(version, world, config.savesRoot))
        return WorkStatus::success();
    const QString found = findLibraryWorld(save, config);
    if (!found.isEmpty()) {
        if (worldSource)
            *worldSource = found;
        return WorkStatus::success();
    }

    const QString generated = generatedWorldsDir(config.savesRoot);
    const QString userWorld =
        generated.isEmpty() ? QString() : generated + QLatin1Char('/') + world;
    const QString suggested =
        QDir::cleanPath((save.rootPath.isEmpty() ? config.saveLibraryRoot : save.rootPath) +
                        QStringLiteral("/GeneratedWorlds/") + world);
    const QString title = QStringLiteral("缺少世界数据");
    // One arg call with four strings fills all the places in a single pass, so a world name that
    // itself contains "%2" is shown as it is.
    const QString text =
        QStringLiteral("存档所在世界“%1”不存在。\n\n游戏会在以下位置查找世界：\n· 内置世界：%2\n· "
                       "用户世界：%3\n\n自定义世界还需要 GeneratedWorlds "
                       "世界数据。\n建议把世界目录放到存档库：\n%4\n\n也可以临时选择一个包含 "
                       "main.ttw 的世界目录。")
            .arg(world, native(builtInWorld(version, world)), native(userWorld), native(suggested));
    // A null prompts returns here, so the chooser call further down can use the pointer without a
    // test.
    if (!prompts || !prompts->askForWorldFolder(title, text))
        return WorkStatus::cancel();

    const QString startDir =
        save.rootPath.isEmpty()
            ? config.saveLibraryRoot
            : QDir::cleanPath(save.rootPath + QLatin1Char('/') + kGeneratedWorlds);
    const QString chosen = prompts->chooseWorldFolder(
        QStringLiteral("选择世界目录（包含 main.ttw）"), native(startDir));
    if (chosen.isEmpty())
        return WorkStatus::cancel();
    // Picking the folder above the world works too: for world "Alpha", "D:/GeneratedWorlds"
    // becomes "D:/GeneratedWorlds/Alpha". A picked folder with its own main.ttw is taken as it is,
    // whatever its name.
    QString taken = chosen;
    if (!holdsWorld(taken) && holdsWorld(chosen + QLatin1Char('/') + world))
        taken = chosen + QLatin1Char('/') + world;
    if (!holdsWorld(taken))
        return fail(QStringLiteral("所选目录不是有效的世界目录（缺少 main.ttw）：%1").arg(chosen));
    if (worldSource)
        *worldSource = native(QDir::cleanPath(taken));
    return WorkStatus::success();
}
