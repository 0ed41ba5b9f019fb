// Size check and rotation, time-stamped names, emptying, moving aside and pruning of old copies.
#include "LogFileTestSupport.h"

#include "logging/LogTargetDefault.h"
#include "utils/DateTimeText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using logtest::Exists;
using logtest::FolderNames;
using logtest::Mark;
using tamsk::LogTargetDefault;

constexpr std::uintmax_t tenMiB = 10485760;

// A time-stamped copy name: stem, blank, yyyy-M-d, blank, hh-mm-ss, extension.
bool IsCopyName(const std::wstring& name, const std::wstring& stem, const std::wstring& extension) {
    if (name.size() < stem.size() + 1 + extension.size() ||
        name.compare(0, stem.size() + 1, stem + L" ") != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    std::wstring middle = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size());
    std::size_t blank = middle.find(L' ');
    if (blank == std::wstring::npos)
        return false;
    std::wstring date = middle.substr(0, blank);
    std::wstring time = middle.substr(blank + 1);
    std::wstring today;
    std::wstring yesterday;
    DateText(today, 0);
    DateText(yesterday, -1); // a test running over midnight
    if (date != today && date != yesterday)
        return false;
    if (time.size() != 8 || time[2] != L'-' || time[5] != L'-')
        return false;
    for (std::size_t at : {0u, 1u, 3u, 4u, 6u, 7u}) {
        if (!std::iswdigit(time[at]))
            return false;
    }
    return true;
}

// The target moved to TMP\Tessary\MVO\MVO.log, which then exists and holds its mark.
class LogRotation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(target.UseProductLogLocation());
        folder = tmp / L"Tessary\\MVO\\";
        live = folder + L"MVO.log";
        ASSERT_EQ(target.filePath, tmp.Path() + L"Tessary\\MVO\\MVO.log");
        ASSERT_EQ(testsupport::ReadBytes(live), Mark());
        target.threshold = 30;
    }
    void TearDown() override {
        if (target.fileHandle) {
            CloseHandle(target.fileHandle);
            target.fileHandle = nullptr;
        }
    }

    // The names of the folder that are time-stamped copies of MVO.log.
    std::vector<std::wstring> Copies() {
        std::vector<std::wstring> copies;
        for (const std::wstring& name : FolderNames(folder)) {
            if (IsCopyName(name, L"MVO", L".log"))
                copies.push_back(name);
        }
        return copies;
    }

    void Touch(const std::wstring& name, const std::string& bytes = "x") {
        ASSERT_TRUE(testsupport::WriteBytes(folder + name, bytes));
    }

    logtest::TempAsTmp tmp;
    LogTargetDefault target;
    std::wstring folder;
    std::wstring live;
};

TEST_F(LogRotation, LimitDependsOnTheThresholdAndIsReachedAtExactlyItsSize) {
    const struct {
        std::int32_t threshold;
        std::uintmax_t limit;
    } cases[] = {{10, 52428800}, {20, 20971520}, {30, tenMiB}, {45, tenMiB}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        target.threshold = c.threshold;
        logtest::WriteSized(live, Mark() + "head", c.limit - 1);
        EXPECT_TRUE(target.CheckSizeAndRotate());
        EXPECT_TRUE(Copies().empty());
        EXPECT_EQ(logtest::SizeOf(live), c.limit - 1);

        logtest::WriteSized(live, Mark() + "head", c.limit);
        EXPECT_TRUE(target.CheckSizeAndRotate());
        std::vector<std::wstring> copies = Copies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(logtest::SizeOf(folder + copies[0]), c.limit);
        EXPECT_EQ(testsupport::ReadBytes(live), Mark());
        // The live file is open again for the next record.
        EXPECT_NE(target.fileHandle, nullptr);
        CloseHandle(target.fileHandle);
        target.fileHandle = nullptr;
        ASSERT_TRUE(DeleteFileW((folder + copies[0]).c_str()));
    }
}

