// Qt's own texts in the Chinese window: standard buttons and Qt's folder dialog, once Qt's
// translations are loaded as at start-up; and the check list box of the dialog layer.

#include "UiFixtures.h"

#include "app/QtTranslations.h"
#include "quilltest.h"
#include "ui/Dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListWidget>
#include <QTemporaryDir>

using namespace UiFixtures;

// Both tests run the real dialog layer, not a scripted one. A modal call blocks until its box
// closes, so the handler that reads and closes the box is handed to whenModal() before the call,
// and what it collected is checked after the call returns.
class TestQtChinese : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void standardButtonsAndFolderDialog() {
        if (!installQtTranslations(*QCoreApplication::instance()))
            QSKIP("qtbase_zh_CN.qm is not installed (scripts/deps.sh installs it)");
        ProductionDialogs dialogs;
        // The second half looks for a QDialogButtonBox inside the folder dialog. Only Qt's own
        // dialog has one; a platform dialog has no such child widget to read.
        dialogs.setNativeFileDialogs(false);

        QStringList texts;
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            for (QAbstractButton* button : box->buttons())
                texts.append(plainText(button));
            // Closes the box so that question() can return. The answer must then come back as No.
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(dialogs.question(nullptr, QStringLiteral("退出"), QStringLiteral("确定？")),
                 QMessageBox::No);
        // Button order differs between platforms, so both lists are sorted before they are
        // compared.
        texts.sort();
        // The expected texts come from the same loaded translation, so no wording is fixed here.
        // If a text were untranslated, both lists would hold the English word and still be equal;
        // the loop after the comparison catches that.
        QStringList chinese = {QCoreApplication::translate("QPlatformTheme", "&Yes"),
                               QCoreApplication::translate("QPlatformTheme", "&No")};
        for (QString& text : chinese)
            text.remove(QLatin1Char('&'));
        chinese.sort();
        QCOMPARE(texts, chinese);
        for (const QString& text : texts)
            QVERIFY2(!text.contains(QLatin1String("Yes")) && !text.contains(QLatin1String("No")),
                     qPrintable(text));

        // Qt's own folder dialog: its buttons are Chinese too.
        QTemporaryDir tmp;
        QStringList dialogButtons;
        whenModal([&](QWidget* modal) {
            for (QAbstractButton* button : modal->findChild<QDialogButtonBox*>()->buttons())
                dialogButtons.append(plainText(button));
            qobject_cast<QDialog*>(modal)->reject();
        });
        dialogs.existingDirectory(nullptr, QStringLiteral("选择存档目录"), tmp.path());
        // With an empty list the loop below would pass without having checked anything.
        QVERIFY(!dialogButtons.isEmpty());
        for (const QString& text : dialogButtons)
            QVERIFY2(text != QLatin1String("Choose") && text != QLatin1String("Cancel"),
                     qPrintable(text));
    }

    void checkListBox_data() {
        QTest::addColumn<QString>("press"); // a button text, or "Escape"
        // Index of the chosen button in the list given to chooseItems(): 0 accept, 1 destructive,
        // 2 reject.
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<bool>>("checked");
        QTest::newRow("accept with one cleared")
            << QStringLiteral("重命名所选") << 0 << QList<bool>({true, false, true});
        QTest::newRow("other button")
            << QStringLiteral("不再询问此存档库") << 1 << QList<bool>({true, false, true});
        QTest::newRow("Escape picks the reject button")
            << QStringLiteral("Escape") << 2 << QList<bool>({true, false, true});
    }
    void checkListBox() {
        QFETCH(QString, press);
        QFETCH(int, result);
        QFETCH(QList<bool>, checked);
        ProductionDialogs dialogs;
        QString seen;
        whenModal([&](QWidget* modal) {
            auto* list = modal->findChild<QListWidget*>(QStringLiteral("checkList"));
            QVERIFY(list);
            QStringList states;
            for (int i = 0; i < list->count(); ++i)
                states.append(QStringLiteral("%1=%2")
                                  .arg(list->item(i)->text())
                                  .arg(list->item(i)->checkState() == Qt::Checked));
            // Taken before the row is cleared, so it records the initial state. A checked row
            // gives "a → b=1".
            seen = modal->windowTitle() + QLatin1Char('|') + states.join(QLatin1Char(','));
            // Done for every data row, Escape included, so {true, false, true} is expected
            // whichever way the box is left.
            list->item(1)->setCheckState(Qt::Unchecked);
            if (press == QStringLiteral("Escape"))
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                boxButton(modal, press)->click();
        });
        // Passed by pointer: it sets the initial ticks and receives the final ones.
        QList<bool> states{true, true, true};
        const int answer = dialogs.chooseItems(
            nullptr, QStringLiteral("存档库目录重命名"), QStringLiteral("是否执行？"),
            {QStringLiteral("a → b"), QStringLiteral("c → d"), QStringLiteral("e → f")}, &states,
            {{QStringLiteral("重命名所选"), QMessageBox::AcceptRole},
             {QStringLiteral("不再询问此存档库"), QMessageBox::DestructiveRole},
             {QStringLiteral("暂不重命名"), QMessageBox::RejectRole}},
            0);
        QCOMPARE(answer, result);
        QCOMPARE(states, checked);
        QCOMPARE(seen, QStringLiteral("存档库目录重命名|a → b=1,c → d=1,e → f=1"));
    }
};

QUILL_TEST_MAIN_GUI(TestQtChinese)
#include "test_qt_chinese.moc"
