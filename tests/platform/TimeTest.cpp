// The clock and calendar calls as the code uses them: conversions between SYSTEMTIME and FILETIME
// with no time-zone step, the date and time pictures, and the C runtime's time with milliseconds.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// Nothing is checked here, so tests can also build dates that do not exist. Left-out time fields
// make it midnight. Text prints "dow 9" for such a value; a real weekday comes from Back.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0, WORD ms = 0) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    t.wDayOfWeek = 9; // never looked at on the way in
    return t;
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// Halves 0x22222222 and 0x11111111 give 0x2222222211111111.
ULONGLONG Units(const FILETIME& f) {
    return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// The inverse of Units: the first cast keeps the low 32 bits, the shift brings down the rest.
FILETIME FromUnits(ULONGLONG units) {
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(units);
    f.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return f;
}

// On failure units keeps its old value, so callers assert the result before they use it.
bool ToUnits(const SYSTEMTIME& t, ULONGLONG& units) {
    FILETIME f;
    if (!SystemTimeToFileTime(&t, &f))
        return false;
    units = Units(f);
    return true;
}

// Puts all eight fields into one string, so a single comparison covers them and a failure shows
// the whole value. Numbers are not padded: January is 1, not 01.
std::wstring Text(const SYSTEMTIME& t) {
    return std::to_wstring(t.wYear) + L"-" + std::to_wstring(t.wMonth) + L"-" + std::to_wstring(t.wDay) +
           L" " + std::to_wstring(t.wHour) + L":" + std::to_wstring(t.wMinute) + L":" +
           std::to_wstring(t.wSecond) + L"." + std::to_wstring(t.wMilliseconds) + L" dow " +
           std::to_wstring(t.wDayOfWeek);
}

// For counts that must convert. If the call fails, the expectation reports it and the test goes on
// with the value it gets back.
SYSTEMTIME Back(ULONGLONG units) {
    FILETIME f = FromUnits(units);
    SYSTEMTIME t{};
    EXPECT_TRUE(FileTimeToSystemTime(&f, &t));
    return t;
}

// A failure comes back as text with the error code, so a mismatch shows the reason. The count
// includes the terminator, so even an empty result has written equal to 1 and is told apart from a
// failure.
std::wstring Date(const SYSTEMTIME& t, const wchar_t* picture, DWORD flags = 0) {
    wchar_t out[256];
    int written = GetDateFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, out, 256);
    return written > 0 ? std::wstring(out) : L"<failed " + std::to_wstring(GetLastError()) + L">";
}

// The counterpart of Date for times of day; flags is where a test asks for the 24-hour clock.
std::wstring Time(const SYSTEMTIME& t, const wchar_t* picture, DWORD flags = 0) {
    wchar_t out[256];
    int written = GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, out, 256);
    return written > 0 ? std::wstring(out) : L"<failed " + std::to_wstring(GetLastError()) + L">";
}

// 24 * 3600 seconds of 10,000,000 units, each unit being 100 ns.
constexpr ULONGLONG unitsPerDay = 864000000000ULL;

} // namespace

TEST(Time, FileTimeCountsFrom1601) {
    // Starts at 1 so that the expected 0 must come from the conversion.
    ULONGLONG units = 1;
    ASSERT_TRUE(ToUnits(At(1601, 1, 1), units));
    EXPECT_EQ(units, 0u);
    ASSERT_TRUE(ToUnits(At(2020, 12, 25, 14, 3, 7), units));
    EXPECT_EQ(units, 0x01D6DAC6AB84DF80ULL);
    ASSERT_TRUE(ToUnits(At(30827, 12, 31, 23, 59, 59, 999), units));
    EXPECT_EQ(units, 0x7FFF35F4F06C58F0ULL);

    EXPECT_EQ(Text(Back(0)), L"1601-1-1 0:0:0.0 dow 1");
    // A millisecond is 10,000 units, so 2345 of them move 14:03:07 on to 14:03:09.345.
    EXPECT_EQ(Text(Back(0x01D6DAC6AB84DF80ULL + 2345 * 10000ULL)), L"2020-12-25 14:3:9.345 dow 5");
    // The largest signed 64-bit value is still accepted; InvalidFieldsAreRefused checks that the
    // next one is not.
    EXPECT_EQ(Text(Back(0x7FFFFFFFFFFFFFFFULL)), L"30828-9-14 2:48:5.477 dow 4");
    EXPECT_EQ(Text(Back(9999)), L"1601-1-1 0:0:0.0 dow 1"); // below a millisecond is dropped
}

