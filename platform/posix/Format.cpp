// Linux body of the Windows-dialect bounded print: the format is rewritten for the C library, then
// handed to vswprintf or vsnprintf.
#include "platform/Format.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace platform {
namespace {

template <typename Char> bool IsFlagOrWidth(Char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '.' || c == '*' || (c >= '0' && c <= '9');
}

// Rewrites one conversion (from % to its letter) at a time. Wide is the width of the format itself: there %s
// and %c take that width, %S and %C the other one. A single 'l' in front of d, i, u, x, X or o means
// 32 bits on Windows, so it is dropped; %I64 becomes %ll, %I32 nothing.
template <typename Char> void Translate(const Char* format, bool wide, std::basic_string<Char>& out) {
    const Char* p = format;
    while (*p) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        out.push_back(*p++);
        if (*p == '%') {
            out.push_back(*p++);
            continue;
        }
        // Flags, width and precision pass unchanged.
        while (IsFlagOrWidth(*p))
            out.push_back(*p++);
        // Length modifier.
        enum { None, Short, Long, LongLong, Other } length = None;
        std::basic_string<Char> other;
        if (*p == 'h') {
            ++p;
            if (*p == 'h') {
                ++p;
                other = {'h', 'h'};
                length = Other;
            } else {
                length = Short;
            }
        } else if (*p == 'l') {
            ++p;
            if (*p == 'l') {
                ++p;
                length = LongLong;
            } else {
                length = Long;
            }
        } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
            p += 3;
            length = LongLong;
        } else if (*p == 'I' && p[1] == '3' && p[2] == '2') {
            p += 3;
        } else if (*p == 'z' || *p == 'j' || *p == 't' || *p == 'L' || *p == 'w') {
            other.push_back(*p == 'w' ? 'l' : *p);
            ++p;
            length = Other;
        }
        Char conversion = *p;
        if (!conversion)
            break;
        ++p;
        switch (conversion) {
        case 's':
        case 'c':
        case 'S':
        case 'C': {
            bool upper = conversion == 'S' || conversion == 'C';
            bool argWide = length == Long || (length == Other && other == std::basic_string<Char>(1, 'l'))
                               ? true
                           : length == Short ? false
                                             : (wide != upper);
            if (argWide)
                out.push_back('l');
            out.push_back(upper ? Char(conversion + ('a' - 'A')) : conversion);
            break;
        }
        default:
            if (length == Short)
                out.push_back('h');
            else if (length == LongLong)
                out.append({'l', 'l'});
            else if (length == Long && !(conversion == 'd' || conversion == 'i' || conversion == 'u' ||
                                         conversion == 'x' || conversion == 'X' || conversion == 'o'))
                out.push_back('l');
            else if (length == Other)
                out.append(other);
            out.push_back(conversion);
            break;
        }
    }
}

// The translated format, in storage that each thread keeps, so that a format is translated
// without an allocation once the storage has grown to its length (a log record formats one).
template <typename Char> const Char* Translated(const Char* format, bool wide) {
    thread_local std::basic_string<Char> out;
    out.clear();
    Translate(format, wide, out);
    return out.c_str();
}

} // namespace

int FormatV(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args) {
    if (count == 0)
        return -1;
    const wchar_t* translated = Translated(format, true);
    va_list copy;
    va_copy(copy, args);
    int written = std::vswprintf(buffer, count, translated, copy);
    va_end(copy);
    buffer[count - 1] = L'\0';
    if (written >= 0)
        return written;
    // vswprintf gives -1 both for a text that does not fit and for an error. Measure the whole
    // text in a stream to tell them apart; a cut text keeps what fitted.
    va_copy(copy, args);
    // "e": closed on exec, like every descriptor of the stand-in.
    std::FILE* sink = std::fopen("/dev/null", "we");
    int needed = sink ? std::vfwprintf(sink, translated, copy) : -1;
    if (sink)
        std::fclose(sink);
    va_end(copy);
    if (needed < 0) {
        buffer[0] = L'\0';
        return -1;
    }
    return static_cast<int>(std::wcslen(buffer));
}

int FormatV(char* buffer, std::size_t count, const char* format, va_list args) {
    if (count == 0)
        return -1;
    const char* translated = Translated(format, false);
    va_list copy;
    va_copy(copy, args);
    int written = std::vsnprintf(buffer, count, translated, copy);
    va_end(copy);
    if (written < 0) {
        buffer[0] = '\0';
        return -1;
    }
    if (static_cast<std::size_t>(written) >= count)
        return static_cast<int>(count - 1);
    return written;
}

} // namespace platform
