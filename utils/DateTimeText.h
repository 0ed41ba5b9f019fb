// Local date and date-and-time texts, used to name rotated log copies. Dates read "yyyy-M-d"
// (month and day without leading zeros), times "hh-mm-ss" on the 24-hour clock.
#pragma once

#include "platform/win32.h"

#include <string>

// out = the local date of today moved by dayOffset days (-24,855 to 24,855).
bool DateText(std::wstring& out, int dayOffset);
// out = the local date and time of now, joined by one blank: 2020-12-25 14-03-07.
bool DateTimeStamp(std::wstring& out);

// The same texts for one given reading of the local wall clock. The two functions above read the
// clock once and hand the reading on; these let fixed dates be checked.
bool DateTextAt(const SYSTEMTIME& now, std::wstring& out, int dayOffset);
bool DateTimeStampAt(const SYSTEMTIME& now, std::wstring& out);
