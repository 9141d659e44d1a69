/*
 * Turns free text into version labels and judges labels that were typed. Suggestions are rebuilt
 * from the numbers the version parser finds, so they pass the same acceptance test that later
 * judges an answer. A typed answer is normalised first, then tested for a version, and only then
 * compared with the labels the library already shows.
 */
#include "library/LabelRules.h"

#include "library/GameDir.h"
#include "library/GameVersion.h"
#include "library/VersionLibrary.h"

#include <QDir>
#include <QFileInfo>

bool isAcceptedVersionLabel(const QString& label) {
    return parseGameVersion(normalizeVersionLabel(label)).isValid();
}

QString suggestImportLabel(const QStringList& hints) {
    for (const QString& hint : hints) {
        const GameVersion version = parseGameVersion(hint);
        if (!version.isValid())
            continue;
        // Built from the parsed numbers alone, so surrounding words and the build number drop out:
        // "alpha 21.2 (b30)" gives "V21.2".
        const QString label = QStringLiteral("V%1.%2").arg(version.major).arg(version.minor);
        if (isAcceptedVersionLabel(label))
            return label;
    }
    return QString();
}

QString suggestFolderLabel(const QString& folder) {
    // The folder's own name, also for a path given with a trailing separator.
    const QString name = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(folder))).fileName();
    return suggestImportLabel({readSteamInfo(folder).betaKey, name});
}

LabelCheck checkVersionLabel(const VersionLibrary& library, const QString& answer) {
    LabelCheck check;
    check.label = normalizeVersionLabel(answer);
    if (!isAcceptedVersionLabel(check.label))
        check.refusal = QStringLiteral("版本标签必须包含主次版本号，例如 V1.4。");
    else
        library.checkLabelFree(check.label, &check.refusal);
    return check;
}
