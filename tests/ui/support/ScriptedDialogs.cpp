/*
 * Plays the user in window tests by answering each dialog call from a queue the test fills
 * beforehand. The chaining methods append answers; the dialog overrides each pack their arguments
 * into a Prompt and pass it to next(), which records it and hands back the front answer if its
 * kind fits. Each override then turns that answer into its own return value, or into a cancel-like
 * result when there is none. Mismatches go through problem(), which fails the running test and is
 * remembered for done() and problems(). Answers must be queued before the code that raises the
 * prompt runs, because nothing here waits for one.
 */
#include "ScriptedDialogs.h"

#include "fs/DiskOps.h"

#include <QtTest>

namespace {

QString standardButtonName(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return QStringLiteral("Ok");
    case QMessageBox::Cancel:
        return QStringLiteral("Cancel");
    case QMessageBox::Yes:
        return QStringLiteral("Yes");
    case QMessageBox::No:
        return QStringLiteral("No");
    case QMessageBox::Save:
        return QStringLiteral("Save");
    case QMessageBox::Discard:
        return QStringLiteral("Discard");
    case QMessageBox::Close:
        return QStringLiteral("Close");
    case QMessageBox::NoButton:
        // Empty rather than a name, so a box without a default button records an empty
        // defaultButton.
        return QString();
    default:
        // Buttons without a case above show their flag value in hex: QMessageBox::Retry
        // (0x00080000) becomes "0x80000".
        return QStringLiteral("0x%1").arg(uint(button), 0, 16);
    }
}

// Walks the flag bits from low to high, so the names come in the order of the enum values and not
// in the order the caller combined them: Cancel | Ok gives "Ok", "Cancel".
QStringList standardButtonNames(QMessageBox::StandardButtons buttons) {
    QStringList names;
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons.testFlag(QMessageBox::StandardButton(bit)))
            names.append(standardButtonName(QMessageBox::StandardButton(bit)));
    }
    return names;
}

// Critical counts as a warning, and a box with no icon as information. Prompt::icon keeps the
// original value for a test that must tell them apart.
PromptKind kindOfIcon(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Warning:
    case QMessageBox::Critical:
        return PromptKind::Warning;
    case QMessageBox::Question:
        return PromptKind::Question;
    default:
        return PromptKind::Information;
    }
}

} // namespace

QString promptKindName(PromptKind kind) {
    switch (kind) {
    case PromptKind::Warning:
        return QStringLiteral("warning");
    case PromptKind::Information:
        return QStringLiteral("information");
    case PromptKind::Question:
        return QStringLiteral("question");
    case PromptKind::Choice:
        return QStringLiteral("custom box");
    case PromptKind::CheckList:
        return QStringLiteral("check list");
    case PromptKind::Folder:
        return QStringLiteral("folder chooser");
    case PromptKind::Text:
        return QStringLiteral("text input");
    case PromptKind::Item:
        return QStringLiteral("item chooser");
    case PromptKind::Trash:
        return QStringLiteral("recycle bin");
    case PromptKind::OpenUrl:
        return QStringLiteral("open url");
    case PromptKind::About:
        return QStringLiteral("about box");
    }
    // Reached only for a value outside the enumerators. Without a default label above, a compiler
    // that checks enum switches can point out a newly added kind that has no name.
    return QString();
}

ScriptedDialogs::~ScriptedDialogs() {
    // Only leftovers are reported here; a prompt that did not fit has already failed the test when
    // it appeared.
    if (!replies.isEmpty())
        problem(QStringLiteral("%1 scripted answer(s) left unused, the next one for a %2")
                    .arg(replies.size())
                    .arg(promptKindName(replies.first().kind)));
}

ScriptedDialogs& ScriptedDialogs::queue(const Answer& answer) {
    replies.append(answer);
    return *this;
}

ScriptedDialogs& ScriptedDialogs::queue(const Answers& answers) {
    // Appends the elements one by one behind those already queued; an empty list changes nothing.
    replies.append(answers);
    return *this;
}

// This and the following methods take their values from the Answer builders of the same name, so a
// chained script and a table of Answers mean the same. Each returns the object, which allows
// dialogs.warning().yes().
ScriptedDialogs& ScriptedDialogs::warning() {
    return queue(Answer::warning());
}
ScriptedDialogs& ScriptedDialogs::information() {
    return queue(Answer::information());
}
ScriptedDialogs& ScriptedDialogs::answer(QMessageBox::StandardButton button) {
    return queue(Answer::answer(button));
}
ScriptedDialogs& ScriptedDialogs::click(const QString& buttonText) {
    return queue(Answer::click(buttonText));
}
// Queued as a Choice, so it fits choose() but not the check list of chooseItems().
ScriptedDialogs& ScriptedDialogs::dismiss() {
    return queue(Answer::dismiss());
}
ScriptedDialogs& ScriptedDialogs::checkItems(const QString& buttonText,
                                             const QList<int>& unchecked) {
    return queue(Answer::checkItems(buttonText, unchecked));
}
ScriptedDialogs& ScriptedDialogs::folder(const QString& path) {
    return queue(Answer::folder(path));
}
ScriptedDialogs& ScriptedDialogs::text(const QString& value) {
    return queue(Answer::text(value));
}
ScriptedDialogs& ScriptedDialogs::item(const QString& value) {
    return queue(Answer::item(value));
}
ScriptedDialogs& ScriptedDialogs::cancelInput() {
    return queue(Answer::cancelInput());
}
ScriptedDialogs& ScriptedDialogs::trash(bool succeed) {
    return queue(Answer::trash(succeed));
}
ScriptedDialogs& ScriptedDialogs::openUrl() {
    return queue(Answer::openUrl());
}
ScriptedDialogs& ScriptedDialogs::about() {
    return queue(Answer::about());
}

