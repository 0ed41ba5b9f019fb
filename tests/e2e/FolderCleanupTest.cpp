// One folder clean-up run of the program, started with --install=0 as a process of its own: what
// the hook receives, what becomes of the folders and the database, and what the log says.
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using e2e::Utf8;

const std::string kListPrefix = "--cleanupFoldersInFile=";
const std::string kExecuting = "INFO Executing DrovaneCustumHook with arguments: DrovaneCustomHook.exe ";

class FolderCleanup : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sandbox.Ready()); }

    void RunInstall() { EXPECT_EQ(sandbox.Run({L"--install=0"}), 0u); }

    // The program's own records of a run that reached the hook: the start and the result. Gives
    // the argument the hook was given as the log shows it.
    std::string ExpectRunRecords(const std::vector<e2e::Record>& log, const std::string& result) {
        e2e::ExpectProgramTags(log);
        const std::vector<std::string> own = e2e::Lines(log, L"");
        EXPECT_EQ(own.size(), 2u);
        if (own.size() != 2u)
            return std::string();
        EXPECT_EQ(own[0].compare(0, kExecuting.size(), kExecuting), 0) << own[0];
        EXPECT_EQ(own[1], result);
        const std::string argument = own[0].substr(std::min(own[0].size(), kExecuting.size()));
        ExpectListArgument(argument);
        return argument;
    }

    // "--cleanupFoldersInFile=", the temporary folder, and the braced GUID name.
    void ExpectListArgument(const std::string& argument) {
        const std::string prefix = kListPrefix + Utf8(sandbox.TempFolder());
        ASSERT_EQ(argument.compare(0, prefix.size(), prefix), 0) << argument;
        const std::string name = argument.substr(prefix.size());
        EXPECT_TRUE(e2e::IsBracedGuid(std::wstring(name.begin(), name.end()))) << name;
    }

    // Nothing but the log's folder is left in the temporary folder: no list file.
    void ExpectNoListFile() { EXPECT_EQ(sandbox.TempFolderNames(), std::vector<std::wstring>{L"Tessary"}); }

    e2e::Sandbox sandbox;
};

TEST_F(FolderCleanup, HandsTheHookTheFoldersInOrder) {
    const std::wstring a = sandbox.MakeFolder(L"A");
    const std::wstring b = sandbox.MakeFolder(L"B");
    const std::wstring c = sandbox.MakeFolder(L"C");
    // A row without a path between two real ones is passed over; the rows after it are not.
    sandbox.MakeDatabase({{a, "no"}, {L"", "no", true}, {b, nullptr}, {c, "yes"}});
    sandbox.InstallHook();

    RunInstall();

    const std::vector<std::string> arguments = sandbox.HookArguments();
    ASSERT_EQ(arguments.size(), 1u);
    ExpectListArgument(arguments[0]);
    EXPECT_TRUE(e2e::SamePath(sandbox.HookWorkingFolder(), sandbox.HookFolder()))
        << sandbox.HookWorkingFolder();
    ASSERT_TRUE(sandbox.HookGotList());
    EXPECT_EQ(sandbox.HookList(), Utf8(a) + "\n" + Utf8(b) + "\n" + Utf8(c) + "\n");

    const std::vector<e2e::Record> log = sandbox.Log();
    EXPECT_EQ(ExpectRunRecords(log, "INFO Received ErrorCode = 0 and Return Code = 0"), arguments[0]);
    for (const e2e::Record& record : log)
        EXPECT_TRUE(record.level == L"INFO") << Utf8(record.level + L" " + record.message);

    // Committed: a connection of the test's own sees every folder marked.
    EXPECT_EQ(sandbox.Favorites(), (std::vector<std::string>{"yes", "yes", "yes", "yes"}));
    // The hook, reading the database while it runs as the engine would, finds the marks and the
    // row without a path.
    EXPECT_EQ(sandbox.HookDatabase(),
              "0\n" + Utf8(a) + "|yes\nNULL|yes\n" + Utf8(b) + "|yes\n" + Utf8(c) + "|yes\n");
    ExpectNoListFile();
}

