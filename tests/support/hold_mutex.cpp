// A child process for the named-mutex tests:
//   hold_mutex <mutex name> <folder> hold   takes the mutex, writes <folder>owned, waits until
//                                                 <folder>release exists, releases it and ends with 0
//   hold_mutex <mutex name> <folder> die    takes the mutex, writes <folder>owned and ends with
//                                                 3 while still owning it
//   hold_mutex <mutex name> <folder> hold-die  as hold, but ends with 3 at the release, still
//                                                 owning it
//   hold_mutex <mutex name> <folder> try    opens the mutex as a log writer does and tries it once
//                                                 without waiting: ends with 4 when another owns it,
//                                                 5 when the name was new, 6 when it got the mutex
// The folder ends with a separator.
#include "platform/win32.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::wstring Wide(const char* text) {
    std::wstring out;
    for (; *text; ++text)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    return out;
}

bool Exists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool Touch(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    return file && std::fclose(file) == 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 100;
    std::string folder = argv[2];
    bool dieAtRelease = std::strcmp(argv[3], "hold-die") == 0;
    bool hold = dieAtRelease || std::strcmp(argv[3], "hold") == 0;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(argv[1]).c_str());
    if (!mutex)
        return 101;
    if (std::strcmp(argv[3], "try") == 0) {
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return 5;
        if (WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT)
            return 4;
        ReleaseMutex(mutex);
        return 6;
    }
    if (WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0)
        return 102;
    if (!Touch(folder + "owned"))
        return 103;
    if (!hold)
        return 3;
    while (!Exists(folder + "release"))
        Sleep(10);
    if (dieAtRelease)
        return 3;
    if (!ReleaseMutex(mutex))
        return 104;
    CloseHandle(mutex);
    return 0;
}
