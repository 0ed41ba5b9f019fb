// The file log target: opening and creating the log, the byte-order mark, records and lines,
// message formatting, the 900-second size-check rule and the named mutex.
#include "LogFileTestSupport.h"

#include "logging/LogTargetDefault.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using logtest::LineEnd;
using logtest::LogLines;
using logtest::Mark;
using logtest::MessageOf;
using logtest::Utf16;
using tamsk::LogTargetDefault;

// A mutex name of this process alone, for tests that leave a mutex in an unusual state.
std::wstring UniqueLogName(const wchar_t* what) {
    return std::wstring(L"bramlet-") + what + L"-" + std::to_wstring(GetCurrentProcessId()) + L".log";
}

void WriteWide(LogTargetDefault& target, std::int32_t level, std::uint64_t timeMs, const wchar_t* format,
               ...) {
    va_list args;
    va_start(args, format);
    EXPECT_TRUE(target.WriteRecord(level, L"t1", L"t2", L"t3", L"t4", L"t5", L"t6", format, &args, timeMs));
    va_end(args);
}

void WriteNarrow(LogTargetDefault& target, const char* tag5, const char* format, ...) {
    va_list args;
    va_start(args, format);
    EXPECT_TRUE(target.WriteRecord(30, L"", L"", L"", L"", tag5, "six", format, &args, 0));
    va_end(args);
}

// What a writer of another program, with its own copy of this library, does for a moment when it
// looks for the mark: it reads the log while denying writers. EndSoon ends the probe shortly after,
// on a thread of its own, while the test's own open is under way.
class PeerMarkProbe {
public:
    explicit PeerMarkProbe(const std::wstring& path) : file(_wfsopen(path.c_str(), L"rb", _SH_DENYWR)) {}
    ~PeerMarkProbe() {
        if (ender.joinable())
            ender.join();
        if (file)
            std::fclose(file);
    }
    PeerMarkProbe(const PeerMarkProbe&) = delete;
    PeerMarkProbe& operator=(const PeerMarkProbe&) = delete;

    bool Held() const { return file != nullptr; }
    void EndSoon() {
        ender = std::thread([this] {
            Sleep(20);
            std::fclose(file);
            file = nullptr;
        });
    }
    void End() {
        if (ender.joinable())
            ender.join();
        if (file)
            std::fclose(file);
        file = nullptr;
    }

private:
    std::FILE* file;
    std::thread ender;
};

// The target with the library's defaults: Tamsk.log in an empty temporary folder.
class LogTarget : public ::testing::Test {
protected:
    std::wstring LogPath() const { return tmp / L"Tamsk.log"; }

    logtest::TempAsTmp tmp;
    LogTargetDefault target;
};

TEST_F(LogTarget, ConstructedTargetIsNamedAndHoldsNothingYet) {
    EXPECT_EQ(target.name, L"BramletCustomHook");
    EXPECT_EQ(target.fileName, L"Tamsk.log");
    EXPECT_TRUE(target.filePath.empty());
    EXPECT_EQ(target.threshold, 30);
    EXPECT_EQ(target.mutex, nullptr);
    EXPECT_EQ(target.fileHandle, nullptr);
    EXPECT_FALSE(target.isOpen);
    EXPECT_EQ(target.secretKeys.size(), 8u);
}

TEST_F(LogTarget, InitializeCreatesTheDefaultLogWithItsMarkAndTheMutex) {
    std::time_t before = std::time(nullptr);
    ASSERT_TRUE(target.Initialize());
    EXPECT_EQ(target.filePath, LogPath());
    EXPECT_EQ(testsupport::ReadBytes(LogPath()), Mark());
    EXPECT_TRUE(target.isOpen);
    EXPECT_NE(target.fileHandle, nullptr);
    ASSERT_NE(target.mutex, nullptr);
    EXPECT_NE(target.mutex->handle, nullptr);
    EXPECT_EQ(target.lastCheckTime, target.lastRecordTime);
    EXPECT_GE(target.lastCheckTime, static_cast<std::int64_t>(before));
    EXPECT_LE(target.lastCheckTime, static_cast<std::int64_t>(std::time(nullptr)));
}

