// The command-line tail that the Linux build's main makes from its argv: split again by the
// system's CommandLineToArgvW (Wine's on the Windows build), it gives every element back.
#include "app/CommandLineTail.h"

#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

} // namespace
