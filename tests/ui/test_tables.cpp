// The version table and summary, the save table with its matching, and the library renaming
// offer made before every save scan.

#include "ScriptedDialogs.h"
#include "UiFixtures.h"
#include "table_profile.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"
#include "library/VersionRules.h"
#include "quilltest.h"
#include "saves/SaveRules.h"
#include "saves/SaveScan.h"
#include "ui/MainWindow.h"
#include "ui/RecordTableView.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>

#include <cerrno>
#include <utility>

using namespace UiFixtures;

namespace {

// Cell texts of a row joined with "|", tooltips of the cells that have one after " #".
QString rowText(const QTableView* table, int row) {
    QStringList cells;
    QStringList tips;
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        cells.append(cell(table, row, column));
        const QString tip = cell(table, row, column, Qt::ToolTipRole);
        // The column number goes in front of each tip, so a tip on the wrong cell fails the
        // comparison. A row without tips still ends in " #".
        if (!tip.isEmpty())
            tips.append(QStringLiteral("%1=%2").arg(column).arg(tip));
    }
    return cells.join(QLatin1Char('|')) + QStringLiteral(" #") + tips.join(QLatin1Char(' '));
}

using Profile = UiFixtures::TableProfile;

// Runs `during` from inside the first box titled `title`, as a timer-driven reaction of the
// window would run from the box's event loop.
class ReenteringDialogs : public ScriptedDialogs {
public:
    QString title;
    // Set by the test after the window is built and run at most once. While it is empty, the class
    // behaves as plain ScriptedDialogs.
    std::function<void()> during;

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& boxTitle, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override {
        // The exchange empties `during` before calling it. A box of the same title opened from
        // inside the call therefore finds nothing to run, and the nesting ends there.
        if (during && boxTitle == title)
            std::exchange(during, nullptr)();
        return ScriptedDialogs::message(parent, icon, boxTitle, text, buttons, defaultButton);
    }
    int chooseItems(QWidget* parent, const QString& boxTitle, const QString& text,
                    const QStringList& items, QList<bool>* checked,
                    const QList<DialogButton>& buttons, int defaultIndex) override {
        // The renaming offer is a check list and comes through here, so
        // refreshWhileRenameQuestionIsOpen depends on this override.
        if (during && boxTitle == title)
            std::exchange(during, nullptr)();
        return ScriptedDialogs::chooseItems(parent, boxTitle, text, items, checked, buttons,
                                            defaultIndex);
    }
};

const QString kExclusiveTip = QStringLiteral("只有该版本占用的数据（不与其他版本共享）：删除该版本"
                                             "目录可释放的空间。");
// These button texts both answer the offer and are compared with the buttons it showed, so they
// must equal the window's own texts.
const QString kRenameChosen = QStringLiteral("重命名所选");
const QString kRenameLater = QStringLiteral("暂不重命名");

const QString kPhysicalTip = QStringLiteral("该版本内按文件身份去重；与其他版本共享的文件仍会各自"
                                            "计入。全局物理占用见汇总行。");

} // namespace

class TestTables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versionRows();
    void statusTags_data();
    void statusTags();
    void summary_data();
    void summary();
    void versionSelectionSurvivesRefill();
    void saveRows();
    void matching_data();
    void matching();
    void saveSelectionSurvivesRefill();
    void changesKeepTheSelection();
    void savesArriveAfterTheWindow();
    void missingLibraryFolder();
    void libraryEqualToGameSaves();
    void renameOfferRemembersUnchecked();
    void renameOfferDeclinedStaysDeclined();
    void renameOfferChosenFoldersAndMute();
    void renameOfferWaitsForRunningTask();
    void refreshWhileRenameQuestionIsOpen();
    void renameMovesAssignments();
    void renameFailureKeepsMovedAssignments();
};

void TestTables::versionRows() {
    Profile profile;
    VersionInfo base = version(QStringLiteral("v1.4"), QStringLiteral("V1.4"),
                               profile.gameDir(QStringLiteral("A")), QStringLiteral("V 1.4 (b8)"));
    // Sizes divide by 1024: 2147483648 bytes are twice 1024 cubed, shown as "2.00 GB", and
    // 1073741824 are "1.00 GB". Megabytes get one decimal, as in "5.0 MB" further down.
    base.logicalBytes = 2147483648LL;
    base.fileCount = 1200;
    base.physicalBytes = 1073741824LL;
    // Registered by "add existing": nothing measured yet.
    VersionInfo added =
        version(QStringLiteral("v1.4-2"), QStringLiteral("V1.4"), profile.gameDir("B"));
    // Nothing creates this folder, which gives the row the tag 目录缺失. The row still shows the
    // figures set for the version.
    VersionInfo missing =
        version(QStringLiteral("v1.3"), QStringLiteral("V1.3"), profile.library.root + "/gone");
    missing.logicalBytes = 5 * 1048576LL;
    missing.fileCount = 7;
    // A zero set here is shown as "0 B"; the version without figures shows "-" instead.
    missing.physicalBytes = 0;
    profile.library.versions = {base, added, missing};
    profile.library.baseVersionId = base.id;

    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    // The start-up scan runs first, so it cannot replace the figures set here by measured ones.
    QVERIFY(settle(window));
    load(window, profile.config, profile.library);
    QTableView* table = versionTable(window);
    QCOMPARE(rowCount(table), 3);
    // The cells are label, detected version, path, base mark, logical size, physical size, file
    // count, status and exclusive size. The path stands twice, as text and as the tip of column 2,
    // so %1 is used in both places.
    QCOMPARE(
        rowText(table, 0),
        QStringLiteral("V1.4|V 1.4 (b8)|%1|基准|2.00 GB|1.00 GB|1200|基准；就绪|- #2=%1 5=%2 8=%3")
            .arg(base.path, kPhysicalTip, kExclusiveTip));
    QCOMPARE(rowText(table, 1), QStringLiteral("V1.4|未检测|%1||-|-|-|就绪|- #2=%1 5=%2 8=%3")
                                    .arg(added.path, kPhysicalTip, kExclusiveTip));
    QCOMPARE(rowText(table, 2),
             QStringLiteral("V1.3|未检测|%1||5.0 MB|0 B|7|目录缺失|- #2=%1 5=%2 8=%3")
                 .arg(missing.path, kPhysicalTip, kExclusiveTip));
    // The label V1.4 stands in two rows, so the id under Qt::UserRole is what tells them apart.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(cell(table, row, 0, Qt::UserRole), profile.library.versions[row].id);
    QCOMPARE(versionDisplayName(base), QStringLiteral("V1.4（V 1.4 (b8)）"));
    QCOMPARE(versionDisplayName(added), QStringLiteral("V1.4"));
}

