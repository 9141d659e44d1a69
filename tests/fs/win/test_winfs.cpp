// The Win32 backend on real files. Under Wine the cases where Wine is known to differ from
// Windows skip with the reason; they say nothing there.

#include "fs/win/WinFsApi.h"

#include <gtest/gtest.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The prefix lifts the MAX_PATH limit and also switches off path normalisation, so the input must
// be absolute, with backslashes and without "." or ".." parts. C:\T becomes \\?\C:\T.
std::wstring longForm(const std::wstring& path) {
    return L"\\\\?\\" + path;
}

// Returns 0 or an error code, so that tests can compare it like the winfs calls. CREATE_ALWAYS
// empties an existing file in place instead of making a new one, so its other hard links see the
// new content; a read-only file is refused.
DWORD writeFile(const std::wstring& path, const std::string& content) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD written = 0;
    const BOOL ok =
        WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(h);
    // A write that succeeds but stores fewer bytes than asked counts as a failure too.
    return ok && written == content.size() ? 0 : ERROR_WRITE_FAULT;
}

// Returns a marker text when the file cannot be opened, so that a comparison with expected
// content, even empty content, fails visibly instead of passing by accident.
std::string readFile(const std::wstring& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    std::string content;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    CloseHandle(h);
    return content;
}

// True for directories as well as files. False covers every failure to read the attributes, not
// just a missing entry.
bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Deletes depth first, since a directory must be empty before it can go. Results are ignored, so
// one stuck entry does not stop the rest. A missing path is no error: statPath returns 0 for it
// and reports it through the exists field.
void removeTree(const std::wstring& path) {
    winfs::Status status;
    if (winfs::statPath(path, &status) != 0 || !status.exists)
        return;
    // Windows refuses to delete read-only entries, and several tests leave such files behind.
    winfs::clearReadOnly(path);
    if (status.isDir && !status.isSymlink) {
        std::vector<winfs::Entry> entries;
        winfs::listDirectory(path, &entries);
        for (const winfs::Entry& e : entries)
            removeTree(path + L"\\" + e.name);
        winfs::removeDirectory(path);
    } else if (status.isDir) {
        // A link to a directory is removed as a directory but never entered, so the contents of
        // its target stay.
        winfs::removeDirectory(path);
    } else {
        winfs::deleteFile(path);
    }
}

// The call returns the length without the terminator if the value fits, and the needed size if it
// does not. A value of 600 characters gives 601, which is not below 512, so too long, unset and
// empty all come back as an empty string.
std::wstring environment(const wchar_t* name) {
    wchar_t buffer[512];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 512);
    return n > 0 && n < 512 ? std::wstring(buffer, n) : std::wstring();
}

// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in a test body,
// before the work it guards. It expands to an if without braces, so it must be a statement of its
// own, with no else after it.
#define SKIP_UNDER_WINE(reason)                                                                    \
    if (winfs::runningUnderWine())                                                                 \
    GTEST_SKIP() << "Wine differs from Windows here: " << reason

// Gives each test an empty directory of its own. The name joins the test name and the process id,
// so that test processes running side by side do not meet, and TearDown removes the tree even
// after a failed assertion.
class WinFs : public ::testing::Test {
protected:
    std::wstring dir; // long form

    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        std::wstring base = temp;
        // GetTempPathW ends its result with a backslash. Left in, it would be doubled below, and a
        // path with the long prefix is not cleaned of doubled separators.
        if (base.back() == L'\\')
            base.pop_back();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string("quill-winfs-") + info->name();
        dir = longForm(base + L"\\" + std::wstring(name.begin(), name.end()) + L"-" +
                       std::to_wstring(GetCurrentProcessId()));
        // makeDirectory also succeeds on an existing directory, so leftovers of an earlier run
        // with the same process id would go unnoticed without this.
        removeTree(dir);
        ASSERT_EQ(winfs::makeDirectory(dir), 0u);
    }
    void TearDown() override { removeTree(dir); }

    std::wstring at(const std::wstring& name) const { return dir + L"\\" + name; }
};

