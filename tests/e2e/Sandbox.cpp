#include "Sandbox.h"

#include "logging/LogFileTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <linux/capability.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace e2e {
namespace {

#ifdef _WIN32
constexpr wchar_t kSeparator = L'\\';
#else
constexpr wchar_t kSeparator = L'/';
#endif

// The path as the C++ library takes it: on Linux every '\\' is a separator.
std::filesystem::path FsPath(const std::wstring& path) {
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    return std::filesystem::path(testsupport::Utf8Path(path));
#endif
}

bool Exists(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::exists(FsPath(path), error);
}

void MakeFolders(const std::wstring& path) {
    std::error_code error;
    std::filesystem::create_directories(FsPath(path), error);
    ASSERT_TRUE(std::filesystem::is_directory(FsPath(path), error)) << Utf8(path);
}

// True when nothing is left at path. Wine lets go of the folder an ended process worked in a
// moment after the process has ended, so a folder that will not go is tried again for a while.
bool RemoveTree(const std::wstring& path) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(FsPath(path), error);
        if (!Exists(path))
            return true;
        Sleep(50);
    }
    return false;
}

#ifndef _WIN32
// Windows refuses to write a read-only file, or to create a file in a folder closed to writing, to
// an administrator too; the Linux kernel lets the superuser through. So that the program meets
// the file system as it would there, the superuser's override of file permissions is taken from
// every program this test process starts from now on (it leaves the bounding set, which limits
// what a started program gets; the test process itself keeps it, and nobody gets it back).
void StartProgramsWithoutOverride() {
    static const bool dropped = [] {
        if (geteuid() != 0)
            return true; // an ordinary user has no override to lose
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            if (prctl(PR_CAPBSET_READ, capability) == 1 && prctl(PR_CAPBSET_DROP, capability) != 0)
                return false;
        }
        return true;
    }();
    EXPECT_TRUE(dropped) << "the superuser's override of file permissions cannot be dropped";
}
#endif

std::wstring ProgramPath() {
    return testsupport::SupportProgram(L"BramletCustomHook");
}

// The name of the file that marks a "Varnel" folder as made by a sandbox.
const wchar_t* const kSandboxMark = L"bramlet-e2e-sandbox";
const char* const kSandboxMarkText = "made by the end-to-end tests\n";

// Makes folder\Varnel afresh for this sandbox. A "Varnel" folder without the mark belongs to
// someone else: it is left alone and the sandbox is not ready.
bool ClaimVarnel(const std::wstring& folder) {
    const std::wstring varnel = folder + kSeparator + L"Varnel";
    const std::wstring mark = varnel + kSeparator + kSandboxMark;
    if (Exists(varnel) && !Exists(mark)) {
        ADD_FAILURE() << Utf8(varnel) << " was not made by a test; the end-to-end tests leave it alone";
        return false;
    }
    if (!RemoveTree(varnel))
        ADD_FAILURE() << Utf8(varnel) << " cannot be emptied";
    MakeFolders(varnel);
    return testsupport::WriteBytes(mark, kSandboxMarkText);
}

// Removes what ClaimVarnel made; what cannot go keeps its mark, so that the next sandbox takes it.
void ReleaseVarnel(const std::wstring& folder) {
    const std::wstring varnel = folder + kSeparator + L"Varnel";
    if (!RemoveTree(varnel)) {
        MakeFolders(varnel);
        testsupport::WriteBytes(varnel + kSeparator + kSandboxMark, kSandboxMarkText);
    }
}

Record ParseRecord(const std::wstring& line) {
    // time stamp | [level] | tag1 | ... | tag6 | thread | message (the message may hold bars)
    std::vector<std::wstring> fields;
    std::size_t at = 0;
    for (int i = 0; i < 9; ++i) {
        std::size_t bar = line.find(L" | ", at);
        if (bar == std::wstring::npos) {
            ADD_FAILURE() << "not a record line: " << Utf8(line);
            return Record{};
        }
        fields.push_back(line.substr(at, bar - at));
        at = bar + 3;
    }
    Record record;
    const std::wstring& level = fields[1];
    EXPECT_TRUE(level.size() > 2 && level.front() == L'[' && level.back() == L']') << Utf8(line);
    record.level = level.size() > 2 ? level.substr(1, level.size() - 2) : level;
    for (int i = 0; i < 6; ++i)
        record.tags[i] = fields[2 + i];
    record.thread = fields[8];
    record.message = line.substr(at);
    return record;
}

