// The argument parser on arbitrary argument vectors: it never stores an empty key or value, every
// entry it stores is the first well-formed --key=value argument of that key, and every such
// argument is stored, whatever malformed arguments stand around it.
#include "fuzz/FuzzSupport.h"
#include "utils/CommandLineParser.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input is the argument vector after the program's path, its elements separated by NUL.
    std::vector<std::wstring> elements{L"C:\\Program Files\\BramletCustomHook.exe"};
    for (const std::wstring& element : fuzzsupport::NulSeparated(data, size))
        elements.push_back(element);
    std::vector<const wchar_t*> argv;
    for (const std::wstring& element : elements)
        argv.push_back(element.c_str());

    CommandLineParser parser{{}, nullptr};
    Check(parser.Parse(static_cast<std::int32_t>(argv.size()), argv.data()));

    // What the rule gives: the first well-formed argument of each key, nothing else.
    std::map<std::wstring, std::wstring> expected;
    for (std::size_t i = 1; i < elements.size(); ++i) {
        const std::wstring& a = elements[i];
        std::size_t equals = a.find(L'=');
        if (a.compare(0, 4, L"-psn") == 0 || equals == std::wstring::npos || a.compare(0, 2, L"--") != 0 ||
            equals < 2)
            continue;
        std::wstring key = a.substr(2, equals - 2);
        std::wstring value = a.substr(equals + 1);
        if (!key.empty() && !value.empty())
            expected.emplace(key, value);
    }
    Check(parser.arguments == expected);
    for (const auto& entry : parser.arguments) {
        Check(!entry.first.empty() && !entry.second.empty());
        std::wstring value = L"unchanged";
        Check(parser.GetValue(entry.first, value) && value == entry.second);
    }
    std::wstring untouched = L"unchanged";
    if (!parser.arguments.count(L"install"))
        Check(!parser.GetValue(L"install", untouched) && untouched == L"unchanged");
    return 0;
}
