// The logging interface every component writes through. Each operation comes as a pair: the narrow
// form (texts are UTF-8) first, then the wide form (UTF-16). A null format silences a call.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace tamsk {

// Record levels. Any other number is still passed on and prints as "ALL".
enum class LogLevel : std::int32_t {
    Trace = 10,
    Debug = 20,
    Info = 30,
    Warn = 40,
    Error = 50,
    Fatal = 60,
    None = 70,
};

class AbstractLogger {
public:
    virtual void Trace(const char* format, ...) = 0;
    virtual void Trace(const wchar_t* format, ...) = 0;
    virtual void Debug(const char* format, ...) = 0;
    virtual void Debug(const wchar_t* format, ...) = 0;
    virtual void Info(const char* format, ...) = 0;
    virtual void Info(const wchar_t* format, ...) = 0;
    virtual void Warn(const char* tag5, const char* format, ...) = 0;
    virtual void Warn(const wchar_t* tag5, const wchar_t* format, ...) = 0;
    virtual void Error(const char* tag5, const char* format, ...) = 0;
    virtual void Error(const wchar_t* tag5, const wchar_t* format, ...) = 0;
    virtual void Fatal(const char* tag5, const char* format, ...) = 0;
    virtual void Fatal(const wchar_t* tag5, const wchar_t* format, ...) = 0;
    virtual void Log(std::int32_t level, const char* tag5, const char* tag6, const char* format, ...) = 0;
    virtual void Log(std::int32_t level, const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format,
                     ...) = 0;
    virtual void LogV(std::int32_t level, const char* tag5, const char* tag6, const char* format,
                      va_list args) = 0;
    virtual void LogV(std::int32_t level, const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format,
                      va_list args) = 0;
    virtual void TraceTagged(const char* tag4, const char* format, ...) = 0;
    virtual void TraceTagged(const wchar_t* tag4, const wchar_t* format, ...) = 0;
    virtual void DebugTagged(const char* tag4, const char* format, ...) = 0;
    virtual void DebugTagged(const wchar_t* tag4, const wchar_t* format, ...) = 0;
    virtual void InfoTagged(const char* tag4, const char* format, ...) = 0;
    virtual void InfoTagged(const wchar_t* tag4, const wchar_t* format, ...) = 0;
    virtual void WarnTagged(const char* tag4, const char* tag5, const char* format, ...) = 0;
    virtual void WarnTagged(const wchar_t* tag4, const wchar_t* tag5, const wchar_t* format, ...) = 0;
    virtual void ErrorTagged(const char* tag4, const char* tag5, const char* format, ...) = 0;
    virtual void ErrorTagged(const wchar_t* tag4, const wchar_t* tag5, const wchar_t* format, ...) = 0;
    virtual void FatalTagged(const char* tag4, const char* tag5, const char* format, ...) = 0;
    virtual void FatalTagged(const wchar_t* tag4, const wchar_t* tag5, const wchar_t* format, ...) = 0;

protected:
    // Loggers are destroyed through their own type, never through this interface.
    ~AbstractLogger() = default;
};

} // namespace tamsk
