// Environment variables, the temporary folder, folder creation and special folders.
#include "platform/win32.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The separator the platform puts at the end of a folder it reports.
#ifdef _WIN32
const wchar_t separator = L'\\';
#else
const wchar_t separator = L'/';
#endif

// Windows answers special folders from the user's profile; the stand-in reads them from the
// environment, so only there do the variables set below move the answer.
#ifdef _WIN32
const bool environmentDecidesFolders = false;
#else
const bool environmentDecidesFolders = true;
#endif

// False means the variable does not exist, and value is then left alone. The first call only asks
// for the size, which counts the terminator, so an existing but empty variable gives 1 and not 0.
// For "hello" the first call gives 6 and the second 5, and exactly those 5 units are copied.
bool ReadVariable(const wchar_t* name, std::wstring& value) {
    DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    // Zero alone does not prove absence, so the last error decides. It has to be read before any
    // other call can change it.
    if (needed == 0)
        return GetLastError() != static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND);
    std::vector<wchar_t> buffer(needed);
    DWORD length = GetEnvironmentVariableW(name, buffer.data(), needed);
    value.assign(buffer.data(), length);
    return true;
}

// Sets (or with null removes) a variable for the life of the object.
class ScopedVariable {
public:
    // The old value is read before the new one is set, or the destructor would restore the new
    // one. Only the pointer to the name is kept, so the name must outlive the object; the tests
    // pass literals.
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name(name) {
        had = ReadVariable(name, old);
        SetEnvironmentVariableW(name, value);
    }
    ScopedVariable(const wchar_t* name, const std::wstring& value) : ScopedVariable(name, value.c_str()) {}
    // The flag tells an old empty value from no variable at all: the first is set back to "", the
    // second is removed. Objects for the same name may be nested, since each restores what it
    // found and locals are destroyed in reverse order.
    ~ScopedVariable() { SetEnvironmentVariableW(name, had ? old.c_str() : nullptr); }
    // A copy would restore the variable a second time, perhaps after another object had set it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name;
    std::wstring old;
    bool had = false;
};

// Drops the last unit without looking at it, so the caller must pass a path that ends in a
// separator, as the temporary folders' paths do.
std::wstring WithoutSeparator(const std::wstring& folder) {
    return folder.substr(0, folder.size() - 1);
}

// The string is built from the returned length, not from the terminator, so a wrong length shows
// up in the comparisons. A failed call returns 0 and gives an empty string.
std::wstring TempPath() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, length);
}

