// Helpers of the database tests: a connection of the test's own, straight through SQLite, to make
// databases and to look at them independently of the code under test.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "common/TestSupport.h"

namespace dbtest {

class Connection {
public:
    explicit Connection(const std::wstring& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // True when every statement of sql ran.
    bool Run(const std::string& sql);
    // Every cell of the result as text, row after row; an SQL NULL reads "<NULL>". Empty when the
    // query failed.
    std::vector<std::string> Cells(const std::string& sql);
    // The one cell of a one-row, one-column result ("" when there is none).
    std::string Value(const std::string& sql);

    sqlite3* db = nullptr;
};

// A database at path holding the table folders(path, favorite) with one row per path, each row's
// favorite "no".
void MakeFolders(const std::wstring& path, const std::vector<std::string>& paths);

// Overwrites the last page of the database at path with bytes that no page can hold, so that a
// scan of its largest table delivers the rows of the pages before and then fails.
bool DamageLastPage(const std::wstring& path);

// The support program hold_db_lock, holding the write lock of the database at path (with a row
// "held" of its own inserted into folders) from construction until it is told to commit, or until
// holdMs milliseconds have passed when holdMs is not 0.
class LockHeldElsewhere {
public:
    LockHeldElsewhere(const testsupport::TempFolder& folder, const std::wstring& path, unsigned holdMs);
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

} // namespace dbtest