// The missing tag comes first, then the base tag; 就绪 or the Steam tag ends the list. A missing
// folder drops 就绪 but keeps the Steam tag.
void TestTables::statusTags_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("isBase");
    QTest::addColumn<bool>("steam");
    QTest::addColumn<QString>("tags");
    QTest::newRow("normal") << true << false << false << QStringLiteral("就绪");
    QTest::newRow("base") << true << true << false << QStringLiteral("基准；就绪");
    QTest::newRow("missing base") << false << true << false << QStringLiteral("目录缺失；基准");
    QTest::newRow("missing") << false << false << false << QStringLiteral("目录缺失");
    QTest::newRow("steam") << true << false << true << QStringLiteral("Steam 管理");
    QTest::newRow("missing steam")
        << false << false << true << QStringLiteral("目录缺失；Steam 管理");
}

void TestTables::statusTags() {
    QFETCH(bool, exists);
    QFETCH(bool, isBase);
    QFETCH(bool, steam);
    QFETCH(QString, tags);
    Profile profile;
    VersionInfo info = version(QStringLiteral("v"), QStringLiteral("V1.4"),
                               exists ? profile.gameDir("A") : profile.library.root + "/none");
    info.volatileSource = steam;
    profile.library.versions = {info};
    if (isBase)
        profile.library.baseVersionId = info.id;
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    load(window, profile.config, profile.library);
    QCOMPARE(cell(versionTable(window), 0, 7), tags);
    // The base column follows the library's base id alone, so a missing base is still marked
    // there.
    QCOMPARE(cell(versionTable(window), 0, 3), isBase ? QStringLiteral("基准") : QString());
}

void TestTables::summary_data() {
    QTest::addColumn<int>("versions");
    QTest::addColumn<bool>("statsValid");
    QTest::addColumn<qint64>("physical");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << 0 << false << 0LL
                           << QStringLiteral("尚未登记游戏版本。请先“导入 Steam 版本”或“添加已有"
                                             "目录”。");
    // Without valid totals the line adds up the versions: 1 GB and 2 GB give 3.00 GB, 10 and 20
    // files give 30.
    QTest::newRow("before a scan")
        << 2 << false << 0LL
        << QStringLiteral("版本 2 个；逻辑合计 3.00 GB；文件 30 个；物理占用尚未统计");
    // Valid totals replace the sums: 4 GB logical less 1 GB physical gives the saving of 3.00 GB.
    QTest::newRow("after a scan")
        << 2 << true << 1073741824LL
        << QStringLiteral("版本 2 个；逻辑合计 4.00 GB；物理占用 1.00 GB；共享节省 3.00 GB；文件 "
                          "25 个");
    // 4 GB less 5 GB would be minus 1 GB; the saving stops at 0 B.
    QTest::newRow("never a negative saving")
        << 2 << true << 5368709120LL
        << QStringLiteral(
               "版本 2 个；逻辑合计 4.00 GB；物理占用 5.00 GB；共享节省 0 B；文件 25 个");
}

void TestTables::summary() {
    QFETCH(int, versions);
    QFETCH(bool, statsValid);
    QFETCH(qint64, physical);
    QFETCH(QString, text);
    Profile profile;
    for (int i = 0; i < versions; ++i) {
        VersionInfo info = version(QStringLiteral("v%1").arg(i), QStringLiteral("V1.%1").arg(i),
                                   profile.library.root + QStringLiteral("/missing%1").arg(i));
        info.logicalBytes = (i + 1) * 1073741824LL;
        info.fileCount = (i + 1) * 10;
        profile.library.versions.append(info);
    }
    UsageTotals totals;
    totals.valid = statsValid;
    // The totals, 4 GB and 25 files, differ from the versions' own sum of 3 GB and 30 files, so
    // the text shows which of the two was used.
    totals.logicalBytes = 4294967296LL;
    totals.physicalBytes = physical;
    totals.fileCount = 25;
    // The window is given the address of this state. Declared before the window, the state is
    // destroyed after it.
    Workspace state(profile.config, profile.library);
    // Set before the window exists, so the label has to be right from its construction on; no scan
    // is waited for.
    state.setTotals(totals);
    ScriptedDialogs dialogs;
    MainWindow window(&state, &dialogs);
    QLabel* summary = label(window, QStringLiteral("summaryLabel"));
    QCOMPARE(summary->text(), text);
    QVERIFY(summary->wordWrap());
}

void TestTables::versionSelectionSurvivesRefill() {
    Profile profile;
    // Both versions carry one label, so a selection kept by label could land on the wrong row.
    profile.library.versions = {
        version(QStringLiteral("v1.4"), QStringLiteral("V1.4"), profile.gameDir("A")),
        version(QStringLiteral("v1.4-2"), QStringLiteral("V1.4"), profile.gameDir("B")),
    };
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    load(window, profile.config, profile.library);
    QTableView* table = versionTable(window);
    // A refill is no choice of the user's: the window hears nothing of it.
    QSignalSpy selectionChanges(UiFixtures::versionPanel(window), &VersionPanel::stateChanged);

    clickRow(table, 1);
    QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("v1.4-2"));
    // Heard (for the current row and for the selection, which the commands go by).
    QVERIFY(selectionChanges.count() >= 1);
    // Nothing after this line is a click, so the count is expected to stay at zero to the end.
    selectionChanges.clear();

    // Equal labels: the id decides; a new first row moves the selection along.
    window.workspace()->updateLibrary([&](VersionLibrary& library) {
        library.versions.prepend(
            version(QStringLiteral("v1.2"), QStringLiteral("V1.2"), profile.gameDir("C")));
    });
    QCOMPARE(currentRow(table), 2);
    QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("v1.4-2"));
    // A selection that stayed on the old row besides following the version would make two.
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);

    UiFixtures::versionPanel(window)->fillVersionTable(QStringLiteral("v1.2"));
    QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("v1.2"));

    // The first version is now v1.2, the selected one. Its removal leaves no selection instead of
    // handing it to the neighbouring row.
    window.workspace()->updateLibrary(
        [](VersionLibrary& library) { library.versions.removeFirst(); });
    QCOMPARE(currentRow(table), -1);
    QVERIFY(UiFixtures::selectedVersionId(window).isEmpty());
    QVERIFY(table->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(selectionChanges.count(), 0);
}

