// The settings dialog: its checks in order, the cleaning of the input, the folder rows, the
// real Qt boxes, and what the main window does with an accepted dialog.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"

#include "app/AppPaths.h"
#include "quilltest.h"
#include "ui/MainWindow.h"
#include "ui/SettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

using namespace UiFixtures;

namespace {

// Loading spells the folders with '/'; the dialog keeps what the user typed or chose (native
// separators on Windows).
AppConfig slashed(AppConfig config) {
    // The parameter is a copy, so the pointers change only that copy and the caller's config keeps
    // its spelling. On Linux fromNativeSeparators() returns its input unchanged, so the loop
    // matters on Windows.
    for (QString* path :
         {&config.versionRoot, &config.savesRoot, &config.saveLibraryRoot, &config.steamRoot})
        *path = QDir::fromNativeSeparators(*path);
    return config;
}

// A temporary folder that is deleted with the object, so it has to outlive the dialog's use of it.
// path() only spells a name with native separators; made() also creates the folder and its
// parents.
struct Folders {
    QTemporaryDir dir;
    QString path(const QString& name) const { return QDir::toNativeSeparators(dir.filePath(name)); }
    QString made(const QString& name) const {
        QDir().mkpath(dir.filePath(name));
        return path(name);
    }
};

// Replaces all four folder fields, whatever the constructor put there; an empty string clears one.
// The arguments are all strings, so a swapped pair compiles and shows only as a wrong message.
void fill(SettingsDialog& dialog, const QString& versionRoot, const QString& saves,
          const QString& library, const QString& steam) {
    dialog.versionRootEdit->setText(versionRoot);
    dialog.savesEdit->setText(saves);
    dialog.saveLibraryEdit->setText(library);
    dialog.steamEdit->setText(steam);
}

#ifdef Q_OS_LINUX
// Runs a tool quietly; true on exit code 0.
bool runQuietly(const QString& program, const QStringList& args) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args);
    // waitForFinished() is false when the program could not start or ran longer than 20 seconds.
    // The exit status comes before the exit code because the code means nothing after a crash.
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
#endif

// Clicks the button of a real box whose text (without "&") is `text`.
bool clickButton(QWidget* box, const QString& text) {
    QAbstractButton* button = boxButton(box, text);
    if (button)
        button->click();
    // True means that the button was found, not that the box closed: click() does nothing on a
    // disabled button.
    return button != nullptr;
}

} // namespace

// Each test builds its own dialog or main window, and the config file is the state that passes
// between them. init() removes it before each test and each validation row. The dialogs are mostly
// never shown: calling accept() directly runs the checks without an event loop. Only realBoxes()
// and the main window tests go through a modal loop.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(configFilePath()); }
    void layoutAndTexts();
    void validation_data();
    void validation();
    void cleansAndSaves();
    void emptiedExcludesKeepTheList();
    void saveFailureKeepsDialogOpen();
    void browseButtons();
    void realBoxes();
    void nonNtfsVersionRoot();
    void mainWindowTakesAcceptedSettings();
    void mainWindowIgnoresCancel();
};

