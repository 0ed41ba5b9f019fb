#include "app/CommandLineTail.h"

std::wstring QuoteCommandLineArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument; // backslashes are literal where no quotation mark follows them

    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        if (unit == L'"') {
            // 2n + 1 backslashes before a quotation mark stand for n and a literal mark.
            quoted.append(2 * backslashes + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted.push_back(unit);
    }
    // 2n backslashes before the closing mark stand for n.
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

std::wstring BuildCommandLineTail(const std::vector<std::wstring>& arguments) {
    std::wstring tail;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            tail.push_back(L' ');
        tail += QuoteCommandLineArgument(arguments[i]);
    }
    return tail;
}
