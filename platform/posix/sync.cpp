#include "platform/posix/sync.h"

#include "platform/posix/kernelpath.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Critical sections

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->Lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(&section->Lock);
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_unlock(&section->Lock);
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(&section->Lock);
}

// ---------------------------------------------------------------------------------------------
// Mutexes

namespace standin {
namespace {

// Identifies a thread of this process for the ownership test. Never reused, unlike a kernel
// thread id, so a new thread can never mistake itself for an owner that died.
std::uint64_t ThreadToken() {
    static std::atomic<std::uint64_t> next{1};
    thread_local std::uint64_t token = next++;
    return token;
}

constexpr std::uint32_t sharedMagic = 0x584D5442u; // "BTMX"

// The part of a mutex that lives in shared memory (for a named mutex) or on the heap.
struct SharedMutex {
    std::uint32_t magic;
    std::uint32_t size;
    pthread_mutex_t mutex;
};

bool InitSharedMutex(SharedMutex* shared, bool processShared) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return false;
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_setpshared(&attributes,
                                 processShared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE);
    int rc = pthread_mutex_init(&shared->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    shared->magic = sharedMagic;
    shared->size = sizeof(SharedMutex);
    return rc == 0;
}

// One mutex as this process sees it; every handle of this process to the mutex shares it, so that
// the recursion count is common to them and the pthread mutex is always reached through one
// address (glibc's robust list of the owning thread holds that address).
struct MutexCore {
    SharedMutex* shared = nullptr;
    bool named = false;
    int fd = -1; // named: the open /dev/shm file, holding a shared flock while handles are open
    // The process that opened fd. A flock belongs to the open file description, which a forked
    // child shares with its parent: through a descriptor it inherited, a process can neither tell
    // whether others still use the mutex nor give up its share without giving up the parent's.
    pid_t fdOpener = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
    int handles = 0;                     // guarded by the registry lock
    std::atomic<std::uint64_t> owner{0}; // ThreadToken of the owning thread of this process, or 0
    std::uint32_t count = 0;             // recursion depth; touched by the owner only