void TestTables::saveRows() {
    Profile profile;
    profile.library.versions = {
        version(QStringLiteral("v1.4"), QStringLiteral("V1.4"), profile.gameDir("A"),
                QStringLiteral("V 1.4 (b8)")),
    };
    // The last argument is the version the save began with. It comes back in column 2, and its
    // difference from the last saved version makes the status 已升级.
    const QString upgraded =
        profile.librarySave("Navezgane", "7DTDSaves_V1.4_20240102_030405", "V 1.4 (b8)",
                            at(2024, 1, 2, 3, 4, 5), "V 1.3 (b5)");
    const QString unreadable = profile.librarySave("Pregen06", "7DTDSaves_Unknown_20240101_000000",
                                                   "", at(2024, 1, 1, 0, 0, 0));
    // Overwrites main.ttw with bytes that hold no version, at the same time as before so that the
    // row keeps its place.
    SaveFixtures::writeFile(unreadable + "/main.ttw", QByteArray(64, 'x'), at(2024, 1, 1, 0, 0, 0));
    profile.librarySave("Pregen06", "7DTDSaves_V2.0_20231201_101010", "V 2.0 (b1)",
                        at(2023, 12, 1, 10, 10, 10));

    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    load(window, profile.config, profile.library);
    QTableView* table = saveTable(window);
    QCOMPARE(rowCount(table), 3);
    const QString root = profile.config.saveLibraryRoot;
    // Rows come newest first: 2 January, 1 January, then December. This one has no tip on column
    // 2, since its original version is known.
    QCOMPARE(rowText(table, 0),
             QStringLiteral("Navezgane|7DTDSaves_V1.4_20240102_030405|V 1.3 (b5)|V 1.4 (b8)|"
                            "2024-01-02 03:04|V1.4（V 1.4 (b8)）|已升级：V 1.3 (b5) → V 1.4 "
                            "(b8)；可启动|存档库 #7=%1")
                 .arg(root));
    QCOMPARE(
        rowText(table, 1),
        QStringLiteral("Pregen06|7DTDSaves_Unknown_20240101_000000|-|无法识别|2024-01-01 "
                       "00:00|无匹配|版本无法识别|存档库 #2=没有 ext.bak，无法确定原始版本 7=%1")
            .arg(root));
    // A version that was read but fits no registered one gets 无匹配版本, while the row above, not
    // readable at all, gets 版本无法识别.
    QCOMPARE(rowText(table, 2),
             QStringLiteral("Pregen06|7DTDSaves_V2.0_20231201_101010|-|V 2.0 (b1)|2023-12-01 "
                            "10:10|无匹配|无匹配版本|存档库 #2=没有 ext.bak，无法确定原始版本 7=%1")
                 .arg(root));
    const QList<SaveInfo>& saves = window.workspace()->saves();
    QCOMPARE(cell(table, 0, 0, Qt::UserRole), saveKey(saves.at(0)));
    QCOMPARE(saves.at(0).savePath, QDir::toNativeSeparators(upgraded));
}

void TestTables::matching_data() {
    QTest::addColumn<QByteArray>("saveVersion");
    QTest::addColumn<QString>("detectedA");
    QTest::addColumn<QString>("baseId");
    QTest::addColumn<QString>("overrideId");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("status");
    // a: "V1.4" (detected as given), b: "乙" detected V 1.4 (b9), c: "丙" detected V 1.3 (b2).
    QTest::newRow("base wins") << QByteArray("V 1.4 (b8)") << QStringLiteral("V 1.4 (b1)")
                               << QStringLiteral("b") << QString()
                               << QStringLiteral("乙（V 1.4 (b9)）") << QStringLiteral("可启动");
    // With c as the base, which is 1.3 and does not fit, the choice goes by list order: a and b
    // both fit 1.4, and a comes first.
    QTest::newRow("first registered otherwise")
        << QByteArray("V 1.4 (b8)") << QStringLiteral("V 1.4 (b1)") << QStringLiteral("c")
        << QString() << QStringLiteral("V1.4（V 1.4 (b1)）") << QStringLiteral("可启动");
    // a has just its label V1.4 to go by. It still fits, and still comes before b.
    QTest::newRow("label when nothing detected")
        << QByteArray("V 1.4 (b8)") << QString() << QStringLiteral("c") << QString()
        << QStringLiteral("V1.4") << QStringLiteral("可启动");
    // The build b1 is the same as a's, yet 1.5 fits neither 1.4 nor 1.3.
    QTest::newRow("build number ignored, other minor refused")
        << QByteArray("V 1.5 (b1)") << QStringLiteral("V 1.4 (b1)") << QString() << QString()
        << QStringLiteral("无匹配") << QStringLiteral("无匹配版本");
    // The assignment beats both the base and the version found in the save: c is 1.3 and the save
    // is 1.4.
    QTest::newRow("override") << QByteArray("V 1.4 (b8)") << QStringLiteral("V 1.4 (b1)")
                              << QStringLiteral("b") << QStringLiteral("c")
                              << QStringLiteral("丙（V 1.3 (b2)）（手动）")
                              << QStringLiteral("可启动");
    // No version has the id "gone", so the match is made as if nothing were assigned and finds a.
    // The suffix 手动 stays, since the library still holds an assignment for the save.
    QTest::newRow("override with removed version, automatic match")
        << QByteArray("V 1.4 (b8)") << QStringLiteral("V 1.4 (b1)") << QString()
        << QStringLiteral("gone") << QStringLiteral("V1.4（V 1.4 (b1)）（手动）")
        << QStringLiteral("可启动");
    // With no automatic match either, the text is the plain 无匹配 without the suffix.
    QTest::newRow("override with removed version, no match")
        << QByteArray("V 2.0 (b1)") << QStringLiteral("V 1.4 (b1)") << QString()
        << QStringLiteral("gone") << QStringLiteral("无匹配") << QStringLiteral("无匹配版本");
    // The assignment gives a version to show, but the status goes on telling that the save itself
    // could not be read.
    QTest::newRow("unreadable save with override")
        << QByteArray() << QStringLiteral("V 1.4 (b1)") << QString() << QStringLiteral("c")
        << QStringLiteral("丙（V 1.3 (b2)）（手动）") << QStringLiteral("版本无法识别");
    QTest::newRow("unreadable save without override")
        << QByteArray() << QStringLiteral("V 1.4 (b1)") << QString() << QString()
        << QStringLiteral("无匹配") << QStringLiteral("版本无法识别");
}

