#pragma once

#include <QString>
#include <QStringList>

// What a version label must hold, and what a label prompt may start with.

// The label check of the version commands: once normalised, the text holds a major and a minor
// game version ("V1.4", "1.4", "V 2.0 (b295)").
bool isAcceptedVersionLabel(const QString& label);

// The text a label prompt is pre-filled with: the game version found in the first hint that
// holds one (the detected game version first, then, say, a Steam branch or a folder name), in
// the normal form "V1.4"; empty when none does, so that the prompt never offers a label the
// check would refuse.
QString suggestImportLabel(const QStringList& hints);
