// The shell's path functions as the code uses them: where a separator is put, which '.' starts an
// extension, which component is the file name, what a root keeps, and the MAX_PATH limit.
#include "platform/win32.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#ifdef _WIN32
constexpr bool slashSeparates = false; // Windows' shell functions take '/' as an ordinary character
#else
constexpr bool slashSeparates = true; // the stand-in takes both '\' and '/' as separators
#endif

// PathIsDirectoryW answers with this bit and not with TRUE, so comparing its result with TRUE
// would fail for a real folder.
constexpr BOOL directoryAttribute = 0x10; // FILE_ATTRIBUTE_DIRECTORY

struct Edited {
    BOOL result;
    std::wstring path;
};

// The shell functions edit in place and take the buffer to be MAX_PATH units long, so a shorter
// one could be overrun. The path may have at most 259 units, leaving one for the terminator. The
// text is returned along with the result, so tests can also check what a failed call left behind.
template <typename Edit> Edited InBuffer(const std::wstring& path, Edit edit) {
    wchar_t buffer[MAX_PATH];
    path.copy(buffer, path.size());
    buffer[path.size()] = L'\0';
    BOOL result = edit(buffer);
    return {result, buffer};
}

Edited Append(const std::wstring& path, const wchar_t* more) {
    return InBuffer(path, [more](wchar_t* buffer) { return PathAppendW(buffer, more); });
}
std::wstring RemoveExtension(const std::wstring& path) {
    return InBuffer(path,
                    [](wchar_t* buffer) {
                        PathRemoveExtensionW(buffer);
                        // PathRemoveExtensionW returns nothing; this value only satisfies InBuffer
                        // and is dropped.
                        return TRUE;
                    })
        .path;
}
Edited AddExtension(const std::wstring& path, const wchar_t* extension) {
    return InBuffer(path, [extension](wchar_t* buffer) { return PathAddExtensionW(buffer, extension); });
}
Edited RenameExtension(const std::wstring& path, const wchar_t* extension) {
    return InBuffer(path, [extension](wchar_t* buffer) { return PathRenameExtensionW(buffer, extension); });
}
Edited RemoveFileSpec(const std::wstring& path) {
    return InBuffer(path, [](wchar_t* buffer) { return PathRemoveFileSpecW(buffer); });
}
std::wstring FileName(const wchar_t* path) {
    return PathFindFileNameW(path);
}

// A path of exactly length units: "C:\" and then 'a's.
std::wstring OfLength(std::size_t length) {
    // Three units are the root, so length must be at least 3; OfLength(257) has 254 letters.
    return L"C:\\" + std::wstring(length - 3, L'a');
}

struct AppendCase {
    const wchar_t* base;
    const wchar_t* more;
    const wchar_t* expected;
};

} // namespace

TEST(Paths, AppendPutsOneBackslashBetweenThePartsAndResolvesDots) {
    // A separator is added only where neither part brings one, and an empty second part adds none,
    // except after a bare drive: "x:" becomes "x:\". Surplus ".." stops at the root, so three of
    // them from C:\Logs\a still end at C:\.
    const std::vector<AppendCase> cases = {
        {L"C:\\Logs", L"app.log", L"C:\\Logs\\app.log"},
        {L"C:\\Logs\\", L"app.log", L"C:\\Logs\\app.log"},
        {L"C:\\Logs", L"\\app.log", L"C:\\Logs\\app.log"},
        {L"C:\\Logs", L"x\\", L"C:\\Logs\\x\\"},
        {L"C:\\Logs", L" x", L"C:\\Logs\\ x"},
        {L"C:\\a.b", L"c", L"C:\\a.b\\c"},
        {L"Logs", L"x", L"Logs\\x"},
        {L"..\\Logs", L"x", L"..\\Logs\\x"},
        {L"", L"app.log", L"app.log"},
        {L"C:\\Logs", L"", L"C:\\Logs"},
        {L"C:\\Logs\\", L"", L"C:\\Logs\\"},
        {L"C:", L"x", L"C:\\x"},
        {L"C:\\", L"x", L"C:\\x"},
        {L"x:", L"", L"x:\\"},
        {L"\\", L"x", L"\\x"},
        {L"\\\\server\\share", L"x", L"\\\\server\\share\\x"},
        // A second part with a drive or a UNC start stands on its own.
        {L"C:\\Logs", L"D:\\x", L"D:\\x"},
        {L"C:\\Logs", L"\\\\server\\x", L"\\\\server\\x"},
        // "." and ".." are resolved, never above the root.
        {L"C:\\Logs", L".\\x", L"C:\\Logs\\x"},
        {L"C:\\Logs", L"a\\.\\b", L"C:\\Logs\\a\\b"},
        {L"C:\\Logs", L"..\\x", L"C:\\x"},
        {L"C:\\Logs", L"a\\..\\b", L"C:\\Logs\\b"},
        {L"C:\\Logs\\..", L"x", L"C:\\x"},
        {L"C:\\Logs\\a", L"..\\..\\..\\x", L"C:\\x"},
        {L"C:\\", L"..", L"C:\\"},
        {L"\\\\server\\share\\a", L"..\\..\\x", L"\\\\server\\x"},
    };
    for (const auto& c : cases) {
        Edited edited = Append(c.base, c.more);
        // Appending nothing also counts as success.
        EXPECT_EQ(edited.result, TRUE) << c.base << L" + " << c.more;
        EXPECT_EQ(edited.path, c.expected) << c.base << L" + " << c.more;
    }
}

