#include "platform/Format.h"

#include <stdio.h>
#include <wchar.h>

namespace platform {

// The C runtime's _vsnwprintf and _vsnprintf already speak the Windows dialect. They return -1
// both when the text was cut and after an error; the counting variants tell the two apart.
int FormatV(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args) {
    if (count == 0)
        return -1;
    va_list copy;
    va_copy(copy, args);
    int written = _vsnwprintf(buffer, count - 1, format, copy);
    va_end(copy);
    buffer[count - 1] = L'\0';
    if (written >= 0)
        return written;
    va_copy(copy, args);
    int needed = _vscwprintf(format, copy);
    va_end(copy);
    if (needed < 0) {
        buffer[0] = L'\0';
        return -1;
    }
    return static_cast<int>(count - 1);
}

int FormatV(char* buffer, std::size_t count, const char* format, va_list args) {
    if (count == 0)
        return -1;
    va_list copy;
    va_copy(copy, args);
    int written = _vsnprintf(buffer, count - 1, format, copy);
    va_end(copy);
    buffer[count - 1] = '\0';
    if (written >= 0)
        return written;
    va_copy(copy, args);
    int needed = _vscprintf(format, copy);
    va_end(copy);
    if (needed < 0) {
        buffer[0] = '\0';
        return -1;
    }
    return static_cast<int>(count - 1);
}

} // namespace platform
