// The C runtime's wide file calls: streams opened by mode and sharing, and renaming that never
// replaces and may cross to another volume.
#include "platform/win32.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// Exercises the wide stream and rename calls on real files, checking the bytes left on disk as
// well as the return value and errno. Each test gets a fresh temporary folder and a path in it
// that names no file until the test writes one. The stream helpers open and close within one call,
// so no handle of theirs is left to disturb a later sharing or rename check.
class Crt : public ::testing::Test {
protected:
    // Returns a marker text when the open fails, so that a failed open can't pass for an empty
    // file, which gives an empty string.
    static std::string ReadStream(const std::wstring& path, const wchar_t* mode) {
        std::FILE* stream = _wfopen(path.c_str(), mode);
        if (!stream)
            return "<no stream>";
        std::string bytes;
        char block[64];
        std::size_t got;
        // The last block is usually short, so only the bytes read are appended; "first second"
        // arrives as one block of 12.
        while ((got = std::fread(block, 1, sizeof block, stream)) > 0)
            bytes.append(block, got);
        std::fclose(stream);
        return bytes;
    }
    static bool WriteStream(const std::wstring& path, const wchar_t* mode, const std::string& bytes) {
        std::FILE* stream = _wfopen(path.c_str(), mode);
        if (!stream)
            return false;
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
        // The close comes first in the condition so that it happens even after a short write. Its
        // result matters because buffered bytes may only reach the file here.
        return std::fclose(stream) == 0 && ok;
    }
    static bool Exists(const std::wstring& path) {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    testsupport::TempFolder folder;
    // Built from the folder, which must therefore stay declared above it: members are initialised
    // in order of declaration.
    std::wstring file = folder / L"stream.bin";
};

TEST_F(Crt, StreamModesCreateTruncateAndAppend) {
    ASSERT_TRUE(WriteStream(file, L"wb", "first"));
    EXPECT_EQ(ReadStream(file, L"rb"), "first");
    ASSERT_TRUE(WriteStream(file, L"ab", " second"));
    EXPECT_EQ(ReadStream(file, L"rb"), "first second");
    ASSERT_TRUE(WriteStream(file, L"wb", "new"));
    EXPECT_EQ(ReadStream(file, L"rb"), "new");

    // Updating: "r+" keeps the content and writes over it from the start; "a+" always appends.
    std::FILE* stream = _wfopen(file.c_str(), L"r+b");
    ASSERT_NE(stream, nullptr);
    // Only the first byte is overwritten, so "new" becomes "New" and keeps its length.
    EXPECT_EQ(std::fputc('N', stream), 'N');
    std::fclose(stream);
    EXPECT_EQ(testsupport::ReadBytes(file), "New");
    stream = _wfopen(file.c_str(), L"a+b");
    ASSERT_NE(stream, nullptr);
    std::fseek(stream, 0, SEEK_SET);
    EXPECT_EQ(std::fgetc(stream), 'N');
    // A stream open for updating needs a seek between reading and writing. This one goes to the
    // start, yet the "!" must still land at the end, because append mode ignores the position when
    // writing.
    std::fseek(stream, 0, SEEK_SET);
    std::fputs("!", stream);
    std::fclose(stream);
    EXPECT_EQ(testsupport::ReadBytes(file), "New!");
}

TEST_F(Crt, StreamFailuresSetTheRuntimesErrno) {
    struct FailureCase {
        const char* what;
        std::wstring path;
        const wchar_t* mode;
        int error;
    } cases[] = {
        {"a missing file", folder / L"missing", L"rb", ENOENT},
        {"a file in a missing folder", folder / L"missing\\file", L"wb", ENOENT},
        {"a folder", folder.Path(), L"rb", EACCES},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Successful calls don't reset errno, so a value left by the previous case could otherwise
        // satisfy the check.
        errno = 0;
        EXPECT_EQ(_wfopen(c.path.c_str(), c.mode), nullptr);
        EXPECT_EQ(errno, c.error);
    }
    // Neither the failed read nor the failed write may have created anything under this name.
    EXPECT_FALSE(Exists(folder / L"missing"));
}

TEST_F(Crt, ExclusiveSharingKeepsEveryoneElseOut) {
    ASSERT_TRUE(testsupport::WriteBytes(file, "data"));
    std::FILE* stream = _wfsopen(file.c_str(), L"rb", _SH_DENYRW);
    ASSERT_NE(stream, nullptr);
    errno = 0;
    // The second open denies nothing itself; it fails because the first stream, still open, shares
    // neither reading nor writing.
    EXPECT_EQ(_wfsopen(file.c_str(), L"rb", _SH_DENYNO), nullptr);
    EXPECT_EQ(errno, EACCES);
    SetLastError(0);
    // The same refusal holds for the Win32 call, even when it offers every kind of sharing, but it
    // is reported through GetLastError instead of errno.
    EXPECT_EQ(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    std::fclose(stream);

    // Denying reading still lets others write.
    stream = _wfsopen(file.c_str(), L"ab", _SH_DENYRD);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(_wfsopen(file.c_str(), L"rb", _SH_DENYNO), nullptr);
    // Both streams ask only for writing and deny only reading, so neither asks for what the other
    // refuses.
    std::FILE* writer = _wfsopen(file.c_str(), L"ab", _SH_DENYRD);
    ASSERT_NE(writer, nullptr);
    std::fclose(writer);
    std::fclose(stream);
    // Reading works again once both streams are closed, and the content is unchanged because
    // neither appended anything.
    EXPECT_EQ(ReadStream(file, L"rb"), "data");
}

TEST_F(Crt, RenameMovesButNeverReplaces) {
    ASSERT_TRUE(testsupport::WriteBytes(file, "source"));
    std::wstring taken = folder / L"taken.bin";
    ASSERT_TRUE(testsupport::WriteBytes(taken, "destination"));
    errno = 0;
    EXPECT_EQ(_wrename(file.c_str(), taken.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    // A refused rename must leave both files as they were, not just return an error.
    EXPECT_EQ(testsupport::ReadBytes(file), "source");
    EXPECT_EQ(testsupport::ReadBytes(taken), "destination");

    std::wstring moved = folder / L"moved.bin";
    ASSERT_EQ(_wrename(file.c_str(), moved.c_str()), 0);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(testsupport::ReadBytes(moved), "source");

    errno = 0;
    // The source is gone since the successful move above, so this is the missing source case; the
    // next one has a source but no destination folder. Both give ENOENT.
    EXPECT_EQ(_wrename(file.c_str(), (folder / L"again.bin").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(_wrename(moved.c_str(), (folder / L"missing\\moved.bin").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    // A read-only file and a folder move too.
    ASSERT_TRUE(SetFileAttributesW(moved.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(_wrename(moved.c_str(), file.c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    // Clears the mark again, since a read-only file can't be deleted.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(CreateDirectoryW((folder / L"sub").c_str(), nullptr));
    EXPECT_EQ(_wrename((folder / L"sub").c_str(), (folder / L"sub2").c_str()), 0);
    EXPECT_EQ(GetFileAttributesW((folder / L"sub2").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(Crt, RenameMovesAFileToAnotherVolume) {
    // /dev/shm is a memory file system beside the disk that holds the temporary folder; the
    // Windows build reaches it through Wine's drive Z:, the root of the Linux file system.
#ifdef _WIN32
    const std::wstring otherVolume = L"Z:\\dev\\shm\\";
#else
    const std::wstring otherVolume = L"/dev/shm/";
#endif
    // Skips instead of failing where the second volume isn't mounted.
    if (GetFileAttributesW(otherVolume.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no second volume here";
    // Named after this test's own temporary folder, which no other run shares.
    std::wstring own = folder.Path().substr(0, folder.Path().size() - 1);
    // Takes the last part of the folder's path, accepting either separator: "/tmp/abc" gives "abc"
    // and so the target "/dev/shm/abc.bin".
    std::wstring target = otherVolume + own.substr(own.find_last_of(L"\\/") + 1) + L".bin";
    // A file left under this name would make the rename fail with EEXIST. Usually there is none,
    // so the result is ignored.
    DeleteFileW(target.c_str());
    std::string bytes(100000, 'x');
    // The distinct ending makes 100003 bytes in all and shows up a copy that loses its tail.
    bytes += "end";
    ASSERT_TRUE(testsupport::WriteBytes(file, bytes));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));

    ASSERT_EQ(_wrename(file.c_str(), target.c_str()), 0);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(testsupport::ReadBytes(target), bytes);
    // A move between volumes has to copy the content, so the hidden mark must be carried over as
    // well.
    EXPECT_EQ(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN);

    // Back again, not over an existing file.
    ASSERT_TRUE(testsupport::WriteBytes(file, "in the way"));
    errno = 0;
    EXPECT_EQ(_wrename(target.c_str(), file.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(testsupport::ReadBytes(file), "in the way");
    // The source must outlive the refused move, or its only copy would be lost.
    EXPECT_TRUE(Exists(target));
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The target lies outside the temporary folder, so the test deletes it itself.
    EXPECT_TRUE(DeleteFileW(target.c_str()));
}

} // namespace
