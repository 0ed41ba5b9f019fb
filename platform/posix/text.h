// Stand-in: kernel32's UTF-8 converters. Only CP_UTF8 is known; another code page fails with
// ERROR_INVALID_PARAMETER. wchar_t is 32 bits here: the wide side is read as UTF-32 in which a
// surrogate pair also counts as one code point, and MultiByteToWideChar writes one unit per code
// point. Without the *_ERR_INVALID_CHARS flag every malformed unit or byte sequence becomes U+FFFD
// and the conversion still succeeds, as on Windows.
#pragma once

#include "platform/posix/types.h"

#define CP_UTF8 65001u

#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u

#define ERROR_INVALID_FLAGS 1004L

// Sizes count units of the output (bytes for the narrow side). A negative source length means "up to
// and including the terminating NUL"; an output size of 0 asks for the size only. Too small an
// output gives 0 with ERROR_INSUFFICIENT_BUFFER after the whole characters that fit were written.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR output,
                               int outputSize);
// defaultChar and usedDefaultChar must be null for CP_UTF8.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR output,
                               int outputSize, LPCSTR defaultChar, LPBOOL usedDefaultChar);
