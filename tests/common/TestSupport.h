// Helpers shared by the test programs of both builds.
#pragma once

#include <string>

namespace testsupport {

// The folder of the running test program, ending in a separator.
std::wstring ProgramFolder();

// The full path of a support program from tests/support/ (".exe" is added on Windows).
std::wstring SupportProgram(const std::wstring& name);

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

// Whole-file helpers that go straight to the C runtime, so that a test checks the code under test
// with means of its own.
std::string ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);

} // namespace testsupport