void TestTables::matching() {
    QFETCH(QByteArray, saveVersion);
    QFETCH(QString, detectedA);
    QFETCH(QString, baseId);
    QFETCH(QString, overrideId);
    QFETCH(QString, shown);
    QFETCH(QString, status);
    Profile profile;
    profile.library.versions = {
        version(QStringLiteral("a"), QStringLiteral("V1.4"), profile.gameDir("A"), detectedA),
        version(QStringLiteral("b"), QStringLiteral("乙"), profile.gameDir("B"),
                QStringLiteral("V 1.4 (b9)")),
        version(QStringLiteral("c"), QStringLiteral("丙"), profile.gameDir("C"),
                QStringLiteral("V 1.3 (b2)")),
    };
    profile.library.baseVersionId = baseId;
    // The folder name says V1.4 in every row, also for the save of version 1.5 that finds no
    // match. What counts is the version stored in the save.
    const QString name = QStringLiteral("7DTDSaves_V1.4_20240102_030405");
    const QString save = profile.librarySave("World", name, saveVersion);
    // An empty version stands for an unreadable save: main.ttw is written as 64 bytes of x, which
    // hold no version.
    if (saveVersion.isEmpty())
        SaveFixtures::writeFile(save + "/main.ttw", QByteArray(64, 'x'));
    if (!overrideId.isEmpty())
        profile.library.saveVersionOverrides.insert(saveOverrideKey("World", name), overrideId);

    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    load(window, profile.config, profile.library);
    QCOMPARE(rowCount(saveTable(window)), 1);
    QCOMPARE(cell(saveTable(window), 0, 5), shown);
    QCOMPARE(cell(saveTable(window), 0, 6), status);
    // The rule behind the column is asked directly as well: a null pointer has to go with the text
    // 无匹配 and with no other.
    const VersionInfo* match =
        matchSaveVersion(window.workspace()->library(), window.workspace()->saves().at(0));
    QCOMPARE(match != nullptr, shown != QStringLiteral("无匹配"));
}

void TestTables::saveSelectionSurvivesRefill() {
    Profile profile;
    const QString older = profile.librarySave("World", "7DTDSaves_V1.4_20240101_000000",
                                              "V 1.4 (b8)", at(2024, 1, 1, 0, 0, 0));
    profile.librarySave("World", "7DTDSaves_V1.4_20240102_000000", "V 1.4 (b8)",
                        at(2024, 1, 2, 0, 0, 0));
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    load(window, profile.config, profile.library);
    QTableView* table = saveTable(window);
    QSignalSpy selectionChanges(UiFixtures::savePanel(window), &SavePanel::stateChanged);
    clickRow(table, 1);
    QCOMPARE(UiFixtures::selectedSave(window), 1);
    // The key is copied now, because position 1 will belong to another save after the refresh.
    const QString key = saveKey(window.workspace()->saves().at(1));
    selectionChanges.clear();

    // Played again: now the newest, so its row moves up and stays selected.
    SaveFixtures::writeFile(older + "/main.ttw",
                            SaveFixtures::ttwHeader("V 1.4 (b8)") + QByteArray(40, '\0'),
                            at(2024, 2, 1, 0, 0, 0));
    refreshSaves(window);
    QCOMPARE(UiFixtures::selectedSave(window), 0);
    QCOMPARE(saveKey(window.workspace()->saves().at(0)), key);

    QVERIFY(QDir(older).removeRecursively());
    refreshSaves(window);
    QCOMPARE(rowCount(table), 1);
    // The one save left is not selected in place of the deleted one.
    QCOMPARE(UiFixtures::selectedSave(window), -1);
    // Only the arrival of a list is told (the buttons follow it), never the reselection.
    const int arrivals = selectionChanges.count();
    // Two refreshes since the clear, two signals. A further signal for the moved or the lost
    // selection would raise the count.
    QCOMPARE(arrivals, 2);

    // An explicit key wins over the current selection.
    clickRow(table, 0);
    // The key names no save, so the selection of row 0 is dropped and not kept as a fallback.
    refreshSaves(window, QStringLiteral("no such key"));
    QCOMPARE(UiFixtures::selectedSave(window), -1);
}

