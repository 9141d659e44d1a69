/*
 * Carries out file, volume and hashing work through direct Win32 and CNG calls, turning each
 * failed system call into a nonzero code or a false result. Single-path queries and directory
 * listings meet in fillStatus, and entries that are links then go through followReparsePoint, so
 * both describe a link by its target. Replacing a file runs in stages: a plain replacing move,
 * then a rename that ignores the read-only bit, then clearing that bit by hand. Functions that
 * hand out an open handle leave closing it to the caller; the others close what they open. The one
 * state kept between calls is the SHA-256 provider that all hash objects share.
 */
#include "fs/win/WinFsApi.h"

#include <bcrypt.h>
#include <winioctl.h>

#include <cstring>

namespace winfs {

namespace {

// Call this straight after the failing call, since the next API call may overwrite the thread's
// error. A failure that left 0 behind becomes ERROR_GEN_FAILURE, because 0 would reach the caller
// as success.
DWORD lastError() {
    const DWORD code = GetLastError();
    return code != 0 ? code : ERROR_GEN_FAILURE;
}

// Wrap the API call itself in the argument, so that nothing runs between its failure and the
// reading of the error.
DWORD result(BOOL ok) {
    return ok ? 0 : lastError();
}

std::int64_t fileTimeMs(const FILETIME& time) {
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // For example, 116444736010000000 ticks less the offset leaves 10000000, which gives 1000 ms;
    // times before 1970 come out negative.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // 100 ns ticks since 1601 to milliseconds since 1970.
    return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) / 10000;
}

// Writes every field except isSymlink, which stays as the caller had it. The attributes, size and
// time must all describe the same object, link or target.
void fillStatus(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& mtime,
                Status* status) {
    status->exists = true;
    status->attributes = attributes;
    status->isDir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A device is neither a directory nor a file, so both flags can be false on something that
    // exists.
    status->isFile = !status->isDir && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
    status->isHidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    // Directories report 0 whatever the system gave. For a file the two halves are joined: high 1
    // and low 5 make 4294967301.
    status->size =
        status->isDir
            ? 0
            : static_cast<std::int64_t>((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
    status->mtimeMs = fileTimeMs(mtime);
}

// For a reparse point: what it leads to (or nothing, for a dangling link).
void followReparsePoint(const std::wstring& path, Status* status) {
    // The hidden bit belongs to the link, not to its target. It is saved before the reset and
    // written again after fillStatus has stored the target's bit.
    const bool hidden = status->isHidden;
    *status = Status();
    // Set before the open, so a link whose target cannot be opened still exists as a symlink, with
    // isDir and isFile false and size 0.
    status->exists = true;
    status->isSymlink = true;
    status->isHidden = hidden;
    // Without FILE_FLAG_OPEN_REPARSE_POINT the system follows the link, so the handle is the
    // target's. Backup semantics are needed for the case where that target is a folder.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) {
        fillStatus(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow,
                   info.ftLastWriteTime, status);
        status->isSymlink = true;
        status->isHidden = hidden;
    }
    CloseHandle(handle);
}

// The reparse tag of a reparse point, 0 when it cannot be read.
DWORD reparseTagOf(const std::wstring& path) {
    // Opens the reparse point itself, so the tag can be read even when the target is gone. A
    // result of 0 fails isLinkReparseTag, and the entry is then treated as an ordinary one.
    const HANDLE handle = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    FILE_ATTRIBUTE_TAG_INFO info = {};
    const BOOL ok = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info);
    CloseHandle(handle);
    return ok ? info.ReparseTag : 0;
}

// Size and time of a file as the file itself holds them (not as one directory entry does).
void readOwnSizeAndTime(const std::wstring& path, Status* status) {
    // Costs one open per file listed. The flag keeps the handle on the entry itself if it is a
    // reparse point of the non-link kind. Only size and time are replaced; the attributes remain
    // those of the listing.
    const HANDLE handle = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return; // keep what the directory entry said
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) {
        status->size = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        status->mtimeMs = fileTimeMs(info.ftLastWriteTime);
    }
    CloseHandle(handle);
}

