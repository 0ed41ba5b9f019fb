// The argument parser: turns the process's argument vector into a map from key to value. Every
// argument after the program's path must read --key=value; one that begins with "-psn" is passed
// over in silence, any other is reported at ERROR and skipped. Its narration and its reports go
// through the utility message route with the component name "CommandLineParser", to its own
// logger first.
//
// The creator sets up the fields (an empty map and the logger, which may be null); the parser has
// no constructor of its own and owns its map.
#pragma once

#include "logging/AbstractLogger.h"

#include <cstdint>
#include <map>
#include <string>

class CommandLineParser {
public:
    // Adds every accepted argument of argv[1] to argv[argc - 1] to the map; a key already there
    // keeps its first value. Nothing is trimmed, unquoted or case-folded. False only when argc is
    // below 1 (argv is then not read).
    bool Parse(std::int32_t argc, const wchar_t* const* argv);
    // The value stored for key, replacing value; false (value untouched) when there is none.
    bool GetValue(const std::wstring& key, std::wstring& value) const;

    // Key (without its two dashes) to value; never an empty key or value.
    std::map<std::wstring, std::wstring> arguments;
    tamsk::AbstractLogger* logger = nullptr;
};
