#include "library/LabelRules.h"

#include "library/GameVersion.h"

bool isAcceptedVersionLabel(const QString& label) {
    return parseGameVersion(normalizeVersionLabel(label)).isValid();
}

QString suggestImportLabel(const QStringList& hints) {
    for (const QString& hint : hints) {
        const GameVersion version = parseGameVersion(hint);
        if (!version.isValid())
            continue;
        const QString label = QStringLiteral("V%1.%2").arg(version.major).arg(version.minor);
        if (isAcceptedVersionLabel(label))
            return label;
    }
    return QString();
}