TEST_F(LogTarget, InitializeRefusesAnUnusableTarget) {
    target.usable = false;
    EXPECT_FALSE(target.Initialize());
    EXPECT_FALSE(target.isOpen);
    EXPECT_FALSE(logtest::Exists(LogPath()));
}

TEST_F(LogTarget, InitializeMakesAMissingTemporaryFolder) {
    std::wstring missing = tmp / L"not\\yet\\";
    SetEnvironmentVariableW(L"TMP", missing.c_str());
    ASSERT_TRUE(target.Initialize());
    EXPECT_EQ(testsupport::ReadBytes(missing + L"Tamsk.log"), Mark());
    target.Close();
}

TEST_F(LogTarget, MarkIsRecognisedInEitherOrderAndAnUnreadableFileCountsAsMarked) {
    target.filePath = LogPath();
    const struct {
        const char* what;
        std::string bytes;
        bool marked;
    } cases[] = {
        {"FF FE", std::string("\xFF\xFE", 2) + "x", true},
        {"FE FF", std::string("\xFE\xFF", 2), true},
        {"no mark", "plain text", false},
        {"UTF-8 mark", "\xEF\xBB\xBF", false},
        {"one byte", "\xFF", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::WriteBytes(LogPath(), c.bytes));
        EXPECT_EQ(target.HasUtf16Bom(), c.marked) << c.what;
        // The probe shares writing: a writer holding the log neither hides it from the probe nor is
        // kept out by it.
        HANDLE writer = CreateFileW(LogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(target.HasUtf16Bom(), c.marked) << c.what << ", held by a writer";
        CloseHandle(writer);
    }
    // Held open by someone who shares no reading: it cannot be probed.
    HANDLE exclusive = CreateFileW(LogPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(target.HasUtf16Bom());
    CloseHandle(exclusive);
    ASSERT_TRUE(DeleteFileW(LogPath().c_str()));
    EXPECT_TRUE(target.HasUtf16Bom());
}

TEST_F(LogTarget, ExistingMarkedLogIsAppendedTo) {
    for (const std::string& mark : {Mark(), std::string("\xFE\xFF", 2)}) {
        const std::string earlier = mark + Utf16(L"earlier") + LineEnd();
        ASSERT_TRUE(testsupport::WriteBytes(LogPath(), earlier));
        target.filePath = LogPath();
        ASSERT_TRUE(target.Initialize());
        target.WriteLine(L"later");
        EXPECT_EQ(testsupport::ReadBytes(LogPath()), earlier + Utf16(L"later") + LineEnd());
        target.Close();
    }
}

TEST_F(LogTarget, UnmarkedFileIsMovedAsideAndReplaced) {
    ASSERT_TRUE(testsupport::WriteBytes(LogPath(), "someone else's file"));
    target.filePath = LogPath();
    ASSERT_TRUE(target.OpenLogFile(&target.fileHandle));
    EXPECT_EQ(testsupport::ReadBytes(LogPath()), Mark());
    std::wstring moved;
    for (const std::wstring& name : logtest::FolderNames(tmp.Path())) {
        if (name != L"Tamsk.log")
            moved = name;
    }
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.compare(0, 6, L"Tamsk "), 0);
    EXPECT_EQ(moved.substr(moved.size() - 4), L".log");
    EXPECT_EQ(testsupport::ReadBytes(tmp / moved), "someone else's file");
}

TEST_F(LogTarget, UnmarkedFileInUseElsewhereIsAppendedToInPlace) {
    // The probe reads the file though a writer holds it; the move aside is what refuses it.
    target.filePath = LogPath();
    {
        ASSERT_TRUE(testsupport::WriteBytes(LogPath(), "in use"));
        HANDLE other = CreateFileW(LogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(target.OpenLogFile(&target.fileHandle));
        CloseHandle(other);
        target.WriteLine(L"x");
        EXPECT_EQ(testsupport::ReadBytes(LogPath()), "in use" + Utf16(L"x") + LineEnd());
        EXPECT_EQ(logtest::FolderNames(tmp.Path()).size(), 1u);
        target.Close();
    }
    {
        testsupport::TempFolder holderFolder; // inside tmp
        ASSERT_TRUE(testsupport::WriteBytes(LogPath(), "in use by another process"));
        // Another process holds the file open for writing, shared for reading and writing as the
        // log's writers do.
        testsupport::HeldElsewhere other(holderFolder, LogPath(), L"w", L"rw");
        ASSERT_EQ(other.OpenResult(), 0);
        ASSERT_TRUE(target.OpenLogFile(&target.fileHandle));
        target.WriteLine(L"y");
        EXPECT_EQ(testsupport::ReadBytes(LogPath()), "in use by another process" + Utf16(L"y") + LineEnd());
        for (const std::wstring& name : logtest::FolderNames(tmp.Path()))
            EXPECT_NE(name.compare(0, 6, L"Tamsk "), 0) << "moved aside";
    }
}

// A writer that starts while a writer of another program probes the mark, at either of the two
// openings of the program's start, is not refused: the probe lasts a moment, and the opening waits
// it out. Without that the whole process would write nothing.
TEST_F(LogTarget, StartingWriterWaitsOutAPeersMarkProbe) {
    ASSERT_TRUE(CreateDirectoryW((tmp / L"Tessary").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((tmp / L"Tessary\\MVO").c_str(), nullptr));
    const std::wstring live = tmp / L"Tessary\\MVO\\MVO.log";
    ASSERT_TRUE(testsupport::WriteBytes(live, Mark()));
    {
        PeerMarkProbe probe(live);
        ASSERT_TRUE(probe.Held());
        probe.EndSoon();
        EXPECT_TRUE(target.UseProductLogLocation());
    }
    {
        PeerMarkProbe probe(live);
        ASSERT_TRUE(probe.Held());
        probe.EndSoon();
        EXPECT_TRUE(target.Initialize());
    }
    WriteWide(target, 30, 0, L"logged");
    std::vector<std::wstring> lines = LogLines(live);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), L"logged");
}

// A reopening after a rotation that failed leaves the target without a file; the size checks that
// follow find the emptied file small and do not reopen it. The next record opens the file again.
TEST_F(LogTarget, RecordsAfterAFailedReopeningAreWritten) {
    ASSERT_TRUE(target.Initialize());
    WriteWide(target, 30, 0, L"before");
    for (bool narrow : {false, true}) {
        CloseHandle(target.fileHandle); // as a rotation does before it empties the file
        target.fileHandle = nullptr;
        {
            PeerMarkProbe probe(LogPath()); // held all along: the reopening fails
            ASSERT_TRUE(probe.Held());
            EXPECT_FALSE(target.OpenLogFile(&target.fileHandle));
            EXPECT_EQ(target.fileHandle, nullptr);
        }
        for (const char* text : {"first", "second"}) {
            target.lastCheckTime = target.lastRecordTime - 900; // a size check before each record
            if (narrow)
                WriteNarrow(target, "", "narrow %s", text);
            else
                WriteWide(target, 30, 0, L"wide %hs", text);
        }
    }
    std::vector<std::wstring> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(MessageOf(lines[0]), L"before");
    EXPECT_EQ(MessageOf(lines[1]), L"wide first");
    EXPECT_EQ(MessageOf(lines[2]), L"wide second");
    EXPECT_EQ(MessageOf(lines[3]), L"narrow first");
    EXPECT_EQ(MessageOf(lines[4]), L"narrow second");
}

TEST_F(LogTarget, OpenFailsWhenTheFileCanBeNeitherOpenedNorCreated) {
    target.filePath = tmp / L"no such folder\\Tamsk.log";
    HANDLE handle = nullptr;
    EXPECT_FALSE(target.OpenLogFile(&handle));
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(target.Initialize());
}

TEST_F(LogTarget, RecordIsOneUtf16LineAfterTheMark) {
    ASSERT_TRUE(target.Initialize());
    ASSERT_TRUE(target.WriteRecord(30, L"", L"Bramlet", L"BramletCustomHook", L"", L"", L"", L"hello",
                                   nullptr, 1608905000045ULL));
    std::wstring expected;
    target.BuildRecord(1608905000045ULL, 30, L"", L"Bramlet", L"BramletCustomHook", L"", L"", L"", L"hello",
                       expected);
    EXPECT_EQ(testsupport::ReadBytes(LogPath()), Mark() + Utf16(expected) + LineEnd());
}

#ifndef _WIN32 // Windows has no per-process limit on file sizes with which a test could stop a write
               // part-way.
TEST_F(LogTarget, RecordCutShortByAFullFileLeavesNoPartOfItsLineBehind) {
    struct Case {
        const wchar_t* file;
        std::int32_t utf16Mode;
        bool narrow; // the cut record comes through the narrow WriteRecord
    };
    const std::uint64_t timeMs = 1608905000045ULL;
    const std::wstring lost(300, L'x');
    for (const Case& row :
         {Case{L"wide.log", 1, false}, Case{L"narrow.log", 1, true}, Case{L"utf8.log", 0, false}}) {
        SCOPED_TRACE(std::string(row.file, row.file + std::wcslen(row.file)));
        LogTargetDefault writer;
        writer.utf16Mode = row.utf16Mode;
        writer.filePath = tmp / row.file;
        ASSERT_TRUE(writer.Initialize());
        ASSERT_TRUE(writer.WriteRecord(30, L"", L"", L"", L"", L"", L"", L"before", nullptr, timeMs));
        {
            // An odd room: in UTF-16 the write stops inside a code unit.
            testsupport::FileSizeLimit limit(logtest::SizeOf(writer.filePath) + 101);
            ASSERT_TRUE(limit.Set());
            if (row.narrow)
                ASSERT_TRUE(writer.WriteRecord(30, L"", L"", L"", L"", "", "",
                                               std::string(lost.begin(), lost.end()).c_str(), nullptr,
                                               timeMs));
            else
                ASSERT_TRUE(
                    writer.WriteRecord(30, L"", L"", L"", L"", L"", L"", lost.c_str(), nullptr, timeMs));
        }
        // Room again: the next record starts a line of its own, after the whole lines before the cut.
        ASSERT_TRUE(writer.WriteRecord(30, L"", L"", L"", L"", L"", L"", L"after", nullptr, timeMs));
        writer.Close();
        std::string expected = row.utf16Mode == 1 ? Mark() : std::string("\xEF\xBB\xBF");
        for (const wchar_t* message : {L"before", L"after"}) {
            std::wstring line;
            writer.BuildRecord(timeMs, 30, L"", L"", L"", L"", L"", L"", message, line);
            expected +=
                row.utf16Mode == 1 ? Utf16(line) + LineEnd() : std::string(line.begin(), line.end()) + "\r\n";
        }
        EXPECT_EQ(testsupport::ReadBytes(writer.filePath), expected);
    }
}
#endif

TEST_F(LogTarget, RecordsBelowTheThresholdAreNotWritten) {
    target.threshold = 40;
    ASSERT_TRUE(target.Initialize());
    WriteWide(target, 30, 0, L"below");
    WriteWide(target, 40, 0, L"at");
    WriteWide(target, 50, 0, L"above");
    target.threshold = -10;
    WriteWide(target, -5, 0, L"negative levels compare as signed");
    std::vector<std::wstring> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(MessageOf(lines[0]), L"at");
    EXPECT_EQ(MessageOf(lines[1]), L"above");
    EXPECT_NE(lines[2].find(L"[ALL]"), std::wstring::npos);
}

TEST_F(LogTarget, LongMessagesAreCutOnlyWhenFormatted) {
    ASSERT_TRUE(target.Initialize());
    const std::wstring longText(5000, L'w');
    WriteWide(target, 30, 0, L"%s", longText.c_str());
    EXPECT_TRUE(target.WriteRecord(30, L"", L"", L"", L"", L"", L"", longText.c_str(), nullptr, 0));
    EXPECT_TRUE(target.WriteRecord(30, L"", L"", L"", L"", L"", L"", L"100% sure %s %d", nullptr, 0));
    const std::string narrowLong(5000, 'n');
    WriteNarrow(target, "", "%s", narrowLong.c_str());
    EXPECT_TRUE(target.WriteRecord(30, L"", L"", L"", L"", "", "", narrowLong.c_str(), nullptr, 0));

    std::vector<std::wstring> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(MessageOf(lines[0]), longText.substr(0, 4094));
    EXPECT_EQ(MessageOf(lines[1]), longText);
    EXPECT_EQ(MessageOf(lines[2]), L"100% sure %s %d");
    EXPECT_EQ(MessageOf(lines[3]), std::wstring(4094, L'n'));
    EXPECT_EQ(MessageOf(lines[4]), std::wstring(5000, L'n'));
}

// Two targets that format from one argument list, as the registry hands it to each target of a name.
void WriteToBoth(LogTargetDefault& first, LogTargetDefault& second, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    first.WriteRecord(30, L"", L"", L"", L"", L"", L"", format, &args, 0);
    second.WriteRecord(30, L"", L"", L"", L"", L"", L"", format, &args, 0);
    va_end(args);
}

TEST_F(LogTarget, ArgumentListStaysWholeForTheNextTargetAndLinesInterleaveWhole) {
    LogTargetDefault second;
    ASSERT_TRUE(target.Initialize());
    second.filePath = LogPath();
    ASSERT_TRUE(second.Initialize());
    WriteToBoth(target, second, L"%s=%d", L"answer", 42);
    WriteToBoth(second, target, L"%ls and %hs", L"wide", "narrow");
    std::vector<std::wstring> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(MessageOf(lines[0]), L"answer=42");
    EXPECT_EQ(MessageOf(lines[1]), L"answer=42");
    EXPECT_EQ(MessageOf(lines[2]), L"wide and narrow");
    EXPECT_EQ(MessageOf(lines[3]), L"wide and narrow");
    second.Close();
}

// The "HH:MM:SS:mmm" end of a record's time stamp in milliseconds of the day, or -1.
long StampMilliseconds(const std::wstring& line) {
    const std::size_t bar = line.find(L" | ");
    if (bar == std::wstring::npos || bar < 12)
        return -1;
    int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    if (std::swscanf(line.c_str() + bar - 12, L"%2d:%2d:%2d:%3d", &hours, &minutes, &seconds,
                     &milliseconds) != 4)
        return -1;
    return ((hours * 60L + minutes) * 60 + seconds) * 1000 + milliseconds;
}

// Threads of one process share the target: each builds its record apart from the others, and the
// mutex orders the writes. Every line is whole and is exactly the line of its thread (its tags, its
// id, its own masking), each thread's records stand in its order, and the time stamps never go
// back, as they are taken in the order of the writes.
TEST_F(LogTarget, ThreadsSharingTheTargetWriteTheirOwnLinesWholeAndInTheOrderOfTheirTimes) {
    ASSERT_TRUE(target.Initialize());
    constexpr int kThreads = 8;
    constexpr int kRecords = 300;
    std::vector<std::wstring> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &ids] {
            ids[static_cast<std::size_t>(t)] = tamsk::ThreadIdText();
            const std::string five = "five-" + std::to_string(t);
            for (int n = 0; n < kRecords; ++n) {
                if (n % 2 == 0)
                    WriteWide(target, 30, 0, L"thread %d record %d <Password>secret of %d</Password>", t, n,
                              t);
                else
                    WriteNarrow(target, five.c_str(), "thread %d record %d", t, n);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<std::wstring> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecords));
    std::vector<int> next(kThreads, 0);
    long previous = -1;
    for (const std::wstring& line : lines) {
        int t = -1;
        int n = -1;
        ASSERT_EQ(std::swscanf(MessageOf(line).c_str(), L"thread %d record %d", &t, &n), 2)
            << testsupport::Utf8(line);
        ASSERT_TRUE(t >= 0 && t < kThreads) << testsupport::Utf8(line);
        EXPECT_EQ(n, next[static_cast<std::size_t>(t)]++) << "out of its thread's order";
        const std::wstring id = ids[static_cast<std::size_t>(t)];
        const std::wstring number = std::to_wstring(t) + L" record " + std::to_wstring(n);
        const std::wstring tail = n % 2 == 0 ? L" | [INFO] | t1 | t2 | t3 | t4 | t5 | t6 | " + id +
                                                   L" | thread " + number + L" <Password>****</Password>"
                                             : L" | [INFO] |  |  |  |  | five-" + std::to_wstring(t) +
                                                   L" | six | " + id + L" | thread " + number;
        ASSERT_GE(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
        const long stamp = StampMilliseconds(line);
        ASSERT_GE(stamp, 0) << testsupport::Utf8(line);
        // Only midnight may turn the clock back.
        EXPECT_TRUE(stamp >= previous || previous - stamp > 23L * 3600 * 1000)
            << "a time stamp went back: " << testsupport::Utf8(line);
        previous = stamp;
    }
}

TEST_F(LogTarget, NarrowRecordsAreConvertedFromUtf8) {
    ASSERT_TRUE(target.Initialize());
    WriteNarrow(target, nullptr, "caf\xC3\xA9 %s", "\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(
        target.WriteRecord(30, L"", L"", L"", L"", "five", nullptr, "plain \xC3\xA9 100%", nullptr, 0));
    std::vector<std::wstring> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[0]), L"caf\u00e9 \u00e9t\u00e9");
    EXPECT_NE(lines[0].find(L" |  |  |  |  |  | six | "), std::wstring::npos) << "tag5 is empty";
    EXPECT_EQ(MessageOf(lines[1]), L"plain \u00e9 100%");
    EXPECT_NE(lines[1].find(L" | five |  | "), std::wstring::npos) << "tag6 is empty";
}

