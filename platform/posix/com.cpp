/*
 * Backs a few COM calls with getrandom, snprintf and malloc. The count of initializations per
 * thread is the only state kept between calls, and neither the GUID functions nor the allocator
 * consult it.
 */
#include "platform/posix/com.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/random.h>

namespace {
// How many successful CoInitialize calls of this thread are not yet balanced.
thread_local unsigned initialized = 0;
} // namespace

HRESULT WINAPI CoInitialize(LPVOID) {
    return initialized++ == 0 ? S_OK : S_FALSE;
}

void WINAPI CoUninitialize() {
    // A surplus call is ignored; decrementing 0 would wrap the unsigned count, and the next
    // CoInitialize would return S_FALSE.
    if (initialized > 0)
        --initialized;
}

HRESULT WINAPI CoCreateGuid(GUID* guid) {
    if (!guid)
        return E_INVALIDARG;
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes or be interrupted by a signal, so the loop collects all 16
    // before guid is touched.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return E_FAIL;
        }
        got += static_cast<std::size_t>(n);
    }
    std::memcpy(&guid->Data1, bytes, 4);
    std::memcpy(&guid->Data2, bytes + 4, 2);
    std::memcpy(&guid->Data3, bytes + 6, 2);
    std::memcpy(guid->Data4, bytes + 8, 8);
    // Overwrites the version and variant bits: Data3 0xABCD becomes 0x4BCD, Data4[0] 0xFF becomes
    // 0xBF.
    guid->Data3 = static_cast<std::uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);
    guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3F) | 0x80);
    return S_OK;
}

int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int size) {
    constexpr int units = 39;
    if (!text || size < units)
        return 0;
    char narrow[units + 1];
    std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    for (int i = 0; i < units; ++i)
        text[i] = static_cast<wchar_t>(narrow[i]);
    return units;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes) {
    // malloc(0) may return null, which would look like exhausted memory.
    return std::malloc(bytes ? bytes : 1);
}

void WINAPI CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}
