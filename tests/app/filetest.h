#pragma once

// Whole-file reads and writes for the settings and library tests.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace FileTest {

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// "<unreadable>" when the file cannot be opened, so a comparison with real contents fails.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace FileTest
