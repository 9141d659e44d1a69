/*
 * Keeps layout bytes and string lists in a small ini file, opened anew for each read or write,
 * with no state held here in between. Facts about a folder or manifest share one flat list per
 * key, mostly as a normalised path, a tab and a value; valuesOf and othersOf split such a list by
 * owner. Setters read the whole list, change it and write it back. Without a data folder, reads
 * come back empty and writes are dropped. The fitting of the window into a screen area is plain
 * arithmetic and touches no file.
 */
#include "ui/WindowState.h"

#include "app/AppPaths.h"

#include <QDir>
#include <QSettings>
#include <QStringList>

namespace {

const QString kGeometry = QStringLiteral("window/geometry");
const QString kSplitter = QStringLiteral("window/splitter");
const QString kMuted = QStringLiteral("saveLibrary/renameOfferMuted");
const QString kUnchecked = QStringLiteral("saveLibrary/renamesUnchecked");
// Entries "<manifest key>\t<value>": a path may hold anything but a tab in practice.
const QString kSteamSeen = QStringLiteral("steam/buildSeen");
const QString kSteamMuted = QStringLiteral("steam/noticesMuted");

// One spelling per folder, so "D:\\Saves\\" and "d:/saves" are one entry.
QString folderKey(const QString& folder) {
    // cleanPath also resolves dots, so "d:/saves/old/.." gives "d:/saves" too. It works on the
    // text alone: a relative path stays relative.
    return QDir::cleanPath(QDir::fromNativeSeparators(folder)).toLower();
}

// With an empty value this is the prefix the two functions below match. The tab closes the path,
// so "d:/saves" does not match an entry of "d:/saves2".
QString entry(const QString& manifest, const QString& value) {
    return folderKey(manifest) + QLatin1Char('\t') + value;
}

// The values stored for the manifest, in stored order.
QStringList valuesOf(const QStringList& entries, const QString& manifest) {
    const QString prefix = entry(manifest, QString());
    QStringList values;
    for (const QString& e : entries) {
        if (e.startsWith(prefix))
            values.append(e.mid(prefix.size()));
    }
    return values;
}

// The entries that belong to anything but the manifest (or folder).
QStringList othersOf(const QStringList& entries, const QString& manifest) {
    // The same prefix as in valuesOf, so each entry falls on exactly one side and a setter can
    // replace one owner's values without losing the others.
    const QString prefix = entry(manifest, QString());
    QStringList others;
    for (const QString& e : entries) {
        if (!e.startsWith(prefix))
            others.append(e);
    }
    return others;
}

// An invalid QVariant converts to an empty byte array or list, so callers see no difference
// between a missing key and no data folder.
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
    // sync() forces the write now; status() is checked after it because a failed write shows up
    // only then.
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

QRect fitIntoArea(const QRect& contents, const QMargins& frame, const QRect& available,
                  const QSize& minimum) {
    if (!available.isValid())
        return contents;
    // The minimum is applied last and so wins over the area. With an area of 1000 x 700 at 0,0 and
    // margins 8, 31, 8, 8, contents of 1200 x 900 become 984 x 661.
    const QSize size =
        contents.size().boundedTo(available.size().shrunkBy(frame)).expandedTo(minimum);
    // The checks below move the whole window, frame included. Contents at 100,100 in that example
    // give an outer rectangle at 92,69, which the right and bottom checks bring to 0,0.
    QRect outer(contents.topLeft() - QPoint(frame.left(), frame.top()), size.grownBy(frame));
    // Right and bottom first, so that left and top (the caption) win when it cannot all fit.
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    // Back from the window to its contents: 0,0 becomes 8,31 in the example.
    return outer.marginsRemoved(frame);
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
    // This list holds bare folder keys, without a tab or value.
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

// Stored as a value, this makes an entry of library, tab, save folder, tab, name. valuesOf cuts
// off only the library's prefix, so the key comes back whole. The name keeps its letter case.
QString renameChoiceKey(const QString& saveFolder, const QString& proposedName) {
    return folderKey(saveFolder) + QLatin1Char('\t') + proposedName;
}

QStringList renamesLeftUnchecked(const QString& libraryFolder) {
    return libraryFolder.isEmpty() ? QStringList()
                                   : valuesOf(read(kUnchecked).toStringList(), libraryFolder);
}

void setRenamesLeftUnchecked(const QString& libraryFolder, const QStringList& keys) {
    if (libraryFolder.isEmpty())
        return;
    // The library's old entries are left out first, so an empty keys list clears them.
    QStringList entries = othersOf(read(kUnchecked).toStringList(), libraryFolder);
    for (const QString& key : keys)
        entries.append(entry(libraryFolder, key));
    write(kUnchecked, entries);
}

QString steamBuildSeen(const QString& manifest) {
    // value(0) gives an empty string when no build is stored.
    return manifest.isEmpty() ? QString()
                              : valuesOf(read(kSteamSeen).toStringList(), manifest).value(0);
}

void setSteamBuildSeen(const QString& manifest, const QString& build) {
    if (manifest.isEmpty())
        return;
    // Dropping the old build before adding the new one leaves at most one per manifest; an empty
    // build just forgets it.
    QStringList entries = othersOf(read(kSteamSeen).toStringList(), manifest);
    if (!build.isEmpty())
        entries.append(entry(manifest, build));
    write(kSteamSeen, entries);
}

QStringList steamNoticesMuted(const QString& manifest) {
    return manifest.isEmpty() ? QStringList()
                              : valuesOf(read(kSteamMuted).toStringList(), manifest);
}

void muteSteamNotice(const QString& manifest, const QString& key) {
    if (manifest.isEmpty() || key.isEmpty())
        return;
    QStringList entries = read(kSteamMuted).toStringList();
    // Muted keys add up, unlike the build seen; a key already there causes no write.
    if (!entries.contains(entry(manifest, key))) {
        entries.append(entry(manifest, key));
        write(kSteamMuted, entries);
    }
}

} // namespace WindowState
