// File and folder functions: locating folders, editing paths, creating folders, writing, deleting,
// flushing and un-hiding, each with the messages it sends through the utility message route.
#include "utils/FileUtils.h"

#include "common/TestSupport.h"
#include "logging/LogFileTestSupport.h"
#include "utils/RecordingHooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#endif

namespace {

using testutils::CallbackMessages;
using testutils::Message;

// Routes every message of a function without a logger of its own to the recording callback.
class FileUtilsTest : public ::testing::Test {
protected:
    FileUtilsTest() { SetUtilityLogHooks(testutils::RecordingCallback, nullptr); }

    // The one message sent, checked for the route's fixed parts.
    static Message OnlyMessage(const std::vector<Message>& messages) {
        EXPECT_EQ(messages.size(), 1u);
        if (messages.empty())
            return Message();
        EXPECT_EQ(messages[0].component, L"FileUtils");
        EXPECT_EQ(messages[0].tag5OrText1, L"");
        return messages[0];
    }

    testutils::HookGuard hooks;
    testsupport::TempFolder folder;
};

bool IsFolder(const std::wstring& path) {
    return PathIsDirectoryW(path.c_str()) != FALSE;
}

// ---------------------------------------------------------------------------------------------
// Locating folders

TEST_F(FileUtilsTest, LocalApplicationDataIsAFolderWithoutTrailingBackslash) {
    // The stand-in reads the folder from the environment, Windows from the user's profile.
    std::wstring appData = folder / L"appdata";
    ASSERT_TRUE(CreateDirectoryW(appData.c_str(), nullptr));
    testsupport::ScopedVariable variable(L"LOCALAPPDATA", (appData + L"\\").c_str());

    std::wstring out = L"replaced";
    ASSERT_TRUE(FileUtils::GetFolderPath(CSIDL_LOCAL_APPDATA, out));
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back(), L'\\');
    EXPECT_TRUE(IsFolder(out)) << out;
    EXPECT_EQ(out.find(L"replaced"), std::wstring::npos);
#ifndef _WIN32
    EXPECT_EQ(out, appData);
#endif
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(FileUtilsTest, AFolderWithoutAFileSystemPathFailsAndTrimsOneBackslash) {
    std::wstring out = L"kept\\\\";
    EXPECT_FALSE(FileUtils::GetFolderPath(CSIDL_DRIVES, out));
    EXPECT_EQ(out, L"kept\\");
    EXPECT_FALSE(FileUtils::GetFolderPath(CSIDL_DRIVES, out));
    EXPECT_EQ(out, L"kept");
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(FileUtilsTest, TemporaryFolderEndsWithASeparator) {
    std::wstring out = L"replaced";
    ASSERT_TRUE(FileUtils::GetTempFolder(out));
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out.back() == L'\\' || out.back() == L'/') << out;
    EXPECT_TRUE(IsFolder(out)) << out;
    EXPECT_EQ(out.find(L"replaced"), std::wstring::npos);
}

TEST_F(FileUtilsTest, ProductFolderIsBelowTheProgramFilesFolder) {
    // The stand-in reads the program-files folder from the environment.
    testsupport::ScopedVariable variable(L"ProgramFiles(x86)", folder.Path().c_str());
    wchar_t programFiles[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE));

    std::wstring out = L"replaced";
    ASSERT_TRUE(FileUtils::GetProductFolder(out));
    EXPECT_EQ(out, std::wstring(programFiles) + L"\\Varnel\\Varnel Tessary");
}

// ---------------------------------------------------------------------------------------------
// Editing paths

