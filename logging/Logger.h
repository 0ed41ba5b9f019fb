// The front end of the logging library: every operation becomes exactly one dispatch to the
// targets registered under the Logger's target name. The Logger neither filters nor formats; the
// targets decide by their threshold whether a record is formatted and written.
#pragma once

#include "logging/AbstractLogger.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace tamsk {

class LogTargetRegistry;

class Logger : public AbstractLogger {
public:
    // Stores the five texts; registers nothing, and no target needs to exist yet.
    Logger(const std::wstring& tag1, const std::wstring& tag2, const std::wstring& tag3,
           const std::wstring& tag4, const std::wstring& targetName);
    // Neither unregisters nor flushes. Not virtual: a Logger is destroyed through its own type.
    ~Logger() = default;

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void Trace(const char* format, ...) override;
    void Trace(const wchar_t* format, ...) override;
    void Debug(const char* format, ...) override;
    void Debug(const wchar_t* format, ...) override;
    void Info(const char* format, ...) override;
    void Info(const wchar_t* format, ...) override;
    void Warn(const char* tag5, const char* format, ...) override;
    void Warn(const wchar_t* tag5, const wchar_t* format, ...) override;
    void Error(const char* tag5, const char* format, ...) override;
    void Error(const wchar_t* tag5, const wchar_t* format, ...) override;
    void Fatal(const char* tag5, const char* format, ...) override;
    void Fatal(const wchar_t* tag5, const wchar_t* format, ...) override;
    void Log(std::int32_t level, const char* tag5, const char* tag6, const char* format, ...) override;
    void Log(std::int32_t level, const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format,
             ...) override;
    // The core operation every plain operation ends in. It tests none of its texts: the format,
    // tag5 and tag6 must not be null.
    void LogV(std::int32_t level, const char* tag5, const char* tag6, const char* format,
              va_list args) override;
    void LogV(std::int32_t level, const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format,
              va_list args) override;
    void TraceTagged(const char* tag4, const char* format, ...) override;
    void TraceTagged(const wchar_t* tag4, const wchar_t* format, ...) override;
    void DebugTagged(const char* tag4, const char* format, ...) override;
    void DebugTagged(const wchar_t* tag4, const wchar_t* format, ...) override;
    void InfoTagged(const char* tag4, const char* format, ...) override;
    void InfoTagged(const wchar_t* tag4, const wchar_t* format, ...) override;
    void WarnTagged(const char* tag4, const char* tag5, const char* format, ...) override;
    void WarnTagged(const wchar_t* tag4, const wchar_t* tag5, const wchar_t* format, ...) override;
    void ErrorTagged(const char* tag4, const char* tag5, const char* format, ...) override;
    void ErrorTagged(const wchar_t* tag4, const wchar_t* tag5, const wchar_t* format, ...) override;
    void FatalTagged(const char* tag4, const char* tag5, const char* format, ...) override;
    void FatalTagged(const wchar_t* tag4, const wchar_t* tag5, const wchar_t* format, ...) override;

protected:
    // One record with the caller's tag4 in place of the Logger's and an empty tag6, dispatched
    // directly rather than through LogV. Tags always travel wide, so the narrow form converts the
    // UTF-8 tag4 first (an unconvertible one leaves the record's tag4 empty). A null tag4 gives no
    // record; the format and tag5 must not be null.
    void DispatchTagged(std::int32_t level, const char* tag4, const char* tag5, const char* format,
                        va_list args);
    void DispatchTagged(std::int32_t level, const wchar_t* tag4, const wchar_t* tag5, const wchar_t* format,
                        va_list args);

private:
    LogTargetRegistry* registry;
    std::wstring tag1;
    std::wstring tag2;
    std::wstring tag3;
    std::wstring tag4;
    std::wstring targetName;
};

} // namespace tamsk
