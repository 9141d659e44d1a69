#include "app/AppPaths.h"

#include "fs/DiskOps.h"
#include "fs/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <mutex>

void setApplicationIdentity() {
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
}

QString appDataDir() {
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty()) {
        // No cleaning: a trailing separator in APPDATA gives a doubled one, which still works.
        return QDir::toNativeSeparators(appData) + QDir::separator() +
               QString::fromLatin1(kOrganizationName);
    }
    return QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString appLogsDir() {
    const QString dataDir = appDataDir();
    // Without a data folder the join would name a folder at the file-system root.
    return dataDir.isEmpty() ? QString() : dataDir + QDir::separator() + QStringLiteral("logs");
}

bool ensureDir(const QString& path, QString* error) {
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("路径为空");
        return false;
    }
    // Folder by folder through the file layer, which keeps a name that is no UTF-8 exactly
    // (QDir::mkpath would make its look-alike instead).
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (isExistingDir(clean))
        return true;
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash > 0 ? clean.left(slash) : QString();
    if ((parent.isEmpty() || parent.endsWith(QLatin1Char(':')) || ensureDir(parent, nullptr)) &&
        makeDirectory(clean))
        return true;
    if (error)
        *error = QStringLiteral("无法创建目录：%1").arg(path);
    return false;
}

namespace {

void echoToStderr(const QString& message) {
    const QByteArray echo = message.toUtf8() + '\n';
    std::fwrite(echo.constData(), 1, size_t(echo.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void appLogHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
    // A warning that Qt raises while the handler itself works on the log file would come back
    // here on the same thread and wait for the mutex forever; such a message only goes to stderr.
    thread_local bool inHandler = false;
    if (inHandler) {
        echoToStderr(message);
        return;
    }
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    inHandler = true;

    const QString logsDir = appLogsDir();
    QFile file(logsDir + QDir::separator() + QStringLiteral("app.log"));
    if (ensureDir(logsDir) && file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QString line = QStringLiteral("[%1] %2\n")
                                 .arg(QDateTime::currentDateTime().toString(Qt::ISODate), message);
        file.write(line.toUtf8());
    }
    echoToStderr(message);
    file.close();
    inHandler = false;
}
