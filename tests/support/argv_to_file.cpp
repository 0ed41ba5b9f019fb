// A child process for the process tests. It writes what it received to files in its current
// folder: "argv.txt" holds the arguments its runtime split from the command line (argv[1]
// onwards), each followed by a line feed; "cwd.txt" holds the current folder itself. So a test sees
// how the command line was split and which folder the child started in. It ends with the exit code
// in the environment variable ARGV_TO_FILE_EXIT_CODE (any 32-bit value), or 0 without it; 1 when it
// could not write.
#include "platform/win32.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <climits>
#include <unistd.h>
#endif

namespace {

// The current folder as the platform spells it (the ANSI form on Windows, which the tests keep
// to ASCII).
std::string CurrentFolder() {
#ifdef _WIN32
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetCurrentDirectoryA(MAX_PATH + 1, buffer);
    return std::string(buffer, length <= MAX_PATH ? length : 0);
#else
    char buffer[PATH_MAX] = {};
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
#endif
}

bool WriteText(const char* name, const std::string& text) {
    std::FILE* file = std::fopen(name, "wb");
    if (!file)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    std::string lines;
    for (int i = 1; i < argc; ++i) {
        lines += argv[i];
        lines += '\n';
    }
    if (!WriteText("argv.txt", lines) || !WriteText("cwd.txt", CurrentFolder()))
        return 1;
    const char* code = std::getenv("ARGV_TO_FILE_EXIT_CODE");
    return code ? static_cast<int>(std::strtoul(code, nullptr, 0)) : 0;
}
