// Process launching: how arguments are quoted, what the child receives and where it starts, its
// exit code, and what a failed start or wait hands back.
#include "utils/ProcessUtils.h"

#include "common/TestSupport.h"
#include "utils/RecordingHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#endif

namespace {

using testutils::Message;

std::string Ascii(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// The support program that writes what it received into argv.txt and cwd.txt of its working folder.
std::wstring Reporter() {
    return testsupport::SupportProgram(L"argv_to_file");
}

const DWORD noWindow = CREATE_NO_WINDOW;
const DWORD untouched = 12345;

TEST(ProcessUtils, QuoteArgumentQuotesByTheRuntimesRules) {
    struct Case {
        std::wstring argument;
        std::wstring quoted;
    };
    const Case cases[] = {
        {L"a b", L"\"a b\""},
        {L"\"a b", L"\"\\\"a b\""}, // a leading quotation mark is escaped like any other
        {L"\"ab\"", L"\"\\\"ab\\\"\""},
        {L"x\"y z", L"\"x\\\"y z\""},       // an inner mark is escaped
        {L"a\\\"b", L"\"a\\\\\\\"b\""},     // and the backslash before it doubled
        {L"C:\\a b\\", L"\"C:\\a b\\\\\""}, // as is a trailing one before the closing mark
        {L"a b\\", L"\"a b\\\\\""},
        {L"C:\\a\\b\\", L"C:\\a\\b\\"}, // backslashes with no mark after them stay
        {L"a\tb", L"\"a\tb\""},         // a tab splits like a blank
        {L"ab", L"ab"},
        {L"", L"\"\""},
        // What the program hands the hook keeps its bytes: a program-files path with blanks, and
        // the list argument with or without a blank in the temporary folder.
        {L"C:\\Program Files (x86)\\Varnel\\Varnel Tessary\\Drovane\\customhook\\DrovaneCustomHook.exe",
         L"\"C:\\Program Files (x86)\\Varnel\\Varnel Tessary\\Drovane\\customhook\\DrovaneCustomHook.exe\""},
        {L"--cleanupFoldersInFile=C:\\Users\\a b\\Temp\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",
         L"\"--cleanupFoldersInFile=C:\\Users\\a b\\Temp\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\""},
        {L"--cleanupFoldersInFile=C:\\Temp\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",
         L"--cleanupFoldersInFile=C:\\Temp\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.argument));
        EXPECT_EQ(ProcessUtils::QuoteArgument(c.argument), c.quoted);
    }
}

class ProcessRun : public ::testing::Test {
protected:
    ProcessRun() { SetUtilityLogHooks(testutils::RecordingCallback, nullptr); }

    // Runs the reporter from where it was built, in its own folder.
    bool Run(const std::wstring& program, const std::vector<std::wstring>& arguments) {
        startError = untouched;
        exitCode = untouched;
        return ProcessUtils::RunAndWait(program, arguments, startError, exitCode, noWindow, &logger);
    }

    // What the reporter wrote into folder.
    static std::string Received(const std::wstring& folder) {
        return testsupport::ReadBytes(folder + L"argv.txt");
    }

    testutils::HookGuard hooks;
    testutils::RecordingLogger logger;
    testsupport::TempFolder folder;
    DWORD startError = untouched;
    DWORD exitCode = untouched;
};

TEST_F(ProcessRun, AChildUnderAFolderWithABlankStartsInThatFolder) {
    std::wstring inner = folder / L"with blank";
    ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));
    std::wstring original = Reporter();
    std::wstring copy = inner + original.substr(original.find_last_of(L"\\/"));
    ASSERT_TRUE(testsupport::CopyProgram(original, copy));

    testsupport::ScopedVariable code(L"ARGV_TO_FILE_EXIT_CODE", L"7");
    ASSERT_TRUE(Run(copy, {L"one", L"two words", L"a\tb", L"--cleanupFoldersInFile=C:\\x y\\{list}"}));
    EXPECT_EQ(startError, 0u);
    EXPECT_EQ(exitCode, 7u);
    EXPECT_EQ(Received(inner + L"\\"), "one\ntwo words\na\tb\n--cleanupFoldersInFile=C:\\x y\\{list}\n");
    EXPECT_EQ(testsupport::ReadBytes(inner + L"\\cwd.txt"), Ascii(inner));
    EXPECT_TRUE(logger.messages.empty());
}

TEST_F(ProcessRun, EveryArgumentReachesTheChildAsGiven) {
    std::wstring inner = folder / L"child";
    ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));
    std::wstring original = Reporter();
    std::wstring copy = inner + original.substr(original.find_last_of(L"\\/"));
    ASSERT_TRUE(testsupport::CopyProgram(original, copy));
    struct Case {
        std::vector<std::wstring> arguments;
        std::string received;
    };
    const Case cases[] = {
        {{}, ""},
        {{L""}, "\n"},
        {{L"a", L"", L"b"}, "a\n\nb\n"},
        {{std::wstring(L"a\0b", 3)}, "a\n"}, // an argument ends at its first NUL
        {{L"a\tb"}, "a\tb\n"},
        {{L"x\"y"}, "x\"y\n"},
        {{L"\"lead"}, "\"lead\n"},
        // A temporary folder with a quotation mark, a blank before it or after it: one
        // argument, the list's whole path.
        {{L"--cleanupFoldersInFile=/tmp/Te mp\"q/{GUID}"}, "--cleanupFoldersInFile=/tmp/Te mp\"q/{GUID}\n"},
        {{L"--cleanupFoldersInFile=/tmp/a\" b/{GUID}"}, "--cleanupFoldersInFile=/tmp/a\" b/{GUID}\n"},
        {{L"a\\\"b c", L"a\\\\\"b"}, "a\\\"b c\na\\\\\"b\n"}, // backslashes before a mark
        {{L"C:\\a b\\", L"C:\\a b\\\\", L"C:\\a\\"}, "C:\\a b\\\nC:\\a b\\\\\nC:\\a\\\n"}, // and at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        ASSERT_TRUE(Run(copy, c.arguments));
        EXPECT_EQ(startError, 0u);
        EXPECT_EQ(Received(inner + L"\\"), c.received);
    }
}

