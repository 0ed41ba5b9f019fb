// UTF-16 <-> UTF-8 conversion that reports its failures at WARN through the utility message
// route (component "StringUtils"), and the text of a new GUID. A malformed sequence is no failure:
// it becomes U+FFFD. Every conversion reads its source up to the first NUL and, on success,
// replaces the whole output; after a failure the output keeps what it held.
#pragma once

#include <string>

namespace StringUtils {

bool ToUtf8(const wchar_t* text, std::string& output);
// The UTF-8 text, or an empty string when the conversion failed (never a partial text).
std::string ToUtf8(const std::wstring& text);
bool FromUtf8(const char* text, std::wstring& output);
// The UTF-16 text, or an empty string when the conversion failed.
std::wstring FromUtf8(const std::string& text);

// The registry form of a new GUID, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex.
// Always true.
bool NewGuidString(std::wstring& output);

} // namespace StringUtils