void TestSettingsDialog::layoutAndTexts() {
    AppConfig config;
    config.versionRoot = QStringLiteral("/v");
    config.extraArgs = QStringLiteral("-dev");
    config.excludes = {QStringLiteral("*.log"), QStringLiteral("Mods/**")};
    // useNoEac and autoLoadSave are left alone, so the ticks expected further down also pin their
    // defaults as on.
    config.skipIntro = true;
    ScriptedDialogs dialogs;
    SettingsDialog dialog(config, nullptr, &dialogs);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("设置"));
    QCOMPARE(dialog.size(), QSize(760, 620));
    QStringList groups;
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>())
        groups.append(group->title());
    // Children are listed in the order they were added, so this fails on a missing, extra or moved
    // group.
    QCOMPARE(groups, QStringList({"目录", "启动", "去重排除规则（每行一条）"}));
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        labels.append(label->text());
    // Labels need only be present, so others may be added without breaking this. The text doubles
    // as the failure message.
    for (const char* expected : {"版本汇集目录：", "游戏存档目录：", "存档库目录（可为空）：",
                                 "Steam 安装目录：", "附加启动参数："})
        QVERIFY2(labels.contains(QString::fromUtf8(expected)), expected);
    QStringList browse;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("浏览...")) {
            QVERIFY(!button->autoDefault());
            browse.append(button->toolTip());
        }
    // The tooltips tell the four buttons with equal text apart. browseButtons() relies on this
    // order: index 1 is the saves row and index 3 the Steam row.
    QCOMPARE(browse, QStringList({"选择版本汇集目录", "选择游戏存档目录", "选择存档库目录",
                                  "选择 Steam 游戏安装目录（仅用于导入）"}));
    QCOMPARE(dialog.noEacBox->text(), QStringLiteral("使用 -noeac 启动（单机推荐）"));
    QCOMPARE(dialog.noEacBox->toolTip(),
             QStringLiteral("启动时追加 -noeac；单机推荐，联机是否可用需自行验证。"));
    QCOMPARE(dialog.skipIntroBox->text(), QStringLiteral("使用 -skipintro 跳过开场动画"));
    QCOMPARE(dialog.skipIntroBox->toolTip(),
             QStringLiteral("启动时追加 -skipintro，跳过开场动画。"));
    QCOMPARE(dialog.autoLoadBox->text(), QStringLiteral("自动加载选中的存档（-LoadSaveGame）"));
    QCOMPARE(dialog.autoLoadBox->toolTip(),
             QStringLiteral("启动时追加 -LoadSaveGame=true -GameWorld=<世界> -GameName=<存档>，"
                            "游戏会自动进入继续游戏并选中该存档。"));
    QVERIFY(dialog.noEacBox->isChecked());
    QVERIFY(dialog.skipIntroBox->isChecked());
    QVERIFY(dialog.autoLoadBox->isChecked());
    QCOMPARE(dialog.versionRootEdit->text(), QDir::toNativeSeparators(QStringLiteral("/v")));
    QCOMPARE(dialog.extraArgsEdit->text(), QStringLiteral("-dev"));
    // One rule per line, joined without a trailing line break.
    QCOMPARE(dialog.excludesEdit->toPlainText(), QStringLiteral("*.log\nMods/**"));
    auto* box = dialog.findChild<QDialogButtonBox*>();
    QCOMPARE(box->button(QDialogButtonBox::Ok)->toolTip(),
             QStringLiteral("保存设置并关闭对话框。"));
    QCOMPARE(box->button(QDialogButtonBox::Cancel)->toolTip(),
             QStringLiteral("放弃本次修改并关闭对话框。"));
}

// Rows hold short names, which validation() turns into paths in a fresh temporary folder. An empty
// message means that the dialog must accept.
void TestSettingsDialog::validation_data() {
    QTest::addColumn<QString>("versionRoot");
    QTest::addColumn<QString>("saves");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("steam");
    QTest::addColumn<QString>("message"); // empty: accepted
    // Names: "root" (to be created), "saves" and "lib" exist, "game" is complete, "half" is not,
    // "file" is a regular file.
    const QString emptyRoot = QStringLiteral("版本汇集目录不能为空。");
    const QString noSaves = QStringLiteral("游戏存档目录不存在，请选择一个已存在的目录。");
    QTest::newRow("empty version root") << ""
                                        << "saves"
                                        << ""
                                        << "" << emptyRoot;
    // validation() passes blank names through unchanged, so the dialog really receives three
    // spaces and has to trim them itself.
    QTest::newRow("blank version root") << "   "
                                        << "saves"
                                        << ""
                                        << "" << emptyRoot;
    QTest::newRow("everything wrong: first check wins") << ""
                                                        << ""
                                                        << "nolib"
                                                        << "half" << emptyRoot;
    QTest::newRow("empty saves (allowed in the file)") << "root"
                                                       << ""
                                                       << ""
                                                       << "" << noSaves;
    // The game makes its saves folder at its first start; a note says so.
    QTest::newRow("saves not made yet") << "root"
                                        << "nosaves"
                                        << ""
                                        << "" << QString();
    // A path that exists but is no folder is refused, while a path that does not exist, as in the
    // row above, is accepted with a note.
    QTest::newRow("saves is a file") << "root"
                                     << "file"
                                     << ""
                                     << "" << noSaves;
    // The Steam folder is wrong here too. Expecting the library message pins the order: library
    // before Steam.
    QTest::newRow("missing library")
        << "root"
        << "saves"
        << "nolib"
        << "half" << QStringLiteral("存档库目录不存在，请选择一个已存在的目录，或留空。");
    QTest::newRow("incomplete steam")
        << "root"
        << "saves"
        << "lib"
        << "half"
        << QStringLiteral("Steam 安装目录不是完整的七日杀目录（需要 "
                          "7DaysToDie.exe、7DaysToDie_Data、Data）。");
    // No folder can be made below a regular file, for root either, so creation fails without any
    // permission tricks. validation() replaces %1 with the full path.
    QTest::newRow("version root cannot be created") << "file/root"
                                                    << "saves"
                                                    << ""
                                                    << "" << QStringLiteral("无法创建目录：%1");
    QTest::newRow("all fine") << "root"
                              << "saves"
                              << "lib"
                              << "game" << QString();
    QTest::newRow("all fine, optional ones empty") << "root"
                                                   << "saves"
                                                   << ""
                                                   << "" << QString();
}

