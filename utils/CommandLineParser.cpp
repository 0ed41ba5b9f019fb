#include "utils/CommandLineParser.h"

#include "utils/UtilityMessages.h"

namespace {

template <typename... Args>
void Send(tamsk::AbstractLogger* logger, tamsk::LogLevel level, const wchar_t* format, Args... args) {
    SendUtilityMessage(level, commandLineParserComponent, logger, format, args...);
}

} // namespace

bool CommandLineParser::Parse(std::int32_t argc, const wchar_t* const* argv) {
    Send(logger, tamsk::LogLevel::Info,
         L"Parsing the command line provided. Number of command line arguments is %d", argc);
    if (argc < 1) {
        Send(logger, tamsk::LogLevel::Error,
             L"Argument count is zero. There should be at least one i.e. name of application.");
        return false;
    }
    Send(logger, tamsk::LogLevel::Debug,
         L"First command line argument is %s, Assuming the first argument to be executable address ignoring "
         L"it.",
         argv[0]);
    for (std::int32_t i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        Send(logger, tamsk::LogLevel::Debug, L"Argument specified is %s", argument.c_str());
        if (argument.compare(0, 4, L"-psn") == 0)
            continue;
        const std::size_t equals = argument.find(L'=');
        if (equals == std::wstring::npos) {
            Send(logger, tamsk::LogLevel::Error, L"The argument does not contain any \"=\"");
            continue;
        }
        std::wstring key = argument.substr(0, equals);
        const std::wstring value = argument.substr(equals + 1);
        if (key.compare(0, 2, L"--") != 0) {
            Send(logger, tamsk::LogLevel::Error,
                 L"The \"--\" is not there for the argument. Every argument should have \"--\"");
            continue;
        }
        key.erase(0, 2);
        if (key.empty() || value.empty()) {
            Send(logger, tamsk::LogLevel::Error, L"The argument key or value is empty for %s",
                 argument.c_str());
            continue;
        }
        if (arguments.count(key)) {
            Send(logger, tamsk::LogLevel::Error, L"The argument %s already sepecified", key.c_str());
            continue;
        }
        arguments.emplace(key, value);
    }
    return true;
}

bool CommandLineParser::GetValue(const std::wstring& key, std::wstring& value) const {
    const auto found = arguments.find(key);
    if (found == arguments.end())
        return false;
    value = found->second;
    return true;
}
