// Path functions for the logging library. They write no messages and report only a bool; the
// editing functions work in a buffer of 260 UTF-16 units and refuse a longer path unchanged.
#pragma once

#include <string>

namespace PathUtils {

bool FileExists(const std::wstring& path);
bool Append(std::wstring& base, const std::wstring& more);
bool RemoveExtension(std::wstring& path);
bool AddExtension(std::wstring& path, const std::wstring& extension);
bool RenameExtension(std::wstring& path, const std::wstring& extension);
bool RemoveFileSpec(std::wstring& path);
bool GetExtension(const std::wstring& path, std::wstring& extension);
bool GetFileName(const std::wstring& path, std::wstring& name);
// Copies source's bytes to destination, which must not exist yet: an existing file is never
// overwritten, so no older file's tail can survive behind a copy.
bool CopyFileContents(const std::wstring& source, const std::wstring& destination);

} // namespace PathUtils
