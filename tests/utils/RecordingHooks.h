// Destinations for utility messages that keep what they are sent: a logger that accepts only the
// wide Log (any other operation fails the test, since the utilities use no other) and a callback
// that formats its variable arguments. HookGuard restores the two process-wide hooks afterwards.
#pragma once

#include "platform/win32.h"
#include "utils/UtilityMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testutils {

struct Message {
    std::int32_t level = 0;
    std::wstring moduleName;  // callback only
    std::wstring tag5OrText1; // the logger's tag5, or the callback's first further text
    std::wstring text2;       // callback only
    std::wstring component;   // the logger's tag6, or the callback's component name
    std::wstring format;
    std::wstring message; // formatted from the arguments the destination received
};

inline std::wstring FormatFrom(const wchar_t* format, va_list args) {
    wchar_t buffer[1024];
    platform::FormatV(buffer, 1024, format, args);
    return buffer;
}

class RecordingLogger : public tamsk::AbstractLogger {
public:
    void Log(std::int32_t level, const wchar_t* tag5, const wchar_t* tag6, const wchar_t* format,
             ...) override {
        Message m;
        m.level = level;
        m.tag5OrText1 = tag5;
        m.component = tag6;
        m.format = format;
        va_list args;
        va_start(args, format);
        m.message = FormatFrom(format, args);
        va_end(args);
        messages.push_back(m);
    }

    void Trace(const char*, ...) override { Unexpected(); }
    void Trace(const wchar_t*, ...) override { Unexpected(); }
    void Debug(const char*, ...) override { Unexpected(); }
    void Debug(const wchar_t*, ...) override { Unexpected(); }
    void Info(const char*, ...) override { Unexpected(); }
    void Info(const wchar_t*, ...) override { Unexpected(); }
    void Warn(const char*, const char*, ...) override { Unexpected(); }
    void Warn(const wchar_t*, const wchar_t*, ...) override { Unexpected(); }
    void Error(const char*, const char*, ...) override { Unexpected(); }
    void Error(const wchar_t*, const wchar_t*, ...) override { Unexpected(); }
    void Fatal(const char*, const char*, ...) override { Unexpected(); }
    void Fatal(const wchar_t*, const wchar_t*, ...) override { Unexpected(); }
    void Log(std::int32_t, const char*, const char*, const char*, ...) override { Unexpected(); }
    void LogV(std::int32_t, const char*, const char*, const char*, va_list) override { Unexpected(); }
    void LogV(std::int32_t, const wchar_t*, const wchar_t*, const wchar_t*, va_list) override {
        Unexpected();
    }
    void TraceTagged(const char*, const char*, ...) override { Unexpected(); }
    void TraceTagged(const wchar_t*, const wchar_t*, ...) override { Unexpected(); }
    void DebugTagged(const char*, const char*, ...) override { Unexpected(); }
    void DebugTagged(const wchar_t*, const wchar_t*, ...) override { Unexpected(); }
    void InfoTagged(const char*, const char*, ...) override { Unexpected(); }
    void InfoTagged(const wchar_t*, const wchar_t*, ...) override { Unexpected(); }
    void WarnTagged(const char*, const char*, const char*, ...) override { Unexpected(); }
    void WarnTagged(const wchar_t*, const wchar_t*, const wchar_t*, ...) override { Unexpected(); }
    void ErrorTagged(const char*, const char*, const char*, ...) override { Unexpected(); }
    void ErrorTagged(const wchar_t*, const wchar_t*, const wchar_t*, ...) override { Unexpected(); }
    void FatalTagged(const char*, const char*, const char*, ...) override { Unexpected(); }
    void FatalTagged(const wchar_t*, const wchar_t*, const wchar_t*, ...) override { Unexpected(); }

    std::vector<Message> messages;

private:
    static void Unexpected() { ADD_FAILURE() << "the utility route uses only the wide Log"; }
};

// What the recording callback has received, across the whole test program.
inline std::vector<Message>& CallbackMessages() {
    static std::vector<Message> messages;
    return messages;
}

inline void RecordingCallback(std::int32_t level, const wchar_t* moduleName, const wchar_t* componentName,
                              const wchar_t* text1, const wchar_t* text2, const wchar_t* format, ...) {
    Message m;
    m.level = level;
    m.moduleName = moduleName;
    m.component = componentName;
    m.tag5OrText1 = text1;
    m.text2 = text2;
    m.format = format;
    va_list args;
    va_start(args, format);
    m.message = FormatFrom(format, args);
    va_end(args);
    CallbackMessages().push_back(m);
}

// Clears the callback's record and puts both hooks back as they were when it goes.
class HookGuard {
public:
    HookGuard() : callback(UtilityLogCallback), logger(UtilityLogger) { CallbackMessages().clear(); }
    ~HookGuard() {
        SetUtilityLogHooks(callback, logger);
        CallbackMessages().clear();
    }
    HookGuard(const HookGuard&) = delete;
    HookGuard& operator=(const HookGuard&) = delete;

private:
    UtilityLogCallbackType callback;
    tamsk::AbstractLogger* logger;
};

} // namespace testutils
