// Stands in for the sync engine's hook executable, DrovaneCustomHook.exe: the end-to-end tests and
// the demonstration install it under that name at the path the program composes. It records what
// it received in files beside itself, UTF-8 without byte-order mark:
//
//   received-arguments.txt  each argument after the program name, followed by a line feed
//   received-folder.txt     the folder it was started in
//   received-list.txt       a copy of the bytes of the file named by "--cleanupFoldersInFile=<path>"
//                           when that is its first argument and the file can be read
//
// and ends with the code in "exit-code.txt" beside it (a decimal number), or 0 without that file.
#include "platform/win32.h"

#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <climits>
#include <unistd.h>
#endif

namespace {

std::string ToUtf8(const std::wstring& text) {
    if (text.empty())
        return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], bytes, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(bytes) - 1);
    return narrow;
}

#ifndef _WIN32
std::wstring FromUtf8(const char* text) {
    int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (units <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], units);
    wide.resize(static_cast<std::size_t>(units) - 1);
    return wide;
}
#endif

// The arguments after the program name, as Windows splits the command line.
std::vector<std::wstring> Arguments(int argc, char** argv) {
    std::vector<std::wstring> arguments;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i)
        arguments.emplace_back(wide[i]);
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i)
        arguments.push_back(FromUtf8(argv[i]));
#endif
    return arguments;
}

std::wstring WorkingFolder() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, length <= MAX_PATH ? length : 0);
#else
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? FromUtf8(buffer) : std::wstring();
#endif
}

// This program's own folder, ending in a separator.
std::wstring OwnFolder() {
    wchar_t buffer[MAX_PATH] = {};
    std::wstring path(buffer, GetModuleFileNameW(nullptr, buffer, MAX_PATH));
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

bool ReadWhole(const std::wstring& path, std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return ok;
}

void WriteWhole(const std::wstring& path, const std::string& bytes) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace

int main(int argc, char** argv) {
    const std::wstring folder = OwnFolder();
    const std::vector<std::wstring> arguments = Arguments(argc, argv);

    std::string received;
    for (const std::wstring& argument : arguments)
        received += ToUtf8(argument) + "\n";
    WriteWhole(folder + L"received-arguments.txt", received);
    WriteWhole(folder + L"received-folder.txt", ToUtf8(WorkingFolder()));

    const std::wstring prefix = L"--cleanupFoldersInFile=";
    std::string list;
    if (!arguments.empty() && arguments[0].compare(0, prefix.size(), prefix) == 0 &&
        ReadWhole(arguments[0].substr(prefix.size()), list))
        WriteWhole(folder + L"received-list.txt", list);

    std::string exitCode;
    if (ReadWhole(folder + L"exit-code.txt", exitCode))
        return static_cast<int>(std::strtol(exitCode.c_str(), nullptr, 10));
    return 0;
}
