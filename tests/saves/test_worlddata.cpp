/*
 * Checks how the world belonging to a save is located before the save is used: first among the
 * worlds of the game version and the game's GeneratedWorlds folder, then in several library
 * folders, and finally by asking the user. Setup builds a temporary tree in which the world is
 * missing, and the tests add worlds to it with makeWorld. ScriptedPrompts stands in for the
 * dialogs and records the calls. An empty source after success means that nothing has to be
 * copied, while a path names the world folder to install.
 */
#include "SaveFixtures.h"
#include "app/AppConfig.h"
#include "library/VersionLibrary.h"
#include "quilltest.h"
#include "saves/WorldData.h"

#include <QTemporaryDir>

using namespace SaveFixtures;

namespace {

// Answers the two questions from a script and records what was asked.
class ScriptedPrompts : public WorldPrompts {
public:
    // The answer to the question; false cancels, which is what a test gets unless it sets
    // something else.
    bool chooseFolder = false;
    // What the chooser returns; left empty, it means the chooser was cancelled.
    QString folder;
    // The counters add up over the calls made with one object, while the texts below keep the
    // latest call. A test that resolves several times can thus check the total at its end.
    int asked = 0;
    int chooserOpened = 0;
    QString askTitle, askText, chooserTitle, chooserStart;

    bool askForWorldFolder(const QString& title, const QString& text) override {
        ++asked;
        askTitle = title;
        askText = text;
        return chooseFolder;
    }
    QString chooseWorldFolder(const QString& title, const QString& startDir) override {
        ++chooserOpened;
        chooserTitle = title;
        chooserStart = startDir;
        return folder;
    }
};

// A folder is a world when it holds a regular file main.ttw. The header text carries no version
// number, as a world is recognised by the file being there.
void makeWorld(const QString& dir) {
    writeFile(dir + "/main.ttw", ttwHeader("World"));
}

// Results meant for display use the platform's separators, whereas the tests build paths with
// forward slashes, so expected values go through here.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Version root, game, game save directory and library below one temporary folder.
struct Setup {
    // Removes the whole tree when the Setup object goes out of scope, so tests and data rows do
    // not see each other's worlds.
    QTemporaryDir tmp;
    AppConfig config;
    VersionInfo version;
    SaveInfo save;

    // Game/Saves makes Game/GeneratedWorlds the game's world folder. The save sits in
    // Store/Lib/Root, one level below the library Store/Lib, so that the folders beside the root
    // and beside the library are different places.
    Setup() {
        const QString t = tmp.path();
        config.versionRoot = t + "/Versions";
        config.savesRoot = t + "/Game/Saves";
        config.saveLibraryRoot = t + "/Store/Lib";
        version.path = t + "/Versions/V1.4";
        // The folder for built-in worlds exists but is empty; no world is available until a test
        // creates one.
        QDir().mkpath(version.path + "/Data/Worlds");
        QDir().mkpath(config.savesRoot);
        save.worldName = "Pregen Land";
        save.saveName = "S";
        save.rootPath = native(t + "/Store/Lib/Root");
        save.savePath = native(t + "/Store/Lib/Root/Pregen Land/S");
        makeSave(save.savePath, "V1.4");
    }
    QString path(const QString& rel) const { return tmp.path() + "/" + rel; }
};

} // namespace

class TestWorldData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void generatedDir_data();
    void generatedDir();
    void availability();
    void libraryCandidates_data();
    void libraryCandidates();
    void resolveWithoutQuestion();
    void resolveNoWorldName();
    void resolveQuestionCancelled();
    void resolveChooser_data();
    void resolveChooser();
    void emptySavesRootOnlyBuiltIn();
};

