// A child process for the process tests: writes the numbers of the descriptors it holds, one a
// line in ascending order, to "descriptors.txt" in its current folder (the listing's own left out)
// and ends with 0; 1 when it could not list or write them. Windows has no such list: it ends with 2.
#include "platform/win32.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#ifndef _WIN32
#include <dirent.h>
#endif

int main() {
#ifdef _WIN32
    return 2;
#else
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 1;
    std::set<long> numbers;
    while (dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        long number = std::strtol(entry->d_name, nullptr, 10);
        if (number != ::dirfd(folder))
            numbers.insert(number);
    }
    ::closedir(folder);
    std::string lines;
    for (long number : numbers)
        lines += std::to_string(number) + "\n";
    std::FILE* file = std::fopen("descriptors.txt", "wb");
    if (!file)
        return 1;
    bool written = std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
#endif
}
