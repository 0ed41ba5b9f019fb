#include "utils/PathUtils.h"

#include "platform/win32.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A path of exactly length units: "C:\Logs\" and then 'a's.
std::wstring OfLength(std::size_t length) {
    return L"C:\\Logs\\" + std::wstring(length - 8, L'a');
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

} // namespace

TEST(PathUtils, EditingFunctionsChangeTheirPath) {
    struct Case {
        const char* name;
        std::function<bool(std::wstring&)> edit;
        std::wstring path;
        bool result;
        std::wstring expected;
    };
    auto append = [](const wchar_t* more) {
        return [more](std::wstring& path) { return PathUtils::Append(path, more); };
    };
    auto add = [](const wchar_t* extension) {
        return [extension](std::wstring& path) { return PathUtils::AddExtension(path, extension); };
    };
    auto rename = [](const wchar_t* extension) {
        return [extension](std::wstring& path) { return PathUtils::RenameExtension(path, extension); };
    };
    auto removeExtension = [](std::wstring& path) { return PathUtils::RemoveExtension(path); };
    auto removeFileSpec = [](std::wstring& path) { return PathUtils::RemoveFileSpec(path); };
    const std::vector<Case> cases = {
        {"append", append(L"app.log"), L"C:\\Logs", true, L"C:\\Logs\\app.log"},
        {"append after backslash", append(L"app.log"), L"C:\\Logs\\", true, L"C:\\Logs\\app.log"},
        {"append to nothing", append(L"app.log"), L"", true, L"app.log"},
        {"remove extension", removeExtension, L"C:\\Logs\\app.log", true, L"C:\\Logs\\app"},
        {"remove missing extension", removeExtension, L"C:\\Logs\\app", true, L"C:\\Logs\\app"},
        {"remove extension of last component only", removeExtension, L"C:\\logs.old\\trace", true,
         L"C:\\logs.old\\trace"},
        {"add extension", add(L".log"), L"C:\\Logs\\app 2020-12-5 14-03-07", true,
         L"C:\\Logs\\app 2020-12-5 14-03-07.log"},
        {"add to an extension", add(L".log"), L"C:\\Logs\\app.log", false, L"C:\\Logs\\app.log"},
        {"rename extension", rename(L".old"), L"C:\\Logs\\app.log", true, L"C:\\Logs\\app.old"},
        {"rename missing extension", rename(L".log"), L"C:\\Logs\\app", true, L"C:\\Logs\\app.log"},
        {"remove file spec", removeFileSpec, L"C:\\Logs\\app.log", true, L"C:\\Logs"},
        {"remove file spec to root", removeFileSpec, L"C:\\app.log", true, L"C:\\"},
        {"remove file spec of a root", removeFileSpec, L"C:\\", false, L"C:\\"},
        {"remove file spec of a name", removeFileSpec, L"app.log", true, L""},
        {"remove file spec of nothing", removeFileSpec, L"", false, L""},
    };
    for (const auto& c : cases) {
        std::wstring path = c.path;
        EXPECT_EQ(c.edit(path), c.result) << c.name;
        EXPECT_EQ(path, c.expected) << c.name;
    }
}

