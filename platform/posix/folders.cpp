#include "platform/posix/folders.h"

#include "platform/posix/com.h"
#include "platform/posix/kernelpath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace standin {

std::unique_lock<std::mutex> LockEnvironment() {
    static std::mutex lock;
    return std::unique_lock<std::mutex>(lock);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Environment

bool SameNameIgnoringCase(const std::string& a, const char* entry, std::size_t length) {
    if (a.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(entry[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// With the environment locked: the names in the environment that equal name without regard to
// case, the exact spelling first.
std::vector<std::string> SpellingsOf(const std::string& name) {
    std::vector<std::string> found;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (!equals || equals == *entry)
            continue;
        std::size_t length = static_cast<std::size_t>(equals - *entry);
        if (SameNameIgnoringCase(name, *entry, length)) {
            std::string spelling(*entry, length);
            if (spelling == name)
                found.insert(found.begin(), spelling);
            else
                found.push_back(spelling);
        }
    }
    return found;
}

// A variable's value; false when it is not set.
bool ReadVariable(const wchar_t* name, std::wstring& value) {
    if (!name || !*name)
        return false;
    std::string narrow = Utf8FromWide(name);
    auto lock = LockEnvironment();
    std::vector<std::string> spellings = SpellingsOf(narrow);
    if (spellings.empty())
        return false;
    const char* text = std::getenv(spellings.front().c_str());
    if (!text)
        return false;
    value = FromKernelName(text);
    return true;
}

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

bool IsSeparator(wchar_t ch) {
    return ch == L'/' || ch == L'\\';
}

// ---------------------------------------------------------------------------------------------
// Special folders

std::wstring WithoutTrailingSeparators(std::wstring path) {
    while (path.size() > 1 && IsSeparator(path.back()))
        path.pop_back();
    return path;
}

bool AbsoluteVariable(const wchar_t* name, std::wstring& value) {
    return ReadVariable(name, value) && !value.empty() && IsSeparator(value[0]);
}

// The folder of a CSIDL number (flags removed); false for the numbers the stand-in does not know.
// A folder without a file-system path gives an empty text.
bool FolderOf(int csidl, std::wstring& folder) {
    std::wstring value;
    switch (csidl) {
    case CSIDL_DRIVES:
        folder.clear();
        return true;
    case CSIDL_LOCAL_APPDATA:
        if (AbsoluteVariable(L"LOCALAPPDATA", value) || AbsoluteVariable(L"XDG_DATA_HOME", value)) {
            folder = value;
        } else {
            if (!AbsoluteVariable(L"HOME", value)) {
                const passwd* user = ::getpwuid(::geteuid());
                value = user && user->pw_dir ? FromKernelName(user->pw_dir) : L"";
            }
            folder = WithoutTrailingSeparators(value) + L"/.local/share";
        }
        break;
    case CSIDL_PROGRAM_FILES:
        if (AbsoluteVariable(L"ProgramFiles(x86)", value) || AbsoluteVariable(L"ProgramFiles", value))
            folder = value;
        else
            folder = L"/opt";
        break;
    default:
        return false;
    }
    folder = WithoutTrailingSeparators(folder);
    return true;
}

bool IsFolder(const std::wstring& path) {
    struct stat info;
    return ::stat(ToKernelPath(path.c_str()).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder of csidl (with its flags), made when CSIDL_FLAG_CREATE asks for it.
HRESULT ResolveFolder(int csidl, std::wstring& folder) {
    if (!FolderOf(csidl & ~CSIDL_FLAG_MASK, folder))
        return E_INVALIDARG;
    if (folder.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    if (folder.empty())
        return S_OK; // nothing on disk to verify or create
    if (csidl & CSIDL_FLAG_CREATE) {
        if (!IsFolder(folder)) {
            int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
            if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS)
                return HRESULT_FROM_WIN32(made);
        }
    } else if (!(csidl & CSIDL_FLAG_DONT_VERIFY) && !IsFolder(folder)) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    return S_OK;
}

// The one item of a stand-in item list: a mark, then the path's units (not aligned, so always
// copied with memcpy).
const BYTE itemMark[4] = {'B', 'R', 'P', 'L'};

} // namespace
} // namespace standin

// -------------------------------------------------------------------------------------------------

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    std::wstring value;
    if (!standin::ReadVariable(name, value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    if (!buffer || value.size() + 1 > size)
        return static_cast<DWORD>(value.size() + 1);
    value.copy(buffer, value.size());
    buffer[value.size()] = L'\0';
    return static_cast<DWORD>(value.size());
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    if (!name || !*name || std::wcschr(name, L'=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string narrow = standin::Utf8FromWide(name);
    auto lock = standin::LockEnvironment();
    std::vector<std::string> spellings = standin::SpellingsOf(narrow);
    // Windows holds one variable per name whatever its case, and keeps the spelling it has.
    std::string spelling = spellings.empty() ? narrow : spellings.front();
    for (const std::string& other : spellings) {
        if (other != spelling || !value)
            ::unsetenv(other.c_str());
    }
    if (value && ::setenv(spelling.c_str(), standin::Utf8FromWide(value).c_str(), 1) != 0) {
        standin::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
    std::wstring path;
    for (const wchar_t* name : {L"TMP", L"TEMP", L"TMPDIR"}) {
        if (standin::ReadVariable(name, path) && !path.empty())
            break;
        path.clear();
    }
    if (path.empty())
        path = L"/tmp/";
    if (!standin::IsSeparator(path[0]))
        path = standin::FromKernelName(standin::CurrentFolder().c_str()) + L"/" + path;
    if (!standin::IsSeparator(path.back()))
        path.push_back(L'/');
    if (path.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (!buffer || path.size() + 1 > size)
        return static_cast<DWORD>(path.size() + 1);
    path.copy(buffer, path.size());
    buffer[path.size()] = L'\0';
    return static_cast<DWORD>(path.size());
}

int WINAPI SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*) {
    auto finish = [](int code) {
        SetLastError(static_cast<DWORD>(code));
        return code;
    };
    if (!path || !standin::IsSeparator(path[0]))
        return finish(ERROR_BAD_PATHNAME);
    std::string target = standin::ToKernelPath(path);
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    struct stat info;
    if (::stat(target.c_str(), &info) == 0)
        return finish(ERROR_ALREADY_EXISTS);
    // Every folder above the target, from the top down.
    for (std::size_t slash = target.find('/', 1); slash != std::string::npos;
         slash = target.find('/', slash + 1)) {
        if (target[slash - 1] == '/')
            continue;
        std::string above = target.substr(0, slash);
        if (::mkdir(above.c_str(), 0777) == 0)
            continue;
        int error = errno;
        if (error == EEXIST) {
            if (::stat(above.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
            return finish(ERROR_PATH_NOT_FOUND);
        }
        if (error == ENOENT || error == ENOTDIR)
            return finish(ERROR_PATH_NOT_FOUND);
        return finish(static_cast<int>(standin::ErrorFromErrno(error)));
    }
    if (::mkdir(target.c_str(), 0777) == 0)
        return finish(ERROR_SUCCESS);
    int error = errno;
    if (error == EEXIST)
        return finish(ERROR_ALREADY_EXISTS);
    if (error == ENOENT || error == ENOTDIR)
        return finish(ERROR_PATH_NOT_FOUND);
    return finish(static_cast<int>(standin::ErrorFromErrno(error)));
}

HRESULT WINAPI SHGetFolderLocation(HWND, int csidl, HANDLE, DWORD reserved, PIDLIST_ABSOLUTE* list) {
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    if (reserved != 0)
        return E_INVALIDARG;
    std::wstring folder;
    HRESULT result = standin::ResolveFolder(csidl, folder);
    if (result == E_INVALIDARG)
        return result;
    if (FAILED(result))
        return E_FAIL;
    std::size_t pathBytes = (folder.size() + 1) * sizeof(wchar_t);
    std::size_t itemBytes = sizeof(USHORT) + sizeof standin::itemMark + pathBytes;
    auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(itemBytes + sizeof(USHORT)));
    if (!bytes)
        return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
    USHORT cb = static_cast<USHORT>(itemBytes);
    USHORT end = 0;
    std::memcpy(bytes, &cb, sizeof cb);
    std::memcpy(bytes + sizeof cb, standin::itemMark, sizeof standin::itemMark);
    std::memcpy(bytes + sizeof cb + sizeof standin::itemMark, folder.c_str(), pathBytes);
    std::memcpy(bytes + itemBytes, &end, sizeof end);
    *list = reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
    return S_OK;
}

BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
    if (!list || !path)
        return FALSE;
    const auto* bytes = reinterpret_cast<const BYTE*>(list);
    USHORT cb;
    std::memcpy(&cb, bytes, sizeof cb);
    std::size_t header = sizeof cb + sizeof standin::itemMark;
    if (cb < header + sizeof(wchar_t) ||
        std::memcmp(bytes + sizeof cb, standin::itemMark, sizeof standin::itemMark) != 0) {
        path[0] = L'\0';
        return FALSE;
    }
    std::size_t units = (cb - header) / sizeof(wchar_t) - 1;
    // An empty path is the item of a folder that has none in the file system.
    if (units == 0 || units >= MAX_PATH) {
        path[0] = L'\0';
        return FALSE;
    }
    std::memcpy(path, bytes + header, units * sizeof(wchar_t));
    path[units] = L'\0';
    return TRUE;
}

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
    if (!path)
        return E_INVALIDARG;
    std::wstring folder;
    HRESULT result = standin::ResolveFolder(csidl, folder);
    if (SUCCEEDED(result) && folder.empty())
        result = E_INVALIDARG;
    if (result == E_INVALIDARG || folder.size() >= MAX_PATH) {
        path[0] = L'\0';
        return result;
    }
    // Windows writes the path also when the folder is missing.
    folder.copy(path, folder.size());
    path[folder.size()] = L'\0';
    return result;
}

BOOL WINAPI SHGetSpecialFolderPathW(HWND window, LPWSTR path, int csidl, BOOL create) {
    HRESULT result =
        SHGetFolderPathW(window, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, path);
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        SetLastError(ERROR_FILE_NOT_FOUND);
    return SUCCEEDED(result) ? TRUE : FALSE;
}
