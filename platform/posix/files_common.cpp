#include "platform/posix/files_common.h"

#include "platform/posix/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/files_share.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace standin {
namespace {

const char dosAttributeName[] = "user.DOSATTRIB";
constexpr DWORD markBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// What the attribute may hold: a folder keeps its read-only mark there as well.
constexpr DWORD dosBits = FILE_ATTRIBUTE_READONLY | markBits;
constexpr int commonFlags = O_CLOEXEC | O_NOCTTY;

std::string WithoutTrailingSlashes(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD MissingError(const std::string& path) {
    std::string trimmed = WithoutTrailingSlashes(path);
    std::size_t slash = trimmed.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
    return IsFolder(folder) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD ParseDosAttributes(const char* value, std::size_t length) {
    if (length < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X'))
        return INVALID_FILE_ATTRIBUTES;
    DWORD bits = 0;
    for (std::size_t i = 2; i < length && i < 10; ++i) {
        char c = value[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        bits = (bits << 4) | digit;
    }
    return bits & dosBits;
}

std::string FormatDosAttributes(DWORD bits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(bits));
    return text;
}

// Opens an existing file for the access asked for. A descriptor that may write also reads where
// the permissions allow it, so that it can carry the share marks; the handle still refuses reads.
int OpenExisting(const std::string& path, DWORD access, int flags) {
    flags |= commonFlags | O_NONBLOCK;
    int fd;
    if (access & GENERIC_WRITE) {
        fd = ::open(path.c_str(), flags | O_RDWR);
        if (fd < 0 && errno == EACCES && !(access & GENERIC_READ))
            fd = ::open(path.c_str(), flags | O_WRONLY);
    } else {
        fd = ::open(path.c_str(), flags | O_RDONLY);
        if (fd < 0 && errno == EACCES && access == 0)
            fd = ::open(path.c_str(), O_PATH | commonFlags);
    }
    if (fd >= 0) {
        // Blocking again: the flag only kept the open itself from waiting on a special file.
        int status = ::fcntl(fd, F_GETFL);
        if (status != -1 && (status & O_NONBLOCK))
            ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

int Truncate(int fd, const std::string& path, DWORD access) {
    if (access & GENERIC_WRITE)
        return ::ftruncate(fd, 0) == 0 ? 0 : errno;
    // The handle itself may not write, yet the disposition empties the file.
    int writer = ::open(path.c_str(), O_WRONLY | commonFlags | O_NONBLOCK);
    if (writer < 0)
        return errno;
    int result = ::ftruncate(writer, 0) == 0 ? 0 : errno;
    ::close(writer);
    return result;
}

unsigned ShareKinds(DWORD access) {
    unsigned kinds = 0;
    if (access & GENERIC_READ)
        kinds |= shareKindRead;
    if (access & GENERIC_WRITE)
        kinds |= shareKindWrite;
    return kinds;
}

} // namespace

DWORD PathError(const std::string& path, int error) {
    if (error == ENOENT)
        return MissingError(path);
    if (error == ENOTDIR) {
        std::string trimmed = WithoutTrailingSlashes(path);
        struct stat st;
        if (trimmed.size() != path.size() && ::stat(trimmed.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return ERROR_INVALID_NAME;
        return ERROR_PATH_NOT_FOUND;
    }
    return ErrorFromErrno(error);
}

bool IsReadOnlyMode(mode_t mode) {
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

DWORD ReadDosAttributes(const std::string& path) {
    char value[256];
    ssize_t length = ::getxattr(path.c_str(), dosAttributeName, value, sizeof value);
    if (length >= 0)
        return ParseDosAttributes(value, static_cast<std::size_t>(length));
    if (errno != ERANGE)
        return INVALID_FILE_ATTRIBUTES;
    // A long value written by another program: read it whole.
    ssize_t size = ::getxattr(path.c_str(), dosAttributeName, nullptr, 0);
    if (size <= 0)
        return INVALID_FILE_ATTRIBUTES;
    std::vector<char> whole(static_cast<std::size_t>(size));
    length = ::getxattr(path.c_str(), dosAttributeName, whole.data(), whole.size());
    return length > 0 ? ParseDosAttributes(whole.data(), static_cast<std::size_t>(length))
                      : INVALID_FILE_ATTRIBUTES;
}

int WriteDosAttributes(const std::string& path, DWORD bits) {
    std::string value = FormatDosAttributes(bits & dosBits);
    return ::setxattr(path.c_str(), dosAttributeName, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int WriteDosAttributes(int fd, DWORD bits) {
    std::string value = FormatDosAttributes(bits & dosBits);
    return ::fsetxattr(fd, dosAttributeName, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

DWORD AttributesOf(const std::string& path, const struct stat& st) {
    DWORD stored = ReadDosAttributes(path);
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes = FILE_ATTRIBUTE_DIRECTORY;
        if (stored != INVALID_FILE_ATTRIBUTES)
            attributes |= stored & dosBits;
    } else {
        if (IsReadOnlyMode(st.st_mode))
            attributes |= FILE_ATTRIBUTE_READONLY;
        attributes |= stored == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_ARCHIVE : stored & markBits;
    }
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

OpenOutcome OpenLikeWindows(const std::string& path, const OpenRequest& request) {
    OpenOutcome outcome;
    DWORD disposition = request.disposition;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        outcome.error = ERROR_INVALID_PARAMETER;
        return outcome;
    }
    if (path.empty()) {
        outcome.error = ERROR_PATH_NOT_FOUND;
        return outcome;
    }
    DWORD access = request.access & (GENERIC_READ | GENERIC_WRITE);
    bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    int flags = 0;
    if (request.flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
        flags |= O_DSYNC;
    if (request.append)
        flags |= O_APPEND;

    // The file may appear or vanish between the look and the open; a few rounds settle that.
    for (int round = 0; round < 16; ++round) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                outcome.error = disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED;
                return outcome;
            }
            if (disposition == CREATE_NEW) {
                outcome.error = ERROR_FILE_EXISTS;
                return outcome;
            }
            // The read-only attribute refuses writing to everyone, the superuser included.
            if (((access & GENERIC_WRITE) || truncates) && IsReadOnlyMode(st.st_mode)) {
                outcome.error = ERROR_ACCESS_DENIED;
                return outcome;
            }
            // Replacing a hidden or system file must name those marks again (documented for
            // CREATE_ALWAYS; Wine lets it pass).
            const DWORD stored = ReadDosAttributes(path);
            const DWORD protectedMarks = stored == INVALID_FILE_ATTRIBUTES
                                             ? 0
                                             : stored & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            if (disposition == CREATE_ALWAYS && (protectedMarks & ~request.flagsAndAttributes) != 0) {
                outcome.error = ERROR_ACCESS_DENIED;
                return outcome;
            }
            int fd = OpenExisting(path, access, flags);
            if (fd < 0) {
                if (errno == ENOENT)
                    continue;
                outcome.error = PathError(path, errno);
                return outcome;
            }
            struct stat opened;
            if (::fstat(fd, &opened) == 0 && S_ISDIR(opened.st_mode)) {
                // A folder took the file's place since the look.
                ::close(fd);
                outcome.error = ERROR_ACCESS_DENIED;
                return outcome;
            }
            if (!TakeShareMarks(fd, ShareKinds(access), request.share)) {
                ::close(fd);
                outcome.error = ERROR_SHARING_VIOLATION;
                return outcome;
            }
            if (truncates) {
                int error = Truncate(fd, path, access);
                if (error != 0) {
                    ::close(fd);
                    outcome.error = ErrorFromErrno(error);
                    return outcome;
                }
            }
            // A replaced file takes the marks it was given, and is an archive like a new one.
            if (disposition == CREATE_ALWAYS)
                WriteDosAttributes(fd, (request.flagsAndAttributes & markBits) | FILE_ATTRIBUTE_ARCHIVE);
            outcome.fd = fd;
            outcome.existed = true;
            return outcome;
        }
        if (errno != ENOENT) {
            outcome.error = PathError(path, errno);
            return outcome;
        }
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
            outcome.error = MissingError(path);
            return outcome;
        }
        int mode = (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
        int fd = ::open(path.c_str(), flags | mode | commonFlags | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            outcome.error = PathError(path, errno);
            return outcome;
        }
        if (!TakeShareMarks(fd, ShareKinds(access), request.share)) {
            // Someone opened the new file in the instant since it was made, and denies this open.
            ::close(fd);
            outcome.error = ERROR_SHARING_VIOLATION;
            return outcome;
        }
        // A new file is an archive, whatever else it is given; without other marks the absent
        // attribute says so.
        DWORD given = request.flagsAndAttributes;
        if (given & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
            WriteDosAttributes(fd, (given & markBits) | FILE_ATTRIBUTE_ARCHIVE);
        if (given & FILE_ATTRIBUTE_READONLY) {
            // The new file is read-only for every later open; this handle keeps its access.
            struct stat created;
            if (::fstat(fd, &created) == 0)
                ::fchmod(fd, created.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
        }
        outcome.fd = fd;
        outcome.existed = false;
        return outcome;
    }
    // The name keeps changing under us, or it is a link to nowhere that cannot be created anew.
    outcome.error = ERROR_ACCESS_DENIED;
    return outcome;
}

bool MayDelete(const std::string& path, int* hold) {
    *hold = -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | commonFlags);
    if (fd < 0)
        return true;
    if (!TakeShareMarks(fd, shareKindDelete, shareKindsAll)) {
        ::close(fd);
        return false;
    }
    *hold = fd;
    return true;
}

} // namespace standin
