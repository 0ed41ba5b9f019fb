// Several writer processes (tests/support/log_writer) share one product log while it is rotated
// under them. Afterwards every record must be found exactly once across the live file and its
// copies, every line must be whole and well-formed, and every file must be UTF-16LE after one mark.
//
// The keep-logs marker in the log folder stops the pruning of old copies, so that nothing that was
// written is deleted on purpose and every loss shows.

#include "LogFileTestSupport.h"

#include "common/TestSupport.h"
#include "platform/win32.h"
#include "support/LoadRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// The separator of the paths that the test builds itself; the test reads the folder with each
// build's own calls (below), all else is the same on both.
#ifdef _WIN32
constexpr wchar_t separator = L'\\';
#else
constexpr wchar_t separator = L'/';
#endif

// The rotation limit of the default threshold (INFO).
constexpr long long sizeLimit = 10485760;
constexpr int padding = 1800;
// Record ids that the test writes itself: the live file's content before the writers start, and
// copies that hold the names of the coming seconds.
constexpr int prefillId = 0;
constexpr int takenCopyId = 99;
constexpr unsigned testThreadId = 1;

const char linePrefix[] = " | [INFO] |  | Bramlet | BramletCustomHook |  |  |  | ";

std::string Ascii(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

std::wstring WideAscii(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// ---- the test's own file-system means ----

bool MakeFolder(const std::wstring& path) {
#ifdef _WIN32
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
#else
    return ::mkdir(Ascii(path).c_str(), 0700) == 0;
#endif
}

// ---- writer processes ----

HANDLE StartWriter(int id, long minimum, bool gated) {
    std::wstring command = L"\"" + testsupport::SupportProgram(L"log_writer") + L"\" " + std::to_wstring(id) +
                           L" " + std::to_wstring(minimum) + L" " + std::to_wstring(padding) +
                           (gated ? L" gate" : L"");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start writer " << id << ", error " << GetLastError();
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

bool HasEnded(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// Waits for the writer and returns its exit code (or a code of the test's own when it is lost).
DWORD FinishWriter(HANDLE process) {
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
        CloseHandle(process);
        return 0xDEAD;
    }
    DWORD code = 0xBEEF;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

// ---- record lines ----

std::string TimeStampNow() {
    std::time_t now = std::time(nullptr);
    char text[64];
    std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S:000", std::localtime(&now));
    return text;
}

std::string Message(int id, long n, unsigned threadId) {
    std::string filler;
    loadrecord::Filler(id, n, padding, filler);
    return "w" + std::to_string(id) + " n" + std::to_string(n) + " t" + std::to_string(threadId) + " " +
           filler;
}

// One record line as the log target writes it, in UTF-16LE with its CR LF.
std::string LineBytes(int id, long n) {
    const std::string line = TimeStampNow() + linePrefix + std::to_string(testThreadId) + " | " +
                             Message(id, n, testThreadId) + "\r\n";
    std::string bytes;
    for (char ch : line) {
        bytes.push_back(ch);
        bytes.push_back('\0');
    }
    return bytes;
}

const std::string byteOrderMark("\xFF\xFE", 2);

bool AllDigits(const std::string& text, std::size_t from, std::size_t count) {
    if (from + count > text.size() || count == 0)
        return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Reads a decimal number at pos, up to the given end character; advances pos past that character.
bool ReadNumber(const std::string& text, std::size_t& pos, char end, long& value) {
    std::size_t stop = text.find(end, pos);
    if (stop == std::string::npos || !AllDigits(text, pos, stop - pos) || stop - pos > 9)
        return false;
    value = std::stol(text.substr(pos, stop - pos));
    pos = stop + 1;
    return true;
}

// Checks one line (without its CR LF); gives the record's writer and number.
bool ParseLine(const std::string& line, int& id, long& n, std::string& why) {
    // "MM/DD/YY HH:MM:SS:mmm"
    static const char stampShape[] = "00/00/00 00:00:00:000";
    if (line.size() < 21) {
        why = "line too short";
        return false;
    }
    for (std::size_t i = 0; i < 21; ++i) {
        bool ok = stampShape[i] == '0' ? (line[i] >= '0' && line[i] <= '9') : line[i] == stampShape[i];
        if (!ok) {
            why = "bad time stamp";
            return false;
        }
    }
    std::size_t pos = 21;
    if (line.compare(pos, sizeof linePrefix - 1, linePrefix) != 0) {
        why = "bad level or tags";
        return false;
    }
    pos += sizeof linePrefix - 1;
    long threadField = 0;
    if (!ReadNumber(line, pos, ' ', threadField) || line.compare(pos, 2, "| ") != 0) {
        why = "bad thread id";
        return false;
    }
    pos += 2;
    long writer = 0, number = 0, threadInMessage = 0;
    if (line.compare(pos, 1, "w") != 0 || !ReadNumber(line, ++pos, ' ', writer) ||
        line.compare(pos, 1, "n") != 0 || !ReadNumber(line, ++pos, ' ', number) ||
        line.compare(pos, 1, "t") != 0 || !ReadNumber(line, ++pos, ' ', threadInMessage)) {
        why = "bad message head";
        return false;
    }
    if (threadInMessage != threadField) {
        why = "thread id field differs from the writer's thread";
        return false;
    }
    id = static_cast<int>(writer);
    n = number;
    if (line.compare(21 + sizeof linePrefix - 1 + std::to_string(threadField).size() + 3, std::string::npos,
                     Message(id, n, static_cast<unsigned>(threadField))) != 0) {
        why = "message differs from the record's text";
        return false;
    }
    return true;
}

// ---- the whole log folder ----

struct LogCheck {
    // seen[id][n]: how often record n of writer id was found.
    std::map<int, std::vector<int>> seen;
    std::vector<std::string> faults;
    int faultCount = 0;

    void Fault(const std::string& text) {
        if (faults.size() < 12)
            faults.push_back(text);
        ++faultCount;
    }

    void Count(int id, long n) {
        std::vector<int>& counts = seen[id];
        if (n >= static_cast<long>(counts.size()))
            counts.resize(static_cast<std::size_t>(n) + 1, 0);
        ++counts[static_cast<std::size_t>(n)];
    }

    void ReadLogFile(const std::wstring& path, const std::string& name) {
        const std::string bytes = testsupport::ReadBytes(path);
        if (bytes.compare(0, 2, byteOrderMark) != 0) {
            Fault(name + ": does not begin with FF FE");
            return;
        }
        if (bytes.size() % 2 != 0)
            Fault(name + ": odd number of bytes");
        std::string text; // the UTF-16LE units, each of them ASCII here
        text.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                       << 8;
            if (unit == 0xFEFF) {
                Fault(name + ": a second byte-order mark at byte " + std::to_string(i));
                return;
            }
            if (unit == 0 || unit > 0x7E || (unit < 0x20 && unit != '\r' && unit != '\n')) {
                Fault(name + ": unexpected unit " + std::to_string(unit) + " at byte " + std::to_string(i));
                return;
            }
            text.push_back(static_cast<char>(unit));
        }
        if (!text.empty() &&
            text.compare(text.size() - std::min<std::size_t>(2, text.size()), 2, "\r\n") != 0)
            Fault(name + ": does not end with CR LF");
        std::size_t start = 0;
        long lineNumber = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            ++lineNumber;
            int id = 0;
            long n = 0;
            std::string why;
            if (line.find_first_of("\r\n") != std::string::npos)
                Fault(name + " line " + std::to_string(lineNumber) + ": a lone CR or LF");
            else if (!ParseLine(line, id, n, why))
                Fault(name + " line " + std::to_string(lineNumber) + ": " + why + ": " + line.substr(0, 120));
            else
                Count(id, n);
            start = end + 2;
        }
    }

    // Every record of every writer exactly once; expected[id] is the number that id wrote.
    void ExpectEachOnce(const std::map<int, long>& expected) {
        for (const auto& [id, counts] : seen)
            if (!expected.count(id))
                Fault("records of an unknown writer " + std::to_string(id));
        for (const auto& [id, total] : expected) {
            const std::vector<int>& counts = seen[id];
            long missing = 0, repeated = 0, extra = 0;
            std::string firstMissing;
            for (long n = 0; n < static_cast<long>(counts.size()) || n < total; ++n) {
                int count = n < static_cast<long>(counts.size()) ? counts[static_cast<std::size_t>(n)] : 0;
                if (n >= total) {
                    extra += count;
                } else if (count == 0) {
                    if (missing++ == 0)
                        firstMissing = std::to_string(n);
                } else if (count > 1) {
                    ++repeated;
                }
            }
            if (missing)
                Fault("writer " + std::to_string(id) + ": " + std::to_string(missing) + " of " +
                      std::to_string(total) + " records missing, the first n" + firstMissing);
            if (repeated)
                Fault("writer " + std::to_string(id) + ": " + std::to_string(repeated) +
                      " records found twice or more");
            if (extra)
                Fault("writer " + std::to_string(id) + ": " + std::to_string(extra) +
                      " records beyond its count");
        }
    }

    std::string Report() const {
        std::string text = std::to_string(faultCount) + " faults";
        for (const std::string& fault : faults)
            text += "\n  " + fault;
        return text;
    }
};

// "MVO yyyy-M-d HH-mm-ss.log", the name of a rotation copy.
bool IsCopyName(const std::wstring& wide) {
    const std::string name = Ascii(wide);
    if (name.compare(0, 4, "MVO ") != 0 || name.size() < 4 + 8 + 1 + 8 + 4 ||
        name.compare(name.size() - 4, 4, ".log") != 0)
        return false;
    const std::string stamp = name.substr(4, name.size() - 8);
    int year, month, day, hour, minute, second;
    char rest;
    if (std::sscanf(stamp.c_str(), "%4d-%2d-%2d %2d-%2d-%2d%c", &year, &month, &day, &hour, &minute, &second,
                    &rest) != 6)
        return false;
    char again[64];
    std::snprintf(again, sizeof again, "%04d-%d-%d %02d-%02d-%02d", year, month, day, hour, minute, second);
    return stamp == again;
}

// The copy name that a rotation at the given time gets.
std::wstring CopyNameAt(std::time_t when) {
    std::tm local = *std::localtime(&when);
    char text[64];
    std::snprintf(text, sizeof text, "MVO %04d-%d-%d %02d-%02d-%02d.log", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return WideAscii(text);
}

class LogLoad : public ::testing::Test {
protected:
    LogLoad()
        : temp(), tmp(L"TMP", temp.Path().c_str()), tempVariable(L"TEMP", temp.Path().c_str()),
          logFolder(temp / (std::wstring(L"Tessary") + separator + L"MVO" + separator)),
          livePath(logFolder + L"MVO.log") {}

    void SetUp() override {
        ASSERT_TRUE(MakeFolder(temp / L"Tessary"));
        ASSERT_TRUE(MakeFolder(logFolder));
        ASSERT_TRUE(testsupport::WriteBytes(logFolder + L"wux.trace", "keeplogs"));
    }

    // Fills the live file with as many records of the test's own as stay below the given size.
    long Prefill(long long size) {
        std::string bytes = byteOrderMark;
        long n = 0;
        for (std::string line = LineBytes(prefillId, n);
             static_cast<long long>(bytes.size() + line.size()) < size; line = LineBytes(prefillId, n))
            bytes += line, ++n;
        EXPECT_TRUE(testsupport::WriteBytes(livePath, bytes));
        return n;
    }

    // Starts all writers at once, so that their set-ups (each opens the log and probes it for its
    // byte-order mark outside the log mutex) collide as well, and lets them write once every one
    // has registered. Gated writers also wait until all are running, and then open the log at the
    // same moment.
    void StartWriters(int count, long minimum, bool gated = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (int id = 1; id <= count; ++id) {
            HANDLE process = StartWriter(id, minimum, gated);
            if (!process)
                break;
            processes.push_back(process);
        }
        if (gated) {
            WaitForEachWriter(L"waiting-", deadline);
            EXPECT_TRUE(testsupport::WriteBytes(temp / L"open", "open"));
        }
        WaitForEachWriter(L"ready-", deadline);
        EXPECT_TRUE(testsupport::WriteBytes(temp / L"go", "go"));
    }

    // Waits until every writer has made its file of that name.
    void WaitForEachWriter(const std::wstring& prefix, std::chrono::steady_clock::time_point deadline) {
        for (std::size_t index = 0; index < processes.size(); ++index) {
            const std::wstring file = temp / (prefix + std::to_wstring(index + 1));
            while (testsupport::ReadBytes(file).empty() && !HasEnded(processes[index]) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (testsupport::ReadBytes(file).empty())
                ADD_FAILURE() << "writer " << index + 1 << " did not make " << Ascii(prefix);
        }
    }

    // Tells the writers to stop, waits for them and checks how each ended; returns the number of
    // records that each wrote, by id.
    std::map<int, long> FinishWriters() {
        Stop();
        std::map<int, long> counts;
        for (std::size_t index = 0; index < processes.size(); ++index) {
            const int id = static_cast<int>(index) + 1;
            EXPECT_EQ(FinishWriter(processes[index]), 0u) << "writer " << id;
            counts[id] = WriterCount(id);
        }
        processes.clear();
        return counts;
    }

    void TearDown() override {
        if (!processes.empty())
            FinishWriters();
    }

    std::vector<std::wstring> CopyNames() {
        std::vector<std::wstring> copies;
        for (const std::wstring& name : logtest::FolderNames(logFolder))
            if (name != L"MVO.log" && name != L"wux.trace")
                copies.push_back(name);
        return copies;
    }

    void Stop() { EXPECT_TRUE(testsupport::WriteBytes(temp / L"stop", "stop")); }

    long WriterCount(int id) {
        std::string text = testsupport::ReadBytes(temp / (L"writer-" + std::to_wstring(id) + L".count"));
        return text.empty() ? -1 : std::stol(text);
    }

    // Reads the live file and every copy into check.
    void ReadFolder(LogCheck& check) {
        for (const std::wstring& name : logtest::FolderNames(logFolder)) {
            if (name == L"wux.trace")
                continue;
            if (name != L"MVO.log" && !IsCopyName(name))
                check.Fault("unexpected file " + Ascii(name));
            check.ReadLogFile(logFolder + name, Ascii(name));
        }
    }

    testsupport::TempFolder temp;
    // The writers inherit this process's environment, so they log below temp as well.
    testsupport::ScopedVariable tmp;
    testsupport::ScopedVariable tempVariable;
    const std::wstring logFolder;
    const std::wstring livePath;
    std::vector<HANDLE> processes;
};

// As many writers as the parameter says write until the live file has been rotated several times
// under them (the first rotation comes soon: the live file starts just under its limit).
class LogLoadWriters : public LogLoad, public ::testing::WithParamInterface<int> {};

TEST_P(LogLoadWriters, ConcurrentWritersAcrossRotationsKeepEveryRecordOnce) {
    const int writers = GetParam();
    constexpr long minimumEach = 400;
    constexpr std::size_t wantedCopies = 4;
    const long prefilled = Prefill(sizeLimit - 256 * 1024);

    StartWriters(writers, minimumEach);
    ASSERT_EQ(processes.size(), static_cast<std::size_t>(writers));

    // Let them write until enough copies exist; a writer that ends early (it only ends once told
    // to) is a failure that the checks below show.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    bool anyEnded = false;
    while (CopyNames().size() < wantedCopies && !anyEnded && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (HANDLE process : processes)
            anyEnded = anyEnded || HasEnded(process);
    }
    EXPECT_FALSE(anyEnded) << "a writer ended before it was told to stop";
    std::map<int, long> expected = FinishWriters();
    for (const auto& [id, count] : expected)
        EXPECT_GE(count, minimumEach) << "writer " << id;
    expected[prefillId] = prefilled;

    EXPECT_GE(CopyNames().size(), wantedCopies) << "the log was not rotated often enough";
    LogCheck check;
    ReadFolder(check);
    check.ExpectEachOnce(expected);
    EXPECT_EQ(check.faultCount, 0) << check.Report();
}

INSTANTIATE_TEST_SUITE_P(Writers, LogLoadWriters, ::testing::Values(5, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param);
                         });

// Writers that open a log that does not exist yet at the same moment all create or open the one
// file: every record of every writer is in it once, after exactly one mark.
TEST_F(LogLoad, WritersStartingTogetherOnAMissingLogAllWrite) {
    constexpr int writers = 20;
    constexpr long recordsEach = 32; // the writers look for "stop" every 8 records
    ASSERT_TRUE(testsupport::ReadBytes(livePath).empty());
    Stop(); // each writer writes exactly its minimum
    StartWriters(writers, recordsEach, true);
    ASSERT_EQ(processes.size(), static_cast<std::size_t>(writers));
    std::map<int, long> expected = FinishWriters();
    for (const auto& [id, count] : expected)
        EXPECT_EQ(count, recordsEach) << "writer " << id;
    EXPECT_TRUE(CopyNames().empty()) << "a file was moved aside";
    LogCheck check;
    ReadFolder(check);
    check.ExpectEachOnce(expected);
    EXPECT_EQ(check.faultCount, 0) << check.Report();
}

// A rotation whose copy name is already taken, as it is when a second rotation falls into the
// same second as the one before, must leave the existing copy as it was and lose no record. The
// copy names of the coming minutes are all taken here, and the first record takes the live file
// over its limit, so that every later size check of every writer meets a taken name.
TEST_F(LogLoad, RotationOntoATakenCopyNameLosesNothing) {
    constexpr int writers = 4;
    constexpr long recordsEach = 40;
    constexpr int window = 300;
    const long prefilled = Prefill(sizeLimit); // just below: the first record takes it over

    const std::time_t start = std::time(nullptr);
    std::map<std::wstring, std::string> taken;
    for (int second = -5; second < window; ++second) {
        std::string bytes = byteOrderMark + LineBytes(takenCopyId, second + 5);
        std::wstring name = CopyNameAt(start + second);
        ASSERT_TRUE(testsupport::WriteBytes(logFolder + name, bytes));
        taken[name] = bytes;
    }

    Stop(); // each writer writes exactly its minimum
    StartWriters(writers, recordsEach);
    ASSERT_EQ(processes.size(), static_cast<std::size_t>(writers));
    std::map<int, long> expected = FinishWriters();
    for (const auto& [id, count] : expected)
        EXPECT_EQ(count, recordsEach) << "writer " << id;
    expected[prefillId] = prefilled;
    expected[takenCopyId] = window + 5;
    ASSERT_LT(std::time(nullptr), start + window) << "the run outlasted the taken copy names";

    for (const auto& [name, bytes] : taken)
        EXPECT_TRUE(testsupport::ReadBytes(logFolder + name) == bytes) << Ascii(name) << " was changed";
    for (const std::wstring& name : CopyNames())
        EXPECT_TRUE(!IsCopyName(name) || taken.count(name))
            << Ascii(name) << ": a copy name outside the taken ones (does the clock of the names differ?)";
    LogCheck check;
    ReadFolder(check);
    check.ExpectEachOnce(expected);
    EXPECT_EQ(check.faultCount, 0) << check.Report();
}

} // namespace
