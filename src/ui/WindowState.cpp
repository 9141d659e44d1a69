#include "ui/WindowState.h"

#include "app/AppPaths.h"

#include <QDir>
#include <QSettings>
#include <QStringList>

namespace {

const QString kGeometry = QStringLiteral("window/geometry");
const QString kSplitter = QStringLiteral("window/splitter");
const QString kMuted = QStringLiteral("saveLibrary/renameOfferMuted");

// One spelling per folder, so "D:\\Saves\\" and "d:/saves" are one entry.
QString folderKey(const QString& folder) {
    return QDir::cleanPath(QDir::fromNativeSeparators(folder)).toLower();
}

QVariant read(const QString& key) {
    const QString path = WindowState::filePath();
    if (path.isEmpty())
        return QVariant();
    return QSettings(path, QSettings::IniFormat).value(key);
}

void write(const QString& key, const QVariant& value) {
    const QString path = WindowState::filePath();
    if (path.isEmpty() || !ensureDir(appDataDir()))
        return;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning("Could not write %s", qPrintable(QDir::toNativeSeparators(path)));
}

} // namespace

namespace WindowState {

QString filePath() {
    const QString dir = appDataDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("window.ini"));
}

QByteArray geometry() {
    return read(kGeometry).toByteArray();
}

QByteArray splitter() {
    return read(kSplitter).toByteArray();
}

void saveLayout(const QByteArray& geometry, const QByteArray& splitter) {
    write(kGeometry, geometry);
    write(kSplitter, splitter);
}

bool renameOfferMuted(const QString& libraryFolder) {
    return !libraryFolder.isEmpty() &&
           read(kMuted).toStringList().contains(folderKey(libraryFolder));
}

void muteRenameOffer(const QString& libraryFolder) {
    if (libraryFolder.isEmpty())
        return;
    QStringList muted = read(kMuted).toStringList();
    const QString key = folderKey(libraryFolder);
    if (!muted.contains(key)) {
        muted.append(key);
        write(kMuted, muted);
    }
}

} // namespace WindowState
