// The window by keyboard alone: Tab walks every control once, top to bottom, and leaves the
// tables; every command button has its own mnemonic; Shift+F10 and the menu key open a table's
// context menu at its current row; a command's button, menu-bar entry and context entry are one
// action and are enabled together.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"
#include "table_profile.h"

#include "quilltest.h"
#include "ui/MainWindow.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

using namespace UiFixtures;

namespace {

// A profile of three versions (the first the base) and three library saves.
struct KeyboardProfile : TableProfile {
    KeyboardProfile() {
        library.versions = {version(QStringLiteral("v13"), QStringLiteral("V1.3"), gameDir("a")),
                            version(QStringLiteral("v14"), QStringLiteral("V1.4"), gameDir("b")),
                            version(QStringLiteral("v20"), QStringLiteral("V2.0"), gameDir("c"))};
        library.baseVersionId = QStringLiteral("v13");
        for (int i = 0; i < 3; ++i)
            librarySave(QStringLiteral("Navezgane"),
                        QStringLiteral("7DTDSaves_V1.4_20240301_09000%1").arg(i), "V1.4",
                        at(2024, 3, 1, 9, 0, i));
    }
};

QString widgetName(const QWidget* widget) {
    if (!widget)
        return QStringLiteral("(none)");
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// The mnemonic letter of a text ("删除版本(&D)" gives D); empty without one.
QString mnemonic(const QString& text) {
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("&([^&])")).match(text);
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}

// Shows the window as the active one (keys go to its focus widget) with its lists in.
bool showActive(MainWindow& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window) && settle(window);
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(configFilePath()); }

    // From the version table, Tab alone reaches every enabled control once, in reading order,
    // and comes back; it never moves a table's current row.
    void tabWalksTheWholeWindow() {
        KeyboardProfile profile;
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        QVERIFY(showActive(window));
        QVERIFY(selectVersion(window, QStringLiteral("v14")));
        clickRow(saveTable(window), 1);
        const QString saveKey = cell(saveTable(window), 1, 0, Qt::UserRole);

        versionTable(window)->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), versionTable(window));
        QList<QWidget*> walk{QApplication::focusWidget()};
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (now == walk.constFirst())
                break;
            QVERIFY2(!walk.contains(now),
                     qPrintable(QStringLiteral("%1 reached twice").arg(widgetName(now))));
            walk.append(now);
        }
        QStringList names;
        for (const QWidget* widget : std::as_const(walk))
            names.append(widgetName(widget));
        QCOMPARE(QApplication::focusWidget(), walk.constFirst());
        // The selection stayed where the user put it.
        QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("v14"));
        QCOMPARE(cell(saveTable(window), currentRow(saveTable(window)), 0, Qt::UserRole), saveKey);

        // Every enabled, visible command button and both tables, each once.
        QStringList expected{QStringLiteral("versionTable"), QStringLiteral("saveFilter"),
                             QStringLiteral("saveTable")};
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->isVisible() && button->isEnabled() && button->focusPolicy() & Qt::TabFocus)
                expected.append(widgetName(button));
        }
        for (const QString& name : std::as_const(expected))
            QVERIFY2(names.contains(name), qPrintable(name + QStringLiteral(" not reached: ") +
                                                      names.join(QLatin1Char(','))));

        // Reading order: each control lies below the one before, or on its row to the right.
        // The status bar's controls (after the tables) close the walk.
        for (int i = 1; i < walk.size(); ++i) {
            const QRect before(walk.at(i - 1)->mapTo(&window, QPoint(0, 0)),
                               walk.at(i - 1)->size());
            const QRect next(walk.at(i)->mapTo(&window, QPoint(0, 0)), walk.at(i)->size());
            const bool sameRow = next.top() < before.bottom() && before.top() < next.bottom();
            QVERIFY2((sameRow && next.left() >= before.right()) ||
                         next.top() >= before.center().y(),
                     qPrintable(QStringLiteral("%1 before %2")
                                    .arg(widgetName(walk.at(i - 1)), widgetName(walk.at(i)))));
        }
        // Arrow keys still move between rows.
        versionTable(window)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(versionTable(window), Qt::Key_Down);
        QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("v20"));
    }

    // A table taking the focus by Tab gets a current row that is not selected; no command acts
    // on it until the user highlights a row, and the commands follow a click on that row.
    void tabIntoTableChoosesNoRow() {
        KeyboardProfile profile;
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        QVERIFY(showActive(window));
        const QStringList rowCommands{
            QStringLiteral("setBaseAction"),         QStringLiteral("dedupAction"),
            QStringLiteral("breakLinksAction"),      QStringLiteral("removeVersionAction"),
            QStringLiteral("launchVersionAction"),   QStringLiteral("openVersionFolderAction"),
            QStringLiteral("copyVersionPathAction"), QStringLiteral("startGameAction"),
            QStringLiteral("copySaveAction"),        QStringLiteral("deleteSaveAction"),
            QStringLiteral("assignVersionAction"),   QStringLiteral("openSaveFolderAction"),
            QStringLiteral("copySavePathAction")};
        const auto enabled = [&] {
            QStringList names;
            for (const QString& name : rowCommands)
                if (action(window, name)->isEnabled())
                    names.append(name);
            return names;
        };
        // Nothing chosen yet, as after the start.
        QVERIFY(versionTable(window)->selectionModel()->selectedRows().isEmpty());
        QVERIFY(saveTable(window)->selectionModel()->selectedRows().isEmpty());
        QCOMPARE(enabled(), QStringList());

        auto* filter = window.findChild<QLineEdit*>(QStringLiteral("saveFilter"));
        QVERIFY(filter);
        for (QTableView* table : {saveTable(window), versionTable(window)}) {
            filter->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), filter);
            // Into the table by Tab alone (the version table round from the window's end).
            for (int i = 0; i < 40 && QApplication::focusWidget() != table; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), table);
            QVERIFY(table->currentIndex().isValid());
            QVERIFY(table->selectionModel()->selectedRows().isEmpty());
            QCOMPARE(enabled(), QStringList());
            // Alt+T ("删除存档") and Alt+D ("删除版本") reach nothing.
            QTest::keyClick(&window, Qt::Key_T, Qt::AltModifier);
            QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
            QVERIFY2(dialogs.prompts.isEmpty(), qPrintable(dialogs.problems()));
        }

        // A click on the current row highlights it without moving it: the commands follow.
        clickRow(versionTable(window), currentRow(versionTable(window)));
        QVERIFY(!selectedVersionId(window).isEmpty());
        QVERIFY(action(window, QStringLiteral("removeVersionAction"))->isEnabled());
        clickRow(saveTable(window), currentRow(saveTable(window)));
        QVERIFY(action(window, QStringLiteral("deleteSaveAction"))->isEnabled());
    }

    // Every command button has a mnemonic, none shared with another button or a menu title;
    // Alt+letter runs the command.
    void mnemonicsAreUnique() {
        KeyboardProfile profile;
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        QMap<QString, QString> owner;
        const auto claim = [&](const QString& text) {
            const QString letter = mnemonic(text);
            QVERIFY2(!letter.isEmpty(), qPrintable(text + QStringLiteral(" has no mnemonic")));
            QVERIFY2(!owner.contains(letter),
                     qPrintable(text + QStringLiteral(" shares its key with ") + owner[letter]));
            owner.insert(letter, text);
        };
        for (QAction* menu : window.menuBar()->actions())
            claim(menu->text());
        int buttons = 0;
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->objectName().endsWith(QStringLiteral("Button")) && button->parentWidget() &&
                (window.findChild<VersionPanel*>()->isAncestorOf(button) ||
                 window.findChild<SavePanel*>()->isAncestorOf(button))) {
                claim(button->text());
                ++buttons;
            }
        }
        QCOMPARE(buttons, 17);

        QVERIFY(showActive(window));
        QVERIFY(selectVersion(window, QStringLiteral("v14")));
        // Alt+B: "设为基准".
        dialogs.information();
        QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
        QTRY_COMPARE(window.workspace()->library().baseVersionId, QStringLiteral("v14"));
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
    }

    // Shift+F10 and the menu key open the focused table's menu at its current row.
    void keyboardContextMenus() {
        KeyboardProfile profile;
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        QVERIFY(showActive(window));
        QVERIFY(selectVersion(window, QStringLiteral("v20")));
        clickRow(saveTable(window), 2);

        const struct {
            QTableView* table;
            const char* menu;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        } cases[] = {
            {versionTable(window), "versionContextMenu", Qt::Key_F10, Qt::ShiftModifier},
            {versionTable(window), "versionContextMenu", Qt::Key_Menu, Qt::NoModifier},
            {saveTable(window), "saveContextMenu", Qt::Key_F10, Qt::ShiftModifier},
            {saveTable(window), "saveContextMenu", Qt::Key_Menu, Qt::NoModifier},
        };
        for (const auto& c : cases) {
            auto* menu = window.findChild<QMenu*>(QString::fromLatin1(c.menu));
            QVERIFY(menu);
            c.table->setFocus(Qt::TabFocusReason);
            QTest::keyClick(c.table, c.key, c.modifiers);
            QTRY_VERIFY2(menu->isVisible(), c.menu);
            // At the current row, not at the mouse pointer.
            const QRect row = c.table->visualRect(c.table->currentIndex());
            const QPoint rowTop = c.table->viewport()->mapToGlobal(row.topLeft());
            QVERIFY(qAbs(menu->geometry().top() - rowTop.y()) <= row.height() * 2 ||
                    menu->geometry().bottom() <= rowTop.y() + row.height());
            menu->close();
            QTRY_VERIFY(!menu->isVisible());
        }
        // The current row did not change.
        QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("v20"));
        QCOMPARE(currentRow(saveTable(window)), 2);
    }

    // Button, menu-bar entry and context entry are one action: enabled and disabled together,
    // and a disabled one runs from nowhere.
    void oneActionPerCommand() {
        KeyboardProfile profile;
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        install(window, profile.config, profile.library);
        QVERIFY(settle(window));
        const QList<QPair<const char*, const char*>> pairs = {
            {"importSteamButton", "importSteamAction"},
            {"addExistingButton", "addExistingAction"},
            {"chooseBaseButton", "chooseBaseAction"},
            {"setBaseButton", "setBaseAction"},
            {"dedupButton", "dedupAction"},
            {"verifyBaseButton", "verifyBaseAction"},
            {"breakLinksButton", "breakLinksAction"},
            {"removeVersionButton", "removeVersionAction"},
            {"launchVersionButton", "launchVersionAction"},
            {"startGameButton", "startGameAction"},
            {"copySaveButton", "copySaveAction"},
            {"deleteSaveButton", "deleteSaveAction"},
            {"assignVersionButton", "assignVersionAction"},
            {"chooseSaveLibraryButton", "chooseSaveLibraryAction"},
            {"openSaveDirButton", "openSaveFolderAction"},
            {"refreshButton", "refreshAction"},
            {"collectSavesButton", "collectSavesAction"},
        };
        auto* versionMenu = window.findChild<QMenu*>(QStringLiteral("versionMenu"));
        auto* saveMenu = window.findChild<QMenu*>(QStringLiteral("saveMenu"));
        auto* actionMenuBar = window.menuBar();
        const auto inMenuBar = [&](QAction* command) {
            return versionMenu->actions().contains(command) ||
                   saveMenu->actions().contains(command) || [&] {
                       for (QAction* top : actionMenuBar->actions())
                           if (top->menu() && top->menu()->actions().contains(command))
                               return true;
                       return false;
                   }();
        };
        const auto check = [&](const QString& when) {
            for (const auto& [buttonName, actionName] : pairs) {
                QPushButton* button = namedButton(window, QString::fromLatin1(buttonName));
                QAction* command = action(window, QString::fromLatin1(actionName));
                QVERIFY2(button && command, buttonName);
                QVERIFY2(inMenuBar(command), actionName);
                QVERIFY2(button->isEnabled() == command->isEnabled(),
                         qPrintable(when + QLatin1Char(' ') + QLatin1String(buttonName)));
                // Only one action of that name in the window.
                QCOMPARE(window.findChildren<QAction*>(QString::fromLatin1(actionName)).size(), 1);
            }
        };
        check(QStringLiteral("nothing selected"));
        QVERIFY(!action(window, QStringLiteral("dedupAction"))->isEnabled());
        QVERIFY(selectVersion(window, QStringLiteral("v14")));
        check(QStringLiteral("a version selected"));
        QVERIFY(action(window, QStringLiteral("dedupAction"))->isEnabled());
        clickRow(saveTable(window), 0);
        check(QStringLiteral("a save selected"));
        BlockingTask task;
        window.runTask(QStringLiteral("任务"), task.body(), {});
        QVERIFY(window.isBusy());
        check(QStringLiteral("busy"));
        QVERIFY(!action(window, QStringLiteral("dedupAction"))->isEnabled());
        // A disabled action does not run, whoever triggers it.
        action(window, QStringLiteral("removeVersionAction"))->trigger();
        QVERIFY(dialogs.prompts.isEmpty());
        task.finish();
        UI_WAIT_IDLE(window);
        check(QStringLiteral("idle again"));
    }
};

QUILL_TEST_MAIN_GUI(TestKeyboard)
#include "test_keyboard.moc"
