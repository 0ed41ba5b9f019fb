// The abstract log target: the state that the registry, the record format, the rotation and the
// file target share, and the virtual operations through which the registry drives a target.
#pragma once

#include "platform/win32.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace tamsk {

class LogTargetBase {
public:
    LogTargetBase();

    // Opens (or creates) the log file at filePath into *handle.
    virtual bool OpenLogFile(HANDLE* handle) = 0;
    virtual ~LogTargetBase();
    // Called by the registry on every registration; true when the target is ready to write.
    virtual bool Initialize() = 0;
    // Called by the registry when the last registration goes.
    virtual bool Close() = 0;
    // A record with narrow (UTF-8) tag5, tag6 and format. args is null when the format is the
    // message itself; otherwise the target formats from a copy of *args, leaving it whole for the
    // next target. timeMs counts milliseconds since 1970-01-01 UTC; 0 means now.
    virtual bool WriteRecord(std::int32_t level, const wchar_t* tag1, const wchar_t* tag2,
                             const wchar_t* tag3, const wchar_t* tag4, const char* tag5, const char* tag6,
                             const char* format, va_list* args, std::uint64_t timeMs) = 0;
    virtual bool WriteRecord(std::int32_t level, const wchar_t* tag1, const wchar_t* tag2,
                             const wchar_t* tag3, const wchar_t* tag4, const wchar_t* tag5,
                             const wchar_t* tag6, const wchar_t* format, va_list* args,
                             std::uint64_t timeMs) = 0;

    // Gives every field its value after construction.
    void SetDefaults();
    // Sets threshold from the marker files in the temporary folder.
    void SelectLevelFromMarkers();
    // Moves the log file to "MVO.log" in "Tessary\MVO" under the temporary folder; returns usable.
    bool UseProductLogLocation();

    LogTargetBase(const LogTargetBase&) = delete;
    LogTargetBase& operator=(const LogTargetBase&) = delete;

    std::wstring name;
    std::wstring separator;
    std::wstring fileName;
    std::wstring filePath;
    std::int32_t threshold = 30;
    HANDLE fileHandle = nullptr;
    bool usable = true;
    bool isOpen = false;
    std::int32_t registrationCount = 0;
    CRITICAL_SECTION countLock;
    std::int32_t utf16Mode = 1;
};

} // namespace tamsk
