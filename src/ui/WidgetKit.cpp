#include "ui/WidgetKit.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace {

QFont largerBoldFont(QFont font) {
    font.setWeight(QFont::Bold);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + 2);
    else
        font.setPixelSize(font.pixelSize() + 3);
    return font;
}

} // namespace

QPushButton* makeButton(const QString& objectName, const QString& text, const QString& tooltip,
                        QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setAutoDefault(false);
    return button;
}

void makeProminent(QPushButton* button) {
    button->setFont(largerBoldFont(button->font()));
    button->setMinimumHeight(44);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QGroupBox* makeStep(const QString& title, QPushButton* first, QPushButton* second,
                    QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(first);
    layout->addWidget(second);
    return box;
}

QLabel* makeArrow(QWidget* parent) {
    auto* arrow = new QLabel(QStringLiteral("→"), parent);
    arrow->setFont(largerBoldFont(parent->font()));
    arrow->setAlignment(Qt::AlignCenter);
    return arrow;
}

QAction* addTableAction(QMenu* menu, QWidget* table, const QString& objectName, const QString& text,
                        const QList<QKeySequence>& shortcuts) {
    QAction* action = menu->addAction(text);
    action->setObjectName(objectName);
    if (!shortcuts.isEmpty()) {
        action->setShortcuts(shortcuts);
        action->setShortcutContext(Qt::WidgetShortcut);
        table->addAction(action);
    }
    return action;
}

void copyPathToClipboard(const QString& path) {
    QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(path));
}
