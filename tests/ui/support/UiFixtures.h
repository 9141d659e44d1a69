#pragma once

// Fixtures every window test shares: generated game folders, version records, waiting for the
// window's tasks, and finding buttons in the window or in a real message box.

#include "../../saves/SaveFixtures.h"

#include "app/AppConfig.h"
#include "library/VersionLibrary.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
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

// Row of the version table whose first item carries the id; -1 when there is none.
inline int versionRow(const MainWindow& window, const QString& id) {
    for (int row = 0; row < window.versionTable->rowCount(); ++row) {
        const QTableWidgetItem* first = window.versionTable->item(row, 0);
        if (first && first->data(Qt::UserRole).toString() == id)
            return row;
    }
    return -1;
}

// Makes the version with the id the current row (the window hears of it as the user's choice);
// an empty id clears the selection. False when the table has no such row.
inline bool selectVersion(MainWindow& window, const QString& id) {
    if (id.isEmpty()) {
        window.versionTable->setCurrentCell(-1, -1);
        return window.selectedVersionId().isEmpty();
    }
    const int row = versionRow(window, id);
    if (row < 0)
        return false;
    window.versionTable->setCurrentCell(row, 0);
    return window.selectedVersionId() == id;
}

// Waits until no task of the window runs, also through completions that start the next one.
#define UI_WAIT_IDLE(window) QTRY_VERIFY_WITH_TIMEOUT(!(window).taskRunner->isRunning(), 60000)

// Puts the settings and library into the window and runs the full refresh.
inline void load(MainWindow& window, const AppConfig& config, const VersionLibrary& library) {
    window.config = config;
    window.library = library;
    window.refreshViews();
}

// The same after the window's start-up timer has run on its empty library, so that no
// statistics scan starts behind the test's back.
inline void install(MainWindow& window, const AppConfig& config, const VersionLibrary& library) {
    QCoreApplication::processEvents();
    load(window, config, library);
}

// Lets the deferred start-up work (the first statistics scan) run and end.
inline bool settle(MainWindow& window) {
    QCoreApplication::processEvents();
    QDeadlineTimer deadline(10000);
    while (window.taskRunner->isRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return !window.taskRunner->isRunning();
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
        if (candidate->text() != text)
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
