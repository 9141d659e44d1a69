#pragma once

#include "ui/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

// Test side of the dialog layer: answers come from a queue scripted by the test, every prompt is
// recorded, and a prompt nobody expected (or an answer left over at the end) fails the test.
//
//   ScriptedDialogs dialogs;
//   MainWindow window(&dialogs);
//   dialogs.yes();                       // the next prompt must be a question; answer Yes
//   window.someCommand();
//   QCOMPARE(dialogs.prompts.last().title, "...");
//   QVERIFY(dialogs.done());            // also checked when the object is destroyed

enum class PromptKind {
    Warning,
    Information,
    Question,
    Choice,
    CheckList,
    Folder,
    Text,
    Item,
    Trash,
    OpenUrl,
    About
};

QString promptKindName(PromptKind kind);

struct Prompt {
    PromptKind kind = PromptKind::Warning;
    QString title;
    QString text;          // box text, input label, trashed path or opened URL
    QStringList buttons;   // button texts in order (standard buttons by their English names)
    QString defaultButton; // text of the default button, empty when none
    QString initial;       // start folder, initial text or preselected item
    QStringList items;     // items of an item chooser
    QMessageBox::Icon icon = QMessageBox::NoIcon; // of a message box
    QList<QMessageBox::ButtonRole> roles;         // of a custom box's buttons, in order
    QList<bool> checked;                          // of a check list, as offered
};

// One scripted answer as a value, so that a table of cases can hold the answers of each row.
struct Answer {
    PromptKind kind = PromptKind::Warning;
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    QString value;
    bool accept = true;
    QList<int> unchecked; // items of a check list the answer clears

    static Answer warning() { return {PromptKind::Warning, QMessageBox::Ok, {}, true, {}}; }
    static Answer information() { return {PromptKind::Information, QMessageBox::Ok, {}, true, {}}; }
    static Answer answer(QMessageBox::StandardButton button) {
        return {PromptKind::Question, button, {}, true, {}};
    }
    static Answer yes() { return answer(QMessageBox::Yes); }
    static Answer no() { return answer(QMessageBox::No); }
    static Answer click(const QString& buttonText) {
        return {PromptKind::Choice, QMessageBox::NoButton, buttonText, true, {}};
    }
    // A check list: clears the given items (by index), then clicks the button.
    static Answer checkItems(const QString& buttonText, const QList<int>& unchecked = {}) {
        return {PromptKind::CheckList, QMessageBox::NoButton, buttonText, true, unchecked};
    }
    static Answer dismiss() { return {PromptKind::Choice, QMessageBox::NoButton, {}, false, {}}; }
    static Answer folder(const QString& path) {
        return {PromptKind::Folder, QMessageBox::NoButton, path, true, {}};
    }
    static Answer text(const QString& value) {
        return {PromptKind::Text, QMessageBox::NoButton, value, true, {}};
    }
    static Answer item(const QString& value) {
        return {PromptKind::Item, QMessageBox::NoButton, value, true, {}};
    }
    // Fits a text or an item input; the kind is checked loosely for this one.
    static Answer cancelInput() { return {PromptKind::Text, QMessageBox::NoButton, {}, false, {}}; }
    static Answer trash(bool succeed) {
        return {PromptKind::Trash, QMessageBox::NoButton, {}, succeed, {}};
    }
    // Opens the folder, or (false) no file manager takes it.
    static Answer openUrl(bool opens = true) {
        return {PromptKind::OpenUrl, QMessageBox::NoButton, {}, opens, {}};
    }
    static Answer about() { return {PromptKind::About, QMessageBox::NoButton, {}, true, {}}; }

    friend bool operator==(const Answer&, const Answer&) = default;
};
using Answers = QList<Answer>;
Q_DECLARE_METATYPE(Answers)

class ScriptedDialogs : public Dialogs {
public:
    ScriptedDialogs() = default;
    ~ScriptedDialogs() override;

    // Queue answers, in the order the prompts will come.
    ScriptedDialogs& warning();                                  // acknowledge a warning box
    ScriptedDialogs& information();                              // acknowledge an information box
    ScriptedDialogs& answer(QMessageBox::StandardButton button); // a question box
    ScriptedDialogs& yes() { return answer(QMessageBox::Yes); }
    ScriptedDialogs& no() { return answer(QMessageBox::No); }
    ScriptedDialogs& click(const QString& buttonText); // a box with custom buttons
    ScriptedDialogs& dismiss();                        // close a custom box (-1)
    ScriptedDialogs& checkItems(const QString& buttonText, const QList<int>& unchecked = {});
    ScriptedDialogs& folder(const QString& path); // empty: cancel
    ScriptedDialogs& text(const QString& value);  // accept with this text
    ScriptedDialogs& item(const QString& value);  // accept with this item
    ScriptedDialogs& cancelInput();               // cancel a text or item input
    ScriptedDialogs& trash(bool succeed);         // succeed: really move it to the trash
    ScriptedDialogs& openUrl();
    ScriptedDialogs& about();
    ScriptedDialogs& queue(const Answer& answer);
    ScriptedDialogs& queue(const Answers& answers);

    // Every prompt seen, in order (expected or not).
    QList<Prompt> prompts;
    // True when every queued answer was used and no prompt was unexpected.
    bool done() const;
    QString problems() const;
    // Forget the queue, the record and the problems (for a test that reuses one object).
    void reset();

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

private:
    // Records the prompt and takes the next reply; null (and a failure) when it does not fit.
    const Answer* next(const Prompt& prompt, QList<PromptKind> fitting);
    void problem(const QString& text);

    QList<Answer> replies;
    Answer current;
    QStringList problemList;
};
