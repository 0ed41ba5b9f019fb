// The Linux entry's quoting against the shell's splitter: an argument vector joined into a
// command-line tail and split again by CommandLineToArgvW, behind a quoted program path as the
// entry point builds it, comes back element by element unchanged.
#include "fuzz/FuzzSupport.h"
#include "app/CommandLineTail.h"
#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input is the argument vector, its elements separated by NUL; an empty input is none.
    std::vector<std::wstring> arguments;
    if (size > 0)
        arguments = fuzzsupport::NulSeparated(data, size);

    const std::wstring program = L"C:\\Program Files (x86)\\Bramlet\\BramletCustomHook.exe";
    std::wstring line = L"\"" + program + L"\" " + BuildCommandLineTail(arguments);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    Check(split != nullptr);
    Check(count == static_cast<int>(arguments.size()) + 1);
    Check(program == split[0]);
    for (std::size_t i = 0; i < arguments.size(); ++i)
        Check(arguments[i] == split[i + 1]);
    LocalFree(split);
    return 0;
}
