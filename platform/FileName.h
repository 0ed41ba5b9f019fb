// The narrow name under which a library that opens files by a UTF-8 name of its own (SQLite)
// finds the file that a Windows path names. On Windows such a library turns the UTF-8 back into
// the wide path, and the system takes both separators, so the name is the path's UTF-8 text as it
// is. On Linux the library hands the name straight to the kernel, which takes a '\' as part of a
// name, so the name is the form in which the stand-in hands that path to the kernel.
#pragma once

#include <string>

namespace platform {

// utf8Path: a Windows path as UTF-8.
std::string Utf8FileName(const std::string& utf8Path);

} // namespace platform
