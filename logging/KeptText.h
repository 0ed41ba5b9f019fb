// UTF-8 <-> UTF-16 for the record path: the conversions of Utf8ToWide and WideToUtf8 (CP_UTF8,
// flags 0, every malformed sequence becomes U+FFFD), made into storage that the caller keeps from
// record to record, so that a record in the steady state allocates nothing. A text that cannot be
// converted leaves the output empty.
#pragma once

#include "platform/win32.h"

#include <string>

namespace tamsk {

inline void Utf8IntoWide(const char* source, std::wstring& output) {
    output.clear();
    int size = MultiByteToWideChar(CP_UTF8, 0, source, -1, nullptr, 0); // terminator included
    if (size <= 1)
        return;
    output.resize(static_cast<std::size_t>(size));
    if (MultiByteToWideChar(CP_UTF8, 0, source, -1, &output[0], size) != size) {
        output.clear();
        return;
    }
    output.resize(static_cast<std::size_t>(size) - 1);
}

inline void WideIntoUtf8(const std::wstring& source, std::string& output) {
    output.clear();
    int size = WideCharToMultiByte(CP_UTF8, 0, source.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return;
    output.resize(static_cast<std::size_t>(size));
    if (WideCharToMultiByte(CP_UTF8, 0, source.c_str(), -1, &output[0], size, nullptr, nullptr) != size) {
        output.clear();
        return;
    }
    output.resize(static_cast<std::size_t>(size) - 1);
}

} // namespace tamsk