TEST(Environment, GetSetAndRemove) {
    const wchar_t* name = L"BRAMLET_FOLDERS_TEST_VARIABLE";
    wchar_t buffer[64] = L"untouched";
    // Cleared first, so that the code checked below can only come from the call under test.
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableW(name, buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

    ASSERT_TRUE(SetEnvironmentVariableW(name, L"hello"));
    // With enough room the result leaves out the terminator, hence 5; with too little room it
    // includes it, hence 6 below.
    EXPECT_EQ(GetEnvironmentVariableW(name, buffer, 64), 5u);
    EXPECT_EQ(std::wstring(buffer), L"hello");
    EXPECT_EQ(GetEnvironmentVariableW(L"bramlet_folders_test_variable", buffer, 64), 5u) << "any case";

    // Five units hold the letters of "hello" but not its terminator. The '#' marks show that a
    // buffer that is too small is not written to.
    wchar_t small[5] = {L'#', L'#', L'#', L'#', L'#'};
    EXPECT_EQ(GetEnvironmentVariableW(name, small, 5), 6u) << "the size needed, terminator included";
    EXPECT_EQ(small[0], L'#');
    EXPECT_EQ(GetEnvironmentVariableW(name, nullptr, 0), 6u);

    // Setting through another spelling must replace the value, not add a second variable.
    ASSERT_TRUE(SetEnvironmentVariableW(L"Bramlet_Folders_Test_Variable", L"x"));
    EXPECT_EQ(GetEnvironmentVariableW(name, buffer, 64), 1u) << "one variable whatever the case";
    EXPECT_EQ(std::wstring(buffer), L"x");

    EXPECT_TRUE(SetEnvironmentVariableW(name, nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(name, buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_TRUE(SetEnvironmentVariableW(name, nullptr)) << "removing what is not there";

    SetLastError(0);
    // '=' separates name and value in an environment block, so it cannot stand inside a name such
    // as this one.
    EXPECT_FALSE(SetEnvironmentVariableW(L"A=B", L"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetEnvironmentVariableW(L"", L"x"));
}

// Reading an empty value returns 0, just as for an absent variable. Only the size query tells them
// apart, with 1 for the terminator, and ReadVariable depends on that.
TEST(Environment, AnEmptyValueHasLengthZero) {
    ScopedVariable variable(L"BRAMLET_FOLDERS_TEST_EMPTY", L"");
    wchar_t buffer[8] = L"xyz";
    EXPECT_EQ(GetEnvironmentVariableW(L"BRAMLET_FOLDERS_TEST_EMPTY", buffer, 8), 0u);
    EXPECT_EQ(GetEnvironmentVariableW(L"BRAMLET_FOLDERS_TEST_EMPTY", nullptr, 0), 1u);
}

TEST(TempPath, TmpComesBeforeTempAndEndsWithASeparator) {
    testsupport::TempFolder first;
    testsupport::TempFolder second;
    // Both values are set without the final separator, so equality with Path() also proves that
    // the call adds one.
    ScopedVariable tmp(L"TMP", WithoutSeparator(first.Path()));
    ScopedVariable temp(L"TEMP", WithoutSeparator(second.Path()));
    EXPECT_EQ(TempPath(), first.Path());
    {
        // The inner blocks end the life of these overrides, so TMP points at the first folder
        // again before the next step.
        ScopedVariable noTmp(L"TMP", nullptr);
        EXPECT_EQ(TempPath(), second.Path());
    }
    {
        ScopedVariable emptyTmp(L"TMP", L"");
        EXPECT_EQ(TempPath(), second.Path()) << "an empty value counts as none";
    }
    ScopedVariable withSeparator(L"TMP", first.Path());
    EXPECT_EQ(TempPath(), first.Path()) << "not doubled";
}

TEST(TempPath, TheThirdPlaceDiffers) {
    testsupport::TempFolder tmpdir;
    testsupport::TempFolder profile;
    ScopedVariable tmp(L"TMP", nullptr);
    ScopedVariable temp(L"TEMP", nullptr);
    // Both candidates are set on both platforms and to different folders, so taking the wrong one
    // cannot pass unnoticed.
    ScopedVariable unixTemp(L"TMPDIR", WithoutSeparator(tmpdir.Path()));
    ScopedVariable userProfile(L"USERPROFILE", WithoutSeparator(profile.Path()));
    // Windows goes on to the user's profile folder; Linux to TMPDIR, then /tmp/.
#ifdef _WIN32
    EXPECT_EQ(TempPath(), profile.Path());
#else
    EXPECT_EQ(TempPath(), tmpdir.Path());
    // Hides the value set by unixTemp. It is destroyed first, which puts that value back before
    // unixTemp restores the original.
    ScopedVariable noTmpdir(L"TMPDIR", nullptr);
    EXPECT_EQ(TempPath(), L"/tmp/");
#endif
}

TEST(TempPath, SizesFollowWindows) {
    testsupport::TempFolder folder;
    // The value already ends in a separator, so its size is exactly the length the call reports.
    ScopedVariable tmp(L"TMP", folder.Path());
    DWORD length = static_cast<DWORD>(folder.Path().size());
    EXPECT_EQ(GetTempPathW(0, nullptr), length + 1);
    std::vector<wchar_t> buffer(length + 1, L'#');
    // For a path of 20 units, a size of 20 leaves no place for the terminator and returns the 21
    // needed; a size of 21 succeeds and returns 20.
    EXPECT_EQ(GetTempPathW(length, buffer.data()), length + 1) << "no room for the terminator";
    EXPECT_EQ(GetTempPathW(length + 1, buffer.data()), length);
    EXPECT_EQ(std::wstring(buffer.data()), folder.Path());
}

TEST(TempPath, APathThatReachesMaxPathFails) {
    testsupport::TempFolder folder;
    // Pads the path to MAX_PATH - 2 = 258 units. With the added separator that is 259, the most
    // that fits in 260 with the terminator. The folder's own path must be shorter than 258, or the
    // unsigned subtraction wraps. The padded folder is never created, so the call does not depend
    // on its existence.
    std::wstring longest = folder.Path() + std::wstring(MAX_PATH - 2 - folder.Path().size(), L'q');
    ScopedVariable tmp(L"TMP", longest);
    EXPECT_EQ(TempPath(), longest + separator) << MAX_PATH - 1 << " units with the separator";
    // One more unit makes 260 with the separator. That fails with 0 even for a size query, instead
    // of reporting the size needed.
    ScopedVariable tooLong(L"TMP", longest + L"q");
    SetLastError(0);
    EXPECT_EQ(GetTempPathW(0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(FolderCreation, MakesEveryMissingFolder) {
    testsupport::TempFolder folder;
    // None of the three levels exists yet, so one call has to create them from the top down.
    std::wstring deep = folder / L"a\\b\\c";
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(testsupport::WriteBytes(deep + L"\\file", "x")) << "the folder is there";
    // Here "a" is already there and only "d" is missing, so an existing parent must not stop the
    // call.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, (folder / L"a\\d\\").c_str(), nullptr), ERROR_SUCCESS)
        << "a trailing separator";
    EXPECT_TRUE(testsupport::WriteBytes(folder / L"a\\d\\file", "x"));
}

TEST(FolderCreation, ResultCodes) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"file", "x"));
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (folder / L"there").c_str(), nullptr), ERROR_SUCCESS);
    struct Case {
        std::wstring path;
        int result;
    };
    // Whatever already has the name counts as existing, even a plain file, with or without a final
    // separator on a folder. A file in the middle of the path gives "path not found", and a path
    // that is not absolute is refused before anything is created.
    const Case cases[] = {
        {folder / L"there", ERROR_ALREADY_EXISTS},
        {folder / L"there\\", ERROR_ALREADY_EXISTS},
        {WithoutSeparator(folder.Path()), ERROR_ALREADY_EXISTS},
        {folder / L"file", ERROR_ALREADY_EXISTS},
        {folder / L"file\\below", ERROR_PATH_NOT_FOUND},
        {folder / L"file\\below\\more", ERROR_PATH_NOT_FOUND},
        {L"relative\\folder", ERROR_BAD_PATHNAME},
        {L".\\relative", ERROR_BAD_PATHNAME},
        {L"", ERROR_BAD_PATHNAME},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path.c_str(), nullptr), c.result)
            << std::string(c.path.begin(), c.path.end());
    }
    // Null gets the same result as the empty string in the table.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, nullptr, nullptr), ERROR_BAD_PATHNAME);
}

// The three ways the code asks for a special folder, which must agree.
struct Answers {
    // The defaults are failures, so a step that Ask does not reach reads as failed and not as an
    // empty success.
    HRESULT location = E_FAIL;
    BOOL fromList = FALSE;
    std::wstring listPath;
    HRESULT folderPath = E_FAIL;
    std::wstring path;
};

Answers Ask(int csidl) {
    Answers answers;
    PIDLIST_ABSOLUTE list = nullptr;
    answers.location = SHGetFolderLocation(nullptr, csidl, nullptr, 0, &list);
    // A list exists only after success. It then belongs to the caller and is freed once the path
    // has been taken from it.
    if (SUCCEEDED(answers.location)) {
        // Starts empty, so a conversion that fails without writing gives an empty string and not
        // stack contents.
        wchar_t buffer[MAX_PATH] = L"";
        answers.fromList = SHGetPathFromIDListW(list, buffer);
        answers.listPath = buffer;
        CoTaskMemFree(list);
    }
    wchar_t buffer[MAX_PATH] = L"";
    answers.folderPath = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_DEFAULT, buffer);
    // Taken whatever the result was, because a missing folder is reported as a failure with its
    // path still written.
    answers.path = buffer;
    return answers;
}

// Uses EXPECT and not ASSERT, because the fatal checks return without a value and cannot stand in
// a function that returns one. A mismatch still fails the calling test.
std::wstring FolderOf(int csidl) {
    Answers answers = Ask(csidl);
    EXPECT_EQ(answers.location, S_OK);
    EXPECT_TRUE(answers.fromList);
    EXPECT_EQ(answers.folderPath, S_OK);
    EXPECT_EQ(answers.listPath, answers.path);
    return answers.path;
}

// Member order matters: the folders come first because the variables are initialised from their
// paths, and destruction in reverse restores the environment before the folders go. Variables that
// compete for one answer point at different folders, so the path shows which one was used.
class SpecialFolder : public ::testing::Test {
protected:
    testsupport::TempFolder first;
    testsupport::TempFolder second;
    testsupport::TempFolder home;
    ScopedVariable localAppData{L"LOCALAPPDATA", WithoutSeparator(first.Path())};
    ScopedVariable xdgDataHome{L"XDG_DATA_HOME", WithoutSeparator(second.Path())};
    ScopedVariable homeFolder{L"HOME", WithoutSeparator(home.Path())};
    ScopedVariable programFilesX86{L"ProgramFiles(x86)", WithoutSeparator(first.Path())};
    ScopedVariable programFiles{L"ProgramFiles", WithoutSeparator(second.Path())};
};

TEST_F(SpecialFolder, TheThreeWaysAgree) {
    for (int csidl : {CSIDL_LOCAL_APPDATA, CSIDL_PROGRAM_FILES}) {
        std::wstring path = FolderOf(csidl);
        // Fatal, because back() on an empty string is undefined.
        ASSERT_FALSE(path.empty());
        EXPECT_NE(path.back(), separator);
        wchar_t special[MAX_PATH] = L"";
        EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, special, csidl, FALSE));
        EXPECT_EQ(std::wstring(special), path);
    }
}

