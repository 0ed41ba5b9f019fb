#include "logging/LogTargetBase.h"

#include "utils/PathUtils.h"

namespace tamsk {
namespace {

constexpr DWORD tempUnits = 260;

// The temporary folder, ending in a backslash; false when it cannot be had or does not fit.
bool TempFolder(std::wstring& folder) {
    wchar_t buffer[tempUnits];
    DWORD length = GetTempPathW(tempUnits, buffer);
    if (length == 0 || length >= tempUnits)
        return false;
    folder.assign(buffer, length);
    return true;
}

// Replaces the last component of path by name; false when either step fails.
bool SwapLastComponent(std::wstring& path, const wchar_t* name) {
    return PathUtils::RemoveFileSpec(path) && PathUtils::Append(path, name);
}

} // namespace

LogTargetBase::LogTargetBase() {
    SetDefaults();
}

LogTargetBase::~LogTargetBase() {
    registrationCount = 0;
    DeleteCriticalSection(&countLock);
}

void LogTargetBase::SetDefaults() {
    separator = L" | ";
    fileName = L"Tamsk.log";
    filePath.clear();
    usable = true;
    SelectLevelFromMarkers();
    registrationCount = 0;
    fileHandle = nullptr;
    utf16Mode = 1;
    isOpen = false;
    InitializeCriticalSection(&countLock);
}

void LogTargetBase::SelectLevelFromMarkers() {
    threshold = 30;
    std::wstring folder;
    if (!TempFolder(folder))
        return;
    std::wstring marker = fileName;
    if (!PathUtils::RenameExtension(marker, L".trace"))
        return;
    std::wstring path = folder;
    if (!PathUtils::Append(path, marker))
        return;
    if (PathUtils::FileExists(path)) {
        threshold = 10;
        return;
    }
    if (PathUtils::RenameExtension(path, L".debug") && PathUtils::FileExists(path)) {
        threshold = 20;
        return;
    }
    if (!SwapLastComponent(path, L"wux.trace"))
        return;
    if (PathUtils::FileExists(path)) {
        threshold = 10;
        return;
    }
    if (!SwapLastComponent(path, L"wux.debug"))
        return;
    if (PathUtils::FileExists(path))
        threshold = 20;
}

bool LogTargetBase::UseProductLogLocation() {
    std::wstring folder;
    if (TempFolder(folder))
        filePath = folder + L"Tessary\\MVO";
    else
        filePath += L"Tessary\\MVO";
    // A folder that cannot be made shows up below, when the file cannot be opened.
    if (!PathIsDirectoryW(filePath.c_str()))
        SHCreateDirectoryExW(nullptr, filePath.c_str(), nullptr);
    if (!PathUtils::Append(filePath, L"MVO.log")) {
        usable = false;
        return false;
    }
    if (fileHandle) {
        CloseHandle(fileHandle);
        fileHandle = nullptr;
    }
    PathUtils::GetFileName(filePath, fileName);
    if (isOpen) {
        usable = OpenLogFile(&fileHandle);
    } else {
        HANDLE probe = nullptr;
        usable = OpenLogFile(&probe);
        if (usable)
            CloseHandle(probe);
    }
    return usable;
}

} // namespace tamsk
