// Child processes: how the command line reaches the child, the working folder, exit codes, waits
// and failures; the program's own path and the shell's command-line splitting.
#include "platform/win32.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {

std::wstring Quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

struct Started {
    BOOL ok = FALSE;
    DWORD error = 0;
    PROCESS_INFORMATION info = {};
};

Started Start(std::wstring commandLine, const std::wstring& folder = L"") {
    Started started;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    SetLastError(0);
    started.ok = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                folder.empty() ? nullptr : folder.c_str(), &startup, &started.info);
    started.error = GetLastError();
    return started;
}

// Runs a command line to its end; the exit code, or a value no test expects when it did not start.
DWORD RunToEnd(const std::wstring& commandLine, const std::wstring& folder = L"") {
    Started started = Start(commandLine, folder);
    EXPECT_TRUE(started.ok) << "error " << started.error;
    if (!started.ok)
        return 0xDEADBEEFu;
    EXPECT_EQ(WaitForSingleObject(started.info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xDEADBEEFu;
    EXPECT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    CloseHandle(started.info.hProcess);
    CloseHandle(started.info.hThread);
    return code;
}

std::string Lines(const std::vector<std::wstring>& args) {
    std::string out;
    for (const std::wstring& arg : args) {
        out += std::string(arg.begin(), arg.end());
        out += '\n';
    }
    return out;
}

std::wstring ExitWithCode() {
    return Quoted(testsupport::SupportProgram(L"exit_with_code"));
}

// Codes above 255: see the process launching tests.
TEST(ChildProcess, TheChildsExitCodeComesBack) {
    for (DWORD code : {0u, 7u, 255u}) {
        EXPECT_EQ(RunToEnd(ExitWithCode() + L" " + std::to_wstring(code)), code) << code;
    }
}

TEST(ChildProcess, StillActiveUntilTheChildEnds) {
    testsupport::TempFolder folder;
    Started started = Start(ExitWithCode() + L" 5 " + folder / L"gate");
    ASSERT_TRUE(started.ok) << started.error;
    HANDLE process = started.info.hProcess;
    HANDLE thread = started.info.hThread;
    EXPECT_NE(started.info.dwProcessId, 0u);

    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(process, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    testsupport::WriteBytes(folder / L"gate", "1");
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0) << "stays signalled";
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 5u);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(CloseHandle(process));
}

TEST(ChildProcess, TerminateProcessEndsTheChildWithTheGivenCode) {
    testsupport::TempFolder folder;
    Started started = Start(ExitWithCode() + L" 5 " + folder / L"never");
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_TRUE(TerminateProcess(started.info.hProcess, 42));
    EXPECT_EQ(WaitForSingleObject(started.info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(TerminateProcess(started.info.hProcess, 43)) << "an ended child is left alone";
    EXPECT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(started.info.hProcess);
    CloseHandle(started.info.hThread);
}

#ifndef _WIN32
// Linux only: a Windows child inherits only handles made inheritable and asked for, none here.
TEST(ChildProcess, TheChildHoldsNoneOfTheCallersDescriptors) {
    testsupport::TempFolder folder;
    HANDLE file =
        CreateFileW((folder / L"shared").c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // No sharing: the file carries the share locks.
    HANDLE locked = CreateFileW((folder / L"locked").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    std::FILE* stream = _wfsopen((folder / L"stream").c_str(), L"wb", _SH_DENYWR);
    ASSERT_NE(stream, nullptr);
    std::wstring mutexName = L"bramlet-process-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    ASSERT_NE(mutex, nullptr);
    Started running = Start(ExitWithCode() + L" 0 " + folder / L"gate");
    ASSERT_TRUE(running.ok) << running.error;

    EXPECT_EQ(RunToEnd(Quoted(testsupport::SupportProgram(L"list_descriptors")), folder.Path()), 0u);
    std::string standard;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            standard += std::to_string(fd) + "\n";
    }
    EXPECT_EQ(testsupport::ReadBytes(folder / L"descriptors.txt"), standard);

    testsupport::WriteBytes(folder / L"gate", "1");
    EXPECT_EQ(WaitForSingleObject(running.info.hProcess, INFINITE), WAIT_OBJECT_0);
    CloseHandle(running.info.hProcess);
    CloseHandle(running.info.hThread);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    std::fclose(stream);
    CloseHandle(locked);
    CloseHandle(file);
}
#endif

struct ArgvCase {
    const wchar_t* tail; // the command line after the program
    std::vector<std::wstring> expected;
};

// As a C program on Windows splits its command line (checked against Wine's C runtime).
const std::vector<ArgvCase> argvCases = {
    {L"a b", {L"a", L"b"}},
    {L"\"a b\" c", {L"a b", L"c"}},
    {L"a\\\\b", {L"a\\\\b"}},
    {L"a\\\"b", {L"a\"b"}},
    {L"a\\\\\"b c\"", {L"a\\b c"}},
    {L"a\\\\\\\"b", {L"a\\\"b"}},
    {L"\"a\"\"b c\"", {L"a\"b c"}},
    {L"\"\" \"\"", {L"", L""}},
    {L"\"a", {L"a"}},
    {L"a\"b\"c", {L"abc"}},
    {L"\"\"\"\"\"\"", {L"\"\""}},
    {L"\"\"\"a", {L"\"a"}},
    {L"a\\", {L"a\\"}},
    {L"\"a\\\\\"", {L"a\\"}},
    {L"\"a\\\"", {L"a\""}},
    {L"a\"\"b", {L"ab"}},
    {L"a\tb", {L"a", L"b"}},
    {L"  x  y  ", {L"x", L"y"}},
    {L"x ", {L"x"}},
    {L"", {}},
};

TEST(ChildProcess, TheChildSeesTheCommandLineSplitAsOnWindows) {
    std::wstring program = Quoted(testsupport::SupportProgram(L"argv_to_file"));
    for (const ArgvCase& c : argvCases) {
        testsupport::TempFolder folder;
        std::wstring tail = c.tail;
        EXPECT_EQ(RunToEnd(program + (tail.empty() ? L"" : L" " + tail), folder.Path()), 0u);
        // The file lands in the working folder given.
        EXPECT_EQ(testsupport::ReadBytes(folder / L"argv.txt"), Lines(c.expected))
            << "tail: " << std::string(tail.begin(), tail.end());
    }
}

TEST(ChildProcess, AProgramPathWithBlanks) {
    testsupport::TempFolder folder;
    std::wstring inner = folder / L"with blank";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, inner.c_str(), nullptr), ERROR_SUCCESS);
    std::wstring original = testsupport::SupportProgram(L"argv_to_file");
    std::wstring copy = inner + original.substr(original.find_last_of(L"\\/"));
    ASSERT_TRUE(testsupport::CopyProgram(original, copy));

    EXPECT_EQ(RunToEnd(Quoted(copy) + L" one two", folder.Path()), 0u);
    EXPECT_EQ(testsupport::ReadBytes(folder / L"argv.txt"), Lines({L"one", L"two"}));

    // Unquoted, the text is tried up to each blank in turn, and the path found reaches the child
    // whole, as its first argument.
    EXPECT_EQ(RunToEnd(copy + L" one", folder.Path()), 0u);
    EXPECT_EQ(testsupport::ReadBytes(folder / L"argv.txt"), Lines({L"one"}));
}

TEST(ChildProcess, AProgramNameWithoutFolderIsFoundBesideTheRunningProgram) {
    testsupport::TempFolder folder;
    EXPECT_EQ(RunToEnd(L"exit_with_code 9", folder.Path()), 9u);
}

TEST(ChildProcess, FailuresGiveWindowsCodes) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"text.exe", "not a program"));
    std::wstring inner = folder / L"inner";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, inner.c_str(), nullptr), ERROR_SUCCESS);
    std::wstring program = ExitWithCode() + L" 0";
    // Linux refuses a file without execute permission before it looks at the contents.
