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

// Where "复制存档" puts the save when the user picked `chosenFolder`: <folder>/<world>/<save>,
// or the save's name with a time stamp (`now`) when that name is taken by anything. Empty, with
// the refusal text, when the target would lie in the save itself.
QString saveCopyTarget(const SaveInfo& save, const QString& chosenFolder, const QDateTime& now,
                       QString* refusal = nullptr);
