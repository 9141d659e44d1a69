// What the tables offer besides their rows: sorting by value, the save filter, context menus,
// keys, several saves deleted at once, and a game folder dropped on the version table.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"
#include "table_profile.h"

#include "quilltest.h"
#include "ui/MainWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>

using namespace UiFixtures;

namespace {

using Profile = TableProfile;

// Reads the rows as the view has them now, so the result reflects both sorting and filtering. An
// empty table gives an empty list.
QStringList column(const QTableView* table, int col) {
    QStringList texts;
    for (int row = 0; row < rowCount(table); ++row)
        texts.append(cell(table, row, col));
    return texts;
}

// Clicks the row showing the save (column 1); true when the window then works on that save.
bool pickSave(MainWindow& window, const QString& name) {
    // The row is only a position on screen; selectedSave gives an index into the workspace's
    // saves. Comparing the name at that index shows that the click was mapped back correctly under
    // any sorting or filter. Names alone decide, so saves in one test need different names. A save
    // that is filtered out has no row and gives false.
    QTableView* table = saveTable(window);
    const int row = rowOf(table, 1, name);
    if (row < 0)
        return false;
    clickRow(table, row);
    return UiFixtures::selectedSave(window) >= 0 &&
           window.workspace()->saves().at(UiFixtures::selectedSave(window)).saveName == name;
}

// Finds an entry by object name without opening the menu, so tests can trigger it directly. It
// looks at the menu's own entries, not into submenus, and returns null when the menu or the entry
// is missing.
QAction* menuAction(const QWidget& window, const QString& menu, const QString& name) {
    auto* found = window.findChild<QMenu*>(menu);
    if (!found)
        return nullptr;
    for (QAction* entry : found->actions())
        if (entry->objectName() == name)
            return entry;
    return nullptr;
}

} // namespace