// An empty mask is written as FILE_ATTRIBUTE_NORMAL, the value that stands for no other
// attributes. A file that was only read-only, 0x1, has 0 left after clearing and is therefore set
// to 0x80.
DWORD setAttributes(const std::wstring& path, DWORD attributes) {
    return result(
        SetFileAttributesW(path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes));
}

// FILE_RENAME_INFO with room for the target name; its first member is the flags word when the
// information class is FileRenameInfoEx.
DWORD renameIgnoringReadOnly(const std::wstring& from, const std::wstring& to) {
    constexpr DWORD replaceIfExists = 0x1; // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
    constexpr DWORD ignoreReadOnly = 0x40; // FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE
    constexpr int renameInfoEx = 22;       // FileRenameInfoEx
    // Renaming through a handle needs DELETE access on the source. Full sharing lets the open
    // succeed beside other handles that allow it.
    const HANDLE handle = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    const std::size_t nameBytes = to.size() * sizeof(wchar_t);
    // The structure already holds one character of the name, and the vector starts zeroed, so the
    // copied name stays terminated. A 10-character target adds 20 bytes to the structure's size.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    const DWORD flags = replaceIfExists | ignoreReadOnly;
    // The flags word takes four bytes at the start of the structure, where the older layout has a
    // one-byte boolean. Copying the bytes works with either declaration; here the word is 0x41.
    std::memcpy(info, &flags, sizeof flags);
    info->RootDirectory = nullptr;
    // The length counts bytes, not characters, and leaves out the terminator.
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, to.c_str(), nameBytes);
    const BOOL ok =
        SetFileInformationByHandle(handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(renameInfoEx),
                                   info, static_cast<DWORD>(buffer.size()));
    // NTFS journals the rename itself; the data was flushed before (flushFile).
    const DWORD code = ok ? 0 : lastError();
    // Closed only once the error code is stored, since CloseHandle may change the thread's last
    // error.
    CloseHandle(handle);
    return code;
}

BCRYPT_ALG_HANDLE sha256Provider() {
    // Opened once for the process; hash objects made from it may live on any thread.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        // CNG returns an NTSTATUS, where negative values are failures. A failed open is remembered
        // like a successful one: later calls get the same null, and each new Sha256 then has no
        // hash.
        if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
            return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
        return handle;
    }();
    return provider;
}

} // namespace

// Follows links, so two names that lead to one file give the same volumeSerial and fileIndex;
// moveFileReplace relies on that pair. The outputs are reset first, and failedAt separates a path
// that could not be opened from one that opened but could not be queried.
DWORD readIdentity(const std::wstring& path, Identity* identity, IdentityStage* failedAt) {
    *identity = Identity();
    *failedAt = IdentityStage::None;
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *failedAt = IdentityStage::Open;
        return lastError();
    }
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(handle, &info);
    // Taken now because the second query and CloseHandle below may both overwrite the last error.
    const DWORD code = ok ? 0 : lastError();
    FILE_BASIC_INFO basic;
    // A missing change time is no error and leaves 0. The zero test also protects the arithmetic:
    // 0 less the offset, times 100, would not fit in 64 signed bits. One tick past the 1970 offset
    // gives 100 ns.
    if (ok && GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic)) &&
        basic.ChangeTime.QuadPart != 0)
        identity->changeTime = (basic.ChangeTime.QuadPart - 116444736000000000LL) * 100;
    CloseHandle(handle);
    if (!ok) {
        *failedAt = IdentityStage::Info;
        return code;
    }
    identity->volumeSerial = info.dwVolumeSerialNumber;
    identity->fileIndex =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity->linkCount = info.nNumberOfLinks;
    return 0;
}

