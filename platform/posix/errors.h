// Stand-in: the thread's last-error code, with Windows' codes, mapped once from errno.
#pragma once

#include "platform/posix/types.h"

#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_DIRECTORY 267L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_TIMEOUT 1460L
#define ERROR_CANCELLED 1223L

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);

namespace standin {

// Codes that Windows leaves to applications have bit 29 set; an errno without a Windows
// counterpart becomes this base plus its own number (ECHILD, 10, gives 0x2000000A, printed as
// 536870922), so that no system code is claimed for it and a log still tells which errno it was.
constexpr DWORD errnoCodeBase = 0x20000000u;

// The Windows code for an errno value (ENOENT gives 2, EACCES 5, EEXIST 80, ...), else
// errnoCodeBase + errno.
DWORD ErrorFromErrno(int error);

// Sets the thread's last error from errno; returns the code set.
DWORD SetLastErrorFromErrno();

} // namespace standin
