// A hundred instances of the program started at once on one sandbox: all write the one log, which
// is over its size limit when they start, and all run on the one folder database. Afterwards every
// instance's records are in the log once each and whole, one rotation copy holds the log as it was
// before, byte for byte, and the database is sound.
//
// Each instance is told apart by an argument of its own that the parser rejects by name. Each runs
// the hook stand-in, which reads the database too.
#include "Sandbox.h"

#include "logging/LogFileTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using e2e::Utf8;

constexpr int kInstances = 100;
// The rotation limit at the default threshold (INFO).
constexpr std::size_t kSizeLimit = 10485760;

#ifdef _WIN32
constexpr wchar_t kSeparator = L'\\';
#else
constexpr wchar_t kSeparator = L'/';
#endif

std::wstring InstanceArgument(int instance) {
    return L"--instance-" + std::to_wstring(instance) + L"=";
}

// Whole records of an earlier run, up to at least the size limit.
std::string OversizedLog() {
    const std::wstring padding(120, L'.');
    std::string log = e2e::EarlierLog({}); // the mark
    for (int n = 0; log.size() < kSizeLimit; ++n)
        log += e2e::EarlierLog({L"an earlier record " + std::to_wstring(n) + L" " + padding}).substr(2);
    return log;
}

class Load : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.Ready());
        a = sandbox.MakeFolder(L"A", FILE_ATTRIBUTE_HIDDEN);
        b = sandbox.MakeFolder(L"B");
        c = sandbox.MakeFolder(L"C", FILE_ATTRIBUTE_HIDDEN);
        sandbox.MakeDatabase({{a, "no"}, {b, nullptr}, {c, "no"}});
        sandbox.InstallHook();
    }

    // Starts every instance, then waits for all of them; each must end with 0. The test holds the
    // log's named mutex while it starts them, so that every one is running before the first gets
    // to the log's size check and records (each waits for the mutex first). The wait is bounded.
    void RunAllAtOnce() {
        HANDLE logMutex = CreateMutexW(nullptr, FALSE, L"MVO.log");
        ASSERT_NE(logMutex, nullptr);
        const DWORD taken = WaitForSingleObject(logMutex, 60 * 1000);
        ASSERT_TRUE(taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) << taken;
        std::vector<HANDLE> instances;
        for (int instance = 0; instance < kInstances; ++instance)
            instances.push_back(sandbox.Start({L"--install=0", InstanceArgument(instance)}));
        EXPECT_TRUE(ReleaseMutex(logMutex));
        CloseHandle(logMutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
        for (int instance = 0; instance < kInstances; ++instance) {
            if (instances[instance]) {
                EXPECT_EQ(e2e::Sandbox::Finish(instances[instance], deadline), 0u) << "instance " << instance;
            }
        }
    }

    // The live log: whole lines only (LogLines fails the test on anything else), each a record of
    // the program, and each instance's records once each, in its order: the parser's count, its
    // own rejected argument, then the run: the hook's start and end, or, when other instances
    // held the database past the busy time-out, the database that could not be opened, or
    // nothing more (its folders could not be read, which a run does not record). The
    // records of one process carry its thread id (an id that comes again belongs to a process that
    // started after the first had ended). Gives the number of runs that reached the hook.
    int ExpectEveryRecordOnce() {
        const std::vector<e2e::Record> records = sandbox.Log();
        e2e::ExpectProgramTags(records);
        std::map<std::wstring, std::vector<std::string>> byThread;
        std::set<std::wstring> listFiles;
        for (const e2e::Record& record : records) {
            byThread[record.thread].push_back(sandbox.Describe(record));
            if (record.message.compare(0, 9, L"Executing") == 0)
                listFiles.insert(record.message);
        }
        const std::string parsing = "INFO CommandLineParser: Parsing the command line provided. Number of "
                                    "command line arguments is 3";
        const std::string rejected =
            "ERROR CommandLineParser: The argument key or value is empty for --instance-";
        const std::string executing =
            "INFO Executing DrovaneCustumHook with arguments: DrovaneCustomHook.exe "
            "--cleanupFoldersInFile=<list file>";
        const std::string received = "INFO Received ErrorCode = 0 and Return Code = 0";
        const std::string unopened = "ERROR Unable to initialize DB";
        std::map<std::string, int> instances;
        int runs = 0;
        int withoutDatabase = 0;
        int withoutFolders = 0;
        for (const auto& thread : byThread) {
            const std::vector<std::string>& lines = thread.second;
            std::size_t at = 0;
            while (at < lines.size()) {
                const auto line = [&lines](std::size_t i) {
                    return i < lines.size() ? lines[i] : std::string();
                };
                if (line(at) != parsing || line(at + 1).compare(0, rejected.size(), rejected) != 0) {
                    ADD_FAILURE() << "not an instance's start: " << line(at) << " / " << line(at + 1);
                    break;
                }
                ++instances[line(at + 1).substr(rejected.size())];
                if (line(at + 2) == executing && line(at + 3) == received) {
                    ++runs;
                    at += 4;
                } else if (line(at + 2) == unopened) {
                    ++withoutDatabase;
                    at += 3;
                } else if (at + 2 == lines.size() || line(at + 2) == parsing) {
                    ++withoutFolders;
                    at += 2;
                } else {
                    ADD_FAILURE() << "not a run's end: " << line(at + 2) << " / " << line(at + 3) << " of "
                                  << line(at + 1) << " thread " << Utf8(thread.first);
                    break;
                }
            }
        }
        for (int instance = 0; instance < kInstances; ++instance) {
            const std::string name = std::to_string(instance) + "=";
            EXPECT_EQ(instances[name], 1) << "the records of instance " << instance;
            instances.erase(name);
        }
        EXPECT_TRUE(instances.empty()) << "records of instances that were not started";
        EXPECT_EQ(runs + withoutDatabase + withoutFolders, kInstances);
        EXPECT_EQ(listFiles.size(), static_cast<std::size_t>(runs)) << "list files named alike";
        return runs;
    }

    // The database holds every row and is sound, all of them marked or none (the marking is one
    // transaction; instances may have met each other's locks past their time-out); the folders
    // are visible once a run got that far; no list file is left.
    void ExpectTheRunsDone(int runs) {
        EXPECT_EQ(sandbox.IntegrityCheck(), "ok");
        const std::vector<std::string> rows = sandbox.Rows();
        const std::vector<std::string> marked = {Utf8(a) + "|yes", Utf8(b) + "|yes", Utf8(c) + "|yes"};
        const std::vector<std::string> unmarked = {Utf8(a) + "|no", Utf8(b) + "|NULL", Utf8(c) + "|no"};
        EXPECT_TRUE(rows == marked || rows == unmarked) << testing::PrintToString(rows);
        if (runs > 0) {
            EXPECT_EQ(GetFileAttributesW(a.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
            EXPECT_EQ(GetFileAttributesW(c.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        }
        EXPECT_EQ(sandbox.TempFolderNames(), std::vector<std::wstring>{L"Tessary"});
    }

    std::wstring LogFolder() const {
        return sandbox.TempFolder() + L"Tessary" + kSeparator + L"MVO" + kSeparator;
    }

    e2e::Sandbox sandbox;
    std::wstring a, b, c;
};

TEST_F(Load, HundredInstancesShareAnOversizedLogAndTheDatabase) {
    const std::string before = OversizedLog();
    ASSERT_GE(before.size(), kSizeLimit);
    sandbox.WriteLog(before);

    RunAllAtOnce();

    // The log folder: the live log and exactly one copy, which holds the log as it was.
    std::vector<std::wstring> copies;
    for (const std::wstring& name : logtest::FolderNames(LogFolder())) {
        if (name != L"MVO.log")
            copies.push_back(name);
    }
    ASSERT_EQ(copies.size(), 1u) << "the names beside the live log: " << copies.size();
    const std::wstring& copy = copies[0];
    EXPECT_EQ(copy.compare(0, 4, L"MVO "), 0) << Utf8(copy);
    EXPECT_EQ(copy.substr(copy.size() - 4), L".log") << Utf8(copy);
    EXPECT_TRUE(testsupport::ReadBytes(LogFolder() + copy) == before) << "the copy does not hold the old log";
    ExpectTheRunsDone(ExpectEveryRecordOnce());
}

// No log and no log folder yet: the instances make them at the same time, and every one writes.
TEST_F(Load, HundredInstancesStartingWithoutALogAllWriteIt) {
    RunAllAtOnce();

    EXPECT_EQ(logtest::FolderNames(LogFolder()), std::set<std::wstring>{L"MVO.log"});
    ExpectTheRunsDone(ExpectEveryRecordOnce());
}

} // namespace
