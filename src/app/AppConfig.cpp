#include "app/AppConfig.h"

#include "app/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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
    return appDataDir() + QDir::separator() + QStringLiteral("config.json");
}

namespace {

void takeString(const QJsonObject& object, const QString& key, QString* field) {
    const QJsonValue value = object.value(key);
    if (value.isString())
        *field = value.toString();
}

void takeBool(const QJsonObject& object, const QString& key, bool* field) {
    const QJsonValue value = object.value(key);
    if (value.isBool())
        *field = value.toBool();
}

} // namespace

AppConfig loadConfig(QString* error) {
    AppConfig config;
    const QString path = configFilePath();
    if (!QFileInfo::exists(path))
        return config;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取配置 %1：%2").arg(path, file.errorString());
        return config;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error) {
            // A well-formed document of the wrong shape has no parser error to quote.
            const QString reason = parseError.error != QJsonParseError::NoError
                                       ? parseError.errorString()
                                       : QStringLiteral("顶层不是 JSON 对象");
            *error = QStringLiteral("配置文件格式错误：%1").arg(reason);
        }
        return config;
    }

    const QJsonObject object = document.object();
    takeString(object, QStringLiteral("versionRoot"), &config.versionRoot);
    takeString(object, QStringLiteral("savesRoot"), &config.savesRoot);
    takeString(object, QStringLiteral("saveLibraryRoot"), &config.saveLibraryRoot);
    takeString(object, QStringLiteral("steamRoot"), &config.steamRoot);
    takeString(object, QStringLiteral("extraArgs"), &config.extraArgs);
    takeBool(object, QStringLiteral("useNoEac"), &config.useNoEac);
    takeBool(object, QStringLiteral("skipIntro"), &config.skipIntro);
    takeBool(object, QStringLiteral("autoLoadSave"), &config.autoLoadSave);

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
    if (!ensureDir(QFileInfo(path).absolutePath(), error))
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

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("无法写入配置 %1：%2").arg(path, file.errorString());
        return false;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("保存配置失败：%1").arg(file.errorString());
        return false;
    }
    return true;
}
