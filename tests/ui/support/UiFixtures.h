#pragma once

// Fixtures every window test shares: generated game folders, version records, waiting for the
// window's tasks, and finding buttons in the window or in a real message box.

#include "../../saves/SaveFixtures.h"

#include "app/AppConfig.h"
#include "library/VersionLibrary.h"
#include "ui/LaunchController.h"
#include "ui/MainWindow.h"
#include "ui/SavePanel.h"
#include "ui/VersionPanel.h"
#include "ui/Workspace.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <atomic>
#include <memory>

namespace UiFixtures {

using SaveFixtures::at;
using SaveFixtures::makeSave;
using SaveFixtures::writeFile;

struct GameFile {
    QString rel;
    int size = 0;
    int seed = 0;
};

// Deterministic bytes; a different seed gives different content of the same size.
inline QByteArray content(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 2166136261u ^ quint32(seed) * 16777619u;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// A folder the program takes for a complete game directory ("7DaysToDie.exe",
// "7DaysToDie_Data", "Data"; nothing runs from it), with the given files.
inline bool makeGame(const QString& dir, const QList<GameFile>& files = {}) {
    if (!QDir().mkpath(dir + QStringLiteral("/7DaysToDie_Data")) ||
        !QDir().mkpath(dir + QStringLiteral("/Data")) ||
        !writeFile(dir + QStringLiteral("/7DaysToDie.exe"), QByteArray("MZ stand-in")))
        return false;
    for (const GameFile& file : files) {
        if (!writeFile(dir + QLatin1Char('/') + file.rel, content(file.size, file.seed)))
            return false;
    }
    return true;
}

// The same for use inside an expression: returns the folder in native separators.
inline QString makeGameDir(const QString& dir) {
    makeGame(dir);
    return QDir::toNativeSeparators(dir);
}

inline VersionInfo version(const QString& id, const QString& label, const QString& path,
                           const QString& detected = QString()) {
    VersionInfo info;
    info.id = id;
    info.label = label;
    info.path = QDir::toNativeSeparators(path);
    info.detectedVersion = detected;
    info.manifest = QStringLiteral(".meta/%1.manifest.json").arg(id);
    return info;
}

inline QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// ---- the window's parts, found by their object names ----

inline QTableView* table(const QWidget& window, const QString& name) {
    return window.findChild<QTableView*>(name);
}
inline QTableView* versionTable(const QWidget& window) {
    return table(window, QStringLiteral("versionTable"));
}
inline QTableView* saveTable(const QWidget& window) {
    return table(window, QStringLiteral("saveTable"));
}
inline int rowCount(const QTableView* view) {
    return view->model()->rowCount();
}
// A cell's text (or other role) as the view shows it; empty outside the table.
inline QString cell(const QTableView* view, int row, int column, int role = Qt::DisplayRole) {
    return view->model()->index(row, column).data(role).toString();
}
inline int currentRow(const QTableView* view) {
    return view->currentIndex().isValid() ? view->currentIndex().row() : -1;
}
// Clicks the row as the user would (a click on its first cell); -1 clears the selection.
inline void clickRow(QTableView* view, int row) {
    if (row < 0) {
        view->clearSelection();
        view->setCurrentIndex(QModelIndex());
        return;
    }
    view->scrollTo(view->model()->index(row, 0));
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    if (currentRow(view) != row) // a view that is not laid out yet takes the index directly
        view->setCurrentIndex(view->model()->index(row, 0));
}
// Row whose first column carries the key (version id or save key); -1 when there is none.
inline int rowOfKey(const QTableView* view, const QString& key) {
    for (int row = 0; row < rowCount(view); ++row)
        if (cell(view, row, 0, Qt::UserRole) == key)
            return row;
    return -1;
}
// First row whose cell in the column reads exactly text; -1 when there is none.
inline int rowOf(const QTableView* view, int column, const QString& text) {
    for (int row = 0; row < rowCount(view); ++row)
        if (cell(view, row, column) == text)
            return row;
    return -1;
}
inline QLabel* label(const QWidget& window, const QString& name) {
    return window.findChild<QLabel*>(name);
}
inline QPushButton* namedButton(const QWidget& window, const QString& name) {
    return window.findChild<QPushButton*>(name);
}
inline QProgressBar* progressBar(const QWidget& window) {
    return window.findChild<QProgressBar*>(QStringLiteral("progressBar"));
}
inline QPushButton* cancelButton(const QWidget& window) {
    return namedButton(window, QStringLiteral("cancelButton"));
}
inline QAction* action(const QWidget& window, const QString& name) {
    return window.findChild<QAction*>(name);
}
inline LaunchController* launcher(const QWidget& window) {
    return window.findChild<LaunchController*>();
}
inline SavePanel* savePanel(const QWidget& window) {
    return window.findChild<SavePanel*>();
}
inline VersionPanel* versionPanel(const QWidget& window) {
    return window.findChild<VersionPanel*>();
}

inline QString selectedVersionId(const QWidget& window) {
    return versionPanel(window)->selectedVersionId();
}
inline int selectedSave(const QWidget& window) {
    return savePanel(window)->selectedSave();
}

// Triggers the window's command as its button, menu entry or key would; it must be enabled
// (a disabled command is not run by anything the user can reach).
#define UI_TRIGGER(window, name)                                                                   \
    do {                                                                                           \
        QAction* const uiAction_ = UiFixtures::action((window), QStringLiteral(name));             \
        QVERIFY2(uiAction_ != nullptr, name " not found");                                         \
        QVERIFY2(uiAction_->isEnabled(), name " is disabled");                                     \
        uiAction_->trigger();                                                                      \
    } while (false)

inline int versionRow(const MainWindow& window, const QString& id) {
    return rowOfKey(versionTable(window), id);
}

// Makes the version with the id the current row (the window hears of it as the user's choice);
// an empty id clears the selection. False when the table has no such row.
inline bool selectVersion(MainWindow& window, const QString& id) {
    QTableView* view = versionTable(window);
    if (id.isEmpty()) {
        clickRow(view, -1);
        return selectedVersionId(window).isEmpty();
    }
    const int row = versionRow(window, id);
    if (row < 0)
        return false;
    clickRow(view, row);
    return selectedVersionId(window) == id;
}

// Waits until no task of the window runs and the save list has arrived, also through
// completions that start the next task.
#define UI_WAIT_IDLE(window) QTRY_VERIFY_WITH_TIMEOUT(!(window).isWorking(), 60000)

// Changes the window's settings in memory (as the settings dialog would, without the file).
template <typename Change> void editConfig(MainWindow& window, Change change) {
    AppConfig config = window.workspace()->config();
    change(config);
    window.workspace()->setConfig(config);
}

// Puts the settings and library into the window's state, runs the full refresh and waits for
// the save list.
inline void load(MainWindow& window, const AppConfig& config, const VersionLibrary& library) {
    window.workspace()->setConfig(config);
    window.workspace()->setLibrary(library);
    window.refreshViews();
    QDeadlineTimer deadline(10000);
    while (savePanel(window)->isScanning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// refreshSaveTable, then waits for the new list (and a renaming offer it brings).
inline void refreshSaves(MainWindow& window, const QString& key = QString()) {
    savePanel(window)->refreshSaveTable(key);
    QDeadlineTimer deadline(10000);
    while (savePanel(window)->isScanning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The same after the window's start-up timer has run on its empty library, so that no
// statistics scan starts behind the test's back.
inline void install(MainWindow& window, const AppConfig& config, const VersionLibrary& library) {
    QCoreApplication::processEvents();
    load(window, config, library);
}

// Lets the deferred start-up work (the save list, the first statistics scan) run and end.
inline bool settle(MainWindow& window) {
    QCoreApplication::processEvents();
    QDeadlineTimer deadline(10000);
    while (window.isWorking() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return !window.isWorking();
}

// Runs `handle` once on the next modal widget that is not `except` (for a box over a dialog),
// polling every 10 ms from the event loop a modal exec() spins.
inline void whenModal(std::function<void(QWidget*)> handle, QWidget* except = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handle = std::move(handle), except] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == except)
            return;
        timer->stop();
        timer->deleteLater();
        handle(modal);
    });
    timer->start();
}

// The push button of the window with exactly this text (null when absent or ambiguous).
inline QPushButton* button(const QWidget& window, const QString& text) {
    QPushButton* found = nullptr;
    for (QPushButton* candidate : window.findChildren<QPushButton*>()) {
        // A command button is found by its words, without its mnemonic ("删除版本(&D)").
        QString words = candidate->text();
        words.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
        if (candidate->text() != text && words != text)
            continue;
        if (found)
            return nullptr;
        found = candidate;
    }
    return found;
}

// A button's text without its mnemonic "&".
inline QString plainText(const QAbstractButton* button) {
    return button->text().remove(QLatin1Char('&'));
}

// The visible button of a real box or dialog with this text (mnemonic ignored), or null.
inline QAbstractButton* boxButton(QWidget* box, const QString& text) {
    for (QAbstractButton* candidate : box->findChildren<QAbstractButton*>())
        if (plainText(candidate) == text && candidate->isVisible())
            return candidate;
    return nullptr;
}

// A task body that runs until released or cancelled; it fails with `failure` when one is given.
struct BlockingTask {
    std::shared_ptr<std::atomic_bool> release = std::make_shared<std::atomic_bool>(false);
    QString failure;

    TaskBody body() const {
        return [flag = release, failure = failure](TaskContext& context) {
            while (!flag->load() && !context.isCancelled())
                QThread::msleep(2);
            if (!failure.isEmpty())
                context.fail(failure);
        };
    }
    void finish() const { release->store(true); }
};

} // namespace UiFixtures
