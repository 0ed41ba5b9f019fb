// Stand-in: kernel32's clock, its two time representations and the date and time texts by picture,
// and the C runtime's time with milliseconds. There is no time-zone conversion between SYSTEMTIME
// and FILETIME, as on Windows. The user's default locale is English (United States) with the
// Gregorian calendar.
#pragma once

#include "platform/posix/types.h"

#include <time.h>
#include <wchar.h>

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; // 0 is Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// 100-nanosecond units since 1601-01-01 00:00; the file calls use it for their time stamps too.
#ifndef _FILETIME_
#define _FILETIME_
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
#endif

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef DWORD LCID;

#define LOCALE_NEUTRAL 0x0000u
#define LOCALE_INVARIANT 0x007Fu
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u

#define DATE_SHORTDATE 0x00000001u
#define DATE_LONGDATE 0x00000002u
#define TIME_FORCE24HOURFORMAT 0x00000008u

void WINAPI GetLocalTime(LPSYSTEMTIME time);
void WINAPI GetSystemTime(LPSYSTEMTIME time);

// Both validate as Windows does (years 1601 on, real calendar days, hours 0-23, ...) and fail
// with ERROR_INVALID_PARAMETER; wDayOfWeek is ignored on the way in and computed on the way out.
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);

// Pictures: d dd ddd dddd, M MM MMM MMMM, y yy yyyy, g for the date; h hh (12-hour clock unless
// TIME_FORCE24HOURFORMAT), H HH, m mm, s ss, t tt for the time; text in single quotes is literal
// ('' is a quote), other characters are copied. Flags: 0 for the date (DATE_SHORTDATE or
// DATE_LONGDATE with a null picture), 0 or TIME_FORCE24HOURFORMAT for the time; others fail with
// ERROR_INVALID_FLAGS. A null time means now. The result counts the terminating NUL; an output
// size of 0 asks for that count.
int WINAPI GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR output,
                          int outputSize);
int WINAPI GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR output,
                          int outputSize);

// The C runtime's current time with milliseconds (<sys/timeb.h> on Windows).
struct _timeb {
    time_t time;            // seconds since 1970-01-01 00:00 UTC
    unsigned short millitm; // 0-999
    short timezone;         // minutes west of UTC, standard time
    short dstflag;          // non-zero while daylight-saving time is in force
};
void _ftime(struct _timeb* now);
