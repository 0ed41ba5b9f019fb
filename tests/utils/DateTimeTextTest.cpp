#include "utils/DateTimeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour = 12, WORD minute = 0, WORD second = 0) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

std::wstring DateOf(const SYSTEMTIME& now, int dayOffset) {
    std::wstring out;
    EXPECT_TRUE(DateTextAt(now, out, dayOffset));
    return out;
}

std::wstring StampOf(const SYSTEMTIME& now) {
    std::wstring out;
    EXPECT_TRUE(DateTimeStampAt(now, out));
    return out;
}

} // namespace

TEST(DateTimeText, DateMovesByWholeCalendarDays) {
    struct Case {
        SYSTEMTIME now;
        int offset;
        const wchar_t* expected;
    };
    const std::vector<Case> cases = {
        {At(2020, 12, 5), 0, L"2020-12-5"},
        {At(2020, 12, 25), 0, L"2020-12-25"},
        {At(2021, 3, 1), -1, L"2021-2-28"},
        {At(2020, 3, 1), -1, L"2020-2-29"},
        {At(2021, 1, 1, 0, 0, 1), -1, L"2020-12-31"},
        {At(2020, 12, 31, 23, 59, 59), 1, L"2021-1-1"},
        {At(2000, 3, 1, 0, 0, 0), -1, L"2000-2-29"},
        {At(1900, 3, 1, 0, 0, 0), -1, L"1900-2-28"},
        // The days after daylight-saving changes in Europe and in the United States: a day is
        // always 24 hours of wall-clock time here.
        {At(2021, 3, 29, 0, 30), -1, L"2021-3-28"},
        {At(2021, 11, 1, 0, 30), -1, L"2021-10-31"},
        {At(2021, 3, 15, 0, 0, 1), -1, L"2021-3-14"},
        {At(2021, 11, 8, 0, 0, 1), -1, L"2021-11-7"},
        // The ends of the supported range of offsets.
        {At(2020, 12, 25), 24855, L"2089-1-12"},
        {At(2020, 12, 25), -24855, L"1952-12-7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateOf(c.now, c.offset), c.expected) << c.expected;
}

TEST(DateTimeText, StampHasTwoDigit24HourTime) {
    EXPECT_EQ(StampOf(At(2020, 12, 25, 9, 5, 3)), L"2020-12-25 09-05-03");
    EXPECT_EQ(StampOf(At(2020, 12, 25, 21, 5, 3)), L"2020-12-25 21-05-03");
    EXPECT_EQ(StampOf(At(2020, 12, 5, 0, 0, 0)), L"2020-12-5 00-00-00");
    EXPECT_EQ(StampOf(At(2021, 1, 9, 23, 59, 59)), L"2021-1-9 23-59-59");
}

TEST(DateTimeText, AnUnusableClockReadingLeavesTheOutputAsItWas) {
    std::wstring out = L"kept";
    EXPECT_FALSE(DateTextAt(At(2020, 13, 1), out, 0));
    EXPECT_FALSE(DateTimeStampAt(At(2020, 1, 1, 24, 0, 0), out));
    // Before the first day of the calendar.
    EXPECT_FALSE(DateTextAt(At(1601, 1, 1), out, -1));
    EXPECT_EQ(out, L"kept");
    EXPECT_EQ(DateOf(At(1601, 1, 2), -1), L"1601-1-1");
}

TEST(DateTimeText, ThePresentReplacesTheOutput) {
    std::wstring today = L"some earlier text that is longer";
    std::wstring stamp = L"some earlier text that is longer";
    std::wstring again;
    // Taken around a midnight the three readings could fall on two days; then read once more.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(DateText(today, 0));
        ASSERT_TRUE(DateTimeStamp(stamp));
        ASSERT_TRUE(DateText(again, 0));
        if (today == again)
            break;
    }
    ASSERT_EQ(today, again);
    EXPECT_EQ(stamp.substr(0, today.size() + 1), today + L" ");
    EXPECT_EQ(stamp.size(), today.size() + 9);

    // Today is the local clock's date, yesterday the calendar day before it.
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::wstring yesterday;
    ASSERT_TRUE(DateText(yesterday, -1));
    if (DateOf(now, 0) == today) { // unless midnight came in between
        EXPECT_EQ(today, std::to_wstring(now.wYear) + L"-" + std::to_wstring(now.wMonth) + L"-" +
                             std::to_wstring(now.wDay));
        EXPECT_EQ(yesterday, DateOf(now, -1));
    }
}
