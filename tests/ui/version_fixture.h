#pragma once

// Fixtures shared by the version and dedup command tests (on top of UiFixtures.h): a window set
// up on a version root, scripted answers with paths under the test's folder, prompt summaries, and
// a re-run of one test function with a second volume (a private tmpfs mount).

#include "ScriptedDialogs.h"
#include "UiFixtures.h"
#include "app/AppConfig.h"
#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "quilltest.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace vfix {

using UiFixtures::content;
using UiFixtures::GameFile;
using UiFixtures::makeGame;
using UiFixtures::readAll;
using UiFixtures::selectVersion;
using UiFixtures::version;
using UiFixtures::writeFile;

// A window that found no settings file (so its start-up scan had nothing to do), then given
// this version root and library.
inline void install(MainWindow& window, const QString& versionRoot,
                    VersionLibrary library = VersionLibrary()) {
    AppConfig config = window.workspace()->config();
    config.versionRoot = QDir::toNativeSeparators(versionRoot);
    library.root = config.versionRoot;
    UiFixtures::install(window, config, library);
}

inline void removeSettingsFile() {
    QFile::remove(configFilePath());
}

// "{name}" in a text takes the value of vars[name] (the test's folders are made per run).
inline QString expand(QString text, const QMap<QString, QString>& vars) {
    for (auto it = vars.cbegin(); it != vars.cend(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

// Queues the answers with their folder and text values expanded.
inline void queue(ScriptedDialogs& dialogs, Answers answers,
                  const QMap<QString, QString>& vars = {}) {
    for (Answer& answer : answers)
        answer.value = expand(answer.value, vars);
    dialogs.queue(answers);
}

// "kind|title|text", plus "|initial" when the prompt had an initial value (folder, input).
inline QString kindName(PromptKind kind) {
    switch (kind) {
    case PromptKind::Choice:
        return QStringLiteral("choice");
    case PromptKind::Folder:
        return QStringLiteral("folder");
    case PromptKind::Text:
        return QStringLiteral("text");
    default:
        return promptKindName(kind);
    }
}

inline QString summary(const Prompt& prompt) {
    QString line =
        kindName(prompt.kind) + QLatin1Char('|') + prompt.title + QLatin1Char('|') + prompt.text;
    if (!prompt.initial.isEmpty())
        line += QLatin1Char('|') + prompt.initial;
    return line;
}

inline QStringList summaries(const ScriptedDialogs& dialogs) {
    QStringList lines;
    for (const Prompt& prompt : dialogs.prompts)
        lines.append(summary(prompt));
#ifdef Q_OS_WIN
    // The window names some paths with native separators and some with '/'; the expected texts
    // spell them all with '/'.
    for (QString& line : lines)
        line.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    return lines;
}

inline QStringList expandAll(const QStringList& lines, const QMap<QString, QString>& vars) {
    QStringList out;
    for (const QString& line : lines)
        out.append(expand(line, vars));
#ifdef Q_OS_WIN
    for (QString& line : out) // as summaries() spells them
        line.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    return out;
}

// Warnings and information boxes have one OK button; questions Yes and No with No the default;
// each shows its own icon. The one custom box of these commands ("删除版本") has the warning
// icon, its three buttons in destructive, accept and reject roles, and no default.
inline QString buttonProblems(const ScriptedDialogs& dialogs) {
    QStringList problems;
    for (const Prompt& prompt : dialogs.prompts) {
        QStringList want;
        QString wantDefault;
        QMessageBox::Icon wantIcon = QMessageBox::Warning;
        QList<QMessageBox::ButtonRole> wantRoles;
        if (prompt.kind == PromptKind::Warning) {
            want = {QStringLiteral("Ok")};
        } else if (prompt.kind == PromptKind::Information) {
            want = {QStringLiteral("Ok")};
            wantIcon = QMessageBox::Information;
        } else if (prompt.kind == PromptKind::Question) {
            want = {QStringLiteral("Yes"), QStringLiteral("No")};
            wantDefault = QStringLiteral("No");
            wantIcon = QMessageBox::Question;
        } else if (prompt.kind == PromptKind::Choice &&
                   prompt.title == QStringLiteral("删除版本")) {
            want = {QStringLiteral("同时删除目录"), QStringLiteral("仅移除记录"),
                    QStringLiteral("取消")};
            wantRoles = {QMessageBox::DestructiveRole, QMessageBox::AcceptRole,
                         QMessageBox::RejectRole};
        } else {
            continue;
        }
        if (prompt.buttons != want || prompt.defaultButton != wantDefault ||
            prompt.icon != wantIcon || prompt.roles != wantRoles)
            problems.append(QStringLiteral("%1: buttons %2, default \"%3\", icon %4, %5 roles")
                                .arg(prompt.title, prompt.buttons.join(QLatin1Char(',')),
                                     prompt.defaultButton, QString::number(int(prompt.icon)),
                                     QString::number(prompt.roles.size())));
    }
    return problems.join(QStringLiteral("; "));
}

#define VFIX_WAIT_IDLE(window) UI_WAIT_IDLE(window)

// Queues the answers, runs the command, waits for every task it started (completions may start
// the next), and checks that each answer was used and the boxes follow the button conventions.
template <typename Command>
void runScripted(MainWindow& window, ScriptedDialogs& dialogs, const Answers& steps,
                 const QMap<QString, QString>& vars, Command command) {
    queue(dialogs, steps, vars);
    command();
    VFIX_WAIT_IDLE(window);
    QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
    const QString buttons = buttonProblems(dialogs);
    QVERIFY2(buttons.isEmpty(), qPrintable(buttons));
}

// A fresh temporary folder with an empty version root "versions"; no settings file and no
// armed disk faults while it lives.
struct Sandbox {
    QTemporaryDir tmp;
    QString root = tmp.filePath(QStringLiteral("versions"));

    Sandbox() {
        clearFsFaults();
        removeSettingsFile();
        QDir().mkpath(root);
    }
    ~Sandbox() { clearFsFaults(); }
    bool isValid() const { return tmp.isValid() && QFileInfo(root).isDir(); }
};

// What a test class of these commands keeps per test function: a fresh workspace, its version
// root and the "{tmp}" and "{root}" script variables. Open it in init(), close it in cleanup().
struct WorkspaceState {
    std::unique_ptr<Sandbox> workspace;
    QTemporaryDir* tmp = nullptr;
    QString root; // the version root
    QMap<QString, QString> vars;

    bool openWorkspace() {
        workspace = std::make_unique<Sandbox>();
        tmp = &workspace->tmp;
        root = workspace->root;
        vars = {{QStringLiteral("tmp"), tmp->path()}, {QStringLiteral("root"), root}};
        return workspace->isValid();
    }
    void closeWorkspace() {
        tmp = nullptr;
        workspace.reset();
    }
};

// ---- a second volume ----

inline constexpr char kOtherVolumeEnv[] = "QUILL_OTHER_VOLUME";

// Linux: set only in the re-run child, a folder with a tmpfs of its own mounted on it.
// Windows: a fresh folder on the drive QUILL_SECOND_VOLUME names (scripts/test-windows.sh maps
// one), or empty.
inline QString otherVolumeDir() {
#ifdef Q_OS_WIN
    static const QString dir = [] {
        const QString drive = QuillTest::otherVolume();
        if (drive.isEmpty())
            return QString();
        const QString folder =
            drive + QStringLiteral("quill-%1").arg(QCoreApplication::applicationPid());
        return QDir().mkpath(folder) ? QDir::fromNativeSeparators(folder) : QString();
    }();
    return dir;
#else
    return qEnvironmentVariable(kOtherVolumeEnv);
#endif
}

enum class RerunOutcome { Passed, Failed, Unavailable };

// Runs the test function `function` of this binary again inside `unshare -m --propagation
// private`, with a tmpfs mounted at a fresh folder named by QUILL_OTHER_VOLUME. The mount is
// private to the child and gone when it exits.
inline RerunOutcome rerunWithOtherVolume(const QString& function, QString* output) {
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-m"), QStringLiteral("--propagation"),
                           QStringLiteral("private"), QStringLiteral("true")}) != 0) {
        *output = QStringLiteral("unshare -m is not available here");
        return RerunOutcome::Unavailable;
    }
    QTemporaryDir mountPoint;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kOtherVolumeEnv), mountPoint.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=32m tmpfs \"$1\" || exit 77; "
                                "exec \"$2\" \"$3\""),
                 QStringLiteral("sh"), mountPoint.path(), QCoreApplication::applicationFilePath(),
                 function});
    const bool finished = child.waitForFinished(180000);
    *output = QString::fromLocal8Bit(child.readAll());
    if (!finished) {
        child.kill();
        child.waitForFinished();
        return RerunOutcome::Failed;
    }
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
        return RerunOutcome::Unavailable;
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
               ? RerunOutcome::Passed
               : RerunOutcome::Failed;
}