void TestSettingsDialog::validation() {
    QFETCH(QString, versionRoot);
    QFETCH(QString, saves);
    QFETCH(QString, library);
    QFETCH(QString, steam);
    QFETCH(QString, message);
    Folders folders;
    // "root", "nosaves" and "nolib" are left out on purpose: the dialog must create the first,
    // tolerate the second and refuse the third.
    folders.made("saves");
    folders.made("lib");
    // With Data alone, "half" lacks the program and 7DaysToDie_Data, so it looks like a game
    // folder but is incomplete.
    folders.made("half/Data");
    makeGameDir(folders.dir.filePath("game"));
    SaveFixtures::writeFile(folders.dir.filePath("file"), "x");
    // Blank names must stay blank. Resolving "" would give the temporary folder itself, which
    // exists, and the rows for empty fields would then test an existing folder.
    auto resolve = [&](const QString& name) {
        return name.trimmed().isEmpty() ? name : folders.path(name);
    };
    QFile::remove(configFilePath());

    ScriptedDialogs dialogs;
    SettingsDialog dialog(AppConfig(), nullptr, &dialogs);
    fill(dialog, resolve(versionRoot), resolve(saves), resolve(library), resolve(steam));
    // The answer is queued before accept() asks, and only for rows that must be refused.
    if (!message.isEmpty())
        dialogs.warning();
    dialog.accept();

    if (message.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Nothing in the test makes "root", so accept() must have created it.
        QVERIFY(QFileInfo(folders.path("root")).isDir());
        // Loading turns the separators into '/', while settings() keeps the native spelling. Both
        // sides are brought to one form before the comparison.
        QCOMPARE(slashed(loadConfig()), slashed(dialog.settings()));
        QCOMPARE(dialog.settings().steamRoot, resolve(steam));
        // The dialog is never shown, so isVisible() would be false for every child. isVisibleTo()
        // tells whether the note would appear if the dialog did.
        QCOMPARE(dialog.savesNote->isVisibleTo(&dialog), saves == QStringLiteral("nosaves"));
        return;
    }
    // Exactly one box: the checks stop at the first failure, even when several fields are wrong.
    QCOMPARE(dialogs.prompts.size(), 1);
    QCOMPARE(dialogs.prompts[0].kind, PromptKind::Warning);
    QCOMPARE(dialogs.prompts[0].title, QStringLiteral("设置"));
    // replace() changes the string it is called on, hence the copy. Messages without %1 come out
    // unchanged.
    QCOMPARE(dialogs.prompts[0].text,
             QString(message).replace(QStringLiteral("%1"), resolve(versionRoot)));
    // Rejected is also the value a QDialog starts with, so this shows that accept() returned
    // without closing the dialog as accepted.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!QFileInfo::exists(configFilePath()));
    // The input stays as typed.
    QCOMPARE(dialog.versionRootEdit->text(), resolve(versionRoot));
    // settings() still gives the configuration the dialog was opened with, not the refused input.
    QCOMPARE(dialog.settings(), AppConfig());
}