// On success the caller owns *handle and must close it to release the folder. On failure it is
// INVALID_HANDLE_VALUE and *identity is blank.
DWORD openDirectoryPinned(const std::wstring& path, bool followLink, HANDLE* handle,
                          Identity* identity) {
    *handle = INVALID_HANDLE_VALUE;
    *identity = Identity();
    // When links are not to be followed, the handle must be on the link itself, or the reparse
    // check below would see only the target.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // Leaving out FILE_SHARE_DELETE is what pins the folder. For the same reason the open fails
    // while someone else holds the folder open with delete access.
    const HANDLE opened =
        CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return lastError();
    BY_HANDLE_FILE_INFORMATION info;
    DWORD code = 0;
    // The checks query the open handle rather than the path, so they describe the very object that
    // is returned, even if the name had been changed before the open.
    if (!GetFileInformationByHandle(opened, &info)) {
        code = lastError();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // Backup semantics permit folders but do not demand them, so a plain file can open too and
        // has to be turned away here.
        code = ERROR_DIRECTORY;
    } else if (!followLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag;
        // A tag that cannot be read counts as a link and is refused. Reparse folders with a
        // non-link tag pass.
        if (!GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag) ||
            isLinkReparseTag(tag.ReparseTag))
            code = ERROR_CANT_ACCESS_FILE;
    }
    if (code != 0) {
        CloseHandle(opened);
        return code;
    }
    identity->volumeSerial = info.dwVolumeSerialNumber;
    identity->fileIndex =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity->linkCount = info.nNumberOfLinks;
    *handle = opened;
    return 0;
}

DWORD volumePathName(const std::wstring& path, std::wstring* root) {
    wchar_t buffer[MAX_PATH] = {};
    // A root too long for the buffer fails with the system's code, and *root keeps its old value.
    if (!GetVolumePathNameW(path.c_str(), buffer, MAX_PATH))
        return lastError();
    *root = buffer;
    return 0;
}

DWORD volumeInformation(const std::wstring& root, std::wstring* fileSystemName, DWORD* serial) {
    wchar_t name[MAX_PATH] = {};
    DWORD number = 0;
    // The root needs its trailing backslash here, as volumePathName delivers it. Neither output is
    // written on failure.
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, &number, nullptr, nullptr, name, MAX_PATH))
        return lastError();
    *fileSystemName = name;
    *serial = number;
    return 0;
}

DWORD freeSpace(const std::wstring& path, std::uint64_t* bytes) {
    // The call wants a folder with a trailing separator; the volume's own path has one.
    std::wstring root;
    if (const DWORD code = volumePathName(path, &root))
        return code;
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr))
        return lastError();
    *bytes = available.QuadPart;
    return 0;
}

bool decodeSeekPenalty(const void* data, DWORD bytes, bool* incursPenalty) {
    // Working on a copy means that data needs no particular alignment. An answer shorter than the
    // structure is rejected before anything is read from it.
    DEVICE_SEEK_PENALTY_DESCRIPTOR descriptor = {};
    if (!data || bytes < sizeof descriptor)
        return false;
    std::memcpy(&descriptor, data, sizeof descriptor);
    // In this descriptor Version holds the structure's size, as Size does, so both are compared
    // with sizeof. On rejection *incursPenalty is left untouched.
    if (descriptor.Version < sizeof descriptor || descriptor.Size < sizeof descriptor)
        return false;
    *incursPenalty = descriptor.IncursSeekPenalty != FALSE;
    return true;
}

// Goes from the path to its mount point, from there to the volume's GUID name, and then queries
// the device of that name. Any step that fails ends the chain with its own code.
DWORD seekPenalty(const std::wstring& path, bool* incursPenalty) {
    std::wstring root;
    if (const DWORD code = volumePathName(path, &root))
        return code;
    // GetVolumeNameForVolumeMountPointW accepts a mount point only with a trailing backslash.
    if (root.empty() || root.back() != L'\\')
        root.push_back(L'\\');
    // The volume's device: \\?\Volume{...} without the trailing backslash.
    wchar_t volume[MAX_PATH] = {};
    if (!GetVolumeNameForVolumeMountPointW(root.c_str(), volume, MAX_PATH))
        return lastError();
    std::wstring device = volume;
    // With the backslash the name would mean the volume's root folder, which does not answer
    // storage queries.
    if (!device.empty() && device.back() == L'\\')
        device.pop_back();
    // No access rights are needed for a property query, so a standard user may ask.
    const HANDLE handle = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR answer = {};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                    &answer, sizeof answer, &returned, nullptr);
    const DWORD code = ok ? 0 : lastError();
    CloseHandle(handle);
    if (code != 0)
        return code;
    // The query can succeed and still return too little; that becomes ERROR_INVALID_DATA so the
    // caller does not use an unset answer.
    return decodeSeekPenalty(&answer, returned, incursPenalty) ? 0 : ERROR_INVALID_DATA;
}

