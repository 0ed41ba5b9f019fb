// What the support programs share: their arguments as wide text, and the ready file through which
// a program tells its test that it has done its part.
#pragma once

#include "platform/win32.h"

#include <string>
#include <vector>

#ifndef _WIN32
#include "platform/posix/kernelpath.h"
#endif

namespace supportprogram {

inline std::vector<std::wstring> Arguments(int argc, char** argv) {
    std::vector<std::wstring> arguments;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i)
        arguments.emplace_back(wide[i]);
    LocalFree(wide);
#else
    for (int i = 0; i < argc; ++i)
        arguments.push_back(standin::FromKernelName(argv[i]));
#endif
    return arguments;
}

inline bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Writes one line holding code into the ready file, which appears whole, under its final name.
inline void Announce(const std::wstring& ready, long code) {
    std::wstring part = ready + L".part";
    HANDLE file =
        CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string line = std::to_string(code) + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    _wrename(part.c_str(), ready.c_str());
}

} // namespace supportprogram
