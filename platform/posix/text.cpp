/*
 * Converts text between UTF-8 and wide strings, one wide unit per decoded code point, reporting
 * failure as 0 with the last error set. Both directions check arguments, then flags, and loop over
 * the source: decode one code point, then write it, or only count it when outputSize is 0. The
 * decoders don't fail by themselves; they mark malformed input and supply U+FFFD, and the public
 * function decides from its flags whether to stop or keep the replacement.
 */
#include "platform/posix/text.h"

#include "platform/posix/errors.h"

#include <cstring>
#include <cwchar>

namespace {

constexpr unsigned replacementCharacter = 0xFFFD;

struct Decoded {
    unsigned codePoint;
    // The conversion loops advance by this amount, so a value of 0 would keep them from ending.
    std::size_t used; // units of the source taken by this code point, at least 1
    bool malformed;
};

// One code point from UTF-8. A malformed sequence gives U+FFFD and takes its longest valid-looking
// start: a lead byte with the continuation bytes that fitted. A continuation byte outside the range
// its lead byte allows (overlong forms, surrogates, beyond U+10FFFF) is taken together with the lead,
// which matches the number of U+FFFD that Windows' converter produces for such runs.
Decoded DecodeUtf8(const unsigned char* p, const unsigned char* end) {
    unsigned lead = *p;
    if (lead < 0x80)
        return {lead, 1, false};
    std::size_t needed;
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Stray continuation bytes, C0 and C1 (which could only begin overlong forms) and F5
        // upwards cannot start a sequence.
        return {replacementCharacter, 1, true};
    }
    if (p + 1 == end || (p[1] & 0xC0) != 0x80)
        return {replacementCharacter, 1, true};
    // E0 80 stops here: 80 is a continuation byte but lies below A0, so one U+FFFD covers both
    // bytes.
    if (p[1] < low || p[1] > high)
        return {replacementCharacter, 2, true};
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuation bytes.
    // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    unsigned codePoint = lead & (0x3F >> needed);
    for (std::size_t i = 1; i <= needed; ++i) {
        // Here i is the number of bytes accepted so far, so E2 82 41 gives one U+FFFD for two
        // bytes and 41 is decoded next by itself.
        if (p + i == end || (p[i] & 0xC0) != 0x80)
            return {replacementCharacter, i, true};
        codePoint = (codePoint << 6) | (p[i] & 0x3Fu);
    }
    return {codePoint, needed + 1, false};
}

// One code point from a wide text: a unit, or a surrogate pair. A lone surrogate and a value beyond
// U+10FFFF are malformed.
Decoded DecodeWide(const wchar_t* p, const wchar_t* end) {
    // Unsigned, so that a negative wchar_t becomes a huge value and fails the range check below.
    auto unit = static_cast<std::uint32_t>(*p);
    if (unit >= 0xD800 && unit <= 0xDBFF && p + 1 != end) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        auto next = static_cast<std::uint32_t>(p[1]);
        if (next >= 0xDC00 && next <= 0xDFFF)
            return {0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), 2, false};
    }
    if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF)
        return {replacementCharacter, 1, true};
    return {unit, 1, false};
}

// Returns the number of bytes written. Expects a value up to U+10FFFF that is no surrogate, which
// DecodeWide ensures.
int EncodeUtf8(unsigned codePoint, unsigned char (&bytes)[4]) {
    if (codePoint < 0x80) {
        bytes[0] = static_cast<unsigned char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 4;
}

// The checks both directions share, in Windows' order: arguments first, then flags.
bool ArgumentsValid(UINT codePage, const void* source, int sourceLength, const void* output, int outputSize) {
    if (codePage != CP_UTF8 || !source || sourceLength == 0 || outputSize < 0 ||
        (outputSize > 0 && !output)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

int Fail(DWORD code) {
    SetLastError(code);
    return 0;
}

} // namespace

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR output,
                               int outputSize) {
    if (!ArgumentsValid(codePage, source, sourceLength, output, outputSize))
        return 0;
    if (flags & ~MB_ERR_INVALID_CHARS)
        return Fail(ERROR_INVALID_FLAGS);
    // A negative length means null-terminated, and the terminator is converted and counted too:
    // "abc" gives 4 with -1 but 3 with 3, and then no terminator is written.
    std::size_t length = sourceLength < 0 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceLength);
    const auto* p = reinterpret_cast<const unsigned char*>(source);
    const unsigned char* end = p + length;
    std::size_t produced = 0;
    while (p < end) {
        Decoded decoded = DecodeUtf8(p, end);
        if (decoded.malformed && (flags & MB_ERR_INVALID_CHARS))
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        p += decoded.used;
        if (outputSize > 0) {
            // Tested before the write; on failure the units already stored stay in output.
            if (produced == static_cast<std::size_t>(outputSize))
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            output[produced] = static_cast<wchar_t>(decoded.codePoint);
        }
        ++produced;
    }
    return static_cast<int>(produced);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR output,
                               int outputSize, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!ArgumentsValid(codePage, source, sourceLength, output, outputSize))
        return 0;
    if (defaultChar || usedDefaultChar)
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags & ~WC_ERR_INVALID_CHARS)
        return Fail(ERROR_INVALID_FLAGS);
    std::size_t length = sourceLength < 0 ? std::wcslen(source) + 1 : static_cast<std::size_t>(sourceLength);
    const wchar_t* p = source;
    const wchar_t* end = source + length;
    std::size_t produced = 0;
    while (p < end) {
        Decoded decoded = DecodeWide(p, end);
        if (decoded.malformed && (flags & WC_ERR_INVALID_CHARS))
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        p += decoded.used;
        unsigned char bytes[4];
        int count = EncodeUtf8(decoded.codePoint, bytes);
        if (outputSize > 0) {
            // Tests the whole sequence, so output never ends in a partial character: a 3-byte one
            // with 2 bytes left fails.
            if (produced + static_cast<std::size_t>(count) > static_cast<std::size_t>(outputSize))
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(output + produced, bytes, static_cast<std::size_t>(count));
        }
        produced += static_cast<std::size_t>(count);
    }
    return static_cast<int>(produced);
}
