// The UTF-8 and UTF-16 conversions on arbitrary input: a conversion never fails, a valid text comes
// back unchanged from a round trip, and malformed input turns into U+FFFD, never into anything
// that is not a well-formed text. The silent pair and the StringUtils pair must agree.
#include "fuzz/FuzzSupport.h"
#include "utils/StringUtils.h"
#include "utils/TextConversion.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using fuzzsupport::Check;

namespace {

// The code points of a strictly valid UTF-8 text, or false when any sequence is malformed
// (overlong, a surrogate, beyond U+10FFFF, cut short, a stray continuation byte).
bool DecodeUtf8(const std::string& text, std::vector<char32_t>& points) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t point;
        if (lead < 0x80) {
            points.push_back(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, point = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        points.push_back(point);
        i += length;
    }
    return true;
}

// The code points of a wide text whose units are UTF-16, or false on a lone surrogate.
bool DecodeUtf16(const std::wstring& text, std::vector<char32_t>& points) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = static_cast<char32_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
            static_cast<char32_t>(text[i + 1]) >= 0xDC00 && static_cast<char32_t>(text[i + 1]) <= 0xDFFF) {
            points.push_back(0x10000 + ((unit - 0xD800) << 10) +
                             (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return false;
        } else {
            points.push_back(unit);
        }
    }
    return true;
}

bool ScalarsValid(const std::vector<char32_t>& points) {
    for (char32_t point : points)
        if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
    return true;
}

// The code points of what a converter handed back as wide text (one per unit, or surrogate pairs
// where wchar_t is 16 bits); every one of them must be a Unicode scalar value.
std::vector<char32_t> ScalarsOf(const std::wstring& wide) {
    std::vector<char32_t> points;
    Check(DecodeUtf16(wide, points) && ScalarsValid(points));
    return points;
}

bool HoldsReplacement(const std::vector<char32_t>& points) {
    for (char32_t point : points)
        if (point == 0xFFFD)
            return true;
    return false;
}

void FromUtf8Side(const std::string& text) {
    std::wstring wide = L"previous";
    Check(Utf8ToWide(text, wide));
    std::wstring logged = L"previous";
    Check(StringUtils::FromUtf8(text.c_str(), logged));
    Check(logged == wide);

    std::vector<char32_t> points = ScalarsOf(wide);
    std::vector<char32_t> expected;
    std::string back;
    Check(WideToUtf8(wide, back));
    std::vector<char32_t> reread;
    Check(DecodeUtf8(back, reread));
    if (DecodeUtf8(text, expected)) {
        Check(points == expected);
        Check(back == text);
    } else {
        Check(HoldsReplacement(points));
    }
}

void FromWideSide(const std::wstring& wide) {
    std::string narrow = "previous";
    Check(WideToUtf8(wide, narrow));
    std::string logged = "previous";
    Check(StringUtils::ToUtf8(wide.c_str(), logged));
    Check(logged == narrow);

    std::vector<char32_t> points;
    Check(DecodeUtf8(narrow, points));
    std::vector<char32_t> expected;
    if (DecodeUtf16(wide, expected) && ScalarsValid(expected)) {
        Check(points == expected);
        std::wstring back;
        Check(Utf8ToWide(narrow, back));
        Check(ScalarsOf(back) == expected);
    } else {
        Check(HoldsReplacement(points));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes as UTF-8, up to the first NUL (both converters stop there).
    std::string text(reinterpret_cast<const char*>(data), size);
    FromUtf8Side(text.substr(0, text.find('\0')));

    // The bytes as little-endian UTF-16 units, and as 32-bit values where wchar_t holds them.
    std::wstring units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    FromWideSide(units);
    if (sizeof(wchar_t) == 4) {
        std::wstring values;
        for (std::size_t i = 0; i + 3 < size; i += 4) {
            std::uint32_t value = (static_cast<std::uint32_t>(data[i]) | (data[i + 1] << 8) |
                                   (data[i + 2] << 16) | (static_cast<std::uint32_t>(data[i + 3]) << 24)) &
                                  0x7FFFFFFF;
            if (value == 0)
                break;
            values.push_back(static_cast<wchar_t>(value));
        }
        FromWideSide(values);
    }
    return 0;
}