TEST(Time, EveryDayRoundTripsAndFollowsTheDayBefore) {
    // Day by day over four centuries, through the leap rules of 1700, 1900 and 2000.
    SYSTEMTIME previous = Back(0);
    // 146097 is the number of days in 400 Gregorian years, 400 * 365 + 97 leap days. Day 0 is 1
    // January 1601, so the last pass lands on 31 December 2400.
    for (ULONGLONG day = 1; day < 146097ULL * 2; ++day) {
        // Noon of the day, so the time of day takes part in the round trip as well.
        ULONGLONG units = day * unitsPerDay + 12 * 3600 * 10000000ULL;
        SYSTEMTIME t = Back(units);
        ULONGLONG again = 0;
        ASSERT_TRUE(ToUnits(t, again)) << Text(t);
        ASSERT_EQ(again, units) << Text(t);
        // The modulo lets Saturday, 6, be followed by Sunday, 0.
        ASSERT_EQ(t.wDayOfWeek, (previous.wDayOfWeek + 1) % 7) << Text(t);
        // One of three steps must hold: the next day in the same month, the first of the next
        // month, or 1 January after 31 December. This alone would let a month run too long or end
        // too early, which the length check below catches when the month changes.
        bool nextDay =
            t.wYear == previous.wYear && t.wMonth == previous.wMonth && t.wDay == previous.wDay + 1;
        bool nextMonth = t.wYear == previous.wYear && t.wMonth == previous.wMonth + 1 && t.wDay == 1;
        bool nextYear = t.wYear == previous.wYear + 1 && t.wMonth == 1 && t.wDay == 1 &&
                        previous.wMonth == 12 && previous.wDay == 31;
        ASSERT_TRUE(nextDay || nextMonth || nextYear) << Text(previous) << L" then " << Text(t);
        if (nextMonth || nextYear) {
            // By this rule 1900 is a common year and 2000 a leap year.
            bool leap = (previous.wYear % 4 == 0 && previous.wYear % 100 != 0) || previous.wYear % 400 == 0;
            const WORD lengths[12] = {
                31, static_cast<WORD>(leap ? 29 : 28), 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            ASSERT_EQ(previous.wDay, lengths[previous.wMonth - 1]) << Text(previous);
        }
        previous = t;
    }
}

TEST(Time, InvalidFieldsAreRefused) {
    // Each entry has one field just outside its range. 31 April shows that the day is checked
    // against its own month, and 31 December 1600 is the day before the count begins.
    const std::vector<SYSTEMTIME> invalid = {
        At(1600, 12, 31),         At(2020, 0, 1),
        At(2020, 13, 1),          At(2020, 1, 0),
        At(2020, 1, 32),          At(2020, 4, 31),
        At(2020, 1, 1, 24),       At(2020, 1, 1, 0, 60),
        At(2020, 1, 1, 0, 0, 60), At(2020, 1, 1, 0, 0, 0, 1000),
    };
    for (const auto& t : invalid) {
        // A recognisable pattern, so that the check below can tell that a refused conversion
        // leaves the output alone.
        FILETIME f = {0x11111111, 0x22222222};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&t, &f)) << Text(t);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << Text(t);
        EXPECT_EQ(Units(f), 0x2222222211111111ULL) << Text(t);
    }
    // The first value with the top bit set, one more than the largest that converts.
    FILETIME beyond = FromUnits(0x8000000000000000ULL);
    SYSTEMTIME untouched = At(1999, 9, 9);
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &untouched));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(untouched.wYear, 1999);
}

