#pragma once

// The Win32 calls of the file-system layer, on wide strings and Win32 error codes only (no Qt),
// so that they build and run on their own. Paths arrive ready for the system: absolute and with
// the \\?\ prefix where they may be long. Every function returning DWORD gives 0 on success and
// the GetLastError() code otherwise.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winfs {

struct Identity {
    DWORD volumeSerial = 0;
    std::uint64_t fileIndex = 0;
    DWORD linkCount = 0;
    std::int64_t changeTime = 0; // FILE_BASIC_INFO ChangeTime, ns since 1970; 0 when unknown
};
enum class IdentityStage { None, Open, Info };
// CreateFileW (attributes only, full sharing, backup semantics) + GetFileInformationByHandle,
// and the change time through GetFileInformationByHandleEx (FileBasicInfo).
DWORD readIdentity(const std::wstring& path, Identity* identity, IdentityStage* failedAt);

// A folder opened for listing, shared for reading and writing but not for deletion: while the
// handle is open nobody can rename, remove or replace it. Without followLink a link (name
// surrogate) there is refused (ERROR_CANT_ACCESS_FILE) instead of entered. The folder's volume
// serial and index in *identity.
DWORD openDirectoryPinned(const std::wstring& path, bool followLink, HANDLE* handle,
                          Identity* identity);

// GetVolumePathNameW with a 260-character buffer.
DWORD volumePathName(const std::wstring& path, std::wstring* root);
// GetVolumeInformationW: serial and file-system name only.
DWORD volumeInformation(const std::wstring& root, std::wstring* fileSystemName, DWORD* serial);
// GetDiskFreeSpaceExW of the volume holding path: the bytes this user may still write there
// (quotas count).
DWORD freeSpace(const std::wstring& path, std::uint64_t* bytes);
// Whether the disk under the volume holding path has a seek penalty
// (IOCTL_STORAGE_QUERY_PROPERTY, StorageDeviceSeekPenaltyProperty, on the volume's device).
DWORD seekPenalty(const std::wstring& path, bool* incursPenalty);
// The answer to that query as the device wrote it: false when it is short or of another kind.
bool decodeSeekPenalty(const void* data, DWORD bytes, bool* incursPenalty);
// The logical cluster where the file's data starts (FSCTL_GET_RETRIEVAL_POINTERS, first extent);
// *known false for a file without clusters of its own (empty, or resident in its MFT record).
DWORD firstCluster(const std::wstring& path, std::uint64_t* cluster, bool* known);
// FormatMessageW from the system table in the user's language, trimmed; empty when none.
std::wstring errorText(DWORD code);

DWORD createHardLink(const std::wstring& linkPath, const std::wstring& targetPath);
// CopyFileW, replacing an existing target (its attributes come along).
DWORD copyFile(const std::wstring& source, const std::wstring& target);
// MoveFileExW without replacing.
DWORD moveFile(const std::wstring& from, const std::wstring& to);
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH. Windows refuses that
// over a read-only target (ERROR_ACCESS_DENIED); such a target is then replaced by
// replaceReadOnlyTarget.
DWORD moveFileReplace(const std::wstring& from, const std::wstring& to);
// Replaces a read-only `to` with `from`: a rename with FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE
// where the system has it (Windows 10 1809 and later), else clearing the attribute, replacing,
// and restoring it when the replace fails. The result carries `from`'s attributes.
DWORD replaceReadOnlyTarget(const std::wstring& from, const std::wstring& to);
// FlushFileBuffers on a handle with write access; a read-only file gets its attribute cleared
// for the open and set back after.
DWORD flushFile(const std::wstring& path);
// Sets or clears FILE_ATTRIBUTE_HIDDEN, keeping the other attributes.
DWORD setHidden(const std::wstring& path, bool hidden);
DWORD deleteFile(const std::wstring& path);
// CreateFileW for reading (full sharing, no backup semantics, so a folder fails) and the handle's
// type. 0 and *handle set for a disk file; 0 with *handle INVALID_HANDLE_VALUE and *type the
// GetFileType value (or FILE_TYPE_UNKNOWN with *isDirectory) for anything else.
DWORD openForRead(const std::wstring& path, HANDLE* handle, DWORD* type, bool* isDirectory);
// Clears FILE_ATTRIBUTE_READONLY with SetFileAttributesW, keeping the other attributes.
DWORD clearReadOnly(const std::wstring& path);
// Succeeds when the directory exists already.
DWORD makeDirectory(const std::wstring& path);
DWORD removeDirectory(const std::wstring& path);

// Only name surrogates (symbolic links, mount points and junctions) lead elsewhere; every other
// reparse point (cloud-file placeholders, deduplicated files, app execution aliases) is an
// ordinary file or folder of its own.
constexpr bool isLinkReparseTag(DWORD tag) {
    return (tag & 0x20000000u) != 0; // IsReparseTagNameSurrogate
}

struct Status {
    bool exists = false;
    bool isDir = false;
    bool isFile = false;
    bool isSymlink =
        false; // a symbolic link or junction (a name surrogate); the rest is its target
    bool isHidden = false;
    std::int64_t size = 0;
    std::int64_t mtimeMs = 0;
    DWORD attributes = 0;
};
// A missing entry is not an error: 0 with exists false.
DWORD statPath(const std::wstring& path, Status* status);
struct Entry {
    std::wstring name;
    Status status;
};
// Entries except "." and "..". A file's size and time come from the file itself: NTFS updates
// them in a directory entry only for the link through which the file was last changed.
DWORD listDirectory(const std::wstring& dir, std::vector<Entry>* entries);

// Streaming SHA-256 through CNG (BCrypt).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    bool ok() const { return m_hash != nullptr; }
    bool update(const void* data, std::size_t size);
    // Continues other's computation from where it is (BCryptDuplicateHash).
    bool copyFrom(const Sha256& other);
    // 64 lower-case hex characters; empty on failure. Ends the computation.
    std::string hexDigest();

private:
    void* m_hash = nullptr;
};

// Wine exports wine_get_version from ntdll; Windows does not.
bool runningUnderWine();

} // namespace winfs
