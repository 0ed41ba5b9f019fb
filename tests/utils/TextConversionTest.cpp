#include "utils/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextConversion, RoundTripsTextFromAllPlanes) {
    const std::wstring wide = L"log \u00E9\u20AC \U0001F600 end";
    const std::string utf8 = "log \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80 end";
    std::string narrow = "old";
    ASSERT_TRUE(WideToUtf8(wide, narrow));
    EXPECT_EQ(narrow, utf8);
    std::wstring back = L"old";
    ASSERT_TRUE(Utf8ToWide(narrow, back));
    EXPECT_EQ(back, wide);
}

TEST(TextConversion, EmptySourceGivesEmptyOutput) {
    std::string narrow = "previous";
    ASSERT_TRUE(WideToUtf8(L"", narrow));
    EXPECT_EQ(narrow, "");
    std::wstring wide = L"previous";
    ASSERT_TRUE(Utf8ToWide("", wide));
    EXPECT_EQ(wide, L"");
}

TEST(TextConversion, OnlyTheTextBeforeAnEmbeddedNulIsConverted) {
    std::string narrow;
    ASSERT_TRUE(WideToUtf8(std::wstring(L"ab\0cd", 5), narrow));
    EXPECT_EQ(narrow, "ab");
    std::wstring wide;
    ASSERT_TRUE(Utf8ToWide(std::string("ab\0cd", 5), wide));
    EXPECT_EQ(wide, L"ab");
}

TEST(TextConversion, MalformedInputBecomesReplacementCharacters) {
    std::wstring loneSurrogate = L"a";
    loneSurrogate.push_back(static_cast<wchar_t>(0xD800));
    loneSurrogate += L"b";
    std::string narrow;
    ASSERT_TRUE(WideToUtf8(loneSurrogate, narrow));
    EXPECT_EQ(narrow, "a\xEF\xBF\xBD"
                      "b");

    std::wstring wide;
    ASSERT_TRUE(Utf8ToWide("a\xFFz\xC3", wide));
    EXPECT_EQ(wide, L"a\uFFFDz\uFFFD");
}

TEST(TextConversion, ReplacesTheOutputInsteadOfAppending) {
    std::string narrow = "a much longer previous content";
    ASSERT_TRUE(WideToUtf8(L"new", narrow));
    EXPECT_EQ(narrow, "new");
    std::wstring wide = L"a much longer previous content";
    ASSERT_TRUE(Utf8ToWide("new", wide));
    EXPECT_EQ(wide, L"new");
}

TEST(TextConversion, LongTextsConvertWhole) {
    std::wstring wide;
    for (int i = 0; i < 20000; ++i)
        wide += L"x\u00E9\u20AC\U0001F600";
    std::string narrow;
    ASSERT_TRUE(WideToUtf8(wide, narrow));
    EXPECT_EQ(narrow.size(), 20000u * (1 + 2 + 3 + 4));
    std::wstring back;
    ASSERT_TRUE(Utf8ToWide(narrow, back));
    EXPECT_EQ(back, wide);
}
