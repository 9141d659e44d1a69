#include "app/AppPaths.h"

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
    return appDataDir() + QDir::separator() + QStringLiteral("logs");
}

bool ensureDir(const QString& path, QString* error) {
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("路径为空");
        return false;
    }
    if (QDir().mkpath(path))
        return true;
    if (error)
        *error = QStringLiteral("无法创建目录：%1").arg(path);
    return false;
}

void appLogHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);

    const QString logsDir = appLogsDir();
    ensureDir(logsDir);
    QFile file(logsDir + QDir::separator() + QStringLiteral("app.log"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QString line = QStringLiteral("[%1] %2\n")
                                 .arg(QDateTime::currentDateTime().toString(Qt::ISODate), message);
        file.write(line.toUtf8());
    }
    const QByteArray echo = message.toUtf8() + '\n';
    std::fwrite(echo.constData(), 1, size_t(echo.size()), stderr);
    std::fflush(stderr);
    file.close();
}
