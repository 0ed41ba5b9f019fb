// Shows or adds the attribute marks of files and folders through the platform's own calls, for the
// demonstration (which has no other way to see the stand-in's hidden and system marks):
//
//   folder_attributes show <path>...           one line per path: its marks, or "missing"
//   folder_attributes add <mark>... -- <path>  adds the marks (hidden, system, readonly, archive)
//
// Ends with 0, or 1 when a path could not be read or changed.
#include "platform/win32.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Mark {
    const char* name;
    DWORD bit;
};

const Mark kMarks[] = {{"directory", FILE_ATTRIBUTE_DIRECTORY},
                       {"hidden", FILE_ATTRIBUTE_HIDDEN},
                       {"system", FILE_ATTRIBUTE_SYSTEM},
                       {"readonly", FILE_ATTRIBUTE_READONLY},
                       {"archive", FILE_ATTRIBUTE_ARCHIVE}};

// Paths come as UTF-8 (the kernel's names on Linux; what the console gives on Windows).
std::wstring Wide(const char* text) {
    int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (units <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], units);
    wide.resize(static_cast<std::size_t>(units) - 1);
    return wide;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "show") == 0) {
        int failed = 0;
        for (int i = 2; i < argc; ++i) {
            DWORD word = GetFileAttributesW(Wide(argv[i]).c_str());
            std::string marks;
            for (const Mark& mark : kMarks)
                if (word != INVALID_FILE_ATTRIBUTES && (word & mark.bit))
                    marks += std::string(marks.empty() ? "" : " ") + mark.name;
            if (word == INVALID_FILE_ATTRIBUTES) {
                marks = "missing";
                failed = 1;
            }
            std::printf("%s\n", marks.empty() ? "(no marks)" : marks.c_str());
        }
        return failed;
    }
    if (argc >= 5 && std::strcmp(argv[1], "add") == 0 && std::strcmp(argv[argc - 2], "--") == 0) {
        const std::wstring path = Wide(argv[argc - 1]);
        DWORD word = GetFileAttributesW(path.c_str());
        if (word == INVALID_FILE_ATTRIBUTES)
            return 1;
        for (int i = 2; i < argc - 2; ++i)
            for (const Mark& mark : kMarks)
                if (std::strcmp(argv[i], mark.name) == 0)
                    word |= mark.bit;
        return SetFileAttributesW(path.c_str(), word & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY)) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: folder_attributes show <path>... | add <mark>... -- <path>\n");
    return 2;
}
