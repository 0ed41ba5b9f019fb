// Helpers for the file log target's tests: a temporary folder that stands in for the user's TMP,
// and means of the tests' own (the C++ library's filesystem, raw bytes) to look at what was written.
#pragma once

#include "common/TestSupport.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace logtest {

// A path of ours as the C++ library takes it. On Linux the kernel sees '/' for every '\'.
inline std::filesystem::path FsPath(const std::wstring& path) {
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    std::string narrow;
    for (wchar_t unit : path)
        narrow.push_back(unit == L'\\' ? '/' : static_cast<char>(unit)); // the tests use ASCII paths
    return std::filesystem::path(narrow);
#endif
}

// Points TMP at a fresh folder for the life of the object and puts the old value back afterwards.
class TempAsTmp {
public:
    TempAsTmp() : tmp(L"TMP", folder.Path().c_str()) {}

    // The folder, ending in a separator, as GetTempPathW reports it.
    const std::wstring& Path() const { return folder.Path(); }
    std::wstring operator/(const std::wstring& name) const { return folder / name; }

private:
    testsupport::TempFolder folder;
    testsupport::ScopedVariable tmp;
};

// The UTF-16LE bytes of an ASCII or BMP text, encoded here rather than by the code under test.
inline std::string Utf16(const std::wstring& text) {
    std::string bytes;
    for (wchar_t unit : text) {
        auto value = static_cast<std::uint32_t>(unit);
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
    }
    return bytes;
}

inline const std::string& Mark() {
    static const std::string mark("\xFF\xFE", 2);
    return mark;
}

inline const std::string& LineEnd() {
    static const std::string end("\x0D\x00\x0A\x00", 4);
    return end;
}

// The lines of a UTF-16LE log file after its mark (each without its CR LF). The file must start
// with FF FE and end with a line end; anything else fails the calling test.
inline std::vector<std::wstring> LogLines(const std::wstring& path) {
    std::string bytes = testsupport::ReadBytes(path);
    std::vector<std::wstring> lines;
    EXPECT_EQ(bytes.substr(0, 2), Mark()) << "the log does not start with its mark";
    EXPECT_EQ(bytes.size() % 2, 0u) << "odd number of bytes";
    std::wstring line;
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
        wchar_t unit = static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]) |
                                            (static_cast<unsigned char>(bytes[at + 1]) << 8));
        EXPECT_NE(unit, L'\0') << "a NUL unit at byte " << at;
        if (unit == L'\n' && !line.empty() && line.back() == L'\r') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(unit);
        }
    }
    EXPECT_TRUE(line.empty()) << "the last line has no line end";
    return lines;
}

// The last field of a record line: the message.
inline std::wstring MessageOf(const std::wstring& line) {
    std::size_t bar = line.rfind(L" | ");
    return bar == std::wstring::npos ? line : line.substr(bar + 3);
}

// The names in a folder.
inline std::set<std::wstring> FolderNames(const std::wstring& folder) {
    std::set<std::wstring> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(folder), error))
        names.insert(entry.path().filename().wstring());
    return names;
}

inline bool Exists(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::exists(FsPath(path), error);
}

inline std::uintmax_t SizeOf(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::file_size(FsPath(path), error);
}

// Makes the file size bytes long: a head of bytes, then zeros (sparse where the file system can).
inline void WriteSized(const std::wstring& path, const std::string& head, std::uintmax_t size) {
    ASSERT_TRUE(testsupport::WriteBytes(path, head));
    std::filesystem::resize_file(FsPath(path), size);
    ASSERT_EQ(SizeOf(path), size);
}

} // namespace logtest
