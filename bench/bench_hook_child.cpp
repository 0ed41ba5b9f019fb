// The stand-in for the sync engine's hook in the whole-program benchmark: reads the list file named
// by its one argument "--cleanupFoldersInFile=<path>" to the end and exits 0, so the program and
// the floor it is measured against start and wait for exactly the same child.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char prefix[] = "--cleanupFoldersInFile=";
    if (argc != 2 || std::strncmp(argv[1], prefix, sizeof prefix - 1) != 0)
        return 1;
    std::FILE* file = std::fopen(argv[1] + sizeof prefix - 1, "rb");
    if (!file)
        return 2;
    char buffer[65536];
    while (std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer) {
    }
    std::fclose(file);
    return 0;
}