TEST_F(WinFs, IdentityOfDirectoryAndOfFileOpenForWriting) {
    winfs::Identity id;
    winfs::IdentityStage stage;
    ASSERT_EQ(winfs::readIdentity(dir, &id, &stage), 0u);
    EXPECT_NE(id.volumeSerial, 0u);
    EXPECT_NE(id.fileIndex, 0u);

    const std::wstring file = at(L"open.log");
    // The writer shares reading and nothing else, so readIdentity would meet a sharing violation
    // if it asked for write or delete access. This is the situation of a log file held open by a
    // running program.
    const HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(writer, "abc", 3, &written, nullptr);
    winfs::Identity fileId;
    const DWORD code = winfs::readIdentity(file, &fileId, &stage);
    // The handle is closed before the result is asserted: a failing ASSERT returns at once, and
    // the file would then stay locked when TearDown tries to delete it.
    CloseHandle(writer);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(fileId.linkCount, 1u);
    EXPECT_EQ(fileId.volumeSerial, id.volumeSerial);
    EXPECT_NE(fileId.fileIndex, id.fileIndex);
}

TEST_F(WinFs, IdentityOfMissingEntries) {
    winfs::Identity id;
    // A value left over from earlier use, to show that a failed call resets the result instead of
    // leaving an old identity in it.
    id.fileIndex = 9;
    winfs::IdentityStage stage;
    EXPECT_EQ(winfs::readIdentity(at(L"missing.bin"), &id, &stage), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(stage, winfs::IdentityStage::Open);
    EXPECT_EQ(id.fileIndex, 0u);
    // A missing parent gives another code than a missing last part, so callers testing for absence
    // have to accept both.
    EXPECT_EQ(winfs::readIdentity(at(L"no\\such\\file"), &id, &stage), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(WinFs, TwoLinksVersusACopy) {
    ASSERT_EQ(writeFile(at(L"a.bin"), "shared"), 0u);
    ASSERT_EQ(winfs::createHardLink(at(L"b.bin"), at(L"a.bin")), 0u);
    ASSERT_EQ(winfs::copyFile(at(L"a.bin"), at(L"c.bin")), 0u);
    winfs::Identity a, b, c;
    winfs::IdentityStage stage;
    ASSERT_EQ(winfs::readIdentity(at(L"a.bin"), &a, &stage), 0u);
    ASSERT_EQ(winfs::readIdentity(at(L"b.bin"), &b, &stage), 0u);
    ASSERT_EQ(winfs::readIdentity(at(L"c.bin"), &c, &stage), 0u);
    // Two paths are the same file when volume serial and file index both agree; the index alone
    // says nothing across volumes.
    EXPECT_EQ(a.volumeSerial, b.volumeSerial);
    EXPECT_EQ(a.fileIndex, b.fileIndex);
    EXPECT_EQ(a.linkCount, 2u);
    EXPECT_EQ(b.linkCount, 2u);
    EXPECT_NE(c.fileIndex, a.fileIndex);
    EXPECT_EQ(c.linkCount, 1u);
    EXPECT_EQ(readFile(at(L"c.bin")), "shared");

    // Deleting one link leaves the other with the content.
    ASSERT_EQ(winfs::deleteFile(at(L"a.bin")), 0u);
    ASSERT_EQ(winfs::readIdentity(at(L"b.bin"), &b, &stage), 0u);
    EXPECT_EQ(b.linkCount, 1u);
    EXPECT_EQ(readFile(at(L"b.bin")), "shared");
}

// What breaking a link relies on: a copy moved over one link replaces that entry only.
TEST_F(WinFs, CopyMovedOverOneLinkReplacesThatEntryOnly) {
    ASSERT_EQ(writeFile(at(L"a.dll"), "shared"), 0u);
    ASSERT_EQ(winfs::createHardLink(at(L"b.dll"), at(L"a.dll")), 0u);
    winfs::Identity before, a, b;
    winfs::IdentityStage stage;
    ASSERT_EQ(winfs::readIdentity(at(L"a.dll"), &before, &stage), 0u);
    // A leftover with the temporary name, as an interrupted run could leave it; the copy in the
    // next step must overwrite it.
    ASSERT_EQ(writeFile(at(L"b.dll.unlink-20240131_235959.tmp"), "stale"), 0u);
    ASSERT_EQ(winfs::copyFile(at(L"b.dll"), at(L"b.dll.unlink-20240131_235959.tmp")), 0u);
    ASSERT_EQ(winfs::moveFileReplace(at(L"b.dll.unlink-20240131_235959.tmp"), at(L"b.dll")), 0u);
    ASSERT_EQ(winfs::readIdentity(at(L"a.dll"), &a, &stage), 0u);
    ASSERT_EQ(winfs::readIdentity(at(L"b.dll"), &b, &stage), 0u);
    // a.dll is still the original file, now with a single link, while b.dll has become the copy.
    // Equal content on both sides cannot show this, hence the look at the indexes.
    EXPECT_EQ(a.fileIndex, before.fileIndex);
    EXPECT_NE(b.fileIndex, a.fileIndex);
    EXPECT_EQ(a.linkCount, 1u);
    EXPECT_EQ(b.linkCount, 1u);
    EXPECT_EQ(readFile(at(L"a.dll")), "shared");
    EXPECT_EQ(readFile(at(L"b.dll")), "shared");
    EXPECT_FALSE(exists(at(L"b.dll.unlink-20240131_235959.tmp")));
}

TEST_F(WinFs, HardLinkErrors) {
    ASSERT_EQ(writeFile(at(L"a.bin"), "a"), 0u);
    ASSERT_EQ(writeFile(at(L"taken.bin"), "t"), 0u);
    // An existing entry is never replaced by a link; whoever wants that has to move or delete it
    // first. The content check at the end confirms that it was left alone.
    EXPECT_EQ(winfs::createHardLink(at(L"taken.bin"), at(L"a.bin")), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(winfs::createHardLink(at(L"n.bin"), at(L"missing.bin")), DWORD(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(winfs::makeDirectory(at(L"sub")), 0u);
    // Windows makes hard links to files, not to directories.
    EXPECT_EQ(winfs::createHardLink(at(L"n.bin"), at(L"sub")), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(exists(at(L"n.bin")));
    EXPECT_EQ(readFile(at(L"taken.bin")), "t");
}

TEST_F(WinFs, CopyReplacesAndCarriesAttributes) {
    ASSERT_EQ(writeFile(at(L"src"), "new content"), 0u);
    ASSERT_EQ(writeFile(at(L"dst"), "old"), 0u);
    ASSERT_TRUE(SetFileAttributesW(at(L"src").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(winfs::copyFile(at(L"src"), at(L"dst")), 0u);
    EXPECT_EQ(readFile(at(L"dst")), "new content");
    // Wine's CopyFileW does not carry the attributes over.
    if (!winfs::runningUnderWine()) {
        EXPECT_TRUE(GetFileAttributesW(at(L"dst").c_str()) & FILE_ATTRIBUTE_READONLY);
    }
    // The destination keeps its content when the source is missing, so a failed copy must not have
    // emptied it beforehand.
    EXPECT_EQ(winfs::copyFile(at(L"missing"), at(L"dst")), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(readFile(at(L"dst")), "new content");
}

TEST_F(WinFs, MovesWithAndWithoutReplacing) {
    ASSERT_EQ(writeFile(at(L"a"), "a"), 0u);
    ASSERT_EQ(writeFile(at(L"b"), "b"), 0u);
    const DWORD refused = winfs::moveFile(at(L"a"), at(L"b"));
    // Either code means that the name is taken, so callers should treat the two alike.
    EXPECT_TRUE(refused == ERROR_ALREADY_EXISTS || refused == ERROR_FILE_EXISTS) << refused;
    EXPECT_EQ(readFile(at(L"b")), "b");
    ASSERT_EQ(winfs::moveFileReplace(at(L"a"), at(L"b")), 0u);
    EXPECT_FALSE(exists(at(L"a")));
    EXPECT_EQ(readFile(at(L"b")), "a");
    // The move above has used up a, so a second one finds no source.
    EXPECT_EQ(winfs::moveFileReplace(at(L"a"), at(L"b")), DWORD(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(winfs::makeDirectory(at(L"d1")), 0u);
    ASSERT_EQ(winfs::moveFile(at(L"d1"), at(L"d2")), 0u);
    EXPECT_TRUE(exists(at(L"d2")));
}

TEST_F(WinFs, ReplacingReadOnlyTargets) {
    // moveFileReplace meets ERROR_ACCESS_DENIED from MoveFileExW on Windows (Wine lets that
    // move through); replaceReadOnlyTarget is its answer, called here directly so that it runs
    // under Wine too. Either way the result is `from` with `from`'s attributes.
    for (bool direct : {false, true}) {
        // Both rounds run the same steps and must end the same; the trace says which round a
        // failure belongs to.
        SCOPED_TRACE(direct ? "replaceReadOnlyTarget" : "moveFileReplace");
        ASSERT_EQ(writeFile(at(L"copy"), "new"), 0u);
        ASSERT_EQ(writeFile(at(L"ro"), "old"), 0u);
        ASSERT_EQ(winfs::createHardLink(at(L"ro-link"), at(L"ro")), 0u);
        // Attributes belong to the file, not to the name, so ro-link becomes read-only along with
        // ro.
        ASSERT_TRUE(SetFileAttributesW(at(L"ro").c_str(), FILE_ATTRIBUTE_READONLY));
        // The source is read-only too, so the check of ro after the move shows that the attribute
        // came over with the new file.
        ASSERT_TRUE(SetFileAttributesW(at(L"copy").c_str(), FILE_ATTRIBUTE_READONLY));
        const DWORD code = direct ? winfs::replaceReadOnlyTarget(at(L"copy"), at(L"ro"))
                                  : winfs::moveFileReplace(at(L"copy"), at(L"ro"));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(readFile(at(L"ro")), "new");
        EXPECT_EQ(readFile(at(L"ro-link")), "old"); // the other link keeps the old file
        EXPECT_FALSE(exists(at(L"copy")));
        EXPECT_TRUE(GetFileAttributesW(at(L"ro").c_str()) & FILE_ATTRIBUTE_READONLY);
        // Both names are cleared and deleted for the second round: writeFile could not reopen a
        // read-only ro, and createHardLink would refuse an existing ro-link.
        winfs::clearReadOnly(at(L"ro"));
        winfs::clearReadOnly(at(L"ro-link"));
        winfs::deleteFile(at(L"ro"));
        winfs::deleteFile(at(L"ro-link"));
    }
    // A missing source leaves the read-only target as it was.
    ASSERT_EQ(writeFile(at(L"ro"), "old"), 0u);
    ASSERT_TRUE(SetFileAttributesW(at(L"ro").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(winfs::replaceReadOnlyTarget(at(L"none"), at(L"ro")), 0u);
    EXPECT_EQ(readFile(at(L"ro")), "old");
    // Even if the attribute has to be lifted to attempt the move, it must be back once the move
    // has failed.
    EXPECT_TRUE(GetFileAttributesW(at(L"ro").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(WinFs, FlushKeepsAttributes) {
    ASSERT_EQ(writeFile(at(L"f"), "data"), 0u);
    EXPECT_EQ(winfs::flushFile(at(L"f")), 0u);
    ASSERT_TRUE(
        SetFileAttributesW(at(L"f").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    // FlushFileBuffers needs a handle with write access, which a read-only file does not grant.
    // The flush must succeed all the same and leave both the attribute and the content in place.
    EXPECT_EQ(winfs::flushFile(at(L"f")), 0u);
    EXPECT_TRUE(GetFileAttributesW(at(L"f").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(readFile(at(L"f")), "data");
    EXPECT_EQ(winfs::flushFile(at(L"missing")), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(WinFs, HiddenAttribute) {
    ASSERT_EQ(winfs::makeDirectory(at(L".staging")), 0u);
    ASSERT_EQ(winfs::setHidden(at(L".staging"), true), 0u);
    winfs::Status st;
    ASSERT_EQ(winfs::statPath(at(L".staging"), &st), 0u);
    // The directory flag is checked along with the hidden one, to show that changing one attribute
    // does not disturb what the entry is.
    EXPECT_TRUE(st.isDir && st.isHidden);
    ASSERT_EQ(winfs::setHidden(at(L".staging"), false), 0u);
    ASSERT_EQ(winfs::statPath(at(L".staging"), &st), 0u);
    EXPECT_TRUE(st.isDir && !st.isHidden);
    EXPECT_EQ(winfs::setHidden(at(L"missing"), true), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(WinFs, SizeAndTimeThroughEveryLink) {
    // NTFS refreshes a directory entry's size and time only for the link a change went
    // through; the listing must show the file's own figures under both names.
    ASSERT_EQ(writeFile(at(L"a"), "1"), 0u);
    ASSERT_EQ(winfs::createHardLink(at(L"b"), at(L"a")), 0u);
    // Rewrites the shared file through the name a, so the directory entry of b may still hold the
    // size 1 from the time it was linked.
    ASSERT_EQ(writeFile(at(L"a"), "grown to 12"), 0u);
    winfs::Status own;
    ASSERT_EQ(winfs::statPath(at(L"a"), &own), 0u);
    std::vector<winfs::Entry> entries;
    ASSERT_EQ(winfs::listDirectory(dir, &entries), 0u);
    ASSERT_EQ(entries.size(), 2u);
    for (const winfs::Entry& e : entries) {
        SCOPED_TRACE(std::string(e.name.begin(), e.name.end()));
        // The text "grown to 12" is 11 bytes long. Both names must show 11, although the entry of
        // b alone could still say 1.
        EXPECT_EQ(e.status.size, 11);
        EXPECT_EQ(e.status.mtimeMs, own.mtimeMs);
    }
}

TEST(WinFsTags, OnlyNameSurrogatesAreLinks) {
    // What decides is the name surrogate bit, 0x20000000. 0xA0000019 contains it and counts as a
    // link; 0x9000001A and the tags starting with 8 do not, so such files and directories are
    // treated as ordinary ones. Taking every reparse point for a link would misjudge cloud
    // placeholders and compressed files.
    const struct {
        DWORD tag;
        bool link;
    } cases[] = {
        {IO_REPARSE_TAG_SYMLINK, true},
        {IO_REPARSE_TAG_MOUNT_POINT, true}, // junctions and volume mount points
        {0x9000001Au, false},               // IO_REPARSE_TAG_CLOUD (OneDrive placeholder)
        {0x9000601Au, false},               // IO_REPARSE_TAG_CLOUD_6
        {0x80000013u, false},               // IO_REPARSE_TAG_DEDUP
        {0x8000001Bu, false},               // IO_REPARSE_TAG_APPEXECLINK
        {0x80000017u, false},               // IO_REPARSE_TAG_WOF (compressed system files)
        {0xA0000019u, true},                // IO_REPARSE_TAG_GLOBAL_REPARSE (a surrogate)
        {0x00000000u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(winfs::isLinkReparseTag(c.tag), c.link);
    }
}

TEST_F(WinFs, CaseOnlyRename) {
    SKIP_UNDER_WINE("a case-only rename reports success but keeps the old name");
    ASSERT_EQ(writeFile(at(L"name.txt"), "x"), 0u);
    ASSERT_EQ(winfs::moveFile(at(L"name.txt"), at(L"NAME.TXT")), 0u);
    std::vector<winfs::Entry> entries;
    ASSERT_EQ(winfs::listDirectory(dir, &entries), 0u);
    // Exactly one entry: the two spellings name the same file, and the listing returns the stored
    // one.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, L"NAME.TXT");
}

TEST_F(WinFs, ReadOnlyFilesAndDirectories) {
    ASSERT_EQ(writeFile(at(L"ro"), "x"), 0u);
    // The hidden flag is set as well, to show that clearReadOnly takes away one attribute and does
    // not reset them all.
    ASSERT_TRUE(
        SetFileAttributesW(at(L"ro").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // deleteFile does not lift the attribute by itself; a caller that means to delete such a file
    // calls clearReadOnly first, as removeTree does.
    EXPECT_EQ(winfs::deleteFile(at(L"ro")), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(exists(at(L"ro")));
    ASSERT_EQ(winfs::clearReadOnly(at(L"ro")), 0u);
    const DWORD attributes = GetFileAttributesW(at(L"ro").c_str());
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
    // Wine does not keep the hidden flag of a read-only file.
    if (!winfs::runningUnderWine()) {
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN); // the others stay
    }
    EXPECT_EQ(winfs::deleteFile(at(L"ro")), 0u);
    EXPECT_EQ(winfs::deleteFile(at(L"ro")), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(winfs::clearReadOnly(at(L"ro")), DWORD(ERROR_FILE_NOT_FOUND));

    ASSERT_EQ(winfs::makeDirectory(at(L"d")), 0u);
    EXPECT_EQ(winfs::makeDirectory(at(L"d")), 0u); // already there
    ASSERT_EQ(writeFile(at(L"d\\f"), "x"), 0u);
    // An existing directory counts as success, but a file under that name does not, so a result of
    // 0 means that a directory is there.
    EXPECT_EQ(winfs::makeDirectory(at(L"d\\f")), DWORD(ERROR_ALREADY_EXISTS));
    // Removal is not recursive, and in the next line creation does not add missing parents; both
    // are left to the caller.
    EXPECT_EQ(winfs::removeDirectory(at(L"d")), DWORD(ERROR_DIR_NOT_EMPTY));
    EXPECT_EQ(winfs::makeDirectory(at(L"x\\y")), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(WinFs, StatAndList) {
    ASSERT_EQ(writeFile(at(L"file.txt"), "12345"), 0u);
    ASSERT_EQ(writeFile(at(L"hidden"), ""), 0u);
    ASSERT_TRUE(SetFileAttributesW(at(L"hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(winfs::makeDirectory(at(L"sub")), 0u);

    winfs::Status st;
    ASSERT_EQ(winfs::statPath(at(L"file.txt"), &st), 0u);
    EXPECT_TRUE(st.exists && st.isFile && !st.isDir && !st.isSymlink && !st.isHidden);
    EXPECT_EQ(st.size, 5);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // FILETIME counts steps of 100 ns from 1601. The constant is the distance to 1970, 11644473600
    // seconds in those steps, and dividing by 10000 turns the rest into milliseconds, the unit of
    // mtimeMs.
    const std::int64_t nowMs =
        ((static_cast<std::int64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
         116444736000000000LL) /
        10000;
    // A minute of tolerance leaves room for a slow machine and for rounded file times, yet a wrong
    // epoch or unit would be far outside it.
    EXPECT_LT(std::abs(st.mtimeMs - nowMs), 60000);
    // A missing entry, or a missing parent as below, is an answer and not an error: the code is 0
    // and exists is false. Callers have to look at both.
    ASSERT_EQ(winfs::statPath(at(L"missing"), &st), 0u);
    EXPECT_FALSE(st.exists);
    ASSERT_EQ(winfs::statPath(at(L"no\\such"), &st), 0u);
    EXPECT_FALSE(st.exists);

    std::vector<winfs::Entry> entries;
    ASSERT_EQ(winfs::listDirectory(dir, &entries), 0u);
    // The order of a listing is not something to rely on, so the entries are sorted before they
    // are checked by index.
    std::sort(entries.begin(), entries.end(),
              [](const winfs::Entry& a, const winfs::Entry& b) { return a.name < b.name; });
    // Three entries means that "." and ".." are left out, which removeTree depends on: with them
    // it would recurse without end.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, L"file.txt");
    EXPECT_EQ(entries[0].status.size, 5);
    EXPECT_EQ(entries[1].name, L"hidden");
    EXPECT_TRUE(entries[1].status.isHidden);
    EXPECT_EQ(entries[2].name, L"sub");
    EXPECT_TRUE(entries[2].status.isDir);
    // Unlike statPath, listing a missing directory is an error, so an empty result with code 0
    // really means an empty directory.
    EXPECT_EQ(winfs::listDirectory(at(L"missing"), &entries), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(WinFs, PathsBeyondMaxPath) {
    std::wstring deep = dir;
    for (int i = 0; i < 8; ++i) {
        // Each level adds 51 characters, a separator and a name of 50, so eight levels add 408.
        // That is well beyond MAX_PATH, 260, while each single name stays below the limit of 255.
        deep += L"\\" + std::wstring(50, static_cast<wchar_t>(L'a' + i));
        ASSERT_EQ(winfs::makeDirectory(deep), 0u);
    }
    ASSERT_GT(deep.size(), 400u);
    const std::wstring file = deep + L"\\data.bin";
    ASSERT_EQ(writeFile(file, "deep"), 0u);
    ASSERT_EQ(winfs::createHardLink(deep + L"\\link.bin", file), 0u);
    ASSERT_EQ(winfs::copyFile(file, deep + L"\\copy.bin"), 0u);
    ASSERT_EQ(winfs::moveFileReplace(deep + L"\\copy.bin", deep + L"\\moved.bin"), 0u);
    winfs::Identity id;
    winfs::IdentityStage stage;
    ASSERT_EQ(winfs::readIdentity(deep + L"\\link.bin", &id, &stage), 0u);
    EXPECT_EQ(id.linkCount, 2u);
    std::vector<winfs::Entry> entries;
    ASSERT_EQ(winfs::listDirectory(deep, &entries), 0u);
    // data.bin, link.bin and moved.bin; copy.bin has been moved away.
    EXPECT_EQ(entries.size(), 3u);
    std::wstring root;
    ASSERT_EQ(winfs::volumePathName(file, &root), 0u);
    EXPECT_FALSE(root.empty());
}

TEST_F(WinFs, VolumeOfAPath) {
    std::wstring root;
    ASSERT_EQ(winfs::volumePathName(dir, &root), 0u);
    ASSERT_FALSE(root.empty());
    // GetVolumeInformationW wants its root with a trailing backslash, so the result can be passed
    // on unchanged, as below.
    EXPECT_EQ(root.back(), L'\\');
    std::wstring again;
    // None of these directories exists. The volume of a target can thus be found before the target
    // is created.
    ASSERT_EQ(winfs::volumePathName(at(L"not\\there\\yet"), &again), 0u);
    EXPECT_EQ(again, root);
    std::wstring name;
    DWORD serial = 0;
    ASSERT_EQ(winfs::volumeInformation(root, &name, &serial), 0u);
    EXPECT_FALSE(name.empty());
    EXPECT_NE(serial, 0u);
    winfs::Identity id;
    winfs::IdentityStage stage;
    ASSERT_EQ(winfs::readIdentity(dir, &id, &stage), 0u);
    // The serial from the volume query and the one inside a file identity must agree, otherwise
    // results of the two calls could not be compared.
    EXPECT_EQ(id.volumeSerial, serial);
    EXPECT_NE(winfs::volumeInformation(L"\\\\?\\Q:\\no-such-volume\\", &name, &serial), 0u);
}

TEST_F(WinFs, AcrossVolumes) {
    // scripts/test-windows.sh maps a drive letter to another Linux file system.
    const std::wstring other = environment(L"QUILL_SECOND_VOLUME");
    if (other.empty())
        GTEST_SKIP() << "no second volume given (QUILL_SECOND_VOLUME)";
    // The variable is expected to hold a drive without a trailing backslash: X: gives
    // \\?\X:\quill-winfs- and the process id.
    const std::wstring there =
        longForm(other + L"\\quill-winfs-" + std::to_wstring(GetCurrentProcessId()));
    removeTree(there);
    ASSERT_EQ(winfs::makeDirectory(there), 0u);
    ASSERT_EQ(writeFile(at(L"a.bin"), "a"), 0u);
    // The move comes first and has to fail, so a.bin is still there as the source for the link and
    // the copy.
    const DWORD moved = winfs::moveFileReplace(at(L"a.bin"), there + L"\\a.bin");
    const DWORD linked = winfs::createHardLink(there + L"\\l.bin", at(L"a.bin"));
    const DWORD copied = winfs::copyFile(at(L"a.bin"), there + L"\\c.bin");
    std::wstring rootHere, rootThere, name;
    DWORD serialHere = 0, serialThere = 0;
    winfs::volumePathName(dir, &rootHere);
    winfs::volumePathName(there, &rootThere);
    winfs::volumeInformation(rootHere, &name, &serialHere);
    winfs::volumeInformation(rootThere, &name, &serialThere);
    const std::string copy = readFile(there + L"\\c.bin");
    // This directory lies outside the fixture's own, so TearDown does not reach it. It is removed
    // after all results have been collected and before any of them is checked.
    removeTree(there);
    // The move must fail rather than quietly become a copy and delete; the last check confirms
    // that the source is still there.
    EXPECT_EQ(moved, DWORD(ERROR_NOT_SAME_DEVICE));
    EXPECT_EQ(linked, DWORD(ERROR_NOT_SAME_DEVICE));
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(copy, "a");
    EXPECT_NE(rootHere, rootThere);
    EXPECT_NE(serialHere, serialThere);
    EXPECT_TRUE(exists(at(L"a.bin")));
}

TEST(WinFsDevices, SeekPenaltyAnswers) {
    DEVICE_SEEK_PENALTY_DESCRIPTOR answer = {};
    // A valid answer carries the size of the structure in both fields; the decoder is tested on a
    // hand-made one, without any device.
    answer.Version = answer.Size = sizeof answer;
    bool penalty = false;
    answer.IncursSeekPenalty = TRUE;
    EXPECT_TRUE(winfs::decodeSeekPenalty(&answer, sizeof answer, &penalty));
    EXPECT_TRUE(penalty);
    answer.IncursSeekPenalty = FALSE;
    EXPECT_TRUE(winfs::decodeSeekPenalty(&answer, sizeof answer, &penalty));
    EXPECT_FALSE(penalty);
    // A short answer, or one of another structure, tells nothing.
    penalty = true;
    EXPECT_FALSE(winfs::decodeSeekPenalty(&answer, sizeof answer - 1, &penalty));
    // The length is right again, so this time the version alone has to cause the refusal.
    answer.Version = 0;
    EXPECT_FALSE(winfs::decodeSeekPenalty(&answer, sizeof answer, &penalty));
    EXPECT_FALSE(winfs::decodeSeekPenalty(nullptr, 0, &penalty));
    // Preset to true above, the value has survived three refused answers: a failed decode leaves
    // the caller's default alone.
    EXPECT_TRUE(penalty);
}

TEST_F(WinFs, DeviceAndClusterQueries) {
    // 256 KiB is too much for NTFS to keep inside the file record, as it does with tiny files, so
    // the data has to occupy clusters of its own.
    ASSERT_EQ(writeFile(at(L"data.bin"), std::string(256 * 1024, 'x')), 0u);
    ASSERT_EQ(writeFile(at(L"empty.bin"), std::string()), 0u);
    bool penalty = false;
    const DWORD seek = winfs::seekPenalty(at(L"data.bin"), &penalty);
    std::uint64_t cluster = 0;
    bool known = false;
    EXPECT_EQ(winfs::firstCluster(at(L"missing.bin"), &cluster, &known),
              DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(known);
    const DWORD data = winfs::firstCluster(at(L"data.bin"), &cluster, &known);
    // Failing queries are excused under Wine alone; on Windows they fail the test, and a Wine that
    // answers both goes on to the checks.
    if (winfs::runningUnderWine() && (seek != 0 || data != 0))
        GTEST_SKIP() << "Wine answers neither device property queries nor retrieval pointers ("
                     << seek << ", " << data << ")";
    EXPECT_EQ(seek, 0u);
    ASSERT_EQ(data, 0u);
    EXPECT_TRUE(known);
    EXPECT_GT(cluster, 0u);
    // An empty file has no cluster. That is success with known set to false, so the cluster value
    // may be used only when known is true.
    ASSERT_EQ(winfs::firstCluster(at(L"empty.bin"), &cluster, &known), 0u);
    EXPECT_FALSE(known);
}

TEST(WinFsText, SystemMessages) {
    const std::wstring text = winfs::errorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    // Windows ends its message texts with a line break, which has to be trimmed before the text is
    // put into a longer message.
    EXPECT_NE(text.back(), L'\n');
    EXPECT_NE(text.back(), L' ');
    EXPECT_NE(text.front(), L' ');
    // A code without a system message gives an empty text, so callers need a fallback of their
    // own, such as the number.
    EXPECT_TRUE(winfs::errorText(0x2fffffffu).empty());
}

TEST(WinFsHash, KnownDigests) {
    winfs::Sha256 empty;
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.hexDigest(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    winfs::Sha256 abc;
    ASSERT_TRUE(abc.update("abc", 3));
    EXPECT_EQ(abc.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million 'a' in uneven pieces: chunking does not change the digest.
    winfs::Sha256 million;
    // The piece size is no multiple of the 64-byte block of SHA-256: 99991 leaves 23 bytes over. A
    // million bytes take ten full pieces and a last one of 90, so blocks are split at changing
    // places.
    const std::string piece(99991, 'a');
    std::size_t left = 1000000;
    while (left > 0) {
        const std::size_t n = std::min(left, piece.size());
        ASSERT_TRUE(million.update(piece.data(), n));
        left -= n;
    }
    EXPECT_EQ(million.hexDigest(),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Reading the digest ends the calculation and a second call returns an empty string, so a
    // caller needing it twice has to keep the first result.
    EXPECT_EQ(million.hexDigest(), ""); // finished
}

} // namespace
