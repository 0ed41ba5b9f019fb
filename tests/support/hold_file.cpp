// Support program: opens a file with the access and sharing given, says so, and holds the file open
// until it is told to stop, so that tests can meet an open of another process.
//
//   hold_file <path> <access> <share> <ready file> <stop file>
//
// access: any of "r" and "w" (GENERIC_READ, GENERIC_WRITE), or "-" for none; share: any of "r", "w"
// and "d" (FILE_SHARE_READ, _WRITE, _DELETE), or "-" for none. The ready file receives one line: 0
// when the open succeeded, otherwise the open's error code; it appears whole, under its final name.
// The program then waits until the stop file exists (at most two minutes, so that a test that died
// leaves nothing behind), closes the file and ends with 0, or 1 when the open failed.
#include "SupportProgram.h"
#include "platform/win32.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

DWORD Flags(const std::wstring& letters, const wchar_t* names, const DWORD* values) {
    DWORD flags = 0;
    for (wchar_t letter : letters) {
        for (int i = 0; names[i]; ++i) {
            if (names[i] == letter)
                flags |= values[i];
        }
    }
    return flags;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::wstring> arguments = supportprogram::Arguments(argc, argv);
    if (arguments.size() != 6) {
        std::fprintf(stderr, "usage: hold_file <path> <access> <share> <ready file> <stop file>\n");
        return 2;
    }
    const DWORD accessValues[] = {GENERIC_READ, GENERIC_WRITE};
    const DWORD shareValues[] = {FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE};
    DWORD access = Flags(arguments[2], L"rw", accessValues);
    DWORD share = Flags(arguments[3], L"rwd", shareValues);
    HANDLE file = CreateFileW(arguments[1].c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD code = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    supportprogram::Announce(arguments[4], code);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!supportprogram::Exists(arguments[5]) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CloseHandle(file);
    return 0;
}
