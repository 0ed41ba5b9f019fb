// The UTF-16LE bytes of a wide text. On Windows wchar_t already is UTF-16 and this is a copy; on
// Linux wchar_t is 32 bits and each code point above U+FFFF becomes a surrogate pair, while a
// surrogate unit already in the text is kept as it is.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Appends the UTF-16LE bytes of the first length units of text to out.
void AppendUtf16LE(std::string& out, const wchar_t* text, std::size_t length);

inline std::string Utf16LE(const std::wstring& text) {
    std::string out;
    AppendUtf16LE(out, text.data(), text.size());
    return out;
}

} // namespace platform
