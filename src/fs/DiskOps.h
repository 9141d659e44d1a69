#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QFile;
struct FileIdentity;

// The primitive disk operations every higher layer uses, so that the platform calls stay in
// fs/ and tests can make any of them fail. Error codes are the platform's (Windows: GetLastError,
// POSIX: errno) and turn into text through systemErrorText().

// ---- fault hook (tests only; off by default) ----
enum class FsOp {
    Link,          // hard link creation
    Rename,        // rename without replacing (files and directories)
    RenameReplace, // rename replacing an existing file
    Copy,          // plain file copy
    Delete,        // file deletion
    SetAttributes, // attribute / mode change
    MakeDir,       // directory creation
    RemoveDir,     // directory removal
    Trash,         // move to the recycle bin
    Flush,         // flushing a file's data to disk
    Identity,      // reading a file's identity (readFileIdentity)
    List,          // listing an open folder (listDirectory of a DirHandle)
    DeviceQuery,   // asking the disk under a volume what kind it is (diskKindOf)
    Extents,       // reading where a file lies on its volume (readPhysicalPosition)
    FreeSpace,     // asking how much room a volume has left (readFreeSpace)
    UncachedRead,  // one read of a hashed file past the page cache (Linux O_DIRECT)
};
// The nth (1-based, counted from this call) next call of op fails with errorCode, without
// touching the disk.
void setFsFault(FsOp op, int nth, quint32 errorCode);
// Runs action just before the nth (1-based) next call of op, on the thread making it: a test
// seam for changing the disk between a check and the write it guards. clearFsFaults ends it.
void setFsHook(FsOp op, int nth, std::function<void()> action);
// Files whose name ends with suffix list as not on disk (FileStatus::notLocal) in listings of
// open directories, as cloud placeholders do on Windows. Cleared by clearFsFaults.
void setNotLocalFault(const QString& suffix);
// Every volume reports this many free bytes (readFreeSpace) until clearFsFaults.
void setFreeSpaceFault(qint64 bytes);
// Hashing takes every file's data for not in the page cache (Linux), so it reads past the cache
// wherever the file system allows, until clearFsFaults.
void setNotCachedFault();
void clearFsFaults();

// ---- primitives ----
// Copies content, permissions and modification time; replaces an existing target
// (Windows CopyFileW, fail-if-exists off). Kernel-side copy on Linux; there an existing target
// is replaced as an entry (never written through a symbolic link or into other hard links), a
// failed copy leaves no partial target, and modes are kept only where the file system has them.
bool copyFilePlain(const QString& source, const QString& target, quint32* errorCode = nullptr);
// Renames a file or directory; fails if the target exists.
bool renameEntry(const QString& from, const QString& to, quint32* errorCode = nullptr);
// Renames a file over an existing one in one step; the target name never goes missing.
// Windows: MoveFileExW REPLACE_EXISTING | WRITE_THROUGH, back only when the move is on disk; a
// read-only target is replaced too (the result has the attributes of `from`).
// POSIX: rename(2), no directory fsync. The rename is atomic; after power loss a journaling file
// system (ext4, xfs, btrfs) shows either the old or the new entry, and never a later metadata
// change of that file system without this one. Data written to `from` just before is not
// flushed by this: call flushFileData first when a crash must not leave an empty file.
bool renameReplace(const QString& from, const QString& to, quint32* errorCode = nullptr);
// Makes a file's written data durable before it is renamed over another file.
// POSIX: fdatasync. Windows: FlushFileBuffers (a read-only file keeps its attribute).
bool flushFileData(const QString& path, quint32* errorCode = nullptr);
// Windows: renames, removals of folders and deletes are retried for about two seconds while
// they fail with a sharing or lock violation (or access denied, except for deletes), as when a
// virus scanner holds a file open for a moment.
bool removeFile(const QString& path, quint32* errorCode = nullptr);
// Windows: sets or clears the hidden attribute (Explorer and Qt's listings skip hidden entries).
// POSIX: nothing; a name starting with '.' is hidden there.
bool setHiddenAttribute(const QString& path, bool hidden, quint32* errorCode = nullptr);
// Clears the read-only attribute (Windows) / adds owner write permission (POSIX).
bool clearReadOnly(const QString& path, quint32* errorCode = nullptr);
// One directory level; succeeds if it already exists as a directory.
bool makeDirectory(const QString& path, quint32* errorCode = nullptr);
// Removes an empty directory.
bool removeDirectory(const QString& path, quint32* errorCode = nullptr);
// Removes a whole tree (files, then directories, bottom-up); symbolic links are removed, never
// followed, and on Linux every entry is reached from its open parent folder, so a link swapped
// in meanwhile is removed as a link too. Stops at the first failure with a ready-to-show text.
// Nothing there: true.
bool removeTree(const QString& path, QString* error = nullptr);
// Raw hard link (no verification); createHardLink() builds on it.
bool linkFile(const QString& linkPath, const QString& targetPath, quint32* errorCode = nullptr);
// Moves to the desktop's recycle bin and checks that the item really landed in a trash folder;
// anything else is moved back and reported as a failure.
bool moveToTrash(const QString& path, QString* trashedPath = nullptr, QString* error = nullptr);

