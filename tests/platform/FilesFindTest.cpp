// Searching a folder with wildcards in the last component of the pattern.
#include "platform/win32.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Runs wildcard searches over a folder that SetUp fills with seven small files and one subfolder
// for each test, and checks names, error codes and entry fields. Find carries out a whole search
// and returns a set, so the tests built on it compare names and never depend on listing order. Two
// tests walk the search by hand instead, because one reads the fields of each entry and the other
// deletes files while the search is open.
class FilesFind : public ::testing::Test {
protected:
    void SetUp() override {
        // The names are near misses of one another: MVOx has neither dot nor blank, xMVO.log has
        // the stem in the middle, readme has no extension. Each file gets five bytes, the size
        // EntriesDescribeWhatWasFound expects.
        for (const wchar_t* name : {L"MVO.log", L"MVO 2020-12-5 14-03-07.log", L"MVO 2020-12-4 23-59-59.log",
                                    L"MVOx", L"other.log", L"xMVO.log", L"readme"})
            ASSERT_TRUE(testsupport::WriteBytes(folder / name, "12345"));
        ASSERT_TRUE(CreateDirectoryW((folder / L"MVO-old").c_str(), nullptr));
    }

    // Every name the search returns, or the error code when it finds nothing.
    std::set<std::wstring> Find(const std::wstring& pattern, DWORD* error = nullptr) {
        std::set<std::wstring> names;
        WIN32_FIND_DATAW entry;
        SetLastError(0);
        HANDLE search = FindFirstFileW((folder / pattern).c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) {
            // The code is stored only when the search cannot start; when something is found the
            // caller's variable keeps its old value.
            if (error)
                *error = GetLastError();
            return names;
        }
        do {
            // A set would swallow a repeated name silently, so the result of insert is what
            // reveals it.
            EXPECT_TRUE(names.insert(entry.cFileName).second) << "listed twice";
        } while (FindNextFileW(search, &entry));
        // FindNextFileW returns false for a real error too; only this code shows that the listing
        // ran to its end. The second call checks that the end is lasting.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_FALSE(FindNextFileW(search, &entry));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(search));
        return names;
    }

    testsupport::TempFolder folder;
};

TEST_F(FilesFind, PatternsFindTheNamesWindowsFinds) {
    using Names = std::set<std::wstring>;
    const Names copies = {L"MVO 2020-12-5 14-03-07.log", L"MVO 2020-12-4 23-59-59.log"};
    // Some rows differ from plain globbing: "*.*" also finds names without a dot, and "readme.*"
    // finds readme. "MVO?" finds MVOx but not MVO.log, which has four more characters after the
    // stem.
    struct PatternCase {
        const wchar_t* pattern;
        Names names;
    } cases[] = {
        // How old log copies are found: the stem, then anything.
        {L"MVO*",
         {L"MVO.log", L"MVO 2020-12-5 14-03-07.log", L"MVO 2020-12-4 23-59-59.log", L"MVOx", L"MVO-old"}},
        {L"MVO 2020-12-5*", {L"MVO 2020-12-5 14-03-07.log"}},
        {L"MVO *", copies},
        {L"*",
         {L".", L"..", L"MVO.log", L"MVO 2020-12-5 14-03-07.log", L"MVO 2020-12-4 23-59-59.log", L"MVOx",
          L"other.log", L"xMVO.log", L"readme", L"MVO-old"}},
        {L"*.*",
         {L".", L"..", L"MVO.log", L"MVO 2020-12-5 14-03-07.log", L"MVO 2020-12-4 23-59-59.log", L"MVOx",
          L"other.log", L"xMVO.log", L"readme", L"MVO-old"}},
        {L"*.log",
         {L"MVO.log", L"MVO 2020-12-5 14-03-07.log", L"MVO 2020-12-4 23-59-59.log", L"other.log",
          L"xMVO.log"}},
        {L"*MVO.log", {L"MVO.log", L"xMVO.log"}},
        {L"MVO?", {L"MVOx"}},
        {L"?MVO*", {L"xMVO.log"}},
        {L"MVO 2020-12-? *", {L"MVO 2020-12-5 14-03-07.log", L"MVO 2020-12-4 23-59-59.log"}},
        {L"readme.*", {L"readme"}},
        {L"MVO.log", {L"MVO.log"}},
        // Names compare without regard to case.
        {L"mvo.LOG", {L"MVO.log"}},
        {L"mvo-*", {L"MVO-old"}},
    };
    for (const PatternCase& c : cases) {
        // Copying wide characters one by one into a narrow string is enough here because the
        // patterns are plain ASCII.
        SCOPED_TRACE(std::string(c.pattern, c.pattern + std::wcslen(c.pattern)));
        EXPECT_EQ(Find(c.pattern), c.names);
    }
}

TEST_F(FilesFind, NothingFoundAndNoFolderGiveTheirCodes) {
    DWORD error = 0;
    EXPECT_TRUE(Find(L"Tamsk*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The question mark must take one character here: the pattern needs five, and MVOx has only
    // four.
    EXPECT_TRUE(Find(L"MVO?x", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(Find(L"missing\\*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesFind, EntriesDescribeWhatWasFound) {
    ASSERT_TRUE(SetFileAttributesW((folder / L"MVOx").c_str(), FILE_ATTRIBUTE_HIDDEN));
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder / L"MVO*").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int seen = 0;
    do {
        std::wstring name = entry.cFileName;
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        if (name == L"MVO-old") {
            EXPECT_TRUE(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        } else {
            EXPECT_FALSE(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            EXPECT_EQ(entry.nFileSizeLow, 5u);
            EXPECT_EQ(entry.nFileSizeHigh, 0u);
            // Checked on each file, so a hidden mark carried over from the previous entry would
            // show.
            EXPECT_EQ((entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0, name == L"MVOx");
        }
        // The high half counts steps of 2^32 times 100 ns, about 429 seconds, from the start of
        // 1601, so a present-day time cannot have zero there.
        EXPECT_NE(entry.ftLastWriteTime.dwHighDateTime, 0u);
        ++seen;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    // MVO.log, the two dated copies, MVOx and the subfolder MVO-old.
    EXPECT_EQ(seen, 5);
    SetFileAttributesW((folder / L"MVOx").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FilesFind, DeletingWhatIsFoundDoesNotDisturbTheSearch) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder / L"MVO *").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int deleted = 0;
    do {
        // The entry holds the bare name without its folder, so it must be joined to the folder
        // again.
        EXPECT_TRUE(DeleteFileW((folder / entry.cFileName).c_str()));
        ++deleted;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(Find(L"MVO*"), (std::set<std::wstring>{L"MVO.log", L"MVOx", L"MVO-old"}));
}

} // namespace
