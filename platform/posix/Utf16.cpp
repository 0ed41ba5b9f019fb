#include "platform/Utf16.h"

namespace platform {

void AppendUtf16LE(std::string& out, const wchar_t* text, std::size_t length) {
    out.reserve(out.size() + length * 2);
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
