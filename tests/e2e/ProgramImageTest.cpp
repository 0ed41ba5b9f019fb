// The built program's image, read from its file. The Windows build must be the product: a 32-bit
// (PE32, i386) program of the GUI subsystem whose imports are Windows system DLLs only, the
// compiler's runtime linked in. The Linux build is an ELF program of this machine that needs only
// the system's own libraries.
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

std::uint32_t Read(const std::string& image, std::size_t at, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes && at + i < image.size(); ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + i])) << (8 * i);
    return value;
}

std::string TextAt(const std::string& image, std::size_t at) {
    if (at >= image.size())
        return std::string();
    return std::string(image.c_str() + at, strnlen(image.c_str() + at, image.size() - at));
}

#ifdef _WIN32

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct Section {
    std::uint32_t address, size, fileOffset;
};

std::size_t FileOffset(const std::vector<Section>& sections, std::uint32_t rva) {
    for (const Section& section : sections)
        if (rva >= section.address && rva < section.address + section.size)
            return section.fileOffset + (rva - section.address);
    return std::string::npos;
}

TEST(ProgramImage, IsA32BitGuiProgramImportingOnlySystemDlls) {
    const std::string image = testsupport::ReadBytes(testsupport::SupportProgram(L"BramletCustomHook"));
    ASSERT_GT(image.size(), 0x400u);
    ASSERT_EQ(image.substr(0, 2), "MZ");
    const std::size_t pe = Read(image, 0x3C, 4);
    ASSERT_EQ(image.substr(pe, 4), std::string("PE\0\0", 4));
    const std::size_t coff = pe + 4;
    EXPECT_EQ(Read(image, coff, 2), 0x14Cu) << "machine: i386";
    const std::size_t sectionCount = Read(image, coff + 2, 2);
    const std::size_t optional = coff + 20;
    const std::size_t optionalSize = Read(image, coff + 16, 2);
    EXPECT_EQ(Read(image, optional, 2), 0x10Bu) << "PE32";
    EXPECT_EQ(Read(image, optional + 68, 2), 2u) << "subsystem: Windows GUI";

    std::vector<Section> sections;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::size_t header = optional + optionalSize + 40 * i;
        sections.push_back({Read(image, header + 12, 4),
                            std::max(Read(image, header + 8, 4), Read(image, header + 16, 4)),
                            Read(image, header + 20, 4)});
    }

    // Data directories: 1 the imports, 13 the delay-loaded imports.
    const std::size_t directories = optional + 96;
    EXPECT_EQ(Read(image, directories + 13 * 8, 4), 0u) << "no delay-loaded imports";
    std::size_t descriptor = FileOffset(sections, Read(image, directories + 8, 4));
    ASSERT_NE(descriptor, std::string::npos);
    std::set<std::string> imported;
    for (; Read(image, descriptor + 12, 4) != 0; descriptor += 20)
        imported.insert(Lower(TextAt(image, FileOffset(sections, Read(image, descriptor + 12, 4)))));

    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll",
                                          "shlwapi.dll",  "ole32.dll",  "oleaut32.dll", "msvcrt.dll",
                                          "ntdll.dll",    "gdi32.dll",  "bcrypt.dll",   "ws2_32.dll"};
    EXPECT_TRUE(imported.count("kernel32.dll"));
    for (const std::string& dll : imported)
        EXPECT_TRUE(system.count(dll)) << dll << " is not a Windows system DLL";
}

#else

TEST(ProgramImage, IsAnElfProgramNeedingOnlySystemLibraries) {
    const std::string image = testsupport::ReadBytes(testsupport::SupportProgram(L"BramletCustomHook"));
    ASSERT_GT(image.size(), 64u);
    ASSERT_EQ(image.substr(0, 4), "\x7F"
                                  "ELF");
    ASSERT_EQ(image[4], 2) << "64-bit";
    const std::uint32_t type = Read(image, 16, 2);
    EXPECT_TRUE(type == 2 || type == 3) << "an executable or a position-independent one: " << type;

    // The dynamic section, found through the program headers; its names live in the string table,
    // whose address maps to the file through the loadable segments.
    struct Segment {
        std::uint64_t type, offset, address, size;
    };
    std::vector<Segment> segments;
    const std::size_t headers = Read(image, 32, 4), headerSize = Read(image, 54, 2),
                      count = Read(image, 56, 2);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = headers + i * headerSize;
        segments.push_back(
            {Read(image, at, 4), Read(image, at + 8, 4), Read(image, at + 16, 4), Read(image, at + 32, 4)});
    }
    auto fileOffset = [&](std::uint64_t address) -> std::size_t {
        for (const Segment& s : segments)
            if (s.type == 1 && address >= s.address && address < s.address + s.size)
                return static_cast<std::size_t>(s.offset + (address - s.address));
        return std::string::npos;
    };
    std::vector<std::uint64_t> needed;
    std::uint64_t strings = 0;
    for (const Segment& s : segments) {
        if (s.type != 2)
            continue;
        for (std::size_t at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
            const std::uint64_t tag = Read(image, at, 4), value = Read(image, at + 8, 4);
            if (tag == 0)
                break;
            if (tag == 1)
                needed.push_back(value);
            if (tag == 5)
                strings = value;
        }
    }
    const std::size_t table = fileOffset(strings);
    ASSERT_NE(table, std::string::npos);
    const std::vector<std::string> system = {"libc.so",       "libm.so",       "libstdc++.so", "libgcc_s.so",
                                             "libsqlite3.so", "libpthread.so", "librt.so",     "libasan.so",
                                             "libubsan.so",   "ld-linux"};
    ASSERT_FALSE(needed.empty());
    for (std::uint64_t name : needed) {
        const std::string library = TextAt(image, table + static_cast<std::size_t>(name));
        bool known = std::any_of(system.begin(), system.end(), [&](const std::string& prefix) {
            return library.compare(0, prefix.size(), prefix) == 0;
        });
        EXPECT_TRUE(known) << library << " is not a library of the system";
    }
}

#endif

} // namespace
