// A child process for the process tests: ends with the exit code given as its first argument (any
// 32-bit value, such as 0xFFFFFFFF). With a second argument it first waits until a file of that
// path exists, so that a test can look at it while it runs.
#include "platform/win32.h"

#include <cstdio>
#include <cstdlib>

namespace {
bool Exists(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 100;
    if (argc > 2) {
        while (!Exists(argv[2]))
            Sleep(10);
    }
    return static_cast<int>(std::strtoul(argv[1], nullptr, 0));
}
