#include "platform/posix/files.h"

#include "platform/posix/errors.h"
#include "platform/posix/files_common.h"
#include "platform/posix/kernelpath.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace standin {
namespace {

// The object behind a file handle: one descriptor, and what the handle was opened for (the
// descriptor may allow more, so that it can carry the share marks).
class FileObject : public KernelObject {
public:
    FileObject(int fd, DWORD access)
        : fd(fd), canRead(access & GENERIC_READ), canWrite(access & GENERIC_WRITE) {}
    ~FileObject() override { ::close(fd); }

    const int fd;
    const bool canRead;
    const bool canWrite;
};

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

} // namespace
} // namespace standin

using standin::FileObject;

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    standin::OpenRequest request;
    request.access = desiredAccess;
    request.share = shareMode;
    request.disposition = creationDisposition;
    request.flagsAndAttributes = flagsAndAttributes;
    standin::OpenOutcome outcome = standin::OpenLikeWindows(standin::ToKernelPath(fileName), request);
    if (outcome.fd < 0) {
        SetLastError(outcome.error);
        return INVALID_HANDLE_VALUE;
    }
    auto* file = new FileObject(outcome.fd, desiredAccess);
    bool always = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    SetLastError(always && outcome.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return file->AsHandle();
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped) {
    if (bytesRead)
        *bytesRead = 0;
    FileObject* file = standin::KernelObject::From<FileObject>(handle);
    if (!file)
        return FALSE;
    if (overlapped)
        return standin::Fail(ERROR_INVALID_PARAMETER);
    if (!file->canRead)
        return standin::Fail(ERROR_ACCESS_DENIED);
    auto* out = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        ssize_t got = ::read(file->fd, out + done, bytesToRead - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (bytesRead)
                *bytesRead = done;
            standin::SetLastErrorFromErrno();
            return FALSE;
        }
        if (got == 0)
            break; // end of the file: a short read, which is a success
        done += static_cast<DWORD>(got);
    }
    if (bytesRead)
        *bytesRead = done;
    return TRUE;
}

