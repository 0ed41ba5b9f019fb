#include "platform/posix/process.h"

#include "platform/posix/folders.h"
#include "platform/posix/kernelpath.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace standin {
namespace {

// The process descriptors are asked of the kernel directly: some C libraries' <sys/pidfd.h> (glibc
// 2.36's among them) declare their wrappers without C linkage, which C++ then cannot link against.
int OpenProcessDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

int SignalProcessDescriptor(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

bool IsBlank(wchar_t ch) {
    return ch == L' ' || ch == L'\t';
}

// ---------------------------------------------------------------------------------------------
// Command-line splitting

// One argument by the C runtime's rules: 2n backslashes before a quotation mark give n and the mark
// opens or closes a quoted part, 2n+1 give n and a literal mark; other backslashes are literal.
// crtRule: "" inside a quoted part is a literal mark and the part goes on (the C runtime); else
// the part ends there (the shell's CommandLineToArgvW).
const wchar_t* ParseArgument(const wchar_t* p, std::wstring& out, bool crtRule) {
    bool quoted = false;
    for (;;) {
        std::size_t backslashes = 0;
        while (*p == L'\\') {
            ++backslashes;
            ++p;
        }
        if (*p == L'"') {
            out.append(backslashes / 2, L'\\');
            if (backslashes % 2) {
                out.push_back(L'"');
                ++p;
                continue;
            }
            if (quoted && p[1] == L'"') {
                out.push_back(L'"');
                p += 2;
                if (!crtRule)
                    quoted = false;
                continue;
            }
            quoted = !quoted;
            ++p;
            continue;
        }
        out.append(backslashes, L'\\');
        if (!*p || (!quoted && IsBlank(*p)))
            return p;
        out.push_back(*p++);
    }
}

void ParseArguments(const wchar_t* p, std::vector<std::wstring>& args, bool crtRule) {
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            return;
        std::wstring arg;
        p = ParseArgument(p, arg, crtRule);
        args.push_back(arg);
    }
}

// What a C program started with this command line gets as argv: the program name takes quotation
// marks as switches that are dropped, and backslashes as they are.
std::vector<std::wstring> CrtArguments(const wchar_t* commandLine) {
    std::vector<std::wstring> args;
    const wchar_t* p = commandLine;
    while (IsBlank(*p))
        ++p;
    std::wstring program;
    bool quoted = false;
    for (; *p && (quoted || !IsBlank(*p)); ++p) {
        if (*p == L'"')
            quoted = !quoted;
        else
            program.push_back(*p);
    }
    args.push_back(program);
    ParseArguments(p, args, true);
    return args;
}

// ---------------------------------------------------------------------------------------------
// Finding the program

std::wstring ProgramPath() {
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::wstring();
        if (static_cast<std::size_t>(length) < buffer.size())
            return FromKernelName(std::string(buffer.data(), static_cast<std::size_t>(length)).c_str());
        buffer.resize(buffer.size() * 2);
    }
}

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

enum class Lookup { found, folder, missing };

Lookup Examine(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return Lookup::missing;
    return S_ISDIR(info.st_mode) ? Lookup::folder : Lookup::found;
}

// path itself, or path with ".exe" when its last component has no extension.
Lookup ProgramAt(const std::string& path, std::string& found) {
    Lookup plain = Examine(path);
    if (plain == Lookup::found) {
        found = path;
        return plain;
    }
    std::size_t slash = path.rfind('/');
    std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!last.empty() && last.find('.') == std::string::npos && Examine(path + ".exe") == Lookup::found) {
        found = path + ".exe";
        return Lookup::found;
    }
    return plain;
}

// The program named by name, as an absolute path (the child changes folder before it starts). A
// name without a folder is searched for unless search is false.
Lookup ResolveProgram(const std::wstring& name, bool search, std::string& found) {
    if (name.empty())
        return Lookup::missing;
    std::string path = ToKernelPath(name.c_str());
    if (path.find('/') != std::string::npos || !search) {
        if (path[0] != '/')
            path = CurrentFolder() + "/" + path;
        return ProgramAt(path, found);
    }
    std::vector<std::string> folders;
    std::string self = ToKernelPath(ProgramPath().c_str());
    folders.push_back(self.substr(0, self.rfind('/')));
    folders.push_back(CurrentFolder());
    {
        auto lock = LockEnvironment();
        const char* searchPath = std::getenv("PATH");
        std::string list = searchPath ? searchPath : "";
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const std::string& folder : folders) {
        if (!folder.empty() && ProgramAt(folder + "/" + path, found) == Lookup::found)
            return Lookup::found;
    }
    return Lookup::missing;
}

