// Helpers shared by the test programs of both builds.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// UTF-8 of a wide text (UTF-16 on Windows; on Linux one code point per unit, surrogate pairs
// accepted), encoded by the tests themselves.
std::string Utf8(const std::wstring& text);
// The wide text of UTF-8; a malformed sequence becomes U+FFFD.
std::wstring FromUtf8(const std::string& text);

// The folder of the running test program, ending in a separator.
std::wstring ProgramFolder();

// The full path of a support program from tests/support/ (".exe" is added on Windows).
std::wstring SupportProgram(const std::wstring& name);

// Copies the support program at from to the path to, runnable like the original.
bool CopyProgram(const std::wstring& from, const std::wstring& to);

#ifndef _WIN32
// Lowers this process's file-size limit to bytes until the object goes, with SIGXFSZ ignored: a
// write that crosses the limit stops there and the next one fails (EFBIG) instead of ending the
// process. Windows has no such limit, so only the Linux build can cut a write on cue.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uintmax_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be lowered.
    bool Set() const { return set; }

private:
    std::uintmax_t savedLimit = 0;
    void (*savedHandler)(int) = nullptr;
    bool set = false;
};
#endif

// A fresh, empty folder below the system's temporary folder, removed with everything in it when
// the object goes. Its path ends in a separator.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return path; }
    // Path() followed by name.
    std::wstring operator/(const std::wstring& name) const { return path + name; }

private:
    std::wstring path;
};

// Sets an environment variable of this process for as long as the object lives (null removes it),
// then puts back what was there before.
class ScopedVariable {
public:
    ScopedVariable(const std::wstring& name, const wchar_t* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name;
    std::wstring previous;
    bool hadValue = false;
};

// True when the test can open the file for reading with no sharing at all: nobody else, in this
// process or another, holds it open.
bool NobodyHolds(const std::wstring& path);

// Another process holding a file open through the support program hold_file, from construction
// until Release or the end of the object. access is any of "r" and "w", share any of "r", "w" and
// "d" (or "-" for none); the holder's own bookkeeping files go into folder.
class HeldElsewhere {
public:
    HeldElsewhere(const TempFolder& folder, const std::wstring& path, const wchar_t* access,
                  const wchar_t* share);
    ~HeldElsewhere();
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;

    // 0 when the holder opened the file and keeps it open, else its open's error code; -1 when the
    // holder never said.
    long OpenResult() const { return openResult; }
    void Release();

private:
    std::wstring ready;
    std::wstring stop;
    void* process = nullptr;
    long openResult = -1;
};

// The support program hold_db_lock, holding the write lock of the database at path (with a row
// "held" of its own inserted into folders) from construction until it is told to commit, or until
// holdMs milliseconds have passed when holdMs is not 0. The kind "exclusive" takes the lock that
// keeps readers out as well; "read" holds a reader's lock instead (no row), which keeps writers
// from committing. The holder's bookkeeping files go into folder (a path ending in a separator).
class LockHeldElsewhere {
public:
    LockHeldElsewhere(const std::wstring& folder, const std::wstring& path, unsigned holdMs,
                      const wchar_t* kind = L"");
    LockHeldElsewhere(const TempFolder& folder, const std::wstring& path, unsigned holdMs)
        : LockHeldElsewhere(folder.Path(), path, holdMs) {}
    ~LockHeldElsewhere();
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

    // True when the holder took the lock and holds it.
    bool Holds() const { return holds; }
    // Tells the holder to commit, waits for it and returns its exit code (0: its row is committed).
    unsigned long Finish();

private:
    std::wstring ready;
    std::wstring stop;
    void* process = nullptr;
    bool holds = false;
};

// A turn on the folders that every test process shares, such as the local application-data and
// program-files folders of the Wine prefix: one holder at a time, across processes, for as long as
// the object lives. An owner that died hands its turn on.
class SharedFoldersTurn {
public:
    SharedFoldersTurn();
    ~SharedFoldersTurn();
    SharedFoldersTurn(const SharedFoldersTurn&) = delete;
    SharedFoldersTurn& operator=(const SharedFoldersTurn&) = delete;

    bool Held() const { return mutex != nullptr; }

private:
    void* mutex = nullptr;
};

// The UTF-8 name under which the C library of this build opens path (on Linux every '\\' becomes
// '/'), for libraries such as SQLite that take narrow UTF-8 names.
std::string Utf8Path(const std::wstring& path);

// Whole-file helpers that go straight to the C runtime, so that a test checks the code under test
// with means of its own.
std::string ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);

} // namespace testsupport
