#include "platform/posix/kernelpath.h"

namespace standin {
void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

unsigned CodePointAt(const wchar_t*& p) {
    unsigned cp = static_cast<unsigned>(*p);
    if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<unsigned>(p[1]) - 0xDC00);
        ++p;
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = 0xFFFD;
    }
    return cp;
}

std::string Utf8FromWide(const wchar_t* text) {
    std::string out;
    for (const wchar_t* p = text; p && *p; ++p)
        AppendUtf8(out, CodePointAt(p));
    return out;
}

namespace {

bool IsSeparator(wchar_t ch) {
    return ch == L'\\' || ch == L'/';
}

// How many units of the component [begin, end) stay; last tells whether a separator follows it.
std::size_t KeptLength(const wchar_t* begin, const wchar_t* end, bool last) {
    std::size_t length = static_cast<std::size_t>(end - begin);
    bool dotsOnly = true;
    for (const wchar_t* p = begin; p < end; ++p)
        dotsOnly = dotsOnly && *p == L'.';
    if (length == 0 || dotsOnly)
        return length;
    if (last) {
        while (length > 0 && (begin[length - 1] == L'.' || begin[length - 1] == L' '))
            --length;
        return length;
    }
    if (begin[length - 1] == L'.' && begin[length - 2] != L'.')
        --length;
    return length;
}

} // namespace

std::string ToKernelPath(const wchar_t* path) {
    std::string out;
    const wchar_t* p = path;
    while (p && *p) {
        const wchar_t* end = p;
        while (*end && !IsSeparator(*end))
            ++end;
        const wchar_t* kept = p + KeptLength(p, end, *end == L'\0');
        for (; p < kept; ++p)
            AppendUtf8(out, CodePointAt(p));
        p = end;
        if (*p) {
            out.push_back('/');
            ++p;
        }
    }
    return out;
}

std::wstring FromKernelName(const char* name) {
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    while (p && *p) {
        unsigned cp = *p;
        int extra = cp < 0x80 ? 0 : (cp >> 5) == 0x6 ? 1 : (cp >> 4) == 0xE ? 2 : (cp >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        cp &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
        int i = 1;
        for (; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        bool overlong =
            (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (i <= extra || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            p += i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        p += extra + 1;
    }
    return out;
}

} // namespace standin
