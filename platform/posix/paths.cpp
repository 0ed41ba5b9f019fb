#include "platform/posix/paths.h"

#include "platform/posix/errors.h"
#include "platform/posix/kernelpath.h"

#include <cerrno>
#include <cwchar>
#include <string>
#include <sys/stat.h>

namespace {

constexpr BOOL directoryAttribute = 0x10; // FILE_ATTRIBUTE_DIRECTORY

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Two leading separators: a UNC name (or an extended-length prefix), which stands on its own.
bool IsUncStart(const wchar_t* p) {
    return IsSeparator(p[0]) && IsSeparator(p[1]);
}

bool HasDrive(const wchar_t* p) {
    return p[0] && p[1] == L':';
}

// The length of the root that ".." never climbs above, and whether the path is rooted at all. A
// relative path ("a\b", or "C:a" relative to a drive) keeps the ".." that it cannot resolve.
std::size_t RootLength(const std::wstring& path, bool& absolute) {
    const wchar_t* p = path.c_str();
    absolute = true;
    if (IsUncStart(p) && p[2] == L'?' && IsSeparator(p[3])) {
        if (HasDrive(p + 4))
            return IsSeparator(p[6]) ? 7 : 6;
        return 4;
    }
    if (IsUncStart(p)) {
        std::size_t end = 2;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        return end < path.size() ? end + 1 : end;
    }
    if (HasDrive(p)) {
        if (IsSeparator(p[2]))
            return 3;
        absolute = false;
        return 2;
    }
    if (IsSeparator(p[0]))
        return 1;
    absolute = false;
    return 0;
}

// Removes "." and ".." components as the shell does: ".\" disappears (a final "." stays), ".."
// takes the component before it away and never the root; an empty result is the root "\".
std::wstring Canonicalize(const std::wstring& path) {
    if (path.empty())
        return L"\\";
    if (path.size() == 2 && HasDrive(path.c_str()))
        return path + L"\\";
    bool absolute;
    std::size_t root = RootLength(path, absolute);
    std::wstring out = path.substr(0, root);
    std::size_t i = root;
    while (i < path.size()) {
        std::size_t end = i;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        bool separated = end < path.size();
        std::size_t next = separated ? end + 1 : end;
        std::wstring component = path.substr(i, end - i);
        if (component == L"." && separated) {
            i = next;
            continue;
        }
        if (component == L"..") {
            if (out.size() > root) {
                out.pop_back(); // the separator after the component taken away
                while (out.size() > root && !IsSeparator(out.back()))
                    out.pop_back();
                if (separated && (out.empty() || !IsSeparator(out.back())))
                    out.push_back(path[end]);
            } else if (!absolute) {
                out.append(path, i, next - i);
            }
            i = next;
            continue;
        }
        out.append(path, i, next - i);
        i = next;
    }
    if (out.empty())
        out = L"\\";
    return out;
}

// Existence through the kernel. Wildcards are not part of a name on Windows.
bool Stat(LPCWSTR path, struct stat& info) {
    if (!path)
        return false;
    if (!*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (std::wcspbrk(path, L"*?")) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (::stat(standin::ToKernelPath(path).c_str(), &info) != 0) {
        standin::SetLastErrorFromErrno();
        return false;
    }
    return true;
}

} // namespace

BOOL WINAPI PathFileExistsW(LPCWSTR path) {
    struct stat info;
    return Stat(path, info) ? TRUE : FALSE;
}

BOOL WINAPI PathIsDirectoryW(LPCWSTR path) {
    struct stat info;
    if (!Stat(path, info))
        return FALSE;
    return S_ISDIR(info.st_mode) ? directoryAttribute : FALSE;
}

BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more) {
    if (!path || !more)
        return FALSE;
    if (!IsUncStart(more) && IsSeparator(more[0]))
        ++more;
    std::wstring joined;
    if (!*more) {
        joined = path;
    } else if (IsUncStart(more) || HasDrive(more) || !*path) {
        joined = more;
    } else {
        joined = path;
        if (!IsSeparator(joined.back()))
            joined.push_back(L'\\');
        joined += more;
    }
    std::wstring canonical;
    if (joined.size() < MAX_PATH)
        canonical = Canonicalize(joined);
    if (joined.size() >= MAX_PATH || canonical.size() >= MAX_PATH) {
        path[0] = L'\0';
        return FALSE;
    }
    canonical.copy(path, canonical.size());
    path[canonical.size()] = L'\0';
    return TRUE;
}

LPWSTR WINAPI PathFindExtensionW(LPCWSTR path) {
    if (!path)
        return nullptr;
    LPCWSTR dot = nullptr;
    for (; *path; ++path) {
        if (IsSeparator(*path) || *path == L' ')
            dot = nullptr;
        else if (*path == L'.')
            dot = path;
    }
    return const_cast<LPWSTR>(dot ? dot : path);
}

void WINAPI PathRemoveExtensionW(LPWSTR path) {
    if (path)
        *PathFindExtensionW(path) = L'\0';
}

BOOL WINAPI PathAddExtensionW(LPWSTR path, LPCWSTR extension) {
    if (!path)
        return FALSE;
    if (!extension)
        extension = L".exe";
    if (*PathFindExtensionW(path))
        return FALSE;
    std::size_t length = std::wcslen(path);
    std::size_t added = std::wcslen(extension);
    if (length + added >= MAX_PATH)
        return FALSE;
    std::wmemcpy(path + length, extension, added + 1);
    return TRUE;
}

BOOL WINAPI PathRenameExtensionW(LPWSTR path, LPCWSTR extension) {
    if (!path || !extension)
        return FALSE;
    LPWSTR old = PathFindExtensionW(path);
    std::size_t added = std::wcslen(extension);
    if (static_cast<std::size_t>(old - path) + added >= MAX_PATH)
        return FALSE;
    std::wmemcpy(old, extension, added + 1);
    return TRUE;
}

BOOL WINAPI PathRemoveFileSpecW(LPWSTR path) {
    if (!path)
        return FALSE;
    // Everything up to cut stays. One or two leading separators are a root of their own; after a
    // drive's ':' the separator that follows belongs to the root as well.
    LPWSTR p = path;
    LPWSTR cut = path;
    if (IsSeparator(*p))
        cut = ++p;
    if (IsSeparator(*p))
        cut = ++p;
    while (*p) {
        if (IsSeparator(*p)) {
            cut = p;
        } else if (*p == L':') {
            cut = ++p;
            if (IsSeparator(*p))
                ++cut;
            if (!*p)
                break;
        }
        ++p;
    }
    if (!*cut)
        return FALSE;
    *cut = L'\0';
    return TRUE;
}

LPWSTR WINAPI PathFindFileNameW(LPCWSTR path) {
    if (!path)
        return nullptr;
    LPCWSTR name = path;
    for (LPCWSTR p = path; *p; ++p) {
        if ((IsSeparator(*p) || *p == L':') && p[1] && !IsSeparator(p[1]))
            name = p + 1;
    }
    return const_cast<LPWSTR>(name);
}
