/*
 * Checks the application's identity, its data and log folder helpers and its message handler
 * against a real file system. Tests point the paths elsewhere by changing APPDATA, which is saved
 * before each test and put back after it. The log tests send messages straight to appLogHandler or
 * through Qt, divert standard error into a file, and then compare app.log and the echoed text with
 * what was sent. The identity test sets process-wide names that Qt's own data location is built
 * from, so the folder expectations depend on them.
 */
#include "app/AppPaths.h"
#include "quilltest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>
#include <vector>

#include <fcntl.h>
#ifdef Q_OS_WIN
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace {

// Only the first part is converted, and a separator it ends with is kept, so "x/" joined with
// "logs" has two separators. The second part is appended as given and should be a single name.
QString nativeJoin(const QString& a, const QString& b) {
    return QDir::toNativeSeparators(a) + QDir::separator() + b;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers have to
// compare contents to notice that it is absent.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Matches the bracketed time and the space after it: 1 + 19 + 1 + 1 = 22 characters. Tests cut off
// capturedLength() characters to get at the bare message.
const QRegularExpression& logLinePrefix() {
    static const QRegularExpression re(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\] "));
    return re;
}

// Captures what is written to standard error while alive (the C runtime's descriptor 2, which
// the log handler's stderr writes to).
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : m_path(path) {
        // Text buffered before the switch belongs to the old destination, so it has to leave the
        // buffer first.
        std::fflush(stderr);
#ifdef Q_OS_WIN
        // The duplicate keeps the original destination open; without it restore() would have
        // nothing to go back to.
        m_saved = _dup(2);
        // Binary mode keeps "\n" from being written as "\r\n", so captured bytes compare equal on
        // each platform.
        const int fd = _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                              _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        // From here descriptor 2 refers to the file by itself, so the extra descriptor can be
        // closed at once.
        _dup2(fd, 2);
        _close(fd);
#else
        m_saved = dup(STDERR_FILENO);
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        ::close(fd);
#endif
    }
    // Covers a test that returns early from a failed QVERIFY, which would otherwise leave standard
    // error diverted for the tests after it.
    ~StderrCapture() {
        restore();
    }
    // Ends the capture before reading, so that buffered text has reached the file. The
    // destructor's later restore() then does nothing.
    QByteArray finish() {
        restore();
        return readAll(m_path);
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        // Has to happen while descriptor 2 still points to the file, or the last captured text
        // would go to the original destination.
        std::fflush(stderr);
#ifdef Q_OS_WIN
        _dup2(m_saved, 2);
        _close(m_saved);
#else
        dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
#endif
        // Marks the capture as ended, which makes a second call harmless.
        m_saved = -1;
    }
    QString m_path;
    // Owned duplicate of the original descriptor; negative when there is nothing to restore.
    int m_saved = -1;
};

} // namespace

class TestAppShell : public QObject {
    Q_OBJECT
private:
    QByteArray m_appData;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, and cleanup() afterwards
    // even when the test failed, so a changed APPDATA does not reach the next one.
    void init() { m_appData = qgetenv("APPDATA"); }
    void cleanup() { qputenv("APPDATA", m_appData); }

