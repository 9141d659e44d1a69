#pragma once

// Test entry points that give every test binary its own throw-away profile: HOME, XDG folders
// and APPDATA point into a fresh temporary folder (also the working directory), and widgets
// render offscreen. Nothing a test does can reach the real user's data.

#include <QtTest>

namespace QuillTest {
// Creates the temporary profile and sets the environment; call before the application object.
// With QUILL_TEST_ROOT set, the profile and every temporary folder go below that folder.
void isolateEnvironment();
// The temporary profile folder of this process.
QString profileDir();
// True in a Windows build running under Wine, where some Windows behaviour differs (QSKIP then
// names the difference).
bool runningUnderWine();
// A symbolic link at linkPath to target (QFile::link's order). POSIX: symlink(2). Windows:
// CreateSymbolicLinkW (QFile::link makes a .lnk shortcut there), a directory link when target is
// an existing folder, unprivileged where developer mode allows it.
bool makeSymlink(const QString& target, const QString& linkPath);
// A folder on another volume than the temporary folder, or empty when there is none: /proc on
// Linux; on Windows the drive named by QUILL_SECOND_VOLUME (scripts/test-windows.sh maps one).
QString otherVolume();
// True when the process may mount file systems and set immutable flags.
bool isRoot();
} // namespace QuillTest

// QVERIFY for QuillTest::makeSymlink: where Windows or Wine makes no link, the test skips.
#define QUILL_REQUIRE_SYMLINK(call)                                                                \
    do {                                                                                           \
        if (!(call)) {                                                                             \
            if (QuillTest::runningUnderWine())                                                     \
                QSKIP("Wine's CreateSymbolicLinkW reports success but makes no link");             \
            QSKIP("symbolic links need developer mode or administrator rights on Windows");        \
        }                                                                                          \
    } while (false)

#define QUILL_TEST_MAIN_CORE(TestObject)                                                           \
    int main(int argc, char** argv) {                                                              \
        QuillTest::isolateEnvironment();                                                           \
        QCoreApplication app(argc, argv);                                                          \
        app.setOrganizationName(QStringLiteral("Vexlowmere"));                                     \
        app.setApplicationName(QStringLiteral("Quillborne"));                                      \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

#define QUILL_TEST_MAIN_GUI(TestObject)                                                            \
    int main(int argc, char** argv) {                                                              \
        QuillTest::isolateEnvironment();                                                           \
        QApplication app(argc, argv);                                                              \
        app.setOrganizationName(QStringLiteral("Vexlowmere"));                                     \
        app.setApplicationName(QStringLiteral("Quillborne"));                                      \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
