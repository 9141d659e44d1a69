#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

// Every modal interaction of the window goes through this interface, so that tests can script
// the answers and record each prompt while the production side shows the real Qt boxes.

struct DialogButton {
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
};

class Dialogs {
public:
    virtual ~Dialogs();

    // A standard box with standard buttons; returns the button pressed (Escape / closing gives
    // the escape button Qt picks, NoButton when there is none).
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                                const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;
    // A box with custom buttons only; returns the index of the button clicked, or -1.
    virtual int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                       const QString& text, const QList<DialogButton>& buttons,
                       int defaultIndex = -1) = 0;
    // A text over a list of items with check boxes (*checked gives their states and receives
    // the user's), and custom buttons; returns the index of the button clicked, or -1.
    virtual int chooseItems(QWidget* parent, const QString& title, const QString& text,
                            const QStringList& items, QList<bool>* checked,
                            const QList<DialogButton>& buttons, int defaultIndex = -1) = 0;
    // Folder chooser (folders only); empty when cancelled. The result is as the chooser gives it.
    virtual QString existingDirectory(QWidget* parent, const QString& title,
                                      const QString& startDir) = 0;
    // Single-line text input; *value holds the initial text and receives the answer.
    virtual bool getText(QWidget* parent, const QString& title, const QString& label,
                         QString* value) = 0;
    // Non-editable item chooser starting at `current`; *value receives the chosen item.
    virtual bool getItem(QWidget* parent, const QString& title, const QString& label,
                         const QStringList& items, int current, QString* value) = 0;
    // The desktop's recycle bin.
    virtual bool moveToTrash(const QString& path, QString* error) = 0;
    // The desktop's file manager (or other handler of the URL).
    virtual bool openUrl(const QUrl& url) = 0;
    virtual void about(QWidget* parent, const QString& title, const QString& text) = 0;

    // Refusals and failures: a warning with one OK button.
    void warning(QWidget* parent, const QString& title, const QString& text);
    void information(QWidget* parent, const QString& title, const QString& text);
    // Confirmation; Yes and No with No the default unless stated otherwise.
    QMessageBox::StandardButton
    question(QWidget* parent, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::No);
    bool confirm(QWidget* parent, const QString& title, const QString& text) {
        return question(parent, title, text) == QMessageBox::Yes;
    }
};

// The real Qt boxes and choosers.
class ProductionDialogs : public Dialogs {
public:
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
               const QList<DialogButton>& buttons, int defaultIndex = -1) override;
    int chooseItems(QWidget* parent, const QString& title, const QString& text,
                    const QStringList& items, QList<bool>* checked,
                    const QList<DialogButton>& buttons, int defaultIndex = -1) override;
    QString existingDirectory(QWidget* parent, const QString& title,
                              const QString& startDir) override;
    bool getText(QWidget* parent, const QString& title, const QString& label,
                 QString* value) override;
    bool getItem(QWidget* parent, const QString& title, const QString& label,
                 const QStringList& items, int current, QString* value) override;
    bool moveToTrash(const QString& path, QString* error) override;
    bool openUrl(const QUrl& url) override;
    void about(QWidget* parent, const QString& title, const QString& text) override;

    // Tests drive Qt's own folder dialog; users get the platform's.
    void setNativeFileDialogs(bool native) { nativeFileDialogs = native; }

private:
    bool nativeFileDialogs = true;
};

// The process-wide production instance used when no other layer is injected.
Dialogs* defaultDialogs();
