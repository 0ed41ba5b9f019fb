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

// The holder of a database's write lock in another process (tests/common).
using testsupport::LockHeldElsewhere;

} // namespace dbtest
