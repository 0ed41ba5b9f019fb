// Stand-in: the shlwapi path functions the code uses, with Windows' rules: which '.' starts an
// extension, where a separator is put between two parts, how a root is kept. Both '\' and '/' are
// separators here; a separator that the functions add is a '\', which becomes '/' when the path
// reaches the kernel. The editing functions work in the caller's buffer of MAX_PATH units.
#pragma once

#include "platform/posix/types.h"

// 1 when a file or a folder of that name exists.
BOOL WINAPI PathFileExistsW(LPCWSTR path);
// FILE_ATTRIBUTE_DIRECTORY (0x10) for a folder, FALSE otherwise.
BOOL WINAPI PathIsDirectoryW(LPCWSTR path);

// Joins more to path with one separator between them and removes "." and ".." components.
// A more that starts with one separator is taken as relative to path; a more with two leading
// separators or a drive ("D:") replaces path. Fails, leaving path empty, when the joined text would
// take MAX_PATH units or more.
BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more);

// The extension is the text from the last '.' of the last component, provided no blank follows that
// '.'; PathFindExtensionW points at it, or at the terminating NUL when there is none.
LPWSTR WINAPI PathFindExtensionW(LPCWSTR path);
void WINAPI PathRemoveExtensionW(LPWSTR path);
// Fails when the path already has an extension or the result would not fit in MAX_PATH units;
// a null extension adds ".exe".
BOOL WINAPI PathAddExtensionW(LPWSTR path, LPCWSTR extension);
// Replaces the extension, or appends when there is none; fails when the result would not fit.
BOOL WINAPI PathRenameExtensionW(LPWSTR path, LPCWSTR extension);

// Removes the last component and the separator before it, keeping a root ("C:\", "\", "\\server").
// FALSE when nothing was removed.
BOOL WINAPI PathRemoveFileSpecW(LPWSTR path);
// The last component; for a path that ends in a separator, the component before it.
LPWSTR WINAPI PathFindFileNameW(LPCWSTR path);
