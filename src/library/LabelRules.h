#pragma once

#include <QString>
#include <QStringList>

struct VersionLibrary;

// What a version label must hold, and what a label prompt may start with.

// The label check of the version commands: once normalised, the text holds a major and a minor
// game version ("V1.4", "1.4", "V 2.0 (b295)").
bool isAcceptedVersionLabel(const QString& label);

// The text a label prompt is pre-filled with: the game version found in the first hint that
// holds one (the detected game version first, then, say, a Steam branch or a folder name), in
// the normal form "V1.4"; empty when none does, so that the prompt never offers a label the
// check would refuse.
QString suggestImportLabel(const QStringList& hints);

// What the label prompt for a game folder starts with: the game version its Steam branch or
// else its own name holds ("Game V4.0" gives V4.0), empty when neither holds one.
QString suggestFolderLabel(const QString& folder);

// A label the user typed for a new version, as the check leaves it.
struct LabelCheck {
    QString label;   // the answer in the normal form ("2.0" becomes "V2.0")
    QString refusal; // ready to show; empty when the label may be used
    bool accepted() const { return refusal.isEmpty(); }
};

// The one label check of the commands that ask for one (import, add-existing, a dropped
// folder): the label must name a major and a minor game version, and no other version of the
// library may show it already.
LabelCheck checkVersionLabel(const VersionLibrary& library, const QString& answer);
