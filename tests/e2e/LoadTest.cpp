// A hundred instances of the program started at once on one sandbox: all write the one log, which
// is over its size limit when they start, and all run on the one folder database. Afterwards every
// instance's records are in the log once each and whole, one rotation copy holds the log as it was
// before, byte for byte, and the database is sound.
//
// Each instance is told apart by an argument of its own that the parser rejects by name. There is
// no hook, so that the load stays on the log and the database: each run ends at the failed start.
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

TEST(Load, HundredInstancesShareTheLogAndTheDatabase) {
    e2e::Sandbox sandbox;
    ASSERT_TRUE(sandbox.Ready());
    const std::wstring a = sandbox.MakeFolder(L"A", FILE_ATTRIBUTE_HIDDEN);
    const std::wstring b = sandbox.MakeFolder(L"B");
    const std::wstring c = sandbox.MakeFolder(L"C", FILE_ATTRIBUTE_HIDDEN);
    sandbox.MakeDatabase({{a, "no"}, {b, nullptr}, {c, "no"}});
    const std::string before = OversizedLog();
    ASSERT_GE(before.size(), kSizeLimit);
    sandbox.WriteLog(before);

    // The test holds the log's named mutex while it starts the instances, so that every one of
    // them is running before the first gets to the log (each waits for the mutex before its first
    // size check). All are started before any is waited for; the wait is bounded.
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

    // The log folder: the live log and exactly one copy, which holds the log as it was.
    const std::wstring logFolder = sandbox.TempFolder() + L"Tessary" + kSeparator + L"MVO" + kSeparator;
    std::vector<std::wstring> copies;
    for (const std::wstring& name : logtest::FolderNames(logFolder)) {
        if (name != L"MVO.log")
            copies.push_back(name);
    }
    ASSERT_EQ(copies.size(), 1u) << "the names beside the live log: " << copies.size();
    const std::wstring& copy = copies[0];
    EXPECT_EQ(copy.compare(0, 4, L"MVO "), 0) << Utf8(copy);
    EXPECT_EQ(copy.substr(copy.size() - 4), L".log") << Utf8(copy);
    EXPECT_TRUE(testsupport::ReadBytes(logFolder + copy) == before) << "the copy does not hold the old log";

    // The live log: whole lines only (LogLines fails the test on anything else), each a record of
    // the program, and each instance's records once each.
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
        {"INFO CommandLineParser: Parsing the command line provided. Number of command line arguments is 3",
         kInstances},
        {"INFO Executing DrovaneCustumHook with arguments: DrovaneCustomHook.exe "
         "--cleanupFoldersInFile=<list file>",
         kInstances},
        {"ERROR ProcessUtils: CreateProcess failed! Error: 2", kInstances},
        {"INFO Received ErrorCode = 2 and Return Code = -1", kInstances},
    };
    for (int instance = 0; instance < kInstances; ++instance)
        expected["ERROR CommandLineParser: The argument key or value is empty for " +
                 Utf8(InstanceArgument(instance))] = 1;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(listFiles.size(), static_cast<std::size_t>(kInstances)) << "list files named alike";

    // The database: every row, sound. (Marking may have met another instance's lock past its
    // time-out; some instance did mark.)
    EXPECT_EQ(sandbox.IntegrityCheck(), "ok");
    EXPECT_EQ(sandbox.Rows(),
              (std::vector<std::string>{Utf8(a) + "|yes", Utf8(b) + "|yes", Utf8(c) + "|yes"}));
    EXPECT_EQ(GetFileAttributesW(a.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(GetFileAttributesW(c.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // No list file is left behind.
    EXPECT_EQ(sandbox.TempFolderNames(), std::vector<std::wstring>{L"Tessary"});
}

} // namespace
