// Support program: runs a program with a limit on the size of every file it writes, as a full disk
// would cut its writes, for the tests of a write that ends part-way.
//
//   file_size_limit <bytes> <program> [<argument>...]
//
// The limit holds for the program and every process it starts. SIGXFSZ is ignored, so that a write
// past the limit puts what fits and then fails (EFBIG) instead of ending the writer. Ends with 2
// when it cannot start the program.
#include "common/TestSupport.h"

#include <cstdio>

#ifndef _WIN32
#include <cstdlib>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Windows sets no such limit on a process; the tests that need one run on Linux only.
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "file_size_limit: no file-size limit on this platform\n");
    return 2;
#else
    if (argc < 3) {
        std::fprintf(stderr, "usage: file_size_limit <bytes> <program> [<argument>...]\n");
        return 2;
    }
    // The limit and the ignored signal both pass to the program through the exec.
    testsupport::FileSizeLimit limit(std::strtoull(argv[1], nullptr, 10));
    if (!limit.Set())
        return 2;
    execv(argv[2], argv + 2);
    std::perror("file_size_limit");
    return 2;
#endif
}