TEST_F(LogRotation, RotationCopiesTheBytesAndEmptiesTheLiveFileWhileOthersKeepWriting) {
    const std::string head = Mark() + logtest::Utf16(L"first line") + logtest::LineEnd();
    logtest::WriteSized(live, head, tenMiB);
    // Another writer that keeps its own handle through the rotation.
    HANDLE other = CreateFileW(live.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    ASSERT_TRUE(target.CheckSizeAndRotate());
    std::vector<std::wstring> copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    std::string copied = testsupport::ReadBytes(folder + copies[0]);
    EXPECT_EQ(copied.size(), tenMiB);
    EXPECT_EQ(copied.substr(0, head.size()), head);
    EXPECT_EQ(testsupport::ReadBytes(live), Mark());

    // The other writer's next line goes after the mark, and so does ours.
    const std::string theirs = logtest::Utf16(L"theirs") + logtest::LineEnd();
    SetFilePointer(other, 0, nullptr, FILE_END);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(other, theirs.data(), static_cast<DWORD>(theirs.size()), &written, nullptr));
    CloseHandle(other);
    ASSERT_NE(target.fileHandle, nullptr);
    target.WriteLine(L"ours");
    EXPECT_EQ(testsupport::ReadBytes(live), Mark() + theirs + logtest::Utf16(L"ours") + logtest::LineEnd());
}

TEST_F(LogRotation, MissingLiveFileFailsTheCheckAndChangesNothing) {
    Touch(L"MVO.txt");
    ASSERT_TRUE(DeleteFileW(live.c_str()));
    EXPECT_FALSE(target.CheckSizeAndRotate());
    EXPECT_TRUE(Exists(folder + L"MVO.txt")); // no prune
    EXPECT_FALSE(Exists(live));
}

TEST_F(LogRotation, KeepLogsMarkerInTheLogFolderStopsThePrune) {
    const struct {
        const char* what;
        std::string content;
        bool present;
        bool keeps;
    } cases[] = {
        {"exactly keeplogs", "keeplogs", true, true},
        {"keeplogs, a zero byte, anything", std::string("keeplogs\0tail", 13), true, true},
        {"keeplogs and a line break", "keeplogs\r\n", true, false},
        {"capitals", "KEEPLOGS", true, false},
        {"after a UTF-8 mark", "\xEF\xBB\xBFkeeplogs", true, false},
        {"UTF-16", std::string("k\0e\0e\0p\0l\0o\0g\0s\0", 16), true, false},
        {"shorter", "keeplog", true, false},
        {"longer", "keeplogsx", true, false},
        {"empty", "", true, false},
        {"missing", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.present)
            Touch(L"wux.trace", c.content);
        Touch(L"MVO.txt"); // deleted by every prune
        logtest::WriteSized(live, Mark(), tenMiB);
        ASSERT_TRUE(target.CheckSizeAndRotate());
        EXPECT_EQ(Exists(folder + L"MVO.txt"), c.keeps);
        EXPECT_EQ(Copies().size(), 1u);
        for (const std::wstring& copy : Copies())
            DeleteFileW((folder + copy).c_str());
        DeleteFileW((folder + L"wux.trace").c_str());
        CloseHandle(target.fileHandle);
        target.fileHandle = nullptr;
    }
}

