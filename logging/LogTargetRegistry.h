// The process-wide directory of log targets: target name -> the targets registered under it, in
// the order of their registration. It prepares a target when it is registered, closes it when its
// last registration goes, and hands every dispatched record to each target of the record's name.
//
// It has no lock of its own: registering and unregistering must not overlap each other or a
// Dispatch, while Dispatch calls may run side by side. A target must not register or unregister
// targets from within its WriteRecord.
#pragma once

#include "logging/LogTargetBase.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tamsk {

class LogTargetRegistry {
public:
    // The one registry, created on the first call. It lives until process exit; its destruction
    // releases only its own map and never touches a target that is still registered.
    static LogTargetRegistry* Instance();

    // Initializes the target (on every call, also when it is listed already) and lists it under
    // its name once. False for a null target or a failed Initialize; the target is then not listed.
    bool RegisterTarget(LogTargetBase* target);
    // Removes one registration; the one that brings the target's count to 0 closes it and returns
    // Close's result. True when nothing is listed under the target's name; false for a null target
    // or one missing from the list of its name.
    bool UnregisterTarget(LogTargetBase* target);

    // Hands one record to every target listed under targetName, in order, with timeMs 0 (now).
    // Each target receives its own copy of args, so every one reads the arguments from the first.
    void Dispatch(const wchar_t* targetName, std::int32_t level, const wchar_t* tag1, const wchar_t* tag2,
                  const wchar_t* tag3, const wchar_t* tag4, const char* tag5, const char* tag6,
                  const char* format, va_list args);
    void Dispatch(const wchar_t* targetName, std::int32_t level, const wchar_t* tag1, const wchar_t* tag2,
                  const wchar_t* tag3, const wchar_t* tag4, const wchar_t* tag5, const wchar_t* tag6,
                  const wchar_t* format, va_list args);

    LogTargetRegistry(const LogTargetRegistry&) = delete;
    LogTargetRegistry& operator=(const LogTargetRegistry&) = delete;

private:
    LogTargetRegistry() = default;
    ~LogTargetRegistry() = default;

    // Names match exactly, code unit by code unit. No list is ever empty. The comparison is
    // transparent, so that a record's target name is looked up as it comes, without a copy.
    std::map<std::wstring, std::vector<LogTargetBase*>, std::less<>> targets;
};

} // namespace tamsk
