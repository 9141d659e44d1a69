// The two table models on their own, under QAbstractItemModelTester: a reload tells views about
// exactly the rows that were inserted, removed, changed or moved, never resets them, and keeps
// persistent indexes (a view's selection and current row) on their records.

#include "quilltest.h"
#include "ui/RecordTableView.h"
#include "ui/SaveTableModel.h"
#include "ui/VersionTableModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QRandomGenerator>

#include <memory>

namespace {

// Every signal a view acts on, as "insert 1-2", "remove 0-0", "change 3-4", "layout", "reset".
class SignalLog : public QObject {
public:
    // Each connection uses the log as its context object and ends with it. The log hears just what
    // the model tells after this point, so the tests fill the model first and create the log
    // afterwards.
    explicit SignalLog(QAbstractItemModel* model) {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { add("insert", first, last); });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { add("remove", first, last); });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this, model](const QModelIndex& from, const QModelIndex& to) {
                    // A changed row is changed in every column.
                    const bool whole =
                        from.column() == 0 && to.column() == model->columnCount() - 1;
                    // No expected list contains "partial change", so a notification that leaves
                    // out a column fails the comparison and shows its row range.
                    add(whole ? "change" : "partial change", from.row(), to.row());
                });
        connect(model, &QAbstractItemModel::layoutChanged, this,
                [this] { entries.append(QStringLiteral("layout")); });
        connect(model, &QAbstractItemModel::modelReset, this,
                [this] { entries.append(QStringLiteral("reset")); });
    }
    // Hands over the entries and leaves an empty list behind, so each check sees just the signals
    // sent since the previous take().
    QStringList take() { return std::exchange(entries, {}); }

private:
    void add(const char* what, int first, int last) {
        entries.append(QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last));
    }
    QStringList entries;
};

// A library from a short description: "a b* c=V2.0" is three versions with the ids a, b and c,
// b the base, c labelled V2.0 (the others V1.<letter's place>).
VersionLibrary libraryOf(const QString& description) {
    VersionLibrary library;
    for (QString item : description.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The star is looked for at the very end and cut off before the item is split, so
        // "a=V1.4*" gives the base a with the label V1.4.
        const bool base = item.endsWith(QLatin1Char('*'));
        if (base)
            item.chop(1);
        VersionInfo version;
        version.id = item.section(QLatin1Char('='), 0, 0);
        // Everything after the first "=" is the label. Without one the letter counts from zero:
        // "a" gives V1.0 and "c" gives V1.2.
        version.label = item.contains(QLatin1Char('='))
                            ? item.section(QLatin1Char('='), 1)
                            : QStringLiteral("V1.%1").arg(version.id.at(0).unicode() - 'a');
        version.path = QStringLiteral("/versions/") + version.id;
        version.exists = true;
        library.versions.append(version);
        if (base)
            library.baseVersionId = version.id;
    }
    return library;
}

// Rows as "id:label:base column".
QStringList versionRows(const QAbstractItemModel& model) {
    // The id comes from Qt::UserRole of the label cell, the other parts from display text. A plain
    // base a reads "a:V1.0:基准"; a version that is not the base ends in the colon.
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row, VersionTableModel::Label).data(Qt::UserRole).toString() +
                    QLatin1Char(':') +
                    model.index(row, VersionTableModel::Label).data().toString() +
                    QLatin1Char(':') + model.index(row, VersionTableModel::Base).data().toString());
    return rows;
}

// Builds the same lines straight from the library, so the model is checked against its input and
// not against an earlier state of its own.
QStringList expectedRows(const VersionLibrary& library) {
    QStringList rows;
    for (const VersionInfo& version : library.versions)
        rows.append(version.id + QLatin1Char(':') + version.label + QLatin1Char(':') +
                    (version.id == library.baseVersionId ? QStringLiteral("基准") : QString()));
    return rows;
}

// The saves share one time, so the row order the tests expect is that of the list. Their root
// /library is what the last step of saveRowsFollowTheLibrary passes as the game's folder.
SaveInfo save(const QString& world, const QString& name, const QString& version) {
    SaveInfo info;
    info.worldName = world;
    info.saveName = name;
    info.rootPath = QStringLiteral("/library");
    info.savePath = QStringLiteral("/library/%1/%2").arg(world, name);
    info.lastSavedVersion = version;
    info.lastModified = QDateTime(QDate(2025, 1, 1), QTime(12, 0));
    return info;
}

QStringList column(const QAbstractItemModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.index(row, column).data().toString());
    return texts;
}

} // namespace

class TestTableModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versionReload_data();
    void versionReload();
    void persistentIndexesFollowTheirRecords();
    void exclusiveBytesChangeTheirRows();
    void saveRowsFollowTheLibrary();
    void randomListsKeepTheModelConsistent();
};

// Each row gives two descriptions for libraryOf() and the exact signals in order. The row numbers
// of a signal count in the list as it stands when that signal is sent, not in the list before the
// reload.
void TestTableModels::versionReload_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("signals");

    QTest::newRow("nothing changed") << "a* b c"
                                     << "a* b c" << QStringList{};
    QTest::newRow("from empty") << ""
                                << "a b" << QStringList{"insert 0-1"};
    QTest::newRow("to empty") << "a b"
                              << "" << QStringList{"remove 0-1"};
    QTest::newRow("appended") << "a b"
                              << "a b c" << QStringList{"insert 2-2"};
    QTest::newRow("prepended") << "a b"
                               << "c a b" << QStringList{"insert 0-0"};
    QTest::newRow("two in the middle") << "a b"
                                       << "a c d b" << QStringList{"insert 1-2"};
    QTest::newRow("first removed") << "a b c"
                                   << "b c" << QStringList{"remove 0-0"};
    // From the end, so that each range still names the rows it removes.
    QTest::newRow("removed in runs")
        << "a b c d e"
        << "b d" << QStringList{"remove 4-4", "remove 2-2", "remove 0-0"};
    QTest::newRow("label changed") << "a b c"
                                   << "a b=V9.9 c" << QStringList{"change 1-1"};
    QTest::newRow("neighbours changed") << "a b c d"
                                        << "a b=V8.0 c=V9.0 d" << QStringList{"change 1-2"};
    // a loses the base mark and b gets it. Both rows change though neither version was altered,
    // since the mark comes from the library's base id.
    QTest::newRow("new base") << "a* b c"
                              << "a b* c" << QStringList{"change 0-1"};
    QTest::newRow("order changed") << "a b c"
                                   << "c a b" << QStringList{"layout"};
    // Removal comes first, so the model is empty for a moment and the new rows go in at 0-1.
    QTest::newRow("all replaced") << "a b"
                                  << "c d" << QStringList{"remove 0-1", "insert 0-1"};
    // Removing b leaves "a c", inserting x at 1 gives "a x c", and the new label of c is then told
    // at its final row 2.
    QTest::newRow("removed, added and changed")
        << "a b c"
        << "a x c=V7.0" << QStringList{"remove 1-1", "insert 1-1", "change 2-2"};
    QTest::newRow("moved and changed") << "a b c"
                                       << "b=V5.0 a c" << QStringList{"layout", "change 0-0"};
}

void TestTableModels::versionReload() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, signals);
    VersionTableModel model;
    // Attached to the empty model, so the first reload is checked too. A broken model rule is
    // reported as a failure of the running test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reload(libraryOf(before));
    QCOMPARE(versionRows(model), expectedRows(libraryOf(before)));

    SignalLog log(&model);
    const KeyedTableModel::RowChanges changes = model.reload(libraryOf(after));
    QCOMPARE(log.take(), signals);
    // The returned summary has to agree with the signals: any() is false just when nothing was
    // told.
    QCOMPARE(changes.any(), !signals.isEmpty());
    QCOMPARE(versionRows(model), expectedRows(libraryOf(after)));
}

void TestTableModels::persistentIndexesFollowTheirRecords() {
    VersionTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reload(libraryOf("a b c"));
    const QPersistentModelIndex b(model.index(1, VersionTableModel::Path));
    const QPersistentModelIndex c(model.index(2, VersionTableModel::Label));

    // x goes in at row 0 and b gets a new label in the same reload. b moves from 1 to 2, and its
    // index must survive both.
    model.reload(libraryOf("x a b=V4.0 c"));
    QCOMPARE(b.row(), 2);
    QCOMPARE(b.column(), int(VersionTableModel::Path));
    QCOMPARE(b.data().toString(), QStringLiteral("/versions/b"));
    model.reload(libraryOf("c b=V4.0 x a"));
    QCOMPARE(b.row(), 1);
    QCOMPARE(c.row(), 0);
    QCOMPARE(c.data().toString(), QStringLiteral("V1.2"));
    // Removing the record ends its index; it must not slide to x, the row that now stands in b's
    // place.
    model.reload(libraryOf("c x a"));
    QVERIFY(!b.isValid());
    QCOMPARE(c.row(), 0);
    QCOMPARE(model.rowOfId(QStringLiteral("a")), 2);
    QCOMPARE(model.versionAt(1)->id, QStringLiteral("x"));
}

