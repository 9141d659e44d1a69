#pragma once

// Steam's "appmanifest_251570.acf" as the client writes it (quoted keys and values, two tabs
// between them, tab indentation), in the key set of an old client and of a current one, and
// small edits of them for the update states.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

namespace SteamFixtures {

// A client of about 2015: no "TargetBuildID", "ScheduledAutoUpdate" or "MountedConfig"; the
// branch as lower-case "betakey".
inline QString oldLayout() {
    return QStringLiteral("\"AppState\"\n{\n"
                          "\t\"appid\"\t\t\"251570\"\n"
                          "\t\"Universe\"\t\t\"1\"\n"
                          "\t\"name\"\t\t\"7 Days to Die\"\n"
                          "\t\"StateFlags\"\t\t\"4\"\n"
                          "\t\"installdir\"\t\t\"7 Days To Die\"\n"
                          "\t\"LastUpdated\"\t\t\"1446051011\"\n"
                          "\t\"UpdateResult\"\t\t\"0\"\n"
                          "\t\"SizeOnDisk\"\t\t\"3521359913\"\n"
                          "\t\"buildid\"\t\t\"802547\"\n"
                          "\t\"LastOwner\"\t\t\"76561198000000001\"\n"
                          "\t\"BytesToDownload\"\t\t\"0\"\n"
                          "\t\"BytesDownloaded\"\t\t\"0\"\n"
                          "\t\"AutoUpdateBehavior\"\t\t\"0\"\n"
                          "\t\"AllowOtherDownloadsWhileRunning\"\t\t\"0\"\n"
                          "\t\"UserConfig\"\n\t{\n"
                          "\t\t\"language\"\t\t\"english\"\n"
                          "\t\t\"betakey\"\t\t\"alpha16\"\n"
                          "\t}\n"
                          "\t\"MountedDepots\"\n\t{\n"
                          "\t\t\"251571\"\t\t\"2617351218373735215\"\n"
                          "\t}\n"
                          "}\n");
}

// A current client, the default branch, up to date, updating only when the game is launched.
inline QString newLayout() {
    return QStringLiteral(
        "\"AppState\"\n{\n"
        "\t\"appid\"\t\t\"251570\"\n"
        "\t\"universe\"\t\t\"1\"\n"
        "\t\"LauncherPath\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\\\\steam.exe\"\n"
        "\t\"name\"\t\t\"7 Days to Die\"\n"
        "\t\"StateFlags\"\t\t\"4\"\n"
        "\t\"installdir\"\t\t\"7 Days To Die\"\n"
        "\t\"LastUpdated\"\t\t\"1719331200\"\n"
        "\t\"LastPlayed\"\t\t\"1719400000\"\n"
        "\t\"SizeOnDisk\"\t\t\"16914335017\"\n"
        "\t\"StagingSize\"\t\t\"0\"\n"
        "\t\"buildid\"\t\t\"14812345\"\n"
        "\t\"LastOwner\"\t\t\"76561198000000001\"\n"
        "\t\"DownloadType\"\t\t\"1\"\n"
        "\t\"UpdateResult\"\t\t\"0\"\n"
        "\t\"BytesToDownload\"\t\t\"0\"\n"
        "\t\"BytesDownloaded\"\t\t\"0\"\n"
        "\t\"BytesToStage\"\t\t\"0\"\n"
        "\t\"BytesStaged\"\t\t\"0\"\n"
        "\t\"TargetBuildID\"\t\t\"14812345\"\n"
        "\t\"AutoUpdateBehavior\"\t\t\"1\"\n"
        "\t\"AllowOtherDownloadsWhileRunning\"\t\t\"0\"\n"
        "\t\"ScheduledAutoUpdate\"\t\t\"0\"\n"
        "\t\"InstalledDepots\"\n\t{\n"
        "\t\t\"251571\"\n\t\t{\n"
        "\t\t\t\"manifest\"\t\t\"4620913345233412345\"\n"
        "\t\t\t\"size\"\t\t\"16914335017\"\n"
        "\t\t}\n"
        "\t}\n"
        "\t\"SharedDepots\"\n\t{\n"
        "\t\t\"228988\"\t\t\"228980\"\n"
        "\t}\n"
        "\t\"UserConfig\"\n\t{\n"
        "\t\t\"language\"\t\t\"english\"\n"
        "\t}\n"
        "\t\"MountedConfig\"\n\t{\n"
        "\t\t\"language\"\t\t\"english\"\n"
        "\t}\n"
        "}\n");
}

// The first line of `key` with its value replaced; an empty value removes the line.
inline QString withValue(QString text, const QString& key, const QString& value) {
    const QRegularExpression line(QStringLiteral("\\t*\"%1\"\\t\\t\"[^\"]*\"\\n").arg(key));
    const QRegularExpressionMatch m = line.match(text);
    if (!m.hasMatch())
        return text;
    const QString indent = m.captured(0).section(QLatin1Char('"'), 0, 0);
    text.replace(m.capturedStart(0), m.capturedLength(0),
                 value.isEmpty() ? QString()
                                 : QStringLiteral("%1\"%2\"\t\t\"%3\"\n").arg(indent, key, value));
    return text;
}

// The branch inside "UserConfig" (and "MountedConfig" when given), as Steam writes it.
inline QString withBranch(QString text, const QString& user, const QString& mounted) {
    const auto add = [&text](const QString& block, const QString& key) {
        const QString head =
            QStringLiteral("\t\"%1\"\n\t{\n\t\t\"language\"\t\t\"english\"\n").arg(block);
        text.replace(head, head + QStringLiteral("\t\t\"BetaKey\"\t\t\"%1\"\n").arg(key));
    };
    if (!user.isEmpty())
        add(QStringLiteral("UserConfig"), user);
    if (!mounted.isEmpty())
        add(QStringLiteral("MountedConfig"), mounted);
    return text;
}

// Writes the manifest of the Steam library at `library` (its "steamapps" folder is made).
inline bool writeManifest(const QString& library, const QString& text) {
    const QString path = library + QStringLiteral("/steamapps/appmanifest_251570.acf");
    QDir().mkpath(QFileInfo(path).path());
    // Steam replaces the file (a new one renamed over it), which is what watchers must survive.
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        return false;
    file.close();
    QFile::remove(path);
    return QFile::rename(temporary, path);
}

} // namespace SteamFixtures
