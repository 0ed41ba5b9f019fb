/*
 * Checks that the platform's formatting functions follow the Windows printf dialect and that its
 * UTF-16 functions give little-endian bytes. Wide and Narrow forward their arguments as a va_list
 * into a buffer filled with '#' and cut it at the returned count, so a wrong count shows as stray
 * or lost text.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

struct WideCase {
    const wchar_t* format;
    const wchar_t* expected;
};

std::wstring Wide(std::size_t count, const wchar_t* format, ...) {
    std::wstring buffer(count, L'#');
    va_list args;
    va_start(args, format);
    int written = platform::FormatV(&buffer[0], count, format, args);
    va_end(args);
    EXPECT_GE(written, 0);
    return buffer.substr(0, static_cast<std::size_t>(written));
}

std::string Narrow(std::size_t count, const char* format, ...) {
    std::string buffer(count, '#');
    va_list args;
    va_start(args, format);
    int written = platform::FormatV(&buffer[0], count, format, args);
    va_end(args);
    EXPECT_GE(written, 0);
    return buffer.substr(0, static_cast<std::size_t>(written));
}

} // namespace

TEST(Format, WideFormatSpeaksTheWindowsDialect) {
    EXPECT_EQ(Wide(64, L"%s|%d|%u", L"wide", -3, 7u), L"wide|-3|7");
    // 4000000000 does not fit in a signed 32-bit number, so reading it as signed would print a
    // negative one.
    EXPECT_EQ(Wide(64, L"%ld and %lu", static_cast<LONG>(-5), static_cast<DWORD>(4000000000u)),
              L"-5 and 4000000000");
    // %S takes the width opposite to the format's own; %hs is narrow and %ls wide in either.
    EXPECT_EQ(Wide(64, L"%hs %S %ls", "narrow", "other", L"long"), L"narrow other long");
    EXPECT_EQ(Wide(64, L"%.3d|%5s|%-3d|%%", 5, L"ab", 1), L"005|   ab|1  |%");
    EXPECT_EQ(Wide(64, L"%I64d %lld", -1099511627776LL, 12345678901LL), L"-1099511627776 12345678901");
}

TEST(Format, NarrowFormatSpeaksTheWindowsDialect) {
    EXPECT_EQ(Narrow(64, "%s|%d|%ld", "text", 42, static_cast<LONG>(-9)), "text|42|-9");
    EXPECT_EQ(Narrow(64, "%S|%hs|%ls", L"wide", "narrow", L"long"), "wide|narrow|long");
}

TEST(Format, CutsWhereTheBufferEndsAndAlwaysTerminates) {
    wchar_t wide[6];
    // The result counts the units written, not the length needed: eight letters in six units give
    // 5 plus the terminator.
    EXPECT_EQ(platform::Format(wide, 6, L"%s", L"abcdefgh"), 5);
    EXPECT_EQ(std::wstring(wide), L"abcde");
    char narrow[6];
    EXPECT_EQ(platform::Format(narrow, 6, "%s", "abcdefgh"), 5);
    EXPECT_EQ(std::string(narrow), "abcde");
    EXPECT_EQ(platform::Format(wide, 6, L"%s", L"abcde"), 5);
    EXPECT_EQ(platform::Format(wide, 6, L"abcdef"), 5);
}

TEST(Utf16, BytesAreLittleEndianWithSurrogatePairsAboveTheBasicPlane) {
    EXPECT_EQ(platform::Utf16LE(L"A\u00e9"), std::string("A\0\xe9\0", 4));
    // U+1F600 is one unit on Linux and a surrogate pair on Windows; both give the same bytes.
    EXPECT_EQ(platform::Utf16LE(L"\U0001F600"), std::string("\x3d\xd8\x00\xde", 4));
    EXPECT_EQ(platform::Utf16LE(L""), std::string());
    // Appended after what the output held, with the pair between two plain units.
    std::string out = "xy";
    const wchar_t mixed[] = L"a\U0001F600b";
    platform::AppendUtf16LE(out, mixed, std::wcslen(mixed));
    // Ten bytes: 2 + 2 + 4 + 2. The literal is split because 'b' would otherwise be read as a
    // further hex digit of \xde.
    EXPECT_EQ(out, std::string("xya\0\x3d\xd8\x00\xde"
                               "b\0",
                               10));
}