void TestSettingsDialog::cleansAndSaves() {
    Folders folders;
    const QString userData = folders.made("UserData");
    folders.made("UserData/Saves");
    AppConfig start;
    // Both start ticked and are unticked below, so a box that is ignored on accept shows up in the
    // comparison.
    start.useNoEac = true;
    start.autoLoadSave = true;
    ScriptedDialogs dialogs;
    SettingsDialog dialog(start, nullptr, &dialogs);
    const QString root = folders.dir.filePath("root");
    // Spaces and tabs around a path must go, and a Steam field of blanks must count as empty. The
    // root is typed with '/', yet settings() is expected to hold native separators.
    fill(dialog, QStringLiteral("  ") + root + QStringLiteral("\t"), userData + QStringLiteral(" "),
         QString(), QStringLiteral("   "));
    dialog.noEacBox->setChecked(false);
    dialog.skipIntroBox->setChecked(true);
    dialog.autoLoadBox->setChecked(false);
    dialog.extraArgsEdit->setText(QStringLiteral("  -dev  -nogui "));
    dialog.excludesEdit->setPlainText(QStringLiteral("\n  *.log \n\n\tMods/**\n  \n"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Starting from a copy means that any field not changed below must come through the dialog
    // untouched.
    AppConfig expected = start;
    expected.versionRoot = QDir::toNativeSeparators(root);
    // The game's user-data folder stands for its "Saves" folder.
    expected.savesRoot = QDir::toNativeSeparators(folders.dir.filePath("UserData/Saves"));
    expected.useNoEac = false;
    expected.skipIntro = true;
    expected.autoLoadSave = false;
    // Only the ends are trimmed; the two spaces between the arguments stay.
    expected.extraArgs = QStringLiteral("-dev  -nogui");
    expected.excludes = {QStringLiteral("*.log"), QStringLiteral("Mods/**")};
    QCOMPARE(dialog.settings(), expected);
    QCOMPARE(slashed(loadConfig()), slashed(expected));
}

// An exclude box without a single rule does not mean "no rules": the list the dialog was opened
// with stays in force.
void TestSettingsDialog::emptiedExcludesKeepTheList() {
    Folders folders;
    AppConfig start;
    start.excludes = {QStringLiteral("a"), QStringLiteral("b")};
    ScriptedDialogs dialogs;
    SettingsDialog dialog(start, nullptr, &dialogs);
    fill(dialog, folders.path("root"), folders.made("saves"), QString(), QString());
    // Three lines of nothing but blanks, so no rule is left after trimming.
    dialog.excludesEdit->setPlainText(QStringLiteral(" \n\n  "));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.settings().excludes, start.excludes);
}

void TestSettingsDialog::saveFailureKeepsDialogOpen() {
    Folders folders;
    // mkpath() would fail if a config file still stood at this path.
    QFile::remove(configFilePath());
    // A folder where the file must go: it cannot be written.
    QVERIFY(QDir().mkpath(configFilePath()));
    AppConfig wanted;
    wanted.versionRoot = folders.path("root");
    wanted.savesRoot = folders.made("saves");
    QString expected;
    // Saving the same settings directly yields the error text for this machine, so the box can be
    // compared with it instead of with fixed wording. It also proves that the folder really blocks
    // the write.
    QVERIFY(!saveConfig(wanted, &expected));
    QVERIFY(!expected.isEmpty());

    ScriptedDialogs dialogs;
    SettingsDialog dialog(AppConfig(), nullptr, &dialogs);
    fill(dialog, wanted.versionRoot, wanted.savesRoot, QString(), QString());
    // The fields are valid, so the one box expected here comes from the failed save and not from
    // the checks.
    dialogs.warning();
    dialog.accept();
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("设置"));
    QCOMPARE(dialogs.prompts.last().text, expected);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // A failed save must not leave the new values in settings(), or the caller would work with a
    // configuration that is not on disk.
    QCOMPARE(dialog.settings(), AppConfig());
    // init() uses QFile::remove(), which does not delete folders. Left in place, this one would
    // make every later save fail.
    QVERIFY(QDir().rmdir(configFilePath()));
}

