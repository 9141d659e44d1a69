#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

// The few widget shapes the window repeats.
QPushButton* makeButton(const QString& objectName, const QString& text, const QString& tooltip,
                        QWidget* parent);
// The two big launch buttons.
void makeProminent(QPushButton* button);
// A titled group of two buttons, one step of the version work flow.
QGroupBox* makeStep(const QString& title, QPushButton* first, QPushButton* second, QWidget* parent);
// The arrow between two steps.
QLabel* makeArrow(QWidget* parent);

class QAction;
class QKeySequence;
class QMenu;
class QObject;
template <typename T> class QList;

// One command of a panel: the single object its button, the menu bar, the context menu and its
// keys share, so they are enabled and disabled together.
QAction* makeCommand(QObject* owner, const QString& objectName, const QString& text,
                     const QString& tooltip = QString());
// Keys that trigger the command while the table has the focus (and only then, so Delete in a
// text field never deletes a row).
void addTableShortcuts(QAction* action, QWidget* table, const QList<QKeySequence>& shortcuts);
// A push button bound to the command: its text (mnemonic kept, "..." dropped) and tooltip, its
// enabled state, and a click triggers it.
QPushButton* makeCommandButton(const QString& objectName, QAction* action, QWidget* parent);
// Native separators on the clipboard.
void copyPathToClipboard(const QString& path);

class Dialogs;
// Opens the folder in the file manager; when nothing can open it, says so with the path and
// offers "复制路径".
void openFolderReported(Dialogs* dialogs, QWidget* parent, const QString& title,
                        const QString& folder);
