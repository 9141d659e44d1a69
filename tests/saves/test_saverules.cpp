// Which version plays a save, and where a save copy goes.

#include "../saves/SaveFixtures.h"
#include "quilltest.h"
#include "saves/SaveRules.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

VersionInfo record(const QString& id, const QString& label, const QString& detected = {}) {
    VersionInfo v;
    v.id = id;
    v.label = label;
    v.detectedVersion = detected;
    return v;
}

SaveInfo save(const QString& lastSaved) {
    SaveInfo s;
    s.worldName = QStringLiteral("W");
    s.saveName = QStringLiteral("S");
    s.lastSavedVersion = lastSaved;
    return s;
}

} // namespace

class TestSaveRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void match_data() {
        QTest::addColumn<QString>("lastSaved");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("assigned");
        QTest::addColumn<QString>("expected");
        // Versions: a "V1.3", b "V1.4", c "V1.4" (label) / detected "V 2.0 (b1)", d "V1.4".
        QTest::newRow("first of several") << "V1.4 (b8)"
                                          << ""
                                          << ""
                                          << "b";
        QTest::newRow("base wins") << "V1.4 (b8)"
                                   << "d"
                                   << ""
                                   << "d";
        QTest::newRow("detected beats label") << "V2.0"
                                              << ""
                                              << ""
                                              << "c";
        QTest::newRow("no such version") << "V3.1"
                                         << ""
                                         << ""
                                         << "";
        QTest::newRow("unreadable save") << ""
                                         << "b"
                                         << ""
                                         << "";
        QTest::newRow("assigned wins") << "V1.4"
                                       << "b"
                                       << "a"
                                       << "a";
        QTest::newRow("assigned even when unreadable") << ""
                                                       << ""
                                                       << "a"
                                                       << "a";
        QTest::newRow("assigned but removed") << "V1.4"
                                              << ""
                                              << "zz"
                                              << "b";
    }
    void match() {
        QFETCH(QString, lastSaved);
        QFETCH(QString, base);
        QFETCH(QString, assigned);
        QFETCH(QString, expected);
        VersionLibrary library;
        library.versions = {record("a", "V1.3"), record("b", "V1.4"),
                            record("c", "V1.4", "V 2.0 (b1)"), record("d", "V1.4")};
        library.baseVersionId = base;
        if (!assigned.isEmpty())
            library.saveVersionOverrides.insert(saveOverrideKey("W", "S"), assigned);
        const VersionInfo* match = matchSaveVersion(library, save(lastSaved));
        QCOMPARE(match ? match->id : QString(), expected);
    }

    void copyTarget() {
        QTemporaryDir tmp;
        const QString saves = tmp.filePath("Saves");
        SaveInfo s = save("V1.4");
        s.savePath = QDir::toNativeSeparators(saves + "/W/S");
        QVERIFY(SaveFixtures::writeFile(saves + "/W/S/main.ttw", "x"));
        const QString target = tmp.filePath("Copies");
        const QDateTime now = SaveFixtures::at(2025, 3, 4, 5, 6, 7);

        QString refusal;
        QCOMPARE(saveCopyTarget(s, target, now, &refusal), target + "/W/S");
        QCOMPARE(refusal, QString());
        // A taken name, also by a plain file, gets the time stamp; the next one a counter.
        QVERIFY(SaveFixtures::writeFile(target + "/W/S", "file"));
        QCOMPARE(saveCopyTarget(s, QDir::toNativeSeparators(target), now),
                 target + "/W/S_20250304_050607");
        QVERIFY(QDir().mkpath(target + "/W/S_20250304_050607"));
        QCOMPARE(saveCopyTarget(s, target, now), target + "/W/S_20250304_050607_2");
        // Into the save itself: refused with the target named.
        QCOMPARE(saveCopyTarget(s, saves + "/W/S", now, &refusal), QString());
        QCOMPARE(refusal, QStringLiteral("目标目录不能是存档自身或其子目录：\n%1")
                              .arg(QDir::toNativeSeparators(saves + "/W/S/W/S")));
    }
};

QUILL_TEST_MAIN_CORE(TestSaveRules)
#include "test_saverules.moc"
