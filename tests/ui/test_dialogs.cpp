// The production side of the dialog layer builds the real Qt boxes: icon, title, text, buttons,
// roles and default; these tests answer them through the active modal widget.

#include "UiFixtures.h"

#include "quilltest.h"
#include "ui/Dialogs.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace UiFixtures;

// Receives the URLs that QDesktopServices hands over in place of the desktop. The slot is looked
// up by its name as a string, so it must stay a slot called "open" taking a QUrl; renaming it
// would still compile but the lookup would fail at run time.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

// Every test arms whenModal before the dialog call, because that call blocks until the box is
// closed and the lambda has to answer it from inside. The lambdas store what they saw in locals
// captured by reference, which are compared once the call has returned.
class TestDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void questionBox_data();
    void questionBox();
    void customButtons_data();
    void customButtons();
    void textAndItemInput();
    void folderChooser();
    void fileManagerAndTrash();
};

void TestDialogs::questionBox_data() {
    QTest::addColumn<QString>("press"); // a button text, or "Escape"
    QTest::addColumn<int>("result");
    QTest::newRow("Yes") << "Yes" << int(QMessageBox::Yes);
    QTest::newRow("No") << "No" << int(QMessageBox::No);
    // Escape has no button of its own here: the box has to report it as No, so dismissing the
    // question never counts as consent.
    QTest::newRow("Escape") << "Escape" << int(QMessageBox::No);
}

void TestDialogs::questionBox() {
    QFETCH(QString, press);
    QFETCH(int, result);
    ProductionDialogs dialogs;
    QString seen;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        // Title and text go in with one two-argument arg(), then the lowest remaining marker is
        // filled each time: icon number, button count, default button. For this question the
        // string ends in "|2|No".
        seen = QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(box->windowTitle(), box->text())
                   .arg(int(box->icon()))
                   .arg(box->buttons().size())
                   .arg(box->defaultButton() ? plainText(box->defaultButton()) : QString());
        if (press == QStringLiteral("Escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            boxButton(box, press)->click();
    });
    const QMessageBox::StandardButton answer = dialogs.question(
        nullptr, QStringLiteral("退出"), QStringLiteral("后台任务正在运行，确定取消并退出？"));
    QCOMPARE(int(answer), result);
    QCOMPARE(seen, QStringLiteral("退出|后台任务正在运行，确定取消并退出？|%1|2|No")
                       .arg(int(QMessageBox::Question)));

    // A warning has one OK button.
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // The string from the question is overwritten here, so the comparison below sees only the
        // warning's icon and its single button.
        seen = QStringLiteral("%1|%2").arg(int(box->icon())).arg(box->buttons().size());
        boxButton(box, QStringLiteral("OK"))->click();
    });
    dialogs.warning(nullptr, QStringLiteral("设置"), QStringLiteral("版本汇集目录不能为空。"));
    QCOMPARE(seen, QStringLiteral("%1|1").arg(int(QMessageBox::Warning)));
}

void TestDialogs::customButtons_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("result");
    // The expected result is the position of the button in the list given to choose(), not its
    // role: the destructive button is listed first and gives 0.
    QTest::newRow("destructive") << QStringLiteral("同时删除目录") << 0;
    QTest::newRow("accept") << QStringLiteral("仅移除记录") << 1;
    QTest::newRow("reject") << QStringLiteral("取消") << 2;
    // Escape has to give 2, the same as clicking the button listed with RejectRole.
    QTest::newRow("Escape picks the reject button") << QStringLiteral("Escape") << 2;
}

void TestDialogs::customButtons() {
    QFETCH(QString, press);
    QFETCH(int, result);
    ProductionDialogs dialogs;
    QStringList roles;
    // Both start at values the final checks refuse, so the test cannot pass on them if the lambda
    // never records anything.
    bool hasDefault = true;
    int icon = -1;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        icon = int(box->icon());
        hasDefault = box->defaultButton() != nullptr;
        for (QAbstractButton* button : box->buttons())
            roles.append(
                QStringLiteral("%1=%2").arg(plainText(button)).arg(int(box->buttonRole(button))));
        if (press == QStringLiteral("Escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            boxButton(box, press)->click();
    });
    const int answer =
        dialogs.choose(nullptr, QMessageBox::Warning, QStringLiteral("删除版本"),
                       QStringLiteral("确定删除版本 V1.4？"),
                       {{QStringLiteral("同时删除目录"), QMessageBox::DestructiveRole},
                        {QStringLiteral("仅移除记录"), QMessageBox::AcceptRole},
                        {QStringLiteral("取消"), QMessageBox::RejectRole}});
    QCOMPARE(answer, result);
    QCOMPARE(icon, int(QMessageBox::Warning));
    QVERIFY(!hasDefault);
    // The box may list its buttons in another order than they were passed, so both lists are
    // sorted and only the pairs of text and role count.
    roles.sort();
    QStringList expected = {
        QStringLiteral("同时删除目录=%1").arg(int(QMessageBox::DestructiveRole)),
        QStringLiteral("仅移除记录=%1").arg(int(QMessageBox::AcceptRole)),
        QStringLiteral("取消=%1").arg(int(QMessageBox::RejectRole))};
    expected.sort();
    QCOMPARE(roles, expected);
}