// What a usage scan, a new save and an assignment change reaches the views as changed rows:
// the user's selection (several saves, a sorted table) stays on its records and the tables
// never reset.
void TestTables::changesKeepTheSelection() {
    Profile profile;
    profile.library.versions = {
        version(QStringLiteral("v1.3"), QStringLiteral("V1.3"), profile.gameDir("A")),
        version(QStringLiteral("v1.4"), QStringLiteral("V1.4"), profile.gameDir("B")),
        version(QStringLiteral("v1.5"), QStringLiteral("V1.5"), profile.gameDir("C")),
    };
    for (int day = 1; day <= 4; ++day)
        profile.librarySave("World", QStringLiteral("7DTDSaves_V1.4_2024010%1_000000").arg(day),
                            "V 1.4 (b8)", at(2024, 1, day, 0, 0, 0));
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    load(window, profile.config, profile.library);
    QTableView* versions = versionTable(window);
    QTableView* saves = saveTable(window);
    QSignalSpy versionResets(versions->model(), &QAbstractItemModel::modelReset);
    QSignalSpy saveResets(saves->model(), &QAbstractItemModel::modelReset);
    QVERIFY(selectVersion(window, QStringLiteral("v1.4")));
    // By save name, newest first: the rows are not in the model's order.
    saves->sortByColumn(1, Qt::DescendingOrder);
    // The workspace lists the newest save first, 4 January at position 0. Position 1 is therefore
    // the save of the 3rd and position 2 that of the 2nd.
    const QString second = saveKey(window.workspace()->saves().at(1));
    const QString third = saveKey(window.workspace()->saves().at(2));
    clickRow(saves, rowOfKey(saves, third));
    // Adds a row to the selection without moving the current row, which stays on `third`.
    // selectedSaveInfo() is expected to give that one at the end.
    saves->selectionModel()->select(saves->model()->index(rowOfKey(saves, second), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Read afresh at each call and sorted, so the comparison is about which saves are selected and
    // not about their rows.
    const auto selectedKeys = [&] {
        QStringList keys;
        for (const QModelIndex& index : saves->selectionModel()->selectedRows())
            keys.append(index.data(Qt::UserRole).toString());
        keys.sort();
        return keys;
    };
    const QStringList chosen = selectedKeys();
    QCOMPARE(chosen.size(), 2);

    // The figures of a usage scan.
    window.workspace()->updateLibrary([](VersionLibrary& library) {
        for (VersionInfo& info : library.versions) {
            info.logicalBytes = 3 * 1048576LL;
            info.fileCount = 12;
        }
    });
    UsageTotals totals;
    totals.valid = true;
    // Exclusive sizes are passed by version path. The test's own copy of the library has the same
    // paths as the window's, so it can supply the key; 1048576 bytes show as "1.0 MB".
    window.workspace()->setTotals(totals, {{profile.library.versions.at(1).path, 1048576}});
    QCOMPARE(cell(versions, 1, 6), QStringLiteral("12"));
    QCOMPARE(cell(versions, 1, 8), QStringLiteral("1.0 MB"));
    QCOMPARE(UiFixtures::selectedVersionId(window), QStringLiteral("v1.4"));
    QCOMPARE(versions->selectionModel()->selectedRows().size(), 1);

    // A new save and a hand-made assignment.
    profile.librarySave("World", "7DTDSaves_V1.4_20240109_000000", "V 1.4 (b8)",
                        at(2024, 1, 9, 0, 0, 0));
    refreshSaves(window);
    QCOMPARE(rowCount(saves), 5);
    // The save of 9 January goes in above the others, so both selected saves move down by one row.
    QCOMPARE(rowOfKey(saves, saveKey(window.workspace()->saves().at(0))), 0);
    window.workspace()->updateLibrary([&](VersionLibrary& library) {
        for (const SaveInfo& info : window.workspace()->saves())
            if (saveKey(info) == third)
                library.saveVersionOverrides.insert(saveOverrideKey(info.worldName, info.saveName),
                                                    QStringLiteral("v1.5"));
    });
    // v1.5 has no detected version, so its label is followed by the suffix alone. The save itself
    // is V 1.4, which the assignment overrules.
    QCOMPARE(cell(saves, rowOfKey(saves, third), 5), QStringLiteral("V1.5（手动）"));
    QCOMPARE(selectedKeys(), chosen);
    QCOMPARE(saveKey(*UiFixtures::savePanel(window)->selectedSaveInfo()), third);
    // Counted since before the first change. A reset would make the view drop its selection even
    // if the same rows came back.
    QCOMPARE(versionResets.count(), 0);
    QCOMPARE(saveResets.count(), 0);
}

// The window is built without reading the save library; the table says so until the list comes.
void TestTables::savesArriveAfterTheWindow() {
    Profile profile;
    profile.librarySave("World", "7DTDSaves_V1.4_20240102_030405", "V 1.4 (b8)");
    Workspace state(profile.config, profile.library);
    ScriptedDialogs dialogs;
    MainWindow window(&state, &dialogs);
    auto* table = qobject_cast<RecordTableView*>(saveTable(window));
    QVERIFY(table);
    // The test runs no event loop between building the window and these checks, so they see the
    // state before the list has come in.
    QVERIFY(UiFixtures::savePanel(window)->isScanning());
    QCOMPARE(rowCount(table), 0);
    QCOMPARE(table->placeholder(), QStringLiteral("正在扫描…"));
    QCOMPARE(label(window, QStringLiteral("saveLibraryLabel"))->text(),
             QStringLiteral("存档库：%1（共 0 个存档）").arg(profile.config.saveLibraryRoot));

    QVERIFY(settle(window));
    QCOMPARE(rowCount(table), 1);
    QVERIFY(table->placeholder().isEmpty());
    QCOMPARE(state.saves().size(), 1);
    QCOMPARE(label(window, QStringLiteral("saveLibraryLabel"))->text(),
             QStringLiteral("存档库：%1（共 1 个存档）").arg(profile.config.saveLibraryRoot));
}

void TestTables::missingLibraryFolder() {
    Profile profile;
    // The folder is not created. Native separators are used because the path is compared letter by
    // letter with the message and the label below.
    profile.config.saveLibraryRoot = QDir::toNativeSeparators(profile.dir.filePath("nowhere"));
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    load(window, profile.config, profile.library);
    QCOMPARE(rowCount(saveTable(window)), 0);
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("存档目录不存在：") + profile.config.saveLibraryRoot);
    QCOMPARE(label(window, QStringLiteral("saveLibraryLabel"))->text(),
             QStringLiteral("存档库：%1（共 0 个存档）").arg(profile.config.saveLibraryRoot));
}

void TestTables::libraryEqualToGameSaves() {
    Profile profile;
    // A real save lies in the folder, so the empty table cannot come from there being nothing to
    // list.
    makeSave(profile.config.savesRoot + "/World/Save", "V 1.4 (b8)");
    // The slash at the end spells the same folder differently: comparing the two settings as plain
    // text would take the library for a separate folder.
    profile.config.saveLibraryRoot = profile.config.savesRoot + QLatin1Char('/');
    ScriptedDialogs dialogs; // no renaming offer for the game's own saves
    MainWindow window(&dialogs);
    load(window, profile.config, profile.library);
    QCOMPARE(rowCount(saveTable(window)), 0);
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
}

// Only the checked folders are renamed; "不再询问此存档库" is kept for that folder across windows
// and not for another one.
void TestTables::renameOfferChosenFoldersAndMute() {
    Profile profile;
    // The seconds differ so that the proposed names differ: 1 and 2 give names ending in 030401
    // and 030402.
    profile.librarySave("World", "first", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 1));
    profile.librarySave("World", "second", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 2));
    {
        // Each block stands for one run of the program. Dialogs and window end with it, so what
        // the next block still knows was kept outside the window.
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        // The offer waits for a visible window, so the window is shown before the load.
        window.show();
        // The numbers are the entries to uncheck: 0 is "first", which keeps its name.
        dialogs.checkItems(kRenameChosen, {0});
        load(window, profile.config, profile.library);
        QVERIFY(settle(window));
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QVERIFY(QFileInfo::exists(profile.config.saveLibraryRoot + "/World/first"));
        QVERIFY(QFileInfo::exists(profile.config.saveLibraryRoot +
                                  "/World/7DTDSaves_V1.4_20240102_030402"));
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("已将 1 个存档目录重命名为 7DTDSaves_<版本>_<时间戳>。"));
    }
    {
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        dialogs.checkItems(QStringLiteral("不再询问此存档库"));
        load(window, profile.config, profile.library);
        QVERIFY(settle(window));
        QCOMPARE(dialogs.prompts.size(), 1);
        // "second" has its standard name by now, so "first" is the one entry left.
        QCOMPARE(dialogs.prompts.at(0).items,
                 QStringList({"first → 7DTDSaves_V1.4_20240102_030401"}));
        QVERIFY(QFileInfo::exists(profile.config.saveLibraryRoot + "/World/first"));
    }
    {
        // A new window (and a changed setting) on the same folder asks no more.
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        load(window, profile.config, profile.library);
        // Lifts the panel's own refusal, so that the muting kept for the folder is alone in
        // holding back the offer.
        UiFixtures::savePanel(window)->allowRenameOffer();
        refreshSaves(window);
        QVERIFY(settle(window));
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
        QCOMPARE(rowCount(saveTable(window)), 2);
    }
    {
        // Another library folder is asked about.
        AppConfig other = profile.config;
        // The other path is the muted one with "2" added, so a comparison by the beginning of the
        // path would mute it as well.
        other.saveLibraryRoot = profile.config.saveLibraryRoot + QStringLiteral("2");
        makeSave(other.saveLibraryRoot + "/World/plain", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 5));
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        dialogs.checkItems(kRenameLater);
        load(window, other, profile.library);
        QVERIFY(settle(window));
        QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
    }
}

