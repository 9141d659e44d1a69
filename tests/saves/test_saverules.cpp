// Which version plays a save, which one "从版本开始游戏" starts, and where a save copy goes.

#include "../saves/SaveFixtures.h"
#include "quilltest.h"
#include "saves/LaunchTarget.h"
#include "saves/SaveRules.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// An empty detected version leaves the label as the only source for the version.
VersionInfo record(const QString& id, const QString& label, const QString& detected = {}) {
    VersionInfo v;
    v.id = id;
    v.label = label;
    v.detectedVersion = detected;
    return v;
}

// The fixed world W and save S must agree with the override key and the "W/S" paths expected
// below. The save path stays unset; copyTarget fills it in.
SaveInfo save(const QString& lastSaved) {
    SaveInfo s;
    s.worldName = QStringLiteral("W");
    s.saveName = QStringLiteral("S");
    s.lastSavedVersion = lastSaved;
    return s;
}

} // namespace

// The slots share no state: each builds its own library and saves, so they can run alone or in any
// order.
class TestSaveRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fix the order of precedence: an assigned version, then the base version if it
    // matches, then the first match in library order.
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
        // The label of c says V1.4, but the game reports 2.0, and that decides. This is also why c
        // is no candidate for a V1.4 save.
        QTest::newRow("detected beats label") << "V2.0"
                                              << ""
                                              << ""
                                              << "c";
        QTest::newRow("no such version") << "V3.1"
                                         << ""
                                         << ""
                                         << "";
        // An empty version matches nothing, not even the base version.
        QTest::newRow("unreadable save") << ""
                                         << "b"
                                         << ""
                                         << "";
        // An assignment is not checked against the save: a is V1.3 and still wins for a V1.4 save,
        // ahead of the matching base b.
        QTest::newRow("assigned wins") << "V1.4"
                                       << "b"
                                       << "a"
                                       << "a";
        QTest::newRow("assigned even when unreadable") << ""
                                                       << ""
                                                       << "a"
                                                       << "a";
        // An assigned id that is not in the library is passed over, and the usual matching finds
        // b.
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
        // An empty column means no override at all, not an override with an empty id.
        if (!assigned.isEmpty())
            library.saveVersionOverrides.insert(saveOverrideKey("W", "S"), assigned);
        // The result is null when no version fits; the rows write that as an empty id.
        const VersionInfo* match = matchSaveVersion(library, save(lastSaved));
        QCOMPARE(match ? match->id : QString(), expected);
    }

    void copyTarget() {
        QTemporaryDir tmp;
        const QString saves = tmp.filePath("Saves");
        SaveInfo s = save("V1.4");
        // The save path is given with native separators, while the targets expected below use
        // forward slashes.
        s.savePath = QDir::toNativeSeparators(saves + "/W/S");
        QVERIFY(SaveFixtures::writeFile(saves + "/W/S/main.ttw", "x"));
        const QString target = tmp.filePath("Copies");
        const QDateTime now = SaveFixtures::at(2025, 3, 4, 5, 6, 7);

        QString refusal;
        // Only a path is worked out, as target, world and save name. Nothing is created, or
        // writing a plain file at W/S below would fail.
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
        // The message names the full path the copy would have had, W/S inside W/S, rather than the
        // folder that was chosen.
        QCOMPARE(refusal, QStringLiteral("目标目录不能是存档自身或其子目录：\n%1")
                              .arg(QDir::toNativeSeparators(saves + "/W/S/W/S")));
    }

    void choice_data() {
        QTest::addColumn<QString>("saveVersion"); // "-": no save selected
        QTest::addColumn<QString>("selected");    // id, or empty
        // The kind travels as int because a column of the enum type would need a metatype
        // declaration.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("version"); // Ready: the one to start; Choose: the match
        QTest::addColumn<QString>("refusal");
        using Kind = LaunchTarget::Kind;
        // %1 stays open here; the rows fill it with the version as the user sees it.
        const QString noVersion =
            QStringLiteral("没有与存档版本 %1 "
                           "匹配的游戏版本。\n\n请添加对应版本，或在版本表中选择一个版本后重试。");
        QTest::newRow("nothing selected")
            << "-"
            << "" << int(Kind::Nothing) << ""
            << QStringLiteral("请先选择一个存档，或选择一个游戏版本。");
        QTest::newRow("only a version") << "-"
                                        << "b" << int(Kind::Ready) << "b"
                                        << "";
        // An id that is not in the library counts as no selection, so the result is the same as in
        // the first row.
        QTest::newRow("a version id no longer registered")
            << "-"
            << "gone" << int(Kind::Nothing) << ""
            << QStringLiteral("请先选择一个存档，或选择一个游戏版本。");
        QTest::newRow("save matched, nothing selected") << "V1.4"
                                                        << "" << int(Kind::Ready) << "b"
                                                        << "";
        QTest::newRow("save matched, the same selected") << "V1.4"
                                                         << "b" << int(Kind::Ready) << "b"
                                                         << "";
        // The save matches b while a is selected. Neither wins silently: both are handed back for
        // the user to choose from.
        QTest::newRow("save matched, another selected") << "V1.4"
                                                        << "a" << int(Kind::Choose) << "b"
                                                        << "";
        // With no match to compete with, the selected version starts without a question, though
        // V1.3 differs from V3.0.
        QTest::newRow("no match, a version selected") << "V3.0"
                                                      << "a" << int(Kind::Ready) << "a"
                                                      << "";
        QTest::newRow("no match, nothing selected")
            << "V3.0"
            << "" << int(Kind::NoVersion) << "" << noVersion.arg("V3.0");
        // An empty version is a selected save that cannot be read, so this is NoVersion, unlike
        // the "-" rows, and the text says 未知.
        QTest::newRow("unreadable save, nothing selected")
            << ""
            << "" << int(Kind::NoVersion) << "" << noVersion.arg(QStringLiteral("未知"));
    }

    void choice() {
        QFETCH(QString, saveVersion);
        QFETCH(QString, selected);
        QFETCH(int, kind);
        QFETCH(QString, version);
        QFETCH(QString, refusal);
        VersionLibrary library;
        library.versions = {record("a", "V1.3"), record("b", "V1.4")};
        const SaveInfo chosen = save(saveVersion);
        // "-" becomes a null pointer, which keeps "no save" apart from a save whose version is
        // empty.
        const LaunchTarget target =
            chooseLaunchTarget(library, saveVersion == "-" ? nullptr : &chosen, selected);
        QCOMPARE(int(target.kind), kind);
        QCOMPARE(target.version ? target.version->id : QString(), version);
        // The selected version is reported only for Choose; for the other kinds it must be null,
        // even if the row selects one.
        QCOMPARE(target.selected ? target.selected->id : QString(),
                 kind == int(LaunchTarget::Kind::Choose) ? selected : QString());
        QCOMPARE(target.refusal, refusal);
    }

    void mismatch_data() {
        QTest::addColumn<QString>("saveVersion");
        QTest::addColumn<QString>("initial"); // of an upgraded save
        QTest::addColumn<QString>("detected");
        QTest::addColumn<QString>("expected"); // empty: they agree
        // %1 takes the save's last version and %2 the chosen game version.
        const QString text =
            QStringLiteral("存档：W/S\n存档最后保存版本：%1\n所选游戏版本：%2\n\n"
                           "版本不一致可能导致存档无法加载或损坏。\n继续启动不会自动备份该存档。");
        // Only major and minor count: b8 and b2 of 1.4 agree, and so does the spelling with a
        // space.
        QTest::newRow("same major.minor, other build") << "V1.4 (b8)"
                                                       << ""
                                                       << "V 1.4 (b2)"
                                                       << "";
        QTest::newRow("label stands in for the game's version") << "V1.4"
                                                                << ""
                                                                << ""
                                                                << "";
        // When a detected version is known, the text shows the label with it in brackets.
        QTest::newRow("other minor")
            << "V1.3"
            << ""
            << "V 1.4 (b2)" << text.arg("V1.3", QStringLiteral("V1.4（V 1.4 (b2)）"));
        // A version that cannot be read counts as a mismatch, so the warning appears instead of
        // being skipped.
        QTest::newRow("unreadable") << ""
                                    << ""
                                    << "" << text.arg(QStringLiteral("无法识别"), "V1.4");
        // The upgrade note is added after the whole warning and names both the first and the last
        // version.
        QTest::newRow("upgraded") << "V2.0"
                                  << "V1.4"
                                  << ""
                                  << text.arg("V2.0", "V1.4") +
                                         QStringLiteral("\n\n注意：该存档已从 V1.4 升级为 V2.0。");
    }

    void mismatch() {
        QFETCH(QString, saveVersion);
        QFETCH(QString, initial);
        QFETCH(QString, detected);
        QFETCH(QString, expected);
        SaveInfo chosen = save(saveVersion);
        chosen.initialVersion = initial;
        // The flag follows from the column: a row with an empty initial version describes a save
        // that was never upgraded.
        chosen.upgraded = !initial.isEmpty();
        QCOMPARE(saveVersionMismatch(chosen, record("b", "V1.4", detected)), expected);
    }

    void saveSpec() {
        const SaveInfo chosen = save("V1.4");
        // For these plain names the flag makes no difference; both calls give world and save
        // joined by a slash.
        QCOMPARE(launchSaveSpec(chosen, true), QStringLiteral("W/S"));
        QCOMPARE(launchSaveSpec(chosen, false), QStringLiteral("W/S"));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included after
// it.
QUILL_TEST_MAIN_CORE(TestSaveRules)
#include "test_saverules.moc"
