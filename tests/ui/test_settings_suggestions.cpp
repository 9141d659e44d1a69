// The settings dialog's folders found on this Linux machine (the game's saves, Steam's game
// folder, Proton) and the Proton choice.

#include "ScriptedDialogs.h"

#include "app/AppPaths.h"
#include "quilltest.h"
#include "ui/SettingsDialog.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Builds a small Steam layout under HOME and in temporary folders, opens SettingsDialog on it and
// checks which suggestion buttons appear and what they do. A click moves a found path into a
// field, accept() checks the fields and writes the config file, and loadConfig() reads it back for
// comparison. HOME and the config file are shared by the tests, so both are emptied before each
// one. Answers for ScriptedDialogs are queued before the call that asks for them.
const QString kPrefixSaves =
    QStringLiteral("/steamapps/compatdata/251570/pfx/drive_c/users/steamuser/AppData/Roaming/"
                   "7DaysToDie/Saves");

// Creates the parent folders first, because QFile::open() does not. The result of mkpath() can be
// ignored: without the parent, the open fails and false is returned. An existing file is emptied
// by WriteOnly.
bool touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Removes every Steam and game folder from this test's own HOME.
void clearHome() {
    const QString home = QDir::homePath();
    // removeRecursively() deletes a symbolic link without following it, so ~/.steam goes without
    // touching the folder its link names; that folder has its own entry. A folder that does not
    // exist is no error.
    for (const char* dir : {"/.steam", "/.local/share/Steam", "/.local/share/7DaysToDie"})
        QDir(home + QLatin1String(dir)).removeRecursively();
}

// Finds the buttons by object name at any depth. They come in child order, which
// offeredNotFilledIn() relies on when it compares whole lists.
QList<QPushButton*> suggestions(const SettingsDialog& dialog) {
    return dialog.findChildren<QPushButton*>(QStringLiteral("suggestion"));
}

