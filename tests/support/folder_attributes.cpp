// Shows or adds the attribute marks of files and folders through the platform's own calls, for the
// demonstration (which has no other way to see the stand-in's hidden and system marks):
//
//   folder_attributes show <path>...           one line per path: its marks, or "missing"
//   folder_attributes add <mark>... -- <path>  adds the marks (hidden, system, readonly, archive)
//
// Ends with 0, or 1 when a path could not be read or changed.
#include "SupportProgram.h"
#include "common/TestSupport.h"
#include "platform/win32.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Mark {
    const wchar_t* name;
    DWORD bit;
};

const Mark kMarks[] = {{L"directory", FILE_ATTRIBUTE_DIRECTORY},
                       {L"hidden", FILE_ATTRIBUTE_HIDDEN},
                       {L"system", FILE_ATTRIBUTE_SYSTEM},
                       {L"readonly", FILE_ATTRIBUTE_READONLY},
                       {L"archive", FILE_ATTRIBUTE_ARCHIVE}};

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::wstring> args = supportprogram::Arguments(argc, argv);
    const std::size_t count = args.size();
    if (count >= 3 && args[1] == L"show") {
        int failed = 0;
        for (std::size_t i = 2; i < count; ++i) {
            DWORD word = GetFileAttributesW(args[i].c_str());
            std::wstring marks;
            for (const Mark& mark : kMarks)
                if (word != INVALID_FILE_ATTRIBUTES && (word & mark.bit))
                    marks += std::wstring(marks.empty() ? L"" : L" ") + mark.name;
            if (word == INVALID_FILE_ATTRIBUTES) {
                marks = L"missing";
                failed = 1;
            }
            std::printf("%s\n", marks.empty() ? "(no marks)" : testsupport::Utf8(marks).c_str());
        }
        return failed;
    }
    if (count >= 5 && args[1] == L"add" && args[count - 2] == L"--") {
        const std::wstring& path = args[count - 1];
        DWORD word = GetFileAttributesW(path.c_str());
        if (word == INVALID_FILE_ATTRIBUTES)
            return 1;
        for (std::size_t i = 2; i < count - 2; ++i)
            for (const Mark& mark : kMarks)
                if (args[i] == mark.name)
                    word |= mark.bit;
        return SetFileAttributesW(path.c_str(), word & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY)) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: folder_attributes show <path>... | add <mark>... -- <path>\n");
    return 2;
}
