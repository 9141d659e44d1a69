#pragma once

#include "fs/DiskOps.h"
#include "work/Work.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <vector>

// One regular file, with its own texts (for callers that keep a few).
struct FileEntry {
    QString relPath; // forward slashes, letter case as on disk
    QString absPath; // native separators
    qint64 size = 0;
    qint64 mtime = 0; // ms since the epoch
};

// One file of a FileList; the path is a view into the list's text (Latin-1 or UTF-16).
struct FileRef {
    QAnyStringView relPath;
    qint64 size = 0;
    qint64 mtime = 0;
};

// The files of a walk in walk order: the relative paths back to back in texts of up to 64K
// characters, one byte a character where the path allows it (game trees are nearly all
// ASCII), and 24 bytes per file besides. A tree of 100,000 files thus costs a few megabytes and
// a few dozen allocations, not a text object per file. Appending one list to another copies in
// pieces, so a walk joining its folders' lists never holds the tree twice. Copies share the
// data until one of them is changed.
class FileList {
public:
    qsizetype size() const { return records_.size(); }
    bool isEmpty() const { return records_.isEmpty(); }
    FileRef operator[](qsizetype i) const {
        const Record& r = records_[i];
        const qsizetype chunk = r.place >> 16, offset = r.place & 0xffff;
        if (r.length & kWide)
            return {QStringView(wide_[chunk]).mid(offset, r.length & ~kWide), r.size, r.mtime};
        return {QLatin1StringView(narrow_[chunk].constData() + offset, r.length), r.size, r.mtime};
    }
    QAnyStringView relPath(qsizetype i) const { return (*this)[i].relPath; }

    // relPath must not be a view into this list (appending may move its text).
    void append(QAnyStringView relPath, qint64 size, qint64 mtime);
    // Files [from, to) of other (this list too); to = -1 for all.
    void append(const FileList& other, qsizetype from = 0, qsizetype to = -1);
    void reserve(qsizetype files) { records_.reserve(files); }
    void squeeze();

    class const_iterator {
    public:
        const_iterator(const FileList* list, qsizetype i) : list_(list), i_(i) {}
        FileRef operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const FileList* list_;
        qsizetype i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    // A chunk holds at most 0xffff characters, or one longer path alone from its start, so the
    // place of a path is its chunk (up to 65,535 of each kind) and offset in 32 bits.
    struct Record {
        qint64 size;
        qint64 mtime;
        quint32 place;  // chunk << 16 | offset
        quint32 length; // kWide set: the path is in wide_
    };
    static constexpr quint32 kWide = 0x80000000u;
    QList<QByteArray> narrow_; // Latin-1
    QList<QString> wide_;
    QList<Record> records_;
};

// Finds a file of a FileList by its exact relative path: an open-addressed table of indices
// (4 bytes a slot), the paths staying in the list.
class FileIndex {
public:
    FileIndex() = default;
    explicit FileIndex(const FileList& files);
    // -1 when the list has no such path.
    int find(QAnyStringView relPath) const;

private:
    const FileList* files_ = nullptr;
    std::vector<qint32> slots_;
    size_t mask_ = 0;
};

struct WalkResult {
    FileList entries; // iterator order
    // Relative paths of files whose data is not on disk (cloud placeholders): never in entries,
    // so that no walker reads them (which would download them) or counts them as on disk.
    QStringList notLocal;
    QString rootPrefix; // walkRootPrefix(root)
    quint64 totalBytes = 0;
    int fileCount = 0;
    bool cancelled = false;
    // The root is missing (no entries), or a folder below it could not be read (its files are
    // missing from entries): ready to show, naming the folder.
    QString error;

    WorkStatus status() const {
        return cancelled         ? WorkStatus::cancel()
               : error.isEmpty() ? WorkStatus::success()
                                 : WorkStatus::failure(error);
    }

    // The root joined with the file's relative path, native separators.
    QString absolutePath(qsizetype i) const;
    FileEntry entry(qsizetype i) const;
    // Every file with its own texts: for small trees only.
    QList<FileEntry> toEntries() const;
};

// Case-insensitive, either slash; "dir/**", "**/name" and * ? wildcards.
bool isExcluded(const QString& relPath, const QStringList& patterns);
// Whole-text match; * spans any run (slashes included), ? one character. Exact comparison.
bool wildcardMatch(const QString& text, const QString& pattern);
// Regular files below root (no symbolic links, no hidden entries), minus the excluded ones.
WalkResult walkFiles(const QString& root, const QStringList& patterns, CancelToken cancel = {});
// The same walk; also tells whether a file named like an interrupted dedup's or link breaking's
// temporary was seen (excluded or not).
WalkResult walkFiles(const QString& root, const QStringList& patterns, CancelToken cancel,
                     bool* sawDedupTemporaries);
// One folder's files as a visit hands them over: those walkFiles would list, with their status
// as the listing read it (the identity included where the platform's listing has it).
struct VisitedFolder {
    const QString& absDir; // the root prefix joined with relDir
    const QString& relDir; // forward slashes, ending in one ("" for the root)
    const QList<DirEntry>& files;
};
using FolderVisitor = std::function<void(const VisitedFolder&)>;
// The files walkFiles would list, handed to visit one folder at a time on the walk's workers
// (several at once, in no particular order) and not kept: the result has no entries, only the
// sums, the error and the not-local files.
WalkResult visitFiles(const QString& root, const QStringList& patterns, CancelToken cancel,
                      const FolderVisitor& visit, bool* sawDedupTemporaries = nullptr);
// head + tail without spare capacity (a walk holds many of these).
QString joinedPath(QStringView head, QAnyStringView tail);
// The root with forward slashes and one trailing slash.
QString walkRootPrefix(const QString& root);
// The same listing through QDirIterator, one file-info object per file: slower, and the
// definition walkFiles keeps to.
WalkResult walkFilesWithIterator(const QString& root, const QStringList& patterns,
                                 CancelToken cancel = {});
