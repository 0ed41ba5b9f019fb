// UTF-16 <-> UTF-8 without any message, for the logging library. Each malformed sequence becomes
// U+FFFD. Both read the source up to its first NUL and replace the output only on success.
#pragma once

#include <string>

bool WideToUtf8(const std::wstring& source, std::string& output);
bool Utf8ToWide(const std::string& source, std::wstring& output);
