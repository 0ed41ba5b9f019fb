// The UTF-8 converters with CP_UTF8 and flags 0, as the code calls them, and how they treat
// malformed input and too small buffers. Where wchar_t differs in width (16 bits on Windows, 32 on
// Linux), a code point above U+FFFF is written as the literal L"\U0001F600", which is a surrogate
// pair on Windows and one unit on Linux; the converters produce exactly that form on each.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The whole conversion with an explicit source length: size query, then the conversion.
std::wstring Widen(const std::string& bytes) {
    // With a null buffer and size 0 the call converts nothing and returns the number of units
    // needed. An explicit length adds no terminator to that count. An empty input would fail here,
    // since the converters refuse a length of 0.
    int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    EXPECT_GT(size, 0);
    // The '#' filler makes a unit that was counted but not written show up in the caller's
    // comparison.
    std::wstring out(static_cast<std::size_t>(size), L'#');
    int written =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], size);
    EXPECT_EQ(written, size);
    return out;
}

// The reverse of Widen, with the same two calls. The two trailing null pointers are the default
// character and its used flag, which Windows requires to be null for CP_UTF8.
std::string Narrow(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    EXPECT_GT(size, 0);
    std::string out(static_cast<std::size_t>(size), '#');
    int written = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                                      nullptr, nullptr);
    EXPECT_EQ(written, size);
    return out;
}

std::wstring Units(std::initializer_list<unsigned> units) {
    std::wstring out;
    for (unsigned unit : units)
        out.push_back(static_cast<wchar_t>(unit));
    return out;
}

// U+FFFD, the replacement character, which is EF BF BD in UTF-8.
constexpr unsigned fffd = 0xFFFD;

// The strings carry their own length, so a row can hold a NUL in the middle, provided it is built
// with an explicit count. The name labels the row in a failure message.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::wstring expected;
};

} // namespace

