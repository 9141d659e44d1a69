// Busy files and programs running from a folder: the error kinds, the texts, and the stand-in
// game holding a file (on Windows without delete sharing, as the game holds its libraries).

#include "../standin/standin.h"
#include "fs/DiskOps.h"
#include "fs/FileUse.h"
#include "fs/HardLinks.h"
#include "fs/Paths.h"
#include "quilltest.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

class TestFileUse : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    static bool writeFile(const QString& path, const QByteArray& data) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(data) == data.size();
    }

    // A game folder with the stand-in running from it, holding Data/GameAssembly.dll; that file
    // is also hard-linked from beside the folder, as a deduplicated version's files are.
    struct Running {
        QString game;
        QString held;
        qint64 pid = 0;
        ~Running() { stopStandIn(pid); }
    };
    bool startHolder(const QString& name, Running* r) {
        r->game = tmp.filePath(name);
        r->held = r->game + QStringLiteral("/Data/GameAssembly.dll");
        StandInScript script;
        script.hold = QStringLiteral("Data/GameAssembly.dll");
        script.lingerMs = 60000;
        script.stepMs = 20;
        if (!installStandInGame(r->game, script) || !writeFile(r->held, "assembly"))
            return false;
        if (!createHardLink(tmp.filePath(name + QStringLiteral("-link.dll")), r->held))
            return false;
        r->pid = startStandIn(r->game, script);
        return r->pid > 0 && QFileInfo::exists(r->game + QStringLiteral("/standin.holding"));
    }

    static QString pids(const QList<RunningProgram>& programs) {
        QStringList out;
        for (const RunningProgram& p : programs)
            out.append(QStringLiteral("%1=%2").arg(p.name).arg(p.pid));
        return out.join(QLatin1Char(' '));
    }