// The usage figures arrive apart from the library: only the rows whose figures differ change.
void TestTableModels::exclusiveBytesChangeTheirRows() {
    VersionTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    VersionLibrary library = libraryOf("a* b c");
    library.versions[2].exists = false;
    model.reload(library);
    SignalLog log(&model);
    // Figures are looked up by path. Just b has one: 2048 bytes are shown as "2.0 KB", and the
    // rows of a and c stay untouched.
    model.reload(library, {{QStringLiteral("/versions/b"), 2048}});
    QCOMPARE(log.take(), QStringList{"change 1-1"});
    QCOMPARE(model.index(1, VersionTableModel::Exclusive).data().toString(),
             QStringLiteral("2.0 KB"));
    // A missing folder has no figure of its own, whatever the scan said.
    model.reload(library,
                 {{QStringLiteral("/versions/b"), 2048}, {QStringLiteral("/versions/c"), 1}});
    // b has the figure it had before and c goes on showing "-", so no row differs and no signal is
    // sent.
    QCOMPARE(log.take(), QStringList{});
    QCOMPARE(model.index(2, VersionTableModel::Exclusive).data().toString(), QStringLiteral("-"));
}

void TestTableModels::saveRowsFollowTheLibrary() {
    SaveTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    VersionLibrary library = libraryOf("a=V1.4* b=V1.3");
    // Saves match without regard to the build number: b8 and b9 both find the label V1.4, while
    // V1.2 finds nothing.
    QList<SaveInfo> saves{save("W", "s1", "V1.4 (b8)"), save("W", "s2", "V1.3 (b1)"),
                          save("W", "s3", "V1.2 (b1)"), save("W", "s4", "V1.4 (b9)")};
    model.reload(saves, library, QStringLiteral("/game/Saves"));
    QCOMPARE(column(model, SaveTableModel::Match), (QStringList{"V1.4", "V1.3", "无匹配", "V1.4"}));
    QCOMPARE(column(model, SaveTableModel::Source), QStringList(4, QStringLiteral("存档库")));

    SignalLog log(&model);
    // Sizes measured, or the same list read again: nothing to tell.
    library.versions[0].logicalBytes = 5;
    QList<SaveInfo> again = saves;
    // Implicit sharing would leave both lists on the same storage. The separate copy makes sure
    // that equal contents are enough to keep the model quiet.
    again.detach();
    model.reload(again, library, QStringLiteral("/game/Saves"));
    QCOMPARE(log.take(), QStringList{});

    // A detected version: only the saves of that version are shown otherwise.
    library.versions[1].detectedVersion = QStringLiteral("V1.2 (b1)");
    model.reload(saves, library, QStringLiteral("/game/Saves"));
    // The detected version now decides for b instead of its label: s2 (V1.3) loses its match and
    // s3 (V1.2) gains one. Rows 1 and 2 are neighbours, so one range covers them.
    QCOMPARE(log.take(), (QStringList{"change 1-2"}));
    QCOMPARE(column(model, SaveTableModel::Match),
             (QStringList{"V1.4", "无匹配", "V1.3（V1.2 (b1)）", "V1.4"}));
    QCOMPARE(column(model, SaveTableModel::Status),
             (QStringList{"可启动", "无匹配版本", "可启动", "可启动"}));
    // The sort keys go with the texts: no match sorts first, V1.3 before V1.4.
    const auto matchOrder = [&](int row) {
        // toLongLong() would give 0 for a missing sort key, which neither check below accepts.
        return model.index(row, SaveTableModel::Match).data(RecordTableView::SortRole).toLongLong();
    };
    QCOMPARE(matchOrder(1), -1);
    QVERIFY(matchOrder(2) > 0 && matchOrder(2) < matchOrder(0));

    // A hand-made assignment marks its save only.
    library.saveVersionOverrides.insert(QStringLiteral("W/s4"), QStringLiteral("b"));
    // The assignment's key is world and save name, its value a version id. s4 is shown with b
    // although its own V1.4 would match a.
    model.reload(saves, library, QStringLiteral("/game/Saves"));
    QCOMPARE(log.take(), QStringList{"change 3-3"});
    QCOMPARE(model.index(3, SaveTableModel::Match).data().toString(),
             QStringLiteral("V1.3（V1.2 (b1)）（手动）"));

    // A save played again comes first; one deleted goes; a new one arrives.
    saves = {save("W", "s3", "V1.2 (b1)"), save("W", "s1", "V1.4 (b8)"),
             save("W", "s4", "V1.4 (b9)"), save("W", "s5", "V1.4 (b9)")};
    const QPersistentModelIndex s4(model.index(3, SaveTableModel::World));
    model.reload(saves, library, QStringLiteral("/game/Saves"));
    // s2 goes first, leaving s1 s3 s4. The layout change makes that s3 s1 s4, and s5 goes in at
    // row 3. The index on s4 moves from 3 to 2 with the removal.
    QCOMPARE(log.take(), (QStringList{"remove 1-1", "layout", "insert 3-3"}));
    QCOMPARE(column(model, SaveTableModel::Save), (QStringList{"s3", "s1", "s4", "s5"}));
    QCOMPARE(s4.row(), 2);
    QCOMPARE(model.rowOfKey(saveKey(saves.at(3))), 3);
    QCOMPARE(model.saveAt(0)->saveName, QStringLiteral("s3"));

    // The game's own folder: the source column of every row changes.
    model.reload(saves, library, QStringLiteral("/library"));
    // The saves' own root is now the game's folder, so one column differs in all four rows and a
    // single range tells it.
    QCOMPARE(log.take(), QStringList{"change 0-3"});
    QCOMPARE(column(model, SaveTableModel::Source), QStringList(4, QStringLiteral("游戏存档")));
}

