// The argument parser: which arguments become keys and values, which are reported and skipped, and
// the narration it sends to its logger.
#include "utils/CommandLineParser.h"

#include "utils/RecordingHooks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Arguments = std::map<std::wstring, std::wstring>;
using testutils::Message;

// Level and formatted text of each message, after checking the parts every message shares.
std::vector<std::pair<std::int32_t, std::wstring>> Sent(const std::vector<Message>& messages) {
    std::vector<std::pair<std::int32_t, std::wstring>> sent;
    for (const Message& m : messages) {
        EXPECT_EQ(m.component, L"CommandLineParser");
        EXPECT_EQ(m.tag5OrText1, L"");
        sent.emplace_back(m.level, m.message);
    }
    return sent;
}

constexpr std::int32_t debug = 20;
constexpr std::int32_t info = 30;
constexpr std::int32_t error = 50;
const wchar_t program[] = L"C:\\Program Files\\BramletCustomHook.exe";

std::pair<std::int32_t, std::wstring> Counted(int argc) {
    return {info, L"Parsing the command line provided. Number of command line arguments is " +
                      std::to_wstring(argc)};
}

std::pair<std::int32_t, std::wstring> FirstArgument(const std::wstring& argv0) {
    return {debug, L"First command line argument is " + argv0 +
                       L", Assuming the first argument to be executable address ignoring it."};
}

struct Parsed {
    bool result;
    Arguments arguments;
    std::vector<std::pair<std::int32_t, std::wstring>> messages;
};

Parsed Parse(const std::vector<std::wstring>& argv) {
    testutils::RecordingLogger logger;
    CommandLineParser parser{{}, &logger};
    std::vector<const wchar_t*> pointers;
    for (const std::wstring& argument : argv)
        pointers.push_back(argument.c_str());
    bool result = parser.Parse(static_cast<std::int32_t>(pointers.size()), pointers.data());
    return {result, parser.arguments, Sent(logger.messages)};
}

