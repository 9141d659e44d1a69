// A settings or library file that cannot be used, or that changed on disk, through the real
// window: kept byte for byte, the window read-only and saying why, F5 and the way out.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"

#include "app/AppPaths.h"
#include "quilltest.h"
#include "ui/MainWindow.h"
#include "ui/WindowState.h"

#include <QAction>
#include <QDirIterator>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace UiFixtures;

namespace {

// A file that cannot be opened gives the text "<unreadable>" instead of an empty array, so a lost
// file fails the byte comparisons with that word in the report.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opened without QIODevice::Text, so no line ending is translated and the bytes read back are the
// ones given. Truncate lets a short damaged text replace a longer file without leaving its tail
// behind.
bool putBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The files beside path whose names start with its name and ".damaged-".
QStringList keptCopies(const QString& path) {
    const QFileInfo info(path);
    // The names come back without their folder; callers join them with versionRoot() or
    // appDataDir() before they open or remove a file.
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
}

// Callers dereference the result at once, so the window needs a widget of this object name from
// its construction on.
QWidget* problemPanel(const QWidget& window) {
    return window.findChild<QWidget*>(QStringLiteral("problemPanel"));
}

} // namespace

// Each test prepares the files first, then builds a MainWindow over them, because the window reads
// them as it starts. Answers for expected boxes are queued on ScriptedDialogs before the click
// that opens them, and done() afterwards tells whether the script was followed. What the window
// shows is compared with the Workspace behind it, and the files are compared byte for byte.
class TestDamagedFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QString versionRoot() const { return tmp->filePath(QStringLiteral("versions")); }
    QString libraryFile() const { return libraryFilePath(versionRoot()); }

    // config.json naming the version root, one version registered there.
    void writeProfile() {
        AppConfig config;
        config.versionRoot = QDir::toNativeSeparators(versionRoot());
        config.savesRoot = tmp->filePath(QStringLiteral("game/Saves"));
        QVERIFY(QDir().mkpath(config.savesRoot));
        QVERIFY(saveConfig(config));
        VersionLibrary library;
        // saveLibrary takes no path, so root decides where the file goes. It equals the
        // versionRoot saved in the settings, which is how the window finds this library and
        // libraryFile() names the same file.
        library.root = config.versionRoot;
        library.versions = {version(QStringLiteral("v14"), QStringLiteral("V1.4"),
                                    makeGameDir(versionRoot() + QStringLiteral("/A")))};
        QVERIFY(saveLibrary(library));
    }

