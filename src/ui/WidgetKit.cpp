/*
 * Builds configured buttons, step boxes, arrows and actions, and holds two helpers that hand a
 * folder's path to the user. A QAction is the centre of a command: makeCommand fills it,
 * addTableShortcuts gives it keys on a table, and makeCommandButton mirrors it in a button from
 * makeButton. What is created belongs to the parent or owner passed in, so Qt deletes it together
 * with that object.
 */
#include "ui/WidgetKit.h"

#include "ui/Dialogs.h"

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
#include <QUrl>

namespace {

// A font set in pixels reports a point size of -1, so the unit in use is the one enlarged: 9 pt
// becomes 11 pt, 12 px becomes 15 px.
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
    // In a dialog, push buttons are auto-default and Enter can press them; this turns that off.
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
    // The layout reparents both buttons to the box, whatever parent they were made with.
    layout->addWidget(first);
    layout->addWidget(second);
    return box;
}

QLabel* makeArrow(QWidget* parent) {
    auto* arrow = new QLabel(QStringLiteral("→"), parent);
    // The font is taken from parent, so it must not be null here.
    arrow->setFont(largerBoldFont(parent->font()));
    arrow->setAlignment(Qt::AlignCenter);
    return arrow;
}

QAction* makeCommand(QObject* owner, const QString& objectName, const QString& text,
                     const QString& tooltip) {
    auto* action = new QAction(text, owner);
    action->setObjectName(objectName);
    action->setToolTip(tooltip);
    action->setStatusTip(tooltip);
    return action;
}

void addTableShortcuts(QAction* action, QWidget* table, const QList<QKeySequence>& shortcuts) {
    action->setShortcuts(shortcuts);
    // WidgetShortcut ties the keys to widgets the action was added to, so without addAction below
    // they would do nothing.
    action->setShortcutContext(Qt::WidgetShortcut);
    table->addAction(action);
}

QPushButton* makeCommandButton(const QString& objectName, QAction* action, QWidget* parent) {
    QString text = action->text();
    // Only three plain dots are cut, and only once: a later change of the action's text does not
    // reach the button.
    if (text.endsWith(QStringLiteral("...")))
        text.chop(3);
    QPushButton* button = makeButton(objectName, text, action->toolTip(), parent);
    // enabledChanged reports later changes only, so the present state is copied first.
    button->setEnabled(action->isEnabled());
    QObject::connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

void copyPathToClipboard(const QString& path) {
    QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(path));
}

void openFolderReported(Dialogs* dialogs, QWidget* parent, const QString& title,
                        const QString& folder) {
    if (dialogs->openUrl(QUrl::fromLocalFile(folder)))
        return;
    const QList<DialogButton> buttons{{QStringLiteral("复制路径"), QMessageBox::AcceptRole},
                                      {QStringLiteral("关闭"), QMessageBox::RejectRole}};
    // A result of 0 stands for the first entry of buttons, the copy button, so that entry must
    // stay first.
    if (dialogs->choose(parent, QMessageBox::Warning, title,
                        QStringLiteral("没有可以打开文件夹的程序（文件管理器）。文件夹在：\n%1")
                            .arg(QDir::toNativeSeparators(folder)),
                        buttons, 0) == 0)
        copyPathToClipboard(folder);
}
