// Whether the program runs the folder clean-up, by its arguments install and update: run as a
// process of its own on a sandbox that holds one folder and the hook.
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Outcome { Run, SelfUpdate, Nothing };

struct DecisionCase {
    const char* name;
    std::vector<std::wstring> arguments;
    Outcome outcome;
    // The parser's records at the default level, beyond the count of arguments.
    std::vector<std::string> parserErrors;
};

class RunDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(RunDecision, FollowsInstallAndUpdate) {
    const DecisionCase& c = GetParam();
    e2e::Sandbox sandbox;
    ASSERT_TRUE(sandbox.Ready());
    sandbox.MakeDatabase({{sandbox.MakeFolder(L"Work"), "no"}});
    sandbox.InstallHook();

    EXPECT_EQ(sandbox.Run(c.arguments), 0u);

    const bool runs = c.outcome == Outcome::Run;
    EXPECT_EQ(sandbox.HookRan(), runs);
    EXPECT_EQ(sandbox.Favorites(), std::vector<std::string>{runs ? "yes" : "no"});

    const std::vector<e2e::Record> log = sandbox.Log();
    e2e::ExpectProgramTags(log);
    std::vector<std::string> parser{
        "INFO Parsing the command line provided. Number of command line arguments is " +
        std::to_string(c.arguments.size() + 1)};
    parser.insert(parser.end(), c.parserErrors.begin(), c.parserErrors.end());
    EXPECT_EQ(e2e::Lines(log, L"CommandLineParser"), parser);

    std::vector<std::string> own;
    if (c.outcome == Outcome::SelfUpdate)
        own = {"INFO Ignoring the execution in SelfUpdate mode"};
    if (runs) {
        const std::vector<std::string> hookArguments = sandbox.HookArguments();
        ASSERT_EQ(hookArguments.size(), 1u);
        own = {"INFO Executing DrovaneCustumHook with arguments: DrovaneCustomHook.exe " + hookArguments[0],
               "INFO Received ErrorCode = 0 and Return Code = 0"};
    }
    EXPECT_EQ(e2e::Lines(log, L""), own);
}

const char* const kTwice = "ERROR The argument install already sepecified";

INSTANTIATE_TEST_SUITE_P(
    Arguments, RunDecision,
    ::testing::Values(
        DecisionCase{"NoArguments", {}, Outcome::Nothing, {}},
        DecisionCase{"InstallZero", {L"--install=0"}, Outcome::Run, {}},
        DecisionCase{"InstallOne", {L"--install=1"}, Outcome::Nothing, {}},
        DecisionCase{"InstallZeroZero", {L"--install=00"}, Outcome::Nothing, {}},
        DecisionCase{"KeyWithCapital", {L"--Install=0"}, Outcome::Nothing, {}},
        DecisionCase{"UpdateTrueFirst", {L"--update=true", L"--install=0"}, Outcome::SelfUpdate, {}},
        DecisionCase{"UpdateTrueLast", {L"--install=0", L"--update=true"}, Outcome::SelfUpdate, {}},
        DecisionCase{"UpdateUpperCaseFirst", {L"--update=TRUE", L"--install=0"}, Outcome::Run, {}},
        DecisionCase{"UpdateUpperCaseLast", {L"--install=0", L"--update=TRUE"}, Outcome::Run, {}},
        DecisionCase{"UpdateOneFirst", {L"--update=1", L"--install=0"}, Outcome::Run, {}},
        DecisionCase{"UpdateOneLast", {L"--install=0", L"--update=1"}, Outcome::Run, {}},
        DecisionCase{"UpdateTrueWithoutInstall", {L"--update=true"}, Outcome::SelfUpdate, {}},
        DecisionCase{"InstallTwice", {L"--install=0", L"--install=1"}, Outcome::Run, {kTwice}},
        DecisionCase{"ProcessSerialSkipped", {L"-psn_0_12345", L"--install=0"}, Outcome::Run, {}},
        DecisionCase{"MalformedSkipped",
                     {L"install=0"},
                     Outcome::Nothing,
                     {"ERROR The \"--\" is not there for the argument. Every argument should have "
                      "\"--\""}}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

} // namespace