TEST(Paths, AppendFailsWhenTheJoinedTextReachesMaxPath) {
    // 257 + 1 for the separator + 1 = 259, the longest text that fits with its terminator. One
    // unit more, as in the next check, makes 260 and fails.
    EXPECT_EQ(Append(OfLength(257), L"b").path, OfLength(257) + L"\\b");
    EXPECT_EQ(Append(OfLength(258), L"b").result, FALSE);
    // The base already ends in a separator, so 258 + 1 = 259 fits although the base itself has 258
    // units.
    std::wstring endsInSeparator = OfLength(257) + L"\\";
    EXPECT_EQ(Append(endsInSeparator, L"b").path, endsInSeparator + L"b");
    EXPECT_EQ(Append(OfLength(259), L"b").result, FALSE);
    // The limit applies before the dots are resolved.
    EXPECT_EQ(Append(OfLength(255), L"..\\b").result, FALSE);
    // With nothing to add, no separator is added either, so even the longest path passes
    // unchanged.
    EXPECT_EQ(Append(OfLength(259), L"").path, OfLength(259));
}

TEST(Paths, TheExtensionStartsAtTheLastDotOfTheLastComponent) {
    struct Case {
        const wchar_t* path;
        const wchar_t* extension;
    };
    // A dot counts only in the last component, so "logs.old\trace" has no extension. A name that
    // is just a dot and letters is all extension, and a final dot is an extension of one unit.
    const std::vector<Case> cases = {
        {L"C:\\Logs\\app.log", L".log"},
        {L"C:\\Logs\\app", L""},
        {L"C:\\logs.old\\trace", L""},
        {L"app.tar.gz", L".gz"},
        {L".hidden", L".hidden"},
        {L"app.", L"."},
        {L"a..b", L".b"},
        {L"C:.x", L".x"},
        {L"a.b\\", L""},
        // A blank after the dot means it starts no extension.
        {L"file.a b", L""},
        {L"file.ab c.d", L".d"},
        {L"C:\\Logs\\app.x 2020-12-5", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::wstring(PathFindExtensionW(c.path)), c.extension) << c.path;
        std::wstring path = c.path;
        // Removing must cut exactly what the search found: "app.tar.gz" loses 3 of its 10 units
        // and leaves "app.tar". Where there is no extension the length is 0 and the path stays
        // whole.
        EXPECT_EQ(RemoveExtension(path), path.substr(0, path.size() - std::wcslen(c.extension))) << c.path;
    }
}

