// Stands in for the sync engine's hook executable, DrovaneCustomHook.exe: the end-to-end tests and
// the demonstration install it under that name at the path the program composes. It records what
// it received in files beside itself, UTF-8 without byte-order mark:
//
//   received-arguments.txt  each argument after the program name, followed by a line feed
//   received-folder.txt     the folder it was started in
//   received-list.txt       a copy of the bytes of the file named by "--cleanupFoldersInFile=<path>"
//                           when that is its first argument and the file can be read
//   received-database.txt   what it found in the folder database while it ran, as the sync engine
//                           would: SQLite's code of the read (0 when it succeeded) on the first
//                           line, then each row of folders as path|favorite (either NULL for
//                           SQL NULL), each line ended by a line feed
//
// and ends with the code in "exit-code.txt" beside it (a decimal number), or 0 without that file.
// With a file "crash.txt" beside it, it crashes instead, after the records, by writing to an
// address that no program may touch: an access violation on Windows, SIGSEGV on Linux.
#include "SupportProgram.h"
#include "common/TestSupport.h"
#include "platform/win32.h"

#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <climits>
#include <unistd.h>
#endif

namespace {

std::wstring WorkingFolder() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, length <= MAX_PATH ? length : 0);
#else
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? testsupport::FromUtf8(buffer) : std::wstring();
#endif
}

// This program's own folder, ending in a separator.
std::wstring OwnFolder() {
    wchar_t buffer[MAX_PATH] = {};
    std::wstring path(buffer, GetModuleFileNameW(nullptr, buffer, MAX_PATH));
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

bool ReadWhole(const std::wstring& path, std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return ok;
}

void WriteWhole(const std::wstring& path, const std::string& bytes) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// A cell's text, or NULL for SQL NULL.
std::string Cell(sqlite3_stmt* query, int column) {
    const unsigned char* text = sqlite3_column_text(query, column);
    return text ? reinterpret_cast<const char*>(text) : "NULL";
}

// The folder database where the program finds it, read without waiting for a lock.
std::string ReadDatabase() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return "no local application-data folder\n";
    const std::wstring path = std::wstring(folder) + L"\\Varnel\\Tamsk\\filesync.db";
    sqlite3* db = nullptr;
#ifdef _WIN32
    int code = sqlite3_open16(path.c_str(), &db);
#else
    int code = sqlite3_open(standin::ToKernelPath(path.c_str()).c_str(), &db);
#endif
    std::string rows;
    sqlite3_stmt* query = nullptr;
    if (code == SQLITE_OK)
        code = sqlite3_prepare_v2(db, "SELECT path, favorite FROM folders", -1, &query, nullptr);
    int step = SQLITE_DONE;
    while (code == SQLITE_OK && (step = sqlite3_step(query)) == SQLITE_ROW)
        rows += Cell(query, 0) + "|" + Cell(query, 1) + "\n";
    if (code == SQLITE_OK && step != SQLITE_DONE)
        code = step;
    sqlite3_finalize(query);
    sqlite3_close(db);
    return std::to_string(code) + "\n" + (code == SQLITE_OK ? rows : std::string());
}

// Writes where nothing is mapped. The address is not null, so that no sanitizer reports the
// store before the fault happens; the volatile pointer keeps the compiler from knowing it.
[[noreturn]] void Crash() {
#ifdef _WIN32
    // No crash dialog and no debugger: the process ends with the exception's code.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
    int* volatile nowhere = reinterpret_cast<int*>(16);
    *nowhere = 1;
    std::abort(); // not reached
}

} // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOOK_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(HOOK_UNDER_ASAN)
// AddressSanitizer would catch the crash and end the process with an exit code of its own; the
// test wants the death by signal that a crash gives.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0";
}
#endif

int main(int argc, char** argv) {
    const std::wstring folder = OwnFolder();
    std::vector<std::wstring> arguments = supportprogram::Arguments(argc, argv);
    if (!arguments.empty())
        arguments.erase(arguments.begin()); // the program's own name

    std::string received;
    for (const std::wstring& argument : arguments)
        received += testsupport::Utf8(argument) + "\n";
    WriteWhole(folder + L"received-arguments.txt", received);
    WriteWhole(folder + L"received-folder.txt", testsupport::Utf8(WorkingFolder()));

    const std::wstring prefix = L"--cleanupFoldersInFile=";
    std::string list;
    if (!arguments.empty() && arguments[0].compare(0, prefix.size(), prefix) == 0 &&
        ReadWhole(arguments[0].substr(prefix.size()), list))
        WriteWhole(folder + L"received-list.txt", list);

    WriteWhole(folder + L"received-database.txt", ReadDatabase());

    std::string ignored;
    if (ReadWhole(folder + L"crash.txt", ignored))
        Crash();
    std::string exitCode;
    if (ReadWhole(folder + L"exit-code.txt", exitCode))
        return static_cast<int>(std::strtol(exitCode.c_str(), nullptr, 10));
    return 0;
}
