// Faults that a clean-up run meets, each in a sandbox of its own: another process holding the
// database's lock past the busy time-out, a database file that cannot be used, no local
// application-data folder, a log folder that cannot be made, a temporary folder closed to writing,
// a hook that crashes. Each run ends with exit code 0 and the records that tell what happened, and
// loses nothing that was there before: the database's rows, the log's earlier records, the
// folders and their other attribute marks.
#include "Sandbox.h"

#include "logging/LogFileTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using e2e::Utf8;

#ifdef _WIN32
constexpr wchar_t kSeparator = L'\\';
#else
constexpr wchar_t kSeparator = L'/';
#endif

enum class Fault {
    WriteLockHeld,       // another process has begun a write and holds the lock past the time-out
    ExclusiveLockHeld,   // the same with the lock that keeps readers out as well
    ReaderHeld,          // another process reads, and keeps the program's change from committing
    NotADatabase,        // filesync.db holds text
    ReadOnlyDatabase,    // filesync.db is marked read-only
    LogFolderIsAFile,    // a file stands where the log's folder belongs
    TempRefusesCreation, // nothing can be created in the temporary folder
    HookCrashes,         // the hook records what it got, then makes an access violation
    NoLocalAppData,      // the local application-data folder named by the system does not exist
};

// What the run did with the database, the folders and the hook.
enum class Database { Marked, Unchanged, NotOpened };
enum class Hook { GotTheList, GotNoList, NotStarted };

struct FaultCase {
    const char* name;
    Fault fault;
    // Every record the run adds to the log, as Sandbox::Describe gives them; empty when there is no log.
    std::vector<std::string> records;
    Database database;
    bool foldersUnhidden;
    Hook hook;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

const char* const kParser =
    "INFO CommandLineParser: Parsing the command line provided. Number of command line "
    "arguments is 2";
const char* const kExecuting = "INFO Executing DrovaneCustumHook with arguments: DrovaneCustomHook.exe "
                               "--cleanupFoldersInFile=<list file>";
const char* const kNoDatabase = "ERROR Unable to initialize DB";
const char* const kHookEnded = "INFO Received ErrorCode = 0 and Return Code = 0";
// An access violation, 0xC0000005, as a signed number (on Linux the stand-in gives that code for a
// death by SIGSEGV).
const char* const kHookCrashed = "INFO Received ErrorCode = 0 and Return Code = -1073741819";

// Where the database's folders would be without the local application-data folder.
const wchar_t* const kAtRoot = L"\\Varnel";

const std::string kNotADatabase = "These are the folders of a sync engine, not an SQLite database.\n";
const std::string kInTheLogsPlace = "a file in the place of the log's folder\n";
const std::vector<std::wstring> kEarlierRecords = {L"an earlier run's first record",
                                                   L"an earlier run's last record"};

class Faults : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.Ready());
        hidden = sandbox.MakeFolder(L"Hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        system = sandbox.MakeFolder(L"System", FILE_ATTRIBUTE_SYSTEM);
        hiddenBefore = GetFileAttributesW(hidden.c_str());
        systemBefore = GetFileAttributesW(system.c_str());
        ASSERT_NE(hiddenBefore & FILE_ATTRIBUTE_HIDDEN, 0u);
    }

    e2e::Sandbox sandbox;
    std::wstring hidden;
    std::wstring system;
    DWORD hiddenBefore = 0;
    DWORD systemBefore = 0;
};

// Puts a folder's permissions back when the test ends, however it ends, so that the sandbox can go.
class PermissionsBack {
public:
    explicit PermissionsBack(const std::wstring& path)
        : path(logtest::FsPath(path)), before(std::filesystem::status(this->path).permissions()) {}
    ~PermissionsBack() {
        std::error_code error;
        std::filesystem::permissions(path, before, error);
    }

private:
    std::filesystem::path path;
    std::filesystem::perms before;
};

// Clears a read-only mark when the test ends, however it ends.
class WritableAgain {
public:
    explicit WritableAgain(const std::wstring& path) : path(path) {}
    ~WritableAgain() { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); }

private:
    std::wstring path;
};

