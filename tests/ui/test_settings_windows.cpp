// The settings dialog's folders found on a Windows machine: the game's saves under APPDATA (even
// before the game made them), Steam from the registry and its libraries, native separators.

#include "ScriptedDialogs.h"

#include "app/AppPaths.h"
#include "library/SteamAppState.h"
#include "library/SteamLocations.h"
#include "quilltest.h"
#include "ui/SettingsDialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {

bool write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool makeGame(const QString& dir) {
    return write(dir + QStringLiteral("/7DaysToDie.exe"), "MZ") &&
           QDir().mkpath(dir + QStringLiteral("/7DaysToDie_Data")) &&
           QDir().mkpath(dir + QStringLiteral("/Data"));
}

QPushButton* suggestion(const SettingsDialog& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>(QStringLiteral("suggestion")))
        if (button->text() == text)
            return button;
    return nullptr;
}

// A key of this test's own under HKEY_CURRENT_USER\Software, removed afterwards.
const QString kTestKey =
    QStringLiteral("QuillborneTest-%1").arg(QCoreApplication::applicationPid());

} // namespace

class TestSettingsWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
#ifndef Q_OS_WIN
        QSKIP("Windows folders and registry only");
#endif
        setSteamRegistryKey(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\%1\\Valve\\Steam").arg(kTestKey));
    }
    void cleanupTestCase() {
        QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat)
            .remove(kTestKey);
        setSteamRegistryKey(QString());
    }

    void suggestionsFromAppDataAndTheRegistry() {
        QTemporaryDir tmp;
        const QString client = tmp.filePath(QStringLiteral("Steam"));
        const QString second = tmp.filePath(QStringLiteral("游戏库"));
        // The client's library has no game; the second, named by libraryfolders.vdf with
        // Steam's escaped backslashes, holds it under its own install folder name.
        QVERIFY(write(client + QStringLiteral("/steamapps/libraryfolders.vdf"),
                      QStringLiteral("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"%1\"\n"
                                     "\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"%2\"\n\t}\n}\n")
                          .arg(QDir::toNativeSeparators(client).replace(QStringLiteral("\\"),
                                                                        QStringLiteral("\\\\")),
                               QDir::toNativeSeparators(second).replace(QStringLiteral("\\"),
                                                                        QStringLiteral("\\\\")))
                          .toUtf8()));
        QVERIFY(write(second + QStringLiteral("/steamapps/appmanifest_251570.acf"),
                      "\"AppState\"\n{\n\t\"installdir\"\t\t\"7 Days To Die B\"\n}\n"));
        const QString game = second + QStringLiteral("/steamapps/common/7 Days To Die B");
        QVERIFY(makeGame(game));
        // Steam writes the value with forward slashes.
        QSettings(steamRegistryKey(), QSettings::NativeFormat)
            .setValue(QStringLiteral("SteamPath"), QDir::fromNativeSeparators(client));

        // The profile's APPDATA has no 7DaysToDie folder yet.
        const QString saves = QDir::toNativeSeparators(qEnvironmentVariable("APPDATA") +
                                                       QStringLiteral("\\7DaysToDie\\Saves"));
        QVERIFY(!QFileInfo::exists(saves));
        AppConfig start;
        start.versionRoot = QDir::fromNativeSeparators(tmp.filePath(QStringLiteral("versions")));
        ScriptedDialogs dialogs;
        SettingsDialog dialog(start, nullptr, &dialogs);
        // Paths in forward slashes from an older file show as Windows writes them.
        QCOMPARE(dialog.versionRootEdit->text(), QDir::toNativeSeparators(start.versionRoot));

        QPushButton* savesButton = suggestion(dialog, QStringLiteral("Windows 存档"));
        QVERIFY(savesButton);
        QVERIFY(dialog.savesEdit->text().isEmpty()); // offered, never filled in by itself
        savesButton->click();
        QCOMPARE(QDir::cleanPath(dialog.savesEdit->text()).toLower(),
                 QDir::cleanPath(saves).toLower());
        QVERIFY(!dialog.savesEdit->text().contains(QLatin1Char('/')));
        QVERIFY(dialog.savesNote->isVisibleTo(&dialog));

        QPushButton* gameButton = suggestion(dialog, QStringLiteral("Steam 游戏目录"));
        QVERIFY(gameButton);
        QVERIFY(!suggestion(dialog, QStringLiteral("Steam 游戏目录 2")));
        gameButton->click();
        QCOMPARE(dialog.steamEdit->text(), QDir::toNativeSeparators(game));

        // OK takes the saves folder that is not there yet.
        dialog.accept();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(QDir::cleanPath(loadConfig().savesRoot).toLower(),
                 QDir::cleanPath(saves).toLower());
        QVERIFY(!QFileInfo::exists(saves)); // nothing made on the game's behalf

        // The update bar watches the game's manifest in the libraries the registry leads to.
        const QStringList manifests = steamAppManifests({}, QString());
        QCOMPARE(manifests.size(), 1);
        QCOMPARE(QDir::cleanPath(manifests.at(0)).toLower(),
                 QDir::cleanPath(second + QStringLiteral("/steamapps/appmanifest_251570.acf"))
                     .toLower());
    }

    void noSteamInTheRegistry() {
        QSettings(steamRegistryKey(), QSettings::NativeFormat).remove(QStringLiteral("SteamPath"));
        QCOMPARE(windowsSteamRoot(), QString());
        ScriptedDialogs dialogs;
        SettingsDialog dialog(AppConfig(), nullptr, &dialogs);
        QVERIFY(!suggestion(dialog, QStringLiteral("Steam 游戏目录")));
        QVERIFY(suggestion(dialog, QStringLiteral("Windows 存档")));
    }
};

QUILL_TEST_MAIN_GUI(TestSettingsWindows)
#include "test_settings_windows.moc"