    DWORD Acquire(DWORD milliseconds);
    BOOL Release();
};

timespec Later(timespec time, long long nanoseconds) {
    nanoseconds += time.tv_nsec;
    time.tv_sec += static_cast<time_t>(nanoseconds / 1000000000LL);
    time.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    return time;
}

timespec Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// How long a waiter keeps trying for a mutex that is taken before it sleeps in the kernel. Mutexes
// here are held for microseconds (a log record's write); a waiter that sleeps costs itself a trip
// through the scheduler and the owner a wake-up call at its release, which under a queue of
// writers of one log file costs more than the records themselves.
constexpr long long spinNanoseconds = 50000;

// The owner's thread id in glibc's lock word of a mutex (the other bits mark waiters and an owner
// that died).
constexpr int ownerBits = 0x3FFFFFFF;

// Tries for the mutex until the spin time, or the deadline when that comes first, has passed;
// EBUSY when it stayed taken. The lock word is only read while it shows an owner, so that the
// spinning waiters do not keep taking its cache line away from the owner.
int SpinForMutex(pthread_mutex_t& mutex, const timespec* deadline) {
    timespec end = Later(Now(), spinNanoseconds);
    if (deadline && Before(*deadline, end))
        end = *deadline;
    do {
        for (int i = 0; i < 64; ++i) {
            if ((__atomic_load_n(&mutex.__data.__lock, __ATOMIC_RELAXED) & ownerBits) == 0) {
                int rc = pthread_mutex_trylock(&mutex);
                if (rc != EBUSY)
                    return rc;
            }
            CpuRelax();
        }
    } while (Before(Now(), end));
    return EBUSY;
}

DWORD MutexCore::Acquire(DWORD milliseconds) {
    std::uint64_t me = ThreadToken();
    if (owner.load(std::memory_order_relaxed) == me) {
        if (count == 0x7FFFFFFFu) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        ++count;
        return WAIT_OBJECT_0;
    }
    int rc = pthread_mutex_trylock(&shared->mutex);
    if (rc == EBUSY && milliseconds != 0) {
        // The deadline counts from the call, the spin included.
        const timespec deadline = Later(Now(), static_cast<long long>(milliseconds) * 1000000LL);
        const bool timed = milliseconds != INFINITE;
        rc = SpinForMutex(shared->mutex, timed ? &deadline : nullptr);
        if (rc == EBUSY) {
            rc = timed ? pthread_mutex_clocklock(&shared->mutex, CLOCK_MONOTONIC, &deadline)
                       : pthread_mutex_lock(&shared->mutex);
        }
    }
    DWORD result = WAIT_OBJECT_0;
    switch (rc) {
    case 0:
        break;
    case EOWNERDEAD:
        // The previous owner ended without releasing: this thread now owns the mutex.
        pthread_mutex_consistent(&shared->mutex);
        result = WAIT_ABANDONED;
        break;
    case EBUSY:
    case ETIMEDOUT:
        return WAIT_TIMEOUT;
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    owner.store(me, std::memory_order_relaxed);
    count = 1;
    return result;
}

BOOL MutexCore::Release() {
    if (owner.load(std::memory_order_relaxed) != ThreadToken()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--count == 0) {
        owner.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&shared->mutex);
    }
    return TRUE;
}

// Named mutexes of this process by file identity, and mutexes whose memory must outlive their
// handles (see ReleaseCore). Both are only touched under RegistryLock(). None of the three is ever
// destroyed: handles may still be closed, and owners still end, while the process exits.
std::mutex& RegistryLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<std::pair<dev_t, ino_t>, MutexCore*>& Registry() {
    static auto* registry = new std::map<std::pair<dev_t, ino_t>, MutexCore*>;
    return *registry;
}
std::vector<MutexCore*>& Retained() {
    static auto* retained = new std::vector<MutexCore*>;
    return *retained;
}

const char shmFolder[] = "/dev/shm/";

std::uint64_t Fnv1a(const std::string& bytes, std::uint64_t hash) {
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

bool StartsWithNamespace(const wchar_t* name, const char* prefix) {
    for (; *prefix; ++prefix, ++name) {
        wchar_t ch = *name;
        if (ch >= L'A' && ch <= L'Z')
            ch = ch - L'A' + L'a';
        if (ch != static_cast<wchar_t>(*prefix))
            return false;
    }
    return true;
}

// The /dev/shm file of a mutex name, for this user. Names may hold any character: everything but
// letters, digits, '_' and '-' is written as %XX of its UTF-8 bytes, and a name too long for a file
// name is replaced by a 128-bit hash of it.
bool ShmPathFor(const wchar_t* name, std::string& path, DWORD& error) {
    char space = 'l';
    if (StartsWithNamespace(name, "local\\")) {
        name += 6;
    } else if (StartsWithNamespace(name, "global\\")) {
        name += 7;
        space = 'g';
    }
    std::string utf8;
    for (const wchar_t* p = name; *p; ++p) {
        if (*p == L'\\') {
            error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        standin::AppendUtf8(utf8, standin::CodePointAt(p));
    }
    if (utf8.empty()) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    std::string base =
        "bramlet-mutex." + std::to_string(static_cast<unsigned long>(geteuid())) + "." + space + ".";
    std::string encoded;
    for (unsigned char byte : utf8) {
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') || byte == '_' || byte == '-';
        if (plain) {
            encoded.push_back(static_cast<char>(byte));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            encoded += hex;
        }
    }
    if (base.size() + encoded.size() > 240) {
        char hash[40];
        std::snprintf(hash, sizeof hash, "#%016llx%016llx",
                      static_cast<unsigned long long>(Fnv1a(utf8, 0xCBF29CE484222325ull)),
                      static_cast<unsigned long long>(Fnv1a(utf8, 0x84222325CBF29CE4ull)));
        encoded = hash;
    }
    path = shmFolder + base + encoded;
    return true;
}

bool SameFile(const std::string& path, dev_t device, ino_t inode) {
    struct stat now;
    return ::stat(path.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode;
}

int FlockRetrying(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

bool OpenedHere(const MutexCore* core) {
    return core->fdOpener == ::getpid();
}

// Around fork(): the registry is held, so that the child finds it whole, and the child then holds
// every named mutex through an open file description of its own, as a process that opened the
// names itself would. Ownership is not inherited: the parent's thread owns what it owned, and the
// child's thread waits for it like any other. A file the child cannot open anew keeps the
// inherited descriptor, which then never decides that the name is unused.
void LockRegistryBeforeFork() {
    RegistryLock().lock();
}

void UnlockRegistryInParent() {
    RegistryLock().unlock();
}

void TakeOwnOpensInChild() {
    for (auto& entry : Registry()) {
        MutexCore* core = entry.second;
        core->owner.store(0, std::memory_order_relaxed);
        core->count = 0;
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", core->fd);
        int fd = ::open(self, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (core->handles > 0 && FlockRetrying(fd, LOCK_SH | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        ::close(core->fd);
        core->fd = fd;
        core->fdOpener = ::getpid();
    }
    RegistryLock().unlock();
}

SharedMutex* MapShared(int fd) {
    void* address = ::mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : static_cast<SharedMutex*>(address);
}

MutexCore* NewNamedCore(int fd, SharedMutex* shared, const std::string& path) {
    struct stat info;
    ::fstat(fd, &info);
    auto* core = new MutexCore;
    core->shared = shared;
    core->named = true;
    core->fd = fd;
    core->fdOpener = ::getpid();
    core->device = info.st_dev;
    core->inode = info.st_ino;
    core->path = path;
    core->handles = 1;
    Registry()[{info.st_dev, info.st_ino}] = core;
    return core;
}

// Makes a new, fully initialised mutex file and publishes it under path with link(), which fails
// when the name exists: a process that finds the name therefore always finds a usable mutex, and of
// two processes creating the same name at once one wins and the other opens the winner's.
// Returns the core, or null with error set; EEXIST in *raced when another process won.
MutexCore* CreateNamed(const std::string& path, bool initialOwner, bool& raced, DWORD& error) {
    raced = false;
    std::string temporary;
    int fd = ::open(shmFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without unnamed temporary files: a private name, linked and then removed.
        static std::atomic<unsigned> counter{0};
        temporary = path + ".init." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = ErrorFromErrno(errno);
            return nullptr;
        }
    }
    auto discard = [&](SharedMutex* shared) {
        if (shared)
            ::munmap(shared, sizeof(SharedMutex));
        ::close(fd);
        if (!temporary.empty())
            ::unlink(temporary.c_str());
    };
    SharedMutex* shared = nullptr;
    if (::ftruncate(fd, sizeof(SharedMutex)) != 0 || !(shared = MapShared(fd))) {
        error = ErrorFromErrno(errno);
        discard(shared);
        return nullptr;
    }
    if (!InitSharedMutex(shared, true)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        discard(shared);
        return nullptr;
    }
    // Owned from the start, before any other process can see it.
    if (initialOwner)
        pthread_mutex_lock(&shared->mutex);
    FlockRetrying(fd, LOCK_SH);
    int linked;
    if (temporary.empty()) {
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    } else {
        linked = ::link(temporary.c_str(), path.c_str());
    }
    if (linked != 0) {
        int cause = errno;
        if (initialOwner)
            pthread_mutex_unlock(&shared->mutex);
        pthread_mutex_destroy(&shared->mutex);
        discard(shared);
        if (cause == EEXIST)
            raced = true;
        else
            error = ErrorFromErrno(cause);
        return nullptr;
    }
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    MutexCore* core = NewNamedCore(fd, shared, path);
    if (initialOwner) {
        core->owner.store(ThreadToken(), std::memory_order_relaxed);
        core->count = 1;
    }
    return core;
}

enum class OpenResult { opened, missing, failed };

// Opens the existing mutex file at path. A file that no process holds open any more (every holder
// keeps a shared flock) is left over from processes that ended: it is removed and reported missing,
// so that the name starts afresh, as a Windows name does once its last handle is gone.
OpenResult OpenExisting(const std::string& path, MutexCore*& core, DWORD& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return OpenResult::missing;
        error = errno == ELOOP ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno);
        return OpenResult::failed;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        error = ERROR_ACCESS_DENIED;
        return OpenResult::failed;
    }
    auto known = Registry().find({info.st_dev, info.st_ino});
    if (known != Registry().end()) {
        ::close(fd);
        MutexCore* existing = known->second;
        if (existing->handles == 0 && OpenedHere(existing)) {
            // Kept only for a thread of this process that still owns it: hold it open again,
            // unless another process removed the name in the meantime.
            FlockRetrying(existing->fd, LOCK_SH);
            if (!SameFile(path, existing->device, existing->inode)) {
                ::flock(existing->fd, LOCK_UN);
                Registry().erase(known);
                Retained().push_back(existing);
                return OpenResult::missing;
            }
        }
        ++existing->handles;
        core = existing;
        return OpenResult::opened;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (SameFile(path, info.st_dev, info.st_ino))
            ::unlink(path.c_str());
        ::close(fd);
        return OpenResult::missing;
    }
    FlockRetrying(fd, LOCK_SH);
    if (!SameFile(path, info.st_dev, info.st_ino)) {
        // Removed by its last holder while this process was opening it.
        ::close(fd);
        return OpenResult::missing;
    }
    SharedMutex* shared = nullptr;
    if (static_cast<std::size_t>(info.st_size) != sizeof(SharedMutex) || !(shared = MapShared(fd)) ||
        shared->magic != sharedMagic || shared->size != sizeof(SharedMutex)) {
        // Not one of ours: like a name that belongs to another kind of object.
        if (shared)
            ::munmap(shared, sizeof(SharedMutex));
        ::close(fd);
        error = ERROR_INVALID_HANDLE;
        return OpenResult::failed;
    }
    core = NewNamedCore(fd, shared, path);
    return OpenResult::opened;
}

// Called with the registry lock held when a handle goes.
void ReleaseCore(MutexCore* core) {
    if (--core->handles > 0)
        return;
    bool owned = core->owner.load(std::memory_order_relaxed) != 0;
    if (core->named) {
        // An inherited descriptor's exclusive lock would "succeed" over the parent's own share:
        // only a descriptor this process opened may decide that the name is unused.
        const bool ownLock = OpenedHere(core);
        bool removed = false;
        if (ownLock && ::flock(core->fd, LOCK_EX | LOCK_NB) == 0) {
            // No other process holds it: the name goes with the last handle.
            if (SameFile(core->path, core->device, core->inode))
                ::unlink(core->path.c_str());
            removed = true;
        }
        if (owned) {
            // A thread of this process still owns it and its robust list points into the mapping,
            // which must therefore stay; the mutex is abandoned when that thread ends.
            if (ownLock)
                ::flock(core->fd, LOCK_UN);
            if (removed) {
                Registry().erase({core->device, core->inode});
                ::close(core->fd);
                core->fd = -1;
                Retained().push_back(core);
            }
            return;
        }
        Registry().erase({core->device, core->inode});
        ::munmap(core->shared, sizeof(SharedMutex));
        ::close(core->fd);
        delete core;
        return;
    }
    if (owned) {
        Retained().push_back(core);
        return;
    }
    pthread_mutex_destroy(&core->shared->mutex);
    delete core->shared;
    delete core;
}

class MutexHandle : public KernelObject {
public:
    MutexHandle(MutexCore* core, DWORD access) : core(core), access(access) {}
    ~MutexHandle() override {
        std::lock_guard<std::mutex> guard(RegistryLock());
        ReleaseCore(core);
    }

    DWORD Wait(DWORD milliseconds) override {
        if (!(access & SYNCHRONIZE)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return WAIT_FAILED;
        }
        return core->Acquire(milliseconds);
    }

    BOOL Release() { return core->Release(); }

private:
    MutexCore* core;
    DWORD access;
};

HANDLE OpenOrCreate(LPCWSTR name, bool create, bool initialOwner, DWORD access) {
    std::string path;
    DWORD error = ERROR_INVALID_HANDLE;
    if (!ShmPathFor(name, path, error)) {
        SetLastError(error);
        return nullptr;
    }
    // Registered before the first named mutex exists. Should it fail, a forked child's descriptors
    // all stay inherited and decide nothing.
    static const bool forkHandled =
        pthread_atfork(LockRegistryBeforeFork, UnlockRegistryInParent, TakeOwnOpensInChild) == 0;
    (void)forkHandled;
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        MutexCore* core = nullptr;
        OpenResult opened = OpenExisting(path, core, error);
        if (opened == OpenResult::opened) {
            if (create)
                SetLastError(ERROR_ALREADY_EXISTS);
            return (new MutexHandle(core, access))->AsHandle();
        }
        if (opened == OpenResult::failed)
            break;
        if (!create) {
            error = ERROR_FILE_NOT_FOUND;
            break;
        }
        bool raced = false;
        core = CreateNamed(path, initialOwner, raced, error);
        if (core) {
            SetLastError(ERROR_SUCCESS);
            return (new MutexHandle(core, access))->AsHandle();
        }
        if (!raced)
            break;
    }
    SetLastError(error);
    return nullptr;
}

} // namespace
} // namespace standin

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    using namespace standin;
    if (name && *name)
        return OpenOrCreate(name, true, initialOwner != FALSE, MUTEX_ALL_ACCESS);
    auto* core = new MutexCore;
    core->shared = new SharedMutex;
    if (!InitSharedMutex(core->shared, false)) {
        delete core->shared;
        delete core;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    core->handles = 1;
    if (initialOwner)
        core->Acquire(INFINITE);
    SetLastError(ERROR_SUCCESS);
    return (new MutexHandle(core, MUTEX_ALL_ACCESS))->AsHandle();
}

HANDLE WINAPI OpenMutexW(DWORD desiredAccess, BOOL, LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!*name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DWORD before = GetLastError();
    HANDLE handle = standin::OpenOrCreate(name, false, false, desiredAccess);
    if (handle)
        SetLastError(before);
    return handle;
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
    auto* object = standin::KernelObject::From<standin::MutexHandle>(mutex);
    return object ? object->Release() : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Threads, processes, time

namespace standin {
namespace {

// A thread keeps its id, so it is asked of the kernel once per thread. The one thread of a forked
// child has a new id: the child forgets the id it inherited.
thread_local DWORD currentThreadId = 0;

void ForgetThreadId() {
    currentThreadId = 0;
}

} // namespace
} // namespace standin

DWORD WINAPI GetCurrentThreadId() {
    if (standin::currentThreadId == 0) {
        // Registered before any thread keeps its id, so no child can inherit one unnoticed.
        static const bool forgetsInChild = pthread_atfork(nullptr, nullptr, standin::ForgetThreadId) == 0;
        if (!forgetsInChild)
            return static_cast<DWORD>(::gettid());
        standin::currentThreadId = static_cast<DWORD>(::gettid());
    }
    return standin::currentThreadId;
}

DWORD WINAPI GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;)
            ::pause();
    }
    timespec remaining;
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