TEST(Text, Utf8DecodesWellFormedTextAndReplacesEachMalformedRun) {
    // The number of replacement characters is part of the contract. E2 82 before an x is one cut
    // sequence and gives one. ED A0 80 gives two and F4 90 80 80 gives three, so there one
    // replacement covers two bytes, while F5 80 80 80 gives one per byte. In these literals the
    // letter after a hex escape must not be a hex digit, or the escape would swallow it.
    const std::vector<Utf8Case> cases = {
        {"ascii", "abc", L"abc"},
        {"two bytes", "\xC3\xA9", L"\u00E9"},
        {"three bytes", "\xE2\x82\xAC", L"\u20AC"},
        {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"byte-order mark is text", "\xEF\xBB\xBFz", L"\uFEFFz"},
        {"edges of the ranges", "\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", L"\uD7FF\uFFFF\U0010FFFF"},
        {"embedded NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"lone continuation", "\x80", Units({fffd})},
        {"two continuations", "\x80\x80", Units({fffd, fffd})},
        {"cut two-byte", "\xC3x", Units({fffd, 'x'})},
        {"cut three-byte", "\xE2\x82x", Units({fffd, 'x'})},
        {"cut four-byte", "\xF0\x9F\x98x", Units({fffd, 'x'})},
        {"cut by a new lead", "\xE2\x82\xE2\x82\xAC", Units({fffd, 0x20AC})},
        {"cut at the end", "a\xE2\x82", Units({'a', fffd})},
        {"overlong NUL", "\xC0\x80", Units({fffd, fffd})},
        {"overlong three-byte", "\xE0\x80\x80", Units({fffd, fffd})},
        {"encoded surrogate", "\xED\xA0\x80", Units({fffd, fffd})},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", Units({fffd, fffd, fffd})},
        {"invalid lead F5", "\xF5\x80\x80\x80", Units({fffd, fffd, fffd, fffd})},
        {"invalid byte FF", "a\xFFz", Units({'a', fffd, 'z'})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Widen(c.bytes), c.expected) << c.name;
}

// A high surrogate directly followed by a low one becomes a single four-byte sequence: D83D DE00
// is 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A surrogate without its partner becomes the three
// bytes of U+FFFD.
TEST(Text, WideEncodesPairsAndReplacesLoneSurrogates) {
    const std::string face = "\xF0\x9F\x98\x80";
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(Narrow(L"abc \u00E9\u20AC"), "abc \xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Narrow(L"\U0001F600"), face);
    // Surrogate pairs are accepted on both platforms, also where wchar_t has 32 bits.
    EXPECT_EQ(Narrow(Units({0xD83D, 0xDE00})), face);
    EXPECT_EQ(Narrow(Units({0xD83D})), replacement);
    EXPECT_EQ(Narrow(Units({0xDE00})), replacement);
    // The unit after a lone high surrogate must survive; it is not consumed as a failed second
    // half.
    EXPECT_EQ(Narrow(Units({0xD83D, 'x'})), replacement + "x");
    // In the wrong order the two halves do not pair, so each is replaced on its own.
    EXPECT_EQ(Narrow(Units({0xDE00, 0xD83D})), replacement + replacement);
    // The first D83D is replaced, yet the second must still be tried as the start of a new pair.
    EXPECT_EQ(Narrow(Units({0xD83D, 0xD83D, 0xDE00})), replacement + face);
    // U+FFFF is a noncharacter but no surrogate, so it is encoded like ordinary text.
    EXPECT_EQ(Narrow(Units({0xFFFF})), "\xEF\xBF\xBF");
    EXPECT_EQ(Narrow(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
    // A length that ends inside a pair leaves a lone high surrogate.
    std::wstring pair = Units({0xD83D, 0xDE00});
    char out[8];
    // The source length is 1 although DE00 lies right behind it. A converter that peeked past the
    // length would return the 4 bytes of the full pair instead of 3.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, pair.c_str(), 1, out, 8, nullptr, nullptr), 3);
    // No terminator was written, since the length did not include one, so the string is built with
    // a count.
    EXPECT_EQ(std::string(out, 3), replacement);
    if (sizeof(wchar_t) == 4) { // only a 32-bit unit can hold a value beyond U+10FFFF
        EXPECT_EQ(Narrow(Units({0x110000, 'x'})), replacement + "x");
    }
}

// A length of -1 means that the source ends at its NUL, and the terminator is then converted and
// counted too. Callers that size a string from the result have to allow for that extra unit.
TEST(Text, LengthMinusOneCountsTheTerminator) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, nullptr, 0), 3);
    // An empty string with length -1 is valid and yields just the terminator, unlike an explicit
    // length of 0, which is an error.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", -1, nullptr, 0), 1);
    // One byte each for a and b, three for U+20AC and one for the terminator make 6; the next line
    // drops the terminator and gets 5.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab\u20AC", -1, nullptr, 0, nullptr, nullptr), 6);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab\u20AC", 3, nullptr, 0, nullptr, nullptr), 5);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"", -1, nullptr, 0, nullptr, nullptr), 1);

    wchar_t wide[8];
    // This has to be an ASSERT: wide is uninitialised, and the next line reads it up to a
    // terminator that exists only if the call succeeded.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xC3\xA9", -1, wide, 8), 3);
    EXPECT_EQ(std::wstring(wide), L"a\u00E9");
    char narrow[8];
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a\u00E9", -1, narrow, 8, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(narrow), "a\xC3\xA9");
    // A size query leaves a buffer it is handed alone.
    narrow[0] = '#';
    // It is the size of 0 that makes this a query, not a null pointer.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abc", -1, narrow, 0, nullptr, nullptr), 4);
    EXPECT_EQ(narrow[0], '#');
}

TEST(Text, TooSmallAnOutputFailsAfterTheWholeCharactersThatFit) {
    char narrow[8] = "#######";
    SetLastError(0);
    // The text needs 6 bytes. After a and b one byte is left, too few for the three of U+20AC, so
    // no part of that character is written and the '#' marks behind "ab" remain.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab\u20AC", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(narrow, 4), "ab##");
    SetLastError(0);
    // The three letters would fit, but the terminator counts as well, so 3 bytes are too few and 4
    // are exactly enough.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abc", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abc", -1, narrow, 4, nullptr, nullptr), 4);

    wchar_t wide[4] = {L'#', L'#', L'#', L'#'};
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Read with a count, because the failed call left no terminator behind "ab".
    EXPECT_EQ(std::wstring(wide, 3), L"ab#");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 4), 4);
}

