// Opening, reading, writing, positioning, deleting files and making and removing folders, with
// Windows' outcomes and error codes.
#include "platform/win32.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

class Files : public ::testing::Test {
protected:
    HANDLE Create(const std::wstring& path, DWORD access, DWORD disposition, DWORD share = 0,
                  DWORD flags = FILE_ATTRIBUTE_NORMAL) {
        return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    }
    static std::string Read(HANDLE file, DWORD count) {
        std::string bytes(count, '\0');
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(file, &bytes[0], count, &got, nullptr));
        bytes.resize(got);
        return bytes;
    }
    static bool Write(HANDLE file, const std::string& bytes) {
        DWORD put = 0;
        return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
               put == bytes.size();
    }
    // A write with the offset 0xFFFFFFFF:0xFFFFFFFF, which means "at the end of the file".
    static BOOL WriteAtEnd(HANDLE file, const std::string& bytes, DWORD& put) {
        OVERLAPPED atEnd = {};
        atEnd.Offset = 0xFFFFFFFFu;
        atEnd.OffsetHigh = 0xFFFFFFFFu;
        put = 0;
        return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, &atEnd);
    }
    static bool WriteAtEnd(HANDLE file, const std::string& bytes) {
        DWORD put = 0;
        return WriteAtEnd(file, bytes, put) && put == bytes.size();
    }

    // Two handles on a new file, each open for writing and sharing it with the other.
    void OpenTwoWriters(const std::wstring& path, HANDLE& first, HANDLE& second) {
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        first = Create(path, GENERIC_WRITE, CREATE_NEW, share);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        second = Create(path, GENERIC_WRITE, OPEN_EXISTING, share);
        ASSERT_NE(second, INVALID_HANDLE_VALUE);
    }
    // Line n of two writers taking turns.
    static std::string TurnLine(int n) { return (n % 2 ? "second " : "first ") + std::to_string(n) + "\r\n"; }

    testsupport::TempFolder folder;
};

