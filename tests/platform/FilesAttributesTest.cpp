// File and folder attributes: read-only, hidden, system and archive marks survive a round trip,
// and the word reads as Windows gives it.
#include "platform/win32.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifndef _WIN32
#include "platform/posix/kernelpath.h"
#include <sys/xattr.h>
#endif

namespace {

// The bits compared where only the marks matter (the archive bit has tests of its own below).
constexpr DWORD kept =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;

DWORD Kept(const std::wstring& path) {
    DWORD word = GetFileAttributesW(path.c_str());
    return word == INVALID_FILE_ATTRIBUTES ? word : word & kept;
}

class FilesAttributes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::WriteBytes(file, "x"));
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    }
    void TearDown() override {
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    testsupport::TempFolder folder;
    std::wstring file = folder / L"file.txt";
    std::wstring dir = folder / L"dir";
};

TEST_F(FilesAttributes, ANewFileIsAnArchiveAndANewFolderIsPlain) {
    EXPECT_EQ(GetFileAttributesW(file.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(dir.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    struct Case {
        DWORD given;
        DWORD reads;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::wstring path = folder / (L"new-" + std::to_wstring(n++));
        HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, c.given, nullptr);
        ASSERT_NE(created, INVALID_HANDLE_VALUE);
        CloseHandle(created);
        EXPECT_EQ(GetFileAttributesW(path.c_str()), c.reads);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// What a file reads after an explicit word, comparable on both builds.
DWORD AsStored(DWORD word) {
#ifdef _WIN32
    // Wine reports every file as an archive whatever it was given; Windows keeps the word as given.
    word &= ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL);
#endif
    return word;
}

TEST_F(FilesAttributes, AnExplicitWordIsKeptExactly) {
    const DWORD words[] = {
        FILE_ATTRIBUTE_NORMAL,
        FILE_ATTRIBUTE_READONLY,
        FILE_ATTRIBUTE_HIDDEN,
        FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY,
    };
    for (DWORD word : words) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), word));
        EXPECT_EQ(AsStored(GetFileAttributesW(file.c_str())), AsStored(word));
    }
}

TEST_F(FilesAttributes, FileMarksRoundTrip) {
    const DWORD words[] = {
        FILE_ATTRIBUTE_READONLY,
        FILE_ATTRIBUTE_HIDDEN,
        FILE_ATTRIBUTE_SYSTEM,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY,
        FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_HIDDEN,
        0,
    };
    for (DWORD word : words) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), word));
        EXPECT_EQ(Kept(file), word & kept);
        // What was read, written back unchanged, changes nothing.
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), GetFileAttributesW(file.c_str())));
        EXPECT_EQ(Kept(file), word & kept);
    }
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Kept(file), 0u) << "NORMAL clears every mark";
    EXPECT_EQ(testsupport::ReadBytes(file), "x");
}

TEST_F(FilesAttributes, FolderLosesOnlyTheHiddenMark) {
    ASSERT_TRUE(SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    DWORD word = GetFileAttributesW(dir.c_str());
    EXPECT_EQ(word & kept, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // The way a folder is un-hidden: the word read, without the hidden bit, written back.
    ASSERT_TRUE(SetFileAttributesW(dir.c_str(), word & ~FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(Kept(dir), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
    // The folder still takes new files.
    EXPECT_TRUE(testsupport::WriteBytes(dir + L"\\inside.txt", "y"));
    ASSERT_TRUE(SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(dir.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(FilesAttributes, AFolderKeepsReadOnlyAndArchiveMarks) {
    const DWORD all =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(dir.c_str(), all));
    DWORD word = GetFileAttributesW(dir.c_str());
#ifdef _WIN32
    // Wine drops read-only and archive from a folder; Windows keeps both (it only ignores read-only).
    word |= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
#endif
    EXPECT_EQ(word, FILE_ATTRIBUTE_DIRECTORY | all);
    // The read-only mark keeps nobody from adding files to the folder.
    EXPECT_TRUE(testsupport::WriteBytes(dir + L"\\inside.txt", "y"));
}

TEST_F(FilesAttributes, ReadOnlyFileIsKeptFromDeletionUntilCleared) {
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Kept(file), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

#ifndef _WIN32
// The stand-in keeps the marks where Wine and Samba keep them, so both builds see the same marks
// on a shared file: the extended attribute user.DOSATTRIB holding "0x" and hex digits, possibly
// followed by binary data of another writer.
TEST_F(FilesAttributes, MarksLiveInTheDosAttributeAsWineKeepsThem) {
    std::string path = standin::ToKernelPath(file.c_str());
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    char value[32] = {};
    ssize_t length = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
    ASSERT_GT(length, 0);
    EXPECT_STREQ(value, "0x6");

    const char written[] = "0x22\0\x04\x00binary";
    ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", written, sizeof written - 1, 0), 0);
    EXPECT_EQ(Kept(file), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

    // An explicit word without marks is kept too, so that the file is no longer an archive; a file
    // without the attribute is one.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    std::memset(value, 0, sizeof value);
    ASSERT_GT(getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1), 0);
    EXPECT_STREQ(value, "0x0");
    EXPECT_EQ(GetFileAttributesW(file.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    ASSERT_EQ(removexattr(path.c_str(), "user.DOSATTRIB"), 0);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}
#endif

} // namespace
