/*
 * Turns the settings record into a JSON object on disk and back, with a default standing in for a
 * value that is missing or has the wrong type. Loading goes through the JSON file layer, which
 * remembers the bytes it read or why they were unusable; saving goes through the same layer, which
 * refuses to replace a damaged file or one changed since. So load before saving: a file never read
 * is overwritten without that comparison. Setting a damaged file aside lifts the refusal.
 */
#include "app/AppConfig.h"

#include "app/AppPaths.h"
#include "app/JsonFile.h"
#include "fs/DiskOps.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

QStringList defaultExcludes() {
    return {
        QStringLiteral("Mods/**"),
        QStringLiteral("Data/Config/**"),
        QStringLiteral("EasyAntiCheat/**"),
        QStringLiteral("boot.config"),
        QStringLiteral("serverconfig.xml"),
        QStringLiteral("steam_appid.txt"),
        QStringLiteral("*.log"),
        QStringLiteral("*.dmp"),
        QStringLiteral("Logs/**"),
        QStringLiteral("crashes/**"),
    };
}

QString configFilePath() {
    const QString dataDir = appDataDir();
    // Without a data folder the join would name a file at the file-system root.
    return dataDir.isEmpty() ? QString()
                             : dataDir + QDir::separator() + QStringLiteral("config.json");
}

namespace {

// The order is that of the fields in JsonFileTexts. The last text must match the choice named in
// configWriteRefusal, as the write error quotes it too.
JsonFileTexts configTexts(const QString& path) {
    return {QStringLiteral("无法读取配置 %1：").arg(path), QStringLiteral("配置文件格式错误："),
            QStringLiteral("无法写入配置 %1：").arg(path), QStringLiteral("保存配置失败："),
            QStringLiteral("使用默认设置")};
}

} // namespace

QString configWriteRefusal() {
    const QString path = configFilePath();
    const QString damage = path.isEmpty() ? QString() : jsonFileDamage(path);
    if (damage.isEmpty())
        return QString();
    // Both markers are filled in one call, so a "%2" inside the path stays as it is.
    return QStringLiteral("配置文件 %1 无法使用，本次以默认设置只读运行，不会改动它：\n%2\n\n"
                          "请修复该文件后按 F5 重新读取，或在窗口上方选择“使用默认设置”"
                          "（原文件保留为 config.json.damaged-<时间>）。")
        .arg(path, damage);
}

bool setConfigFileAside(QString* keptAs, QString* error) {
    const QString path = configFilePath();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("无法确定数据文件夹");
        return false;
    }
    return setJsonFileAside(path, keptAs, error);
}

bool configChangedOnDisk() {
    const QString path = configFilePath();
    return !path.isEmpty() && jsonFileChangedSinceSeen(path);
}

AppConfig loadConfig(QString* error) {
    AppConfig config;
    const QString path = configFilePath();
    if (path.isEmpty())
        return config;
    if (!entryExists(path)) {
        // Remembering the absence lets a later save notice a file that appeared in between and
        // refuse to overwrite it.
        noteJsonFileSeen(path);
        return config;
    }

    QJsonObject object;
    if (!readJsonObjectFile(path, &object, configTexts(path), error))
        return config;

    config.versionRoot = jsonString(object, QStringLiteral("versionRoot"), config.versionRoot);
    config.savesRoot = jsonString(object, QStringLiteral("savesRoot"), config.savesRoot);
    config.saveLibraryRoot =
        jsonString(object, QStringLiteral("saveLibraryRoot"), config.saveLibraryRoot);
    config.steamRoot = jsonString(object, QStringLiteral("steamRoot"), config.steamRoot);
    config.extraArgs = jsonString(object, QStringLiteral("extraArgs"), config.extraArgs);
    config.protonPath = jsonString(object, QStringLiteral("protonPath"), config.protonPath);
    config.useNoEac = jsonBool(object, QStringLiteral("useNoEac"), config.useNoEac);
    config.skipIntro = jsonBool(object, QStringLiteral("skipIntro"), config.skipIntro);
    config.autoLoadSave = jsonBool(object, QStringLiteral("autoLoadSave"), config.autoLoadSave);

    // Elements that are not strings are skipped: ["*.log", 5] gives just "*.log". If none is left,
    // as with [], the defaults stay.
    const QJsonValue excludes = object.value(QStringLiteral("excludes"));
    if (excludes.isArray()) {
        QStringList patterns;
        for (const QJsonValue& element : excludes.toArray()) {
            if (element.isString())
                patterns.append(element.toString());
        }
        if (!patterns.isEmpty())
            config.excludes = patterns;
    }

    config.savesRoot = normalizeSavesRoot(config.savesRoot);
    return config;
}

QString normalizeSavesRoot(const QString& path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QString cleaned = QDir::cleanPath(trimmed);
    // For the root "/" this gives "//Saves", which the second cleanPath folds to "/Saves". The
    // answer depends on the disk: without that subfolder the cleaned input itself comes back.
    const QString saves = cleaned + QStringLiteral("/Saves");
    if (QFileInfo(saves).isDir())
        return QDir::cleanPath(saves);
    return cleaned;
}

bool saveConfig(const AppConfig& config, QString* error) {
    const QString path = configFilePath();
    // Without a data folder the path is empty; ensureDir rejects the empty folder name, so the
    // write below is not reached.
    if (!ensureDir(appDataDir(), error))
        return false;

    // Built from scratch, so keys in the old file that are not inserted here vanish; a new setting
    // needs a line here and in loadConfig.
    QJsonObject object;
    object.insert(QStringLiteral("versionRoot"), config.versionRoot);
    object.insert(QStringLiteral("savesRoot"), config.savesRoot);
    object.insert(QStringLiteral("saveLibraryRoot"), config.saveLibraryRoot);
    object.insert(QStringLiteral("steamRoot"), config.steamRoot);
    object.insert(QStringLiteral("useNoEac"), config.useNoEac);
    object.insert(QStringLiteral("skipIntro"), config.skipIntro);
    object.insert(QStringLiteral("autoLoadSave"), config.autoLoadSave);
    object.insert(QStringLiteral("extraArgs"), config.extraArgs);
    object.insert(QStringLiteral("excludes"), QJsonArray::fromStringList(config.excludes));
    // Only written once chosen, so a file without a Proton reads exactly as before.
    if (!config.protonPath.isEmpty())
        object.insert(QStringLiteral("protonPath"), config.protonPath);

    return writeJsonObjectFile(path, object, configTexts(path), error);
}