DWORD firstCluster(const std::wstring& path, std::uint64_t* cluster, bool* known) {
    *cluster = 0;
    *known = false;
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    STARTING_VCN_INPUT_BUFFER start = {};
    start.StartingVcn.QuadPart = 0;
    // Room for the first extent only; the rest is not needed.
    RETRIEVAL_POINTERS_BUFFER extents = {};
    DWORD returned = 0;
    // A file in several extents makes this call fail with ERROR_MORE_DATA, although the first
    // extent has been filled in. That code is therefore accepted below along with success.
    const BOOL ok = DeviceIoControl(handle, FSCTL_GET_RETRIEVAL_POINTERS, &start, sizeof start,
                                    &extents, sizeof extents, &returned, nullptr);
    const DWORD code = ok ? 0 : lastError();
    CloseHandle(handle);
    // No clusters at all: an empty or resident file.
    if (code == ERROR_HANDLE_EOF)
        return 0;
    if (code != 0 && code != ERROR_MORE_DATA)
        return code;
    // A negative cluster number marks a range with no disk space behind it, such as a hole at the
    // start of a sparse file. The call then returns 0 with *known still false.
    if (extents.ExtentCount >= 1 && extents.Extents[0].Lcn.QuadPart >= 0) {
        *cluster = static_cast<std::uint64_t>(extents.Extents[0].Lcn.QuadPart);
        *known = true;
    }
    return 0;
}

