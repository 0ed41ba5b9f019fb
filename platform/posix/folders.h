// Stand-in: environment variables, the temporary folder, special folders by CSIDL number and
// folder creation with all missing parents.
//
// Where Windows asks the user's profile, the stand-in reads the environment:
//   temporary folder            TMP, then TEMP, then TMPDIR, then /tmp/
//   CSIDL_LOCAL_APPDATA         LOCALAPPDATA, then XDG_DATA_HOME, then $HOME/.local/share
//   CSIDL_PROGRAM_FILES         ProgramFiles(x86), then ProgramFiles, then /opt (the folder that
//                               Windows gives a 32-bit process)
//   CSIDL_DRIVES                the computer itself: an item list without a file-system path, so
//                               SHGetPathFromIDListW fails on it and SHGetFolderPathW gives E_INVALIDARG
// Other CSIDL numbers fail with E_INVALIDARG.
#pragma once

#include "platform/posix/types.h"
#include "platform/posix/errors.h"

#include <mutex>
#include <string>

typedef unsigned short USHORT;

#ifndef ERROR_ENVVAR_NOT_FOUND
#define ERROR_ENVVAR_NOT_FOUND 203L
#endif

#ifndef HRESULT_FROM_WIN32
#define HRESULT_FROM_WIN32(code)                                                                             \
    (static_cast<HRESULT>(code) <= 0                                                                         \
         ? static_cast<HRESULT>(code)                                                                        \
         : static_cast<HRESULT>((static_cast<std::uint32_t>(code) & 0x0000FFFFu) | 0x80070000u))
#endif

// Names are matched without regard to ASCII case, as on Windows. A missing variable gives 0 with
// ERROR_ENVVAR_NOT_FOUND; a buffer too small gets nothing and the result is the size needed,
// terminator included; otherwise the length without it.
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// value null removes the variable. An empty name or one holding '=' gives ERROR_INVALID_PARAMETER.
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

// The temporary folder, ending in a separator ('/' is added when the variable has none); a relative
// value is taken from the current folder. The length without the terminator, or the size needed
// (terminator included) when the buffer is too small; 0 with ERROR_FILENAME_EXCED_RANGE when the
// path would reach MAX_PATH units.
DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer);

// Creates path and every missing folder above it. ERROR_SUCCESS; ERROR_ALREADY_EXISTS when
// something (a folder or a file) is already at path; ERROR_PATH_NOT_FOUND when a file stands where
// a folder above it should be; ERROR_BAD_PATHNAME for an empty or relative path. The code is also
// the thread's last error.
int WINAPI SHCreateDirectoryExW(HWND window, LPCWSTR path, const SECURITY_ATTRIBUTES* attributes);

#define CSIDL_DRIVES 0x0011
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// The stand-in's item list holds one item, the folder's path, and is released with CoTaskMemFree.
typedef struct _SHITEMID {
    USHORT cb;
    BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
    SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

// A folder that does not exist fails (SHGetFolderLocation with E_FAIL, SHGetFolderPathW with
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) after writing the path, SHGetSpecialFolderPathW with
// FALSE) unless CSIDL_FLAG_CREATE (or create) makes it or CSIDL_FLAG_DONT_VERIFY is given.
HRESULT WINAPI SHGetFolderLocation(HWND window, int csidl, HANDLE token, DWORD reserved,
                                   PIDLIST_ABSOLUTE* list);
BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);
HRESULT WINAPI SHGetFolderPathW(HWND window, int csidl, HANDLE token, DWORD flags, LPWSTR path);
BOOL WINAPI SHGetSpecialFolderPathW(HWND window, LPWSTR path, int csidl, BOOL create);

namespace standin {

// Held around every read or change of the process environment by the stand-in, so that a child
// started on one thread sees a whole environment while another thread changes it.
std::unique_lock<std::mutex> LockEnvironment();

} // namespace standin
