#include "utils/FileUtils.h"

#include "platform/win32.h"
#include "utils/StringUtils.h"
#include "utils/UtilityMessages.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace FileUtils {
namespace {

constexpr wchar_t productSubPath[] = L"\\Varnel\\Varnel Tessary";

template <typename... Args>
void Report(tamsk::LogLevel level, tamsk::AbstractLogger* logger, const wchar_t* format, Args... args) {
    SendUtilityMessage(level, fileUtilsComponent, logger, format, args...);
}

std::int32_t Code(DWORD code) {
    return static_cast<std::int32_t>(code);
}

// A heap buffer of units wide units holding text and a NUL; false when it cannot be had.
bool MakeBuffer(std::vector<wchar_t>& buffer, std::size_t units, const std::wstring& text) {
    try {
        buffer.assign(units, L'\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::copy(text.begin(), text.end(), buffer.begin());
    return true;
}

// Closes a file handle when it goes.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle; }
    void Close() {
        if (IsOpen())
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle;
};

} // namespace

bool GetFolderPath(int csidl, std::wstring& out) {
    wchar_t buffer[MAX_PATH] = {};
    bool found = false;
    PIDLIST_ABSOLUTE list = nullptr;
    if (SHGetFolderLocation(nullptr, csidl, nullptr, 0, &list) >= 0) {
        // A folder without a file-system path (such as the computer itself) ends here.
        if (SHGetPathFromIDListW(list, buffer)) {
            out = buffer;
            found = true;
        }
        CoTaskMemFree(list);
    } else if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_DEFAULT, buffer) >= 0) {
        out = buffer;
        found = true;
    }
    if (!out.empty() && out.back() == L'\\')
        out.pop_back();
    return found;
}

bool GetTempFolder(std::wstring& out) {
    const DWORD needed = GetTempPathW(0, nullptr);
    if (needed == 0)
        return false;
    std::vector<wchar_t> buffer;
    if (!MakeBuffer(buffer, static_cast<std::size_t>(needed) + 1, std::wstring()))
        return false;
    const DWORD length = GetTempPathW(needed, buffer.data());
    // A result as large as the buffer is the size it would now need: nothing was written.
    if (length == 0 || length >= needed)
        return false;
    out.assign(buffer.data(), length);
    return true;
}

bool GetProductFolder(std::wstring& out) {
    wchar_t buffer[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_PROGRAM_FILES, FALSE))
        return false;
    out = std::wstring(buffer) + productSubPath;
    return true;
}

bool RemoveFileSpec(std::wstring& path) {
    if (path.empty())
        return false;
    std::vector<wchar_t> buffer;
    if (!MakeBuffer(buffer, path.size() + 1, path))
        return false;
    std::size_t length = path.size();
    while (length > 0 && buffer[length - 1] == L'\\')
        buffer[--length] = L'\0';
    if (!PathRemoveFileSpecW(buffer.data())) {
        Report(tamsk::LogLevel::Error, nullptr, L"Failed to remove file spec error: %d",
               Code(GetLastError()));
        return false;
    }
    path = buffer.data();
    return true;
}

bool AppendPath(std::wstring& base, const std::wstring& more) {
    if (base.empty() || more.empty())
        return false;
    // The platform takes the buffer to be MAX_PATH units long, so it is never given less.
    std::vector<wchar_t> buffer;
    if (!MakeBuffer(buffer, std::max<std::size_t>(base.size() + more.size() + 11, MAX_PATH), base))
        return false;
    const BOOL joined = PathAppendW(buffer.data(), more.c_str());
    base = buffer.data();
    return joined == 1;
}

bool EnsureDirectory(const std::wstring& dir) {
    if (PathFileExistsW(dir.c_str()))
        return PathIsDirectoryW(dir.c_str()) != FALSE;
    const int result = SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
    if (result == ERROR_SUCCESS)
        return true;
    Report(tamsk::LogLevel::Error, nullptr, L"SHCreateDirectoryEx failed. Error: %d",
           static_cast<std::int32_t>(result));
    return false;
}

bool WriteTextFile(const std::wstring& path, const std::wstring& text, tamsk::AbstractLogger* logger) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) {
        Report(tamsk::LogLevel::Error, logger, L"Failed to create file at path :%s Error:%d", path.c_str(),
               Code(GetLastError()));
        return false;
    }
    std::string bytes;
    // The conversion reports its own failure; the emptied file stays behind.
    if (!StringUtils::ToUtf8(text.c_str(), bytes))
        return false;
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // A call that succeeds with fewer bytes than the whole found no room for the rest: the file
    // holds only part of the text, which may end inside a line.
    if (wrote && written != bytes.size())
        SetLastError(ERROR_DISK_FULL);
    if (!wrote || written != bytes.size()) {
        Report(tamsk::LogLevel::Error, logger, L"Failed to write in file ERROR_VAL:%d\n",
               Code(GetLastError()));
        return false;
    }
    // Closed first: the flush opens the file for writing, which this handle's sharing would refuse.
    file.Close();
    FlushToDisk(path);
    return true;
}

bool RemoveFile(const std::wstring& path) {
    if (!PathFileExistsW(path.c_str()))
        return true;
    if (DeleteFileW(path.c_str()) == 1)
        return true;
    if (GetLastError() == ERROR_ACCESS_DENIED) {
        // A failed query gives a word with every bit set, which counts as read-only too.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            Report(tamsk::LogLevel::Debug, nullptr,
                   L"File '%s' is with read-only. Its attribute is: '%d'. UnSetting its read-only attr and "
                   L"retry deleting",
                   path.c_str(), Code(attributes));
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (DeleteFileW(path.c_str()) == 1)
                return true;
        }
    }
    Report(tamsk::LogLevel::Error, nullptr, L"Failed to delete file: '%s' LastError:%d", path.c_str(),
           Code(GetLastError()));
    return false;
}

bool FlushToDisk(const std::wstring& path) {
    if (path.empty())
        return false;
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    if (!file.IsOpen())
        return false;
    FlushFileBuffers(file.Get());
    return true;
}

bool UnhideDirectory(const std::wstring& dir, tamsk::AbstractLogger* logger) {
    if (!PathIsDirectoryW(dir.c_str())) {
        Report(tamsk::LogLevel::Warn, logger, L"Directory to un-hide not present at location '%s'",
               dir.c_str());
        return false;
    }
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    // The folder went or changed since the test above, or its marks cannot be read: the failure's
    // word has every bit set and would put every mark on whatever is there now.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    return SetFileAttributesW(dir.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN)) != FALSE;
}

} // namespace FileUtils
