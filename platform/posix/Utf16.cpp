#include "platform/Utf16.h"

namespace platform {

void AppendUtf16LE(std::string& out, const wchar_t* text, std::size_t length) {
    const std::size_t start = out.size();
    // Most texts lie wholly in the Basic Multilingual Plane, one unit per character: found in one
    // pass, they are written in a second that the compiler can widen.
    bool basic = true;
    for (std::size_t i = 0; i < length; ++i)
        basic &= static_cast<unsigned>(text[i]) < 0x10000;
    if (basic) {
        out.resize(start + length * 2);
        char* at = &out[start];
        for (std::size_t i = 0; i < length; ++i) {
            const auto value = static_cast<unsigned>(text[i]);
            at[2 * i] = static_cast<char>(value & 0xFF);
            at[2 * i + 1] = static_cast<char>(value >> 8);
        }
        return;
    }
    out.reserve(start + length * 4);
    auto unit = [&out](unsigned value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>((value >> 8) & 0xFF));
    };
    for (std::size_t i = 0; i < length; ++i) {
        unsigned cp = static_cast<unsigned>(text[i]);
        if (cp > 0x10FFFF) {
            unit(0xFFFD);
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
}

} // namespace platform