TEST_F(ProcessRun, TheChildsExitCodeComesBack) {
    // Windows hands the parent all 32 bits of a child's exit code; a Linux parent gets the low 8
    // bits only, so there 0xFFFFFFFF (a child's -1) arrives as 255.
#ifdef _WIN32
    const DWORD allBits = 0xFFFFFFFFu;
#else
    const DWORD allBits = 0xFFu;
#endif
    struct Case {
        const wchar_t* code;
        DWORD seen;
    };
    const Case cases[] = {{L"7", 7u}, {L"0", 0u}, {L"0xFFFFFFFF", allBits}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.code));
        ASSERT_TRUE(Run(testsupport::SupportProgram(L"exit_with_code"), {c.code}));
        EXPECT_EQ(startError, 0u);
        EXPECT_EQ(exitCode, c.seen);
    }
    EXPECT_TRUE(logger.messages.empty());
}

TEST_F(ProcessRun, AMissingChildIsReportedWithCodeTwo) {
    std::wstring missing = folder / L"missing.exe";
    EXPECT_FALSE(Run(missing, {L"--x=1"}));
    EXPECT_EQ(startError, 2u);
    EXPECT_EQ(exitCode, untouched);
    ASSERT_EQ(logger.messages.size(), 1u);
    const Message& m = logger.messages[0];
    EXPECT_EQ(m.level, 50);
    EXPECT_EQ(m.component, L"ProcessUtils");
    EXPECT_EQ(m.tag5OrText1, L"");
    EXPECT_EQ(m.message, L"CreateProcess failed! Error: 2");
    EXPECT_TRUE(testutils::CallbackMessages().empty());
}

TEST_F(ProcessRun, AnEmptyPathStartsNothingAndNeverReadsAsSuccess) {
    // The path functions set no code of their own, so a failure could otherwise hand back 0, or
    // a code an earlier call left behind.
    for (DWORD stale : {static_cast<DWORD>(ERROR_SUCCESS), static_cast<DWORD>(ERROR_ALREADY_EXISTS)}) {
        SCOPED_TRACE(stale);
        SetLastError(stale);
        EXPECT_FALSE(Run(L"", {L"a"}));
        EXPECT_EQ(startError, static_cast<DWORD>(ERROR_BAD_PATHNAME));
        EXPECT_EQ(exitCode, untouched);
    }
    EXPECT_TRUE(logger.messages.empty()) << "nothing was started";
    EXPECT_TRUE(testutils::CallbackMessages().empty());
}

#ifndef _WIN32
// A Linux process that ignores SIGCHLD has its children reaped for it, so the stand-in cannot
// learn the exit code; Windows has no such state to put a process in.
TEST_F(ProcessRun, AChildWhoseEndCannotBeObservedIsAFailure) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
    bool ran = Run(testsupport::SupportProgram(L"exit_with_code"), {L"0"});
    sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_FALSE(ran);
    EXPECT_EQ(startError, standin::errnoCodeBase + ECHILD);
    EXPECT_EQ(exitCode, untouched);
}
#endif

} // namespace
