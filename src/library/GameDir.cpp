#include "library/GameDir.h"

#include "fs/DiskOps.h"
#include "library/CompiledRegex.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

// Both separator kinds count on every platform; paths typed on Windows are tested on Linux too.
QString forwardSlashes(const QString& path) {
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

const QString& steamCommonMarker() {
    static const QString marker = QStringLiteral("/steamapps/common/");
    return marker;
}

QString firstQuotedValue(const QString& text, const QRegularExpression& re) {
    const QRegularExpressionMatch match = re.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

#ifdef Q_OS_WIN
bool hasNativeBuildInstead(const QDir&, const QString&) {
    return false;
}
#else
// The game's native Linux build has "7DaysToDie.x86_64" where the Windows build has the exe.
bool hasNativeBuildInstead(const QDir& directory, const QString& name) {
    return name == QLatin1String("7DaysToDie.exe") &&
           entryExists(directory.filePath(QStringLiteral("7DaysToDie.x86_64")));
}
#endif

} // namespace

bool isCompleteGameDir(const QString& dir, QString* missing) {
    const QDir directory(dir);
    if (!directory.exists()) {
        if (missing)
            *missing = QStringLiteral("目录不存在");
        return false;
    }
    static const QStringList required = {QStringLiteral("7DaysToDie.exe"),
                                         QStringLiteral("7DaysToDie_Data"), QStringLiteral("Data")};
    QStringList absent;
    for (const QString& name : required) {
        if (!entryExists(directory.filePath(name)) && !hasNativeBuildInstead(directory, name))
            absent.append(name);
    }
    if (absent.isEmpty())
        return true;
    if (missing)
        *missing = absent.join(QStringLiteral("、"));
    return false;
}

bool requireCompleteGameDir(const QString& dir, QString* error) {
    QString missing;
    if (isCompleteGameDir(dir, &missing))
        return true;
    if (error)
        *error = QStringLiteral("不是完整游戏目录，缺少：%1").arg(missing);
    return false;
}

bool isSteamManaged(const QString& path) {
    // Cleaned as the manifest path is, so that doubled separators or ".." decide alike there.
    QString slashed = QDir::cleanPath(forwardSlashes(path));
    if (!slashed.endsWith(QLatin1Char('/')))
        slashed += QLatin1Char('/');
    return slashed.contains(steamCommonMarker(), Qt::CaseInsensitive);
}

QString steamManifestPath(const QString& dir) {
    QString path = QDir::cleanPath(QDir::current().absoluteFilePath(forwardSlashes(dir)));
    // The common folder itself counts, as it does for isSteamManaged().
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Searched in the text itself: lower-casing may change its length ("İ" becomes two
    // characters), and an index into the lowered copy would cut the path in the wrong place.
    const qsizetype at = path.indexOf(steamCommonMarker(), 0, Qt::CaseInsensitive);
    if (at < 0)
        return QString();
    return path.left(at + qsizetype(sizeof("/steamapps") - 1)) +
           QStringLiteral("/appmanifest_251570.acf");
}

SteamInfo readSteamInfo(const QString& dir) {
    static const QRegularExpression buildId = compiledRegex(
        QStringLiteral("\"buildid\"\\s+\"([^\"]+)\""), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression betaKey = compiledRegex(
        QStringLiteral("\"BetaKey\"\\s+\"([^\"]+)\""), QRegularExpression::CaseInsensitiveOption);
    SteamInfo info;
    const QString manifestPath = steamManifestPath(dir);
    if (manifestPath.isEmpty())
        return info;
    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::ReadOnly))
        return info;
    const QString text = QString::fromUtf8(manifest.readAll());
    info.buildId = firstQuotedValue(text, buildId);
    info.betaKey = firstQuotedValue(text, betaKey);
    return info;
}
