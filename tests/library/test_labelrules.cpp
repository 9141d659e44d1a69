/*
 * Checks three functions with data tables: suggestImportLabel picks a label from a list of hints,
 * suggestFolderLabel finds the hints for a folder itself, and checkVersionLabel judges what was
 * typed against the label rule and the labels already registered. suggestion() ties the first to
 * isAcceptedVersionLabel, so a change to only one of the two shows up here.
 */
#include "quilltest.h"

#include "library/LabelRules.h"
#include "library/VersionLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A label prompt never starts with text its own check refuses; the check itself.
class TestLabelRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void suggestion_data() {
        QTest::addColumn<QStringList>("hints");
        QTest::addColumn<QString>("expected");
        // Both hints hold a version; the earlier one wins. 2.0 is also taken without its build,
        // which check_data() keeps when it is typed.
        QTest::newRow("detected game version, build dropped")
            << QStringList{"V 2.0 (b295)", "v1.5"} << "V2.0";
        QTest::newRow("Steam branch without a version, then a folder name")
            << QStringList{"", "latest_experimental", "7 Days To Die V1.3"} << "V1.3";
        QTest::newRow("branch holding a version") << QStringList{"v1.2_stable"} << "V1.2";
        QTest::newRow("nothing holds a version")
            << QStringList{"latest_experimental", "7 Days To Die", "public"} << "";
        QTest::newRow("no hints") << QStringList{} << "";
    }
    void suggestion() {
        QFETCH(QStringList, hints);
        QFETCH(QString, expected);
        const QString label = suggestImportLabel(hints);
        QCOMPARE(label, expected);
        if (!label.isEmpty())
            QVERIFY(isAcceptedVersionLabel(label));
        // Tried alone, a hint must give a label exactly when the check accepts it. 7 Days To Die
        // has a number but no minor part, so both sides say no.
        for (const QString& hint : hints)
            QCOMPARE(isAcceptedVersionLabel(hint), !suggestImportLabel({hint}).isEmpty());
    }

    // A folder's prompt: its Steam branch first, then its own name; the folder need not exist.
    void folderSuggestion_data() {
        QTest::addColumn<QString>("folder"); // below the test's folder
        QTest::addColumn<QString>("betaKey");
        QTest::addColumn<QString>("expected");
        QTest::newRow("version in a longer name") << "Game V4.0"
                                                  << ""
                                                  << "V4.0";
        // The part after the last separator is empty here, so the name must be found in front of
        // it; the 7 at its start is not taken for a version.
        QTest::newRow("trailing separator") << "Backups/7 Days To Die 2.1 (b3)/"
                                            << ""
                                            << "V2.1";
        QTest::newRow("no version") << "Backup"
                                    << ""
                                    << "";
        QTest::newRow("Steam branch first") << "steamapps/common/7 Days To Die V1.3"
                                            << "v1.2_stable"
                                            << "V1.2";
        QTest::newRow("branch without a version, then the name")
            << "steamapps/common/7 Days To Die V1.3"
            << "latest_experimental"
            << "V1.3";
    }
    void folderSuggestion() {
        QFETCH(QString, folder);
        QFETCH(QString, betaKey);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        if (!betaKey.isEmpty()) {
            // manifest belongs to this block, so it is closed and flushed before
            // suggestFolderLabel reads it. Only steamapps is made, and the branch is the sole
            // value in the file.
            QFile manifest(dir.filePath(QStringLiteral("steamapps/appmanifest_251570.acf")));
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("steamapps"))));
            QVERIFY(manifest.open(QIODevice::WriteOnly));
            manifest.write("\"AppState\"\n{\n\t\"UserConfig\"\n\t{\n\t\t\"BetaKey\"\t\t\"" +
                           betaKey.toUtf8() + "\"\n\t}\n}\n");
        }
        QCOMPARE(suggestFolderLabel(QDir::toNativeSeparators(dir.filePath(folder))), expected);
    }

    // What import, add-existing and a dropped folder accept, with a V1.4 registered.
    void check_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("refusal");
        const QString rule = QStringLiteral("版本标签必须包含主次版本号，例如 V1.4。");
        const QString taken =
            QStringLiteral("已有标签为 V1.4 的版本：%1\n请换一个标签，以便区分两个版本。")
                .arg(QDir::toNativeSeparators(QStringLiteral("C:/Games/A")));
        QTest::newRow("bare number") << "2.0"
                                     << "V2.0"
                                     << "";
        QTest::newRow("spaces") << "  v 1.5 "
                                << "V1.5"
                                << "";
        QTest::newRow("with build") << "V2.0 (b295)"
                                    << "V2.0 (b295)"
                                    << "";
        // A refused answer still comes back as the label, next to the rule it breaks.
        QTest::newRow("no version") << "Beta"
                                    << "Beta" << rule;
        QTest::newRow("empty") << ""
                               << "" << rule;
        QTest::newRow("major only") << "V2"
                                    << "V2" << rule;
        QTest::newRow("taken") << "V1.4"
                               << "V1.4" << taken;
        // The answer is brought to the form V1.4 before it is compared, so a spelling without the
        // V still counts as a duplicate.
        QTest::newRow("taken, other spelling") << "1.4"
                                               << "V1.4" << taken;
    }
    void check() {
        QFETCH(QString, answer);
        QFETCH(QString, label);
        QFETCH(QString, refusal);
        VersionLibrary library;
        VersionInfo a;
        a.id = QStringLiteral("v1.4");
        a.label = QStringLiteral("V1.4");
        // The path is stored in native form, as the expected text in check_data() has it.
        a.path = QDir::toNativeSeparators(QStringLiteral("C:/Games/A"));
        QVERIFY(library.addVersion(a));
        const LabelCheck result = checkVersionLabel(library, answer);
        QCOMPARE(result.label, label);
        QCOMPARE(result.refusal, refusal);
        // accepted() and an empty refusal must mean the same, so a caller may ask either.
        QCOMPARE(result.accepted(), refusal.isEmpty());
    }
};

QUILL_TEST_MAIN_CORE(TestLabelRules)
#include "test_labelrules.moc"
