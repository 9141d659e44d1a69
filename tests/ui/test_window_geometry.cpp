// The window on small screens: a place remembered on another or a larger screen comes back moved
// and shrunk into the work area, and the default and smallest sizes fit 1280 x 720 with a
// Windows caption and a 40-px taskbar; the window icon comes from the program's resources.

#include "ScriptedDialogs.h"

#include "quilltest.h"
#include "ui/MainWindow.h"
#include "ui/ProgramIcon.h"
#include "ui/WindowState.h"

#include <QScreen>

class TestWindowGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(WindowState::filePath()); }

    void fitIntoArea_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("contents");
        QTest::addColumn<QRect>("fitted");
        // 1280 x 720 less a 40-px taskbar; the frame adds 8 px at the sides and bottom and a
        // 31-px caption.
        const QRect bottomBar(0, 0, 1280, 680);
        QTest::newRow("inside stays")
            << bottomBar << QRect(100, 100, 1000, 560) << QRect(100, 100, 1000, 560);
        QTest::newRow("saved on 1920x1080")
            << bottomBar << QRect(300, 200, 1600, 900) << QRect(8, 31, 1264, 641);
        QTest::newRow("past right and bottom")
            << bottomBar << QRect(900, 500, 1000, 600) << QRect(272, 72, 1000, 600);
        QTest::newRow("left screen gone")
            << bottomBar << QRect(-1700, 120, 1000, 560) << QRect(8, 112, 1000, 560);
        QTest::newRow("taskbar on top")
            << QRect(0, 40, 1280, 680) << QRect(0, 0, 1200, 640) << QRect(8, 71, 1200, 640);
        // Below the minimum it stays at the minimum, caption on the screen.
        QTest::newRow("screen below minimum")
            << QRect(0, 0, 800, 600) << QRect(100, 100, 1000, 700) << QRect(8, 31, 900, 561);
    }
    void fitIntoArea() {
        QFETCH(QRect, available);
        QFETCH(QRect, contents);
        QFETCH(QRect, fitted);
        QCOMPARE(WindowState::fitIntoArea(contents, WindowState::kFrameAllowance, available,
                                          QSize(900, 560)),
                 fitted);
    }

    void defaultAndSmallestFit720p() {
        ScriptedDialogs dialogs;
        MainWindow window(&dialogs);
        const QRect workArea(0, 0, 1280, 680);
        const QSize room = workArea.size().shrunkBy(WindowState::kFrameAllowance);
        const QSize smallest = window.minimumSizeHint();
        QVERIFY2(smallest.width() <= room.width() && smallest.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(smallest.width()).arg(smallest.height())));
        // Nothing remembered: the default size needs no shrinking there.
        QVERIFY2(window.width() <= room.width() && window.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(window.width()).arg(window.height())));
    }

    void rememberedPlaceComesBackOnScreen() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        {
            ScriptedDialogs dialogs;
            MainWindow window(&dialogs);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // As on a larger screen, reaching past this one's right and bottom edges.
            window.setGeometry(available.right() - 600, available.bottom() - 300,
                               available.width() + 200, available.height() + 100);
            QTRY_COMPARE(window.geometry().width(), available.width() + 200);
            window.close();
        }
        ScriptedDialogs dialogs;
        MainWindow again(&dialogs);
        QVERIFY2(available.contains(again.geometry().marginsAdded(WindowState::kFrameAllowance)),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(again.x())
                                .arg(again.y())
                                .arg(again.width())
                                .arg(again.height())));
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_VERIFY(available.contains(again.frameGeometry()));
    }

    // Linked in from a static library, at every size the desktops ask for.
    void programIconFromTheResources() {
        const QIcon icon = programIcon();
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QString::number(size)));
            const QImage image = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            QCOMPARE(image.pixelColor(size / 2, size / 2).alpha(), 255);
        }
    }
};

QUILL_TEST_MAIN_GUI(TestWindowGeometry)
#include "test_window_geometry.moc"