// ---- fast metadata ----
struct FileStatus {
    bool exists = false;
    bool isDir = false;
    bool isFile = false;
    bool isSymlink = false; // the entry itself is a symbolic link (the rest describe its target)
    bool isHidden = false;  // Windows hidden attribute, or a name starting with '.'
    // Windows: the data is not on this disk (a cloud placeholder: RECALL_ON_DATA_ACCESS,
    // RECALL_ON_OPEN or OFFLINE); reading it would download it.
    bool notLocal = false;
    qint64 size = 0;
    qint64 mtimeMs = 0; // milliseconds since the epoch
    // The file's identity as readFileIdentity gives it, where the same system call brings it
    // (POSIX); linkCount 0 where it was not read (Windows listings).
    quint32 volumeSerial = 0;
    quint32 linkCount = 0;
    quint64 fileIndex = 0;
};
// A missing entry is no error: true with exists false. A dangling symbolic link exists, with
// isSymlink set and neither isFile nor isDir.
bool statPath(const QString& path, FileStatus* status, quint32* errorCode = nullptr);
// Something of any kind has the name, a dangling symbolic link included (it still takes it).
bool entryExists(const QString& path);

struct DirEntry {
    QString name;
    FileStatus status;
};
// Entries of one directory except "." and "..", in no particular order.
bool listDirectory(const QString& dir, QList<DirEntry>* entries, quint32* errorCode = nullptr);

// ---- files that must be regular ----
// Opens a regular file for reading into `file`, which then owns the handle, without ever
// waiting: a named pipe, device or socket there is refused at once (POSIX: opened non-blocking,
// the type checked on the open descriptor; Windows: the handle's type), as is a folder. A
// symbolic link is followed. On failure *error is the reason, ready to show after a colon
// ("不是普通文件（命名管道）" or the system's text), and *missing tells that nothing has the name.
bool openRegularFile(const QString& path, QFile* file, QString* error = nullptr,
                     bool* missing = nullptr);

// ---- open directories ----
// A directory held open: entries below it are reached from it and never through a path again
// (Linux: a directory descriptor), so neither a symbolic link swapped in meanwhile nor the
// length of the path can lead elsewhere. Windows goes by path. Copies share the one handle.
class DirHandle {
public:
    bool isOpen() const { return d != nullptr; }
    // The path it was reached by, for messages (and the Windows calls).
    QString path() const;
    // path() + "/" + name.
    QString childPath(const QString& name) const;

    struct Data;
    std::shared_ptr<const Data> d;
};
// Follows a symbolic link in the path, as a root given by the user may be one.
bool openDirectory(const QString& path, DirHandle* dir, quint32* errorCode = nullptr);
// One name below parent; a symbolic link there is never entered (fails, as does a file).
bool openSubdirectory(const DirHandle& parent, const QString& name, DirHandle* dir,
                      quint32* errorCode = nullptr);
// What a listing reads of the folders in it: their whole status, or (for a walk, which opens a
// folder by name anyway and needs only to know it is one) no more than the listing itself says
// where it says it (POSIX: the entry's type; its status then holds exists and isDir only).
enum class FolderDetail { Status, KindOnly };
bool listDirectory(const DirHandle& dir, QList<DirEntry>* entries, quint32* errorCode = nullptr,
                   FolderDetail folders = FolderDetail::Status);
// copyFilePlain of the file `name` in dir, opened from dir and never through a symbolic link.
bool copyFileFrom(const DirHandle& dir, const QString& name, const QString& target,
                  quint32* errorCode = nullptr);

