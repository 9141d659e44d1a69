#pragma once

#include "saves/SaveScan.h"
#include "work/Work.h"

#include <QString>

struct AppConfig;
struct VersionInfo;

// Finding the world data a library save needs before it is launched.

// The two questions world resolution may have to ask; the UI implements them with a message
// box and a folder chooser, tests with a script.
class WorldPrompts {
public:
    virtual ~WorldPrompts() = default;
    // Modal warning box with the given title and text, no standard buttons, only
    // "选择世界目录..." (action role) and "取消" (reject role). True only for the first.
    virtual bool askForWorldFolder(const QString& title, const QString& text) = 0;
    // Folder chooser (folders only) with the given title and start folder; empty when
    // cancelled.
    virtual QString chooseWorldFolder(const QString& title, const QString& startDir) = 0;
};

// Parent of the game's save directory + "/GeneratedWorlds", cleaned; empty when savesRoot is
// blank.
QString generatedWorldsDir(const QString& savesRoot);

// The game version would find the world: shipped in "Data/Worlds" or among the generated
// worlds next to the game's save directory.
bool isWorldAvailable(const VersionInfo& version, const QString& worldName,
                      const QString& savesRoot);

// A "GeneratedWorlds/<world>" holding "main.ttw" near the save, the library or the version
// root; native separators, or empty.
QString findLibraryWorld(const SaveInfo& save, const AppConfig& config);

// Done when the launch can go on; worldSource is then empty when nothing needs installing.
// Asks through prompts (may be null: then the question counts as cancelled) as a last resort;
// the user's no to a question is a cancel.
WorkStatus resolveWorldData(const SaveInfo& save, const VersionInfo& version,
                            const AppConfig& config, WorldPrompts* prompts, QString* worldSource);
