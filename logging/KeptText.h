// UTF-8 <-> UTF-16 for the record path: the conversions of Utf8ToWide and WideToUtf8 (CP_UTF8,
// flags 0, every malformed sequence becomes U+FFFD), made into storage that the caller keeps from
// record to record, so that a record in the steady state allocates nothing. A text that cannot be
// converted leaves the output empty.
#pragma once

#include "platform/win32.h"

#include <climits>
#include <cstring>
#include <string>

namespace tamsk {

inline void Utf8IntoWide(const char* source, std::wstring& output) {
    // One pass: n bytes of UTF-8 never make more than n UTF-16 units (a malformed byte makes at most
    // one U+FFFD), so room for the bytes and the terminator is always enough. The storage keeps
    // its size from the last text, so that only growth is filled before the conversion.
    const std::size_t bytes = std::strlen(source);
    if (bytes == 0 || bytes >= static_cast<std::size_t>(INT_MAX)) {
        output.clear();
        return;
    }
    if (output.size() < bytes + 1)
        output.resize(bytes + 1);
    const int made = MultiByteToWideChar(CP_UTF8, 0, source, -1, &output[0], static_cast<int>(output.size()));
    output.resize(made > 1 ? static_cast<std::size_t>(made) - 1 : 0);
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
