#include "utils/PathUtils.h"

#include "platform/win32.h"

namespace PathUtils {
namespace {

constexpr std::size_t editUnits = MAX_PATH; // terminating zero included

// Runs one shell path-editing call on a copy of path in the fixed buffer, and takes the buffer's
// text back when the call reports success. A path that does not fit is refused unchanged.
template <typename Edit> bool EditInBuffer(std::wstring& path, Edit edit) {
    if (path.size() >= editUnits)
        return false;
    wchar_t buffer[editUnits];
    path.copy(buffer, path.size());
    buffer[path.size()] = L'\0';
    if (!edit(buffer))
        return false;
    path.assign(buffer);
    return true;
}

} // namespace

bool FileExists(const std::wstring& path) {
    return PathFileExistsW(path.c_str()) == TRUE;
}

bool Append(std::wstring& base, const std::wstring& more) {
    // A second part that alone fills the buffer can never make a valid result, and the platform
    // call would cut it short and report success when it replaces the base (an empty base, or a
    // part with a drive or UNC start).
    if (more.size() >= editUnits)
        return false;
    return EditInBuffer(base, [&more](wchar_t* buffer) { return PathAppendW(buffer, more.c_str()) == TRUE; });
}

bool RemoveExtension(std::wstring& path) {
    return EditInBuffer(path, [](wchar_t* buffer) {
        PathRemoveExtensionW(buffer);
        return true;
    });
}

bool AddExtension(std::wstring& path, const std::wstring& extension) {
    return EditInBuffer(path, [&extension](wchar_t* buffer) {
        return PathAddExtensionW(buffer, extension.c_str()) != FALSE;
    });
}

bool RenameExtension(std::wstring& path, const std::wstring& extension) {
    return EditInBuffer(path, [&extension](wchar_t* buffer) {
        return PathRenameExtensionW(buffer, extension.c_str()) != FALSE;
    });
}

bool RemoveFileSpec(std::wstring& path) {
    return EditInBuffer(path, [](wchar_t* buffer) { return PathRemoveFileSpecW(buffer) != FALSE; });
}

bool GetExtension(const std::wstring& path, std::wstring& extension) {
    std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    extension.assign(path, dot, std::wstring::npos);
    return true;
}

bool GetFileName(const std::wstring& path, std::wstring& name) {
    const wchar_t* start = PathFindFileNameW(path.c_str());
    name.assign(start, path.c_str() + path.size());
    return true;
}

bool CopyFileContents(const std::wstring& source, const std::wstring& destination) {
    HANDLE from =
        CreateFileW(source.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (from == INVALID_HANDLE_VALUE)
        return false;
    // CREATE_NEW: an existing destination is refused, never written over.
    HANDLE to = CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (to == INVALID_HANDLE_VALUE) {
        CloseHandle(from);
        return false;
    }
    constexpr DWORD blockBytes = 4096;
    char block[blockBytes];
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, block, blockBytes, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got > 0) {
            DWORD put = 0;
            if (!WriteFile(to, block, got, &put, nullptr) || put != got) {
                ok = false;
                break;
            }
        }
        if (got < blockBytes)
            break;
    }
    CloseHandle(to);
    CloseHandle(from);
    return ok;
}

} // namespace PathUtils
