// Support program: takes the write lock of a database from another process, with a change of its
// own, and holds it until it is told to commit, so that tests can meet a writer elsewhere.
//
//   hold_db_lock <database> <ready file> <stop file> <hold ms> [exclusive | read]
//
// It opens the database, runs BEGIN IMMEDIATE (BEGIN EXCLUSIVE with "exclusive", which keeps
// readers out too) and inserts a row of path 'held' and favorite 'no' into folders. With "read" it
// holds a reader's lock instead, which keeps a writer from committing: BEGIN and a read of folders.
// The ready file then receives one line, 0 when all of that succeeded, else SQLite's code; it
// appears whole, under its final name. The program waits until the stop file exists, or until
// hold ms milliseconds have passed when that is not 0 (at most two minutes, so that a test that
// died leaves nothing behind), commits, and ends with the code of the COMMIT (0: its row is in).
#include "SupportProgram.h"
#include "platform/win32.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

int OpenDatabase(const std::wstring& path, sqlite3** db) {
#ifdef _WIN32
    return sqlite3_open16(path.c_str(), db);
#else
    return sqlite3_open(standin::ToKernelPath(path.c_str()).c_str(), db);
#endif
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::wstring> arguments = supportprogram::Arguments(argc, argv);
    const std::wstring kind = arguments.size() == 6 ? arguments[5] : L"";
    if (arguments.size() < 5 || arguments.size() > 6 ||
        (kind != L"" && kind != L"exclusive" && kind != L"read")) {
        std::fprintf(
            stderr, "usage: hold_db_lock <database> <ready file> <stop file> <hold ms> [exclusive | read]\n");
        return 2;
    }
    const char* begin = kind == L"exclusive" ? "BEGIN EXCLUSIVE"
                        : kind == L"read"    ? "BEGIN"
                                             : "BEGIN IMMEDIATE";
    const char* change = kind == L"read" ? "SELECT count(*) FROM folders"
                                         : "INSERT INTO folders (path, favorite) VALUES('held', 'no')";
    sqlite3* db = nullptr;
    int code = OpenDatabase(arguments[1], &db);
    if (code == SQLITE_OK) {
        // The holder's own commit waits for readers of the other side to let go.
        sqlite3_busy_timeout(db, 60000);
        code = sqlite3_exec(db, begin, nullptr, nullptr, nullptr);
    }
    if (code == SQLITE_OK)
        code = sqlite3_exec(db, change, nullptr, nullptr, nullptr);
    supportprogram::Announce(arguments[2], code);
    if (code != SQLITE_OK) {
        sqlite3_close(db);
        return code;
    }
    auto start = std::chrono::steady_clock::now();
    auto holdFor = std::chrono::milliseconds(std::stoul(arguments[4]));
    auto giveUp = start + std::chrono::minutes(2);
    while (!supportprogram::Exists(arguments[3]) && std::chrono::steady_clock::now() < giveUp &&
           (holdFor.count() == 0 || std::chrono::steady_clock::now() - start < holdFor))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return code;
}