TEST_P(Faults, EndWithTheirRecordsAndLoseNothing) {
    const FaultCase& c = GetParam();
    const std::string earlierLog = e2e::EarlierLog(kEarlierRecords);
    if (c.fault != Fault::LogFolderIsAFile)
        sandbox.WriteLog(earlierLog);
    if (c.fault == Fault::NotADatabase) {
        ASSERT_TRUE(CreateDirectoryW(sandbox.DatabaseFolder().c_str(), nullptr));
        ASSERT_TRUE(testsupport::WriteBytes(sandbox.DatabasePath(), kNotADatabase));
    } else {
        sandbox.MakeDatabase({{hidden, "no"}, {system, nullptr}});
    }
    const std::vector<std::string> rowsBefore =
        c.fault == Fault::NotADatabase ? std::vector<std::string>{} : sandbox.Rows();
    const std::string databaseBefore = testsupport::ReadBytes(sandbox.DatabasePath());
    if (c.fault == Fault::HookCrashes)
        sandbox.InstallCrashingHook();
    else
        sandbox.InstallHook();

    std::unique_ptr<testsupport::LockHeldElsewhere> holder;
    std::unique_ptr<PermissionsBack> tempBack;
    std::unique_ptr<WritableAgain> databaseBack;
    std::unique_ptr<testsupport::ScopedVariable> appDataElsewhere;
    const std::wstring missingAppData = sandbox.MissingFolder(L"Local AppData");
    switch (c.fault) {
    case Fault::WriteLockHeld:
    case Fault::ExclusiveLockHeld:
    case Fault::ReaderHeld:
        // Held until the program has ended, so the lock outlasts every wait of its busy time-out.
        holder = std::make_unique<testsupport::LockHeldElsewhere>(sandbox.Root(), sandbox.DatabasePath(), 0,
                                                                  c.fault == Fault::ExclusiveLockHeld
                                                                      ? L"exclusive"
                                                                  : c.fault == Fault::ReaderHeld ? L"read"
                                                                                                 : L"");
        ASSERT_TRUE(holder->Holds());
        break;
    case Fault::ReadOnlyDatabase: {
        databaseBack = std::make_unique<WritableAgain>(sandbox.DatabasePath());
        ASSERT_TRUE(SetFileAttributesW(sandbox.DatabasePath().c_str(), FILE_ATTRIBUTE_READONLY));
#ifdef _WIN32
        HANDLE writer = CreateFileW(sandbox.DatabasePath().c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (writer != INVALID_HANDLE_VALUE) {
            CloseHandle(writer);
            GTEST_SKIP() << "Wine run by the superuser opens a read-only file for writing, as Windows never "
                            "does, so this build cannot show a read-only database";
        }
#endif
        break;
    }
    case Fault::LogFolderIsAFile:
        ASSERT_TRUE(CreateDirectoryW((sandbox.TempFolder() + L"Tessary").c_str(), nullptr));
        ASSERT_TRUE(testsupport::WriteBytes(sandbox.TempFolder() + L"Tessary" + kSeparator + L"MVO",
                                            kInTheLogsPlace));
        break;
    case Fault::TempRefusesCreation:
#ifdef _WIN32
        GTEST_SKIP() << "a Windows program under Wine cannot close a folder to writing (no access lists, and "
                        "a folder's read-only mark allows creation, as on Windows)";
#else
        tempBack = std::make_unique<PermissionsBack>(sandbox.TempFolder());
        std::filesystem::permissions(logtest::FsPath(sandbox.TempFolder()),
                                     std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
#endif
        break;
    case Fault::NoLocalAppData:
#ifdef _WIN32
        GTEST_SKIP() << "Wine makes a missing local application-data folder when it is looked up";
#else
        ASSERT_FALSE(PathFileExistsW(kAtRoot)) << "already at the root of the drive";
        appDataElsewhere =
            std::make_unique<testsupport::ScopedVariable>(L"LOCALAPPDATA", missingAppData.c_str());
#endif
        break;
    case Fault::NotADatabase:
    case Fault::HookCrashes:
        break;
    }

    EXPECT_EQ(sandbox.Run({L"--install=0"}), 0u);
    if (holder) {
        EXPECT_EQ(holder->Finish(), 0u) << "the other process's own change is lost";
    }
    tempBack.reset();

    // The log: the earlier records byte for byte, then the run's.
    if (c.fault == Fault::LogFolderIsAFile) {
        EXPECT_EQ(testsupport::ReadBytes(sandbox.TempFolder() + L"Tessary" + kSeparator + L"MVO"),
                  kInTheLogsPlace);
        EXPECT_TRUE(c.records.empty());
    } else {
        const std::string log = sandbox.LogBytes();
        EXPECT_EQ(log.compare(0, earlierLog.size(), earlierLog), 0)
            << "the earlier records are not as they were";
        std::vector<e2e::Record> records = sandbox.Log();
        ASSERT_GE(records.size(), kEarlierRecords.size());
        records.erase(records.begin(), records.begin() + static_cast<long>(kEarlierRecords.size()));
        e2e::ExpectProgramTags(records);
        EXPECT_EQ(sandbox.Describe(records), c.records);
    }
    // No list file is left behind, nor a log of another name.
    EXPECT_EQ(sandbox.TempFolderNames(), std::vector<std::wstring>{L"Tessary"});

    // The database: every row is still there, the other process's row too.
    std::vector<std::string> rowsAfter = rowsBefore;
    if (holder && c.fault != Fault::ReaderHeld)
        rowsAfter.push_back("held|no");
    switch (c.database) {
    case Database::Marked:
        rowsAfter = {Utf8(hidden) + "|yes", Utf8(system) + "|yes"};
        break;
    case Database::Unchanged:
        break;
    case Database::NotOpened:
        if (c.fault == Fault::NotADatabase) {
            EXPECT_EQ(testsupport::ReadBytes(sandbox.DatabasePath()), kNotADatabase);
        }
        break;
    }
    if (c.fault != Fault::NotADatabase) {
        EXPECT_EQ(sandbox.Rows(), rowsAfter);
        EXPECT_EQ(sandbox.IntegrityCheck(), "ok");
    }
    // Nothing is made at the root of the drive, where another user's database could have waited.
    if (c.fault == Fault::NoLocalAppData) {
        EXPECT_FALSE(PathFileExistsW(kAtRoot));
        EXPECT_FALSE(PathFileExistsW(missingAppData.c_str()));
    }
    if (c.fault == Fault::ReadOnlyDatabase) {
        EXPECT_TRUE(testsupport::ReadBytes(sandbox.DatabasePath()) == databaseBefore)
            << "the file has changed";
        EXPECT_NE(GetFileAttributesW(sandbox.DatabasePath().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }

    // The folders: the hidden mark cleared where the run got that far, every other mark kept.
    const DWORD hiddenAfter =
        c.foldersUnhidden ? hiddenBefore & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN) : hiddenBefore;
    EXPECT_EQ(GetFileAttributesW(hidden.c_str()), hiddenAfter);
    EXPECT_EQ(GetFileAttributesW(system.c_str()), systemBefore);

    // The hook.
    EXPECT_EQ(sandbox.HookRan(), c.hook != Hook::NotStarted);
    EXPECT_EQ(sandbox.HookGotList(), c.hook == Hook::GotTheList);
    if (c.hook == Hook::GotTheList) {
        EXPECT_EQ(sandbox.HookList(), Utf8(hidden) + "\n" + Utf8(system) + "\n");
    }
    // While the hook runs the program holds no lock on the database: the sync engine can read it.
    if (c.hook != Hook::NotStarted && c.fault != Fault::NotADatabase) {
        const std::string read = sandbox.HookDatabase();
        EXPECT_EQ(read.substr(0, read.find('\n')), "0") << "the hook could not read the database";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    ::testing::Values(
        // The favourites cannot be marked: the run goes on without them, and nothing records it.
        FaultCase{"WriteLockHeldPastTheBusyTimeout",
                  Fault::WriteLockHeld,
                  {kParser, kExecuting, kHookEnded},
                  Database::Unchanged,
                  true,
                  Hook::GotTheList},
        // The change cannot be committed: it is given up before the hook starts, so that the
        // hook finds the database free.
        FaultCase{"ReaderHeldPastTheBusyTimeout",
                  Fault::ReaderHeld,
                  {kParser, kExecuting, kHookEnded},
                  Database::Unchanged,
                  true,
                  Hook::GotTheList},
        // Without its folder there is no database: the one in the folder's usual place is not
        // looked for, and none is looked for anywhere else.
        FaultCase{"NoLocalApplicationDataFolder",
                  Fault::NoLocalAppData,
                  {kParser, kNoDatabase},
                  Database::Unchanged,
                  false,
                  Hook::NotStarted},
        // Not even the folders can be read.
        FaultCase{"LockAgainstReadersHeldPastTheBusyTimeout",
                  Fault::ExclusiveLockHeld,
                  {kParser, kNoDatabase},
                  Database::NotOpened,
                  false,
                  Hook::NotStarted},
        FaultCase{"NotADatabase",
                  Fault::NotADatabase,
                  {kParser, kNoDatabase},
                  Database::NotOpened,
                  false,
                  Hook::NotStarted},
        // SQLite opens a read-only file for reading only: the folders are read, the marking fails.
        FaultCase{"ReadOnlyDatabase",
                  Fault::ReadOnlyDatabase,
                  {kParser, kExecuting, kHookEnded},
                  Database::Unchanged,
                  true,
                  Hook::GotTheList},
        // The log cannot start: the run does its work without a record.
        FaultCase{"LogFolderIsAFile", Fault::LogFolderIsAFile, {}, Database::Marked, true, Hook::GotTheList},
        FaultCase{"TempFolderRefusesCreation",
                  Fault::TempRefusesCreation,
                  {kParser, "ERROR FileUtils: Failed to create file at path :<list file> Error:5", kExecuting,
                   kHookEnded},
                  Database::Marked,
                  true,
                  Hook::GotNoList},
        FaultCase{"HookCrashes",
                  Fault::HookCrashes,
                  {kParser, kExecuting, kHookCrashed},
                  Database::Marked,
                  true,
                  Hook::GotTheList}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

#ifndef _WIN32 // Windows sets no limit on the size of a process's files, so only Linux can cut a write on cue
// The disk fills while the list file is written: the file would hold the list up to a cut that may
// fall inside a path and name another folder. The hook meets no file, as when none could be made.
TEST(ListWrite, CutShortReachesTheHookAsNoFile) {
    e2e::Sandbox sandbox;
    ASSERT_TRUE(sandbox.Ready());
    // Ninety folders of about 105 characters make a list past the limit, which the log and the
    // records of the hook stay within.
    constexpr unsigned long long kLimit = 8192;
    std::vector<e2e::FolderRow> rows;
    std::string list;
    for (int i = 0; i < 90; ++i) {
        const std::wstring name = L"folder " + std::to_wstring(100 + i) + L" " + std::wstring(64, L'x');
        const std::wstring path = sandbox.MakeFolder(name);
        rows.push_back({path, "no"});
        list += Utf8(path) + "\n";
    }
    ASSERT_GT(list.size(), kLimit);
    sandbox.MakeDatabase(rows);
    sandbox.InstallHook();
    // The hook also copies the whole database beside itself, which the limit would cut as well: a
    // folder in that copy's place keeps it from being made, so that the hook ends as usual.
    ASSERT_TRUE(
        CreateDirectoryW((sandbox.HookFolder() + kSeparator + L"received-database.txt").c_str(), nullptr));
    sandbox.LimitFileSize(kLimit);

    EXPECT_EQ(sandbox.Run({L"--install=0"}), 0u);

    EXPECT_TRUE(sandbox.HookRan());
    EXPECT_FALSE(sandbox.HookGotList()) << sandbox.HookList().size() << " bytes of the list";
    const std::vector<e2e::Record> records = sandbox.Log();
    e2e::ExpectProgramTags(records);
    // The write's own record, whose text ends in a line feed; the code is the stand-in's for EFBIG.
    const std::string writeFailed =
        "ERROR FileUtils: Failed to write in file ERROR_VAL:" +
        std::to_string(static_cast<std::int32_t>(standin::ErrorFromErrno(EFBIG))) + e2e::AsRecorded(L"\n");
    EXPECT_EQ(sandbox.Describe(records),
              (std::vector<std::string>{kParser, writeFailed, kExecuting, kHookEnded}));
    // The database is larger than the limit, so the favourite change is refused too: given up, as
    // under another process's lock, with every row kept.
    EXPECT_EQ(sandbox.Rows().size(), rows.size());
    EXPECT_EQ(sandbox.IntegrityCheck(), "ok");
    EXPECT_EQ(sandbox.TempFolderNames(), std::vector<std::wstring>{L"Tessary"});
}
#endif

} // namespace
