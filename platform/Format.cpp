/*
 * Variadic front ends that pack their arguments into a va_list and leave cutting, termination and
 * the returned count to the FormatV of the same width.
 */
#include "platform/Format.h"

namespace platform {

int Format(wchar_t* buffer, std::size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = FormatV(buffer, count, format, args);
    va_end(args);
    return result;
}

int Format(char* buffer, std::size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = FormatV(buffer, count, format, args);
    va_end(args);
    return result;
}

} // namespace platform
