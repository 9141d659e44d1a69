#pragma once

#include "saves/WorldData.h"

class Dialogs;
class QWidget;

// World resolution's two questions, asked through the window's dialog layer.
class WorldPromptsUi : public WorldPrompts {
public:
    WorldPromptsUi(Dialogs* dialogs, QWidget* parent) : dialogs(dialogs), parent(parent) {}

    bool askForWorldFolder(const QString& title, const QString& text) override;
    QString chooseWorldFolder(const QString& title, const QString& startDir) override;

private:
    Dialogs* dialogs;
    QWidget* parent;
};