// A rename left unchecked stays unchecked in the next run's offer, whatever the answer was, until
// the save's folder or the name proposed for it changes.
void TestTables::renameOfferRemembersUnchecked() {
    Profile profile;
    const QString world = profile.config.saveLibraryRoot + "/World/";
    profile.librarySave("World", "first", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 1));
    profile.librarySave("World", "second", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 2));
    profile.librarySave("World", "third", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 3));
    // One run of the program: its offer answered; false when it was not asked exactly once.
    Prompt offer;
    // Dialogs and window are built anew for each run on the same profile, so a remembered uncheck
    // has to come from stored state. `offer` is a copy and outlives the dialogs of its run.
    const auto run = [&profile, &offer](const Answer& answer) {
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        window.show();
        dialogs.queue(answer);
        load(window, profile.config, profile.library);
        const bool settled = settle(window);
        // value(0) gives a default Prompt when nothing was asked; at(0) must not be called on an
        // empty list.
        offer = dialogs.prompts.value(0);
        return settled && dialogs.done();
    };
    // Unchecks "first" and "third" and then puts the renaming off. The unchecks count all the
    // same, though nothing is renamed.
    QVERIFY(run(Answer::checkItems(kRenameLater, {0, 2})));
    QCOMPARE(offer.checked, QList<bool>({true, true, true}));
    QVERIFY(QFileInfo::exists(world + "second"));

    // The third save was written again meanwhile: another name is proposed, checked.
    profile.librarySave("World", "third", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 9));
    QVERIFY(run(Answer::checkItems(kRenameChosen)));
    QCOMPARE(offer.items, QStringList({"first → 7DTDSaves_V1.4_20240102_030401",
                                       "second → 7DTDSaves_V1.4_20240102_030402",
                                       "third → 7DTDSaves_V1.4_20240102_030409"}));
    // "first" has the same folder and the same proposed name, so it stays unchecked. "second" had
    // been left checked. The name for "third" went from an ending of 030403 to 030409, so its
    // uncheck no longer holds.
    QCOMPARE(offer.checked, QList<bool>({false, true, true}));
    QVERIFY(QFileInfo::exists(world + "first"));
    QVERIFY(QFileInfo::exists(world + "7DTDSaves_V1.4_20240102_030402"));
    QVERIFY(QFileInfo::exists(world + "7DTDSaves_V1.4_20240102_030409"));

    // Still unchecked after "重命名所选"; once the folder is renamed by hand it is a new save.
    QVERIFY(run(Answer::checkItems(kRenameLater)));
    QCOMPARE(offer.checked, QList<bool>({false}));
    // The proposed name stays the same, so the new folder name alone brings the check mark back.
    QVERIFY(QDir().rename(world + "first", world + "renamed"));
    QVERIFY(run(Answer::checkItems(kRenameLater)));
    QCOMPARE(offer.items, QStringList({"renamed → 7DTDSaves_V1.4_20240102_030401"}));
    QCOMPARE(offer.checked, QList<bool>({true}));
}

