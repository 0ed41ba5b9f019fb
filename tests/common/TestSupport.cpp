#include "TestSupport.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win32.h"

#ifndef _WIN32
#include <csignal>
#include <cstdlib>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testsupport {
namespace {

std::atomic<unsigned> folderCounter{0};

#ifndef _WIN32
// The kernel's name of a path: UTF-8, with '/' for every '\\'.
std::string Narrow(std::wstring text) {
    for (wchar_t& unit : text)
        if (unit == L'\\')
            unit = L'/';
    return Utf8(text);
}

std::wstring WideAscii(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}
#endif

std::wstring SystemTempFolder() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, length);
#else
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::wstring folder = WideAscii(value);
            if (folder.back() != L'/')
                folder += L'/';
            return folder;
        }
    }
    return L"/tmp/";
#endif
}

} // namespace

// A test-side encoder of its own, so that the helpers do not rest on the code under test.
std::string Utf8(const std::wstring& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto cp = static_cast<std::uint32_t>(text[i]);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) // a surrogate pair
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(text[++i]) - 0xDC00);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (units <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], units);
    wide.resize(static_cast<std::size_t>(units) - 1);
    return wide;
}

std::wstring ProgramFolder() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, length);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
#else
    char buffer[4096];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    return WideAscii(path.substr(0, path.find_last_of('/') + 1));
#endif
}

std::wstring SupportProgram(const std::wstring& name) {
#ifdef _WIN32
    return ProgramFolder() + name + L".exe";
#else
    return ProgramFolder() + name;
#endif
}

bool CopyProgram(const std::wstring& from, const std::wstring& to) {
    std::string bytes = ReadBytes(from);
    if (bytes.empty() || !WriteBytes(to, bytes))
        return false;
#ifndef _WIN32
    return ::chmod(Narrow(to).c_str(), 0755) == 0;
#else
    return true;
#endif
}

TempFolder::TempFolder() {
    for (;;) {
#ifdef _WIN32
        unsigned long pid = GetCurrentProcessId();
#else
        unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
        std::wstring candidate = SystemTempFolder() + L"bramlet-test-" + std::to_wstring(pid) + L"-" +
                                 std::to_wstring(folderCounter++);
#ifdef _WIN32
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path = candidate + L"\\";
            return;
        }
#else
        if (::mkdir(Narrow(candidate).c_str(), 0700) == 0) {
            path = candidate + L"/";
            return;
        }
#endif
    }
}

#ifdef _WIN32
namespace {
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring full = folder + name;
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full + L"\\");
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}
} // namespace
#endif

TempFolder::~TempFolder() {
#ifdef _WIN32
    RemoveTree(path);
#else
    // Read-only entries must not stop the clean-up: give the owner full rights first.
    std::string folder = Narrow(path);
    std::string command = "chmod -R u+rwx '" + folder + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
    }
    ::nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
#endif
}

ScopedVariable::ScopedVariable(const std::wstring& variable, const wchar_t* value) : name(variable) {
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(name.c_str(), buffer, 32768);
    hadValue = length > 0 && length < 32768;
    if (hadValue)
        previous.assign(buffer, length);
    SetEnvironmentVariableW(name.c_str(), value);
}

ScopedVariable::~ScopedVariable() {
    SetEnvironmentVariableW(name.c_str(), hadValue ? previous.c_str() : nullptr);
}

bool NobodyHolds(const std::wstring& path) {
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

namespace {

// Starts a support program that writes its ready file once it holds what it was asked to, and
// waits until that file is there, whole, or the program has ended (then it has failed). Gives the
// process, or null when it could not be started, and the ready file's text.
void* StartHolder(std::wstring command, const std::wstring& ready, std::string& readyText) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    while (ReadBytes(ready).empty() && WaitForSingleObject(info.hProcess, 2) == WAIT_TIMEOUT) {
    }
    readyText = ReadBytes(ready);
    return info.hProcess;
}

// Tells a holder to end through its stop file, waits for it and gives its exit code (1 when there
// is no holder).
unsigned long StopHolder(void*& process, const std::wstring& stop) {
    if (!process)
        return 1;
    WriteBytes(stop, "stop");
    WaitForSingleObject(process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    process = nullptr;
    return code;
}

} // namespace

HeldElsewhere::HeldElsewhere(const TempFolder& folder, const std::wstring& path, const wchar_t* access,
                             const wchar_t* share) {
    static std::atomic<unsigned> counter{0};
    const std::wstring number = std::to_wstring(counter++);
    ready = folder / (L"held-ready-" + number);
    stop = folder / (L"held-stop-" + number);
    std::string line;
    process = StartHolder(L"\"" + SupportProgram(L"hold_file") + L"\" \"" + path + L"\" " + access + L" " +
                              share + L" \"" + ready + L"\" \"" + stop + L"\"",
                          ready, line);
    if (!line.empty())
        openResult = std::stol(line);
}

HeldElsewhere::~HeldElsewhere() {
    Release();
}

void HeldElsewhere::Release() {
    StopHolder(process, stop);
}

LockHeldElsewhere::LockHeldElsewhere(const std::wstring& folder, const std::wstring& path, unsigned holdMs,
                                     const wchar_t* kind)
    : ready(folder + L"lock-ready"), stop(folder + L"lock-stop") {
    std::string line;
    process =
        StartHolder(L"\"" + SupportProgram(L"hold_db_lock") + L"\" \"" + path + L"\" \"" + ready + L"\" \"" +
                        stop + L"\" " + std::to_wstring(holdMs) + (*kind ? L" " : L"") + kind,
                    ready, line);
    holds = line == "0\n";
}

LockHeldElsewhere::~LockHeldElsewhere() {
    Finish();
}

unsigned long LockHeldElsewhere::Finish() {
    return StopHolder(process, stop);
}

SharedFoldersTurn::SharedFoldersTurn() {
    HANDLE handle = CreateMutexW(nullptr, FALSE, L"BramletCustomHook.tests.shared-folders");
    if (!handle)
        return;
    DWORD waited = WaitForSingleObject(handle, 10 * 60 * 1000);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        mutex = handle;
    else
        CloseHandle(handle);
}

SharedFoldersTurn::~SharedFoldersTurn() {
    if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}

std::string Utf8Path(const std::wstring& path) {
#ifdef _WIN32
    return Utf8(path);
#else
    return Narrow(path);
#endif
}

std::string ReadBytes(const std::wstring& path) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(Narrow(path).c_str(), "rb");
#endif
    std::string bytes;
    if (!file)
        return bytes;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"wb");
#else
    std::FILE* file = std::fopen(Narrow(path).c_str(), "wb");
#endif
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(std::uintmax_t bytes) : savedHandler(std::signal(SIGXFSZ, SIG_IGN)) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    savedLimit = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    if (set && getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = static_cast<rlim_t>(savedLimit);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::signal(SIGXFSZ, savedHandler);
}
#endif

} // namespace testsupport
