// Stand-in: critical sections, mutexes (unnamed, and named ones shared by every process of the
// user), thread and process ids, Sleep.
//
// A named mutex lives in a small file under /dev/shm that holds a robust, process-shared pthread
// mutex: the name is shared by the user's processes, waits can be timed, and an owner that dies
// leaves the mutex abandoned for the next waiter. As on Windows, the object goes away when its last
// handle is closed, so a later process that uses the name gets a fresh, unowned mutex. A child made
// by fork() keeps its parent's handles as handles of its own: the name stays while either of them
// holds one, and the child owns none of the mutexes that its parent's threads own.
#pragma once

#include "platform/posix/types.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"

#include <pthread.h>

#define SYNCHRONIZE 0x00100000u
#define MUTEX_MODIFY_STATE 0x00000001u
#define MUTEX_ALL_ACCESS 0x001F0001u

#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif

// Re-entrant for the thread that holds it, like a Windows critical section.
typedef struct _RTL_CRITICAL_SECTION {
    pthread_mutex_t Lock;
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION;

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

// name null or empty: a mutex of this process only. An existing name gives a handle to the same
// mutex with last error ERROR_ALREADY_EXISTS (initialOwner is then ignored); a new one sets 0.
// "Local\" in front of a name changes nothing; any other backslash gives ERROR_PATH_NOT_FOUND.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// ERROR_FILE_NOT_FOUND when no mutex has that name. A handle without SYNCHRONIZE cannot be waited on.
HANDLE WINAPI OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// ERROR_NOT_OWNER unless the calling thread owns the mutex; a thread that waited n times must
// release n times.
BOOL WINAPI ReleaseMutex(HANDLE mutex);

DWORD WINAPI GetCurrentThreadId();
DWORD WINAPI GetCurrentProcessId();
void WINAPI Sleep(DWORD milliseconds);