// Matches the whole label and gives nullptr when there is none. offeredNotFilledIn() uses the
// result without a check, which holds because its list comparison has by then proved that the
// labels exist.
QPushButton* suggestion(const SettingsDialog& dialog, const QString& text) {
    for (QPushButton* button : suggestions(dialog))
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// Qt Test calls init() and cleanup() around each test and each data row, and takes the rows of
// protonChoice() from protonChoice_data().
class TestSettingsSuggestions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
#ifdef Q_OS_WIN
        QSKIP("Linux folders only");
#endif
        // Leftover Steam folders would bring suggestions that a test does not expect, and a
        // leftover config file would break the check that a refused dialog wrote none.
        clearHome();
        QFile::remove(configFilePath());
    }
    void cleanup() {
        clearHome();
    }

    // Steam in ~/.local/share/Steam (also reached as ~/.steam/steam), the native build in a
    // second library named by libraryfolders.vdf, its Proton prefix there, and a Proton.
    void offeredNotFilledIn() {
        QTemporaryDir disk;
        const QString home = QDir::homePath();
        const QString steam = home + QStringLiteral("/.local/share/Steam");
        const QString library = disk.filePath(QStringLiteral("SteamLibrary"));
        const QString game = library + QStringLiteral("/steamapps/common/7 Days To Die");
        const QString native = home + QStringLiteral("/.local/share/7DaysToDie/Saves");
        const QString proton = steam + QStringLiteral("/steamapps/common/Proton 8.0");
        QVERIFY(QDir().mkpath(native));
        QVERIFY(QDir().mkpath(library + kPrefixSaves));
        QVERIFY(QDir().mkpath(game + QStringLiteral("/7DaysToDie_Data")));
        QVERIFY(QDir().mkpath(game + QStringLiteral("/Data")));
        QVERIFY(touch(game + QStringLiteral("/7DaysToDie.x86_64")));
        // This also makes Steam's own steamapps folder, which must exist before libraryfolders.vdf
        // can be opened for writing and gives the link below a real target.
        QVERIFY(touch(proton + QStringLiteral("/proton")));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.steam")));
        // The target comes first and the link's name second. The parent ~/.steam has to exist
        // already.
        QVERIFY(QFile::link(steam, home + QStringLiteral("/.steam/steam")));
        {
            // The block closes the file, and so flushes it to disk, before the dialog reads it.
            // Entry "0" is Steam's own folder and entry "1" the second library.
            QFile vdf(steam + QStringLiteral("/steamapps/libraryfolders.vdf"));
            QVERIFY(vdf.open(QIODevice::WriteOnly));
            vdf.write("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.toUtf8() +
                      "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library.toUtf8() +
                      "\"\n\t}\n}\n");
        }

        AppConfig start;
        // A value the search cannot produce, so a suggestion that overwrote the field unasked
        // would show.
        start.savesRoot = QStringLiteral("/typed/by/the/user");
        ScriptedDialogs dialogs;
        SettingsDialog dialog(start, nullptr, &dialogs);
        // Nothing is put into a field by itself.
        QCOMPARE(dialog.savesEdit->text(), start.savesRoot);
        QCOMPARE(dialog.steamEdit->text(), QString());
        QCOMPARE(dialog.protonEdit->text(), QString());

        // The Proton was created under ~/.local/share/Steam but is expected under the link. Both
        // spellings lead to one folder, and the list wants it offered once.
        const QString steamLink = home + QStringLiteral("/.steam/steam");
        const QList<QPair<QString, QString>> expected = {
            {QStringLiteral("Linux 存档"), native},
            {QStringLiteral("Proton 存档"), library + kPrefixSaves},
            {QStringLiteral("Steam 游戏目录"), game},
            {QStringLiteral("Proton 8.0"),
             steamLink + QStringLiteral("/steamapps/common/Proton 8.0")},
        };
        QList<QPair<QString, QString>> shown;
        for (QPushButton* button : suggestions(dialog)) {
            // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then
            // press a suggestion instead of OK.
            QVERIFY(!button->autoDefault());
            shown.append({button->text(), button->toolTip()});
        }
        QList<QPair<QString, QString>> want;
        for (const auto& [text, path] : expected)
            want.append({text, QStringLiteral("填入本机找到的目录：") + path});
        // Comparing whole lists checks labels, paths, order and number together: a fifth button,
        // such as a second "Proton 8.0", would fail here.
        QCOMPARE(shown, want);
        // Each sits in the row of the field it fills.
        QCOMPARE(suggestion(dialog, "Linux 存档")->parentWidget(),
                 dialog.savesEdit->parentWidget());
        QCOMPARE(suggestion(dialog, "Steam 游戏目录")->parentWidget(),
                 dialog.steamEdit->parentWidget());

        // The first click replaces the typed path and the next one replaces the first suggestion,
        // so a click wins over whatever the field holds.
        suggestion(dialog, QStringLiteral("Proton 存档"))->click();
        QCOMPARE(dialog.savesEdit->text(), library + kPrefixSaves);
        suggestion(dialog, QStringLiteral("Linux 存档"))->click();
        QCOMPARE(dialog.savesEdit->text(), native);
        suggestion(dialog, QStringLiteral("Steam 游戏目录"))->click();
        QCOMPARE(dialog.steamEdit->text(), game);
        suggestion(dialog, QStringLiteral("Proton 8.0"))->click();
        QCOMPARE(dialog.protonEdit->text(), expected.at(3).second);

        // The native build in Steam's folder passes the game-folder check; all is saved.
        dialog.versionRootEdit->setText(disk.filePath(QStringLiteral("versions")));
        dialog.accept();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const AppConfig saved = loadConfig();
        QCOMPARE(saved.savesRoot, native);
        QCOMPARE(saved.steamRoot, game);
        QCOMPARE(saved.protonPath, expected.at(3).second);
        QCOMPARE(saved, dialog.settings());
    }

    // init() has just removed the Steam and game folders, so the search has nothing to find.
    void nothingFoundNothingOffered() {
        ScriptedDialogs dialogs;
        SettingsDialog dialog(AppConfig{}, nullptr, &dialogs);
        QVERIFY(suggestions(dialog).isEmpty());
    }

    void protonChoice_data() {
        QTest::addColumn<QString>("entry"); // made in a temporary folder; "" makes nothing
        QTest::addColumn<QString>("typed"); // relative to that folder; "" leaves the field empty
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty means Wine") << ""
                                          << "" << true;
        QTest::newRow("Proton folder") << "P/proton"
                                       << "P" << true;
        QTest::newRow("the script itself") << "P/proton"
                                           << "P/proton" << true;
        QTest::newRow("folder without the script") << "P/other"
                                                   << "P" << false;
        QTest::newRow("missing") << ""
                                 << "gone" << false;
    }
    void protonChoice() {
        QFETCH(QString, entry);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QTemporaryDir tmp;
        // touch() makes the folder as well: "P/other" leaves a folder P that exists but has no
        // proton script, unlike "gone", where nothing exists.
        if (!entry.isEmpty())
            QVERIFY(touch(tmp.filePath(entry)));
        // With a saves folder and a version root in place, the Proton field is the only input left
        // that can be refused.
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("saves"))));
        AppConfig start;
        // A starting value that differs from every row shows both outcomes: an accepted empty
        // field must clear it, a refusal must leave it in settings().
        start.protonPath = QStringLiteral("/before");
        ScriptedDialogs dialogs;
        if (!accepted)
            dialogs.warning();
        SettingsDialog dialog(start, nullptr, &dialogs);
        QCOMPARE(dialog.protonEdit->text(), QStringLiteral("/before"));
        dialog.versionRootEdit->setText(tmp.filePath(QStringLiteral("versions")));
        dialog.savesEdit->setText(tmp.filePath(QStringLiteral("saves")));
        const QString proton = typed.isEmpty() ? QString() : tmp.filePath(typed);
        // The added spaces must be trimmed away. For the empty row the field holds two spaces,
        // which must count as empty and be saved as an empty path.
        dialog.protonEdit->setText(QStringLiteral(" ") + proton + QStringLiteral(" "));
        dialog.accept();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        if (accepted) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(loadConfig().protonPath, proton);
        } else {
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(dialogs.prompts.at(0).title, QStringLiteral("设置"));
            QCOMPARE(dialogs.prompts.at(0).text,
                     QStringLiteral(
                         "Proton 目录中没有 proton 脚本，请选择 Proton 的安装目录，或留空。"));
            QVERIFY(!QFileInfo::exists(configFilePath()));
            QCOMPARE(dialog.settings().protonPath, QStringLiteral("/before"));
        }
    }

    void chooseProtonFolder() {
        QTemporaryDir tmp;
        ScriptedDialogs dialogs;
        dialogs.folder(tmp.path());
        SettingsDialog dialog(AppConfig{}, nullptr, &dialogs);
        QPushButton* choose = nullptr;
        // The label differs from the "浏览..." of the other folder rows, so it picks out the Proton
        // button. If several matched, the last would be kept.
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("选择..."))
                choose = button;
        QVERIFY(choose);
        QVERIFY(!choose->autoDefault());
        choose->click();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.at(0).title, QStringLiteral("选择 Proton 目录"));
        QCOMPARE(dialog.protonEdit->text(), tmp.path());
    }
};

QUILL_TEST_MAIN_GUI(TestSettingsSuggestions)
#include "test_settings_suggestions.moc"