TEST_F(LogTarget, UtfEightModeWritesNarrowLines) {
    target.utf16Mode = 0;
    ASSERT_TRUE(target.Initialize());
    EXPECT_TRUE(target.WriteRecord(30, L"", L"", L"", L"", L"", L"", L"\u00e9", nullptr, 1608905000045ULL));
    std::wstring line;
    target.BuildRecord(1608905000045ULL, 30, L"", L"", L"", L"", L"", L"", L"\u00e9", line);
    std::string expected = "\xEF\xBB\xBF";
    for (wchar_t unit : line) {
        if (unit == L'\u00e9')
            expected += "\xC3\xA9";
        else
            expected.push_back(static_cast<char>(unit));
    }
    EXPECT_EQ(testsupport::ReadBytes(LogPath()), expected + "\r\n");
}

TEST_F(LogTarget, SizeIsCheckedOnlyAfterNineHundredSecondsOfRecordTime) {
    ASSERT_TRUE(target.Initialize());
    target.lastCheckTime = target.lastRecordTime = 0;
    // The rule compares the previous record's second with the last check, before the record.
    const struct {
        std::uint64_t second;
        std::int64_t checkAfter;
    } records[] = {
        {100, 0},     // 0 s since the check
        {1000, 0},    // 100 s
        {1005, 1000}, // 1000 s: checked, and the check moves to the previous record's second
        {1900, 1000}, // 5 s
        {1901, 1900}, // 900 s exactly
    };
    for (const auto& record : records) {
        WriteWide(target, 30, record.second * 1000, L"record");
        EXPECT_EQ(target.lastCheckTime, record.checkAfter) << record.second;
        EXPECT_EQ(target.lastRecordTime, static_cast<std::int64_t>(record.second));
    }
    EXPECT_EQ(LogLines(LogPath()).size(), 5u);
}