TEST(Paths, AddExtensionOnlyWhereThereIsNoneAndItFits) {
    struct Case {
        const wchar_t* path;
        const wchar_t* extension;
        BOOL result;
        const wchar_t* expected;
    };
    // A lone final dot counts as an extension, so "app." is refused and left unchanged. A blank
    // after the dot means there is none, which lets "app.x y" take one. The added text goes in as
    // given, with no dot supplied: "app" and "log" give "applog".
    const std::vector<Case> cases = {
        {L"C:\\Logs\\app 2020-12-5 14-03-07", L".log", TRUE, L"C:\\Logs\\app 2020-12-5 14-03-07.log"},
        {L"C:\\Logs\\app.log", L".txt", FALSE, L"C:\\Logs\\app.log"},
        {L"app.", L".log", FALSE, L"app."},
        {L"app.x y", L".log", TRUE, L"app.x y.log"},
        {L"a.b\\c", L".log", TRUE, L"a.b\\c.log"},
        {L"app", L"log", TRUE, L"applog"},
        {L"app", L"", TRUE, L"app"},
        {L"", L".log", TRUE, L".log"},
    };
    for (const auto& c : cases) {
        Edited edited = AddExtension(c.path, c.extension);
        EXPECT_EQ(edited.result, c.result) << c.path;
        EXPECT_EQ(edited.path, c.expected) << c.path;
    }
    // The limit is again 259 units: 257 + 2 and 258 + 1 fit, while 258 + 2 and 259 + 1 make 260
    // and fail.
    EXPECT_EQ(AddExtension(OfLength(257), L".l").path, OfLength(257) + L".l");
    EXPECT_EQ(AddExtension(OfLength(258), L".l").result, FALSE);
    EXPECT_EQ(AddExtension(OfLength(258), L".").result, TRUE);
    EXPECT_EQ(AddExtension(OfLength(259), L".").result, FALSE);
}

TEST(Paths, RenameExtensionReplacesOrAppends) {
    EXPECT_EQ(RenameExtension(L"C:\\Logs\\app.log", L".txt").path, L"C:\\Logs\\app.txt");
    EXPECT_EQ(RenameExtension(L"C:\\Logs\\app", L".txt").path, L"C:\\Logs\\app.txt");
    // The lone dot is replaced, where AddExtension refuses the same path.
    EXPECT_EQ(RenameExtension(L"app.", L".log").path, L"app.log");
    EXPECT_EQ(RenameExtension(L"a.b\\c", L".log").path, L"a.b\\c.log");
    EXPECT_EQ(RenameExtension(L"app.x y", L".log").path, L"app.x y.log");
    // The limit counts the path without its old extension.
    std::wstring withExtension = OfLength(257) + L".a"; // 259 units
    // 259 - 2 + 2 = 259 fits although the path was already at its longest. With ".lo" it would be
    // 257 + 3 = 260.
    EXPECT_EQ(RenameExtension(withExtension, L".l").path, OfLength(257) + L".l");
    EXPECT_EQ(RenameExtension(withExtension, L".lo").result, FALSE);
    // There is no old extension to subtract here, so 258 + 2 = 260 fails.
    EXPECT_EQ(RenameExtension(OfLength(258), L".l").result, FALSE);
    EXPECT_EQ(RenameExtension(OfLength(257), L".l").path, OfLength(257) + L".l");
}

TEST(Paths, RemoveFileSpecKeepsTheRoot) {
    struct Case {
        const wchar_t* path;
        BOOL result;
        const wchar_t* expected;
    };
    // The result says whether anything was removed, so a bare root gives FALSE and a loop that
    // climbs up can stop there. One call takes one separator: "C:\Logs\\app" with a doubled one
    // keeps the other. A UNC path shrinks step by step through share and server down to its two
    // leading backslashes.
    const std::vector<Case> cases = {
        {L"C:\\Logs\\app.log", TRUE, L"C:\\Logs"},
        {L"C:\\Logs\\", TRUE, L"C:\\Logs"},
        {L"C:\\Logs\\\\app", TRUE, L"C:\\Logs\\"},
        {L"C:\\app.log", TRUE, L"C:\\"},
        {L"C:\\", FALSE, L"C:\\"},
        {L"C:x", TRUE, L"C:"},
        {L"C:", FALSE, L"C:"},
        {L"app.log", TRUE, L""},
        {L"a\\", TRUE, L"a"},
        {L"", FALSE, L""},
        {L"\\x", TRUE, L"\\"},
        {L"\\", FALSE, L"\\"},
        {L"\\\\", FALSE, L"\\\\"},
        {L"\\\\server\\share\\x", TRUE, L"\\\\server\\share"},
        {L"\\\\server\\share", TRUE, L"\\\\server"},
        {L"\\\\server", TRUE, L"\\\\"},
        {L"\\\\?\\C:\\x", TRUE, L"\\\\?\\C:\\"},
        {L"\\\\?\\C:\\", FALSE, L"\\\\?\\C:\\"},
    };
    for (const auto& c : cases) {
        Edited edited = RemoveFileSpec(c.path);
        EXPECT_EQ(edited.result, c.result) << c.path;
        EXPECT_EQ(edited.path, c.expected) << c.path;
    }
}