TEST_F(Files, DispositionsOpenCreateAndTruncateAsWindowsDoes) {
    struct DispositionCase {
        const char* what;
        DWORD disposition;
        bool fileThere;
        bool opens;
        DWORD lastError;
        const char* contentAfter; // null: no file afterwards
    } cases[] = {
        {"CREATE_NEW makes a missing file", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {"CREATE_NEW refuses an existing one", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old content"},
        {"CREATE_ALWAYS makes a missing file", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"CREATE_ALWAYS empties an existing one", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {"OPEN_EXISTING keeps the content", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old content"},
        {"OPEN_EXISTING needs the file", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"OPEN_ALWAYS makes a missing file", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"OPEN_ALWAYS keeps an existing one", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old content"},
        {"TRUNCATE_EXISTING empties the file", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {"TRUNCATE_EXISTING needs the file", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"no disposition at all", 0, true, false, ERROR_INVALID_PARAMETER, "old content"},
    };
    int round = 0;
    for (const DispositionCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring path = folder / (L"file" + std::to_wstring(round++));
        if (c.fileThere) {
            ASSERT_TRUE(testsupport::WriteBytes(path, "old content"));
        }
        SetLastError(12345);
        HANDLE file = Create(path, GENERIC_WRITE, c.disposition);
        EXPECT_EQ(GetLastError(), c.lastError);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        bool there = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        EXPECT_EQ(there, c.contentAfter != nullptr);
        if (c.contentAfter) {
            EXPECT_EQ(testsupport::ReadBytes(path), c.contentAfter);
        }
    }
}

TEST_F(Files, MissingFilesAndFoldersGiveCodesTwoAndThree) {
    std::wstring missingFile = folder / L"missing.txt";
    std::wstring inMissingFolder = folder / L"no-such-folder" + L"\\missing.txt";
    auto code = [](bool failed) { return failed ? GetLastError() : 0; };
    for (const std::wstring& path : {missingFile, inMissingFolder}) {
        DWORD expected = path == missingFile ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        SCOPED_TRACE(path == missingFile ? "missing file" : "missing folder");
        EXPECT_EQ(code(Create(path, GENERIC_READ, OPEN_EXISTING) == INVALID_HANDLE_VALUE), expected);
        EXPECT_EQ(code(GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES), expected);
        EXPECT_EQ(code(!SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL)), expected);
        EXPECT_EQ(code(!DeleteFileW(path.c_str())), expected);
        EXPECT_EQ(code(!RemoveDirectoryW(path.c_str())), expected);
    }
    // Creating needs the folder only.
    EXPECT_EQ(code(Create(inMissingFolder, GENERIC_WRITE, CREATE_ALWAYS) == INVALID_HANDLE_VALUE),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(code(!CreateDirectoryW((folder / L"no-such-folder\\sub").c_str(), nullptr)),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A path that runs through a file finds no folder there.
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"plain", "x"));
    EXPECT_EQ(code(Create(folder / L"plain\\inner", GENERIC_READ, OPEN_EXISTING) == INVALID_HANDLE_VALUE),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, EitherSeparatorReachesTheSameFile) {
    // Both builds take '\' and '/' alike; on Linux the stand-in turns '\' into '/'.
    std::wstring backslashes = folder.Path(), slashes = folder.Path();
    for (wchar_t& c : backslashes)
        c = c == L'/' ? L'\\' : c;
    for (wchar_t& c : slashes)
        c = c == L'\\' ? L'/' : c;
    ASSERT_TRUE(CreateDirectoryW((backslashes + L"sub").c_str(), nullptr));
    HANDLE file = Create(backslashes + L"sub\\both.txt", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Write(file, "one file"));
    CloseHandle(file);
    EXPECT_EQ(testsupport::ReadBytes(slashes + L"sub/both.txt"), "one file");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((slashes + L"sub\\b*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(found.cFileName), L"both.txt");
    FindClose(search);
    EXPECT_TRUE(DeleteFileW((slashes + L"sub\\both.txt").c_str()));
    EXPECT_TRUE(RemoveDirectoryW((slashes + L"sub/").c_str()));
}

TEST_F(Files, FoldersAndReadOnlyFilesRefuseWhatWindowsRefuses) {
    std::wstring sub = folder / L"sub";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryW(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    SetLastError(0);
    EXPECT_EQ(Create(sub, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(0);
    EXPECT_EQ(Create(sub, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(sub.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    std::wstring file = folder / L"sub\\locked.txt";
    ASSERT_TRUE(testsupport::WriteBytes(file, "keep me"));
    SetLastError(0);
    EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    SetLastError(0);
    EXPECT_FALSE(RemoveDirectoryW(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryW(file.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE reader = Create(file, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(reader, 64), "keep me");
    CloseHandle(reader);
#ifndef _WIN32
    // Windows refuses to write a read-only file, to everyone. Wine run by the superuser lets the
    // owner's kernel rights through here, so only the stand-in's build checks it.
    for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        SetLastError(0);
        EXPECT_EQ(Create(file, GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
#endif
    EXPECT_EQ(testsupport::ReadBytes(file), "keep me");
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
    EXPECT_EQ(GetFileAttributesW(sub.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, HandlesReadWriteAndMoveTheirPosition) {
    std::wstring path = folder / L"data.bin";
    HANDLE file = Create(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Write(file, "hello world"));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 11);

    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    EXPECT_EQ(Read(file, 100), "world");
    EXPECT_EQ(Read(file, 100), "") << "at the end a read succeeds with nothing";
    EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(file, -6, nullptr, FILE_CURRENT), 0u);
    EXPECT_EQ(Read(file, 5), "hello");
    SetLastError(0);
    EXPECT_EQ(SetFilePointer(file, -6, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 5u) << "a failed move leaves the position";

    // With the high part the distance is 64 bits; the position may lie beyond the end.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(file, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    high = -1;
    EXPECT_EQ(SetFilePointer(file, -16, &high, FILE_CURRENT), 0u);
    EXPECT_EQ(high, 1);
    high = 0;
    EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_BEGIN), 0u);
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 11) << "moving alone does not grow the file";

    // Writing past the end fills the gap with zeros.
    EXPECT_EQ(SetFilePointer(file, 13, nullptr, FILE_BEGIN), 13u);
    EXPECT_TRUE(Write(file, "!"));
    // The end is set at the position: the file grows with zeros, or is cut there.
    EXPECT_EQ(SetFilePointer(file, 20, nullptr, FILE_BEGIN), 20u);
    EXPECT_TRUE(SetEndOfFile(file));
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 20);
    EXPECT_EQ(SetFilePointer(file, 14, nullptr, FILE_BEGIN), 14u);
    EXPECT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 14u);
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
    EXPECT_EQ(testsupport::ReadBytes(path), std::string("hello world\0\0!", 14));

    // A handle does only what it was opened for.
    HANDLE writer = Create(path, GENERIC_WRITE, OPEN_EXISTING);
    char byte;
    DWORD count = 99;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(writer, &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(count, 0u);
    CloseHandle(writer);
    HANDLE reader = Create(path, GENERIC_READ, OPEN_EXISTING);
    SetLastError(0);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(0);
    EXPECT_FALSE(FlushFileBuffers(reader));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(reader);
    EXPECT_EQ(testsupport::ReadBytes(path), std::string("hello world\0\0!", 14));
}

TEST_F(Files, WritesAtTheEndAppendWhileAnotherHandleWrites) {
    // How several log writers share one file: each moves to the current end before every line.
    std::wstring path = folder / L"shared.log";
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE first = nullptr;
    HANDLE second = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTwoWriters(path, first, second));
    std::string expected;
    for (int line = 0; line < 6; ++line) {
        HANDLE writer = line % 2 ? second : first;
        std::string text = TurnLine(line);
        ASSERT_NE(SetFilePointer(writer, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
        ASSERT_TRUE(Write(writer, text));
        expected += text;
    }
    EXPECT_EQ(testsupport::ReadBytes(path), expected);
    // Emptying the file through a third handle leaves the writers' handles valid.
    HANDLE cutter = Create(path, GENERIC_WRITE, TRUNCATE_EXISTING, share);
    ASSERT_NE(cutter, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(cutter, "\xFF\xFE"));
    CloseHandle(cutter);
    ASSERT_NE(SetFilePointer(second, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    ASSERT_TRUE(Write(second, "after"));
    CloseHandle(first);
    CloseHandle(second);
    EXPECT_EQ(testsupport::ReadBytes(path), "\xFF\xFE"
                                            "after");
}

TEST_F(Files, WritesAtTheEndOfFileOffsetLandAtTheCurrentEndWithoutASeek) {
    // The offset 0xFFFFFFFF:0xFFFFFFFF of a write means "at the end of the file", whatever the
    // handle's own position: the log writes each line this way, in one call.
    std::wstring path = folder / L"append.log";
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE first = nullptr;
    HANDLE second = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTwoWriters(path, first, second));
    ASSERT_TRUE(Write(first, "AAAA"));
    ASSERT_TRUE(Write(second, "BBBBBBBB")); // its own position is 0: it covers the first's bytes
    ASSERT_TRUE(WriteAtEnd(first, "CC"));
    EXPECT_EQ(SetFilePointer(first, 0, nullptr, FILE_CURRENT), 10u) << "the position follows the write";
    ASSERT_TRUE(WriteAtEnd(second, "DD"));
    EXPECT_EQ(testsupport::ReadBytes(path), "BBBBBBBBCCDD");
    // After another handle has emptied the file, the next line follows what that handle wrote.
    HANDLE cutter = Create(path, GENERIC_WRITE, TRUNCATE_EXISTING, share);
    ASSERT_NE(cutter, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(cutter, "\xFF\xFE"));
    CloseHandle(cutter);
    ASSERT_TRUE(WriteAtEnd(first, "after"));
    CloseHandle(first);
    CloseHandle(second);
    EXPECT_EQ(testsupport::ReadBytes(path), "\xFF\xFE"
                                            "after");
}

#ifndef _WIN32 // Windows has neither system-call filters nor a per-process file size limit to refuse a write
               // with.
#if defined(__x86_64__)
constexpr std::uint32_t filteredArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t filteredArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr std::uint32_t filteredArch = AUDIT_ARCH_I386;
#endif

// Adds a system-call filter to this process under which the call gets the action (an error, or the
// end of the process) and every other call goes through; each filter holds beside the earlier ones.
bool FilterSystemCall(long call, std::uint32_t action) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, filteredArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, action),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Runs body in a child process, whose filters and limits end with it: its exit code, or minus the
// signal that ended it.
template <typename Body> int InChildProcess(Body body) {
    pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(Files, RefusedAppendCallCostsOneRefusalAndLosesNoWrite) {
    // What an old kernel or a system-call filter answers for the per-write append it does not know.
    for (int refusal : {EPERM, EINVAL, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(refusal);
        std::wstring path = folder / (L"refused-" + std::to_wstring(refusal) + L".log");
        HANDLE first = nullptr;
        HANDLE second = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenTwoWriters(path, first, second));
        std::string expected;
        for (int line = 0; line < 6; ++line)
            expected += TurnLine(line);
        int outcome = InChildProcess([&] {
            if (!FilterSystemCall(SYS_pwritev2, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(refusal)))
                return 10;
            if (!WriteAtEnd(first, TurnLine(0)))
                return 11;
            // Asking again would now end the process: the refusal must have been remembered.
            if (!FilterSystemCall(SYS_pwritev2, SECCOMP_RET_KILL_PROCESS))
                return 10;
            for (int line = 1; line < 6; ++line)
                if (!WriteAtEnd(line % 2 ? second : first, TurnLine(line)))
                    return 12;
            return 0;
        });
        EXPECT_EQ(outcome, 0);
        CloseHandle(first);
        CloseHandle(second);
        EXPECT_EQ(testsupport::ReadBytes(path), expected);
    }
}

TEST_F(Files, WriteBeyondTheFileSizeLimitStaysAFailureAndAppendingGoesOn) {
    std::wstring path = folder / L"limited.log";
    HANDLE file = Create(path, GENERIC_WRITE, CREATE_NEW, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    int outcome = InChildProcess([&] {
        {
            testsupport::FileSizeLimit limit(4);
            if (!limit.Set())
                return 10;
            DWORD put = 0;
            if (WriteAtEnd(file, "abcdefgh", put) || put != 4 || GetLastError() == ERROR_SUCCESS)
                return 11;
        }
        // The failure was the write's own, not a refused call: with the limit gone, appending goes
        // on in one step, with no seek (which would now end the process).
        if (!FilterSystemCall(SYS_lseek, SECCOMP_RET_KILL_PROCESS))
            return 10;
        return WriteAtEnd(file, "ijkl") ? 0 : 12;
    });
    EXPECT_EQ(outcome, 0);
    CloseHandle(file);
    EXPECT_EQ(testsupport::ReadBytes(path), "abcdijkl");
}
#endif

TEST_F(Files, CreatingWithAttributesMarksTheNewFileOnly) {
    std::wstring path = folder / L"marked.txt";
    HANDLE file = Create(path, GENERIC_WRITE, CREATE_NEW, 0, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Write(file, "written through the creating handle"));
    CloseHandle(file);
    const DWORD visible = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & visible, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(testsupport::ReadBytes(path), "written through the creating handle");
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Files, NamesLoseTheTrailingDotsAndBlanksWindowsDrops) {
    ASSERT_TRUE(CreateDirectoryW((folder / L"dir").c_str(), nullptr));
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"dir\\f", "x"));
    struct Case {
        const wchar_t* name;
        DWORD attributes; // INVALID_FILE_ATTRIBUTES: not found, with code 3
    };
    // The last component loses all its trailing dots and blanks, an earlier one a single dot.
    const Case cases[] = {
        {L"dir.", FILE_ATTRIBUTE_DIRECTORY},    {L"dir ", FILE_ATTRIBUTE_DIRECTORY},
        {L"dir. .", FILE_ATTRIBUTE_DIRECTORY},  {L"dir...", FILE_ATTRIBUTE_DIRECTORY},
        {L"dir\\.", FILE_ATTRIBUTE_DIRECTORY},  {L"dir.\\f", FILE_ATTRIBUTE_ARCHIVE},
        {L"dir\\f.", FILE_ATTRIBUTE_ARCHIVE},   {L"dir\\f ", FILE_ATTRIBUTE_ARCHIVE},
        {L"dir \\f", INVALID_FILE_ATTRIBUTES},  {L"dir..\\f", INVALID_FILE_ATTRIBUTES},
        {L"dir. \\f", INVALID_FILE_ATTRIBUTES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW((folder / c.name).c_str()), c.attributes);
        if (c.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        }
    }
    // What is made under such a name has the name without them.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, (folder / L"x ").c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_EQ(GetFileAttributesW((folder / L"x").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    HANDLE file = Create(folder / L"g.", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(testsupport::ReadBytes(folder / L"g"), "");
}

} // namespace

namespace {

TEST_F(Files, WriteThroughUnbufferedOpenCreatesAndFlushes) {
    // How a file is pushed to the disk after it was written: open it again, flush, close.
    const DWORD flags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL;
    std::wstring path = folder / L"flushed.txt";
    for (const char* expected : {"", "kept"}) {
        SCOPED_TRACE(expected);
        HANDLE file = Create(path, GENERIC_WRITE, OPEN_ALWAYS, FILE_SHARE_READ, flags);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(FlushFileBuffers(file));
        CloseHandle(file);
        EXPECT_EQ(testsupport::ReadBytes(path), expected);
        ASSERT_TRUE(testsupport::WriteBytes(path, "kept"));
    }
    // While another handle denies writing, the flush cannot open the file.
    HANDLE reader = Create(path, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_EQ(Create(path, GENERIC_WRITE, OPEN_ALWAYS, FILE_SHARE_READ, flags), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(reader);
}

} // namespace
