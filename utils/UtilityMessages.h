// The route of the utility functions' messages. A message (level, component name, wide format and
// its arguments) goes to exactly one destination, chosen afresh for every message: the sender's own
// logger when it has a non-null one, else the process-wide callback, else the process-wide logger,
// else nowhere. The route never formats; the destination does.
//
// The system itself never sets the two hooks, so a message of a function without a logger of its
// own is dropped. A host that wants them sets them before any utility function runs and leaves
// them alone while one runs: they are read without a lock.
#pragma once

#include "logging/AbstractLogger.h"

#include <cstdint>
#include <type_traits>

// level (a tamsk::LogLevel number), module name, component name, two further texts (always empty
// from the utilities), the wide format, then the format's arguments.
using UtilityLogCallbackType = void (*)(std::int32_t level, const wchar_t* moduleName,
                                        const wchar_t* componentName, const wchar_t* text1,
                                        const wchar_t* text2, const wchar_t* format, ...);

extern UtilityLogCallbackType UtilityLogCallback;
extern tamsk::AbstractLogger* UtilityLogger;

// Sets both hooks at once; either may be null. Not thread-safe, see above.
void SetUtilityLogHooks(UtilityLogCallbackType callback, tamsk::AbstractLogger* logger);

// The module name handed to the callback, and the senders' component names.
constexpr const wchar_t* utilityModuleName = L"TamskUtils";
constexpr const wchar_t* commandLineParserComponent = L"CommandLineParser";
constexpr const wchar_t* fileUtilsComponent = L"FileUtils";
constexpr const wchar_t* processUtilsComponent = L"ProcessUtils";
constexpr const wchar_t* stringUtilsComponent = L"StringUtils";

// Sends one message. ownLogger is the sender's own logger, or null when it has none. The
// arguments travel as variable arguments straight to the destination's variadic entry (the wide
// AbstractLogger::Log or the callback), so neither needs to be handed a captured list.
template <typename... Args>
void SendUtilityMessage(tamsk::LogLevel level, const wchar_t* componentName, tamsk::AbstractLogger* ownLogger,
                        const wchar_t* format, Args... args) {
    // Only what survives a trip through "..." unchanged: the formats use %d, %u and %s.
    static_assert(((std::is_arithmetic<Args>::value || std::is_pointer<Args>::value) && ...),
                  "utility message arguments must be numbers or string pointers");
    const auto number = static_cast<std::int32_t>(level);
    if (ownLogger) {
        ownLogger->Log(number, L"", componentName, format, args...);
        return;
    }
    // Each hook is read once, so a message never reaches two destinations.
    const UtilityLogCallbackType callback = UtilityLogCallback;
    if (callback) {
        callback(number, utilityModuleName, componentName, L"", L"", format, args...);
        return;
    }
    tamsk::AbstractLogger* const logger = UtilityLogger;
    if (logger)
        logger->Log(number, L"", componentName, format, args...);
}
