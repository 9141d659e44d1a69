#pragma once

// Test entry points that give every test binary its own throw-away profile: HOME, XDG folders
// and APPDATA point into a fresh temporary folder (also the working directory), and widgets
// render offscreen. Nothing a test does can reach the real user's data.

#include <QtTest>

namespace QuillTest {
// Creates the temporary profile and sets the environment; call before the application object.
void isolateEnvironment();
// The temporary profile folder of this process.
QString profileDir();
// True in a Windows build running under Wine, where some Windows behaviour differs (QSKIP then
// names the difference).
bool runningUnderWine();
// True when the process may mount file systems and set immutable flags.
bool isRoot();
} // namespace QuillTest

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