std::wstring errorText(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system expects the address of the pointer, hence the cast, and the
    // memory must go back through LocalFree. IGNORE_INSERTS leaves placeholders such as %1 as
    // text, since no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer)
        text.assign(buffer, length);
    if (buffer)
        LocalFree(buffer);
    const wchar_t* space = L" \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    // Covers both an unknown code and a message of nothing but white space; the subtraction below
    // needs at least one other character.
    if (first == std::wstring::npos)
        return std::wstring();
    // For "Access is denied." followed by a line break, first is 0 and the last kept index is 16,
    // so 17 characters remain.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

DWORD createHardLink(const std::wstring& linkPath, const std::wstring& targetPath) {
    return result(CreateHardLinkW(linkPath.c_str(), targetPath.c_str(), nullptr));
}

DWORD copyFile(const std::wstring& source, const std::wstring& target) {
    return result(CopyFileW(source.c_str(), target.c_str(), FALSE));
}

DWORD moveFile(const std::wstring& from, const std::wstring& to) {
    // With no flags an existing target makes the move fail, and so does a file whose target is on
    // another volume, because copying is not allowed.
    return result(MoveFileExW(from.c_str(), to.c_str(), 0));
}

DWORD moveFileReplace(const std::wstring& from, const std::wstring& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Onto another link of the same file a rename may leave both names (as POSIX rename
        // does, and Wine with it); the source name must go as it does otherwise.
        if (CompareStringOrdinal(from.c_str(), -1, to.c_str(), -1, TRUE) != CSTR_EQUAL &&
            GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES) {
            Identity a, b;
            IdentityStage stage;
            // The source name is deleted only when both names are proved to be one file. If
            // something else now has that name, or either identity cannot be read, it is left
            // alone and the move still counts as done.
            if (readIdentity(from, &a, &stage) == 0 && readIdentity(to, &b, &stage) == 0 &&
                a.volumeSerial == b.volumeSerial && a.fileIndex == b.fileIndex)
                return result(DeleteFileW(from.c_str()));
        }
        return 0;
    }
    const DWORD code = lastError();
    if (code != ERROR_ACCESS_DENIED)
        return code;
    // Access denied can also come from permissions or from a folder at the target. Only a
    // read-only file goes on to the second way; the rest return the first error.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return code;
    return replaceReadOnlyTarget(from, to);
}

DWORD replaceReadOnlyTarget(const std::wstring& from, const std::wstring& to) {
    // Any failure leads to the fallback, whatever its code. The code is dropped, and the caller
    // sees the result of the fallback instead.
    const DWORD code = renameIgnoringReadOnly(from, to);
    if (code == 0)
        return 0;
    // Older systems know no such flag (ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED and the
    // like): clear the attribute, replace, and put it back if the replace fails.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    // From here until the move succeeds or the attributes are put back, the old target is without
    // its read-only bit.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        if (const DWORD cleared =
                setAttributes(to, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
            return cleared;
    }
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    // Stored before the attributes are restored, so the caller learns why the move failed. The
    // outcome of the restore itself is not reported.
    const DWORD moveCode = lastError();
    setAttributes(to, attributes);
    return moveCode;
}

DWORD flushFile(const std::wstring& path) {
    auto open = [&] {
        // Write sharing is not granted, so the open fails while another handle has write access to
        // the file.
        return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE handle = open();
    // INVALID_FILE_ATTRIBUTES means that nothing was changed and nothing has to be put back.
    DWORD restore = INVALID_FILE_ATTRIBUTES;
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = lastError();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // Clearing the bit is tried only when it can explain the refusal: access denied on a file
        // that is read-only. Other cases return the code of the open, saved before the attribute
        // query.
        if (code != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_READONLY) == 0)
            return code;
        if (const DWORD cleared =
                setAttributes(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
            return cleared;
        restore = attributes;
        handle = open();
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD again = lastError();
            setAttributes(path, restore);
            return again;
        }
    }
    const DWORD code = result(FlushFileBuffers(handle));
    CloseHandle(handle);
    // The attributes are put back whether or not the flush worked. A flush error takes precedence,
    // and a failed restore is reported only when the flush succeeded.
    if (restore != INVALID_FILE_ATTRIBUTES) {
        const DWORD restored = setAttributes(path, restore);
        if (code == 0 && restored != 0)
            return restored;
    }
    return code;
}

DWORD setHidden(const std::wstring& path, bool hidden) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    // Nothing is written when the bit is already as wanted.
    if (((attributes & FILE_ATTRIBUTE_HIDDEN) != 0) == hidden)
        return 0;
    const DWORD wanted = hidden ? (attributes | FILE_ATTRIBUTE_HIDDEN)
                                : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is stripped: hiding a file with 0x80 gives
    // 0x82 and then 0x02. Unhiding a file with just 0x02 leaves 0, which setAttributes writes as
    // 0x80.
    return setAttributes(path, wanted & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
}

DWORD deleteFile(const std::wstring& path) {
    // DeleteFileW refuses a read-only file, so clearReadOnly has to come first for one.
    return result(DeleteFileW(path.c_str()));
}

// A return of 0 does not mean there is something to read: check *handle as well. When it is valid,
// the caller has to close it.
DWORD openForRead(const std::wstring& path, HANDLE* handle, DWORD* type, bool* isDirectory) {
    *handle = INVALID_HANDLE_VALUE;
    *type = FILE_TYPE_UNKNOWN;
    *isDirectory = false;
    const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        // Windows answers access denied both for a folder opened this way and for a file the user
        // may not read. The attributes tell the two apart.
        const DWORD code = lastError();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *isDirectory = true;
            return 0;
        }
        return code;
    }
    const DWORD kind = GetFileType(opened);
    // Pipes, consoles and other devices are closed at once and only their type is reported, so the
    // caller never gets a handle on which a read could wait without end.
    if (kind != FILE_TYPE_DISK) {
        CloseHandle(opened);
        *type = kind;
        return 0;
    }
    *type = kind;
    *handle = opened;
    return 0;
}

DWORD clearReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return 0;
    DWORD rest = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // Same rule as in setAttributes: a file with no other attribute is written as
    // FILE_ATTRIBUTE_NORMAL.
    if (rest == 0)
        rest = FILE_ATTRIBUTE_NORMAL;
    return result(SetFileAttributesW(path.c_str(), rest));
}

DWORD makeDirectory(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr))
        return 0;
    const DWORD code = lastError();
    // A file of the same name gives this code too, so only a real directory turns it into success.
    // A missing parent is not created and comes back as an error.
    if (code == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return 0;
    }
    return code;
}

DWORD removeDirectory(const std::wstring& path) {
    // Works only on an empty folder; its contents have to be removed first.
    return result(RemoveDirectoryW(path.c_str()));
}

