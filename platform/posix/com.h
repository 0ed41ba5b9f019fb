// Stand-in: the COM calls the code makes: apartment set-up per thread, GUIDs and their registry
// text, and the task memory allocator that also releases the shell's item lists.
#pragma once

#include "platform/posix/types.h"

typedef wchar_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

typedef struct _GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// S_OK the first time on a thread, S_FALSE when the thread has already done it; each success wants
// one CoUninitialize.
HRESULT WINAPI CoInitialize(LPVOID reserved);
void WINAPI CoUninitialize();

// A random GUID (version 4, RFC 4122 variant). E_INVALIDARG for a null pointer.
HRESULT WINAPI CoCreateGuid(GUID* guid);
// The registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} in upper case: 39 units with the NUL,
// or 0 when size is smaller than that.
int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int size);

LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes);
void WINAPI CoTaskMemFree(LPVOID memory);
