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

// An entry of a table's context menu; with shortcuts it also works by key while the table has
// the focus (and only then, so Delete in a text field never deletes a row).
QAction* addTableAction(QMenu* menu, QWidget* table, const QString& objectName, const QString& text,
                        const QList<QKeySequence>& shortcuts);
// Native separators on the clipboard.
void copyPathToClipboard(const QString& path);
