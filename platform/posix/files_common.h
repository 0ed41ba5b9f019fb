// Stand-in: what the file calls and the C runtime's file calls share: Windows' codes for a refused
// path, the attribute word of an entry, and opening a file the way CreateFileW does.
#pragma once

#include "platform/posix/types.h"

#include <string>
#include <sys/stat.h>

namespace standin {

// Windows' code for a kernel path refused with errno: a missing entry gives ERROR_FILE_NOT_FOUND
// when its folder exists and ERROR_PATH_NOT_FOUND when the folder is missing too; a path that goes
// through a file gives ERROR_PATH_NOT_FOUND (ERROR_INVALID_NAME when only a trailing separator
// follows the file); anything else maps from errno.
DWORD PathError(const std::string& path, int error);

// Whether a mode counts as read-only: nobody has write permission.
bool IsReadOnlyMode(mode_t mode);

// The marks kept in the entry's user.DOSATTRIB, written as "0x" and hex digits; whatever follows
// the digits (other writers append binary data) is ignored. A file keeps its hidden, system and
// archive marks there (its read-only mark is the absence of write permission), a folder its
// read-only mark too (its permissions stay as they are: Windows does not let that mark keep files
// out of a folder). A file without the attribute is an archive, as every new file is on Windows.
//
// The stored bits, or INVALID_FILE_ATTRIBUTES when the entry has no (readable) attribute.
DWORD ReadDosAttributes(const std::string& path);
// Stores those bits, also none at all ("0x0"), so that an explicit word is kept exactly; returns 0
// or an errno value.
int WriteDosAttributes(const std::string& path, DWORD bits);
int WriteDosAttributes(int fd, DWORD bits);

// The attribute word of the entry at path whose status is st.
DWORD AttributesOf(const std::string& path, const struct stat& st);

// How to open a file, in CreateFileW's terms (access is GENERIC_READ and/or GENERIC_WRITE).
struct OpenRequest {
    DWORD access = 0;
    DWORD share = 0;
    DWORD disposition = 0;
    DWORD flagsAndAttributes = 0;
    bool append = false;
};

struct OpenOutcome {
    int fd = -1;          // the descriptor, open for reading whenever that is permitted
    DWORD error = 0;      // Windows' code when fd is -1
    bool existed = false; // whether the file was there before
};

// Opens or creates a file as CreateFileW does, with its checks in its order: a folder or a read-only
// file opened for writing is refused, share modes are checked against every other open, and a file
// is truncated only once the share check has passed.
OpenOutcome OpenLikeWindows(const std::string& path, const OpenRequest& request);

// Checks that the file at path may be deleted or renamed as far as other opens are concerned: true
// when no open denies delete sharing. While the descriptor in *hold is open (-1 when the file could
// not be opened to check), others opening the file without delete sharing are refused.
bool MayDelete(const std::string& path, int* hold);

} // namespace standin
