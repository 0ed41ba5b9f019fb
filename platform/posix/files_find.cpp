// Stand-in: searching a folder with a Windows wildcard pattern in the last component.
#include "platform/posix/files.h"

#include "platform/posix/errors.h"
#include "platform/posix/files_common.h"
#include "platform/posix/kernelpath.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace standin {
namespace {

// The entries found when the search began, handed out one by one. Taking them all at once keeps
// the search steady while the caller deletes what it finds.
class FindObject : public KernelObject {
public:
    std::vector<WIN32_FIND_DATAW> entries;
    std::size_t next = 0;
};

// Case folding as Windows compares names: ASCII, Latin-1 and the paired letters of Latin
// Extended-A, Greek and Cyrillic.
wchar_t Fold(wchar_t c) {
    unsigned u = static_cast<unsigned>(c);
    if (u >= 'a' && u <= 'z')
        return static_cast<wchar_t>(u - 32);
    if (u < 0xE0)
        return c;
    if (u <= 0xFE && u != 0xF7)
        return static_cast<wchar_t>(u - 32);
    if (u == 0xFF)
        return static_cast<wchar_t>(0x178);
    if (u >= 0x100 && u <= 0x17F && u != 0x130 && u != 0x131 && u != 0x138 && u != 0x149 && u != 0x17F) {
        bool oddPairs = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
        return static_cast<wchar_t>(oddPairs ? (u % 2 == 0 ? u - 1 : u) : (u & ~1u));
    }
    if (u >= 0x3B1 && u <= 0x3C9 && u != 0x3C2)
        return static_cast<wchar_t>(u - 32);
    if (u >= 0x430 && u <= 0x44F)
        return static_cast<wchar_t>(u - 32);
    if (u >= 0x450 && u <= 0x45F)
        return static_cast<wchar_t>(u - 80);
    return c;
}

// '*' stands for any run of characters, '?' for exactly one; letters compare without case.
bool Matches(const std::wstring& name, std::size_t n, const std::wstring& pattern, std::size_t p) {
    std::size_t starName = std::wstring::npos, starPattern = std::wstring::npos;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == L'?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (starPattern != std::wstring::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

bool NameMatches(const std::wstring& name, const std::wstring& pattern) {
    if (Matches(name, 0, pattern, 0))
        return true;
    // As in DOS, "name.*" also finds a name without any extension, and "*.*" finds every name.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, L".*") == 0 &&
        name.find(L'.') == std::wstring::npos)
        return Matches(name, 0, pattern.substr(0, pattern.size() - 2), 0);
    return false;
}

FILETIME ToFileTime(const struct timespec& time) {
    // 100-ns intervals from 1601-01-01 to 1970-01-01.
    constexpr LONGLONG epochDifference = 116444736000000000LL;
    LONGLONG count = epochDifference + static_cast<LONGLONG>(time.tv_sec) * 10000000LL + time.tv_nsec / 100;
    if (count < 0)
        count = 0;
    FILETIME out;
    out.dwLowDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(count) & 0xFFFFFFFFu);
    out.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(count) >> 32);
    return out;
}

bool Describe(const std::string& folder, const std::string& name, const std::wstring& wideName,
              WIN32_FIND_DATAW& entry) {
    std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat st;
    // An entry that is a link is described by what it points to, or as itself when that is gone.
    if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0)
        return false; // vanished since the folder was read
    entry = WIN32_FIND_DATAW{};
    entry.dwFileAttributes = AttributesOf(path, st);
    entry.ftCreationTime = ToFileTime(st.st_mtim);
    entry.ftLastAccessTime = ToFileTime(st.st_atim);
    entry.ftLastWriteTime = ToFileTime(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        auto size = static_cast<ULONGLONG>(st.st_size);
        entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        entry.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    std::size_t length = std::min<std::size_t>(wideName.size(), MAX_PATH - 1);
    std::copy(wideName.begin(), wideName.begin() + static_cast<std::ptrdiff_t>(length), entry.cFileName);
    entry.cFileName[length] = L'\0';
    return true;
}

// "." and ".." first, as Windows lists them, then the names in case-blind order.
bool ListedBefore(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    std::wstring x = a.cFileName, y = b.cFileName;
    auto rank = [](const std::wstring& name) { return name == L"." ? 0 : name == L".." ? 1 : 2; };
    if (rank(x) != rank(y))
        return rank(x) < rank(y);
    std::size_t i = 0;
    for (; i < x.size() && i < y.size(); ++i) {
        if (Fold(x[i]) != Fold(y[i]))
            return Fold(x[i]) < Fold(y[i]);
    }
    if (x.size() != y.size())
        return x.size() < y.size();
    return x < y;
}

} // namespace
} // namespace standin

HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (!fileName || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = standin::ToKernelPath(fileName);
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::wstring pattern =
        standin::FromKernelName(slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
    if (pattern.empty()) {
        SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        int error = errno;
        struct stat st;
        // A folder part that names a file is an invalid name, one that is missing a missing path.
        if (error == ENOTDIR && ::stat(folder.c_str(), &st) == 0)
            SetLastError(ERROR_INVALID_NAME);
        else
            SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                             : standin::ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    auto* search = new standin::FindObject();
    while (dirent* item = ::readdir(dir)) {
        std::wstring name = standin::FromKernelName(item->d_name);
        if (!standin::NameMatches(name, pattern))
            continue;
        WIN32_FIND_DATAW entry;
        if (standin::Describe(folder, item->d_name, name, entry))
            search->entries.push_back(entry);
    }
    ::closedir(dir);
    if (search->entries.empty()) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(search->entries.begin(), search->entries.end(), standin::ListedBefore);
    *findData = search->entries[search->next++];
    return search->AsHandle();
}

BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
    auto* search = standin::KernelObject::From<standin::FindObject>(findFile);
    if (!search)
        return FALSE;
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (search->next >= search->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findData = search->entries[search->next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE findFile) {
    auto* search = standin::KernelObject::From<standin::FindObject>(findFile);
    if (!search)
        return FALSE;
    delete search;
    return TRUE;
}