TEST_F(LogTarget, ClockSetBackDelaysTheCheckUntilNineHundredSecondsHavePassedAgain) {
    ASSERT_TRUE(target.Initialize());
    target.lastCheckTime = target.lastRecordTime = 5000;
    WriteWide(target, 30, 100000, L"set back"); // 0 s
    WriteWide(target, 30, 200000, L"later");    // -4900 s
    WriteWide(target, 30, 5899000, L"nearly");  // -4800 s
    WriteWide(target, 30, 5900000, L"due");     // 899 s
    EXPECT_EQ(target.lastCheckTime, 5000);
    WriteWide(target, 30, 5901000, L"checked"); // 900 s
    EXPECT_EQ(target.lastCheckTime, 5900);
}

TEST_F(LogTarget, FailedSizeCheckIsRepeatedAtTheNextRecord) {
    ASSERT_TRUE(target.Initialize());
    target.lastCheckTime = 0;
    target.lastRecordTime = 1000;
    // The check cannot open a file that is not there; the open handle still takes the line.
    target.filePath = tmp / L"gone.log";
    WriteWide(target, 30, 2000000, L"unchecked");
    EXPECT_EQ(target.lastCheckTime, 0);
    target.filePath = LogPath();
    WriteWide(target, 30, 2001000, L"checked");
    EXPECT_EQ(target.lastCheckTime, 2000);
    EXPECT_EQ(LogLines(LogPath()).size(), 2u);
}