sqlite3* OpenDatabase(const std::wstring& path, int flags) {
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(testsupport::Utf8Path(path).c_str(), &db, flags, nullptr);
    EXPECT_EQ(code, SQLITE_OK) << (db ? sqlite3_errmsg(db) : "no connection");
    if (code != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

} // namespace

Sandbox::Sandbox() {
    temp = root.Path() + L"Temp Folder" + kSeparator;
    MakeFolders(temp);
    variables.push_back(std::make_unique<testsupport::ScopedVariable>(L"TMP", temp.c_str()));
    variables.push_back(std::make_unique<testsupport::ScopedVariable>(L"TEMP", temp.c_str()));
#ifdef _WIN32
    // The prefix's local application-data and program-files folders are shared by every test
    // process: one sandbox at a time uses them. An owner that died still hands its turn on.
    turn = std::make_unique<testsupport::SharedFoldersTurn>();
    if (!turn->Held()) {
        ADD_FAILURE() << "no turn on the prefix's folders: " << GetLastError();
        return;
    }
#else
    StartProgramsWithoutOverride();
    const std::wstring appData = root.Path() + L"Local AppData";
    const std::wstring programs = root.Path() + L"Program Files";
    MakeFolders(appData);
    MakeFolders(programs);
    variables.push_back(std::make_unique<testsupport::ScopedVariable>(L"LOCALAPPDATA", appData.c_str()));
    variables.push_back(
        std::make_unique<testsupport::ScopedVariable>(L"ProgramFiles(x86)", programs.c_str()));
    // valgrind drops a variable whose name is not a shell name, such as ProgramFiles(x86), from
    // the program's environment; the stand-in's next choice names the same folder.
    variables.push_back(std::make_unique<testsupport::ScopedVariable>(L"ProgramFiles", programs.c_str()));
#endif
    // The folders as the system gives them, by the calls the program makes too.
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
        ADD_FAILURE() << "no local application-data folder";
        return;
    }
    localAppData = buffer;
    if (!SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_PROGRAM_FILES, FALSE)) {
        ADD_FAILURE() << "no program-files folder";
        return;
    }
    programFiles = buffer;
    ready = ClaimVarnel(localAppData) && ClaimVarnel(programFiles);
}

Sandbox::~Sandbox() {
    if (ready) {
        ReleaseVarnel(localAppData);
        ReleaseVarnel(programFiles);
    }
}

std::wstring Sandbox::LogPath() const {
    return temp + L"Tessary" + kSeparator + L"MVO" + kSeparator + L"MVO.log";
}

std::wstring Sandbox::DatabaseFolder() const {
    return localAppData + kSeparator + L"Varnel" + kSeparator + L"Tamsk";
}

std::wstring Sandbox::DatabasePath() const {
    return DatabaseFolder() + kSeparator + L"filesync.db";
}

std::wstring Sandbox::HookFolder() const {
    std::wstring folder = programFiles;
    for (const wchar_t* part : {L"Varnel", L"Varnel Tessary", L"Drovane", L"customhook"})
        folder += kSeparator + std::wstring(part);
    return folder;
}

std::wstring Sandbox::HookPath() const {
    return HookFolder() + kSeparator + L"DrovaneCustomHook.exe";
}

std::vector<std::wstring> Sandbox::TempFolderNames() const {
    std::vector<std::wstring> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(temp), error))
        names.push_back(entry.path().filename().wstring());
    return names;
}

std::wstring Sandbox::MakeFolder(const std::wstring& name, DWORD attributes) {
    const std::wstring path = MissingFolder(name);
    MakeFolders(path);
    if (attributes) {
        EXPECT_TRUE(SetFileAttributesW(path.c_str(), attributes)) << Utf8(path) << " " << GetLastError();
    }
    return path;
}

std::wstring Sandbox::MissingFolder(const std::wstring& name) const {
    return root.Path() + L"folders" + kSeparator + name;
}