void TestDialogs::textAndItemInput() {
    ProductionDialogs dialogs;
    QString label;
    whenModal([&](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        QVERIFY(input);
        // The line edit is read before it is overwritten, which proves that the value passed in is
        // shown as the initial text.
        label = input->windowTitle() + QLatin1Char('|') + input->labelText() + QLatin1Char('|') +
                input->findChild<QLineEdit*>()->text();
        input->findChild<QLineEdit*>()->setText(QStringLiteral("V1.4 测试"));
        boxButton(input, QStringLiteral("OK"))->click();
    });
    // The variable works both ways: it supplies the initial text "V1.4" and holds "V1.4 测试" after
    // OK.
    QString value = QStringLiteral("V1.4");
    QVERIFY(dialogs.getText(nullptr, QStringLiteral("添加版本"),
                            QStringLiteral("版本标签（例如 V1.4）："), &value));
    QCOMPARE(value, QStringLiteral("V1.4 测试"));
    QCOMPARE(label, QStringLiteral("添加版本|版本标签（例如 V1.4）：|V1.4"));

    whenModal([&](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        boxButton(input, QStringLiteral("Cancel"))->click();
    });
    // A cancelled input returns false and must leave the caller's string as it was; the marker
    // text would reveal a write.
    value = QStringLiteral("unchanged");
    QVERIFY(!dialogs.getText(nullptr, QStringLiteral("添加版本"), QStringLiteral("x"), &value));
    QCOMPARE(value, QStringLiteral("unchanged"));

    const QStringList items = {QStringLiteral("自动匹配（清除手动指定）"),
                               QStringLiteral("V1.4  [v1.4]"), QStringLiteral("V2.0  [v2.0]")};
    bool editable = true;
    QString preselected;
    whenModal([&](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        auto* combo = input->findChild<QComboBox*>();
        QVERIFY(combo);
        editable = combo->isEditable();
        preselected = combo->currentText();
        // The call below preselects index 1, so choosing index 2 shows that the result comes from
        // the user's choice: value becomes "V2.0  [v2.0]".
        combo->setCurrentIndex(2);
        boxButton(input, QStringLiteral("OK"))->click();
    });
    QVERIFY(dialogs.getItem(nullptr, QStringLiteral("指定存档版本"), QStringLiteral("选择："),
                            items, 1, &value));
    QVERIFY(!editable);
    QCOMPARE(preselected, items[1]);
    QCOMPARE(value, items[2]);
}

void TestDialogs::folderChooser() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("目标"));
    QDir().mkpath(target);
    ProductionDialogs dialogs;
    // The lambda needs Qt's own QFileDialog widget with its child controls; a native chooser could
    // not be found or filled in this way.
    dialogs.setNativeFileDialogs(false);
    QString seen;
    whenModal([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        QVERIFY(chooser);
        seen = chooser->windowTitle() + QLatin1Char('|') +
               QString::number(chooser->testOption(QFileDialog::ShowDirsOnly)) + QLatin1Char('|') +
               chooser->directory().absolutePath();
        // "fileNameEdit" is the object name of the line edit inside Qt's widget-based file dialog.
        // The dialog opens in the parent folder, so getting the target back proves that the typed
        // path was used.
        chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
        boxButton(chooser, QStringLiteral("Choose"))->click();
    });
    QCOMPARE(dialogs.existingDirectory(nullptr, QStringLiteral("选择复制目标目录"), dir.path()),
             target);
    QCOMPARE(seen, QStringLiteral("选择复制目标目录|1|") + dir.path());

    // Rejecting the chooser must come back as an empty path, which is how a caller recognises a
    // cancel.
    whenModal([&](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QVERIFY(dialogs.existingDirectory(nullptr, QStringLiteral("选择"), dir.path()).isEmpty());
}

void TestDialogs::fileManagerAndTrash() {
    UrlCatcher catcher;
    // The handler is registered for the whole process, so it is removed again below while the
    // catcher still exists; otherwise later file URLs would go to a destroyed object.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    ProductionDialogs dialogs;
    QVERIFY(dialogs.openUrl(QUrl::fromLocalFile(QStringLiteral("/some/folder"))));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/some/folder"))});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

#ifdef Q_OS_WIN
    QSKIP("the recycle bin kept inside the test profile is Linux's; Windows' is the shell's (and "
          "Wine has no working one)");
#endif
    // The trash lives in the profile's data folder, which must exist first.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QTemporaryDir dir;
    const QString save = dir.filePath(QStringLiteral("World/存档"));
    // The folder gets a file so that the move is tried on a folder with content, and with a
    // non-ASCII name.
    SaveFixtures::writeFile(save + QStringLiteral("/main.ttw"), "ttw");
    QString error;
    QVERIFY2(dialogs.moveToTrash(save, &error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(save));
}

// The moc include that follows is needed because the Q_OBJECT classes are defined in this source
// file and not in a header.
QUILL_TEST_MAIN_GUI(TestDialogs)
#include "test_dialogs.moc"