// Lists changed at random (removals, insertions, moves, changes at once), always checked by the
// tester and against the list itself.
void TestTableModels::randomListsKeepTheModelConsistent() {
    SaveTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    VersionLibrary library = libraryOf("a=V1.4* b=V1.3");
    // The fixed seed gives the same lists in every run, so a failure can be repeated.
    QRandomGenerator random(23);
    QList<SaveInfo> saves;
    // Counts the saves made over all rounds. Names come from it, so s0, s1 and so on are used once
    // and no two rows share a key.
    int made = 0;
    for (int round = 0; round < 200; ++round) {
        // Now and then the same list with other matches.
        if (round % 5 == 4) {
            // Switches b's detected version between V1.4 and empty: set in round 4, cleared in
            // round 9, and so on. The saves stay as they are; those with V1.3 lose or regain their
            // match.
            library.versions[1].detectedVersion =
                library.versions[1].detectedVersion.isEmpty() ? QStringLiteral("V1.4") : QString();
        } else {
            QList<SaveInfo> next;
            for (const SaveInfo& kept : saves) {
                // Twenty equal outcomes: 0 removes the save, 1 switches its version between V1.4
                // and V1.3, the other eighteen keep it as it is.
                const int dice = random.bounded(20);
                if (dice == 0)
                    continue; // removed
                next.append(kept);
                if (dice == 1)
                    next.last().lastSavedVersion =
                        next.last().lastSavedVersion == "V1.4" ? QStringLiteral("V1.3") : "V1.4";
            }
            if (random.bounded(4) == 0 && next.size() > 1)
                next.move(random.bounded(int(next.size())), random.bounded(int(next.size())));
            // Adds up to 3 saves, or up to 39 in a round divisible by 7, so long runs are covered
            // as well. The place is drawn from 0 to size inclusive: appending is possible, and an
            // empty list gives 0.
            for (int added = int(random.bounded(round % 7 == 0 ? 40 : 4)); added > 0;
                 --added, ++made)
                next.insert(random.bounded(int(next.size()) + 1),
                            save(QStringLiteral("W%1").arg(made % 5),
                                 QStringLiteral("s%1").arg(made),
                                 made % 2 ? QStringLiteral("V1.4") : QStringLiteral("V1.3")));
            saves = next;
        }
        const KeyedTableModel::RowChanges changes =
            model.reload(saves, library, QStringLiteral("/game"));
        QVERIFY(!changes.reset);
        // Checked before the loop, which dereferences saveAt() for each row of the list.
        QCOMPARE(model.rowCount(), saves.size());
        for (int row = 0; row < saves.size(); ++row) {
            QCOMPARE(model.saveAt(row)->saveName, saves.at(row).saveName);
            QCOMPARE(model.index(row, SaveTableModel::LastSaved).data().toString(),
                     saves.at(row).lastSavedVersion);
            // V1.4 saves find a in either state. V1.3 saves find b by its label while nothing is
            // detected, and nothing once b counts as V1.4. The last character rebuilds the label:
            // "V1.3" gives "V1." and "3".
            QCOMPARE(model.index(row, SaveTableModel::Match).data().toString(),
                     saves.at(row).lastSavedVersion == QStringLiteral("V1.4") ||
                             library.versions[1].detectedVersion.isEmpty()
                         ? QStringLiteral("V1.%1").arg(saves.at(row).lastSavedVersion.back())
                         : QStringLiteral("无匹配"));
        }
    }
}

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// after it; without that the program does not link.
QUILL_TEST_MAIN_CORE(TestTableModels)
#include "test_table_models.moc"