TEST_F(LogTarget, DueCheckRotatesAnOversizedLogBeforeTheRecord) {
    ASSERT_TRUE(target.Initialize());
    target.WriteLine(L"old line");
    CloseHandle(target.fileHandle);
    target.fileHandle = nullptr;
    const std::string old = testsupport::ReadBytes(LogPath());
    logtest::WriteSized(LogPath(), old, 10485760);
    ASSERT_TRUE(target.OpenLogFile(&target.fileHandle));
    target.lastCheckTime = 0;
    target.lastRecordTime = 900;
    WriteWide(target, 30, 0, L"first after rotation");
    std::vector<std::wstring> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), L"first after rotation");
    EXPECT_EQ(target.lastCheckTime, 900);
    std::size_t copies = 0;
    for (const std::wstring& name : logtest::FolderNames(tmp.Path())) {
        if (name != L"Tamsk.log") {
            ++copies;
            EXPECT_EQ(testsupport::ReadBytes(tmp / name).substr(0, old.size()), old);
        }
    }
    EXPECT_EQ(copies, 1u);
}

TEST_F(LogTarget, InitializeChecksTheSizeAtOnce) {
    logtest::WriteSized(LogPath(), Mark() + Utf16(L"big"), 10485760);
    ASSERT_TRUE(target.Initialize());
    EXPECT_EQ(testsupport::ReadBytes(LogPath()), Mark());
    EXPECT_EQ(logtest::FolderNames(tmp.Path()).size(), 2u);
    WriteWide(target, 30, 0, L"next");
    EXPECT_EQ(LogLines(LogPath()).size(), 1u);
}