// At the top of a test function that needs a second volume: in the parent it re-runs the
// function in the child and returns; in the child it falls through.
#define VFIX_NEED_OTHER_VOLUME(function)                                                           \
    do {                                                                                           \
        if (vfix::otherVolumeDir().isEmpty()) {                                                    \
            if (QuillTest::otherVolume().isEmpty())                                                \
                QSKIP("no second volume (QUILL_SECOND_VOLUME names one)");                         \
            if (!QuillTest::isRoot())                                                              \
                QSKIP("mounting a second volume (tmpfs in a private mount namespace) needs root"); \
            QString childOutput;                                                                   \
            const vfix::RerunOutcome outcome =                                                     \
                vfix::rerunWithOtherVolume(QStringLiteral(function), &childOutput);                \
            if (outcome == vfix::RerunOutcome::Unavailable)                                        \
                QSKIP(qPrintable(QStringLiteral("no second volume: ") + childOutput));             \
            QVERIFY2(outcome == vfix::RerunOutcome::Passed, qPrintable(childOutput));              \
            return;                                                                                \
        }                                                                                          \
    } while (false)

// The version table as the user sees it, one "label|base|logical|files|status" line per row,
// and the same lines computed from library.json on disk.
inline QStringList tableRows(const MainWindow& window) {
    QStringList rows;
    const QTableView* view = UiFixtures::versionTable(window);
    for (int r = 0; r < UiFixtures::rowCount(view); ++r) {
        QStringList cells;
        cells.append(UiFixtures::cell(view, r, 0, Qt::UserRole));
        for (int c : {0, 2, 3, 4, 6})
            cells.append(UiFixtures::cell(view, r, c));
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

inline QStringList diskRows(const QString& versionRoot) {
    QString error;
    const VersionLibrary disk = loadLibrary(versionRoot, &error);
    QStringList rows;
    for (const VersionInfo& v : disk.versions) {
        rows.append(QStringList{
            v.id, v.label, v.path, v.id == disk.baseVersionId ? QStringLiteral("基准") : QString(),
            v.logicalBytes < 1 ? QStringLiteral("-") : formatSize(v.logicalBytes),
            v.fileCount < 1 ? QStringLiteral("-") : QString::number(v.fileCount)}
                        .join(QLatin1Char('|')));
    }
    return rows;
}

} // namespace vfix
