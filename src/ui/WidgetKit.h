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
