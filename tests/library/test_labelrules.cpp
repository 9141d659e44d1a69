#include "quilltest.h"

#include "library/LabelRules.h"

// A label prompt never starts with text its own check refuses.
class TestLabelRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void suggestion_data() {
        QTest::addColumn<QStringList>("hints");
        QTest::addColumn<QString>("expected");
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
        for (const QString& hint : hints)
            QCOMPARE(isAcceptedVersionLabel(hint), !suggestImportLabel({hint}).isEmpty());
    }
};

QUILL_TEST_MAIN_CORE(TestLabelRules)
#include "test_labelrules.moc"
