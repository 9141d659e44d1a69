#pragma once

// Small fixtures for window tests: game folders, versions, settings, a blocking task body and a
// lookup of the window's buttons by their texts.

#include "../../saves/SaveFixtures.h"

#include "app/AppConfig.h"
#include "library/VersionLibrary.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <functional>

#include <atomic>
#include <memory>

namespace UiFixtures {

using SaveFixtures::at;
using SaveFixtures::makeSave;

// A complete game folder: "7DaysToDie.exe", "7DaysToDie_Data" and "Data" (a few bytes).
inline QString makeGameDir(const QString& dir) {
    QDir().mkpath(dir + QStringLiteral("/7DaysToDie_Data"));
    QDir().mkpath(dir + QStringLiteral("/Data"));
    SaveFixtures::writeFile(dir + QStringLiteral("/7DaysToDie.exe"), QByteArray("exe"));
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

// Puts the settings and library into the window and runs the full refresh.
inline void load(MainWindow& window, const AppConfig& config, const VersionLibrary& library) {
    window.config = config;
    window.library = library;
    window.refreshViews();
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
