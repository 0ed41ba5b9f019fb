// A named mutual-exclusion lock for the threads of one process. The name is only stored: two locks
// of the same name are independent. Re-entrant for the thread that holds it.
#pragma once

#include "platform/win32.h"

#include <string>

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(std::wstring name);
    ~CriticalSectionLock();
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
    CriticalSectionLock(CriticalSectionLock&&) = delete;
    CriticalSectionLock& operator=(CriticalSectionLock&&) = delete;

    std::wstring name;
    CRITICAL_SECTION section;
};

// Holds a CriticalSectionLock from its construction to its destruction.
class CriticalSectionLockGuard {
public:
    explicit CriticalSectionLockGuard(CriticalSectionLock& held);
    ~CriticalSectionLockGuard();
    CriticalSectionLockGuard(const CriticalSectionLockGuard&) = delete;
    CriticalSectionLockGuard& operator=(const CriticalSectionLockGuard&) = delete;

    CriticalSectionLock* lock;
};
