#include "RecordingHooks.h"

#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using testutils::CallbackMessages;
using testutils::HookGuard;
using testutils::RecordingCallback;
using testutils::RecordingLogger;

namespace {

struct Pair {
    std::wstring wide;
    std::string utf8;
};

// Texts that convert both ways without loss. A code point above U+FFFF is a surrogate pair in a
// Windows wide string and one unit on Linux; the literal gives each build its own form.
const Pair roundTrips[] = {
    {L"", ""},
    {L"plain ASCII", "plain ASCII"},
    {L"caf\u00E9", "caf\xC3\xA9"},
    {L"\u20AC \u4E2D\u6587", "\xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87"},
    {L"\U0001F600!", "\xF0\x9F\x98\x80!"},
    {L"C:\\Users\\\u00C5sa\\AppData", "C:\\Users\\\xC3\x85sa\\AppData"},
};

class StringUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { SetUtilityLogHooks(RecordingCallback, nullptr); }
    HookGuard restore;
};

} // namespace

TEST_F(StringUtilsTest, ConvertsBothWaysAndReplacesTheOutput) {
    for (const Pair& pair : roundTrips) {
        SCOPED_TRACE(pair.utf8);
        std::string narrow = "previous content";
        EXPECT_TRUE(StringUtils::ToUtf8(pair.wide.c_str(), narrow));
        EXPECT_EQ(narrow, pair.utf8);
        EXPECT_EQ(StringUtils::ToUtf8(pair.wide), pair.utf8);

        std::wstring wide = L"previous content";
        EXPECT_TRUE(StringUtils::FromUtf8(pair.utf8.c_str(), wide));
        EXPECT_EQ(wide, pair.wide);
        EXPECT_EQ(StringUtils::FromUtf8(pair.utf8), pair.wide);
    }
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(StringUtilsTest, StopsAtTheFirstNul) {
    const std::wstring wide(L"ab\0cd", 5);
    const std::string narrow("ab\0cd", 5);
    EXPECT_EQ(StringUtils::ToUtf8(wide), "ab");
    EXPECT_EQ(StringUtils::FromUtf8(narrow), L"ab");
    std::string out;
    EXPECT_TRUE(StringUtils::ToUtf8(wide.c_str(), out));
    EXPECT_EQ(out, "ab");
}

TEST_F(StringUtilsTest, MalformedInputBecomesReplacementCharactersWithoutMessage) {
    std::wstring loneSurrogate = L"a";
    loneSurrogate += static_cast<wchar_t>(0xD800);
    loneSurrogate += L"b";
    EXPECT_EQ(StringUtils::ToUtf8(loneSurrogate), "a\xEF\xBF\xBD"
                                                  "b");
    EXPECT_EQ(StringUtils::FromUtf8(std::string("a\xFF"
                                                "b")),
              L"a\uFFFD"
              L"b");
    EXPECT_TRUE(CallbackMessages().empty());
}

TEST_F(StringUtilsTest, NullSourceFailsAtTheConverterAndReportsItsCode) {
    std::string narrow = "kept";
    EXPECT_FALSE(StringUtils::ToUtf8(nullptr, narrow));
    EXPECT_EQ(narrow, "kept");
    std::wstring wide = L"kept";
    EXPECT_FALSE(StringUtils::FromUtf8(nullptr, wide));
    EXPECT_EQ(wide, L"kept");

    ASSERT_EQ(CallbackMessages().size(), 2u);
    const auto& toUtf8 = CallbackMessages()[0];
    EXPECT_EQ(toUtf8.level, 40);
    EXPECT_EQ(toUtf8.moduleName, L"TamskUtils");
    EXPECT_EQ(toUtf8.component, L"StringUtils");
    EXPECT_EQ(toUtf8.tag5OrText1, L"");
    EXPECT_EQ(toUtf8.text2, L"");
    EXPECT_EQ(toUtf8.format, L"Failed to convert WideCharToMultiByte. ErrorCode::%d");
    EXPECT_EQ(toUtf8.message, L"Failed to convert WideCharToMultiByte. ErrorCode::87");
    const auto& fromUtf8 = CallbackMessages()[1];
    EXPECT_EQ(fromUtf8.level, 40);
    EXPECT_EQ(fromUtf8.component, L"StringUtils");
    EXPECT_EQ(fromUtf8.format, L"Failed to convert MultiByteToWideChar. ErrorCode::%d");
    EXPECT_EQ(fromUtf8.message, L"Failed to convert MultiByteToWideChar. ErrorCode::87");
}

TEST_F(StringUtilsTest, FailureGoesToTheProcessWideLoggerWhenNoCallbackIsSet) {
    RecordingLogger logger;
    SetUtilityLogHooks(nullptr, &logger);
    std::string narrow;
    EXPECT_FALSE(StringUtils::ToUtf8(nullptr, narrow));
    ASSERT_EQ(logger.messages.size(), 1u);
    EXPECT_EQ(logger.messages[0].level, 40);
    EXPECT_EQ(logger.messages[0].tag5OrText1, L"");
    EXPECT_EQ(logger.messages[0].component, L"StringUtils");
    EXPECT_EQ(logger.messages[0].message, L"Failed to convert WideCharToMultiByte. ErrorCode::87");

    // With neither hook the failure shows only in the result.
    SetUtilityLogHooks(nullptr, nullptr);
    EXPECT_FALSE(StringUtils::ToUtf8(nullptr, narrow));
    EXPECT_EQ(logger.messages.size(), 1u);
}

TEST_F(StringUtilsTest, NewGuidStringsAreDistinctRegistryFormTexts) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 4; ++i) {
        std::wstring text = L"old";
        ASSERT_TRUE(StringUtils::NewGuidString(text));
        ASSERT_EQ(text.size(), 38u) << std::string(text.begin(), text.end());
        for (std::size_t at = 0; at < text.size(); ++at) {
            const wchar_t unit = text[at];
            if (at == 0)
                EXPECT_EQ(unit, L'{');
            else if (at == 37)
                EXPECT_EQ(unit, L'}');
            else if (at == 9 || at == 14 || at == 19 || at == 24)
                EXPECT_EQ(unit, L'-');
            else
                EXPECT_TRUE((unit >= L'0' && unit <= L'9') || (unit >= L'A' && unit <= L'F')) << at;
        }
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(CallbackMessages().empty());
}