// The program that CreateProcessW starts for a command line without an application name, and the
// command line the child is given: when an unquoted program path holds blanks, the found path is
// put in quotation marks, so that the child's first argument is the whole program path (as Wine
// does).
DWORD FindProgram(const wchar_t* commandLine, std::string& found, std::wstring& childLine) {
    const wchar_t* p = commandLine;
    while (IsBlank(*p))
        ++p;
    childLine = commandLine;
    if (*p == L'"') {
        const wchar_t* end = std::wcschr(p + 1, L'"');
        std::wstring token = end ? std::wstring(p + 1, end) : std::wstring(p + 1);
        switch (ResolveProgram(token, true, found)) {
        case Lookup::found:
            return ERROR_SUCCESS;
        case Lookup::folder:
            return ERROR_ACCESS_DENIED;
        case Lookup::missing:
            return ERROR_FILE_NOT_FOUND;
        }
    }
    // Unquoted: the text up to each blank in turn, then the whole text; folders do not count.
    const wchar_t* start = p;
    for (;;) {
        while (*p && !IsBlank(*p))
            ++p;
        std::wstring token(start, p);
        if (ResolveProgram(token, true, found) == Lookup::found) {
            if (token.find_first_of(L" \t") != std::wstring::npos)
                childLine = L"\"" + token + L"\"" + p;
            return ERROR_SUCCESS;
        }
        if (!*p)
            return ERROR_FILE_NOT_FOUND;
        while (IsBlank(*p))
            ++p;
        if (!*p)
            return ERROR_FILE_NOT_FOUND;
    }
}

// ---------------------------------------------------------------------------------------------
// Running children

DWORD ExitCodeFromStatus(const siginfo_t& info, bool terminated, UINT terminateCode) {
    if (info.si_code == CLD_EXITED)
        return static_cast<DWORD>(info.si_status);
    int signal = info.si_status;
    if (terminated && signal == SIGKILL)
        return terminateCode;
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        return 0xC0000005u;
    case SIGILL:
        return 0xC000001Du;
    case SIGFPE:
        return 0xC0000094u;
    case SIGABRT:
        return 3;
    default:
        return 1;
    }
}

// A started child, shared by its process and thread handles.
class Child {
public:
    Child(pid_t pid, int pidfd) : pid(pid), pidfd(pidfd) {}
    ~Child() {
        std::lock_guard<std::mutex> guard(lock);
        Reap(false);
        if (pidfd >= 0)
            ::close(pidfd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    DWORD Wait(DWORD milliseconds) {
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (Reap(false)) {
                    if (lostError == ERROR_SUCCESS)
                        return WAIT_OBJECT_0;
                    SetLastError(lostError);
                    return WAIT_FAILED;
                }
            }
            int timeout = -1;
            if (milliseconds != INFINITE) {
                timespec now;
                clock_gettime(CLOCK_MONOTONIC, &now);
                long long spent =
                    (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
                long long left = static_cast<long long>(milliseconds) - spent;
                if (left <= 0)
                    return WAIT_TIMEOUT;
                timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
            }
            if (pidfd >= 0) {
                pollfd entry = {pidfd, POLLIN, 0};
                ::poll(&entry, 1, timeout);
            } else {
                // No process descriptors (an old kernel): look again every millisecond.
                timespec pause = {0, 1000000L};
                ::nanosleep(&pause, nullptr);
            }
        }
    }

    // False, with the reason as last error, when the child's end could not be observed.
    bool ExitCode(DWORD& code) {
        std::lock_guard<std::mutex> guard(lock);
        if (!Reap(false)) {
            code = STILL_ACTIVE;
            return true;
        }
        if (lostError != ERROR_SUCCESS) {
            SetLastError(lostError);
            return false;
        }
        code = exitCode;
        return true;
    }

    void Terminate(UINT code) {
        std::lock_guard<std::mutex> guard(lock);
        if (Reap(false))
            return;
        terminated = true;
        terminateCode = code;
        // Not yet reaped, so the pid cannot belong to another process.
        if (pidfd < 0 || SignalProcessDescriptor(pidfd, SIGKILL) != 0)
            ::kill(pid, SIGKILL);
    }

private:
    // With the lock held: true once the child has ended (its exit code is then known).
    bool Reap(bool block) {
        if (reaped)
            return true;
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int options = WEXITED | (block ? 0 : WNOHANG);
        int rc;
        do {
            rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, options);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // Reaped behind our back (SIGCHLD ignored, ECHILD): the exit code is lost, and waits and
            // queries say so rather than make one up.
            reaped = true;
            lostError = ErrorFromErrno(errno);
            return true;
        }
        if (info.si_pid == 0)
            return false;
        reaped = true;
        exitCode = ExitCodeFromStatus(info, terminated, terminateCode);
        return true;
    }

    std::mutex lock;
    pid_t pid;
    int pidfd;
    bool reaped = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD lostError = ERROR_SUCCESS; // why the child's end could not be observed
    bool terminated = false;
    UINT terminateCode = 0;
};

class ProcessHandle : public KernelObject {
public:
    explicit ProcessHandle(std::shared_ptr<Child> child) : child(std::move(child)) {}
    DWORD Wait(DWORD milliseconds) override { return child->Wait(milliseconds); }
    std::shared_ptr<Child> child;
};

// The child's main thread: on Linux it ends with the process.
class ThreadHandle : public KernelObject {
public:
    explicit ThreadHandle(std::shared_ptr<Child> child) : child(std::move(child)) {}
    DWORD Wait(DWORD milliseconds) override { return child->Wait(milliseconds); }
    std::shared_ptr<Child> child;
};