TEST(PathUtils, A260UnitPathIsRefusedUnchangedBy259IsEdited) {
    std::wstring withExtension = OfLength(255) + L".log"; // 259 units
    std::wstring path = withExtension;
    EXPECT_TRUE(PathUtils::RemoveExtension(path));
    EXPECT_EQ(path, OfLength(255));
    path = withExtension;
    EXPECT_TRUE(PathUtils::RenameExtension(path, L".txt"));
    EXPECT_EQ(path, OfLength(255) + L".txt");
    path = withExtension;
    EXPECT_TRUE(PathUtils::RemoveFileSpec(path));
    EXPECT_EQ(path, L"C:\\Logs");
    path = OfLength(259);
    EXPECT_TRUE(PathUtils::Append(path, L""));
    EXPECT_EQ(path, OfLength(259));
    path = OfLength(258);
    EXPECT_TRUE(PathUtils::AddExtension(path, L"."));
    EXPECT_EQ(path, OfLength(258) + L".");

    const std::wstring tooLong = OfLength(256) + L".log"; // 260 units
    const std::vector<std::pair<const char*, std::function<bool(std::wstring&)>>> edits = {
        {"append", [](std::wstring& p) { return PathUtils::Append(p, L""); }},
        {"remove extension", [](std::wstring& p) { return PathUtils::RemoveExtension(p); }},
        {"add extension", [](std::wstring& p) { return PathUtils::AddExtension(p, L""); }},
        {"rename extension", [](std::wstring& p) { return PathUtils::RenameExtension(p, L".l"); }},
        {"remove file spec", [](std::wstring& p) { return PathUtils::RemoveFileSpec(p); }},
    };
    for (const auto& edit : edits) {
        std::wstring refused = tooLong;
        EXPECT_FALSE(edit.second(refused)) << edit.first;
        EXPECT_EQ(refused, tooLong) << edit.first;
    }
}

TEST(PathUtils, AResultThatWouldNotFitLeavesThePathUnchanged) {
    std::wstring path = OfLength(258);
    EXPECT_FALSE(PathUtils::Append(path, L"b"));
    EXPECT_EQ(path, OfLength(258));
    EXPECT_FALSE(PathUtils::AddExtension(path, L".l"));
    EXPECT_EQ(path, OfLength(258));
    EXPECT_FALSE(PathUtils::RenameExtension(path, L".l"));
    EXPECT_EQ(path, OfLength(258));
    // A second part that alone fills the buffer is refused, never cut short.
    std::wstring empty;
    EXPECT_FALSE(PathUtils::Append(empty, std::wstring(260, L'b')));
    EXPECT_EQ(empty, L"");
    std::wstring base = L"C:\\Logs";
    EXPECT_FALSE(PathUtils::Append(base, L"D:\\" + std::wstring(300, L'b')));
    EXPECT_EQ(base, L"C:\\Logs");
    EXPECT_TRUE(PathUtils::Append(empty, std::wstring(259, L'b')));
    EXPECT_EQ(empty, std::wstring(259, L'b'));
}

TEST(PathUtils, GetExtensionSearchesTheWholePath) {
    std::wstring extension = L"untouched";
    EXPECT_TRUE(PathUtils::GetExtension(L"C:\\Logs\\app.log", extension));
    EXPECT_EQ(extension, L".log");
    EXPECT_TRUE(PathUtils::GetExtension(L"C:\\logs.old\\trace", extension));
    EXPECT_EQ(extension, L".old\\trace");
    extension = L"untouched";
    EXPECT_FALSE(PathUtils::GetExtension(L"C:\\Logs\\app", extension));
    EXPECT_EQ(extension, L"untouched");
    EXPECT_TRUE(PathUtils::GetExtension(L"app.", extension));
    EXPECT_EQ(extension, L".");
}

TEST(PathUtils, GetFileNameHasNoLengthLimit) {
    std::wstring name = L"previous";
    EXPECT_TRUE(PathUtils::GetFileName(L"C:\\Logs\\app.log", name));
    EXPECT_EQ(name, L"app.log");
    EXPECT_TRUE(PathUtils::GetFileName(L"C:\\Logs\\", name));
    EXPECT_EQ(name, L"Logs\\");
    EXPECT_TRUE(PathUtils::GetFileName(L"app", name));
    EXPECT_EQ(name, L"app");
    const std::wstring longName(300, L'n');
    EXPECT_TRUE(PathUtils::GetFileName(OfLength(400) + L"\\" + longName, name));
    EXPECT_EQ(name, longName);
}