TEST(Time, WallClockFieldsConvertWithoutAnyTimeZone) {
#ifndef _WIN32
    // The stand-in must not consult the C library's zone; give it one with daylight-saving time so
    // that a conversion through local time would show. (Windows' conversion never reads TZ.)
    const char* saved = std::getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::string previous = saved ? saved : "";
    // In this POSIX notation -1 means one hour ahead of UTC. Summer time runs from the last Sunday
    // in March to the last Sunday in October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
#endif
    // 02:30 on 28 March 2021 does not exist on a central European clock, 02:30 on 31 October exists
    // twice; as plain fields both are ordinary, and every day has 24 hours.
    ULONGLONG before = 0, skipped = 0, after = 0, doubled = 0, dayAfter = 0;
    ASSERT_TRUE(ToUnits(At(2021, 3, 27, 2, 30), before));
    ASSERT_TRUE(ToUnits(At(2021, 3, 28, 2, 30), skipped));
    ASSERT_TRUE(ToUnits(At(2021, 3, 29, 2, 30), after));
    ASSERT_TRUE(ToUnits(At(2021, 10, 31, 2, 30), doubled));
    ASSERT_TRUE(ToUnits(At(2021, 11, 1, 2, 30), dayAfter));
    // Through this zone, 02:30 on 27 March to 02:30 on 29 March would be 47 hours, so this
    // difference or the next would fall short of a full day.
    EXPECT_EQ(skipped - before, unitsPerDay);
    EXPECT_EQ(after - skipped, unitsPerDay);
    EXPECT_EQ(dayAfter - doubled, unitsPerDay);
    EXPECT_EQ(Text(Back(skipped)), L"2021-3-28 2:30:0.0 dow 0");
#ifndef _WIN32
    // An unset TZ and an empty one are different settings, so a variable that was not there is
    // removed again.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

TEST(Time, DatePictures) {
    // The month has two digits and the day one, so the same value shows pictures with and without
    // padding.
    SYSTEMTIME december5 = At(2020, 12, 5, 9, 5, 3);
    EXPECT_EQ(Date(december5, L"yyyy-M-d"), L"2020-12-5");
    EXPECT_EQ(Date(At(2020, 1, 25), L"yyyy-M-d"), L"2020-1-25");
    EXPECT_EQ(Date(december5, L"yyyy-MM-dd"), L"2020-12-05");
    // yy keeps the last two digits of the year, with a leading zero: 2005 gives 05.
    EXPECT_EQ(Date(At(2005, 3, 7), L"yy MM dd"), L"05 03 07");
    EXPECT_EQ(Date(At(2005, 3, 7), L"M/d/yyyy"), L"3/7/2005");
    EXPECT_EQ(Date(december5, L"yyyyMMdd"), L"20201205");
    // Quotes mark literal text, two quotes make one; the time letters are ordinary text here.
    EXPECT_EQ(Date(december5, L"'day' d"), L"day 5");
    EXPECT_EQ(Date(december5, L"'it''s' yyyy"), L"it's 2020");
    // The outer quotes open and close the literal, and the two inside stand for one quote.
    EXPECT_EQ(Date(december5, L"''''"), L"'");
    EXPECT_EQ(Date(december5, L"yyyy'-'M"), L"2020-12");
    // A quote that is not closed runs to the end of the picture.
    EXPECT_EQ(Date(december5, L"'open"), L"open");
    EXPECT_EQ(Date(december5, L"yyyy h:m:s t"), L"2020 h:m:s t");
    EXPECT_EQ(Date(december5, L""), L"");
    // Only the date fields are checked; the time of day may be anything.
    EXPECT_EQ(Date(At(2020, 1, 1, 25, 61, 61, 5000), L"yyyy-M-d"), L"2020-1-1");
}

TEST(Time, TimePictures) {
    SYSTEMTIME morning = At(2020, 12, 25, 9, 5, 3);
    SYSTEMTIME evening = At(2020, 12, 25, 21, 5, 3);
    EXPECT_EQ(Time(morning, L"hh'-'mm'-'ss", TIME_FORCE24HOURFORMAT), L"09-05-03");
    EXPECT_EQ(Time(evening, L"hh'-'mm'-'ss", TIME_FORCE24HOURFORMAT), L"21-05-03");
    // Without the 24-hour flag hh is on the 12-hour clock, so 21 becomes 09. H and HH show the
    // 24-hour value without needing the flag.
    EXPECT_EQ(Time(evening, L"hh'-'mm'-'ss"), L"09-05-03");
    EXPECT_EQ(Time(morning, L"h H HH m mm s ss"), L"9 9 09 5 05 3 03");
    EXPECT_EQ(Time(evening, L"h:hh H:HH t tt"), L"9:09 21:21 P PM");
    EXPECT_EQ(Time(morning, L"t tt"), L"A AM");
    // On the 12-hour clock midnight is 12, not 0; with the flag, two lines down, h gives 0.
    EXPECT_EQ(Time(At(2020, 1, 1, 0, 0, 0), L"h hh"), L"12 12");
    EXPECT_EQ(Time(At(2020, 1, 1, 12, 0, 0), L"h hh tt"), L"12 12 PM");
    EXPECT_EQ(Time(At(2020, 1, 1, 0, 0, 0), L"h hh H", TIME_FORCE24HOURFORMAT), L"0 00 0");
    // Three letters in a row give the same as two.
    EXPECT_EQ(Time(morning, L"hhh mmm sss"), L"09 05 03");
    EXPECT_EQ(Time(morning, L"yyyy M d 'a''b'"), L"yyyy M d a'b");
    // Only the time fields are checked.
    SYSTEMTIME noDate = At(0, 13, 45, 1, 2, 3);
    // Month 13 and day 45 do not matter to a time picture.
    EXPECT_EQ(Time(noDate, L"hh:mm:ss"), L"01:02:03");
}

TEST(Time, FormattingReportsSizesAndFailures) {
    SYSTEMTIME t = At(2020, 12, 5, 9, 5, 3);
    // "2020-12-5" has 9 characters and the terminator makes 10; the time below is 8 plus 1.
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, L"yyyy-M-d", nullptr, 0), 10);
    EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, L"hh'-'mm'-'ss", nullptr, 0), 9);
    wchar_t exact[10];
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, L"yyyy-M-d", exact, 10), 10);
    EXPECT_EQ(std::wstring(exact), L"2020-12-5");

    struct Case {
        const char* name;
        int result;
        DWORD error;
    };
    // Clears the last error, makes the call and stores the code at once, as the table below makes
    // many calls before anything is compared.
    auto date = [](const char* name, DWORD flags, const SYSTEMTIME& at, wchar_t* out, int size, LCID locale) {
        SetLastError(0);
        int result = GetDateFormatW(locale, flags, &at, L"yyyy-M-d", out, size);
        return Case{name, result, GetLastError()};
    };
    auto time = [](const char* name, DWORD flags, const SYSTEMTIME& at, wchar_t* out, int size, LCID locale) {
        SetLastError(0);
        int result = GetTimeFormatW(locale, flags, &at, L"hh'-'mm'-'ss", out, size);
        return Case{name, result, GetLastError()};
    };
    wchar_t small[4];
    wchar_t room[64];
    const DWORD insufficient = ERROR_INSUFFICIENT_BUFFER, invalid = ERROR_INVALID_PARAMETER,
                badFlags = ERROR_INVALID_FLAGS;
    // The first member is what the call did, the second the error it must report. The null output
    // row passes size 5, because a null buffer with size 0 would be a valid size query. The last
    // two rows fail because those flags ask for the locale's own format, which cannot go with an
    // explicit picture.
    const std::vector<std::pair<Case, DWORD>> cases = {
        {date("date too small", 0, t, small, 4, LOCALE_USER_DEFAULT), insufficient},
        {time("time too small", 0, t, small, 4, LOCALE_USER_DEFAULT), insufficient},
        {date("null output", 0, t, nullptr, 5, LOCALE_USER_DEFAULT), invalid},
        {date("negative size", 0, t, room, -1, LOCALE_USER_DEFAULT), invalid},
        {date("unknown locale", 0, t, room, 64, 0x12345), invalid},
        {time("unknown locale for time", 0, t, room, 64, 0x12345), invalid},
        {date("month 13", 0, At(2020, 13, 1), room, 64, LOCALE_USER_DEFAULT), invalid},
        {date("30 February", 0, At(2020, 2, 30), room, 64, LOCALE_USER_DEFAULT), invalid},
        {date("year 1600", 0, At(1600, 1, 1), room, 64, LOCALE_USER_DEFAULT), invalid},
        {time("hour 24", 0, At(2020, 1, 1, 24), room, 64, LOCALE_USER_DEFAULT), invalid},
        {time("second 60", 0, At(2020, 1, 1, 0, 0, 60), room, 64, LOCALE_USER_DEFAULT), invalid},
        {time("millisecond 1000", 0, At(2020, 1, 1, 0, 0, 0, 1000), room, 64, LOCALE_USER_DEFAULT), invalid},
        {date("short-date flag with a picture", DATE_SHORTDATE, t, room, 64, LOCALE_USER_DEFAULT), badFlags},
        {date("long-date flag with a picture", DATE_LONGDATE, t, room, 64, LOCALE_USER_DEFAULT), badFlags},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.first.result, 0) << c.first.name;
        EXPECT_EQ(c.first.error, c.second) << c.first.name;
    }
}

