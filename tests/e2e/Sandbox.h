// The world of one end-to-end test: a temporary folder, a local application-data folder and a
// program-files folder that the program under test finds through the system's own calls, the
// folders the database lists, a folder database made with SQLite, and the test's stand-in for the
// sync engine's hook at the path the program composes. The program runs as a process of its own.
//
// Linux: every folder is private to the sandbox, through the variables the stand-in reads (TMP and
// TEMP, LOCALAPPDATA, ProgramFiles(x86)), and the programs the test starts have no override of
// file permissions even when the test runs as the superuser (see Sandbox.cpp). Windows (Wine): TMP and TEMP
// point into the sandbox, since a child inherits them; the local application-data and program-files folders
// are the prefix's own, so the sandboxes of all test processes take turns on a named mutex, and only the
// "Varnel" folders that a sandbox made there are removed.
#pragma once

#include "platform/win32.h"

#include "common/TestSupport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using testsupport::Utf8;

// One line of the product log.
struct Record {
    std::wstring level; // "INFO", "WARN", ...
    std::wstring tags[6];
    std::wstring thread;
    std::wstring message;
};

// One row of the table folders; a null favorite is SQL NULL, and so is the path of a row made with
// nullPath (a damaged row: the engine never writes one).
struct FolderRow {
    std::wstring path;
    const char* favorite;
    bool nullPath = false;
};

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // False when the sandbox could not be made; the reason has been reported as a test failure.
    bool Ready() const { return ready; }

    // The program's temporary folder, ending in a separator, as the program is given it.
    const std::wstring& TempFolder() const { return temp; }
    std::wstring LogPath() const;
    std::wstring DatabaseFolder() const;
    std::wstring DatabasePath() const;
    std::wstring HookFolder() const;
    std::wstring HookPath() const;
    // The names in the temporary folder.
    std::vector<std::wstring> TempFolderNames() const;

    // A folder below the sandbox for the database to list, made with the given attributes
    // (0: none added); the path as the database holds it.
    std::wstring MakeFolder(const std::wstring& name, DWORD attributes = 0);
    // The path of a folder that the sandbox never makes.
    std::wstring MissingFolder(const std::wstring& name) const;

    // filesync.db with a table folders holding rows in this order (the folder is made first).
    void MakeDatabase(const std::vector<FolderRow>& rows);
    // The favorite column of every row, read through a connection of the test's own ("NULL" for
    // SQL NULL).
    std::vector<std::string> Favorites() const;
    // Every row as "path|favorite" in the order of its id, and the result of SQLite's own
    // consistency check ("ok" for a sound database), through a connection of the test's own.
    std::vector<std::string> Rows() const;
    std::string IntegrityCheck() const;

    // The hook stand-in, installed as DrovaneCustomHook.exe; it ends with exitCode.
    void InstallHook(int exitCode = 0);
    // The same hook, crashing once it has recorded what it received.
    void InstallCrashingHook();
    // What the hook recorded, in UTF-8: whether it ran, its arguments, its working folder and the
    // bytes of the list file it was handed.
    bool HookRan() const;
    std::vector<std::string> HookArguments() const;
    std::string HookWorkingFolder() const;
    bool HookGotList() const;
    std::string HookList() const;
    // What the hook found in the folder database while it ran: SQLite's code of its read ("0"
    // when it could read), then a line "path|favorite" for each row.
    std::string HookDatabase() const;

    // Runs the program with these arguments (none may hold a blank or a quotation mark) and
    // gives its exit code.
    DWORD Run(const std::vector<std::wstring>& arguments);
    // The same with the program copied to another path first.
    DWORD RunCopyAt(const std::wstring& programPath, const std::vector<std::wstring>& arguments);
#ifndef _WIN32
    // Every program started from now on, and what it starts, writes no file beyond this many bytes:
    // a write past the limit puts what fits and then fails, as on a disk that fills.
    void LimitFileSize(unsigned long long bytes) {
        fileSizeLimit = bytes;
    }
#endif
    // Starts the program with these arguments and gives its process handle without waiting (null
    // when it did not start, which fails the test), so that many can run at once.
    HANDLE Start(const std::vector<std::wstring>& arguments);
    // Waits for a started program, at most until deadline, and gives its exit code; one that has
    // not ended by then is ended, and fails the test.
    static DWORD Finish(HANDLE process, std::chrono::steady_clock::time_point deadline);

    // A record as "LEVEL component: message" ("LEVEL message" for the program's own), with a list
    // file's path (the temporary folder and a braced GUID) given as <list file>.
    std::string Describe(const Record& record) const;
    // Every record so, in order.
    std::vector<std::string> Describe(const std::vector<Record>& records) const;

    // The records of the product log, in order; none when there is no log.
    std::vector<Record> Log() const;
    // The product log's bytes ("" when there is none), and a log of these bytes, its folders made.
    std::string LogBytes() const;
    void WriteLog(const std::string& bytes);

    // The root of the sandbox, ending in a separator.
    const std::wstring& Root() const {
        return root.Path();
    }

private:
    HANDLE StartAt(const std::wstring& programPath, const std::vector<std::wstring>& arguments);

    testsupport::TempFolder root;
    std::wstring temp;
    std::wstring localAppData;
    std::wstring programFiles;
    std::vector<std::unique_ptr<testsupport::ScopedVariable>> variables;
#ifdef _WIN32
    std::unique_ptr<testsupport::SharedFoldersTurn> turn;
#else
    std::optional<unsigned long long> fileSizeLimit;
#endif
    bool ready = false;
};

// "LEVEL message" of each record whose tag6 is component, in order; the program's own records have
// an empty tag6, the utilities' carry their component's name.
std::vector<std::string> Lines(const std::vector<Record>& records, const std::wstring& component);
// The bytes of a log that holds these lines as earlier records of the program, each written as
// the log target writes a record (UTF-16LE after the mark, CR LF after each).
std::string EarlierLog(const std::vector<std::wstring>& messages);

// A text as a record shows it: a carriage return and a line feed of a message are written as the
// symbols U+240D and U+240A, so that every record stays one line of the log. In UTF-8.
std::string AsRecorded(const std::wstring& text);

// Every record carries the program's tags: tag1 empty, "Bramlet", "BramletCustomHook", tag4 and
// tag5 empty.
void ExpectProgramTags(const std::vector<Record>& records);

// The UTF-8 path seen names the place expected names: on Linux a '\' in a path the program composed
// is a separator, as the stand-in takes it.
bool SamePath(const std::string& seen, const std::wstring& expected);

// The braced registry form of a GUID in upper case, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
bool IsBracedGuid(const std::wstring& text);

} // namespace e2e
