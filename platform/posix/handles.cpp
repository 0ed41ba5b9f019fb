#include "platform/posix/handles.h"

#include "platform/posix/errors.h"

#include <mutex>
#include <unordered_set>

namespace standin {
namespace {

constexpr unsigned liveMagic = 0x4B4F424Au; // "KOBJ"

// Every live object, so that a stale or foreign handle is refused rather than followed. Never
// destroyed: a process may end with handles open, and close some while it ends.
std::mutex& LiveLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::unordered_set<const KernelObject*>& Live() {
    static auto* live = new std::unordered_set<const KernelObject*>;
    return *live;
}

} // namespace

KernelObject::KernelObject() : magic(liveMagic) {
    std::lock_guard<std::mutex> guard(LiveLock());
    Live().insert(this);
}

KernelObject::~KernelObject() {
    std::lock_guard<std::mutex> guard(LiveLock());
    Live().erase(this);
    magic = 0;
}

DWORD KernelObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

KernelObject* KernelObject::Lookup(HANDLE handle) {
    if (handle && handle != INVALID_HANDLE_VALUE) {
        std::lock_guard<std::mutex> guard(LiveLock());
        auto* object = static_cast<KernelObject*>(handle);
        if (Live().count(object) && object->magic == liveMagic)
            return object;
    }
    InvalidHandle();
    return nullptr;
}

void KernelObject::InvalidHandle() {
    SetLastError(ERROR_INVALID_HANDLE);
}

} // namespace standin

BOOL WINAPI CloseHandle(HANDLE handle) {
    standin::KernelObject* object = standin::KernelObject::From<standin::KernelObject>(handle);
    if (!object)
        return FALSE;
    delete object;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    standin::KernelObject* object = standin::KernelObject::From<standin::KernelObject>(handle);
    if (!object)
        return WAIT_FAILED;
    return object->Wait(milliseconds);
}
