#pragma once

#include <QString>

// Checks applied before trusting a directory: complete game installation, inside Steam's own
// library, and what Steam's application manifest says about it. Read-only.

struct SteamInfo {
    QString buildId; // "buildid"; empty when absent
    QString betaKey; // "BetaKey"; empty for the default branch

    friend bool operator==(const SteamInfo&, const SteamInfo&) = default;
};

// True when the directory holds "7DaysToDie.exe", "7DaysToDie_Data" and "Data" (any entry kind);
// outside Windows the native build's "7DaysToDie.x86_64" stands for the exe. Otherwise `missing`
// gets "目录不存在" or the absent names joined with "、" (the exe named as "7DaysToDie.exe").
bool isCompleteGameDir(const QString& dir, QString* missing = nullptr);
// As above, with the error "不是完整游戏目录，缺少：%1".
bool requireCompleteGameDir(const QString& dir, QString* error = nullptr);
// The path lies at or below some Steam library's steamapps/common folder.
bool isSteamManaged(const QString& path);
// Path of the game's "appmanifest_251570.acf" for a directory inside a Steam library (forward
// slashes), or empty when the directory is not inside one. Does not touch the disk.
QString steamManifestPath(const QString& dir);
// Build id and beta branch from the manifest; empty fields when it is missing or unreadable.
SteamInfo readSteamInfo(const QString& dir);