TEST_F(FolderCleanup, NonAsciiPathStandsInTheListAsUtf8) {
    const std::wstring name = L"\u0424\u043e\u0442\u043e caf\u00e9 \u2603 \u65e5\u672c";
    const std::wstring folder = sandbox.MakeFolder(name, FILE_ATTRIBUTE_HIDDEN);
    sandbox.MakeDatabase({{folder, "no"}});
    sandbox.InstallHook();

    RunInstall();

    ASSERT_TRUE(sandbox.HookGotList());
    const std::string expected = Utf8(folder) + "\n";
    EXPECT_EQ(sandbox.HookList(), expected);
    EXPECT_NE(
        expected.find("\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE caf\xC3\xA9 \xE2\x98\x83 \xE6\x97\xA5\xE6\x9C\xAC"),
        std::string::npos);
    EXPECT_EQ(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    ExpectRunRecords(sandbox.Log(), "INFO Received ErrorCode = 0 and Return Code = 0");
}

TEST_F(FolderCleanup, HiddenFolderBecomesVisibleWithItsOtherMarks) {
    const std::wstring hidden = sandbox.MakeFolder(L"Hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    const std::wstring system = sandbox.MakeFolder(L"System", FILE_ATTRIBUTE_SYSTEM);
    const DWORD hiddenBefore = GetFileAttributesW(hidden.c_str());
    const DWORD systemBefore = GetFileAttributesW(system.c_str());
    ASSERT_EQ(hiddenBefore & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));
    sandbox.MakeDatabase({{hidden, "no"}, {system, "no"}});
    sandbox.InstallHook();

    RunInstall();

    EXPECT_EQ(GetFileAttributesW(hidden.c_str()), hiddenBefore & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(system.c_str()), systemBefore);
    EXPECT_EQ(sandbox.HookList(), Utf8(hidden) + "\n" + Utf8(system) + "\n");
    ExpectRunRecords(sandbox.Log(), "INFO Received ErrorCode = 0 and Return Code = 0");
}

TEST_F(FolderCleanup, MissingFolderIsReportedAndStillListed) {
    const std::wstring present = sandbox.MakeFolder(L"Present");
    const std::wstring missing = sandbox.MissingFolder(L"Gone");
    sandbox.MakeDatabase({{present, "no"}, {missing, "no"}});
    sandbox.InstallHook();

    RunInstall();

    const std::vector<e2e::Record> log = sandbox.Log();
    EXPECT_EQ(e2e::Lines(log, L"FileUtils"),
              std::vector<std::string>{"WARN Directory to un-hide not present at location '" + Utf8(missing) +
                                       "'"});
    EXPECT_EQ(sandbox.HookList(), Utf8(present) + "\n" + Utf8(missing) + "\n");
    ExpectRunRecords(log, "INFO Received ErrorCode = 0 and Return Code = 0");
    EXPECT_EQ(sandbox.Favorites(), (std::vector<std::string>{"yes", "yes"}));
}

TEST_F(FolderCleanup, PathWithALineBreakIsLeftOutOfTheList) {
    const std::wstring a = sandbox.MakeFolder(L"A");
    const std::wstring b = sandbox.MakeFolder(L"B");
    // Not in the table: a planted row must not hand it to the hook, whose list holds one path a line.
    const std::wstring other = sandbox.MakeFolder(L"Other", FILE_ATTRIBUTE_HIDDEN);
    const std::wstring withLineFeed = a + L"\n" + other;
    const std::wstring withCarriageReturn = other + L"\r";
    sandbox.MakeDatabase({{a, "no"}, {withLineFeed, "no"}, {withCarriageReturn, "no"}, {b, "no"}});
    sandbox.InstallHook();

    RunInstall();

    ASSERT_TRUE(sandbox.HookGotList());
    EXPECT_EQ(sandbox.HookList(), Utf8(a) + "\n" + Utf8(b) + "\n");
    const std::vector<e2e::Record> log = sandbox.Log();
    e2e::ExpectProgramTags(log);
    std::vector<std::string> expected{
        "INFO CommandLineParser: Parsing the command line provided. Number of command line arguments is 2"};
    for (const std::wstring& planted : {withLineFeed, withCarriageReturn}) {
        // Its un-hide step is as for any path, and finds no folder of that name.
        expected.push_back("WARN FileUtils: Directory to un-hide not present at location '" +
                           e2e::AsRecorded(planted) + "'");
        expected.push_back("WARN Folder path holds a line break and is left out of the folder list: '" +
                           e2e::AsRecorded(planted) + "'");
    }
    expected.push_back(kExecuting + kListPrefix + "<list file>");
    expected.push_back("INFO Received ErrorCode = 0 and Return Code = 0");
    EXPECT_EQ(sandbox.Describe(log), expected);
    EXPECT_NE(GetFileAttributesW(other.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(sandbox.Favorites(), (std::vector<std::string>{"yes", "yes", "yes", "yes"}));
    ExpectNoListFile();
}

TEST_F(FolderCleanup, EmptyTableStartsNoHook) {
    sandbox.MakeDatabase({});
    sandbox.InstallHook();

    RunInstall();

    EXPECT_FALSE(sandbox.HookRan());
    // The parser's count of arguments, and not one record of the run.
    const std::vector<e2e::Record> log = sandbox.Log();
    e2e::ExpectProgramTags(log);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(e2e::Lines(log, L"CommandLineParser"),
              std::vector<std::string>{
                  "INFO Parsing the command line provided. Number of command line arguments is 2"});
    ExpectNoListFile();
}

TEST_F(FolderCleanup, MissingHookIsReportedWithItsCode) {
    sandbox.MakeDatabase({{sandbox.MakeFolder(L"A"), "no"}});
    sandbox.InstallHook();
    ASSERT_TRUE(DeleteFileW(sandbox.HookPath().c_str())); // its folder stays

    RunInstall();

    const std::vector<e2e::Record> log = sandbox.Log();
    EXPECT_EQ(e2e::Lines(log, L"ProcessUtils"),
              std::vector<std::string>{"ERROR CreateProcess failed! Error: 2"});
    // No exit code exists for a hook that never ran: it shows as -1.
    ExpectRunRecords(log, "INFO Received ErrorCode = 2 and Return Code = -1");
    ExpectNoListFile();
    EXPECT_EQ(sandbox.Favorites(), std::vector<std::string>{"yes"});
}

TEST_F(FolderCleanup, HookExitCodeIsLogged) {
    sandbox.MakeDatabase({{sandbox.MakeFolder(L"A"), "no"}});
    sandbox.InstallHook(7);

    RunInstall();

    EXPECT_TRUE(sandbox.HookRan());
    ExpectRunRecords(sandbox.Log(), "INFO Received ErrorCode = 0 and Return Code = 7");
    ExpectNoListFile();
}

TEST_F(FolderCleanup, RunGoesOnWithoutALog) {
    // A file where the log's folder belongs: the log cannot start, and the run leaves no record.
    ASSERT_TRUE(testsupport::WriteBytes(sandbox.TempFolder() + L"Tessary", "not a folder"));
    const std::wstring hidden = sandbox.MakeFolder(L"Hidden", FILE_ATTRIBUTE_HIDDEN);
    sandbox.MakeDatabase({{hidden, "no"}});
    sandbox.InstallHook();

    RunInstall();

    EXPECT_TRUE(sandbox.HookRan());
    EXPECT_EQ(GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(sandbox.Favorites(), std::vector<std::string>{"yes"});
    EXPECT_EQ(testsupport::ReadBytes(sandbox.TempFolder() + L"Tessary"), "not a folder");
    ExpectNoListFile(); // nor a log of the library's default name
}

TEST_F(FolderCleanup, ProgramPathWithBlanksArrivesWhole) {
    // The parser names argv[0] at DEBUG; the marker raises the level.
    ASSERT_TRUE(testsupport::WriteBytes(sandbox.TempFolder() + L"wux.debug", ""));
#ifdef _WIN32
    const std::wstring program = sandbox.Root() + L"Program Folder\\Bramlet Custom Hook.exe";
#else
    const std::wstring program = sandbox.Root() + L"Program Folder/Bramlet Custom Hook";
#endif

    EXPECT_EQ(sandbox.RunCopyAt(program, {L"--install=1"}), 0u);

    const std::vector<std::string> parser = e2e::Lines(sandbox.Log(), L"CommandLineParser");
    const std::string first = "DEBUG First command line argument is " + Utf8(program) +
                              ", Assuming the first argument to be executable address ignoring it.";
    EXPECT_NE(std::find(parser.begin(), parser.end(), first), parser.end()) << first;
}

// The database is not there: the run ends at once, and nothing is made where none was. (A file that
// is not a database, and locks held elsewhere, are among the faults of FaultTest.cpp.)
enum class Unavailable { MissingFile, MissingFolder };

struct UnavailableCase {
    const char* name;
    Unavailable how;
};

class DatabaseUnavailable : public FolderCleanup, public ::testing::WithParamInterface<UnavailableCase> {};

TEST_P(DatabaseUnavailable, EndsTheRun) {
    switch (GetParam().how) {
    case Unavailable::MissingFile:
        ASSERT_TRUE(CreateDirectoryW(sandbox.DatabaseFolder().c_str(), nullptr));
        break;
    case Unavailable::MissingFolder:
        break;
    }
    sandbox.InstallHook();

    RunInstall();

    EXPECT_FALSE(sandbox.HookRan());
    const std::vector<e2e::Record> log = sandbox.Log();
    e2e::ExpectProgramTags(log);
    EXPECT_EQ(e2e::Lines(log, L""), std::vector<std::string>{"ERROR Unable to initialize DB"});
    ExpectNoListFile();
    // The folder is made when missing, the file never.
    EXPECT_EQ(GetFileAttributesW(sandbox.DatabaseFolder().c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(sandbox.DatabasePath().c_str()), INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseUnavailable,
                         ::testing::Values(UnavailableCase{"MissingFile", Unavailable::MissingFile},
                                           UnavailableCase{"MissingFolder", Unavailable::MissingFolder}),
                         [](const ::testing::TestParamInfo<UnavailableCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