void TestTables::renameOfferDeclinedStaysDeclined() {
    Profile profile;
    QStringList lines;
    for (int i = 1; i <= 12; ++i) {
        // Two digits with a leading zero, save01 to save12, make name order the same as number
        // order. The seconds are padded the same way: save05 gets a name ending in 030405.
        const QString name = QStringLiteral("save%1").arg(i, 2, 10, QLatin1Char('0'));
        profile.librarySave("World", name, "V 1.4 (b8)", at(2024, 1, 2, 3, 4, i));
        lines.append(QStringLiteral("%1 → 7DTDSaves_V1.4_20240102_0304%2")
                         .arg(name)
                         .arg(i, 2, 10, QLatin1Char('0')));
    }
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    window.show();
    dialogs.checkItems(kRenameLater);
    load(window, profile.config, profile.library);
    QVERIFY(settle(window));
    QCOMPARE(dialogs.prompts.size(), 1);
    // A copy, because a second prompt is added to the list further down, which could leave a
    // reference dangling.
    const Prompt offer = dialogs.prompts.at(0);
    QCOMPARE(offer.kind, PromptKind::CheckList);
    QCOMPARE(offer.title, QStringLiteral("存档库目录重命名"));
    // The renames are listed once, in the check list, not again in the text.
    QCOMPARE(
        offer.text,
        QStringLiteral("检测到 12 个存档目录未按标准格式命名。\n勾选的存档将按 main.ttw 的版本和"
                       "保存时间重命名为 7DTDSaves_<版本>_<时间戳>，未勾选的保持原名："));
    // Each folder can be left out; all are checked to begin with.
    QCOMPARE(offer.items, lines);
    QCOMPARE(offer.checked, QList<bool>(12, true));
    QCOMPARE(offer.buttons, QStringList({kRenameChosen, "不再询问此存档库", kRenameLater}));
    QCOMPARE(offer.defaultButton, kRenameChosen);
    QVERIFY(UiFixtures::savePanel(window)->renameOfferWasDeclined());
    QCOMPARE(rowCount(saveTable(window)), 12);
    QVERIFY(QFileInfo::exists(profile.config.saveLibraryRoot + "/World/save01"));

    // Further refreshes do not ask again.
    window.refreshViews();
    refreshSaves(window);
    QVERIFY(settle(window));
    QCOMPARE(dialogs.prompts.size(), 1);

    // A cancelled settings dialog keeps the refusal.
    QTimer::singleShot(0, [] {
        // The settings dialog is modal, so its closing is scheduled before openSettings() is
        // called. The timer fires in the dialog's event loop and finds it as the active modal
        // widget.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->reject();
    });
    window.openSettings();
    refreshSaves(window);
    QVERIFY(settle(window));
    QCOMPARE(dialogs.prompts.size(), 1);
    QVERIFY(UiFixtures::savePanel(window)->renameOfferWasDeclined());

    // Accepting the settings dialog clears the refusal: the offer comes back.
    dialogs.checkItems(kRenameLater);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->accept();
    });
    // The test calls no refresh this time: accepting the dialog leads to the new offer by itself,
    // which is why the answer was queued beforehand.
    window.openSettings();
    QVERIFY(settle(window));
    QCOMPARE(dialogs.prompts.size(), 2);
    QCOMPARE(dialogs.prompts.at(1).title, QStringLiteral("存档库目录重命名"));
    QVERIFY(settle(window));
}

namespace {

// Lists one library save with a non-standard name; the window is not shown yet, so nothing is
// asked. Once it is, the renaming offer names the save kStandardName.
void loadWithPendingRename(MainWindow& window, Profile& profile) {
    // The time gives the digits of kStandardName: 2024-01-02 03:04:05 becomes 20240102_030405. The
    // save has to exist before the load lists it.
    profile.librarySave("World", "plain", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 5));
    QCoreApplication::processEvents();
    load(window, profile.config, profile.library);
}
const QString kStandardName = QStringLiteral("7DTDSaves_V1.4_20240102_030405");

} // namespace

void TestTables::renameOfferWaitsForRunningTask() {
    Profile profile;
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    loadWithPendingRename(window, profile);

    QVERIFY(dialogs.prompts.isEmpty()); // not before the window is shown

    BlockingTask task;
    // The task stays unfinished until task.finish(), so the window is busy through all checks in
    // between.
    window.runTask(QStringLiteral("复制存档"), task.body(), {});
    window.show();
    window.refreshViews();
    QTRY_VERIFY(!UiFixtures::savePanel(window)->isScanning());
    // An offer put off to the event loop would come up here, so the prompt list is checked after
    // it.
    QCoreApplication::processEvents();
    QVERIFY(dialogs.prompts.isEmpty());
    QCOMPARE(rowCount(saveTable(window)), 1);
    // Holding back is no refusal: counted as one, it would keep the offer from coming after the
    // task.
    QVERIFY(!UiFixtures::savePanel(window)->renameOfferWasDeclined());

    // The end of the task lets the offer come by itself.
    dialogs.checkItems(kRenameChosen);
    // The answer is queued before this call, since the offer opens without a further action of the
    // test.
    task.finish();
    UI_WAIT_IDLE(window);
    QCOMPARE(dialogs.prompts.size(), 1);
    QCOMPARE(dialogs.prompts.at(0).title, QStringLiteral("存档库目录重命名"));
    QVERIFY(QFileInfo::exists(profile.config.saveLibraryRoot + "/World/" + kStandardName));
}

