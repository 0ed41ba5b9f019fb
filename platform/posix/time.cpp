#include "platform/posix/time.h"

#include "platform/posix/errors.h"
#include "platform/posix/text.h" // ERROR_INVALID_FLAGS

#include <string>

namespace {

constexpr ULONGLONG unitsPerMillisecond = 10000;
constexpr ULONGLONG millisecondsPerDay = 86400000;
constexpr ULONGLONG largestFileTime = 0x7FFFFFFFFFFFFFFFULL;

// 1601 starts a 400-year cycle of the Gregorian calendar, so whole cycles, centuries, four-year
// groups and years can be counted off from it directly.
constexpr ULONGLONG daysPer400Years = 146097;
constexpr ULONGLONG daysPer100Years = 36524;
constexpr ULONGLONG daysPer4Years = 1461;

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1601-01-01 to the given date, which must be valid.
ULONGLONG DaysSince1601(unsigned year, unsigned month, unsigned day) {
    ULONGLONG years = year - 1601;
    ULONGLONG days = years * 365 + years / 4 - years / 100 + years / 400;
    for (unsigned m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    return days + day - 1;
}

bool DateValid(const SYSTEMTIME& t) {
    return t.wYear >= 1601 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysInMonth(t.wYear, t.wMonth);
}

bool TimeValid(const SYSTEMTIME& t) {
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// The count of 100-ns units, or false when the fields are no valid time or lie beyond the last
// FILETIME (in the year 30828).
bool ToUnits(const SYSTEMTIME& t, ULONGLONG& units) {
    if (!DateValid(t) || !TimeValid(t))
        return false;
    ULONGLONG days = DaysSince1601(t.wYear, t.wMonth, t.wDay);
    ULONGLONG ms = ((t.wHour * 60ULL + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
    ULONGLONG total = days * millisecondsPerDay + ms;
    if (total > largestFileTime / unitsPerMillisecond)
        return false;
    units = total * unitsPerMillisecond;
    return units <= largestFileTime;
}

void FromUnits(ULONGLONG units, SYSTEMTIME& t) {
    ULONGLONG ms = units / unitsPerMillisecond;
    ULONGLONG days = ms / millisecondsPerDay;
    ms %= millisecondsPerDay;
    t.wMilliseconds = static_cast<WORD>(ms % 1000);
    t.wSecond = static_cast<WORD>(ms / 1000 % 60);
    t.wMinute = static_cast<WORD>(ms / 60000 % 60);
    t.wHour = static_cast<WORD>(ms / 3600000);
    t.wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday

    ULONGLONG cycles = days / daysPer400Years;
    ULONGLONG rest = days % daysPer400Years;
    ULONGLONG centuries = rest / daysPer100Years;
    if (centuries == 4) // the last day of a cycle, in its leap year
        centuries = 3;
    rest -= centuries * daysPer100Years;
    ULONGLONG groups = rest / daysPer4Years;
    rest %= daysPer4Years;
    ULONGLONG years = rest / 365;
    if (years == 4) // the last day of a four-year group, in its leap year
        years = 3;
    rest -= years * 365;
    auto year = static_cast<unsigned>(1601 + cycles * 400 + centuries * 100 + groups * 4 + years);
    unsigned month = 1;
    while (rest >= DaysInMonth(year, month)) {
        rest -= DaysInMonth(year, month);
        ++month;
    }
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(rest + 1);
}

void FromBrokenDown(const struct tm& fields, long nanoseconds, SYSTEMTIME& t) {
    t.wYear = static_cast<WORD>(fields.tm_year + 1900);
    t.wMonth = static_cast<WORD>(fields.tm_mon + 1);
    t.wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    t.wDay = static_cast<WORD>(fields.tm_mday);
    t.wHour = static_cast<WORD>(fields.tm_hour);
    t.wMinute = static_cast<WORD>(fields.tm_min);
    // A leap second is shown as the last second of its minute, as Windows never has second 60.
    t.wSecond = static_cast<WORD>(fields.tm_sec > 59 ? 59 : fields.tm_sec);
    t.wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

void ReadClock(SYSTEMTIME* out, bool local) {
    if (!out)
        return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm fields;
    if (local)
        localtime_r(&now.tv_sec, &fields);
    else
        gmtime_r(&now.tv_sec, &fields);
    FromBrokenDown(fields, now.tv_nsec, *out);
}

// The user's default locale: English (United States).
const wchar_t* const dayNames[7] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                    L"Thursday", L"Friday", L"Saturday"};
const wchar_t* const monthNames[12] = {L"January",   L"February", L"March",    L"April",
                                       L"May",       L"June",     L"July",     L"August",
                                       L"September", L"October",  L"November", L"December"};

bool LocaleKnown(LCID locale) {
    return locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_INVARIANT ||
           locale == LOCALE_NEUTRAL || locale == 0x0409u;
}

void AppendNumber(std::wstring& out, unsigned value, std::size_t digits) {
    std::wstring text = std::to_wstring(value);
    if (text.size() < digits)
        out.append(digits - text.size(), L'0');
    out += text;
}

enum class Picture { Date, Time };

// Expands a picture. Runs of a letter that the picture kind knows become the field; the other
// characters, and text in single quotes, are copied.
std::wstring Expand(const wchar_t* picture, Picture kind, const SYSTEMTIME& t, bool force24Hour) {
    std::wstring out;
    for (const wchar_t* p = picture; *p;) {
        wchar_t c = *p;
        if (c == L'\'') {
            ++p;
            while (*p) {
                if (*p == L'\'') {
                    if (p[1] != L'\'') {
                        ++p;
                        break;
                    }
                    ++p; // '' inside quotes is one quote
                }
                out.push_back(*p++);
            }
            continue;
        }
        bool field = kind == Picture::Date ? (c == L'd' || c == L'M' || c == L'y' || c == L'g')
                                           : (c == L'h' || c == L'H' || c == L'm' || c == L's' || c == L't');
        if (!field) {
            out.push_back(c);
            ++p;
            continue;
        }
        std::size_t run = 0;
        while (p[run] == c)
            ++run;
        p += run;
        switch (c) {
        case L'd':
            if (run <= 2) {
                AppendNumber(out, t.wDay, run);
            } else {
                unsigned weekday = static_cast<unsigned>((DaysSince1601(t.wYear, t.wMonth, t.wDay) + 1) % 7);
                out += run == 3 ? std::wstring(dayNames[weekday], 3) : dayNames[weekday];
            }
            break;
        case L'M':
            if (run <= 2)
                AppendNumber(out, t.wMonth, run);
            else
                out += run == 3 ? std::wstring(monthNames[t.wMonth - 1], 3) : monthNames[t.wMonth - 1];
            break;
        case L'y':
            if (run <= 2)
                AppendNumber(out, t.wYear % 100u, 2);
            else
                AppendNumber(out, t.wYear, 1);
            break;
        case L'g':
            out += L"AD";
            break;
        case L'h': {
            unsigned hour = t.wHour;
            if (!force24Hour) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            AppendNumber(out, hour, run >= 2 ? 2 : 1);
            break;
        }
        case L'H':
            AppendNumber(out, t.wHour, run >= 2 ? 2 : 1);
            break;
        case L'm':
            AppendNumber(out, t.wMinute, run >= 2 ? 2 : 1);
            break;
        case L's':
            AppendNumber(out, t.wSecond, run >= 2 ? 2 : 1);
            break;
        case L't':
            out += t.wHour < 12 ? (run == 1 ? L"A" : L"AM") : (run == 1 ? L"P" : L"PM");
            break;
        }
    }
    return out;
}

int Fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// The steps both formatting calls share once the time is known to be valid.
int Deliver(const std::wstring& text, LPWSTR output, int outputSize) {
    std::size_t needed = text.size() + 1;
    if (outputSize == 0)
        return static_cast<int>(needed);
    if (needed > static_cast<std::size_t>(outputSize))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    text.copy(output, text.size());
    output[text.size()] = L'\0';
    return static_cast<int>(needed);
}

bool OutputValid(LCID locale, LPWSTR output, int outputSize) {
    return LocaleKnown(locale) && outputSize >= 0 && (outputSize == 0 || output);
}

} // namespace

void WINAPI GetLocalTime(LPSYSTEMTIME time) {
    ReadClock(time, true);
}

void WINAPI GetSystemTime(LPSYSTEMTIME time) {
    ReadClock(time, false);
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
    ULONGLONG units;
    if (!systemTime || !fileTime || !ToUnits(*systemTime, units)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    fileTime->dwLowDateTime = static_cast<DWORD>(units);
    fileTime->dwHighDateTime = static_cast<DWORD>(units >> 32);
    return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    if (!fileTime || !systemTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG units = (static_cast<ULONGLONG>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    if (units > largestFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FromUnits(units, *systemTime);
    return TRUE;
}

int WINAPI GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR output,
                          int outputSize) {
    if (!OutputValid(locale, output, outputSize))
        return Fail(ERROR_INVALID_PARAMETER);
    if (picture ? flags != 0
                : (flags & ~(DATE_SHORTDATE | DATE_LONGDATE)) || flags == (DATE_SHORTDATE | DATE_LONGDATE))
        return Fail(ERROR_INVALID_FLAGS);
    if (!picture)
        picture = flags == DATE_LONGDATE ? L"dddd, MMMM d, yyyy" : L"M/d/yyyy";
    SYSTEMTIME t;
    if (date) {
        // Only the date fields count; the time of day is not looked at.
        t = *date;
        t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = 0;
        ULONGLONG units;
        if (!ToUnits(t, units))
            return Fail(ERROR_INVALID_PARAMETER);
    } else {
        GetLocalTime(&t);
    }
    return Deliver(Expand(picture, Picture::Date, t, false), output, outputSize);
}

int WINAPI GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR output,
                          int outputSize) {
    if (!OutputValid(locale, output, outputSize))
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags & ~TIME_FORCE24HOURFORMAT)
        return Fail(ERROR_INVALID_FLAGS);
    if (!picture)
        picture = L"h:mm:ss tt";
    SYSTEMTIME t;
    if (time) {
        // Only the time of day counts; the date fields are not looked at.
        t = *time;
        if (!TimeValid(t))
            return Fail(ERROR_INVALID_PARAMETER);
    } else {
        GetLocalTime(&t);
    }
    return Deliver(Expand(picture, Picture::Time, t, (flags & TIME_FORCE24HOURFORMAT) != 0), output,
                   outputSize);
}

void _ftime(struct _timeb* now) {
    if (!now)
        return;
    struct timespec clock;
    clock_gettime(CLOCK_REALTIME, &clock);
    struct tm fields;
    tzset(); // the zone's standard offset below, as the C runtime reads TZ each time
    localtime_r(&clock.tv_sec, &fields);
    now->time = clock.tv_sec;
    now->millitm = static_cast<unsigned short>(clock.tv_nsec / 1000000);
    now->timezone = static_cast<short>(::timezone / 60);
    now->dstflag = static_cast<short>(fields.tm_isdst > 0 ? 1 : 0);
}
