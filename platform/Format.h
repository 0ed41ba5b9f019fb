// Bounded formatted print in the Windows dialect, for narrow and wide formats.
// In a wide format %s takes a wide string and in a narrow one a narrow string (%S the other width,
// %hs always narrow, %ls always wide); long (%ld, %lu, %lx) is 32 bits. On Linux the format is
// translated for the C library before it is used.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace platform {

// Formats into buffer, which holds count units including the terminator. A result longer than
// count - 1 units is cut there. The buffer is always terminated (count > 0). Returns the number of
// units in the buffer, or -1 after a formatting error, in which case the buffer is empty.
int FormatV(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args);
int FormatV(char* buffer, std::size_t count, const char* format, va_list args);

int Format(wchar_t* buffer, std::size_t count, const wchar_t* format, ...);
int Format(char* buffer, std::size_t count, const char* format, ...);

} // namespace platform
