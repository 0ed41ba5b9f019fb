// Stand-in: how a Windows path reaches the kernel. Wide text becomes UTF-8 (a surrogate pair
// becomes its code point, any malformed unit U+FFFD) and every '\' becomes '/'.
#pragma once

#include <string>

namespace standin {

std::string ToKernelPath(const wchar_t* path);
// A name as the kernel gives it, back as wide text (invalid UTF-8 bytes become U+FFFD).
std::wstring FromKernelName(const char* name);

} // namespace standin