// The result is the folder GeneratedWorlds beside the save directory. A blank setting gives an
// empty result instead of a path relative to the current directory.
void TestWorldData::generatedDir_data() {
    QTest::addColumn<QString>("savesRoot");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << "  "
                           << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("plain") << "/home/p/.local/7DaysToDie/Saves"
                           << "/home/p/.local/7DaysToDie/GeneratedWorlds";
    // The slash must be removed before going to the parent, or the result would end up inside
    // Saves.
    QTest::newRow("trailing") << "/home/p/7D/Saves/"
                              << "/home/p/7D/GeneratedWorlds";
    QTest::newRow("dots") << "/home/p/7D/x/../Saves"
                          << "/home/p/7D/GeneratedWorlds";
}

void TestWorldData::generatedDir() {
    QFETCH(QString, savesRoot);
    QFETCH(QString, expected);
    // Drive-relative on Windows: the absolute form of the expected folder gets the drive too.
    QCOMPARE(generatedWorldsDir(savesRoot),
             expected.isEmpty() ? QString() : QFileInfo(expected).absoluteFilePath());
}

void TestWorldData::availability() {
    Setup s;
    const QString w = s.save.worldName;
    QVERIFY(!isWorldAvailable(s.version, QString(), s.config.savesRoot));
    QVERIFY(!isWorldAvailable(s.version, w, s.config.savesRoot));
    // A directory named main.ttw does not make a world, matching the rule for saves.
    QVERIFY(QDir().mkpath(s.path("Game/GeneratedWorlds/" + w + "/main.ttw"))); // not a file
    QVERIFY(!isWorldAvailable(s.version, w, s.config.savesRoot));
    makeWorld(s.path("Game/GeneratedWorlds/Other"));
    QVERIFY(isWorldAvailable(s.version, "Other", s.config.savesRoot));
    // The faulty folder in GeneratedWorlds is still there, so the success that follows can only
    // come from the version's own Data/Worlds.
    makeWorld(s.version.path + "/Data/Worlds/" + w);
    QVERIFY(isWorldAvailable(s.version, w, s.config.savesRoot));
}

// Rows go from the nearest folder to the farthest: in the save's root, beside that root, beside
// the library, and in the version root.
void TestWorldData::libraryCandidates_data() {
    QTest::addColumn<QStringList>("worlds"); // folders (below the temporary folder) holding it
    QTest::addColumn<QString>("found");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("beside the saves")
        << QStringList{"Store/Lib/Root/GeneratedWorlds"} << "Store/Lib/Root/GeneratedWorlds";
    QTest::newRow("next to root") << QStringList{"Store/Lib/GeneratedWorlds"}
                                  << "Store/Lib/GeneratedWorlds";
    QTest::newRow("next to library")
        << QStringList{"Store/GeneratedWorlds"} << "Store/GeneratedWorlds";
    QTest::newRow("version root") << QStringList{"Versions/GeneratedWorlds"}
                                  << "Versions/GeneratedWorlds";
    // Three candidates hold the world, listed here in reverse, and the one in the save's root must
    // win.
    QTest::newRow("order") << QStringList{"Versions/GeneratedWorlds", "Store/GeneratedWorlds",
                                          "Store/Lib/Root/GeneratedWorlds"}
                           << "Store/Lib/Root/GeneratedWorlds";
}

void TestWorldData::libraryCandidates() {
    QFETCH(QStringList, worlds);
    QFETCH(QString, found);
    Setup s;
    for (const QString& folder : worlds)
        makeWorld(s.path(folder + "/" + s.save.worldName));
    // The nearest GeneratedWorlds folder now exists in each row but without the wanted world. The
    // search must look for the world itself and move on to the next candidate.
    QVERIFY(QDir().mkpath(s.path("Store/Lib/Root/GeneratedWorlds/Wrong")));
    const QString expected = found.isEmpty() ? QString() : native(s.path(found) + "/Pregen Land");
    QCOMPARE(findLibraryWorld(s.save, s.config), expected);

    // With an empty name the joined path would be the GeneratedWorlds folder itself, so the lookup
    // must return nothing.
    SaveInfo nameless = s.save;
    nameless.worldName.clear();
    QVERIFY(findLibraryWorld(nameless, s.config).isEmpty());
}

