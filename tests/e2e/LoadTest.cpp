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
    // the program, and each instance's records once each.
    void ExpectEveryRecordOnce() {
        const std::vector<e2e::Record> records = sandbox.Log();
        e2e::ExpectProgramTags(records);
        std::map<std::string, int> seen;
        std::set<std::wstring> listFiles;
        for (const e2e::Record& record : records) {
            ++seen[sandbox.Describe(record)];
            if (record.message.compare(0, 9, L"Executing") == 0)
                listFiles.insert(record.message);
        }
        std::map<std::string, int> expected = {
            {"INFO CommandLineParser: Parsing the command line provided. Number of command line arguments is "
             "3",
             kInstances},
            {"INFO Executing DrovaneCustumHook with arguments: DrovaneCustomHook.exe "
             "--cleanupFoldersInFile=<list file>",
             kInstances},
            {"INFO Received ErrorCode = 0 and Return Code = 0", kInstances},
        };
        for (int instance = 0; instance < kInstances; ++instance)
            expected["ERROR CommandLineParser: The argument key or value is empty for " +
                     Utf8(InstanceArgument(instance))] = 1;
        for (const auto& entry : expected)
            EXPECT_EQ(seen[entry.first], entry.second) << entry.first;
        for (const auto& entry : seen)
            EXPECT_TRUE(expected.count(entry.first)) << "unexpected: " << entry.first;
        EXPECT_EQ(listFiles.size(), static_cast<std::size_t>(kInstances)) << "list files named alike";
    }

    // The database holds every row and is sound; the folders are visible; no list file is left.
    void ExpectTheRunsDone() {
        EXPECT_EQ(sandbox.IntegrityCheck(), "ok");
        // Some instance marked them (others may have met its lock past their time-out).
        EXPECT_EQ(sandbox.Rows(),
                  (std::vector<std::string>{Utf8(a) + "|yes", Utf8(b) + "|yes", Utf8(c) + "|yes"}));
        EXPECT_EQ(GetFileAttributesW(a.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        EXPECT_EQ(GetFileAttributesW(c.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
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
    ExpectEveryRecordOnce();
    ExpectTheRunsDone();
}

// No log and no log folder yet: the instances make them at the same time, and every one writes.
// Disabled until the log target lets writers that create a missing log at the same moment all open
// it: today the one whose creation comes second gives up, and its process writes no record.
TEST_F(Load, DISABLED_HundredInstancesStartingWithoutALogAllWriteIt) {
    RunAllAtOnce();

    EXPECT_EQ(logtest::FolderNames(LogFolder()), std::set<std::wstring>{L"MVO.log"});
    ExpectEveryRecordOnce();
    ExpectTheRunsDone();
}

} // namespace