TEST(Paths, FindFileNameTakesTheLastComponent) {
    EXPECT_EQ(FileName(L"C:\\Logs\\app.log"), L"app.log");
    // Final separators stay with the last component instead of giving an empty name.
    EXPECT_EQ(FileName(L"C:\\Logs\\"), L"Logs\\");
    EXPECT_EQ(FileName(L"a\\b\\\\"), L"b\\\\");
    EXPECT_EQ(FileName(L"app"), L"app");
    EXPECT_EQ(FileName(L"C:app"), L"app");
    // A colon starts a new component too, even in the middle of a name.
    EXPECT_EQ(FileName(L"C:\\Logs\\a:b"), L"b");
    // Nothing follows the root, so the whole path comes back.
    EXPECT_EQ(FileName(L"C:\\"), L"C:\\");
    EXPECT_EQ(FileName(L"\\"), L"\\");
    EXPECT_EQ(FileName(L""), L"");
    EXPECT_EQ(FileName(L"/tmp/x"), L"x"); // '/' counts here on Windows as well
}

TEST(Paths, ForwardSlashIsASeparatorOnlyOnLinux) {
    struct Case {
        std::wstring onWindows;
        std::wstring onLinux;
    };
    // Each case lists both answers and the platform constant picks one; equal entries mark where
    // the platforms agree.
    auto expect = [](const std::wstring& actual, const Case& c) {
        EXPECT_EQ(actual, slashSeparates ? c.onLinux : c.onWindows);
    };
    // On Windows the final '/' is an ordinary character, so a backslash is still added after it.
    expect(Append(L"/tmp/a/", L"b").path, {L"/tmp/a/\\b", L"/tmp/a/b"});
    // The added separator is a backslash on both platforms, even in a path written with slashes.
    expect(Append(L"/tmp/a", L"b").path, {L"/tmp/a\\b", L"/tmp/a\\b"});
    expect(Append(L"C:\\Logs", L"/b").path, {L"C:\\Logs\\/b", L"C:\\Logs\\b"});
    // Without '/' as a separator "a/../b" is one name, so there are no dots to resolve.
    expect(Append(L"C:\\Logs", L"a/../b").path, {L"C:\\Logs\\a/../b", L"C:\\Logs\\b"});
    // Windows sees no separator here, takes the whole text for the file name and leaves nothing.
    expect(RemoveFileSpec(L"/tmp/x").path, {L"", L"/tmp"});
    expect(RemoveFileSpec(L"/x").path, {L"", L"/"});
    // For Windows the last dot is in the only component, so ".d/x" is cut off as the extension.
    expect(RemoveExtension(L"/tmp.d/x"), {L"/tmp", L"/tmp.d/x"});
    expect(RemoveExtension(L"/tmp/x.log"), {L"/tmp/x", L"/tmp/x"});
}

TEST(Paths, ExistenceAndDirectoryTests) {
    testsupport::TempFolder folder;
    std::wstring file = folder / L"f.txt";
    ASSERT_TRUE(testsupport::WriteBytes(file, "x"));
    // Drops the final separator, so the folder can be tested in both spellings.
    std::wstring dir = folder.Path().substr(0, folder.Path().size() - 1);

    EXPECT_EQ(PathFileExistsW(file.c_str()), TRUE);
    EXPECT_EQ(PathFileExistsW(dir.c_str()), TRUE);
    EXPECT_EQ(PathFileExistsW(folder.Path().c_str()), TRUE);
    EXPECT_EQ(PathFileExistsW((folder / L"missing").c_str()), FALSE);
    // A final separator asks for a folder, so an existing file does not match.
    EXPECT_EQ(PathFileExistsW((file + L"\\").c_str()), FALSE);
    EXPECT_EQ(PathFileExistsW(L""), FALSE);
    // '?' would match f.txt if the name were used as a search pattern; it must be taken literally.
    EXPECT_EQ(PathFileExistsW((folder / L"f.tx?").c_str()), FALSE);

    EXPECT_EQ(PathIsDirectoryW(dir.c_str()), directoryAttribute);
    EXPECT_EQ(PathIsDirectoryW(folder.Path().c_str()), directoryAttribute);
    EXPECT_EQ(PathIsDirectoryW(file.c_str()), FALSE);
    EXPECT_EQ(PathIsDirectoryW((folder / L"missing").c_str()), FALSE);
}