TEST(Time, TheCRuntimeClockHasMillisecondsAndAgreesWithTheSystemClock) {
    struct _timeb now;
    _ftime(&now);
    SYSTEMTIME system;
    GetSystemTime(&system);
    ULONGLONG units = 0;
    ASSERT_TRUE(ToUnits(system, units));
    const ULONGLONG unixEpoch = 116444736000000000ULL; // 1970-01-01 in 100-ns units since 1601
    // Both clocks are brought to whole seconds since 1970. They are read one after the other, so
    // the comparison below allows a gap of 5 seconds.
    auto systemSeconds = static_cast<long long>((units - unixEpoch) / 10000000ULL);
    EXPECT_LT(now.millitm, 1000);
    EXPECT_LE(std::llabs(systemSeconds - static_cast<long long>(now.time)), 5);

    // The C locale's "%x %X" is month/day/year and the 24-hour time, two digits each.
    time_t seconds = now.time;
    struct tm* local = localtime(&seconds);
    ASSERT_NE(local, nullptr);
    wchar_t stamp[64];
    // Eight characters of date, a space and eight of time; wcsftime does not count the terminator.
    ASSERT_EQ(wcsftime(stamp, 64, L"%x %X", local), 17u);
    const std::wstring shape = L"dd/dd/dd dd:dd:dd";
    // A d in the shape stands for some digit; the slashes, the space and the colons must match
    // exactly.
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == L'd')
            EXPECT_TRUE(std::iswdigit(stamp[i])) << stamp;
        else
            EXPECT_EQ(stamp[i], shape[i]) << stamp;
    }
    // The hour starts at index 9, after the date and the space, and wcstol stops at the colon.
    EXPECT_EQ(local->tm_hour, std::wcstol(stamp + 9, nullptr, 10));
}
