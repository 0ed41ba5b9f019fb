// Stand-in: how a Windows path reaches the kernel. Wide text becomes UTF-8 (a surrogate pair
// becomes its code point, any malformed unit U+FFFD) and every '\' becomes '/'. Names lose what
// Windows drops from them: the last component its trailing dots and blanks ("dir." and "dir " name
// "dir"), any earlier component one trailing dot when only one is there ("dir.\f" is "dir\f");
// a component of dots only ("." or "..") stays as it is.
#pragma once

#include <string>

namespace standin {

std::string ToKernelPath(const wchar_t* path);
// UTF-8 of a wide text as the C library takes it (surrogate pairs joined, malformed units U+FFFD);
// unlike a kernel path, backslashes stay.
std::string Utf8FromWide(const wchar_t* text);
// The code point of the unit at *p, joining a surrogate pair (p then moves to its second unit);
// a lone surrogate or a value beyond U+10FFFF gives U+FFFD.
unsigned CodePointAt(const wchar_t*& p);
void AppendUtf8(std::string& out, unsigned codePoint);
// A name as the kernel gives it, back as wide text (invalid UTF-8 bytes become U+FFFD).
std::wstring FromKernelName(const char* name);

} // namespace standin
