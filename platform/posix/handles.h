// Stand-in: every HANDLE of the stand-in points to an object derived from KernelObject, so that
// CloseHandle and WaitForSingleObject work on files, mutexes and processes alike.
#pragma once

#include "platform/posix/types.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

BOOL WINAPI CloseHandle(HANDLE handle);
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);

namespace standin {

class KernelObject {
public:
    KernelObject();
    virtual ~KernelObject();
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    // What WaitForSingleObject does with this kind of object; objects that cannot be waited on
    // keep this default, which fails with ERROR_INVALID_HANDLE.
    virtual DWORD Wait(DWORD milliseconds);

    // The object behind a handle, or null (with ERROR_INVALID_HANDLE set) when the handle is null,
    // INVALID_HANDLE_VALUE, already closed, or not of type T.
    template <typename T> static T* From(HANDLE handle) {
        KernelObject* object = Lookup(handle);
        T* typed = dynamic_cast<T*>(object);
        if (object && !typed)
            InvalidHandle();
        return typed;
    }

    HANDLE AsHandle() { return static_cast<HANDLE>(this); }

private:
    static KernelObject* Lookup(HANDLE handle);
    static void InvalidHandle();
    unsigned magic;
};

} // namespace standin
