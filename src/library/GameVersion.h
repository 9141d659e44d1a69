#pragma once

#include <QString>

// Game version texts: labels, folder names, save and log version strings. Pure functions, safe
// from any thread. Only major and minor are ever compared.

struct GameVersion {
    int major = -1;
    int minor = -1;
    int build = -1; // from a "(b123)" suffix; -1 when absent

    bool isValid() const { return major >= 0 && minor >= 0; }
    friend bool operator==(const GameVersion&, const GameVersion&) = default;
};

// First "V1.4" / "1.4 (b8)" style version in the text; (-1, -1, -1) when none.
GameVersion parseGameVersion(const QString& text);
// "v1.4", "1.4", "V 1.4" -> "V1.4"; anything else is returned trimmed.
QString normalizeVersionLabel(const QString& label);
// Label to offer for a folder name such as "7 Days To Die V1.4"; else the trimmed text.
QString suggestVersionLabel(const QString& text);
// "major.minor" in decimal, or empty when the text holds no version.
QString versionKey(const QString& text);
// Both texts hold valid versions with equal major and minor (build ignored).
bool sameMajorMinor(const QString& first, const QString& second);
// "7 Days To DieV" + the normalised label without its leading V.
QString snapshotFolderName(const QString& label);
