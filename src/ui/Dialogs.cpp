/*
 * Shows the program's message boxes, folder choosers and input boxes with Qt widgets. warning,
 * information and question of the base class all go through message, so a class replacing that one
 * method gets all three. ProductionDialogs opens real windows, and its boxes block in exec until
 * the user answers. Methods with a list of buttons answer with an index into that list.
 */
#include "ui/Dialogs.h"

#include "fs/DiskOps.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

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
    // NoButton leaves the choice of the default to Qt, as for warning and information with their
    // single OK.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.exec();
    // Escape is covered as well, because Qt then reports the box's escape button as the clicked
    // one.
    return box.standardButton(box.clickedButton());
}

int ProductionDialogs::choose(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                              const QString& text, const QList<DialogButton>& buttons,
                              int defaultIndex) {
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QList<QPushButton*> added;
    for (const DialogButton& button : buttons)
        added.append(box.addButton(button.text, button.role));
    // An index outside the list, such as -1, means no default of the caller's own.
    if (defaultIndex >= 0 && defaultIndex < added.size())
        box.setDefaultButton(added.at(defaultIndex));
    box.exec();
    // added has the order of buttons, so the position found is the caller's index. It is -1 when
    // the clicked button is not one of them, as with the OK that Qt adds to a box given no
    // buttons.
    return added.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
}

// Shows a list with check boxes and returns the index of the button pressed. checked is both input
// and output; when null, the items start ticked and their final state is not reported.
int ProductionDialogs::chooseItems(QWidget* parent, const QString& title, const QString& text,
                                   const QStringList& items, QList<bool>* checked,
                                   const QList<DialogButton>& buttons, int defaultIndex) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    // The widgets made with new belong to the dialog on the stack and are deleted with it when the
    // method returns.
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text, &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("checkList"));
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QListWidgetItem(items.at(i), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Items beyond the end of checked start ticked: with four items and a list holding one
        // false, the first is off and the other three are on.
        const bool on = !checked || i >= checked->size() || checked->at(i);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(list, 1);
    auto* box = new QDialogButtonBox(&dialog);
    QList<QPushButton*> added;
    int rejectIndex = -1;
    for (int i = 0; i < buttons.size(); ++i) {
        // The cast works because Qt gives the roles of both classes the same numbers.
        QPushButton* button = box->addButton(buttons.at(i).text,
                                             QDialogButtonBox::ButtonRole(int(buttons.at(i).role)));
        // Push buttons in a dialog are auto-default, so Enter would press whichever has the focus;
        // with this off, Enter is left to the default set below.
        button->setAutoDefault(false);
        added.append(button);
        if (rejectIndex < 0 && buttons.at(i).role == QMessageBox::RejectRole)
            rejectIndex = i;
        // Shifted by one because Escape ends the dialog with 0, which would otherwise look like
        // the first button.
        QObject::connect(button, &QPushButton::clicked, &dialog,
                         [&dialog, i] { dialog.done(i + 1); });
    }
    if (defaultIndex >= 0 && defaultIndex < added.size())
        added.at(defaultIndex)->setDefault(true);
    layout->addWidget(box);
    dialog.resize(640, 420);
    // Escape or closing the window picks the reject button, as in a message box.
    const int result = dialog.exec();
    // Written back whichever button was pressed, also after Escape, so the caller has to look at
    // the returned index before acting on the ticks.
    if (checked) {
        checked->clear();
        for (int i = 0; i < list->count(); ++i)
            checked->append(list->item(i)->checkState() == Qt::Checked);
    }
    // A result of 3 is button 2; 0 becomes the first button with the reject role, or -1 if there
    // is none.
    return result > 0 ? result - 1 : rejectIndex;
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
    // After a cancel the caller's value stays as it was. An accepted answer may be empty, so ok
    // and not the text tells the two apart.
    if (ok && value)
        *value = answer;
    return ok;
}

bool ProductionDialogs::getItem(QWidget* parent, const QString& title, const QString& label,
                                const QStringList& items, int current, QString* value) {
    bool ok = false;
    // The false makes the list not editable, so the answer is one of items.
    const QString answer = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
    if (ok && value)
        *value = answer;
    return ok;
}

bool ProductionDialogs::moveToTrash(const QString& path, QString* error) {
    // The leading :: reaches the free function; the bare name would find this method.
    return ::moveToTrash(path, nullptr, error);
}

bool ProductionDialogs::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void ProductionDialogs::about(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::about(parent, title, text);
}

Dialogs* defaultDialogs() {
    // Built on the first call and kept until the program ends; callers share it and must not
    // delete it.
    static ProductionDialogs instance;
    return &instance;
}