DWORD statPath(const std::wstring& path, Status* status) {
    *status = Status();
    WIN32_FILE_ATTRIBUTE_DATA data;
    // This call describes a link itself, not its target, which is why links need the second step
    // below.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD code = lastError();
        // Only these two codes mean that nothing is there. After any other error exists is false
        // as well, so the return value must be checked first.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return 0;
        return code;
    }
    fillStatus(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime,
               status);
    // The tag costs an extra open, made only for reparse points. Those that are not links keep the
    // values filled in above.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        isLinkReparseTag(reparseTagOf(path)))
        followReparsePoint(path, status);
    return 0;
}

DWORD listDirectory(const std::wstring& dir, std::vector<Entry>* entries) {
    entries->clear();
    std::wstring base = dir;
    // Adds a separator only where one is missing, because base is also the prefix of the full path
    // of each entry.
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/')
        base += L'\\';
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = lastError();
        // An empty drive root has no "." or ".." entries, so the search finds nothing at all; that
        // is an empty list, not an error.
        return code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    do {
        const std::wstring name = data.cFileName;
        // In a do-while loop, continue goes to the condition, so the next entry is still fetched.
        if (name == L"." || name == L"..")
            continue;
        Entry entry;
        entry.name = name;
        fillStatus(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                   data.ftLastWriteTime, &entry.status);
        // dwReserved0 holds the reparse tag when the entry is a reparse point.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            isLinkReparseTag(data.dwReserved0))
            followReparsePoint(base + name, &entry.status);
        else if (entry.status.isFile)
            readOwnSizeAndTime(base + name, &entry.status);
        entries->push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    // Read before FindClose can change it, and directly rather than through lastError, since the
    // normal end is itself an error code. If the listing breaks off early, the entries found so
    // far stay in the vector beside the returned code.
    const DWORD code = GetLastError();
    FindClose(find);
    return code == ERROR_NO_MORE_FILES ? 0 : (code != 0 ? code : ERROR_GEN_FAILURE);
}

// Does not throw on failure: m_hash stays null, ok() returns false, and update and hexDigest fail
// in turn.
Sha256::Sha256() {
    BCRYPT_HASH_HANDLE hash = nullptr;
    const BCRYPT_ALG_HANDLE provider = sha256Provider();
    if (provider && BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) >= 0)
        m_hash = hash;
}

Sha256::~Sha256() {
    if (m_hash)
        BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(m_hash));
}

bool Sha256::update(const void* data, std::size_t size) {
    if (!m_hash)
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // The API takes a 32-bit length, so larger input goes in pieces of at most 1 GiB. For
        // 3000000000 bytes these are 1073741824, 1073741824 and 852516352. Size 0 succeeds without
        // reading data.
        const ULONG part = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        // If a later piece fails, the earlier ones are already in the hash, so the object no
        // longer matches the input and should be given up.
        if (BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(m_hash), const_cast<PUCHAR>(bytes), part,
                           0) < 0)
            return false;
        bytes += part;
        size -= part;
    }
    return true;
}

bool Sha256::copyFrom(const Sha256& other) {
    if (!other.m_hash)
        return false;
    BCRYPT_HASH_HANDLE copy = nullptr;
    // The duplicate is made before the old hash is destroyed, so a failure leaves this object as
    // it was, and copying an object onto itself works.
    if (BCryptDuplicateHash(static_cast<BCRYPT_HASH_HANDLE>(other.m_hash), &copy, nullptr, 0, 0) <
        0)
        return false;
    if (m_hash)
        BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(m_hash));
    m_hash = copy;
    return true;
}

std::string Sha256::hexDigest() {
    if (!m_hash)
        return std::string();
    unsigned char digest[32];
    const bool ok =
        BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(m_hash), digest, sizeof digest, 0) >= 0;
    // A finished hash cannot take more data, so it is released whether or not finishing worked.
    // Clearing the pointer keeps the destructor from releasing it again and makes a second call
    // return an empty string.
    BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(m_hash));
    m_hash = nullptr;
    if (!ok)
        return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (unsigned char byte : digest) {
        // High half first: byte 0xA7 gives index 10, "a", then index 7, "7".
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 15]);
    }
    return text;
}

bool runningUnderWine() {
    // This takes no reference on the module, so there is nothing to free.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace winfs
