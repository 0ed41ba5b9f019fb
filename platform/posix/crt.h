// Stand-in: the wide file calls of the Windows C runtime that the code makes, under the runtime's
// own names, so that the same code compiles on both builds. The streams are the C library's
// FILE*; the opens take part in the share modes of the file handles.
#pragma once

#include "platform/posix/types.h"

#include <cstdio>

// Sharing flags of _wfsopen (share.h): what others may do while the stream is open.
#define _SH_DENYRW 0x10 // others may neither read nor write
#define _SH_DENYWR 0x20 // others may read
#define _SH_DENYRD 0x30 // others may write
#define _SH_DENYNO 0x40 // others may read and write

extern "C" {

// Opens a stream with the modes of fopen ("r", "w", "a", each with "+", "b", "t"; text mode does not
// translate line ends here). Others may read and write the file meanwhile, not delete it. Fails
// with a null result and errno: ENOENT for a missing file or folder, EACCES for a folder, a
// read-only file opened for writing or a share conflict, EEXIST, EINVAL.
std::FILE* _wfopen(const wchar_t* filename, const wchar_t* mode);
// As _wfopen, sharing the file with others as shflag says.
std::FILE* _wfsopen(const wchar_t* filename, const wchar_t* mode, int shflag);
// Renames or moves a file or folder; a file may move to another file system (copied, then
// deleted). An existing destination is never replaced (EEXIST); a file that is open somewhere
// without delete sharing is not moved (EACCES). Returns 0, or -1 with errno.
int _wrename(const wchar_t* oldname, const wchar_t* newname);
}