TEST_F(SpecialFolder, LocalApplicationDataFromTheEnvironment) {
    std::wstring shell = FolderOf(CSIDL_LOCAL_APPDATA);
    // Here the variable is moved to another folder and the answer must stay the same.
    if (!environmentDecidesFolders) {
        ScopedVariable moved(L"LOCALAPPDATA", WithoutSeparator(second.Path()));
        EXPECT_EQ(FolderOf(CSIDL_LOCAL_APPDATA), shell) << "the profile, not the environment";
        return;
    }
    EXPECT_EQ(shell, WithoutSeparator(first.Path()));
    // From here each step removes the variable that won, so the next choice shows: LOCALAPPDATA,
    // then XDG_DATA_HOME, then .local/share below HOME.
    ScopedVariable noLocal(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(FolderOf(CSIDL_LOCAL_APPDATA), WithoutSeparator(second.Path()));
    ScopedVariable noXdg(L"XDG_DATA_HOME", nullptr);
    // Must be created before the query, since a folder that does not exist is reported as a
    // failure.
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (home / L".local\\share").c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_EQ(FolderOf(CSIDL_LOCAL_APPDATA), home / L".local/share");
}

TEST_F(SpecialFolder, ProgramFilesOfA32BitProcessFromTheEnvironment) {
    std::wstring shell = FolderOf(CSIDL_PROGRAM_FILES);
    if (!environmentDecidesFolders) {
        ScopedVariable moved(L"ProgramFiles(x86)", nullptr);
        EXPECT_EQ(FolderOf(CSIDL_PROGRAM_FILES), shell) << "the system's, not the environment's";
        return;
    }
    EXPECT_EQ(shell, WithoutSeparator(first.Path()));
    ScopedVariable noX86(L"ProgramFiles(x86)", nullptr);
    EXPECT_EQ(FolderOf(CSIDL_PROGRAM_FILES), WithoutSeparator(second.Path()));
    ScopedVariable none(L"ProgramFiles", nullptr);
    wchar_t path[MAX_PATH];
    // The fallback need not exist on the machine running the test, so verification is turned off.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES | CSIDL_FLAG_DONT_VERIFY, nullptr,
                               SHGFP_TYPE_DEFAULT, path),
              S_OK);
    EXPECT_EQ(std::wstring(path), L"/opt");
}