void Sandbox::MakeDatabase(const std::vector<FolderRow>& rows) {
    MakeFolders(DatabaseFolder());
    sqlite3* db = OpenDatabase(DatabasePath(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_NE(db, nullptr);
    // The engine's table has more columns than the program uses; it reads path and sets favorite.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE folders (id INTEGER PRIMARY KEY, path TEXT, "
                           "favorite TEXT, size INTEGER DEFAULT 0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "INSERT INTO folders (path, favorite) VALUES (?, ?)", -1, &insert, nullptr),
        SQLITE_OK);
    for (const FolderRow& row : rows) {
        const std::string path = Utf8(row.path);
        if (row.nullPath)
            sqlite3_bind_null(insert, 1);
        else
            sqlite3_bind_text(insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        if (row.favorite)
            sqlite3_bind_text(insert, 2, row.favorite, -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(insert, 2);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

namespace {

// Every row of a query's result, its cells joined by '|' (SQL NULL reads "NULL").
std::vector<std::string> QueryRows(const std::wstring& path, const char* sql) {
    std::vector<std::string> rows;
    sqlite3* db = OpenDatabase(path, SQLITE_OPEN_READONLY);
    if (!db)
        return rows;
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &query, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (query && sqlite3_step(query) == SQLITE_ROW) {
        std::string row;
        for (int column = 0; column < sqlite3_column_count(query); ++column) {
            const unsigned char* text = sqlite3_column_text(query, column);
            row += (column ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return rows;
}

} // namespace

std::vector<std::string> Sandbox::Favorites() const {
    return QueryRows(DatabasePath(), "SELECT favorite FROM folders ORDER BY id");
}

std::vector<std::string> Sandbox::Rows() const {
    return QueryRows(DatabasePath(), "SELECT path, favorite FROM folders ORDER BY id");
}

std::string Sandbox::IntegrityCheck() const {
    std::vector<std::string> rows = QueryRows(DatabasePath(), "PRAGMA integrity_check");
    std::string result;
    for (const std::string& row : rows)
        result += (result.empty() ? "" : "\n") + row;
    return result;
}

void Sandbox::InstallHook(int exitCode) {
    MakeFolders(HookFolder());
    ASSERT_TRUE(testsupport::CopyProgram(testsupport::SupportProgram(L"drovane_hook"), HookPath()));
    if (exitCode != 0) {
        ASSERT_TRUE(
            testsupport::WriteBytes(HookFolder() + kSeparator + L"exit-code.txt", std::to_string(exitCode)));
    }
}

void Sandbox::InstallCrashingHook() {
    InstallHook();
    ASSERT_TRUE(testsupport::WriteBytes(HookFolder() + kSeparator + L"crash.txt", "crash"));
}

bool Sandbox::HookRan() const {
    return Exists(HookFolder() + kSeparator + L"received-arguments.txt");
}

std::vector<std::string> Sandbox::HookArguments() const {
    std::vector<std::string> arguments;
    const std::string bytes = testsupport::ReadBytes(HookFolder() + kSeparator + L"received-arguments.txt");
    std::size_t at = 0;
    for (std::size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1)
        arguments.push_back(bytes.substr(at, end - at));
    EXPECT_EQ(at, bytes.size()) << "the last argument has no line feed";
    return arguments;
}

std::string Sandbox::HookWorkingFolder() const {
    return testsupport::ReadBytes(HookFolder() + kSeparator + L"received-folder.txt");
}

bool Sandbox::HookGotList() const {
    return Exists(HookFolder() + kSeparator + L"received-list.txt");
}

std::string Sandbox::HookList() const {
    return testsupport::ReadBytes(HookFolder() + kSeparator + L"received-list.txt");
}

std::string Sandbox::HookDatabase() const {
    return testsupport::ReadBytes(HookFolder() + kSeparator + L"received-database.txt");
}

DWORD Sandbox::Run(const std::vector<std::wstring>& arguments) {
    return RunCopyAt(ProgramPath(), arguments);
}

DWORD Sandbox::RunCopyAt(const std::wstring& programPath, const std::vector<std::wstring>& arguments) {
    if (programPath != ProgramPath()) {
        std::error_code error;
        std::filesystem::create_directories(FsPath(programPath).parent_path(), error);
        EXPECT_TRUE(testsupport::CopyProgram(ProgramPath(), programPath)) << Utf8(programPath);
    }
    HANDLE process = StartAt(programPath, arguments);
    if (!process)
        return 0xFFFFFFFFu;
    // Generous: the program waits for the hook without a limit, and a test must not hang.
    return Finish(process, std::chrono::steady_clock::now() + std::chrono::minutes(2));
}

HANDLE Sandbox::Start(const std::vector<std::wstring>& arguments) {
    return StartAt(ProgramPath(), arguments);
}

HANDLE Sandbox::StartAt(const std::wstring& programPath, const std::vector<std::wstring>& arguments) {
    std::wstring commandLine = L"\"" + programPath + L"\"";
    for (const std::wstring& argument : arguments)
        commandLine += L" " + argument;
#ifndef _WIN32
    // The memory check starts every run of the program under the command in BRAMLET_E2E_WRAPPER
    // (valgrind with its options); the program's exit code then tells whether it found an error.
    if (const char* wrapper = std::getenv("BRAMLET_E2E_WRAPPER"); wrapper && *wrapper)
        commandLine = testsupport::FromUtf8(wrapper) + L" " + commandLine;
    if (fileSizeLimit) {
        commandLine = L"\"" + testsupport::SupportProgram(L"file_size_limit") + L"\" " +
                      std::to_wstring(*fileSizeLimit) + L" " + commandLine;
    }
#endif
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "the program did not start: " << GetLastError();
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

DWORD Sandbox::Finish(HANDLE process, std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    if (WaitForSingleObject(process, wait) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the program did not end";
        TerminateProcess(process, 0xFFFFFFFFu);
        WaitForSingleObject(process, INFINITE);
    }
    DWORD exitCode = 0xFFFFFFFFu;
    GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    return exitCode;
}

std::vector<Record> Sandbox::Log() const {
    std::vector<Record> records;
    if (!Exists(LogPath()))
        return records;
    for (const std::wstring& line : logtest::LogLines(LogPath()))
        records.push_back(ParseRecord(line));
    return records;
}

std::string Sandbox::Describe(const Record& record) const {
    std::wstring message = record.message;
    for (std::size_t at = message.find(temp); at != std::wstring::npos; at = message.find(temp, at + 1)) {
        if (IsBracedGuid(message.substr(at + temp.size(), 38)))
            message.replace(at, temp.size() + 38, L"<list file>");
    }
    const std::wstring component = record.tags[5].empty() ? L"" : record.tags[5] + L": ";
    return Utf8(record.level + L" " + component + message);
}

std::vector<std::string> Sandbox::Describe(const std::vector<Record>& records) const {
    std::vector<std::string> described;
    for (const Record& record : records)
        described.push_back(Describe(record));
    return described;
}

std::string Sandbox::LogBytes() const {
    return Exists(LogPath()) ? testsupport::ReadBytes(LogPath()) : std::string();
}

void Sandbox::WriteLog(const std::string& bytes) {
    MakeFolders(temp + L"Tessary" + kSeparator + L"MVO");
    ASSERT_TRUE(testsupport::WriteBytes(LogPath(), bytes));
}

std::string EarlierLog(const std::vector<std::wstring>& messages) {
    std::string bytes = logtest::Mark();
    for (const std::wstring& message : messages) {
        const std::wstring line =
            L"12/30/26 09:15:00:250 | [INFO] |  | Bramlet | BramletCustomHook |  |  |  | 4242 | " + message;
        bytes += logtest::Utf16(line) + logtest::LineEnd();
    }
    return bytes;
}

std::vector<std::string> Lines(const std::vector<Record>& records, const std::wstring& component) {
    std::vector<std::string> lines;
    for (const Record& record : records)
        if (record.tags[5] == component)
            lines.push_back(Utf8(record.level + L" " + record.message));
    return lines;
}

std::string AsRecorded(const std::wstring& text) {
    std::string shown;
    for (wchar_t c : text)
        shown += c == L'\r' ? "\xE2\x90\x8D" : c == L'\n' ? "\xE2\x90\x8A" : Utf8(std::wstring(1, c));
    return shown;
}

void ExpectProgramTags(const std::vector<Record>& records) {
    for (const Record& record : records) {
        EXPECT_EQ(record.tags[0], L"") << Utf8(record.message);
        EXPECT_EQ(record.tags[1], L"Bramlet") << Utf8(record.message);
        EXPECT_EQ(record.tags[2], L"BramletCustomHook") << Utf8(record.message);
        EXPECT_EQ(record.tags[3], L"") << Utf8(record.message);
        EXPECT_EQ(record.tags[4], L"") << Utf8(record.message);
    }
}

bool SamePath(const std::string& seen, const std::wstring& expected) {
    return seen == testsupport::Utf8Path(expected);
}

bool IsBracedGuid(const std::wstring& text) {
    if (text.size() != 38 || text.front() != L'{' || text.back() != L'}')
        return false;
    for (std::size_t i = 1; i < 37; ++i) {
        bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        wchar_t unit = text[i];
        bool hex = (unit >= L'0' && unit <= L'9') || (unit >= L'A' && unit <= L'F');
        if (hyphen ? unit != L'-' : !hex)
            return false;
    }
    return true;
}

} // namespace e2e
