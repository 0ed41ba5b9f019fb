#include "platform/posix/crt.h"

#include "platform/posix/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/files_common.h"
#include "platform/posix/kernelpath.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The C runtime's errno for a Windows code.
int ErrnoFromError(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    default:
        return EINVAL;
    }
}

struct StreamMode {
    bool valid = false;
    standin::OpenRequest request;
    const char* libraryMode = nullptr; // for fdopen, which neither creates nor truncates
};

// "r", "w" or "a", then any of '+', 'b', 't' and the runtime's other letters (which change nothing
// here); "x" after "w" creates a new file only. The ",ccs=" encoding suffix is not supported.
StreamMode ParseMode(const wchar_t* mode) {
    StreamMode parsed;
    if (!mode)
        return parsed;
    wchar_t kind = mode[0];
    if (kind != L'r' && kind != L'w' && kind != L'a')
        return parsed;
    bool update = false, exclusive = false;
    for (const wchar_t* p = mode + 1; *p; ++p) {
        switch (*p) {
        case L'+':
            update = true;
            break;
        case L'x':
            exclusive = true;
            break;
        case L'b':
        case L't':
        case L'c':
        case L'n':
        case L'N':
        case L'S':
        case L'R':
        case L'T':
        case L'D':
        case L' ':
            break;
        default:
            return parsed;
        }
    }
    if (exclusive && kind != L'w')
        return parsed;
    standin::OpenRequest& request = parsed.request;
    request.flagsAndAttributes = FILE_ATTRIBUTE_NORMAL;
    if (kind == L'r') {
        request.access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        request.disposition = OPEN_EXISTING;
        parsed.libraryMode = update ? "r+" : "r";
    } else if (kind == L'w') {
        request.access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        request.disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
        parsed.libraryMode = update ? "w+" : "w";
    } else {
        request.access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        request.disposition = OPEN_ALWAYS;
        request.append = true;
        parsed.libraryMode = update ? "a+" : "a";
    }
    parsed.valid = true;
    return parsed;
}

int Fail(int error) {
    errno = error;
    return -1;
}

// Renames without ever replacing: the kernel's no-replace rename, or where a file system lacks it,
// a new hard link and the removal of the old name; where even links are missing, a plain rename
// after a look at the destination.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) == 0)
        return ::unlink(from.c_str()) == 0 ? 0 : errno;
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK)
        return errno;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int CopyBytes(int from, int to) {
    char block[65536];
    for (;;) {
        ssize_t got = ::read(from, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, block + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
    }
}

// Moves a file to another file system: a new file with the same bytes, permissions, marks and
// times, made durable before the old name goes. The new file is removed again on any failure.
int MoveAcross(const std::string& from, const std::string& to, int source) {
    struct stat st;
    if (::fstat(source, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EXDEV; // a folder cannot be moved to another volume
    int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                        (st.st_mode & 07777) | S_IWUSR);
    if (target < 0)
        return errno;
    if (::lseek(source, 0, SEEK_SET) < 0) {
        int error = errno;
        ::close(target);
        ::unlink(to.c_str());
        return error;
    }
    int error = CopyBytes(source, target);
    if (error == 0) {
        DWORD marks = standin::ReadDosAttributes(from);
        if (marks != INVALID_FILE_ATTRIBUTES)
            standin::WriteDosAttributes(target, marks);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(target, times);
        ::fchmod(target, st.st_mode & 07777);
        if (::fsync(target) != 0)
            error = errno;
    }
    if (::close(target) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::unlink(from.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(to.c_str());
    return error;
}

} // namespace

extern "C" {

std::FILE* _wfsopen(const wchar_t* filename, const wchar_t* mode, int shflag) {
    StreamMode parsed = ParseMode(mode);
    if (!filename || !parsed.valid) {
        errno = EINVAL;
        return nullptr;
    }
    switch (shflag) {
    case _SH_DENYRW:
        parsed.request.share = 0;
        break;
    case _SH_DENYWR:
        parsed.request.share = FILE_SHARE_READ;
        break;
    case _SH_DENYRD:
        parsed.request.share = FILE_SHARE_WRITE;
        break;
    case _SH_DENYNO:
        parsed.request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    standin::OpenOutcome outcome = standin::OpenLikeWindows(standin::ToKernelPath(filename), parsed.request);
    if (outcome.fd < 0) {
        errno = ErrnoFromError(outcome.error);
        return nullptr;
    }
    // The stream owns the descriptor, so closing it drops the share marks with it.
    std::FILE* stream = ::fdopen(outcome.fd, parsed.libraryMode);
    if (!stream) {
        int error = errno;
        ::close(outcome.fd);
        errno = error;
    }
    return stream;
}

std::FILE* _wfopen(const wchar_t* filename, const wchar_t* mode) {
    return _wfsopen(filename, mode, _SH_DENYNO);
}

int _wrename(const wchar_t* oldname, const wchar_t* newname) {
    if (!oldname || !newname)
        return Fail(EINVAL);
    std::string from = standin::ToKernelPath(oldname);
    std::string to = standin::ToKernelPath(newname);
    if (from.empty() || to.empty())
        return Fail(ENOENT);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return Fail(errno == ENOTDIR ? ENOENT : errno);
    // While the move runs, the mark also keeps others from opening the file without delete sharing.
    int hold = -1;
    if (S_ISREG(st.st_mode) && !standin::MayDelete(from, &hold))
        return Fail(EACCES);
    int error = RenameNoReplace(from, to);
    if (error == EXDEV && hold >= 0)
        error = MoveAcross(from, to, hold);
    if (hold >= 0)
        ::close(hold);
    if (error == ENOTDIR)
        error = ENOENT;
    return error == 0 ? 0 : Fail(error);
}

} // extern "C"