void TestSettingsDialog::browseButtons() {
    Folders folders;
    AppConfig start;
    start.versionRoot = folders.made("opened-with");
    ScriptedDialogs dialogs;
    SettingsDialog dialog(start, nullptr, &dialogs);
    QList<QPushButton*> browse;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("浏览..."))
            browse.append(button);
    // Checked before indexing, because an index past the end of a QList is undefined.
    QCOMPARE(browse.size(), 4);

    // An empty field starts at the version root the dialog was opened with, not the edited one.
    dialog.versionRootEdit->setText(folders.path("edited"));
    // The chooser answers with '/'; the field must show the native spelling, which folders.path()
    // gives below.
    dialogs.folder(folders.dir.filePath("chosen"));
    browse[1]->click();
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("选择游戏存档目录"));
    // The version root field already reads "edited" at this point, so this tells the opened-with
    // value apart from the typed one.
    QCOMPARE(dialogs.prompts.last().initial, start.versionRoot);
    QCOMPARE(dialog.savesEdit->text(), folders.path("chosen"));

    // A filled field starts there; a cancelled chooser changes nothing.
    dialogs.folder(QString());
    browse[1]->click();
    QCOMPARE(dialogs.prompts.last().initial, folders.path("chosen"));
    QCOMPARE(dialog.savesEdit->text(), folders.path("chosen"));

    dialogs.folder(folders.dir.filePath("steam"));
    // Index 3 is the Steam row, the last of the four; its chooser title is the button's tooltip.
    browse[3]->click();
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("选择 Steam 游戏安装目录（仅用于导入）"));
    QCOMPARE(dialog.steamEdit->text(), folders.path("steam"));
}