#ifdef _WIN32
    const DWORD notAProgram = ERROR_BAD_EXE_FORMAT;
#else
    const DWORD notAProgram = ERROR_ACCESS_DENIED;
#endif
    struct FailureCase {
        const char* what;
        std::wstring commandLine;
        std::wstring folder;
        DWORD error;
    };
    const FailureCase cases[] = {
        {"missing program", Quoted(folder / L"missing.exe") + L" a", L"", ERROR_FILE_NOT_FOUND},
        {"missing folder of the program", Quoted(folder / L"none\\missing.exe"), L"", ERROR_FILE_NOT_FOUND},
        {"a folder as program", Quoted(inner), L"", ERROR_ACCESS_DENIED},
        {"a folder as unquoted program", inner, L"", ERROR_FILE_NOT_FOUND},
        {"missing working folder", program, folder / L"none", ERROR_DIRECTORY},
        {"a file as working folder", program, folder / L"text.exe", ERROR_DIRECTORY},
        {"missing program and working folder", Quoted(folder / L"missing.exe"), folder / L"none",
         ERROR_FILE_NOT_FOUND},
        {"a file that is no program", Quoted(folder / L"text.exe"), L"", notAProgram},
    };
    for (const FailureCase& c : cases) {
        Started started = Start(c.commandLine, c.folder);
        EXPECT_FALSE(started.ok) << c.what;
        EXPECT_EQ(started.error, c.error) << c.what;
        if (started.ok) {
            WaitForSingleObject(started.info.hProcess, INFINITE);
            CloseHandle(started.info.hProcess);
            CloseHandle(started.info.hThread);
        }
    }
}