// Runs three calls on one tree, with the library world present throughout. What changes is whether
// the game can already reach the world, which decides if a source is returned.
void TestWorldData::resolveWithoutQuestion() {
    Setup s;
    ScriptedPrompts prompts;
    QString source = "stale";

    // A library world is found without asking.
    makeWorld(s.path("Store/Lib/Root/GeneratedWorlds/Pregen Land"));
    QCOMPARE(resolveWorldData(s.save, s.version, s.config, &prompts, &source),
             WorkStatus::success());
    QCOMPARE(source, native(s.path("Store/Lib/Root/GeneratedWorlds/Pregen Land")));

    // Already among the game's generated worlds: nothing to install.
    makeWorld(s.path("Game/GeneratedWorlds/Pregen Land"));
    QCOMPARE(resolveWorldData(s.save, s.version, s.config, &prompts, &source),
             WorkStatus::success());
    // The variable still held the library path from the first call, so being empty shows that it
    // was reset.
    QVERIFY(source.isEmpty());

    // Shipped with the version: never copied, even though the library has one.
    QVERIFY(QDir(s.path("Game/GeneratedWorlds")).removeRecursively());
    makeWorld(s.version.path + "/Data/Worlds/Pregen Land");
    source = "stale";
    QCOMPARE(resolveWorldData(s.save, s.version, s.config, &prompts, &source),
             WorkStatus::success());
    QVERIFY(source.isEmpty());
    // Covers the three calls above, as the counter is not reset in between.
    QCOMPARE(prompts.asked, 0);
}

// A save without a world name is a failure with a message, not a cancel. Asking would be
// pointless, as there is no name to look for.
void TestWorldData::resolveNoWorldName() {
    Setup s;
    ScriptedPrompts prompts;
    s.save.worldName.clear();
    QString source = "stale";
    QCOMPARE(resolveWorldData(s.save, s.version, s.config, &prompts, &source),
             WorkStatus::failure(QStringLiteral("无法确定存档所在世界。")));
    QVERIFY(source.isEmpty());
    QCOMPARE(prompts.asked, 0);
}

void TestWorldData::resolveQuestionCancelled() {
    Setup s;
    ScriptedPrompts prompts;
    QString source;
    // Cancel is a status of its own, distinct from failure, so that a caller can stop without
    // showing an error.
    QCOMPARE(resolveWorldData(s.save, s.version, s.config, &prompts, &source),
             WorkStatus::cancel());
    QCOMPARE(prompts.asked, 1);
    QCOMPARE(prompts.chooserOpened, 0);
    QCOMPARE(prompts.askTitle, QStringLiteral("缺少世界数据"));
    // The text names both places the game looks in, then the recommended library folder. That is
    // the first candidate of findLibraryWorld, so a world placed there is found on the next
    // attempt.
    QCOMPARE(prompts.askText,
             QStringLiteral("存档所在世界“Pregen Land”不存在。\n\n游戏会在以下位置查找世界：\n· "
                            "内置世界：%1\n· 用户世界：%2\n\n自定义世界还需要 GeneratedWorlds "
                            "世界数据。\n建议把世界目录放到存档库：\n%3\n\n也可以临时选择一个包含 "
                            "main.ttw 的世界目录。")
                 .arg(native(s.version.path + "/Data/Worlds/Pregen Land"),
                      native(s.path("Game/GeneratedWorlds/Pregen Land")),
                      native(s.path("Store/Lib/Root/GeneratedWorlds/Pregen Land"))));

    // Without a root the library is suggested; without prompts the question counts as cancelled.
    s.save.rootPath.clear();
    QCOMPARE(resolveWorldData(s.save, s.version, s.config, &prompts, &source),
             WorkStatus::cancel());
    QVERIFY(prompts.askText.contains(native(s.path("Store/Lib/GeneratedWorlds/Pregen Land"))));
    // A null prompts pointer is allowed and must not be called through.
    QCOMPARE(resolveWorldData(s.save, s.version, s.config, nullptr, &source), WorkStatus::cancel());
}