bool ScriptedDialogs::done() const {
    return replies.isEmpty() && problemList.isEmpty();
}

QString ScriptedDialogs::problems() const {
    // Works on a copy, so the note about leftovers is not stored and repeated calls give the same
    // text.
    QStringList all = problemList;
    if (!replies.isEmpty())
        all.append(QStringLiteral("%1 scripted answer(s) left unused").arg(replies.size()));
    return all.join(QStringLiteral("; "));
}

// Dropping the queue also keeps the destructor from reporting those answers. Failures already
// passed to the test framework remain.
void ScriptedDialogs::reset() {
    replies.clear();
    prompts.clear();
    problemList.clear();
}

void ScriptedDialogs::problem(const QString& text) {
    problemList.append(text);
    // Fails the running test function at once; the caller carries on with a safe answer.
    QTest::qFail(qPrintable(text), __FILE__, __LINE__);
}

const Answer* ScriptedDialogs::next(const Prompt& prompt, QList<PromptKind> fitting) {
    // Recorded before any check, so that a test can also inspect a prompt that was refused.
    prompts.append(prompt);
    // One arg() call with three strings fills the places in a single pass, so a "%1" inside a
    // title or text is left as it is.
    const QString shown =
        QStringLiteral("%1 \"%2\": %3").arg(promptKindName(prompt.kind), prompt.title, prompt.text);
    if (replies.isEmpty()) {
        problem(QStringLiteral("unexpected %1").arg(shown));
        return nullptr;
    }
    if (!fitting.contains(replies.first().kind)) {
        problem(QStringLiteral("scripted a %1 but got %2")
                    .arg(promptKindName(replies.first().kind), shown));
        // The unfitting answer is used up too. With folder, yes queued and two questions coming,
        // the first question fails and drops the folder, and the second still gets its Yes. The
        // message above reads replies.first(), so the removal has to follow it.
        replies.removeFirst();
        return nullptr;
    }
    // The answer moves into a member so that the returned pointer outlives its place in the queue.
    // It holds only until the next fitting prompt overwrites it, so callers read it at once and
    // don't keep it.
    current = replies.takeFirst();
    return &current;
}

QMessageBox::StandardButton ScriptedDialogs::message(QWidget*, QMessageBox::Icon icon,
                                                     const QString& title, const QString& text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton) {
    Prompt prompt;
    prompt.kind = kindOfIcon(icon);
    prompt.icon = icon;
    prompt.title = title;
    prompt.text = text;
    prompt.buttons = standardButtonNames(buttons);
    prompt.defaultButton = standardButtonName(defaultButton);
    // A warning that asks (Yes/No) is answered like a question.
    QList<PromptKind> fitting{prompt.kind};
    // Anything but a lone Ok counts as asking, Ok | Cancel included. A warning with Yes | No thus
    // accepts yes(); a queued warning() fits as well, but its Ok then fails the button check
    // below.
    if (buttons != QMessageBox::Ok)
        fitting.append(PromptKind::Question);
    const Answer* reply = next(prompt, fitting);
    // The failure is already reported; declining lets the code under test run on without the
    // action it asked about.
    if (!reply)
        return buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Cancel;
    if (!buttons.testFlag(reply->button)) {
        problem(QStringLiteral("answer %1 is not a button of \"%2\"")
                    .arg(standardButtonName(reply->button), title));
        return QMessageBox::NoButton;
    }
    return reply->button;
}

// Returns the position of the button whose text equals the answer exactly, the first one if texts
// repeat: for "Copy", "Skip" the answer click("Skip") gives 1. The result is -1 when dismissed,
// when no answer fits or when no text matches.
int ScriptedDialogs::choose(QWidget*, QMessageBox::Icon icon, const QString& title,
                            const QString& text, const QList<DialogButton>& buttons,
                            int defaultIndex) {
    Prompt prompt;
    prompt.kind = PromptKind::Choice;
    prompt.icon = icon;
    prompt.title = title;
    prompt.text = text;
    for (const DialogButton& button : buttons) {
        prompt.buttons.append(button.text);
        prompt.roles.append(button.role);
    }
    // An index outside the list, such as the default -1, leaves defaultButton empty.
    if (defaultIndex >= 0 && defaultIndex < buttons.size())
        prompt.defaultButton = buttons.at(defaultIndex).text;
    const Answer* reply = next(prompt, {PromptKind::Choice});
    if (!reply || !reply->accept)
        return -1;
    const int index = prompt.buttons.indexOf(reply->value);
    if (index < 0)
        problem(QStringLiteral("no button \"%1\" in \"%2\"").arg(reply->value, title));
    return index;
}

