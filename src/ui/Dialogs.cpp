#include "ui/Dialogs.h"

#include "fs/DiskOps.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

Dialogs::~Dialogs() = default;

void Dialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    message(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void Dialogs::information(QWidget* parent, const QString& title, const QString& text) {
    message(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton Dialogs::question(QWidget* parent, const QString& title,
                                              const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton) {
    return message(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ProductionDialogs::message(QWidget* parent, QMessageBox::Icon icon,
                                                       const QString& title, const QString& text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.exec();
    return box.standardButton(box.clickedButton());
}

int ProductionDialogs::choose(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                              const QString& text, const QList<DialogButton>& buttons,
                              int defaultIndex) {
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QList<QPushButton*> added;
    for (const DialogButton& button : buttons)
        added.append(box.addButton(button.text, button.role));
    if (defaultIndex >= 0 && defaultIndex < added.size())
        box.setDefaultButton(added.at(defaultIndex));
    box.exec();
    return added.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
}

QString ProductionDialogs::existingDirectory(QWidget* parent, const QString& title,
                                             const QString& startDir) {
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    if (!nativeFileDialogs)
        options |= QFileDialog::DontUseNativeDialog;
    return QFileDialog::getExistingDirectory(parent, title, startDir, options);
}

bool ProductionDialogs::getText(QWidget* parent, const QString& title, const QString& label,
                                QString* value) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal,
                                                 value ? *value : QString(), &ok);
    if (ok && value)
        *value = answer;
    return ok;
}

bool ProductionDialogs::getItem(QWidget* parent, const QString& title, const QString& label,
                                const QStringList& items, int current, QString* value) {
    bool ok = false;
    const QString answer = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
    if (ok && value)
        *value = answer;
    return ok;
}

bool ProductionDialogs::moveToTrash(const QString& path, QString* error) {
    return ::moveToTrash(path, nullptr, error);
}

bool ProductionDialogs::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void ProductionDialogs::about(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::about(parent, title, text);
}

Dialogs* defaultDialogs() {
    static ProductionDialogs instance;
    return &instance;
}