TEST(PathUtils, FileExistsForFilesAndFolders) {
    testsupport::TempFolder folder;
    std::wstring base = folder.Path().substr(0, folder.Path().size() - 1);
    std::wstring file = base;
    // The joined path reaches the kernel with the separator the shell put in (a '\', which the
    // Linux stand-in turns into '/').
    ASSERT_TRUE(PathUtils::Append(file, L"present.log"));
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"present.log", "x"));
    EXPECT_TRUE(PathUtils::FileExists(file));
    EXPECT_TRUE(PathUtils::FileExists(base));
    EXPECT_TRUE(PathUtils::FileExists(folder.Path()));
    EXPECT_FALSE(PathUtils::FileExists(folder / L"missing.log"));
    EXPECT_FALSE(PathUtils::FileExists(L""));
}

TEST(PathUtils, CopyFileContentsCopiesEveryByte) {
    testsupport::TempFolder folder;
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
        std::wstring source = folder / (L"source-" + std::to_wstring(size));
        std::wstring destination = folder / (L"copy-" + std::to_wstring(size));
        ASSERT_TRUE(testsupport::WriteBytes(source, Pattern(size)));
        EXPECT_TRUE(PathUtils::CopyFileContents(source, destination)) << size;
        EXPECT_TRUE(PathUtils::FileExists(destination)) << size;
        EXPECT_EQ(testsupport::ReadBytes(destination), Pattern(size)) << size;
        // Both files are closed again.
        EXPECT_TRUE(testsupport::NobodyHolds(source)) << size;
        EXPECT_TRUE(testsupport::NobodyHolds(destination)) << size;
    }
}

TEST(PathUtils, CopyFileContentsRefusesAnExistingDestination) {
    // A copy never lands on top of an older file, where the older file's tail would survive.
    testsupport::TempFolder folder;
    std::wstring source = folder / L"app.log";
    std::wstring destination = folder / L"app 2020-12-5 14-03-07.log";
    ASSERT_TRUE(testsupport::WriteBytes(source, "new"));
    ASSERT_TRUE(testsupport::WriteBytes(destination, "an older and longer copy"));
    EXPECT_FALSE(PathUtils::CopyFileContents(source, destination));
    EXPECT_EQ(testsupport::ReadBytes(destination), "an older and longer copy");
    EXPECT_TRUE(testsupport::NobodyHolds(source));
}

TEST(PathUtils, CopyFileContentsFailsWithoutTouchingWhatItCannotOpen) {
    testsupport::TempFolder folder;
    std::wstring source = folder / L"app.log";
    ASSERT_TRUE(testsupport::WriteBytes(source, "bytes"));

    // A missing source creates no destination.
    EXPECT_FALSE(PathUtils::CopyFileContents(folder / L"missing.log", folder / L"copy.log"));
    EXPECT_FALSE(PathUtils::FileExists(folder / L"copy.log"));

    // A destination in a missing folder fails and closes the source again.
    EXPECT_FALSE(PathUtils::CopyFileContents(source, folder / L"no such folder" + L"\\copy.log"));
    EXPECT_TRUE(testsupport::NobodyHolds(source));

    // The source is opened for writing too, so a read-only one cannot be copied. (Wine run by root
    // lets a writer open a read-only file; then the copy goes ahead, as the same open does here.)
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE writer =
        CreateFileW(source.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool writable = writer != INVALID_HANDLE_VALUE;
    if (writable)
        CloseHandle(writer);
    EXPECT_EQ(PathUtils::CopyFileContents(source, folder / L"copy.log"), writable);
    EXPECT_EQ(PathUtils::FileExists(folder / L"copy.log"), writable);
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST(PathUtils, CopyFileContentsRunsWhileAWriterKeepsTheSourceOpen) {
    testsupport::TempFolder folder;
    std::wstring source = folder / L"app.log";
    ASSERT_TRUE(testsupport::WriteBytes(source, "live log"));
    HANDLE writer =
        CreateFileW(source.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(PathUtils::CopyFileContents(source, folder / L"copy.log"));
    CloseHandle(writer);
    EXPECT_EQ(testsupport::ReadBytes(folder / L"copy.log"), "live log");
}