TEST_F(SpecialFolder, AMissingFolderIsNoAnswerUnlessMadeOrNotVerified) {
    std::wstring missing = first / L"missing";
    ScopedVariable moved(L"LOCALAPPDATA", missing);
    Answers answers = Ask(CSIDL_LOCAL_APPDATA);
    if (!environmentDecidesFolders) {
        EXPECT_EQ(answers.location, S_OK);
        EXPECT_EQ(answers.folderPath, S_OK);
        return;
    }
    // The two calls report the same missing folder with different codes, so a caller cannot test
    // both for one value.
    EXPECT_EQ(answers.location, E_FAIL);
    EXPECT_EQ(answers.folderPath, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(answers.path, missing) << "the path is written all the same";
    wchar_t path[MAX_PATH];
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, FALSE));
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_DONT_VERIFY, nullptr,
                               SHGFP_TYPE_DEFAULT, path),
              S_OK);
    // Has to come after the checks for a missing folder, because TRUE creates it and changes every
    // later answer.
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, TRUE));
    EXPECT_EQ(std::wstring(path), missing);
    EXPECT_EQ(FolderOf(CSIDL_LOCAL_APPDATA), missing) << "made by the create flag";
}

TEST(SpecialFolderNumbers, TheComputerHasNoFileSystemPath) {
    PIDLIST_ABSOLUTE list = nullptr;
    // The computer is a virtual folder: it has an item list, but neither way of asking turns it
    // into a path.
    ASSERT_EQ(SHGetFolderLocation(nullptr, CSIDL_DRIVES, nullptr, 0, &list), S_OK);
    ASSERT_NE(list, nullptr);
    wchar_t path[MAX_PATH] = L"untouched";
    EXPECT_FALSE(SHGetPathFromIDListW(list, path));
    CoTaskMemFree(list);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_DRIVES, nullptr, SHGFP_TYPE_DEFAULT, path), E_INVALIDARG);
}

TEST(SpecialFolderNumbers, UnknownNumbersAreInvalid) {
    for (int csidl : {999, 0x7F, -1}) {
        PIDLIST_ABSOLUTE list = nullptr;
        EXPECT_EQ(SHGetFolderLocation(nullptr, csidl, nullptr, 0, &list), E_INVALIDARG) << csidl;
        // A failed call must leave the pointer null, so there is nothing to free.
        EXPECT_EQ(list, nullptr);
        wchar_t path[MAX_PATH];
        EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_DEFAULT, path), E_INVALIDARG) << csidl;
        EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) << csidl;
    }
}

} // namespace