TEST_F(LogTarget, RecordWithoutAMutexIsDropped) {
    ASSERT_TRUE(target.Initialize());
    target.mutex->CloseHandleIfHeld();
    WriteWide(target, 30, 0, L"dropped");
    EXPECT_EQ(testsupport::ReadBytes(LogPath()), Mark());
}

TEST_F(LogTarget, CloseReleasesEverythingAndInitializeStartsAfresh) {
    ASSERT_TRUE(target.Initialize());
    WriteWide(target, 30, 0, L"one");
    EXPECT_TRUE(target.Close());
    EXPECT_FALSE(target.isOpen);
    EXPECT_EQ(target.fileHandle, nullptr);
    EXPECT_EQ(target.mutex, nullptr);
    // The file is free again: another opener may take it without sharing.
    HANDLE exclusive = CreateFileW(LogPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);

    ASSERT_TRUE(target.Initialize());
    ASSERT_NE(target.mutex, nullptr);
    EXPECT_NE(target.mutex->handle, nullptr);
    WriteWide(target, 30, 0, L"two");
    std::vector<std::wstring> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[1]), L"two");
}

TEST_F(LogTarget, FurtherInitializeKeepsTheFileAndTheMutex) {
    ASSERT_TRUE(target.Initialize());
    HANDLE file = target.fileHandle;
    HANDLE mutex = target.mutex->handle;
    target.lastCheckTime = target.lastRecordTime = 0;
    ASSERT_TRUE(target.Initialize());
    EXPECT_EQ(target.fileHandle, file);
    EXPECT_EQ(target.mutex->handle, mutex);
    EXPECT_GT(target.lastCheckTime, 0);
}

