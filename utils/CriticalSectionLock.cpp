#include "utils/CriticalSectionLock.h"

#include <utility>

CriticalSectionLock::CriticalSectionLock(std::wstring lockName) : name(std::move(lockName)) {
    InitializeCriticalSection(&section);
}

CriticalSectionLock::~CriticalSectionLock() {
    DeleteCriticalSection(&section);
}

CriticalSectionLockGuard::CriticalSectionLockGuard(CriticalSectionLock& held) : lock(&held) {
    EnterCriticalSection(&lock->section);
}

CriticalSectionLockGuard::~CriticalSectionLockGuard() {
    LeaveCriticalSection(&lock->section);
}
