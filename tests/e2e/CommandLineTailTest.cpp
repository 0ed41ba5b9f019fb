// The command-line tail that the Linux build's main makes from its argv: split again by the
// system's CommandLineToArgvW (Wine's on the Windows build), it gives every element back.
#include "app/CommandLineTail.h"

#include "Sandbox.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

std::vector<std::wstring> SplitAfterProgram(const std::wstring& tail) {
    std::wstring commandLine = L"\"C:\\Program Files\\Bramlet\\BramletCustomHook.exe\" " + tail;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; split && i < count; ++i)
        arguments.emplace_back(split[i]);
    LocalFree(split);
    return arguments;
}

TEST(CommandLineTail, EveryElementComesBackUnchanged) {
    const std::vector<std::vector<std::wstring>> vectors = {
        {},
        {L""},
        {L"", L"", L"x"},
        {L"--install=0"},
        {L"--install=0", L"--update=true"},
        {L"a b"},
        {L" leading", L"trailing ", L"\t"},
        {L"quote\"inside"},
        {L"\"quoted\""},
        {L"\"\""},
        {L"two\"\"marks"},
        {L"back\\slash"},
        {L"trailing\\"},
        {L"trailing\\\\"},
        {L"with blank\\"},
        {L"\\\"", L"\\\\\"", L"\\\\\\"},
        {L"--k=C:\\Program Files (x86)\\Varnel\\"},
        {L"line\nbreak", L"vertical\vtab"},
        {L"caf\u00e9", L"\u65e5\u672c \u2603"},
        {L"-psn_0_12345", L"--a=b=c"},
    };
    for (const std::vector<std::wstring>& arguments : vectors) {
        const std::wstring tail = BuildCommandLineTail(arguments);
        EXPECT_EQ(SplitAfterProgram(tail), arguments) << "tail: " << std::string(tail.begin(), tail.end());
    }
}

TEST(CommandLineTail, PlainArgumentsStandAsTheyAre) {
    EXPECT_EQ(BuildCommandLineTail({}), L"");
    EXPECT_EQ(BuildCommandLineTail({L"--install=0", L"--update=1"}), L"--install=0 --update=1");
}

#ifndef _WIN32 // a Windows path cannot hold a quotation mark
TEST(CommandLineTail, AProgramInAFolderWithAQuotationMarkKeepsItsArguments) {
    e2e::Sandbox sandbox;
    ASSERT_TRUE(sandbox.Ready());
    sandbox.MakeDatabase({{sandbox.MakeFolder(L"A"), "no"}});
    sandbox.InstallHook();
    // The program lies in b"d, where the system finds its own path; it is started through a link
    // to that folder, since a started program's name cannot hold a quotation mark either.
    const std::wstring folder = sandbox.Root() + L"b\"d";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_EQ(::symlink(e2e::Utf8(folder).c_str(), e2e::Utf8(sandbox.Root() + L"link").c_str()), 0);

    EXPECT_EQ(
        sandbox.RunCopyAt(sandbox.Root() + L"link/BramletCustomHook", {L"--install=0", L"--update=false"}),
        0u);

    EXPECT_EQ(e2e::Lines(sandbox.Log(), L"CommandLineParser"),
              std::vector<std::string>{
                  "INFO Parsing the command line provided. Number of command line arguments is 3"});
    EXPECT_TRUE(sandbox.HookRan());
}
#endif

} // namespace