// The chooser accepts either the world folder itself, whatever its name, or a folder containing
// one named like the save's world.
void TestWorldData::resolveChooser_data() {
    QTest::addColumn<QString>("chosen"); // below the temporary folder; "" = chooser cancelled
    QTest::addColumn<bool>("rootless");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("result"); // the source, or the error's folder
    QTest::newRow("cancelled") << "" << false << false << "";
    QTest::newRow("world folder, other name")
        << "Elsewhere/Renamed" << false << true << "Elsewhere/Renamed";
    // This folder has no main.ttw of its own, so the result gains the world name:
    // Elsewhere/GeneratedWorlds becomes Elsewhere/GeneratedWorlds/Pregen Land.
    QTest::newRow("a GeneratedWorlds folder")
        << "Elsewhere/GeneratedWorlds" << true << true << "Elsewhere/GeneratedWorlds/Pregen Land";
    QTest::newRow("not a world") << "Elsewhere/Empty" << false << false << "Elsewhere/Empty";
}

void TestWorldData::resolveChooser() {
    QFETCH(QString, chosen);
    QFETCH(bool, rootless);
    QFETCH(bool, ok);
    QFETCH(QString, result);
    Setup s;
    makeWorld(s.path("Elsewhere/Renamed"));
    makeWorld(s.path("Elsewhere/GeneratedWorlds/Pregen Land"));
    // A subfolder with the right name but no main.ttw: the name alone must not be enough.
    QVERIFY(QDir().mkpath(s.path("Elsewhere/Empty/Pregen Land")));
    if (rootless)
        s.save.rootPath.clear();

    ScriptedPrompts prompts;
    prompts.chooseFolder = true;
    prompts.folder = chosen.isEmpty() ? QString() : s.path(chosen);
    QString source;
    const WorkStatus status = resolveWorldData(s.save, s.version, s.config, &prompts, &source);
    QCOMPARE(status.done(), ok);
    QCOMPARE(prompts.chooserOpened, 1);
    QCOMPARE(prompts.chooserTitle, QStringLiteral("选择世界目录（包含 main.ttw）"));
    // The chooser starts in the GeneratedWorlds folder of the save's root, which does not exist on
    // disk here, or in the library root when the save has no root.
    QCOMPARE(prompts.chooserStart, rootless ? native(s.config.saveLibraryRoot)
                                            : native(s.path("Store/Lib/Root/GeneratedWorlds")));
    if (ok) {
        QCOMPARE(source, native(s.path(result)));
    } else if (chosen.isEmpty()) {
        QCOMPARE(status, WorkStatus::cancel());
    } else {
        // The message names the folder as it was chosen, not the subfolder that was tried as well,
        // and without converting separators.
        QCOMPARE(status, WorkStatus::failure(
                             QStringLiteral("所选目录不是有效的世界目录（缺少 main.ttw）：%1")
                                 .arg(s.path(result))));
        QVERIFY(source.isEmpty());
    }
}

// With no save directory set, the game's generated worlds cannot be located. The world created in
// Game/GeneratedWorlds is therefore not seen, and just the version's built-in worlds count as
// available.
void TestWorldData::emptySavesRootOnlyBuiltIn() {
    Setup s;
    makeWorld(s.path("Game/GeneratedWorlds/Pregen Land"));
    makeWorld(s.path("Store/Lib/GeneratedWorlds/Pregen Land"));
    s.config.savesRoot.clear();
    QVERIFY(generatedWorldsDir(s.config.savesRoot).isEmpty());
    QVERIFY(!isWorldAvailable(s.version, "Pregen Land", s.config.savesRoot));
    // Found in the library: the launch flow then refuses, as there is nowhere to install it.
    QString source;
    ScriptedPrompts prompts;
    QVERIFY(resolveWorldData(s.save, s.version, s.config, &prompts, &source).done());
    // The library lookup does not depend on the save directory, so it still succeeds and the user
    // is not asked.
    QCOMPARE(source, native(s.path("Store/Lib/GeneratedWorlds/Pregen Land")));
}

QUILL_TEST_MAIN_CORE(TestWorldData)
#include "test_worlddata.moc"