TEST_F(LogTarget, MutexIsNamedAfterTheBareFileName) {
    tamsk::NamedMutex mutex;
    const std::wstring name = UniqueLogName(L"named");
    ASSERT_TRUE(mutex.CreateOrOpen(name));
    HANDLE first = mutex.handle;
    EXPECT_TRUE(mutex.CreateOrOpen(L"another name"));
    EXPECT_EQ(mutex.handle, first);
    HANDLE opened = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    EXPECT_NE(opened, nullptr);
    if (opened)
        CloseHandle(opened);
    mutex.CloseHandleIfHeld();
    EXPECT_EQ(mutex.handle, nullptr);

    target.fileName = name;
    ASSERT_TRUE(target.Initialize());
    opened = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    EXPECT_NE(opened, nullptr);
    if (opened)
        CloseHandle(opened);
}

// Takes the named mutex on a thread of its own and ends that thread without releasing it, so the
// next waiter finds it abandoned. The returned handle keeps the mutex alive; the caller closes it.
HANDLE AbandonMutex(const std::wstring& name) {
    HANDLE handle = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_NE(handle, nullptr);
    std::thread owner([handle] { EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0); });
    owner.join();
    return handle;
}

TEST_F(LogTarget, RecordAfterAnAbandonedMutexIsWrittenAndTheMutexReleased) {
    target.fileName = UniqueLogName(L"abandoned");
    ASSERT_TRUE(target.Initialize());
    HANDLE keep = AbandonMutex(target.fileName);
    WriteWide(target, 30, 0, L"after the crash");
    // Released properly: another thread gets it at once, and the next record follows.
    std::thread other([&] {
        EXPECT_EQ(WaitForSingleObject(keep, 0), WAIT_OBJECT_0);
        ReleaseMutex(keep);
    });
    other.join();
    WriteWide(target, 30, 0, L"and after");
    CloseHandle(keep);
    std::vector<std::wstring> lines = LogLines(tmp / target.fileName);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[0]), L"after the crash");
    EXPECT_EQ(MessageOf(lines[1]), L"and after");
}

TEST_F(LogTarget, InitializeAfterAnAbandonedMutexStillChecksTheSize) {
    target.fileName = UniqueLogName(L"abandoned-init");
    const std::wstring path = tmp / target.fileName;
    logtest::WriteSized(path, Mark(), 10485760);
    HANDLE keep = AbandonMutex(target.fileName);
    ASSERT_TRUE(target.Initialize());
    CloseHandle(keep);
    EXPECT_EQ(testsupport::ReadBytes(path), Mark());
    EXPECT_EQ(logtest::FolderNames(tmp.Path()).size(), 2u);
}

TEST_F(LogTarget, ProductLocationIsWhereRecordsGo) {
    ASSERT_TRUE(target.UseProductLogLocation());
    EXPECT_EQ(target.fileName, L"MVO.log");
    ASSERT_TRUE(target.Initialize());
    WriteWide(target, 30, 0, L"to the product log");
    std::vector<std::wstring> lines = LogLines(tmp / L"Tessary\\MVO\\MVO.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), L"to the product log");
    EXPECT_FALSE(logtest::Exists(LogPath()));
}

} // namespace