TEST(CommandLineParser, EachArgumentIsStoredRejectedOrSkipped) {
    const std::wstring missingEquals = L"The argument does not contain any \"=\"";
    const std::wstring missingDashes =
        L"The \"--\" is not there for the argument. Every argument should have \"--\"";
    const std::wstring empty = L"The argument key or value is empty for ";
    struct Case {
        std::wstring argument;
        Arguments stored;
        std::wstring error; // the ERROR message, when the argument is rejected
    };
    const Case cases[] = {
        {L"--install=0", {{L"install", L"0"}}, L""},
        {L"--k=a=b", {{L"k", L"a=b"}}, L""},
        {L"---k=v", {{L"-k", L"v"}}, L""},
        {L"--Mode=x y", {{L"Mode", L"x y"}}, L""},
        {L"--k=\"v\"", {{L"k", L"\"v\""}}, L""}, // nothing is unquoted
        {L"-k=v", {}, missingDashes},
        {L"k=v", {}, missingDashes},
        {L"=v", {}, missingDashes},
        {L"-=v", {}, missingDashes},
        {L"--=v", {}, empty + L"--=v"},
        {L"--k=", {}, empty + L"--k="},
        {L"--=", {}, empty + L"--="},
        {L"install", {}, missingEquals},
        {L"--install", {}, missingEquals},
        {L"", {}, missingEquals},
        {L"-PSN_0_1", {}, missingEquals},
        {L"-psn_0_12345", {}, L""},
        {L"-psnx", {}, L""},
        {L"-psn=x", {}, L""},
        {L"-ps=x", {}, missingDashes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        Parsed parsed = Parse({program, c.argument});
        EXPECT_TRUE(parsed.result);
        EXPECT_EQ(parsed.arguments, c.stored);
        std::vector<std::pair<std::int32_t, std::wstring>> expected = {
            Counted(2), FirstArgument(program), {debug, L"Argument specified is " + c.argument}};
        if (!c.error.empty())
            expected.emplace_back(error, c.error);
        EXPECT_EQ(parsed.messages, expected);
    }
}

TEST(CommandLineParser, ARejectedArgumentDoesNotStopTheOnesAfterIt) {
    Parsed parsed = Parse({program, L"--a=1", L"bad", L"--Mode=x", L"--a=2", L"--mode=y"});
    EXPECT_TRUE(parsed.result);
    EXPECT_EQ(parsed.arguments, (Arguments{{L"a", L"1"}, {L"Mode", L"x"}, {L"mode", L"y"}}));
    std::vector<std::pair<std::int32_t, std::wstring>> expected = {
        Counted(6),
        FirstArgument(program),
        {debug, L"Argument specified is --a=1"},
        {debug, L"Argument specified is bad"},
        {error, L"The argument does not contain any \"=\""},
        {debug, L"Argument specified is --Mode=x"},
        {debug, L"Argument specified is --a=2"},
        {error, L"The argument a already sepecified"},
        {debug, L"Argument specified is --mode=y"},
    };
    EXPECT_EQ(parsed.messages, expected);
}

TEST(CommandLineParser, TheProgramPathIsNeverParsed) {
    Parsed parsed = Parse({L"--a=b"});
    EXPECT_TRUE(parsed.result);
    EXPECT_TRUE(parsed.arguments.empty());
    std::vector<std::pair<std::int32_t, std::wstring>> expected = {Counted(1), FirstArgument(L"--a=b")};
    EXPECT_EQ(parsed.messages, expected);
}

TEST(CommandLineParser, NoArgumentsAtAllIsTheOnlyFailure) {
    testutils::RecordingLogger logger;
    CommandLineParser parser{{{L"kept", L"1"}}, &logger};
    EXPECT_FALSE(parser.Parse(0, nullptr));
    EXPECT_FALSE(parser.Parse(-1, nullptr));
    EXPECT_EQ(parser.arguments, (Arguments{{L"kept", L"1"}}));
    std::vector<std::pair<std::int32_t, std::wstring>> expected = {
        Counted(0),
        {error, L"Argument count is zero. There should be at least one i.e. name of application."},
        Counted(-1),
        {error, L"Argument count is zero. There should be at least one i.e. name of application."},
    };
    EXPECT_EQ(Sent(logger.messages), expected);
}

TEST(CommandLineParser, ASecondParseAddsToTheMapAndKeepsFirstValues) {
    testutils::RecordingLogger logger;
    CommandLineParser parser{{}, &logger};
    const wchar_t* first[] = {program, L"--install=0"};
    const wchar_t* second[] = {program, L"--install=1", L"--update=true"};
    EXPECT_TRUE(parser.Parse(2, first));
    EXPECT_TRUE(parser.Parse(3, second));
    EXPECT_EQ(parser.arguments, (Arguments{{L"install", L"0"}, {L"update", L"true"}}));
    EXPECT_EQ(Sent(logger.messages)[6],
              std::make_pair(error, std::wstring(L"The argument install already sepecified")));
}

TEST(CommandLineParser, WithoutALoggerTheMessagesTakeTheProcessWideRoute) {
    testutils::HookGuard hooks;
    SetUtilityLogHooks(testutils::RecordingCallback, nullptr);
    CommandLineParser parser{{}, nullptr};
    const wchar_t* argv[] = {program, L"x"};
    EXPECT_TRUE(parser.Parse(2, argv));
    const std::vector<Message>& messages = testutils::CallbackMessages();
    ASSERT_EQ(messages.size(), 4u);
    for (const Message& m : messages) {
        EXPECT_EQ(m.moduleName, L"TamskUtils");
        EXPECT_EQ(m.component, L"CommandLineParser");
    }
    EXPECT_EQ(messages[3].level, error);
}

TEST(CommandLineParser, GetValueReplacesOrLeavesTheCallersText) {
    CommandLineParser parser{{{L"install", L"0"}}, nullptr};
    std::wstring value = L"previous";
    EXPECT_FALSE(parser.GetValue(L"update", value));
    EXPECT_EQ(value, L"previous");
    EXPECT_FALSE(parser.GetValue(L"Install", value)) << "keys are case-sensitive";
    EXPECT_TRUE(parser.GetValue(L"install", value));
    EXPECT_EQ(value, L"0");
}

} // namespace