TEST(ModuleFileName, IsTheRunningProgram) {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::wstring path(buffer, length);
    EXPECT_EQ(path.size(), std::wcslen(buffer));
    EXPECT_EQ(path.substr(0, testsupport::ProgramFolder().size()), testsupport::ProgramFolder());
    EXPECT_NE(path.find(L"platform_tests"), std::wstring::npos);

    EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), buffer, MAX_PATH), length);

    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::wstring(buffer, 4), path.substr(0, 4));
}

struct SplitCase {
    const wchar_t* commandLine;
    std::vector<std::wstring> expected;
};

// The shell's rules, checked against Wine: the program name is cut differently from the
// arguments, and "" inside quotes ends the quoted part.
const std::vector<SplitCase> splitCases = {
    {L"prog a b", {L"prog", L"a", L"b"}},
    {L"\"prog name\" a", {L"prog name", L"a"}},
    {L"pro\"g na\"me a", {L"pro\"g", L"name a"}},
    {L"\"pro\\\"g\" x", {L"pro\\", L"g x"}},
    {L"prog\\\"x y", {L"prog\\\"x", L"y"}},
    {L"prog\"x\" y", {L"prog\"x\"", L"y"}},
    {L"prog\\ y", {L"prog\\", L"y"}},
    {L"\"prog", {L"prog"}},
    {L"\"\" a", {L"", L"a"}},
    {L"  prog a", {L"", L"prog", L"a"}},
    {L"\tprog a", {L"", L"prog", L"a"}},
    {L"   ", {L""}},
    {L"prog  a\t\tb ", {L"prog", L"a", L"b"}},
    {L"prog \"a b\" c", {L"prog", L"a b", L"c"}},
    {L"prog a\\\\b", {L"prog", L"a\\\\b"}},
    {L"prog a\\\"b", {L"prog", L"a\"b"}},
    {L"prog a\\\\\"b c\"", {L"prog", L"a\\b c"}},
    {L"prog a\\\\\\\"b", {L"prog", L"a\\\"b"}},
    {L"prog \"a\"\"b\"", {L"prog", L"a\"b"}},
    {L"prog \"a\"\"b c\"", {L"prog", L"a\"b", L"c"}},
    {L"prog \"\"", {L"prog", L""}},
    {L"prog \"\" \"\"", {L"prog", L"", L""}},
    {L"prog \"a", {L"prog", L"a"}},
    {L"prog a\"b\"c", {L"prog", L"abc"}},
    {L"prog \"a\"\"\"b\"", {L"prog", L"a\"b"}},
    {L"prog \"\"\"\"\"\"", {L"prog", L"\"\""}},
    {L"prog \"\"\"a", {L"prog", L"\"a"}},
    {L"prog \"a\"\"\"", {L"prog", L"a\""}},
    {L"prog \"\"\"\"", {L"prog", L"\""}},
    {L"prog a\\", {L"prog", L"a\\"}},
    {L"prog \"a\\\\\"", {L"prog", L"a\\"}},
    {L"prog \"a\\\"", {L"prog", L"a\""}},
    {L"prog a\"\"b", {L"prog", L"ab"}},
    {L"prog a\nb\vc", {L"prog", L"a\nb\vc"}},
};

TEST(CommandLineToArgv, SplitsByTheShellsRules) {
    for (const SplitCase& c : splitCases) {
        int count = -1;
        LPWSTR* argv = CommandLineToArgvW(c.commandLine, &count);
        ASSERT_NE(argv, nullptr);
        std::vector<std::wstring> got(argv, argv + count);
        std::wstring line = c.commandLine;
        EXPECT_EQ(got, c.expected) << "command line: " << std::string(line.begin(), line.end());
        EXPECT_EQ(LocalFree(argv), nullptr);
    }
}

TEST(CommandLineToArgv, AnEmptyLineGivesTheProgramPath) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(L"", &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::wstring(argv[0]), std::wstring(path, length));
    LocalFree(argv);

    SetLastError(0);
    EXPECT_EQ(CommandLineToArgvW(L"a b", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
