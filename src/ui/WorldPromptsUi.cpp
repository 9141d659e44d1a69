/*
 * Passes two questions about a world folder to the dialog layer, with the stored widget as parent.
 */
#include "ui/WorldPromptsUi.h"

#include "ui/Dialogs.h"

bool WorldPromptsUi::askForWorldFolder(const QString& title, const QString& text) {
    const QList<DialogButton> buttons{
        {QStringLiteral("选择世界目录..."), QMessageBox::ActionRole},
        {QStringLiteral("取消"), QMessageBox::RejectRole},
    };
    // Only 0, the folder button's place in the list, counts as yes.
    return dialogs->choose(parent, QMessageBox::Warning, title, text, buttons, 0) == 0;
}

QString WorldPromptsUi::chooseWorldFolder(const QString& title, const QString& startDir) {
    return dialogs->existingDirectory(parent, title, startDir);
}
