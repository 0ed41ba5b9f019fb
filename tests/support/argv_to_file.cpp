// A child process for the process tests: writes the arguments it was given (argv[1] onwards), each
// followed by a line feed, to the file "argv.txt" in its current folder, so that a test sees both
// how the command line was split and which folder the child started in.
#include "platform/win32.h"

#include <cstdio>

int main(int argc, char** argv) {
    std::FILE* file = std::fopen("argv.txt", "wb");
    if (!file)
        return 1;
    for (int i = 1; i < argc; ++i) {
        std::fputs(argv[i], file);
        std::fputc('\n', file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