private Q_SLOTS:
    void cleanup() { clearFsFaults(); }

    void errorKinds_data() {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("busy");
#ifdef Q_OS_WIN
        QTest::newRow("sharing violation") << quint32(ERROR_SHARING_VIOLATION) << true;
        QTest::newRow("lock violation") << quint32(ERROR_LOCK_VIOLATION) << true;
        QTest::newRow("mapped file") << quint32(ERROR_USER_MAPPED_FILE) << true;
        QTest::newRow("access denied, nobody holds it") << quint32(ERROR_ACCESS_DENIED) << false;
        QTest::newRow("missing") << quint32(ERROR_FILE_NOT_FOUND) << false;
#else
        QTest::newRow("text busy") << quint32(ETXTBSY) << true;
        QTest::newRow("busy") << quint32(EBUSY) << true;
        QTest::newRow("permission") << quint32(EACCES) << false;
        QTest::newRow("not permitted") << quint32(EPERM) << false;
        QTest::newRow("missing") << quint32(ENOENT) << false;
#endif
    }
    // Busy is what a caller may go on past; the text says another program holds the file, and
    // other failures keep the system's own text.
    void errorKinds() {
        QFETCH(quint32, code);
        QFETCH(bool, busy);
        const QString path = tmp.filePath(QStringLiteral("free.dll"));
        QVERIFY(writeFile(path, "x"));
        QCOMPARE(fileErrorKind(code, path) == FsErrorKind::Busy, busy);
        FsErrorKind kind = FsErrorKind::Other;
        const QString text = fileErrorText(path, code, &kind);
        QCOMPARE(kind == FsErrorKind::Busy, busy);
        if (busy)
            QCOMPARE(text, QStringLiteral("free.dll 正被另一个程序使用"));
        else
            QCOMPARE(text, systemErrorText(code));
    }

    // A busy file in link breaking: the link stays, no temporary is left, the kind says busy.
    // (The copy fails here: Windows retries a busy rename for a while.)
    void breakLinkBusyFault() {
        const QString a = tmp.filePath(QStringLiteral("fault-a.dll"));
        const QString b = tmp.filePath(QStringLiteral("fault-b.dll"));
        QVERIFY(writeFile(a, "shared") && createHardLink(b, a));
#ifdef Q_OS_WIN
        setFsFault(FsOp::Copy, 1, ERROR_SHARING_VIOLATION);
#else
        setFsFault(FsOp::Copy, 1, ETXTBSY);
#endif
        QString error;
        FsErrorKind kind = FsErrorKind::Other;
        QVERIFY(!breakHardLink(b, &error, &kind));
        QCOMPARE(kind, FsErrorKind::Busy);
        QCOMPARE(error, QStringLiteral("复制文件以解除链接失败：fault-b.dll 正被另一个程序使用"));
        FileIdentity id;
        QVERIFY(readFileIdentity(b, &id));
        QCOMPARE(id.linkCount, 2u);
        QCOMPARE(QDir(tmp.path()).entryList({QStringLiteral("fault-b.dll*")}, QDir::Files),
                 QStringList{QStringLiteral("fault-b.dll")});
    }

    // The stand-in game running from its folder is found there, and only there (not in a
    // sibling whose name starts alike, not in its parent's other folders).
    void runningFromFolder() {
        Running r;
        QVERIFY(startHolder(QStringLiteral("Game"), &r));
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("Game2"))));
        const QList<RunningProgram> found = programsRunningFrom(r.game);
        QCOMPARE(pids(found), QStringLiteral("7DaysToDie.exe=%1").arg(r.pid));
        QCOMPARE(QDir::fromNativeSeparators(found.first().path),
                 QDir::fromNativeSeparators(r.game + QStringLiteral("/7DaysToDie.exe")));
        QCOMPARE(pids(programsRunningFrom(r.game + QStringLiteral("/Data"))), QString());
        QCOMPARE(pids(programsRunningFrom(tmp.filePath(QStringLiteral("Game2")))), QString());
        QCOMPARE(programListText(found), QStringLiteral("7DaysToDie.exe（进程 %1）").arg(r.pid));
        stopStandIn(r.pid);
        QTRY_VERIFY_WITH_TIMEOUT(programsRunningFrom(r.game).isEmpty(), 10000);
        r.pid = 0;
    }

    // Breaking the link of the file the game holds: on Windows the replace fails as busy and
    // names the file (and the program where the system can tell); the user's file is unchanged.
    // Linux replaces an open file as any other; there the holder is found through /proc.
    void heldFile() {
        Running r;
        QVERIFY(startHolder(QStringLiteral("Held"), &r));
        const QList<RunningProgram> users = programsUsingFile(r.held);
#ifdef Q_OS_WIN
        QString error;
        FsErrorKind kind = FsErrorKind::Other;
        QVERIFY(!breakHardLink(r.held, &error, &kind));
        QCOMPARE(kind, FsErrorKind::Busy);
        // Wine's Restart Manager knows no process; Windows names the stand-in.
        const QString who = QuillTest::runningUnderWine() && users.isEmpty()
                                ? QStringLiteral("另一个程序")
                                : QStringLiteral(" 7DaysToDie.exe ");
        QVERIFY2(error.startsWith(QStringLiteral("替换原文件失败：GameAssembly.dll 正被") + who),
                 qPrintable(error));
        QVERIFY(fsErrorKindOfOpen(r.held));
        FileIdentity id;
        QVERIFY(readFileIdentity(r.held, &id));
        QCOMPARE(id.linkCount, 2u);
#else
        QCOMPARE(pids(users), QStringLiteral("7DaysToDie.exe=%1").arg(r.pid));
        QCOMPARE(busyFileText(r.held), QStringLiteral("GameAssembly.dll 正被 7DaysToDie.exe 使用"));
        QVERIFY(breakHardLink(r.held));
#endif
        QCOMPARE(QDir(r.game + QStringLiteral("/Data")).entryList(QDir::Files),
                 QStringList{QStringLiteral("GameAssembly.dll")});
    }

private:
#ifdef Q_OS_WIN
    // Access denied on a file that is open elsewhere counts as busy.
    static bool fsErrorKindOfOpen(const QString& path) {
        return fileErrorKind(ERROR_ACCESS_DENIED, path) == FsErrorKind::Busy;
    }
#endif
};

QUILL_TEST_MAIN_CORE(TestFileUse)
#include "test_fileuse.moc"