// Each test fills a Profile with folders and saves, hands its config and library to a window
// through install, and then works on the tables like a user. ScriptedDialogs answers the prompts:
// answers are queued before the action that asks, and done() with the recorded prompts shows
// afterwards what was asked.
class TestTableCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Settings left by the test before must not reach the next window.
    void init() { QFile::remove(configFilePath()); }

    // Sizes, counts and times sort by value, not by their text; the rows keep their keys.
    void sortingByValue() {
        Profile profile;
        const auto sized = [&](const QString& id, qint64 bytes, int files) {
            VersionInfo info = version(id, id.toUpper(), profile.gameDir(id));
            info.logicalBytes = bytes;
            info.fileCount = files;
            return info;
        };
        // Sizes fall while file counts rise: 9663676416, 536870912 and 2048 bytes against 9, 10
        // and 100 files. Ascending size and descending count thus both give V1.3, V1.2, V1.1, the
        // reverse of library order.
        profile.library.versions = {sized(QStringLiteral("v1.1"), 9 * 1073741824LL, 9),
                                    sized(QStringLiteral("v1.2"), 512 * 1048576LL, 10),
                                    sized(QStringLiteral("v1.3"), 2048, 100)};
        // Versions whose text order differs from their number order.
        profile.librarySave(QStringLiteral("W"), QStringLiteral("Old"), "V1.9",
                            at(2023, 12, 1, 9, 0, 0));
        profile.librarySave(QStringLiteral("W"), QStringLiteral("New"), "V1.10",
                            at(2024, 2, 1, 9, 0, 0));
        profile.librarySave(QStringLiteral("W"), QStringLiteral("Mid"), "V2.0",
                            at(2024, 1, 5, 9, 0, 0));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);

        QTableView* versions = versionTable(window);
        QCOMPARE(column(versions, 0), QStringList({"V1.1", "V1.2", "V1.3"})); // library order
        QVERIFY(selectVersion(window, QStringLiteral("v1.2")));
        versions->sortByColumn(4, Qt::AscendingOrder); // 逻辑大小
        QCOMPARE(column(versions, 0), QStringList({"V1.3", "V1.2", "V1.1"}));
        QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("v1.2"));
        // As text, "9" would come before "100" and "10" in descending order and put V1.1 first.
        versions->sortByColumn(6, Qt::DescendingOrder); // 文件数: 100 > 10 > 9
        QCOMPARE(column(versions, 0), QStringList({"V1.3", "V1.2", "V1.1"}));
        // The header sorts as the user clicks it.
        QTest::mouseClick(versions->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(versions->horizontalHeader()->sectionViewportPosition(4) + 5, 5));
        // The sort before this was on column 6, so an indicator on 4 can only come from the click,
        // which lands five pixels inside that section.
        QCOMPARE(versions->horizontalHeader()->sortIndicatorSection(), 4);

        QTableView* saves = saveTable(window);
        QCOMPARE(column(saves, 1), QStringList({"New", "Mid", "Old"})); // newest first
        saves->sortByColumn(4, Qt::AscendingOrder);
        QCOMPARE(column(saves, 1), QStringList({"Old", "Mid", "New"}));
        // Compared as text, V1.10 would come before V1.9 and New would lead; by number 9 is less
        // than 10, so Old does.
        saves->sortByColumn(3, Qt::AscendingOrder); // 最后保存版本: V1.9 < V1.10 < V2.0
        QCOMPARE(column(saves, 1), QStringList({"Old", "New", "Mid"}));
        // Puts Old in the first row, though the default order, newest first, has it last. A row
        // number mistaken for a place in the default order would pick another save.
        saves->sortByColumn(4, Qt::AscendingOrder);
        // The selected save is the one in the clicked row, whatever the order.
        QVERIFY(pickSave(window, QStringLiteral("Old")));
        QCOMPARE(window.workspace()->saves().at(UiFixtures::selectedSave(window)).saveName,
                 QStringLiteral("Old"));
    }

    // Qt runs filterBox once for each row here. The expected names are in the table's default
    // order, newest first: Alpha from March, Beta from February, Gamma from January. "pregen"
    // finds Gamma through its world PREGEN01, in spite of the different case.
    void filterBox_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty") << QString() << QStringList({"Alpha", "Beta", "Gamma"});
        QTest::newRow("world, any case") << "pregen" << QStringList({"Gamma"});
        QTest::newRow("save name") << "bet" << QStringList({"Beta"});
        QTest::newRow("version") << "V2.0" << QStringList({"Beta"});
        QTest::newRow("matched version") << "V1.4" << QStringList({"Alpha", "Gamma"});
        QTest::newRow("nothing") << "zzz" << QStringList();
    }
    void filterBox() {
        QFETCH(QString, filter);
        QFETCH(QStringList, shown);
        Profile profile;
        // Only V1.4 is registered. Beta was saved with V2.0, which the library lacks, yet the
        // filter must still find it by that version.
        profile.library.versions = {version(QStringLiteral("v14"), QStringLiteral("V1.4"),
                                            profile.gameDir(QStringLiteral("a")))};
        profile.librarySave(QStringLiteral("Navezgane"), QStringLiteral("Alpha"), "V1.4",
                            at(2024, 3, 1, 9, 0, 0));
        profile.librarySave(QStringLiteral("Navezgane"), QStringLiteral("Beta"), "V2.0",
                            at(2024, 2, 1, 9, 0, 0));
        profile.librarySave(QStringLiteral("PREGEN01"), QStringLiteral("Gamma"), "V1.4",
                            at(2024, 1, 1, 9, 0, 0));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        auto* edit = window.findChild<QLineEdit*>(QStringLiteral("saveFilter"));
        QVERIFY(edit);
        edit->setText(filter);
        // The filter acts as soon as the text is set; nothing is waited for.
        QCOMPARE(column(saveTable(window), 1), shown);
        if (!shown.isEmpty()) {
            // The last row is the telling one: with "V1.4" Gamma stands in the second row of the
            // filtered table but is third among all saves, so the click must be mapped through the
            // filter.
            QVERIFY(pickSave(window, shown.last()));
            QCOMPARE(window.workspace()->saves().at(UiFixtures::selectedSave(window)).saveName,
                     shown.last());
        }
    }

    // Open folder and copy path in both menus; the panel's commands are there with their keys.
    void contextMenusAndKeys() {
        Profile profile;
        const QString game = profile.gameDir(QStringLiteral("a"));
        profile.library.versions = {version(QStringLiteral("v14"), QStringLiteral("V1.4"), game)};
        // A standard name: a shown window would offer to rename any other.
        const QString name = QStringLiteral("7DTDSaves_V1.4_20240301_090000");
        // The version and time given here are the ones written in the name, V1.4 and 2024-03-01
        // 09:00:00, and have to stay in step with it.
        const QString save =
            profile.librarySave(QStringLiteral("Navezgane"), name, "V1.4", at(2024, 3, 1, 9, 0, 0));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        window.show();
        // The key presses below depend on which widget has the focus, and that needs a window that
        // is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(selectVersion(window, QStringLiteral("v14")));
        // This name is the action's and hides the save's name until the loop ends. The loop also
        // proves that the entries triggered below exist, as menuAction may return null.
        for (const char* name :
             {"openVersionFolderAction", "copyVersionPathAction", "launchVersionAction",
              "setBaseAction", "dedupAction", "breakLinksAction", "removeVersionAction"})
            QVERIFY2(menuAction(window, QStringLiteral("versionContextMenu"), name), name);
        dialogs.openUrl();
        menuAction(window, QStringLiteral("versionContextMenu"),
                   QStringLiteral("openVersionFolderAction"))
            ->trigger();
        // The folder is opened as a file URL, while the clipboard below gets a plain path with the
        // platform's separators.
        QCOMPARE(dialogs.prompts.last().text, QUrl::fromLocalFile(game).toString());
        menuAction(window, QStringLiteral("versionContextMenu"),
                   QStringLiteral("copyVersionPathAction"))
            ->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(game));

        // Delete on the focused version table asks to remove it; the answer is "取消".
        versionTable(window)->setFocus();
        // Queued before the key press, because the prompt is answered while the key is being
        // handled. After "取消" the version must still be in the library.
        dialogs.click(QStringLiteral("取消"));
        QTest::keyClick(versionTable(window), Qt::Key_Delete);
        QCOMPARE(dialogs.prompts.last().title, QStringLiteral("删除版本"));
        QCOMPARE(window.workspace()->library().versions.size(), 1);

        QVERIFY(pickSave(window, name));
        menuAction(window, QStringLiteral("saveContextMenu"), QStringLiteral("copySavePathAction"))
            ->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(save));
        // F2 assigns a version; Delete asks to trash it.
        saveTable(window)->setFocus();
        // Cancelling the input leaves the save as it was, so the Delete that follows still works
        // on the same one.
        dialogs.cancelInput();
        QTest::keyClick(saveTable(window), Qt::Key_F2);
        QCOMPARE(dialogs.prompts.last().title, QStringLiteral("指定存档版本"));
        dialogs.click(QStringLiteral("取消"));
        QTest::keyClick(saveTable(window), Qt::Key_Delete);
        QCOMPARE(dialogs.prompts.last().title, QStringLiteral("删除存档"));
        // Delete while typing in the filter box deletes nothing.
        auto* edit = window.findChild<QLineEdit*>(QStringLiteral("saveFilter"));
        // No answer is queued for this key press: a prompt here would be one the script does not
        // expect.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Delete);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
    }

    // Three library saves selected: one confirmation names them all; all go to the trash.
    void deleteSeveralSaves() {
#ifndef Q_OS_LINUX
        QSKIP("only a Linux recycle bin can be kept inside the test profile");
#endif
        Profile profile;
        // On Linux the user's trash lies below XDG_DATA_HOME, which is made to exist before
        // anything is moved there.
        QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME"));
        QStringList paths;
        for (const char* name : {"A1", "A2", "A3"})
            paths.append(profile.librarySave(QStringLiteral("W"), QString::fromLatin1(name), "V1.4",
                                             at(2024, 1, 1, 9, 0, 0)));
        // Not selected, and so the save that must be left in the table at the end.
        profile.librarySave(QStringLiteral("W"), QStringLiteral("Keep"), "V1.4",
                            at(2023, 1, 1, 9, 0, 0));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        QTableView* table = saveTable(window);
        // As a Ctrl+click on each: A3 current, all three selected.
        table->selectionModel()->clearSelection();
        // NoUpdate moves the current row without touching the selection. The loop below then adds
        // one row at a time with Select; a flag that clears first would leave only the last. Rows
        // are looked up by name, since the three saves have the same time and their order is not
        // something to rely on.
        table->selectionModel()->setCurrentIndex(
            table->model()->index(rowOf(table, 1, QStringLiteral("A3")), 0),
            QItemSelectionModel::NoUpdate);
        for (const char* name : {"A1", "A2", "A3"})
            table->selectionModel()->select(
                table->model()->index(rowOf(table, 1, QString::fromLatin1(name)), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window.updateActions();
        QVERIFY(namedButton(window, QStringLiteral("deleteSaveButton"))->isEnabled());

        // One answer confirms the whole selection, then one trash result follows for each save. A
        // confirmation per save would upset this order and leave done() false.
        dialogs.click(QStringLiteral("移到回收站")).trash(true).trash(true).trash(true);
        UI_TRIGGER(window, "deleteSaveAction");
        UI_WAIT_IDLE(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        const Prompt ask = dialogs.prompts.at(0);
        QCOMPARE(ask.title, QStringLiteral("删除存档"));
        // Only the beginning is fixed; the names follow as world/save, such as W/A1, and are
        // checked one by one.
        QVERIFY2(ask.text.startsWith(QStringLiteral("确定删除选中的 3 个存档吗？")),
                 qPrintable(ask.text));
        for (const char* name : {"W/A1", "W/A2", "W/A3"})
            QVERIFY2(ask.text.contains(QString::fromLatin1(name)), name);
        // The folders must really be gone from disk, not just from the table.
        for (const QString& path : paths)
            QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(column(table, 1), QStringList({"Keep"}));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("已将 3 个存档移到回收站。"));
    }

    // A game folder dropped on the version table is registered as by "添加已有目录": the prompt
    // starts with the game version its name holds, and a refused label is asked for again.
    void dropGameFolder() {
        Profile profile;
        // The version in the folder name is what the first prompt offers: "Game V4.0" gives V4.0
        // as its initial text.
        const QString game = profile.gameDir(QStringLiteral("Game V4.0"));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Qt's drag and drop events keep a pointer to this object and do not copy it, so it has to
        // outlive both events.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(game)});
        // An item view receives its mouse and drag events through the viewport, so they are sent
        // there and the point is in its coordinates.
        QWidget* viewport = versionTable(window)->viewport();
        const QPoint point = viewport->rect().center();
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        // sendEvent returns after the event has been handled, so the answer can be read at once.
        // In a real drag, a drop follows only where the enter was accepted.
        QVERIFY(enter.isAccepted());
        // "Game" has no major and minor version and is refused; "V4.0" passes. The second prompt
        // puts the reason above the usual question and keeps the refused text for editing.
        dialogs.text(QStringLiteral("Game")).text(QStringLiteral("V4.0"));
        QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        UI_WAIT_IDLE(window);
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(dialogs.prompts.size(), 2);
        QCOMPARE(dialogs.prompts.at(0).title, QStringLiteral("添加版本"));
        QCOMPARE(dialogs.prompts.at(0).initial, QStringLiteral("V4.0"));
        QCOMPARE(
            dialogs.prompts.at(1).text,
            QStringLiteral("版本标签必须包含主次版本号，例如 V1.4。\n\n版本标签（例如 V1.4）："));
        QCOMPARE(dialogs.prompts.at(1).initial, QStringLiteral("Game"));
        QCOMPARE(window.workspace()->library().versions.size(), 1);
        // The dropped folder is registered where it lies; the library holds its own path and not
        // that of a copy.
        QCOMPARE(window.workspace()->library().versions.at(0).path, QDir::toNativeSeparators(game));
        QCOMPARE(window.workspace()->library().versions.at(0).label, QStringLiteral("V4.0"));

        // A file is not a folder: not taken.
        QMimeData fileMime;
        // The path leads into the folder accepted above, so the refusal is about the file itself
        // and not its place.
        fileMime.setUrls({QUrl::fromLocalFile(game + QStringLiteral("/7DaysToDie.exe"))});
        QDragEnterEvent refused(point, Qt::CopyAction, &fileMime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &refused);
        QVERIFY(!refused.isAccepted());
    }
};

// As the class has Q_OBJECT and lives in a source file, the moc include has to stay below it.
QUILL_TEST_MAIN_GUI(TestTableCommands)
#include "test_table_commands.moc"