TEST(Text, InvalidArgumentsFailAsOnWindows) {
    // Keeps the error code next to the result it belongs to, since the next call on the thread may
    // overwrite the last error.
    struct Outcome {
        int result;
        DWORD error;
    };
    wchar_t wide[8];
    char narrow[8];
    // The last error is cleared first, so that a code left by an earlier call cannot pass for this
    // one's, and it is read straight after the call.
    auto wide8 = [&](UINT page, DWORD flags, const char* source, int length, wchar_t* out, int size) {
        SetLastError(0);
        int result = MultiByteToWideChar(page, flags, source, length, out, size);
        return Outcome{result, GetLastError()};
    };
    auto narrow8 = [&](UINT page, DWORD flags, const wchar_t* source, int length, char* out, int size) {
        SetLastError(0);
        int result = WideCharToMultiByte(page, flags, source, length, out, size, nullptr, nullptr);
        return Outcome{result, GetLastError()};
    };
    // Each row has one bad argument and is otherwise valid, so the failure can be put down to that
    // argument. The calls run while the table is built; the loop below just checks the stored
    // outcomes.
    const std::vector<std::pair<const char*, Outcome>> cases = {
        {"null source", wide8(CP_UTF8, 0, nullptr, -1, wide, 8)},
        {"empty length", wide8(CP_UTF8, 0, "abc", 0, wide, 8)},
        {"negative size", wide8(CP_UTF8, 0, "abc", -1, wide, -1)},
        {"null output", wide8(CP_UTF8, 0, "abc", -1, nullptr, 8)},
        {"unknown code page", wide8(12345, 0, "abc", -1, wide, 8)},
        {"null wide source", narrow8(CP_UTF8, 0, nullptr, -1, narrow, 8)},
        {"empty wide length", narrow8(CP_UTF8, 0, L"abc", 0, narrow, 8)},
        {"negative narrow size", narrow8(CP_UTF8, 0, L"abc", -1, narrow, -1)},
        {"null narrow output", narrow8(CP_UTF8, 0, L"abc", -1, nullptr, 8)},
        {"unknown wide code page", narrow8(12345, 0, L"abc", -1, narrow, 8)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second.result, 0) << c.first;
        EXPECT_EQ(c.second.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.first;
    }
    // Unsupported flags have an error code of their own, so these two calls stay out of the table.
    Outcome flags = wide8(CP_UTF8, 0x1000, "abc", -1, wide, 8);
    EXPECT_EQ(flags.result, 0);
    EXPECT_EQ(flags.error, static_cast<DWORD>(ERROR_INVALID_FLAGS));
    flags = narrow8(CP_UTF8, 0x1000, L"abc", -1, narrow, 8);
    EXPECT_EQ(flags.result, 0);
    EXPECT_EQ(flags.error, static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST(Text, OnlyTheStrictFlagsTurnMalformedInputIntoAFailure) {
    wchar_t wide[8];
    char narrow[8];
    SetLastError(0);
    // The lone continuation byte 80 would become U+FFFD with flags 0; the strict flag turns it
    // into a failure of the whole call.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", -1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "abc", -1, wide, 8), 4);
    SetLastError(0);
    // DE00 is a low surrogate with no high one before it, the wide counterpart of the stray byte
    // above.
    std::wstring lone = Units({'a', 0xDE00});
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.c_str(), -1, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, L"abc", -1, narrow, 8, nullptr, nullptr), 4);
    // With flags 0 the same input converts, and success leaves the last error alone.
    SetLastError(1234);
    // The three units are a, U+FFFD and the terminator. The narrow call below returns 5, as the
    // replacement takes three bytes there.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\x80", -1, wide, 8), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone.c_str(), -1, narrow, 8, nullptr, nullptr), 5);
    EXPECT_EQ(GetLastError(), 1234u);
}
