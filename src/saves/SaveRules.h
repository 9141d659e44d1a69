#pragma once

#include "library/VersionLibrary.h"
#include "saves/SaveScan.h"

#include <QDateTime>
#include <QString>

// Which registered version plays a save, and where a copy of a save goes.

// The hand-assigned version when it is still registered; else the first version whose game
// version has the save's major.minor, the base winning among several; null without a match.
// Points into library.versions.
const VersionInfo* matchSaveVersion(const VersionLibrary& library, const SaveInfo& save);

// The same rule for many saves against one library: each version's game version is read once.
// Holds pointers into the library, which must outlive it unchanged.
class SaveMatcher {
public:
    explicit SaveMatcher(const VersionLibrary& library);
    const VersionInfo* match(const SaveInfo& save) const;

private:
    struct Candidate {
        const VersionInfo* version;
        QString key; // major.minor of its game version; empty when it has none
    };
    const VersionLibrary& library;
    QList<Candidate> candidates;
};

// Where "复制存档" puts the save when the user picked `chosenFolder`: <folder>/<world>/<save>,
// or the save's name with a time stamp (`now`) when that name is taken by anything. Empty, with
// the refusal text, when the target would lie in the save itself.
QString saveCopyTarget(const SaveInfo& save, const QString& chosenFolder, const QDateTime& now,
                       QString* refusal = nullptr);

// Why "删除存档" must not move this save to the recycle bin, ready to show; empty when it may.
// Only saves inside the save library go, never one inside the game's own save folder (which
// may lie inside the library). Asked by the command and by what enables it.
QString saveDeletionRefusal(const SaveInfo& save, const QString& savesRoot,
                            const QString& libraryRoot);