// Drives real windows through nested callbacks: OK on an empty form opens the warning, its
// callback closes it and types the root, the chooser's callback picks the saves folder, and a
// second OK accepts. Each whenModal() must be registered before the click that opens its window,
// because that click does not return until the window has closed.
void TestSettingsDialog::realBoxes() {
    Folders folders;
    const QString saves = folders.made("存档");
    ProductionDialogs dialogs;
    // The callbacks below look for a QFileDialog and its widgets. A native folder dialog has none
    // that the test could reach, so Qt's own is forced.
    dialogs.setNativeFileDialogs(false);
    SettingsDialog dialog(AppConfig(), nullptr, &dialogs);
    QStringList seen;

    // OK with an empty version root: a real warning box over the dialog.
    whenModal([&](QWidget* settings) {
        auto* form = qobject_cast<SettingsDialog*>(settings);
        QVERIFY(form);
        whenModal(
            [&, form](QWidget* box) {
                auto* message = qobject_cast<QMessageBox*>(box);
                QVERIFY(message);
                QStringList buttons;
                for (QAbstractButton* button : message->buttons())
                    buttons.append(plainText(button));
                // Joins title, text, button labels and icon number with '|', so one string
                // comparison covers the whole box.
                seen.append(message->windowTitle() + QLatin1Char('|') + message->text() +
                            QLatin1Char('|') + buttons.join(QLatin1Char(',')) + QLatin1Char('|') +
                            QString::number(int(message->icon())));
                QVERIFY(clickButton(message, QStringLiteral("OK")));

                // Type the version root in Chinese, character by character.
                form->versionRootEdit->setFocus();
                // The line edit inserts the text carried by each key event, so the key code does
                // not matter. The field starts empty, so the typed characters add up to the full
                // path.
                for (const QChar c : folders.path("版本")) {
                    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                    QApplication::sendEvent(form->versionRootEdit, &key);
                }
                // Choose the saves folder with Qt's own folder dialog.
                whenModal(
                    [&, form](QWidget* chooser) {
                        auto* files = qobject_cast<QFileDialog*>(chooser);
                        QVERIFY(files);
                        seen.append(files->windowTitle());
                        // "fileNameEdit" is the object name Qt gives the name field of its own
                        // file dialog. That dialog works with '/', hence the conversion.
                        files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                            ->setText(QDir::fromNativeSeparators(saves));
                        QVERIFY(clickButton(files, QStringLiteral("Choose")));
                        // The click waits for the next turn of the event loop. Made directly, it
                        // would accept the form before the chooser had returned and its folder had
                        // reached the saves field.
                        QTimer::singleShot(0, form, [form] {
                            form->findChild<QDialogButtonBox*>()
                                ->button(QDialogButtonBox::Ok)
                                ->click();
                        });
                    },
                    form);
                // Deferred for the same reason: the warning's own loop must end before the chooser
                // opens. The pointer is captured by value because the callback's locals are gone
                // when the timer fires.
                QTimer::singleShot(0, form, [form] {
                    for (QPushButton* button : form->findChildren<QPushButton*>())
                        if (button->toolTip() == QStringLiteral("选择游戏存档目录"))
                            button->click();
                });
            },
            form);
        // Blocks until the warning is closed, so everything registered above has to be in place
        // first.
        form->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QTimer::singleShot(20000, &dialog, &QDialog::reject); // a wrong turn fails instead of hanging
    // All the steps above run inside this call. The callbacks cannot stop the test themselves,
    // since a failed QVERIFY only leaves its own lambda; a step missed there ends in the timeout
    // and a result of Rejected.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    // value() gives an empty string when no box was recorded, where an index would go past the end
    // of the list.
    QCOMPARE(seen.value(0),
             QStringLiteral("设置|版本汇集目录不能为空。|OK|%1").arg(int(QMessageBox::Warning)));
    QCOMPARE(seen.value(1), QStringLiteral("选择游戏存档目录"));
    QCOMPARE(dialog.settings().versionRoot, folders.path("版本"));
    QCOMPARE(dialog.settings().savesRoot, saves);
    QCOMPARE(loadConfig().savesRoot, QDir::fromNativeSeparators(saves));
}

void TestSettingsDialog::nonNtfsVersionRoot() {
#ifdef Q_OS_LINUX
    // Making a mount namespace and mounting in it need root. Each missing requirement skips the
    // test instead of failing it.
    if (!QuillTest::isRoot())
        QSKIP("needs root: mounts a FAT image through fusefat");
    const QString mkfs =
        QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/usr/sbin", "/sbin"});
    const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
    if (mkfs.isEmpty() || fusefat.isEmpty())
        QSKIP("needs fusefat and dosfstools (mkfs.vfat)");
    // unshare() gives this process its own mount table, and marking "/" private with everything
    // below it keeps new mounts from spreading back. Without the second call, a shared "/" would
    // still pass the FAT mount on to the rest of the system.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("cannot make a private mount namespace");
    Folders folders;
    const QString image = folders.dir.filePath("fat.img");
    const QString mountPoint = folders.made("fat");
    // -C creates the image file as well. The size is in blocks of 1024 bytes: 4096 of them make 4
    // MiB.
    QVERIFY(runQuietly(mkfs, {QStringLiteral("-C"), image, QStringLiteral("4096")}));
    if (!runQuietly(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountPoint}))
        QSKIP("fusefat cannot mount here (no /dev/fuse in this container?)");
    const QString root = mountPoint + QStringLiteral("/versions");

    ScriptedDialogs dialogs;
    SettingsDialog dialog(AppConfig(), nullptr, &dialogs);
    fill(dialog, root, folders.made("saves"), QString(), QString());
    // Answers the question that must follow from the file system. It is asked after the other
    // checks, all of which pass here.
    dialogs.no();
    dialog.accept();
    QCOMPARE(dialogs.prompts.size(), 1);
    QCOMPARE(dialogs.prompts[0].kind, PromptKind::Question);
    QCOMPARE(dialogs.prompts[0].title, QStringLiteral("设置"));
    // The Linux text names the file system found, and no NTFS.
    QCOMPARE(dialogs.prompts[0].text,
             QStringLiteral("卷 %1 的文件系统为 fuse.fusefat，不支持硬链接\n\n"
                            "该卷不支持硬链接，无法去重，是否仍然保存？")
                 .arg(mountPoint));
    // With No as the default, pressing Enter does not save onto a volume where deduplication
    // cannot work.
    QCOMPARE(dialogs.prompts[0].defaultButton, QStringLiteral("No"));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(QFileInfo(root).isDir()); // created by the check before the question stays

    // The same dialog is accepted again, which shows that declining left it usable with its fields
    // intact.
    dialogs.yes();
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The detaching unmount that follows takes the volume out of the tree even if it is still in
    // use, so the temporary folder can be deleted when the function ends.
    QCOMPARE(loadConfig().versionRoot, root);
    ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
#else
    // The Windows counterpart needs a FAT volume: a USB stick, or a VHD formatted as FAT32.
    if (QuillTest::runningUnderWine())
        QSKIP("Wine reports every drive as NTFS");
    QSKIP("mounts a FAT image with Linux tools");
#endif
}

void TestSettingsDialog::mainWindowTakesAcceptedSettings() {
    Folders folders;
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    // Marks the statistics as valid beforehand; otherwise their becoming stale after the switch
    // could not be told from never having been measured.
    UsageTotals measured;
    measured.valid = true;
    window.workspace()->setTotals(measured);

    // The new root holds a library with one version.
    VersionLibrary stored;
    stored.root = folders.path("root");
    stored.versions = {
        version(QStringLiteral("v1.4"), QStringLiteral("V1.4"), makeGameDir(stored.root + "/A"))};
    stored.versions[0].logicalBytes = 1024;
    stored.versions[0].fileCount = 3;
    // The library must be on disk before the dialog is accepted, because the window loads it from
    // the new root at that moment.
    QVERIFY(saveLibrary(stored));

    // Registered first, since openSettings() does not return until the dialog has closed.
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<SettingsDialog*>(modal);
        QVERIFY(dialog);
        fill(*dialog, stored.root, folders.made("saves"), QString(), QString());
        dialog->accept();
    });
    window.openSettings();
    QCOMPARE(window.workspace()->config().versionRoot, stored.root);
    QCOMPARE(window.workspace()->library().versions.size(), 1);
    QCOMPARE(UiFixtures::rowCount(UiFixtures::versionTable(window)), 1);
    QCOMPARE(UiFixtures::label(window, QStringLiteral("versionRootLabel"))->text(),
             QStringLiteral("版本根：") + stored.root);
    // Statistics are stale until the scan the dialog started has finished.
    QVERIFY(window.isBusy() || window.workspace()->totals().valid);
    // The scan may already be over by now, so the interim text is checked only while it runs. Its
    // numbers come from the stored version: 1024 bytes read as 1.0 KB, with 3 files.
    if (window.isBusy())
        QCOMPARE(UiFixtures::label(window, QStringLiteral("summaryLabel"))->text(),
                 QStringLiteral("版本 1 个；逻辑合计 1.0 KB；文件 3 个；物理占用尚未统计"));
    // The first root's work has to be finished before the next switch, so that the checks below
    // see only the effects of the second one.
    QVERIFY(settle(window));

    // A library file that cannot be read: a box, and an empty library for the new root.
    SaveFixtures::writeFile(folders.dir.filePath("bad/library.json"), "{ not json");
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<SettingsDialog*>(modal);
        fill(*dialog, folders.path("bad"), folders.path("saves"), QString(), QString());
        dialog->accept();
    });
    // The dialog accepts this root without a box, as nothing is wrong with the folder. The one
    // warning comes from loading the library afterwards.
    dialogs.warning();
    window.openSettings();
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("加载版本库失败"));
    QVERIFY(window.workspace()->library().versions.isEmpty());
    // The window moves to the new root although loading failed; it does not fall back to the
    // earlier library.
    QCOMPARE(window.workspace()->library().root, folders.path("bad"));
    QVERIFY(!window.workspace()->totals().valid);
    // Read-only on it: the window says so and the file stays as it is.
    QCOMPARE(UiFixtures::label(window, QStringLiteral("summaryLabel"))->text(),
             QStringLiteral("版本库文件无法使用，以只读方式运行（见窗口上方）。"));
    // The window is never shown here, so isVisible() would be false even for a panel that is
    // switched on. isHidden() asks only whether the panel itself was hidden.
    QVERIFY(!window.findChild<QWidget*>(QStringLiteral("problemPanel"))->isHidden());
    // The library in memory is empty, so a write now would replace the user's unreadable file with
    // an empty one. The comparison that follows shows that its content is untouched.
    QVERIFY(!window.workspace()->writeLibrary());
    QCOMPARE(UiFixtures::readAll(folders.dir.filePath("bad/library.json")),
             QStringLiteral("{ not json"));
}

void TestSettingsDialog::mainWindowIgnoresCancel() {
    Folders folders;
    QFile::remove(configFilePath());
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    UsageTotals measured;
    // Valid totals must survive a cancel, the opposite of what an accepted dialog does to them.
    measured.valid = true;
    window.workspace()->setTotals(measured);
    const AppConfig before = window.workspace()->config();
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<SettingsDialog*>(modal);
        QVERIFY(dialog);
        // The fields hold input that would be accepted, so Cancel alone is what keeps it from
        // taking effect.
        fill(*dialog, folders.path("root"), folders.made("saves"), QString(), QString());
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    window.openSettings();
    QCOMPARE(window.workspace()->config(), before);
    QVERIFY(window.workspace()->totals().valid);
    QVERIFY(!QFileInfo::exists(configFilePath()));
    // An accepted dialog may start a scan; a cancelled one must not.
    QVERIFY(!window.isBusy());
}

QUILL_TEST_MAIN_GUI(TestSettingsDialog)
#include "test_settingsdialog.moc"
