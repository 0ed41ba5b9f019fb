#include "utils/DateTimeText.h"

#include <cwchar>

namespace {

constexpr int textUnits = 256;
constexpr ULONGLONG unitsPerDay = 864000000000ULL; // 100-ns units in 86,400 seconds
const wchar_t datePicture[] = L"yyyy-M-d";
const wchar_t timePicture[] = L"hh'-'mm'-'ss";

bool FormatDate(const SYSTEMTIME& time, wchar_t (&text)[textUnits]) {
    return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, datePicture, text, textUnits) > 0;
}

} // namespace

bool DateTextAt(const SYSTEMTIME& now, std::wstring& out, int dayOffset) {
    // The days are added to the local wall-clock time itself, so a day is always 24 hours here and
    // a daylight-saving change cannot shift the date.
    FILETIME count;
    if (!SystemTimeToFileTime(&now, &count))
        return false;
    ULARGE_INTEGER value;
    value.LowPart = count.dwLowDateTime;
    value.HighPart = count.dwHighDateTime;
    // Unsigned arithmetic wraps instead of overflowing; a result outside the calendar is refused by
    // the conversion back.
    value.QuadPart += static_cast<ULONGLONG>(static_cast<LONGLONG>(dayOffset)) * unitsPerDay;
    count.dwLowDateTime = value.LowPart;
    count.dwHighDateTime = value.HighPart;
    SYSTEMTIME moved;
    if (!FileTimeToSystemTime(&count, &moved))
        return false;
    wchar_t text[textUnits];
    if (!FormatDate(moved, text))
        return false;
    out.assign(text);
    return true;
}

bool DateTimeStampAt(const SYSTEMTIME& now, std::wstring& out) {
    wchar_t timeText[textUnits];
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &now, timePicture, timeText, textUnits) <=
        0)
        return false;
    wchar_t dateText[textUnits];
    if (!FormatDate(now, dateText))
        return false;
    // Only a stamp that fits whole is of use: a cut one would name the wrong copy.
    if (std::wcslen(dateText) + 1 + std::wcslen(timeText) > static_cast<std::size_t>(textUnits - 1))
        return false;
    wchar_t joined[textUnits];
    if (platform::Format(joined, textUnits, L"%s %s", dateText, timeText) < 0)
        return false;
    out.assign(joined);
    return true;
}

bool DateText(std::wstring& out, int dayOffset) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return DateTextAt(now, out, dayOffset);
}

bool DateTimeStamp(std::wstring& out) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return DateTimeStampAt(now, out);
}