TEST_F(FileUtilsTest, RemoveFileSpecDropsTrailingBackslashesAndTheLastComponent) {
    struct Case {
        const wchar_t* path;
        const wchar_t* result;
    };
    const Case cases[] = {
        {L"C:\\a\\b.exe", L"C:\\a"},
        {L"C:\\a\\b\\\\", L"C:\\a"},
        {L"C:\\a\\b\\c", L"C:\\a\\b"},
        {L"C:\\Program Files\\x\\tool.exe", L"C:\\Program Files\\x"},
        {L"tool.exe", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::wstring path = c.path;
        EXPECT_TRUE(FileUtils::RemoveFileSpec(path));
        EXPECT_EQ(path, c.result);
    }
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(FileUtilsTest, RemoveFileSpecOfBackslashesOnlyReportsAndKeepsThePath) {
    std::wstring path = L"\\\\\\";
    // The message carries whatever the thread's last error is; the path functions leave it alone.
    SetLastError(ERROR_INVALID_NAME);
    EXPECT_FALSE(FileUtils::RemoveFileSpec(path));
    EXPECT_EQ(path, L"\\\\\\");
    Message m = OnlyMessage(CallbackMessages());
    EXPECT_EQ(m.level, 50);
    EXPECT_EQ(m.moduleName, L"TamskUtils");
    EXPECT_EQ(m.message, L"Failed to remove file spec error: 123");

    CallbackMessages().clear();
    std::wstring empty;
    EXPECT_FALSE(FileUtils::RemoveFileSpec(empty));
    EXPECT_TRUE(CallbackMessages().empty()) << "an empty path is refused without a message";
}

TEST_F(FileUtilsTest, AppendPathPutsOneBackslashBetween) {
    struct Case {
        const wchar_t* base;
        const wchar_t* more;
        bool joined;
        const wchar_t* result;
    };
    const Case cases[] = {
        {L"C:\\a", L"b", true, L"C:\\a\\b"},
        {L"C:\\a\\", L"b", true, L"C:\\a\\b"},
        {L"C:\\a", L"b\\c.txt", true, L"C:\\a\\b\\c.txt"},
        {L"", L"b", false, L""},
        {L"C:\\a", L"", false, L"C:\\a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.base) + L" + " + c.more);
        std::wstring base = c.base;
        EXPECT_EQ(FileUtils::AppendPath(base, c.more), c.joined);
        EXPECT_EQ(base, c.result);
    }
    // A join that would not fit in MAX_PATH fails, and base takes what the platform left: nothing.
    std::wstring base = L"C:\\" + std::wstring(200, L'a');
    EXPECT_FALSE(FileUtils::AppendPath(base, std::wstring(100, L'b')));
    EXPECT_EQ(base, L"");
    EXPECT_TRUE(CallbackMessages().empty());
}

// ---------------------------------------------------------------------------------------------
// Creating folders

TEST_F(FileUtilsTest, EnsureDirectoryAcceptsAnExistingFolderAndRefusesAFileSilently) {
    EXPECT_TRUE(FileUtils::EnsureDirectory(folder.Path()));
    EXPECT_TRUE(logtest::FolderNames(folder.Path()).empty());

    std::wstring file = folder / L"file.txt";
    ASSERT_TRUE(testsupport::WriteBytes(file, "x"));
    EXPECT_FALSE(FileUtils::EnsureDirectory(file));
    EXPECT_EQ(testsupport::ReadBytes(file), "x");
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(FileUtilsTest, EnsureDirectoryMakesEveryMissingParent) {
    std::wstring x = folder / L"x";
    ASSERT_TRUE(CreateDirectoryW(x.c_str(), nullptr));
    EXPECT_TRUE(FileUtils::EnsureDirectory(x + L"\\y\\z"));
    EXPECT_TRUE(IsFolder(x + L"\\y"));
    EXPECT_TRUE(IsFolder(x + L"\\y\\z"));

    EXPECT_TRUE(FileUtils::EnsureDirectory(folder / L"p\\q\\r"));
    EXPECT_TRUE(IsFolder(folder / L"p\\q\\r"));
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(FileUtilsTest, EnsureDirectoryDropsATrailingBlankAsWindowsDoes) {
    EXPECT_TRUE(FileUtils::EnsureDirectory(folder / L"made "));
    EXPECT_EQ(logtest::FolderNames(folder.Path()), std::set<std::wstring>{L"made"});
    EXPECT_TRUE(IsFolder(folder / L"made"));
    // The name with the blank finds the same folder.
    EXPECT_TRUE(FileUtils::EnsureDirectory(folder / L"made "));
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(FileUtilsTest, EnsureDirectoryReportsAFileInTheWayOfAParent) {
    std::wstring file = folder / L"file.txt";
    ASSERT_TRUE(testsupport::WriteBytes(file, "x"));
    EXPECT_FALSE(FileUtils::EnsureDirectory(file + L"\\sub"));
    Message m = OnlyMessage(CallbackMessages());
    EXPECT_EQ(m.level, 50);
    EXPECT_EQ(m.message, L"SHCreateDirectoryEx failed. Error: 3");
    EXPECT_EQ(testsupport::ReadBytes(file), "x");
}

// ---------------------------------------------------------------------------------------------
// Writing text files

TEST_F(FileUtilsTest, WriteTextFileWritesTheUtf8BytesOnly) {
    struct Case {
        std::wstring text;
        std::string bytes;
    };
    const Case cases[] = {
        {L"", ""},
        {L"a\nb", "a\nb"},
        {L"\u00e9", "\xC3\xA9"},
        {L"C:\\Users\\\u00e9t\u00e9\\folder\n", "C:\\Users\\\xC3\xA9t\xC3\xA9\\folder\n"},
        {std::wstring(L"ab\0cd", 5), "ab"}, // the text ends at its first NUL
    };
    std::wstring path = folder / L"list";
    testutils::RecordingLogger logger;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        ASSERT_TRUE(FileUtils::WriteTextFile(path, c.text, &logger));
        EXPECT_EQ(testsupport::ReadBytes(path), c.bytes);
        EXPECT_TRUE(testsupport::NobodyHolds(path));
    }
    EXPECT_TRUE(logger.messages.empty());
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(FileUtilsTest, WriteTextFileReplacesALongerFileWhole) {
    std::wstring path = folder / L"list";
    ASSERT_TRUE(testsupport::WriteBytes(path, "a much longer text than the new one\n"));
    ASSERT_TRUE(FileUtils::WriteTextFile(path, L"ab"));
    EXPECT_EQ(testsupport::ReadBytes(path), "ab");
}

TEST_F(FileUtilsTest, WriteTextFileRefusesToReplaceAHiddenFile) {
    std::wstring path = folder / L"hidden";
    ASSERT_TRUE(testsupport::WriteBytes(path, "kept"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    testutils::RecordingLogger logger;
    const bool written = FileUtils::WriteTextFile(path, L"new", &logger);
#ifdef _WIN32
    // Windows refuses to replace a hidden file without its mark, as documented; Wine replaces it.
    if (written) {
        EXPECT_EQ(testsupport::ReadBytes(path), "new");
        return;
    }
#endif
    EXPECT_FALSE(written);
    Message m = OnlyMessage(logger.messages);
    EXPECT_EQ(m.message, L"Failed to create file at path :" + path + L" Error:5");
    EXPECT_EQ(testsupport::ReadBytes(path), "kept");
}

TEST_F(FileUtilsTest, WriteTextFileInAMissingFolderReportsCodeThreeToItsLogger) {
    std::wstring path = folder / L"missing\\list";
    testutils::RecordingLogger logger;
    EXPECT_FALSE(FileUtils::WriteTextFile(path, L"a\n", &logger));
    Message m = OnlyMessage(logger.messages);
    EXPECT_EQ(m.level, 50);
    EXPECT_EQ(m.message, L"Failed to create file at path :" + path + L" Error:3");
    EXPECT_TRUE(CallbackMessages().empty()) << "the logger takes the message, not the hooks";
    EXPECT_FALSE(PathFileExistsW(path.c_str()));
}

#ifndef _WIN32 // Windows sets no limit on the size of a process's files, so only Linux can cut a write on cue
TEST_F(FileUtilsTest, WriteTextFileCutShortFailsAndLeavesThePart) {
    std::wstring path = folder / L"list";
    const std::wstring text(3000, L'a');
    testutils::RecordingLogger logger;
    bool written = true;
    {
        testsupport::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.Set());
        written = FileUtils::WriteTextFile(path, text, &logger);
    }
    EXPECT_FALSE(written);
    Message m = OnlyMessage(logger.messages);
    EXPECT_EQ(m.level, 50);
    EXPECT_EQ(m.message, L"Failed to write in file ERROR_VAL:" +
                             std::to_wstring(static_cast<std::int32_t>(standin::ErrorFromErrno(EFBIG))) +
                             L"\n");
    // What fitted stays, for the caller to delete.
    EXPECT_EQ(testsupport::ReadBytes(path), std::string(1024, 'a'));
    EXPECT_TRUE(testsupport::NobodyHolds(path));
}
#endif

// ---------------------------------------------------------------------------------------------
// Deleting and flushing files

TEST_F(FileUtilsTest, RemoveFileOfAMissingOrPlainFile) {
    EXPECT_TRUE(FileUtils::RemoveFile(folder / L"missing"));
    std::wstring path = folder / L"plain";
    ASSERT_TRUE(testsupport::WriteBytes(path, "x"));
    EXPECT_TRUE(FileUtils::RemoveFile(path));
    EXPECT_FALSE(PathFileExistsW(path.c_str()));
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(FileUtilsTest, RemoveFileClearsReadOnlyAndRetries) {
    std::wstring path = folder / L"readonly";
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // A new file is an archive as well: 0x21.
    ASSERT_EQ(GetFileAttributesW(path.c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

    EXPECT_TRUE(FileUtils::RemoveFile(path));
    EXPECT_FALSE(PathFileExistsW(path.c_str()));
    Message m = OnlyMessage(CallbackMessages());
    EXPECT_EQ(m.level, 20);
    EXPECT_EQ(m.message,
              L"File '" + path +
                  L"' is with read-only. Its attribute is: '33'. UnSetting its read-only attr and retry "
                  L"deleting");
}

TEST_F(FileUtilsTest, RemoveFileHeldWithoutDeleteSharingReportsCode32) {
    std::wstring path = folder / L"held";
    ASSERT_TRUE(testsupport::WriteBytes(path, "x"));
    testsupport::HeldElsewhere holder(folder, path, L"r", L"rw");
    ASSERT_EQ(holder.OpenResult(), 0);

    EXPECT_FALSE(FileUtils::RemoveFile(path));
    Message m = OnlyMessage(CallbackMessages());
    EXPECT_EQ(m.level, 50);
    EXPECT_EQ(m.message, L"Failed to delete file: '" + path + L"' LastError:32");
    EXPECT_EQ(testsupport::ReadBytes(path), "x");

    holder.Release();
    EXPECT_TRUE(FileUtils::RemoveFile(path));
}

TEST_F(FileUtilsTest, RemoveFileOfAFolderFailsAtTheDelete) {
    std::wstring dir = folder / L"dir";
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    EXPECT_FALSE(FileUtils::RemoveFile(dir));
    Message m = OnlyMessage(CallbackMessages());
    EXPECT_EQ(m.level, 50);
    EXPECT_EQ(m.message, L"Failed to delete file: '" + dir + L"' LastError:5");
    EXPECT_TRUE(IsFolder(dir));
}

TEST_F(FileUtilsTest, FlushToDiskKeepsContentAndCreatesAMissingFile) {
    std::wstring path = folder / L"data";
    ASSERT_TRUE(testsupport::WriteBytes(path, "abc"));
    EXPECT_TRUE(FileUtils::FlushToDisk(path));
    EXPECT_EQ(testsupport::ReadBytes(path), "abc");
    EXPECT_TRUE(testsupport::NobodyHolds(path));

    std::wstring missing = folder / L"missing";
    EXPECT_TRUE(FileUtils::FlushToDisk(missing));
    EXPECT_TRUE(PathFileExistsW(missing.c_str()));
    EXPECT_EQ(testsupport::ReadBytes(missing), "");

    EXPECT_FALSE(FileUtils::FlushToDisk(L""));
    EXPECT_TRUE(CallbackMessages().empty());
}

// ---------------------------------------------------------------------------------------------
// Un-hiding folders

TEST_F(FileUtilsTest, UnhideDirectoryClearsOnlyTheHiddenBit) {
    std::wstring dir = folder / L"dir";
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    const DWORD words[] = {
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_HIDDEN,
        FILE_ATTRIBUTE_SYSTEM, // not hidden: written back as it is
        FILE_ATTRIBUTE_NORMAL,
    };
    testutils::RecordingLogger logger;
    for (DWORD word : words) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(SetFileAttributesW(dir.c_str(), word));
        // Compared with what the platform keeps of the word (see FilesAttributesTest for folders).
        const DWORD before = GetFileAttributesW(dir.c_str());
        EXPECT_TRUE(FileUtils::UnhideDirectory(dir, &logger));
        EXPECT_EQ(GetFileAttributesW(dir.c_str()), before & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    }
    EXPECT_TRUE(logger.messages.empty());
    SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
}

#ifndef _WIN32 // only the stand-in can make one attribute call fail on cue, between two that succeed
TEST_F(FileUtilsTest, UnhideDirectoryWritesNothingItCouldNotRead) {
    struct Case {
        const char* name;
        standin::AttributeCall failing;
    };
    // The folder goes or changes between the folder test and the read; the write is refused.
    const Case cases[] = {{"read fails", standin::AttributeCall::Get},
                          {"write fails", standin::AttributeCall::Set}};
    std::wstring dir = folder / L"dir";
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    const DWORD before = GetFileAttributesW(dir.c_str());
    testutils::RecordingLogger logger;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::FailNextAttributeCall(c.failing, ERROR_ACCESS_DENIED);
        EXPECT_FALSE(FileUtils::UnhideDirectory(dir, &logger));
        standin::FailNextAttributeCall(c.failing, 0);
        EXPECT_EQ(GetFileAttributesW(dir.c_str()), before);
    }
    EXPECT_TRUE(logger.messages.empty());
    EXPECT_TRUE(CallbackMessages().empty());
}
#endif

TEST_F(FileUtilsTest, UnhideDirectoryWarnsAboutAFileOrNothing) {
    std::wstring file = folder / L"file.txt";
    ASSERT_TRUE(testsupport::WriteBytes(file, "x"));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    for (const std::wstring& path : {file, folder / L"missing"}) {
        SCOPED_TRACE(path);
        testutils::RecordingLogger logger;
        EXPECT_FALSE(FileUtils::UnhideDirectory(path, &logger));
        Message m = OnlyMessage(logger.messages);
        EXPECT_EQ(m.level, 40);
        EXPECT_EQ(m.message, L"Directory to un-hide not present at location '" + path + L"'");
    }
    EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN) << "a file is left alone";
    EXPECT_TRUE(CallbackMessages().empty());
}

} // namespace
