#pragma once

// Small save and world trees for the save tests.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

namespace SaveFixtures {

// "ttw\0", four bytes the reader ignores, the length byte, the text, then some padding.
inline QByteArray ttwHeader(const QByteArray& text, int lengthByte = -1) {
    QByteArray bytes("ttw\0\x01\x02\x03\x04", 8);
    bytes.append(char(lengthByte < 0 ? text.size() : lengthByte));
    bytes.append(text);
    return bytes;
}

inline bool writeFile(const QString& path, const QByteArray& bytes,
                      const QDateTime& mtime = QDateTime()) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    if (mtime.isValid()) {
        if (!file.open(QIODevice::ReadWrite) ||
            !file.setFileTime(mtime, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

// A save directory with a "main.ttw" naming version (header form) and optionally a backup.
inline QString makeSave(const QString& dir, const QByteArray& version,
                        const QDateTime& mtime = QDateTime(), const QByteArray& backup = {}) {
    writeFile(dir + QStringLiteral("/main.ttw"), ttwHeader(version) + QByteArray(40, '\0'), mtime);
    if (!backup.isEmpty())
        writeFile(dir + QStringLiteral("/main.ttw.ext.bak"), ttwHeader(backup));
    return dir;
}

inline QDateTime at(int year, int month, int day, int h, int m, int s) {
    return QDateTime(QDate(year, month, day), QTime(h, m, s));
}

struct FileState {
    QByteArray bytes;
    qint64 mtimeMs = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// Every regular file below dir (hidden ones too) by relative path, with contents and time.
inline QMap<QString, FileState> treeState(const QString& dir) {
    QMap<QString, FileState> state;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        state.insert(QDir(dir).relativeFilePath(path),
                     {file.readAll(), it.fileInfo().lastModified().toMSecsSinceEpoch()});
    }
    return state;
}

// Names in dir (hidden ones too) that start with prefix.
inline QStringList entriesStartingWith(const QString& dir, const QString& prefix) {
    QStringList names;
    const QStringList all =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : all)
        if (name.startsWith(prefix))
            names.append(name);
    return names;
}

} // namespace SaveFixtures
