#include "RecordingHooks.h"

#include "utils/UtilityMessages.h"

#include <gtest/gtest.h>

using testutils::CallbackMessages;
using testutils::HookGuard;
using testutils::RecordingCallback;
using testutils::RecordingLogger;

namespace {

void SendFailure(tamsk::AbstractLogger* own) {
    SendUtilityMessage(tamsk::LogLevel::Error, fileUtilsComponent, own, L"Failed %s: %d / %u", L"CreateFileW",
                       -2, 4000000000u);
}

class UtilityRoute : public ::testing::Test {
protected:
    HookGuard restore;
    RecordingLogger own;
    RecordingLogger processWide;
};

} // namespace

TEST_F(UtilityRoute, NothingSetDropsTheMessage) {
    SetUtilityLogHooks(nullptr, nullptr);
    SendFailure(nullptr);
    EXPECT_TRUE(CallbackMessages().empty());
    EXPECT_EQ(UtilityLogCallback, nullptr);
    EXPECT_EQ(UtilityLogger, nullptr);
}

TEST_F(UtilityRoute, SendersOwnLoggerTakesPrecedenceOverBothHooks) {
    SetUtilityLogHooks(RecordingCallback, &processWide);
    SendFailure(&own);
    ASSERT_EQ(own.messages.size(), 1u);
    EXPECT_TRUE(processWide.messages.empty());
    EXPECT_TRUE(CallbackMessages().empty());
    const auto& m = own.messages[0];
    EXPECT_EQ(m.level, 50);
    EXPECT_EQ(m.tag5OrText1, L"");
    EXPECT_EQ(m.component, L"FileUtils");
    EXPECT_EQ(m.format, L"Failed %s: %d / %u");
    EXPECT_EQ(m.message, L"Failed CreateFileW: -2 / 4000000000");
}

TEST_F(UtilityRoute, WithoutOwnLoggerTheCallbackComesFirst) {
    SetUtilityLogHooks(RecordingCallback, &processWide);
    SendFailure(nullptr);
    EXPECT_TRUE(processWide.messages.empty());
    ASSERT_EQ(CallbackMessages().size(), 1u);
    const auto& m = CallbackMessages()[0];
    EXPECT_EQ(m.level, 50);
    EXPECT_EQ(m.moduleName, L"TamskUtils");
    EXPECT_EQ(m.component, L"FileUtils");
    EXPECT_EQ(m.tag5OrText1, L"");
    EXPECT_EQ(m.text2, L"");
    EXPECT_EQ(m.format, L"Failed %s: %d / %u");
    EXPECT_EQ(m.message, L"Failed CreateFileW: -2 / 4000000000");
}

TEST_F(UtilityRoute, ProcessWideLoggerIsTheLastResort) {
    SetUtilityLogHooks(nullptr, &processWide);
    SendUtilityMessage(tamsk::LogLevel::Debug, commandLineParserComponent, nullptr, L"no arguments %d%%");
    SendUtilityMessage(tamsk::LogLevel::Info, processUtilsComponent, nullptr, L"%s", L"x");
    ASSERT_EQ(processWide.messages.size(), 2u);
    EXPECT_EQ(processWide.messages[0].level, 20);
    EXPECT_EQ(processWide.messages[0].component, L"CommandLineParser");
    EXPECT_EQ(processWide.messages[0].tag5OrText1, L"");
    EXPECT_EQ(processWide.messages[0].format, L"no arguments %d%%");
    EXPECT_EQ(processWide.messages[1].level, 30);
    EXPECT_EQ(processWide.messages[1].component, L"ProcessUtils");
    EXPECT_EQ(processWide.messages[1].message, L"x");
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(UtilityRoute, HooksAreReadAfreshAndNothingIsKeptForLater) {
    SetUtilityLogHooks(nullptr, nullptr);
    SendFailure(nullptr);
    SetUtilityLogHooks(nullptr, &processWide);
    EXPECT_TRUE(processWide.messages.empty());
    SendFailure(nullptr);
    EXPECT_EQ(processWide.messages.size(), 1u);
    // The hooks are plain variables a host may also assign directly.
    UtilityLogCallback = RecordingCallback;
    SendFailure(nullptr);
    EXPECT_EQ(processWide.messages.size(), 1u);
    EXPECT_EQ(CallbackMessages().size(), 1u);
}
