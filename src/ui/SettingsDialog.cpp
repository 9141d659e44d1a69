/*
 * Builds the settings form from a copy of the configuration and writes it back when the user
 * confirms. The constructor fills the fields from config, and the browse and suggestion buttons
 * only change field texts, so nothing reaches config while the dialog is being edited. accept
 * reads the fields, stops at the first problem with a message and leaves the dialog open, and
 * replaces config only after saveConfig has succeeded. Cancelling therefore leaves the old
 * settings in place. Messages, questions and folder choosers go through the Dialogs object.
 */
#include "ui/SettingsDialog.h"

#include "app/AppPaths.h"
#include "fs/Paths.h"
#include "library/GameDir.h"
#include "library/SteamLocations.h"
#include "ui/Dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QCheckBox* makeCheckBox(const QString& text, const QString& tooltip, bool checked,
                        QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setToolTip(tooltip);
    box->setChecked(checked);
    return box;
}

// Blanks around the path are dropped, so a field holding only spaces counts as empty in the checks
// of accept.
QString cleanedPath(const QLineEdit* edit) {
    return QDir::toNativeSeparators(edit->text().trimmed());
}

} // namespace

// Fields are read from config, not from the settings argument, so config has to be initialised
// before the body runs. The dialogs object is borrowed and must outlive this dialog.
SettingsDialog::SettingsDialog(const AppConfig& settings, QWidget* parent, Dialogs* dialogLayer)
    : QDialog(parent), config(settings), dialogs(dialogLayer ? dialogLayer : defaultDialogs()) {
    setWindowTitle(QStringLiteral("设置"));
    resize(760, 620);
    auto* layout = new QVBoxLayout(this);

    auto* folders = new QGroupBox(QStringLiteral("目录"), this);
    auto* form = new QFormLayout(folders);
    // folderRow stores the new field through its last argument. The code further down that uses
    // versionRootEdit, savesEdit, saveLibraryEdit or steamEdit relies on these calls having run.
    form->addRow(QStringLiteral("版本汇集目录："), folderRow(QStringLiteral("选择版本汇集目录"),
                                                             config.versionRoot, &versionRootEdit));
    form->addRow(QStringLiteral("游戏存档目录："),
                 folderRow(QStringLiteral("选择游戏存档目录"), config.savesRoot, &savesEdit));
    // A folder the game has not made yet is fine: it makes it at its first start.
    savesNote = new QLabel(QStringLiteral("该目录尚不存在：游戏第一次启动时会创建它，"
                                          "在此之前存档功能没有存档可用。"),
                           folders);
    savesNote->setObjectName(QStringLiteral("savesNote"));
    savesNote->setWordWrap(true);
    form->addRow(QString(), savesNote);
    // Any existing path hides the note, even one that is a file; accept is what turns a file down.
    // An empty field hides it too, since there is no folder to speak of yet.
    const auto updateSavesNote = [this] {
        const QString path = cleanedPath(savesEdit);
        savesNote->setVisible(!path.isEmpty() && !QFileInfo::exists(path));
    };
    connect(savesEdit, &QLineEdit::textChanged, this, updateSavesNote);
    // The field got its text before the connection was made, so the first state has to be set by
    // hand. Later changes arrive through textChanged, which also fires when a button calls
    // setText.
    updateSavesNote();
    form->addRow(
        QStringLiteral("存档库目录（可为空）："),
        folderRow(QStringLiteral("选择存档库目录"), config.saveLibraryRoot, &saveLibraryEdit));
    form->addRow(QStringLiteral("Steam 安装目录："),
                 folderRow(QStringLiteral("选择 Steam 游戏安装目录（仅用于导入）"),
                           config.steamRoot, &steamEdit));
    layout->addWidget(folders, 0);

    auto* launch = new QGroupBox(QStringLiteral("启动"), this);
    auto* launchLayout = new QVBoxLayout(launch);
    noEacBox = makeCheckBox(QStringLiteral("使用 -noeac 启动（单机推荐）"),
                            QStringLiteral("启动时追加 -noeac；单机推荐，联机是否可用需自行验证。"),
                            config.useNoEac, launch);
    skipIntroBox = makeCheckBox(QStringLiteral("使用 -skipintro 跳过开场动画"),
                                QStringLiteral("启动时追加 -skipintro，跳过开场动画。"),
                                config.skipIntro, launch);
    autoLoadBox = makeCheckBox(
        QStringLiteral("自动加载选中的存档（-LoadSaveGame）"),
        QStringLiteral("启动时追加 -LoadSaveGame=true -GameWorld=<世界> -GameName=<存档>，游戏会"
                       "自动进入继续游戏并选中该存档。"),
        config.autoLoadSave, launch);
    launchLayout->addWidget(noEacBox);
    launchLayout->addWidget(skipIntroBox);
    launchLayout->addWidget(autoLoadBox);
    auto* argsRow = new QHBoxLayout;
    argsRow->addWidget(new QLabel(QStringLiteral("附加启动参数："), launch));
    extraArgsEdit = new QLineEdit(config.extraArgs, launch);
    argsRow->addWidget(extraArgsEdit, 1);
    launchLayout->addLayout(argsRow);
#ifndef Q_OS_WIN
    // The Windows build runs through Wine unless a Proton is chosen here.
    auto* protonWidget = new QWidget(launch);
    // The field gets a row widget with a horizontal layout of its own because addSuggestions looks
    // for exactly that around a field.
    auto* protonRow = new QHBoxLayout(protonWidget);
    protonRow->setContentsMargins(0, 0, 0, 0);
    protonRow->addWidget(
        new QLabel(QStringLiteral("Proton（可为空，用于 Windows 版游戏）："), protonWidget));
    protonEdit = new QLineEdit(config.protonPath, protonWidget);
    protonEdit->setPlaceholderText(QStringLiteral("留空则用 Wine 启动 Windows 版"));
    protonRow->addWidget(protonEdit, 1);
    auto* chooseProton = new QPushButton(QStringLiteral("选择..."), protonWidget);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take the Enter key from OK.
    chooseProton->setAutoDefault(false);
    chooseProton->setToolTip(QStringLiteral("选择 Proton 目录"));
    connect(chooseProton, &QPushButton::clicked, this, [this] {
        const QString chosen = dialogs->existingDirectory(this, QStringLiteral("选择 Proton 目录"),
                                                          protonEdit->text());
        // An empty answer, as from a cancelled chooser, keeps the text that is there.
        if (!chosen.isEmpty())
            protonEdit->setText(QDir::toNativeSeparators(chosen));
    });
    protonRow->addWidget(chooseProton);
    launchLayout->addWidget(protonWidget);
#endif
    layout->addWidget(launch, 0);

    auto* excludes = new QGroupBox(QStringLiteral("去重排除规则（每行一条）"), this);
    auto* excludesLayout = new QVBoxLayout(excludes);
    // One pattern per line; accept splits the text at the same character again.
    excludesEdit = new QPlainTextEdit(config.excludes.join(QLatin1Char('\n')), excludes);
    excludesLayout->addWidget(excludesEdit);
    // The only group with a stretch factor, so extra height of the window goes to the pattern
    // list.
    layout->addWidget(excludes, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setToolTip(QStringLiteral("保存设置并关闭对话框。"));
    buttons->button(QDialogButtonBox::Cancel)
        ->setToolTip(QStringLiteral("放弃本次修改并关闭对话框。"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    layout->addWidget(buttons, 0);

#ifdef Q_OS_WIN
    // Where the game and its saves usually are on this machine, offered but never filled in by
    // themselves; the saves folder even before the game made it.
    const QString windowsSaves = windowsSaveFolder(qEnvironmentVariable("APPDATA"));
    if (!windowsSaves.isEmpty())
        addSuggestions(savesEdit, {{QStringLiteral("Windows 存档"), windowsSaves}});
    const QString steamRoot = windowsSteamRoot();
    QList<QPair<QString, QString>> games;
    // An empty Steam root is passed on as an empty list, not as a list holding one empty path. If
    // no game folder is found, the field simply gets no button.
    for (const QString& dir : steamGameDirsIn(
             steamLibrariesOf(steamRoot.isEmpty() ? QStringList() : QStringList{steamRoot})))
        games.append({QStringLiteral("Steam 游戏目录"), dir});
    addSuggestions(steamEdit, games);
#else
    // Where the game, its saves and Proton usually are on this machine, offered but never filled
    // in by themselves.
    const QString home = QDir::homePath();
    QList<QPair<QString, QString>> saves;
    for (const SaveFolderSuggestion& folder : gameSaveFolders(home))
        saves.append({folder.proton ? QStringLiteral("Proton 存档") : QStringLiteral("Linux 存档"),
                      folder.path});
    addSuggestions(savesEdit, saves);
    QList<QPair<QString, QString>> games;
    for (const QString& dir : steamGameDirs(home))
        games.append({QStringLiteral("Steam 游戏目录"), dir});
    addSuggestions(steamEdit, games);
    QList<QPair<QString, QString>> protons;
    // The button is labelled with the last part of the path, so a folder ending in "common/Foo" is
    // offered as "Foo".
    for (const QString& dir : protonInstalls(home))
        protons.append({QFileInfo(dir).fileName(), dir});
    addSuggestions(protonEdit, protons);
#endif
}

// The buttons join the field's own row, after what is already in it. The field must have a parent
// widget; if that widget's layout is not a horizontal one, nothing is added.
void SettingsDialog::addSuggestions(QLineEdit* edit,
                                    const QList<QPair<QString, QString>>& labelsAndPaths) {
    // Every field with suggestions sits in a row widget of its own.
    auto* row = qobject_cast<QHBoxLayout*>(edit->parentWidget()->layout());
    if (row == nullptr)
        return;
    QHash<QString, int> seen;
    for (const auto& [label, path] : labelsAndPaths) {
        // A second library's folder of the same kind gets a number.
        const int count = ++seen[label];
        auto* button =
            new QPushButton(count == 1 ? label : QStringLiteral("%1 %2").arg(label).arg(count),
                            edit->parentWidget());
        button->setAutoDefault(false);
        button->setObjectName(QStringLiteral("suggestion"));
        const QString native = QDir::toNativeSeparators(path);
        button->setToolTip(QStringLiteral("填入本机找到的目录：%1").arg(native));
        // The path is captured by value because the loop variable is gone by the time of a click.
        // With edit as the context object, the connection ends together with the field.
        connect(button, &QPushButton::clicked, edit, [edit, native] { edit->setText(native); });
        row->addWidget(button);
    }
}

// The title serves both as the button's tooltip and as the chooser's caption. The new field is
// handed back through edit, which must not be null; the row widget owns it.
QWidget* SettingsDialog::folderRow(const QString& title, const QString& text, QLineEdit** edit) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* line = new QLineEdit(QDir::toNativeSeparators(text), row);
    layout->addWidget(line, 1);
    auto* browse = new QPushButton(QStringLiteral("浏览..."), row);
    browse->setAutoDefault(false);
    browse->setToolTip(title);
    layout->addWidget(browse);
    *edit = line;
    // line and title are captured by value since this runs long after the function has returned.
    connect(browse, &QPushButton::clicked, this, [this, line, title] {
        // An empty field starts at the version root the dialog was opened with.
        const QString start = line->text().isEmpty() ? config.versionRoot : line->text();
        const QString chosen = dialogs->existingDirectory(this, title, start);
        if (!chosen.isEmpty())
            line->setText(QDir::toNativeSeparators(chosen));
    });
    return row;
}

// Only shows the message; the caller has to return afterwards to keep the dialog open.
void SettingsDialog::warn(const QString& text) {
    dialogs->warning(this, QStringLiteral("设置"), text);
}

// The checks that only look at the input come first, and the version folder is created after them,
// so a path they turn down creates nothing.
void SettingsDialog::accept() {
    const QString versionRoot = cleanedPath(versionRootEdit);
    // The checks below and the saved settings use the normalized path, which need not be the text
    // in the field.
    const QString savesRoot = QDir::toNativeSeparators(normalizeSavesRoot(cleanedPath(savesEdit)));
    const QString saveLibraryRoot = cleanedPath(saveLibraryEdit);
    const QString steamRoot = cleanedPath(steamEdit);

    if (versionRoot.isEmpty()) {
        warn(QStringLiteral("版本汇集目录不能为空。"));
        return;
    }
    // Not there yet is fine (the note says why); empty or a file is not.
    if (savesRoot.isEmpty() || (QFileInfo::exists(savesRoot) && !isExistingDir(savesRoot))) {
        warn(QStringLiteral("游戏存档目录不存在，请选择一个已存在的目录。"));
        return;
    }
    if (!saveLibraryRoot.isEmpty() && !isExistingDir(saveLibraryRoot)) {
        warn(QStringLiteral("存档库目录不存在，请选择一个已存在的目录，或留空。"));
        return;
    }
    if (!steamRoot.isEmpty() && !isCompleteGameDir(steamRoot)) {
        warn(QStringLiteral("Steam 安装目录不是完整的七日杀目录（需要 "
                            "7DaysToDie.exe、7DaysToDie_Data、Data）。"));
        return;
    }
    // Without the field the stored path is carried over, so saving on Windows does not wipe it.
    const QString protonPath = protonEdit ? cleanedPath(protonEdit) : config.protonPath;
    if (!protonPath.isEmpty() && protonScript(protonPath).isEmpty()) {
        warn(QStringLiteral("Proton 目录中没有 proton 脚本，请选择 Proton 的安装目录，或留空。"));
        return;
    }
    QString error;
    if (!ensureDir(versionRoot, &error)) {
        warn(error);
        return;
    }
    error.clear();
#ifdef Q_OS_WIN
    const QString noLinks = QStringLiteral("%1\n\n非 NTFS 卷无法使用硬链接去重，是否仍然保存？");
#else
    const QString noLinks = QStringLiteral("%1\n\n该卷不支持硬链接，无法去重，是否仍然保存？");
#endif
    // The question is asked only when requireNtfs fails, and it quotes the reason from error. Any
    // answer but Yes goes back to the form with nothing saved.
    if (!requireNtfs(versionRoot, &error) &&
        dialogs->question(this, QStringLiteral("设置"), noLinks.arg(error)) != QMessageBox::Yes)
        return;

    // Starting from config keeps whatever the form does not set, including the old exclude list
    // when no pattern is left below.
    AppConfig updated = config;
    updated.versionRoot = versionRoot;
    updated.savesRoot = savesRoot;
    updated.saveLibraryRoot = saveLibraryRoot;
    updated.steamRoot = steamRoot;
    updated.useNoEac = noEacBox->isChecked();
    updated.skipIntro = skipIntroBox->isChecked();
    updated.autoLoadSave = autoLoadBox->isChecked();
    updated.extraArgs = extraArgsEdit->text().trimmed();
    updated.protonPath = protonPath;
    QStringList patterns;
    // Lines are trimmed and blank ones dropped: the lines "a", "" and " b " give the two patterns
    // "a" and "b".
    for (const QString& line : excludesEdit->toPlainText().split(QLatin1Char('\n'))) {
        const QString pattern = line.trimmed();
        if (!pattern.isEmpty())
            patterns.append(pattern);
    }
    // An emptied box never clears the list.
    if (!patterns.isEmpty())
        updated.excludes = patterns;

    error.clear();
    if (!saveConfig(updated, &error)) {
        warn(error);
        return;
    }
    // Set before the base call, because QDialog::accept emits the signals whose receivers may read
    // settings().
    config = updated;
    QDialog::accept();
}