// A refresh from inside the open question (for example the reaction to a game version in the
// log) neither asks a second time nor renames the folders twice.
void TestTables::refreshWhileRenameQuestionIsOpen() {
    Profile profile;
    ReenteringDialogs dialogs;
    MainWindow window(&dialogs);
    loadWithPendingRename(window, profile);

    dialogs.title = QStringLiteral("存档库目录重命名");
    // The refresh runs while the offer is open and before its answer is given. The folder still
    // has its old name, so the save would qualify for the offer again.
    dialogs.during = [&window] { UiFixtures::savePanel(window)->refreshSaveTable(QString()); };
    dialogs.checkItems(kRenameChosen);
    window.show();
    QVERIFY(settle(window));
    QVERIFY2(dialogs.done(), qPrintable(dialogs.problems()));
    QCOMPARE(dialogs.prompts.size(), 1);
    QVERIFY(QFileInfo::exists(profile.config.saveLibraryRoot + "/World/" + kStandardName));
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("已将 1 个存档目录重命名为 7DTDSaves_<版本>_<时间戳>。"));
    QCOMPARE(rowCount(saveTable(window)), 1);
    // The table ends with the state after the rename, not with the listing that the refresh began
    // while the old name was still in place.
    QCOMPARE(cell(saveTable(window), 0, 1), kStandardName);
}

void TestTables::renameMovesAssignments() {
    Profile profile;
    profile.library.versions = {
        version(QStringLiteral("v1.3"), QStringLiteral("V1.3"), profile.gameDir("A"))};
    profile.librarySave("World", "mine", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 5));
    // The name has a version but no time stamp, so it counts as non-standard and is renamed too.
    // Both saves have one time, and so both ask for the same new name.
    profile.librarySave("World", "7DTDSaves_V1.4", "V 1.4 (b8)", at(2024, 1, 2, 3, 4, 5));
    profile.library.saveVersionOverrides.insert(saveOverrideKey("World", "mine"),
                                                QStringLiteral("v1.3"));
    ScriptedDialogs dialogs;
    MainWindow window(&dialogs);
    window.show();
    dialogs.checkItems(kRenameChosen);
    load(window, profile.config, profile.library);
    QVERIFY(settle(window));
    const QString lib = profile.config.saveLibraryRoot + "/World/";
    // Same time stamp in one world: the second gets "_2".
    QVERIFY(QFileInfo(lib + "7DTDSaves_V1.4_20240102_030405").isDir());
    QVERIFY(QFileInfo(lib + "7DTDSaves_V1.4_20240102_030405_2").isDir());
    QVERIFY(!QFileInfo::exists(lib + "mine"));
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("已将 2 个存档目录重命名为 7DTDSaves_<版本>_<时间戳>。"));

    // Read back from disk, so the check covers what was stored and not just the window's state.
    const VersionLibrary saved = loadLibrary(profile.library.root);
    // Name order: "7DTDSaves_V1.4" comes before "mine", so "mine" got the "_2".
    QCOMPARE(saved.saveVersionOverrides.keys(),
             QStringList{QStringLiteral("World/7DTDSaves_V1.4_20240102_030405_2")});
    // The hand-assigned version follows its save to the new name.
    int manual = 0;
    // Both saves have the same time, so the test counts the rows with the assigned version instead
    // of relying on their order. The other save is V 1.4 and finds no version.
    for (int row = 0; row < rowCount(saveTable(window)); ++row)
        manual += cell(saveTable(window), row, 5) == QStringLiteral("V1.3（手动）");
    QCOMPARE(manual, 1);
}

void TestTables::renameFailureKeepsMovedAssignments() {
    Profile profile;
    profile.library.versions = {
        version(QStringLiteral("v1.4"), QStringLiteral("V1.4"), profile.gameDir("A"))};
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("s%1").arg(i);
        profile.librarySave("World", name, "V 1.4 (b8)", at(2024, 1, 2, 3, 4, i));
        profile.library.saveVersionOverrides.insert(saveOverrideKey("World", name),
                                                    QStringLiteral("v1.4"));
    }
    ScriptedDialogs dialogs;
    Workspace state(profile.config, profile.library);
    MainWindow window(&state, &dialogs);
    QVERIFY(settle(window)); // listed without asking: the window is not shown yet
    // Two answers in order: accept the offer as it stands, then close the warning about the
    // failure.
    dialogs.checkItems(kRenameChosen).warning();
    // The second rename fails with EACCES, so s1 has its new name while s2 and s3 keep theirs. The
    // fault is set right before the window is shown, which starts the offer.
    setFsFault(FsOp::Rename, 2, EACCES);
    window.show();
    QVERIFY(settle(window));
    // Cleared before the library is read back, so that the injected fault does not reach the
    // checks or the next test.
    clearFsFaults();

    // The message writes its paths with forward slashes, so the expected text is built from the
    // converted root.
    const QString world = QDir::fromNativeSeparators(profile.config.saveLibraryRoot) + "/World/";
    QCOMPARE(dialogs.prompts.size(), 2);
    QCOMPARE(dialogs.prompts[1].kind, PromptKind::Warning);
    QCOMPARE(dialogs.prompts[1].title, QStringLiteral("存档库重命名失败"));
    QCOMPARE(dialogs.prompts[1].text, QStringLiteral("重命名失败：") + world +
                                          QStringLiteral("s2 → ") + world +
                                          QStringLiteral("7DTDSaves_V1.4_20240102_030402"));
    // The rename made before the failure is not undone, so its assignment has to go by the new
    // name below.
    QVERIFY(QFileInfo(world + "7DTDSaves_V1.4_20240102_030401").isDir());
    QVERIFY(QFileInfo(world + "s2").isDir());
    QVERIFY(QFileInfo(world + "s3").isDir());

    // The save renamed before the failure keeps its assignment, in memory and on disk.
    const QMap<QString, QString> expected = {
        {QStringLiteral("World/7DTDSaves_V1.4_20240102_030401"), QStringLiteral("v1.4")},
        {QStringLiteral("World/s2"), QStringLiteral("v1.4")},
        {QStringLiteral("World/s3"), QStringLiteral("v1.4")},
    };
    QCOMPARE(state.library().saveVersionOverrides, expected);
    QCOMPARE(loadLibrary(profile.library.root).saveVersionOverrides, expected);
    // The success message begins with 已将; it must not appear after a run that stopped halfway.
    QVERIFY(!window.statusBar()->currentMessage().startsWith(QStringLiteral("已将")));
}

QUILL_TEST_MAIN_GUI(TestTables)
#include "test_tables.moc"