int ScriptedDialogs::chooseItems(QWidget*, const QString& title, const QString& text,
                                 const QStringList& items, QList<bool>* checked,
                                 const QList<DialogButton>& buttons, int defaultIndex) {
    Prompt prompt;
    prompt.kind = PromptKind::CheckList;
    prompt.title = title;
    prompt.text = text;
    prompt.items = items;
    // An item counts as checked unless the caller's list says otherwise, so a null or short list
    // is filled up with true: three items with {false} are recorded as {false, true, true}.
    for (int i = 0; i < items.size(); ++i)
        prompt.checked.append(!checked || i >= checked->size() || checked->at(i));
    for (const DialogButton& button : buttons) {
        prompt.buttons.append(button.text);
        prompt.roles.append(button.role);
    }
    if (defaultIndex >= 0 && defaultIndex < buttons.size())
        prompt.defaultButton = buttons.at(defaultIndex).text;
    const Answer* reply = next(prompt, {PromptKind::CheckList});
    if (!reply || !reply->accept)
        return -1;
    // Starts from the state as offered, one entry per item, and then only clears. If all three
    // items were offered checked, unchecked {0, 7} gives {false, true, true}; 7 is out of range
    // and ignored. After a dismissal or a misfit the caller's list stays untouched.
    if (checked) {
        *checked = prompt.checked;
        for (int index : reply->unchecked) {
            if (index >= 0 && index < checked->size())
                (*checked)[index] = false;
        }
    }
    const int index = prompt.buttons.indexOf(reply->value);
    if (index < 0)
        problem(QStringLiteral("no button \"%1\" in \"%2\"").arg(reply->value, title));
    return index;
}

QString ScriptedDialogs::existingDirectory(QWidget*, const QString& title,
                                           const QString& startDir) {
    Prompt prompt;
    prompt.kind = PromptKind::Folder;
    prompt.title = title;
    prompt.initial = startDir;
    const Answer* reply = next(prompt, {PromptKind::Folder});
    // An empty path means cancelled, so a scripted empty folder and a missing answer look the same
    // to the caller.
    return reply ? reply->value : QString();
}

bool ScriptedDialogs::getText(QWidget*, const QString& title, const QString& label,
                              QString* value) {
    Prompt prompt;
    prompt.kind = PromptKind::Text;
    prompt.title = title;
    prompt.text = label;
    // The caller's string is both input and output: its content is recorded as the initial text,
    // and it is replaced only on acceptance.
    prompt.initial = value ? *value : QString();
    const Answer* reply = next(prompt, {PromptKind::Text});
    if (!reply || !reply->accept)
        return false;
    if (value)
        *value = reply->value;
    return true;
}

bool ScriptedDialogs::getItem(QWidget*, const QString& title, const QString& label,
                              const QStringList& items, int current, QString* value) {
    Prompt prompt;
    prompt.kind = PromptKind::Item;
    prompt.title = title;
    prompt.text = label;
    prompt.items = items;
    // Here current is the parameter, the preselected row, and hides the member of that name which
    // reply will point to.
    prompt.initial = current >= 0 && current < items.size() ? items.at(current) : QString();
    // Text is allowed because cancelInput() queues that kind. A text() answer therefore fits too,
    // but must equal one of the items like any other.
    const Answer* reply = next(prompt, {PromptKind::Item, PromptKind::Text});
    if (!reply || !reply->accept)
        return false;
    if (!items.contains(reply->value)) {
        problem(QStringLiteral("no item \"%1\" in \"%2\"").arg(reply->value, title));
        return false;
    }
    if (value)
        *value = reply->value;
    return true;
}

bool ScriptedDialogs::moveToTrash(const QString& path, QString* error) {
    Prompt prompt;
    prompt.kind = PromptKind::Trash;
    prompt.text = path;
    const Answer* reply = next(prompt, {PromptKind::Trash});
    // A missing answer acts like trash(false): the path stays where it is and the caller sees a
    // failure.
    if (!reply || !reply->accept) {
        if (error)
            *error = QStringLiteral("scripted failure");
        return false;
    }
    // The leading :: picks the free function, since the plain name would find this member. The
    // move is real, so its own result is returned and can be false even after trash(true).
    return ::moveToTrash(path, nullptr, error);
}

// Opens nothing; the URL is only recorded, and the answer decides what the caller is told.
bool ScriptedDialogs::openUrl(const QUrl& url) {
    Prompt prompt;
    prompt.kind = PromptKind::OpenUrl;
    prompt.text = url.toString();
    const Answer* answer = next(prompt, {PromptKind::OpenUrl});
    return answer && answer->accept;
}

void ScriptedDialogs::about(QWidget*, const QString& title, const QString& text) {
    Prompt prompt;
    prompt.kind = PromptKind::About;
    prompt.title = title;
    prompt.text = text;
    // The result is not needed, as the box returns nothing, but the call still records the prompt,
    // uses up the answer and reports a misfit.
    next(prompt, {PromptKind::About});
}