DWORD SpawnError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case EINVAL:
        return ERROR_BAD_EXE_FORMAT;
    case E2BIG:
        return ERROR_INVALID_PARAMETER;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    default:
        return ErrorFromErrno(error);
    }
}

// The environment block of CreateProcessW: "name=value" entries, each ending in a NUL, and a
// NUL after the last one.
std::vector<std::string> EnvironmentFromBlock(LPVOID block, bool wide) {
    std::vector<std::string> entries;
    if (wide) {
        for (const wchar_t* p = static_cast<const wchar_t*>(block); *p; p += std::wcslen(p) + 1)
            entries.push_back(Utf8FromWide(p));
    } else {
        for (const char* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1)
            entries.push_back(p);
    }
    return entries;
}

} // namespace
} // namespace standin

BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                           LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation) {
    using namespace standin;
    if (!startupInfo || !processInformation || (!applicationName && !commandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((creationFlags & CREATE_SUSPENDED) || (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const wchar_t* text = commandLine ? commandLine : applicationName;

    std::string program;
    std::wstring childLine = text;
    DWORD lookup = ERROR_SUCCESS;
    if (applicationName) {
        Lookup found = ResolveProgram(applicationName, false, program);
        lookup = found == Lookup::found    ? ERROR_SUCCESS
                 : found == Lookup::folder ? ERROR_ACCESS_DENIED
                                           : ERROR_FILE_NOT_FOUND;
    } else {
        lookup = FindProgram(text, program, childLine);
    }
    if (lookup != ERROR_SUCCESS) {
        SetLastError(lookup);
        return FALSE;
    }
    std::string folder;
    if (currentDirectory) {
        folder = ToKernelPath(currentDirectory);
        struct stat info;
        if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }

    std::vector<std::string> args;
    for (const std::wstring& arg : CrtArguments(childLine.c_str()))
        args.push_back(Utf8FromWide(arg.c_str()));
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Handles are the stand-in's own objects and mean nothing in the child; only the standard
    // descriptors go along.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    // A Windows child knows nothing of signals this process ignores or blocks.
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    short spawnFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (creationFlags & CREATE_NEW_PROCESS_GROUP) {
        spawnFlags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, spawnFlags);

    pid_t pid = 0;
    int rc;
    if (environment) {
        std::vector<std::string> entries =
            EnvironmentFromBlock(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
        std::vector<char*> envp;
        for (std::string& entry : entries)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    } else {
        auto lock = LockEnvironment();
        rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        SetLastError(SpawnError(rc));
        return FALSE;
    }

    auto child = std::make_shared<Child>(pid, OpenProcessDescriptor(pid));
    processInformation->hProcess = (new ProcessHandle(child))->AsHandle();
    processInformation->hThread = (new ThreadHandle(child))->AsHandle();
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto* object = standin::KernelObject::From<standin::ProcessHandle>(process);
    if (!object)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return object->child->ExitCode(*exitCode) ? TRUE : FALSE;
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
    auto* object = standin::KernelObject::From<standin::ProcessHandle>(process);
    if (!object)
        return FALSE;
    object->child->Terminate(exitCode);
    return TRUE;
}

namespace {
// The value of the running program's module handle; only its address matters.
char programModule;
} // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
    if (moduleName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(&programModule);
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    if (module && module != reinterpret_cast<HMODULE>(&programModule)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::wstring path = standin::ProgramPath();
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (size == 0 || !fileName) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < size) {
        path.copy(fileName, path.size());
        fileName[path.size()] = L'\0';
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(path.size());
    }
    path.copy(fileName, size - 1);
    fileName[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* count) {
    using namespace standin;
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> args;
    if (!commandLine || !*commandLine) {
        args.push_back(ProgramPath());
    } else {
        // The program name: up to the closing quotation mark, or up to a blank; nothing in it is
        // an escape. A leading blank gives an empty program name.
        const wchar_t* p = commandLine;
        std::wstring program;
        if (*p == L'"') {
            ++p;
            while (*p && *p != L'"')
                program.push_back(*p++);
            if (*p == L'"')
                ++p;
        } else {
            while (*p && !IsBlank(*p))
                program.push_back(*p++);
        }
        args.push_back(program);
        ParseArguments(p, args, false);
    }
    // One block: the pointers, a null pointer, then the texts.
    std::size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
    for (const std::wstring& arg : args)
        bytes += (arg.size() + 1) * sizeof(wchar_t);
    auto* block = static_cast<LPWSTR*>(LocalAlloc(LMEM_FIXED, bytes));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* text = reinterpret_cast<wchar_t*>(block + args.size() + 1);
    for (std::size_t i = 0; i < args.size(); ++i) {
        block[i] = text;
        args[i].copy(text, args[i].size());
        text[args[i].size()] = L'\0';
        text += args[i].size() + 1;
    }
    block[args.size()] = nullptr;
    *count = static_cast<int>(args.size());
    return block;
}

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    void* memory =
        (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!memory)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
