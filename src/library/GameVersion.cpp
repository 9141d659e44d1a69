#include "library/GameVersion.h"

#include "library/CompiledRegex.h"

namespace {

// Version texts match case-insensitively.
QRegularExpression versionPattern(const QString& pattern,
                                  QRegularExpression::PatternOptions extra = {}) {
    return compiledRegex(pattern, QRegularExpression::CaseInsensitiveOption | extra);
}

} // namespace

GameVersion parseGameVersion(const QString& text) {
    static const QRegularExpression re = versionPattern(
        QStringLiteral("(?:^|[^0-9])V?\\s*(\\d+)\\.(\\d+)(?:\\s*\\(\\s*b(\\d+)\\s*\\))?"));
    const QRegularExpressionMatch match = re.match(text);
    if (!match.hasMatch())
        return {};
    bool majorOk = false;
    bool minorOk = false;
    GameVersion version;
    version.major = match.captured(1).toInt(&majorOk, 10);
    version.minor = match.captured(2).toInt(&minorOk, 10);
    if (!majorOk || !minorOk)
        return {};
    // An oversized build number is kept as 0 rather than invalidating the version.
    version.build = match.hasCaptured(3) ? match.captured(3).toInt(nullptr, 10) : -1;
    return version;
}

QString normalizeVersionLabel(const QString& label) {
    static const QRegularExpression re = versionPattern(QStringLiteral("^V?\\s*(\\d+)\\.(\\d+)$"));
    const QString trimmed = label.trimmed();
    const QRegularExpressionMatch match = re.match(trimmed);
    if (match.hasMatch())
        return QStringLiteral("V%1.%2").arg(match.captured(1), match.captured(2));
    return trimmed;
}

QString suggestVersionLabel(const QString& text) {
    static const QRegularExpression inName =
        versionPattern(QStringLiteral("7\\s*Days\\s*To\\s*Die\\s*V?\\s*(\\d+\\.\\d+)"));
    static const QRegularExpression whole = versionPattern(QStringLiteral("^V?\\s*(\\d+\\.\\d+)$"));
    QRegularExpressionMatch match = inName.match(text);
    if (match.hasMatch())
        return QStringLiteral("V") + match.captured(1);
    const QString trimmed = text.trimmed();
    match = whole.match(trimmed);
    if (match.hasMatch())
        return QStringLiteral("V") + match.captured(1);
    return trimmed;
}

QString versionKey(const QString& text) {
    const GameVersion version = parseGameVersion(text);
    if (!version.isValid())
        return QString();
    return QStringLiteral("%1.%2").arg(version.major).arg(version.minor);
}

bool sameMajorMinor(const QString& first, const QString& second) {
    const GameVersion a = parseGameVersion(first);
    const GameVersion b = parseGameVersion(second);
    return a.isValid() && b.isValid() && a.major == b.major && a.minor == b.minor;
}

QString snapshotFolderName(const QString& label) {
    static const QRegularExpression leadingV =
        versionPattern(QStringLiteral("^V(.*)$"), QRegularExpression::DotMatchesEverythingOption);
    const QString normal = normalizeVersionLabel(label);
    const QRegularExpressionMatch match = leadingV.match(normal);
    QString rest = match.hasMatch() ? match.captured(1) : normal;
    // The name becomes one folder inside the version root: separators, characters Windows
    // refuses in names and control characters must not reach the file system.
    for (QChar& c : rest) {
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    // Windows drops trailing dots and spaces from a name, except behind the long-path prefix:
    // the folder made and the folder later looked for would then differ.
    for (qsizetype i = rest.size() - 1;
         i >= 0 && (rest.at(i) == QLatin1Char('.') || rest.at(i) == QLatin1Char(' ')); --i)
        rest[i] = QLatin1Char('_');
    return QStringLiteral("7 Days To DieV") + rest;
}