    void identity() {
        setApplicationIdentity();
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Vexlowmere"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Quillborne"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("0.1"));
    }

    void appDataDirFromEnvironment_data() {
        QTest::addColumn<QString>("appData");
        QTest::addColumn<QString>("expected");
        const QString base = QuillTest::profileDir() + QStringLiteral("/roaming");
        QTest::newRow("plain") << base << nativeJoin(base, QStringLiteral("Vexlowmere"));
        // A trailing separator is not cleaned away: the doubled one still names the folder.
        QTest::newRow("trailing separator")
            << base + QStringLiteral("/")
            << QDir::toNativeSeparators(base + QStringLiteral("/")) + QDir::separator() +
                   QStringLiteral("Vexlowmere");
        // Asks Qt for the expected fallback instead of spelling it out, so the rows hold on each
        // platform.
        const QString qtLocation = QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QTest::newRow("empty") << QString() << qtLocation;
        // A marker, not a path: the test turns it into qunsetenv(), to tell an absent variable
        // from an empty one.
        QTest::newRow("unset") << QStringLiteral("<unset>") << qtLocation;
    }
    void appDataDirFromEnvironment() {
        QFETCH(QString, appData);
        QFETCH(QString, expected);
        if (appData == QStringLiteral("<unset>"))
            qunsetenv("APPDATA");
        else
            qputenv("APPDATA", appData.toUtf8());
        const QString dir = appDataDir();
        QCOMPARE(dir, expected);
        QCOMPARE(appLogsDir(), nativeJoin(dir, QStringLiteral("logs")));
        if (appData.isEmpty() || appData == QStringLiteral("<unset>")) {
            // Qt's location may be the real profile on Windows: compare only, never touch it.
            const QString slashed = QDir::fromNativeSeparators(dir);
            QVERIFY2(slashed.endsWith(QStringLiteral("/Vexlowmere/Quillborne")), qPrintable(dir));
            return;
        }
        // Must come before ensureDir(), which would hide a folder created by appDataDir() or
        // appLogsDir().
        QVERIFY(!QFileInfo::exists(dir)); // computing it creates nothing
        QVERIFY(ensureDir(dir));
        QVERIFY(QFileInfo(dir).isDir());
        // Both rows with a path name the same folder, so a leftover from the first would fail the
        // second row's check that it does not exist yet.
        QVERIFY(QDir(dir).removeRecursively());
    }

    void ensureDirResults_data() {
        QTest::addColumn<QString>("path"); // relative to a fresh folder; "<file>" is a regular file
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error"); // "<path>" stands for the path passed
        QTest::newRow("empty") << QString() << false << QStringLiteral("路径为空");
        // Becomes the temporary folder followed by "/.", which exists already; that counts as
        // success.
        QTest::newRow("existing") << QStringLiteral(".") << true << QStringLiteral("untouched");
        QTest::newRow("nested new")
            << QStringLiteral("a/b/c") << true << QStringLiteral("untouched");
        QTest::newRow("below a file")
            << QStringLiteral("<file>/sub") << false << QStringLiteral("无法创建目录：<path>");
        QTest::newRow("is a file")
            << QStringLiteral("<file>") << false << QStringLiteral("无法创建目录：<path>");
    }
    void ensureDirResults() {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QFile file(temp.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QString full;
        // The empty row has to stay empty: joined to the temporary folder it would name an
        // existing folder and succeed.
        if (!path.isEmpty()) {
            full = temp.path() + QLatin1Char('/') +
                   QString(path).replace(QStringLiteral("<file>"), QStringLiteral("plain"));
        }
        // A sentinel: success must leave the caller's text alone, while a failure replaces it.
        QString text = QStringLiteral("untouched");
        QCOMPARE(ensureDir(full, &text), ok);
        QCOMPARE(text, QString(error).replace(QStringLiteral("<path>"), full));
        if (ok)
            QVERIFY(QFileInfo(full).isDir());
        QVERIFY(ensureDir(temp.path())); // no error pointer is fine
        QVERIFY(!ensureDir(QString()));
    }

    void ensureDirRelativeToWorkingDirectory() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(temp.path()));
        // The result is checked only after the working directory is back. A QVERIFY failing here
        // would return at once and leave the process inside a folder about to be deleted.
        const bool made = ensureDir(QStringLiteral("rel/inner"));
        QDir::setCurrent(previous);
        QVERIFY(made);
        QVERIFY(QFileInfo(temp.filePath(QStringLiteral("rel/inner"))).isDir());
    }

    void firstMessageCreatesFolders() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // Neither "fresh" nor "roaming" exists, so the first message has to create several levels
        // at once.
        const QString roaming = temp.filePath(QStringLiteral("fresh/roaming"));
        qputenv("APPDATA", roaming.toUtf8());
        const QString log = nativeJoin(appLogsDir(), QStringLiteral("app.log"));
        QVERIFY(!QFileInfo::exists(appDataDir()));

        // Declared after temp and so destroyed before it: the capture file is closed by the time
        // its folder is removed.
        StderrCapture quiet(temp.filePath(QStringLiteral("stderr.txt")));
        const QMessageLogContext context;
        appLogHandler(QtWarningMsg, context, QStringLiteral("无法读取配置"));
        // Place markers in a message must come through literally. Its own final newline is kept
        // and the handler adds another, hence the two at the end of the expected body.
        appLogHandler(QtDebugMsg, context, QStringLiteral("two %1\nlines %2\n"));
        appLogHandler(QtCriticalMsg, context, QString());

        QVERIFY(QFileInfo(appDataDir()).isDir());
        QVERIFY(QFileInfo(appLogsDir()).isDir());
        const QString text = QString::fromUtf8(readAll(log));
        // Splits at the bracket rather than at newlines because the second message spans lines.
        // This works only while no message contains "[".
        const QStringList records = text.split(QLatin1Char('['), Qt::SkipEmptyParts);
        QCOMPARE(records.size(), 3);
        const QStringList bodies = {QStringLiteral("无法读取配置\n"),
                                    QStringLiteral("two %1\nlines %2\n\n"), QStringLiteral("\n")};
        for (int i = 0; i < 3; ++i) {
            const QString record = QLatin1Char('[') + records[i];
            const QRegularExpressionMatch match = logLinePrefix().match(record);
            QVERIFY2(match.hasMatch(), qPrintable(record));
            QCOMPARE(record.mid(match.capturedLength()), bodies[i]);
        }
        // The time is local and carries no zone suffix.
        const QString stamp = records[0].left(records[0].indexOf(QLatin1Char(']')));
        const QDateTime when = QDateTime::fromString(stamp, Qt::ISODate);
        QVERIFY(when.isValid());
        // Two minutes leave room for a slow run, while a time written in UTC would be off by the
        // zone's whole offset wherever there is one.
        QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 120);
    }

    void messagesThroughQtAreLoggedAndEchoed() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        qputenv("APPDATA", temp.filePath(QStringLiteral("roaming")).toUtf8());
        StderrCapture capture(temp.filePath(QStringLiteral("stderr.txt")));
        const QtMessageHandler previous = qInstallMessageHandler(appLogHandler);
        qWarning("%s", "警告 1");
        qInfo() << "info";
        // Put back before the comparisons, so that nothing reported from here on ends up in the
        // log or the captured text.
        qInstallMessageHandler(previous);
        const QByteArray echoed = capture.finish();
        // Standard error gets the bare text, the file the formatted line.
        QCOMPARE(echoed, QByteArray("警告 1\ninfo\n"));
        const QList<QByteArray> lines =
            readAll(nativeJoin(appLogsDir(), QStringLiteral("app.log"))).split('\n');
        // Two lines that each end in a newline split into three parts, the last one empty.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith("] 警告 1"));
        QVERIFY(lines[1].endsWith("] info"));
        QVERIFY(lines[2].isEmpty());
    }

    void unwritableLogStillEchoes() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString blocker = temp.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("APPDATA", blocker.toUtf8()); // the data folder would lie below a regular file
        StderrCapture capture(temp.filePath(QStringLiteral("stderr.txt")));
        appLogHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("still here"));
        QCOMPARE(capture.finish(), QByteArray("still here\n"));
        // The regular file standing in the folder's place must not have been written to.
        QCOMPARE(QFileInfo(blocker).size(), 0);
    }

    void concurrentMessagesDoNotInterleave() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        qputenv("APPDATA", temp.filePath(QStringLiteral("roaming")).toUtf8());
        StderrCapture quiet(temp.filePath(QStringLiteral("stderr.txt")));
        constexpr int threadCount = 8;
        // 8 threads with 150 messages each make 1200 lines to account for.
        constexpr int perThread = 150;
        // Long messages make a torn write visible.
        std::vector<std::thread> threads;
        threads.reserve(threadCount);
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([t] {
                // One letter per thread, "a" for 0 up to "h" for 7, so a line mixed from two
                // threads shows in its body.
                const QString body = QString(3000, QChar(u'a' + t));
                for (int i = 0; i < perThread; ++i) {
                    appLogHandler(QtInfoMsg, QMessageLogContext(),
                                  QStringLiteral("%1 %2 %3").arg(t).arg(i).arg(body));
                }
            });
        }
        // The file is complete only once all threads have ended; reading earlier would give a
        // varying count.
        for (std::thread& thread : threads)
            thread.join();

        const QString text =
            QString::fromUtf8(readAll(nativeJoin(appLogsDir(), QStringLiteral("app.log"))));
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        // Without the last newline the split gives exactly one entry per message, not an empty one
        // more.
        const QStringList lines = text.left(text.size() - 1).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), threadCount * perThread);
        // The next message number expected from each thread. Lines of different threads may
        // alternate freely, but within one thread the numbers must rise by one from 0.
        QList<int> nextIndex(threadCount, 0);
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = logLinePrefix().match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line.left(80)));
            const QStringList parts = line.mid(match.capturedLength()).split(QLatin1Char(' '));
            QCOMPARE(parts.size(), 3);
            const int t = parts[0].toInt();
            // Checked before the number is used as an index into nextIndex.
            QVERIFY(t >= 0 && t < threadCount);
            // Each thread's lines arrive whole and in its own order.
            QCOMPARE(parts[1].toInt(), nextIndex[t]++);
            QCOMPARE(parts[2], QString(3000, QChar(u'a' + t)));
        }
    }
};

// The test class is declared in a .cpp file, so its moc code has to be included below the class;
// without it the Q_OBJECT members would be undefined at link time.
QUILL_TEST_MAIN_CORE(TestAppShell)
#include "test_app.moc"