TEST_F(LogRotation, KeepLogsMarkerElsewhereOrHeldOpenForWritingDoesNotStopThePrune) {
    // In the temporary folder it is a level marker only.
    ASSERT_TRUE(testsupport::WriteBytes(tmp / L"wux.trace", "keeplogs"));
    Touch(L"MVO.txt");
    logtest::WriteSized(live, Mark(), tenMiB);
    ASSERT_TRUE(target.CheckSizeAndRotate());
    EXPECT_FALSE(Exists(folder + L"MVO.txt"));
    CloseHandle(target.fileHandle);
    target.fileHandle = nullptr;

    // A marker that a writer holds open cannot be read and counts as missing.
    Touch(L"wux.trace", "keeplogs");
    HANDLE writer =
        CreateFileW((folder + L"wux.trace").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    Touch(L"MVO.txt");
    logtest::WriteSized(live, Mark(), tenMiB);
    ASSERT_TRUE(target.CheckSizeAndRotate());
    CloseHandle(writer);
    EXPECT_FALSE(Exists(folder + L"MVO.txt"));
}

TEST_F(LogRotation, TimestampedNameCarriesTheLocalDateAndTimeBeforeTheExtension) {
    std::wstring path = L"C:\\Logs\\MVO.log";
    EXPECT_TRUE(tamsk::MakeTimestampedName(path));
    ASSERT_EQ(path.compare(0, 8, L"C:\\Logs\\"), 0) << path.c_str();
    EXPECT_TRUE(IsCopyName(path.substr(8), L"MVO", L".log")) << path.c_str();

    // A name without an extension gets none.
    path = folder + L"trace";
    EXPECT_TRUE(tamsk::MakeTimestampedName(path));
    EXPECT_EQ(path.find(L'.'), std::wstring::npos) << path.c_str();
    EXPECT_EQ(path.compare(0, folder.size() + 6, folder + L"trace "), 0);
}

TEST_F(LogRotation, TruncateLeavesOnlyTheMarkAndNoHandle) {
    ASSERT_TRUE(testsupport::WriteBytes(live, Mark() + "some bytes"));
    ASSERT_TRUE(target.OpenLogFile(&target.fileHandle));
    EXPECT_TRUE(target.Truncate());
    EXPECT_EQ(target.fileHandle, nullptr);
    EXPECT_EQ(testsupport::ReadBytes(live), Mark());

    target.utf16Mode = 0;
    ASSERT_TRUE(testsupport::WriteBytes(live, "narrow"));
    EXPECT_TRUE(target.Truncate());
    EXPECT_EQ(testsupport::ReadBytes(live), "\xEF\xBB\xBF");

    // Nothing to empty: nothing is created.
    ASSERT_TRUE(DeleteFileW(live.c_str()));
    EXPECT_TRUE(target.Truncate());
    EXPECT_FALSE(Exists(live));
}

// The copy is made by then: a live file left whole would hold its records twice. So emptying waits
// out a writer of another program that reads the mark for a moment while denying writers.
TEST_F(LogRotation, TruncateWaitsOutAPeersMarkProbe) {
    ASSERT_TRUE(testsupport::WriteBytes(live, Mark() + "copied already"));
    std::FILE* probe = _wfsopen(live.c_str(), L"rb", _SH_DENYWR);
    ASSERT_NE(probe, nullptr);
    std::thread ender([probe] {
        Sleep(20);
        std::fclose(probe);
    });
    EXPECT_TRUE(target.Truncate());
    ender.join();
    EXPECT_EQ(testsupport::ReadBytes(live), Mark());
}

// Runs attempt until the time-stamped name of the live path is the same before and after it, so
// that a second ticking over in between does not decide the test.
template <typename Attempt> void WithinOneSecond(const std::wstring& live, Attempt attempt) {
    for (int round = 0; round < 5; ++round) {
        std::wstring before = live;
        tamsk::MakeTimestampedName(before);
        bool done = attempt(before);
        std::wstring after = live;
        tamsk::MakeTimestampedName(after);
        if (before == after && done)
            return;
    }
    ADD_FAILURE() << "the clock kept moving";
}

TEST_F(LogRotation, RenameAwayMovesTheLiveFileToItsTimestampedName) {
    ASSERT_TRUE(testsupport::WriteBytes(live, "not a log"));
    // The name is that of the second before or after the call, whichever the call saw.
    std::wstring before = live;
    tamsk::MakeTimestampedName(before);
    ASSERT_TRUE(target.RenameAway());
    std::wstring after = live;
    tamsk::MakeTimestampedName(after);
    std::vector<std::wstring> copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(folder + copies[0] == before || folder + copies[0] == after);
    EXPECT_EQ(testsupport::ReadBytes(folder + copies[0]), "not a log");
    EXPECT_FALSE(Exists(live));
}

TEST_F(LogRotation, RenameAwayRefusesATakenNameAndAFileInUse) {
    ASSERT_TRUE(testsupport::WriteBytes(live, "live"));
    WithinOneSecond(live, [&](const std::wstring& name) {
        if (!testsupport::WriteBytes(name, "taken"))
            return false;
        bool renamed = target.RenameAway();
        bool untouched = testsupport::ReadBytes(name) == "taken" && testsupport::ReadBytes(live) == "live";
        DeleteFileW(name.c_str());
        return !renamed && untouched;
    });

    // The log's openers share no delete access, so a file someone holds open stays where it is.
    HANDLE holder = CreateFileW(live.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(target.RenameAway());
    CloseHandle(holder);
    EXPECT_EQ(testsupport::ReadBytes(live), "live");
    EXPECT_TRUE(Copies().empty());
}

TEST_F(LogRotation, FailedCopyKeepsTheContentAndStillPrunes) {
    logtest::WriteSized(live, Mark() + "kept", tenMiB);
    WithinOneSecond(live, [&](const std::wstring& name) {
        // The copy's name is taken, so the copy fails and nothing is emptied.
        if (!testsupport::WriteBytes(name, "taken"))
            return false;
        Touch(L"MVO.txt");
        bool result = target.CheckSizeAndRotate();
        bool taken = testsupport::ReadBytes(name) == "taken";
        DeleteFileW(name.c_str());
        if (target.fileHandle) {
            CloseHandle(target.fileHandle);
            target.fileHandle = nullptr;
        }
        return result && taken;
    });
    EXPECT_EQ(logtest::SizeOf(live), tenMiB);
    EXPECT_EQ(testsupport::ReadBytes(live).substr(0, 6), Mark() + "kept");
    EXPECT_FALSE(Exists(folder + L"MVO.txt"));
}

struct PruneCase {
    const char* what;
    const wchar_t* today;
    const wchar_t* yesterday;
    std::vector<std::wstring> files;
    std::set<std::wstring> remaining;
};

TEST_F(LogRotation, PruneKeepsTheLiveFileAndTheTwoNewestCopiesOfTodayAndYesterday) {
    const PruneCase cases[] = {
        {"the 5th",
         L"2020-12-5",
         L"2020-12-4",
         {L"MVO 2020-12-5 14-03-07.log", L"MVO 2020-12-5 09-10-11.log", L"MVO 2020-12-4 23-00-00.log",
          L"MVO 2020-12-1 08-00-00.log", L"MVO.txt", L"MVOold.txt", L"wux.trace", L"other.log"},
         {L"MVO.log", L"MVO 2020-12-5 14-03-07.log", L"MVO 2020-12-5 09-10-11.log", L"wux.trace",
          L"other.log"}},
        // The stem in another case is not ours, though a search may ignore case.
        {"another case",
         L"2020-12-5",
         L"2020-12-4",
         {L"mvo.txt", L"mVO 2020-12-5 01-00-00.log"},
         {L"MVO.log", L"mvo.txt", L"mVO 2020-12-5 01-00-00.log"}},
        // Yesterday's dates sort after today's as text; by time today's copies are the newest.
        {"the 10th",
         L"2020-12-10",
         L"2020-12-9",
         {L"MVO 2020-12-9 10-00-00.log", L"MVO 2020-12-9 20-00-00.log", L"MVO 2020-12-10 00-00-05.log",
          L"MVO 2020-12-10 08-00-00.log"},
         {L"MVO.log", L"MVO 2020-12-10 00-00-05.log", L"MVO 2020-12-10 08-00-00.log"}},
        {"1 October",
         L"2020-10-1",
         L"2020-9-30",
         {L"MVO 2020-9-30 10-00-00.log", L"MVO 2020-9-30 22-00-00.log", L"MVO 2020-10-1 00-30-00.log"},
         {L"MVO.log", L"MVO 2020-9-30 22-00-00.log", L"MVO 2020-10-1 00-30-00.log"}},
        // On the 1st the copies of the 10th to the 19th are not today's: they go as old files.
        {"the 1st",
         L"2020-12-1",
         L"2020-11-30",
         {L"MVO 2020-12-1 07-00-00.log", L"MVO 2020-12-1 09-00-00.log", L"MVO 2020-12-15 08-00-00.log",
          L"MVO 2020-11-30 23-00-00.log"},
         {L"MVO.log", L"MVO 2020-12-1 07-00-00.log", L"MVO 2020-12-1 09-00-00.log"}},
        // The hours have two digits, so 09 is older than 10 and 23 newer than both.
        {"within one day",
         L"2021-1-1",
         L"2020-12-31",
         {L"MVO 2021-1-1 09-59-59.log", L"MVO 2021-1-1 10-00-00.log", L"MVO 2021-1-1 23-00-00.log",
          L"MVO 2020-12-31 23-59-59.log"},
         {L"MVO.log", L"MVO 2021-1-1 10-00-00.log", L"MVO 2021-1-1 23-00-00.log"}},
        // Three candidates or fewer: nothing of them goes.
        {"few",
         L"2020-12-5",
         L"2020-12-4",
         {L"MVO 2020-12-4 01-00-00.log", L"MVO 2020-12-4 02-00-00.log"},
         {L"MVO.log", L"MVO 2020-12-4 01-00-00.log", L"MVO 2020-12-4 02-00-00.log"}},
        // A date that could not be made: no copy can be told for a recent one, so nothing goes.
        {"no date of today",
         L"",
         L"2020-12-4",
         {L"MVO 2020-12-5 01-00-00.log", L"MVO 2020-12-4 02-00-00.log", L"MVO 2020-1-1 03-00-00.log",
          L"MVO.txt"},
         {L"MVO.log", L"MVO 2020-12-5 01-00-00.log", L"MVO 2020-12-4 02-00-00.log",
          L"MVO 2020-1-1 03-00-00.log", L"MVO.txt"}},
        {"no date of yesterday",
         L"2020-12-5",
         L"",
         {L"MVO 2020-12-5 01-00-00.log", L"MVO 2020-1-1 03-00-00.log"},
         {L"MVO.log", L"MVO 2020-12-5 01-00-00.log", L"MVO 2020-1-1 03-00-00.log"}},
    };
    for (const PruneCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::wstring& name : c.files)
            Touch(name);
        target.PruneOldLogs(c.today, c.yesterday);
        EXPECT_EQ(FolderNames(folder), c.remaining);
        for (const std::wstring& name : FolderNames(folder)) {
            if (name != L"MVO.log")
                DeleteFileW((folder + name).c_str());
        }
    }
}

TEST_F(LogRotation, PruneLeavesWhatItCannotDelete) {
    ASSERT_TRUE(CreateDirectoryW((folder + L"MVO folder").c_str(), nullptr));
    Touch(L"MVO 1999-1-1 00-00-00.log");
    target.PruneOldLogs(L"2020-12-5", L"2020-12-4");
    EXPECT_EQ(FolderNames(folder), (std::set<std::wstring>{L"MVO.log", L"MVO folder"}));
}

TEST_F(LogRotation, PruneUsesTodaysAndYesterdaysLocalDate) {
    std::wstring today;
    std::wstring yesterday;
    ASSERT_TRUE(DateText(today, 0));
    ASSERT_TRUE(DateText(yesterday, -1));
    const std::wstring newest = L"MVO " + today + L" 11-00-00.log";
    const std::wstring newer = L"MVO " + today + L" 10-00-00.log";
    Touch(newest);
    Touch(newer);
    Touch(L"MVO " + yesterday + L" 23-00-00.log");
    Touch(L"MVO 2000-1-1 12-00-00.log");
    target.PruneOldLogs();
    EXPECT_EQ(FolderNames(folder), (std::set<std::wstring>{L"MVO.log", newest, newer}));
}

TEST(LogRotationDefaultLocation, PruneInTheTemporaryFolderTakesEveryFileOfTheStem) {
    logtest::TempAsTmp tmp;
    LogTargetDefault target;
    ASSERT_TRUE(target.Initialize()); // Tamsk.log in the temporary folder
    for (const wchar_t* name : {L"Tamsk.trace", L"Tamsk.debug", L"Tamskfoo.txt", L"wux.trace", L"tamsk.txt"})
        ASSERT_TRUE(testsupport::WriteBytes(tmp / name, "x"));
    target.PruneOldLogs(L"2020-12-5", L"2020-12-4");
    EXPECT_EQ(FolderNames(tmp.Path()), (std::set<std::wstring>{L"Tamsk.log", L"wux.trace", L"tamsk.txt"}));
    target.Close();
}

} // namespace