namespace standin {
namespace {

// Set once a per-write append has been refused in this process: a kernel before 4.16 does not know
// it, and a system-call filter that does not know it answers as it was told to (ENOSYS, EPERM,
// EINVAL; the C library turns ENOSYS into EOPNOTSUPP). Such a refusal holds for every later call,
// so it is met once and every later write at the end goes straight to the seek and the write.
std::atomic<bool> appendCallRefused{false};

bool IsRefusedCall(int error) {
    return error == ENOSYS || error == EOPNOTSUPP || error == EPERM || error == EINVAL;
}

// The end from a seek, then one write: not one step with the write, which is why the per-write
// append comes first; the log's writers hold their mutex around it all the same.
ssize_t SeekToEndAndWrite(int fd, const char* bytes, std::size_t size) {
    if (::lseek(fd, 0, SEEK_END) < 0)
        return -1;
    return ::write(fd, bytes, size);
}

// One write() or, at the end of the file, one append write that also leaves the file position
// after the bytes (RWF_APPEND with offset -1). A refused append falls back to the seek and the
// write; an error of the write itself (a full disk, a size limit, a failing device) stays the
// write's error. The refusal is remembered only once the fallback has written, so that an error
// the fallback meets too is reported rather than taken for a refused call.
ssize_t WriteSome(int fd, const char* bytes, std::size_t size, bool atEnd) {
    if (!atEnd)
        return ::write(fd, bytes, size);
    if (appendCallRefused.load(std::memory_order_relaxed))
        return SeekToEndAndWrite(fd, bytes, size);
    iovec piece{const_cast<char*>(bytes), size};
    ssize_t put = ::pwritev2(fd, &piece, 1, -1, RWF_APPEND);
    if (put >= 0 || !IsRefusedCall(errno))
        return put;
    put = SeekToEndAndWrite(fd, bytes, size);
    if (put >= 0)
        appendCallRefused.store(true, std::memory_order_relaxed);
    return put;
}

bool IsEndOfFileOffset(const OVERLAPPED& overlapped) {
    return overlapped.Offset == 0xFFFFFFFFu && overlapped.OffsetHigh == 0xFFFFFFFFu;
}

} // namespace
} // namespace standin

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
    if (bytesWritten)
        *bytesWritten = 0;
    FileObject* file = standin::KernelObject::From<FileObject>(handle);
    if (!file)
        return FALSE;
    if (overlapped && !standin::IsEndOfFileOffset(*overlapped))
        return standin::Fail(ERROR_INVALID_PARAMETER);
    if (!file->canWrite)
        return standin::Fail(ERROR_ACCESS_DENIED);
    const auto* in = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        ssize_t put = standin::WriteSome(file->fd, in + done, bytesToWrite - done, overlapped != nullptr);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            if (bytesWritten)
                *bytesWritten = done;
            standin::SetLastErrorFromErrno();
            return FALSE;
        }
        done += static_cast<DWORD>(put);
    }
    if (bytesWritten)
        *bytesWritten = done;
    if (overlapped) {
        overlapped->Internal = 0;
        overlapped->InternalHigh = done;
    }
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    FileObject* file = standin::KernelObject::From<FileObject>(handle);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // With the high part the distance is one signed 64-bit number; without it, a signed 32-bit one.
    LONGLONG distance = distanceToMove;
    if (distanceToMoveHigh)
        distance =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceToMoveHigh)) << 32) |
                                  static_cast<DWORD>(distanceToMove));
    LONGLONG origin;
    if (moveMethod == FILE_BEGIN) {
        origin = 0;
    } else if (moveMethod == FILE_CURRENT) {
        off_t current = ::lseek(file->fd, 0, SEEK_CUR);
        if (current < 0) {
            standin::SetLastErrorFromErrno();
            return INVALID_SET_FILE_POINTER;
        }
        origin = current;
    } else if (moveMethod == FILE_END) {
        struct stat st;
        if (::fstat(file->fd, &st) != 0) {
            standin::SetLastErrorFromErrno();
            return INVALID_SET_FILE_POINTER;
        }
        origin = st.st_size;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if ((distance < 0 && origin + distance < 0) || (distance > 0 && origin > INT64_MAX - distance)) {
        SetLastError(distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = ::lseek(file->fd, static_cast<off_t>(origin + distance), SEEK_SET);
    if (position < 0) {
        standin::SetLastErrorFromErrno();
        return INVALID_SET_FILE_POINTER;
    }
    auto low = static_cast<DWORD>(static_cast<ULONGLONG>(position) & 0xFFFFFFFFu);
    if (distanceToMoveHigh)
        *distanceToMoveHigh = static_cast<LONG>(static_cast<ULONGLONG>(position) >> 32);
    // A position whose low part looks like the failure value is told apart by a cleared last error.
    if (low == INVALID_SET_FILE_POINTER)
        SetLastError(ERROR_SUCCESS);
    return low;
}

BOOL WINAPI GetFileSizeEx(HANDLE handle, PLARGE_INTEGER fileSize) {
    FileObject* file = standin::KernelObject::From<FileObject>(handle);
    if (!file)
        return FALSE;
    if (!fileSize)
        return standin::Fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (::fstat(file->fd, &st) != 0) {
        standin::SetLastErrorFromErrno();
        return FALSE;
    }
    fileSize->QuadPart = st.st_size;
    return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE handle) {
    FileObject* file = standin::KernelObject::From<FileObject>(handle);
    if (!file)
        return FALSE;
    if (!file->canWrite)
        return standin::Fail(ERROR_ACCESS_DENIED);
    off_t position = ::lseek(file->fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(file->fd, position) != 0) {
        standin::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE handle) {
    FileObject* file = standin::KernelObject::From<FileObject>(handle);
    if (!file)
        return FALSE;
    if (!file->canWrite)
        return standin::Fail(ERROR_ACCESS_DENIED);
    if (::fsync(file->fd) != 0) {
        standin::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName) {
    if (!fileName)
        return standin::Fail(ERROR_INVALID_PARAMETER);
    std::string path = standin::ToKernelPath(fileName);
    if (path.empty())
        return standin::Fail(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return standin::Fail(standin::PathError(path, errno));
    if (S_ISDIR(st.st_mode))
        return standin::Fail(ERROR_ACCESS_DENIED);
    // A read-only file is kept from deletion for everyone, the superuser included.
    if (!S_ISLNK(st.st_mode) && standin::IsReadOnlyMode(st.st_mode))
        return standin::Fail(ERROR_ACCESS_DENIED);
    int hold = -1;
    if (S_ISREG(st.st_mode) && !standin::MayDelete(path, &hold))
        return standin::Fail(ERROR_SHARING_VIOLATION);
    int result = ::unlink(path.c_str());
    int error = errno;
    if (hold >= 0)
        ::close(hold);
    if (result != 0)
        return standin::Fail(standin::PathError(path, error));
    return TRUE;
}

namespace standin {
namespace {

thread_local DWORD failNextGet = 0;
thread_local DWORD failNextSet = 0;

// The failure a test asked of this call, taken once; 0 when there is none.
DWORD TakeFailure(DWORD& pending) {
    const DWORD code = pending;
    pending = 0;
    return code;
}

} // namespace

void FailNextAttributeCall(AttributeCall call, DWORD code) {
    (call == AttributeCall::Get ? failNextGet : failNextSet) = code;
}

} // namespace standin

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
    if (const DWORD failure = standin::TakeFailure(standin::failNextGet)) {
        SetLastError(failure);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path = standin::ToKernelPath(fileName);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : standin::PathError(path, errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return standin::AttributesOf(path, st);
}

BOOL WINAPI SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes) {
    if (const DWORD failure = standin::TakeFailure(standin::failNextSet))
        return standin::Fail(failure);
    if (!fileName)
        return standin::Fail(ERROR_INVALID_PARAMETER);
    std::string path = standin::ToKernelPath(fileName);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return standin::Fail(path.empty() ? ERROR_PATH_NOT_FOUND : standin::PathError(path, errno));
    mode_t mode = st.st_mode & 07777;
    constexpr mode_t writeBits = S_IWUSR | S_IWGRP | S_IWOTH;
    // Read-only is the absence of write permission. Clearing it gives the owner write permission
    // back; a folder keeps its permissions when marked read-only, since on Windows that mark does
    // not keep anyone from adding files to it.
    mode_t target = mode;
    if (!(fileAttributes & FILE_ATTRIBUTE_READONLY)) {
        if (standin::IsReadOnlyMode(mode))
            target = mode | S_IWUSR;
    } else if (!S_ISDIR(st.st_mode)) {
        target = mode & ~writeBits;
    }
    // The marks kept in the extended attribute; a folder's read-only mark is one of them. The word is
    // stored exactly, so a file given FILE_ATTRIBUTE_NORMAL is no longer an archive.
    DWORD wanted = fileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (S_ISDIR(st.st_mode))
        wanted |= fileAttributes & FILE_ATTRIBUTE_READONLY;
    DWORD stored = standin::ReadDosAttributes(path);
    bool folderWithoutMarks = S_ISDIR(st.st_mode) && wanted == 0 && stored == INVALID_FILE_ATTRIBUTES;
    if (wanted != stored && !folderWithoutMarks) {
        // Extended attributes need write permission, so a read-only entry gets it for the moment.
        if (!(mode & S_IWUSR) && ::chmod(path.c_str(), mode | S_IWUSR) != 0)
            return standin::Fail(standin::ErrorFromErrno(errno));
        int error = standin::WriteDosAttributes(path, wanted);
        // Where the file system keeps no marks, a word without any asks for nothing it could store.
        if (error == ENOTSUP && wanted == 0)
            error = 0;
        if (error != 0) {
            if (!(mode & S_IWUSR))
                ::chmod(path.c_str(), mode);
            return standin::Fail(error == ENOTSUP ? ERROR_NOT_SUPPORTED : standin::ErrorFromErrno(error));
        }
        if (!(mode & S_IWUSR))
            mode |= S_IWUSR; // what the entry now has; the final step below sets the target
    }
    if (target != mode && ::chmod(path.c_str(), target) != 0)
        return standin::Fail(standin::ErrorFromErrno(errno));
    return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    if (!pathName)
        return standin::Fail(ERROR_INVALID_PARAMETER);
    std::string path = standin::ToKernelPath(pathName);
    if (path.empty())
        return standin::Fail(ERROR_PATH_NOT_FOUND);
    if (::mkdir(path.c_str(), 0777) != 0) {
        int error = errno;
        // Whatever already has the name, file or folder, is reported the same way.
        if (error == EEXIST)
            return standin::Fail(ERROR_ALREADY_EXISTS);
        return standin::Fail(error == ENOENT ? ERROR_PATH_NOT_FOUND : standin::PathError(path, error));
    }
    return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName) {
    if (!pathName)
        return standin::Fail(ERROR_INVALID_PARAMETER);
    std::string path = standin::ToKernelPath(pathName);
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return standin::Fail(path.empty() ? ERROR_PATH_NOT_FOUND : standin::PathError(path, errno));
    if (!S_ISDIR(st.st_mode))
        return standin::Fail(ERROR_DIRECTORY);
    if (::rmdir(path.c_str()) != 0) {
        int error = errno;
        if (error == ENOTEMPTY || error == EEXIST)
            return standin::Fail(ERROR_DIR_NOT_EMPTY);
        return standin::Fail(standin::PathError(path, error));
    }
    return TRUE;
}