// ---- changes below an open folder ----
// Writes reached this way stay inside the folders opened: each is one name below a held folder,
// and no symbolic link is followed, not for the folders (openSubdirectory) nor for the entries.
// POSIX: the *at calls on the held descriptors. Windows: the calls by path, the folders of the
// chain held open without delete sharing (openDirectoryForChanges), so none of them can be
// renamed, removed or replaced by a link while held.
//
// As openDirectory; on Windows the folder and every folder opened below it with openSubdirectory
// are held as above.
bool openDirectoryForChanges(const QString& path, DirHandle* dir, quint32* errorCode = nullptr);
// Whether every folder from dir's root down to dir is still the one opened: the same identity
// under the same name in its parent (the root under its path), and no link. When not, the path
// of the first that changed (gone, a link now, another folder) in *changed.
bool stillInPlace(const DirHandle& dir, QString* changed = nullptr);
// The entry itself (a symbolic link is reported as one, isFile false, never followed): status
// and, when identity is given, its identity.
bool statEntryAt(const DirHandle& dir, const QString& name, FileStatus* status,
                 FileIdentity* identity = nullptr, quint32* errorCode = nullptr);
// A hard link `name` in dir of the entry `target` in targetDir (a symbolic link there is linked
// as the link it is, never followed). Fault hook: Link.
bool linkAt(const DirHandle& targetDir, const QString& target, const DirHandle& dir,
            const QString& name, quint32* errorCode = nullptr);
// Renames within dir. replace: as renameReplace (RenameReplace), else as renameEntry (Rename).
bool renameAt(const DirHandle& dir, const QString& from, const QString& to, bool replace,
              quint32* errorCode = nullptr);
// Removes the file (or link) `name` of dir. Fault hook: Delete.
bool removeAt(const DirHandle& dir, const QString& name, quint32* errorCode = nullptr);
// copyFilePlain of `name` in dir to `to` in dir, the source never opened through a link.
// durable: the copy's data is on disk when this returns (fdatasync / FlushFileBuffers before the
// file is closed; fault hook Flush), as before renaming it over another file. Fault hook: Copy.
bool copyAt(const DirHandle& dir, const QString& name, const QString& to, bool durable,
            quint32* errorCode = nullptr);
// clearReadOnly of the entry `name` of dir.
bool clearReadOnlyAt(const DirHandle& dir, const QString& name, quint32* errorCode = nullptr);
// Whether a name of this length can be made in a folder (255 bytes of the encoded name on
// POSIX, 255 UTF-16 units on Windows), as temporary names made by appending must be.
bool nameFits(const QString& name);

// ---- writes below open directories ----
// Each entry is reached from its open folder, one name at a time, and a symbolic link there is
// never followed (Linux: the *at calls on the descriptors; Windows goes by path and refuses a
// link or junction where a folder or file is expected). The same fault hooks as the path forms.
bool makeSubdirectory(const DirHandle& parent, const QString& name, quint32* errorCode = nullptr);
// The regular file `name` of `from` copied to the new file `toName` of `to` (an existing entry
// there fails), with its mode and modification time; with flush its data is on disk when this
// returns (fdatasync / FlushFileBuffers). A failed copy leaves no target.
bool copyFileBetween(const DirHandle& from, const QString& name, const DirHandle& to,
                     const QString& toName, bool flush, quint32* errorCode = nullptr);
// Renames an entry; fails if the target exists.
bool renameBetween(const DirHandle& fromDir, const QString& from, const DirHandle& toDir,
                   const QString& to, quint32* errorCode = nullptr);
// Makes the folder's entries durable before they are relied on (POSIX fsync of the folder;
// Windows: NTFS journals them, nothing to do).
bool flushDirectory(const DirHandle& dir, quint32* errorCode = nullptr);
// Whether flushVolume works here: POSIX syncfs; Windows would need administrator rights to flush
// a volume, so there each file is flushed on its own.
bool canFlushVolume();
// Makes every file written on dir's file system durable at once (many copies, one flush).
// Fault hook: Flush.
bool flushVolume(const DirHandle& dir, quint32* errorCode = nullptr);
// statPath of the entry `name` of dir (a link is reported as such, with its target's kind).
bool statEntry(const DirHandle& dir, const QString& name, FileStatus* status,
               quint32* errorCode = nullptr);
// Whether dir's path still leads to the open folder: false once it was renamed away or
// replaced (by a link elsewhere, another folder), so a command can stop before its last step.
bool directoryStillAtPath(const DirHandle& dir);
// removeTree of the entry `name` of parent, reached from parent (a link there is removed, never
// followed).
bool removeTreeBelow(const DirHandle& parent, const QString& name, QString* error = nullptr);
// openRegularFile of the entry `name` of dir, never through a link.
bool openRegularFileIn(const DirHandle& dir, const QString& name, QFile* file,
                       QString* error = nullptr);