private Q_SLOTS:
    // The settings and window state lie outside the temporary folder and outlive a test, so they
    // are removed here. Kept copies of the settings go too: one left from an earlier run would
    // make the count of exactly one copy fail.
    void init() {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        QFile::remove(configFilePath());
        QFile::remove(WindowState::filePath());
        for (const QString& kept : keptCopies(configFilePath()))
            QFile::remove(QDir(appDataDir()).filePath(kept));
    }
    // The windows are locals of the test functions, so they are destroyed before the folder they
    // worked in is deleted.
    void cleanup() { tmp.reset(); }

    void damagedLibraryKeepsItAndWorksReadOnly_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("truncated")
            << QByteArray("{\"baseVersionId\": \"v14\", \"versions\": [{\"id");
        QTest::newRow("comma typed twice")
            << QByteArray("{\"versions\": [{\"id\": \"a\",, \"path\": \"P:/a\"}]}");
        // 0xC3 opens a two-byte UTF-8 sequence whose second byte must lie in 0x80 to 0xBF. 0x28
        // does not, so the brackets and quotes are in order and just the text is invalid.
        QTest::newRow("bad UTF-8") << QByteArray("{\"versions\": [{\"id\": \"\xc3\x28\"}]}");
        QTest::newRow("too deep") << QByteArray(5000, '[');
        // This row and the next are well-formed JSON of the wrong shape. They must be refused with
        // the same message prefix as the syntax errors, not read as a library without versions.
        QTest::newRow("top level an array") << QByteArray("[{\"versions\": []}]");
        QTest::newRow("versions an object")
            << QByteArray("{\"versions\": {\"id\": \"a\", \"path\": \"P:/a\"}}");
    }
    void damagedLibraryKeepsItAndWorksReadOnly() {
        QFETCH(QByteArray, bytes);
        writeProfile();
        // Taken before the damage, so that the mending further down restores exactly what the
        // program itself had saved.
        const QByteArray good = bytesOf(libraryFile());
        QVERIFY(putBytes(libraryFile(), bytes));

        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        QVERIFY(settle(window));
        Workspace* state = window.workspace();
        QVERIFY(state->library().versions.isEmpty());
        QVERIFY(problemPanel(window)->isVisible());
        // The library in memory is empty, yet this is no first run: a library file exists, and the
        // problem panel has to be what the user sees.
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("firstRunPanel"))->isHidden());
        const QString shown = label(window, QStringLiteral("problemLabel"))->text();
        QVERIFY2(shown.contains(libraryFile()) && shown.contains(state->libraryProblem()) &&
                     shown.contains(QStringLiteral("只读")) && shown.contains(QStringLiteral("F5")),
                 qPrintable(shown));
        QVERIFY(state->libraryProblem().startsWith(QStringLiteral("版本库格式错误：")));
        QCOMPARE(namedButton(window, QStringLiteral("problemSetAsideButton"))->text(),
                 QStringLiteral("使用空白版本库"));

        // Every command that would write the library says why it does not.
        for (const char* name : {"importSteamButton", "addExistingButton", "chooseBaseButton"}) {
            // One warning is queued for each click and checked inside the loop. A command that
            // asked for a folder before refusing would break the script at that command, and the
            // last prompt belongs to the button just clicked.
            dialogs.warning();
            namedButton(window, QString::fromLatin1(name))->click();
            QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
            QCOMPARE(dialogs.prompts.last().text, state->libraryRefusal());
        }
        QVERIFY(state->libraryRefusal().contains(libraryFile()));
        QString error;
        QVERIFY(!state->writeLibrary(&error));
        QCOMPARE(error, state->libraryRefusal());
        // The background path has no result to check, so finishWrites() waits for whatever was
        // queued. Without it the comparison below could run before a wrong write reached the file.
        state->writeLibraryInBackground();
        state->finishWrites();
        QCOMPARE(bytesOf(libraryFile()), bytes);

        // Its folder is offered.
        dialogs.openUrl();
        namedButton(window, QStringLiteral("problemOpenFolderButton"))->click();
        QCOMPARE(dialogs.prompts.last().text, QUrl::fromLocalFile(versionRoot()).toString());

        // Mended by hand and F5: read in, writable again.
        QVERIFY(putBytes(libraryFile(), good));
        action(window, QStringLiteral("refreshAction"))->trigger();
        QVERIFY(settle(window));
        QVERIFY(problemPanel(window)->isHidden());
        QCOMPARE(state->library().versions.size(), 1);
        QVERIFY(state->writeLibrary(&error));
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        // Mending by hand does not go through the set-aside button, so no dated copy may appear
        // beside the library.
        QVERIFY(keptCopies(libraryFile()).isEmpty());
    }

    // "使用空白版本库" keeps the damaged file under a dated name first, then the library may be
    // written again.
    void blankLibraryKeepsTheDamagedFile() {
        writeProfile();
        const QByteArray damaged("{\"versions\": [ oops ]}");
        QVERIFY(putBytes(libraryFile(), damaged));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        QVERIFY(settle(window));
        dialogs.information();
        namedButton(window, QStringLiteral("problemSetAsideButton"))->click();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        const QStringList kept = keptCopies(libraryFile());
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().contains(QRegularExpression(
                     QStringLiteral("^library\\.json\\.damaged-\\d{8}_\\d{6}$"))),
                 qPrintable(kept.first()));
        const QString keptPath = QDir(versionRoot()).filePath(kept.first());
        QCOMPARE(bytesOf(keptPath), damaged);
        QVERIFY(dialogs.prompts.last().text.contains(QDir::toNativeSeparators(keptPath)));
        QVERIFY(problemPanel(window)->isHidden());
        QCOMPARE(window.workspace()->libraryRefusal(), QString());
        // The damaged file was moved, not copied: its old name is free, and the blank library
        // exists in memory alone until the first write below.
        QVERIFY(!QFileInfo::exists(libraryFile()));

        window.workspace()->updateLibrary([&](VersionLibrary& library) {
            library.addVersion(version(QStringLiteral("v15"), QStringLiteral("V1.5"),
                                       makeGameDir(versionRoot() + QStringLiteral("/B"))));
        });
        QString error;
        QVERIFY2(window.workspace()->writeLibrary(&error), qPrintable(error));
        // Read back from disk, since the workspace would show the added version even if nothing
        // had been written. The damaged copy must also survive this first write.
        QCOMPARE(loadLibrary(versionRoot()).versions.size(), 1);
        QCOMPARE(bytesOf(keptPath), damaged);
    }

    // The settings the same: not reset on disk; the settings refuse until "使用默认设置".
    void damagedConfigKeepsItUntilDefaultsChosen() {
        QVERIFY(ensureDir(appDataDir()));
        // Once the C++ escapes are resolved the path holds a doubled backslash, which is valid
        // JSON for a single one. The cut-off word `fals` is what makes the settings unreadable.
        const QByteArray damaged("{\"versionRoot\": \"D:\\\\7DTD\", \"useNoEac\": fals}");
        QVERIFY(putBytes(configFilePath(), damaged));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        QVERIFY(settle(window));
        Workspace* state = window.workspace();
        QVERIFY(problemPanel(window)->isVisible());
        const QString shown = label(window, QStringLiteral("problemLabel"))->text();
        QVERIFY2(shown.contains(configFilePath()) && shown.contains(state->configProblem()),
                 qPrintable(shown));
        QCOMPARE(namedButton(window, QStringLiteral("problemSetAsideButton"))->text(),
                 QStringLiteral("使用默认设置"));

        dialogs.warning();
        action(window, QStringLiteral("settingsAction"))->trigger();
        dialogs.warning();
        namedButton(window, QStringLiteral("chooseSaveLibraryButton"))->click();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.at(0).text, state->configRefusal());
        QCOMPARE(dialogs.prompts.at(1).text, state->configRefusal());
        // Called directly, past the window's own commands: the refusal has to hold in the saving
        // function too, or some other caller could replace the damaged file.
        QVERIFY(!saveConfig(state->config()));
        QCOMPARE(bytesOf(configFilePath()), damaged);

        dialogs.information();
        namedButton(window, QStringLiteral("problemSetAsideButton"))->click();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        const QStringList kept = keptCopies(configFilePath());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(bytesOf(QDir(appDataDir()).filePath(kept.first())), damaged);
        QVERIFY(problemPanel(window)->isHidden());
        QCOMPARE(state->configRefusal(), QString());
        QVERIFY(saveConfig(state->config()));
    }

    // Changed on disk while the window runs: the refusal says to press F5, F5 reads the
    // change in, and the next save goes through. The Steam import shows its refusal.
    void changedOnDiskIsReadAgainOnF5() {
        writeProfile();
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        QVERIFY(settle(window));
        Workspace* state = window.workspace();
        QCOMPARE(state->library().versions.size(), 1);

        // Another copy registers a version and changes a setting.
        makeGameDir(versionRoot() + QStringLiteral("/B"));
        // The saved bytes are patched instead of going through saveLibrary, so the change comes
        // from outside the program's own writing. The new entry goes in front of the existing one,
        // hence its trailing comma, and the path's backslashes are doubled for JSON. If the
        // searched text were missing, replace() would change nothing and the write below would not
        // be refused.
        QByteArray libraryBytes = bytesOf(libraryFile());
        libraryBytes.replace("\"versions\": [",
                             "\"versions\": [{\"id\": \"v15\", \"path\": \"" +
                                 QDir::toNativeSeparators(versionRoot() + QStringLiteral("/B"))
                                     .toUtf8()
                                     .replace("\\", "\\\\") +
                                 "\"},");
        QVERIFY(putBytes(libraryFile(), libraryBytes));
        QByteArray configBytes = bytesOf(configFilePath());
        configBytes.replace("\"extraArgs\": \"\"", "\"extraArgs\": \"-theirs\"");
        QVERIFY(putBytes(configFilePath(), configBytes));

        QString error;
        QVERIFY(!state->writeLibrary(&error));
        QVERIFY2(error.contains(QStringLiteral("已被改动")) && error.contains(QStringLiteral("F5")),
                 qPrintable(error));
        QCOMPARE(bytesOf(libraryFile()), libraryBytes);

        // The Steam import remembers the chosen folder in the settings: refused, and shown.
        const QString steam = makeGameDir(tmp->filePath(QStringLiteral("steam/7 Days To Die")));
        // The order of the script is the order of the import: the folder is picked, saving it in
        // the settings fails with a warning, and the import still goes on to an input, which is
        // cancelled. The warning is therefore prompt 1, after the folder at 0.
        dialogs.folder(steam).warning().cancelInput();
        namedButton(window, QStringLiteral("importSteamButton"))->click();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        const Prompt refused = dialogs.prompts.at(1);
        QCOMPARE(refused.title, QStringLiteral("保存配置失败"));
        QVERIFY2(refused.text.contains(QStringLiteral("已被改动")), qPrintable(refused.text));
        QCOMPARE(bytesOf(configFilePath()), configBytes);

        action(window, QStringLiteral("refreshAction"))->trigger();
        QVERIFY(settle(window));
        QCOMPARE(state->library().versions.size(), 2);
        QCOMPARE(state->config().extraArgs, QStringLiteral("-theirs"));
        // Both saves were refused before F5 and succeed now without a further change on disk:
        // reading the files in makes their present contents the ones the next write may replace.
        QVERIFY2(state->writeLibrary(&error), qPrintable(error));
        QVERIFY2(saveConfig(state->config(), &error), qPrintable(error));
        QVERIFY(problemPanel(window)->isHidden());
    }
};

// Q_OBJECT is used in a source file here, so the generated .moc has to be included below, after
// the complete class.
QUILL_TEST_MAIN_GUI(TestDamagedFiles)
#include "test_damaged_files.moc"
