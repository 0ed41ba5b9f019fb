#include "platform/Utf16.h"

#include <cstdint>

namespace platform {
namespace {

// Writes the low 16 bits of each of the first length units of text to out, the low byte first,
// and returns every unit ORed together: below 0x10000 the bytes are the text's UTF-16LE. out and
// text never overlap, which lets the compiler widen the loop.
std::uint32_t WriteUnits(unsigned char* __restrict out, const wchar_t* __restrict text, std::size_t length) {
    std::uint32_t all = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto value = static_cast<std::uint32_t>(text[i]);
        all |= value;
        out[2 * i] = static_cast<unsigned char>(value);
        out[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    return all;
}

} // namespace

void AppendUtf16LE(std::string& out, const wchar_t* text, std::size_t length) {
    const std::size_t start = out.size();
    // Most texts lie wholly in the Basic Multilingual Plane, one unit per character, and are
    // written in one pass; a text with a character beyond it is written again with surrogate pairs.
    out.resize(start + length * 2);
    if (WriteUnits(reinterpret_cast<unsigned char*>(&out[start]), text, length) < 0x10000)
        return;
    out.resize(start);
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
