/*
 * Keeps a last-error code for each thread and translates errno values into such codes. A code
 * stays until SetLastError replaces it, since reading does not clear it.
 */
#include "platform/posix/errors.h"

#include <cerrno>

namespace {
thread_local DWORD lastError = 0;
}

DWORD WINAPI GetLastError() {
    return lastError;
}

void WINAPI SetLastError(DWORD code) {
    lastError = code;
}

namespace standin {

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    // These four share one code, so the caller can no longer tell which errno it was.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EAGAIN:
        return ERROR_SHARING_VIOLATION;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    default:
        // EXDEV (18) has no case above and gives 0x20000012; a negative number gives
        // ERROR_INVALID_FUNCTION.
        return error > 0 ? errnoCodeBase + static_cast<DWORD>(error) : ERROR_INVALID_FUNCTION;
    }
}

DWORD SetLastErrorFromErrno() {
    // Call this straight after the failing call, before another library call can change errno.
    DWORD code = ErrorFromErrno(errno);
    SetLastError(code);
    return code;
}

} // namespace standin
