#include "app/AppConfig.h"

#include "app/AppPaths.h"
#include "app/JsonFile.h"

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

AppConfig loadConfig(QString* error) {
    AppConfig config;
    const QString path = configFilePath();
    if (path.isEmpty())
        return config;
    if (!QFileInfo::exists(path)) {
        noteJsonFileSeen(path);
        return config;
    }

    QJsonObject object;
    if (!readJsonObjectFile(path, &object, QStringLiteral("无法读取配置 %1：").arg(path),
                            QStringLiteral("配置文件格式错误："), error))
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
    const QString saves = cleaned + QStringLiteral("/Saves");
    if (QFileInfo(saves).isDir())
        return QDir::cleanPath(saves);
    return cleaned;
}

bool saveConfig(const AppConfig& config, QString* error) {
    const QString path = configFilePath();
    if (!ensureDir(appDataDir(), error))
        return false;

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

    return writeJsonObjectFile(path, object, QStringLiteral("无法写入配置 %1：").arg(path),
                               QStringLiteral("保存配置失败："), error);
}
