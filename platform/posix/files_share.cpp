#include "platform/posix/files_share.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace standin {
namespace {

// The marks live in a range no file reaches: 2^62 bytes. Byte usesBase + i is held by every open
// that uses kind i, byte deniesBase + i by every open that does not share kind i.
constexpr off_t usesBase = static_cast<off_t>(1) << 62;
constexpr off_t deniesBase = usesBase + 8;
constexpr off_t markSpan = 16;
constexpr unsigned kindCount = 3;

int Lock(int fd, int command, short type, off_t start, off_t length, struct flock* out = nullptr) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    lock.l_pid = 0; // required by the open-file-description commands
    int result;
    do {
        result = ::fcntl(fd, command, &lock);
    } while (result != 0 && errno == EINTR);
    if (out)
        *out = lock;
    return result;
}

// Whether an open other than the one behind fd holds the mark at offset.
bool OtherHolds(int fd, off_t offset) {
    struct flock found;
    if (Lock(fd, F_OFD_GETLK, F_WRLCK, offset, 1, &found) != 0)
        return false;
    return found.l_type != F_UNLCK;
}

bool Mark(int fd, off_t offset) {
    return Lock(fd, F_OFD_SETLK, F_RDLCK, offset, 1) == 0;
}

void Unmark(int fd) {
    Lock(fd, F_OFD_SETLK, F_UNLCK, usesBase, markSpan);
}

// The file's gate, held through fd while the object lives. Others wait only for an open that is
// placing or checking marks, never for one that is merely open. Where flock is refused outright
// (ENOLCK) the open goes on without the gate rather than not at all.
class Gate {
public:
    explicit Gate(int fd) : fd(fd) {
        int result;
        do {
            result = ::flock(fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        held = result == 0;
    }
    ~Gate() {
        if (held)
            ::flock(fd, LOCK_UN);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

private:
    int fd;
    bool held;
};

} // namespace

bool TakeShareMarks(int fd, unsigned access, unsigned share) {
    access &= shareKindsAll;
    share &= shareKindsAll;
    if (access == 0)
        return true;
    Gate gate(fd);
    for (unsigned i = 0; i < kindCount; ++i) {
        unsigned kind = 1u << i;
        bool marked =
            (!(access & kind) || Mark(fd, usesBase + i)) && ((share & kind) || Mark(fd, deniesBase + i));
        if (!marked) {
            // Not open for reading, or no locks on this file system: this open cannot be marked.
            Unmark(fd);
            return true;
        }
    }
    bool conflict = false;
    for (unsigned i = 0; i < kindCount && !conflict; ++i) {
        unsigned kind = 1u << i;
        // Someone denies what this open uses, or uses what this open denies.
        if ((access & kind) && OtherHolds(fd, deniesBase + i))
            conflict = true;
        else if (!(share & kind) && OtherHolds(fd, usesBase + i))
            conflict = true;
    }
    if (conflict) {
        Unmark(fd);
        return false;
    }
    return true;
}

} // namespace standin
