#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "db/FileSyncSqliteDbWrapper.h"
#include "db/SqliteDBWrapper.h"
#include "platform/win32.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using dbtest::Connection;

class SqliteWrapper : public ::testing::Test {
protected:
    std::string Utf8(const std::wstring& path) const { return testsupport::Utf8Path(path); }

    testsupport::TempFolder folder;
    std::wstring dbFile = folder / L"test.db";
};

// Every cell of a cell list up to its end, an SQL NULL as "<NULL>"; the list is released.
std::vector<std::string> Drain(char** cells) {
    std::vector<std::string> texts;
    for (char** entry = cells; *entry || entry[1] != SqliteDBWrapper::CellListEnd; ++entry)
        texts.push_back(*entry ? *entry : "<NULL>");
    SqliteDBWrapper::ReleaseCells(cells);
    return texts;
}

TEST_F(SqliteWrapper, OpenFailuresLeaveNoConnectionAndSaySo) {
    testsupport::WriteBytes(folder / L"text.db", std::string(2048, 'x'));
    struct Case {
        std::wstring path;
        int code;
        const char* text;
    } cases[] = {
        {folder / L"missing\\test.db", SQLITE_CANTOPEN,
         "Error opening the database - unable to open database file"},
        {folder / L"text.db", SQLITE_NOTADB, "Error opening the database - file is not a database"},
    };
    for (const Case& c : cases) {
        SqliteDBWrapper wrapper;
        EXPECT_EQ(wrapper.Open(Utf8(c.path)), c.code);
        EXPECT_EQ(wrapper.db, nullptr);
        EXPECT_FALSE(wrapper.isOpen);
        EXPECT_EQ(wrapper.errorText, c.text);
        EXPECT_EQ(wrapper.Exec("SELECT 1"), SQLITE_ERROR);
        EXPECT_EQ(wrapper.errorText, "db is not initialized");
    }
    EXPECT_EQ(testsupport::ReadBytes(folder / L"text.db"), std::string(2048, 'x'));
}

TEST_F(SqliteWrapper, OpenTakesAnEmptyFileAsAnEmptyDatabaseAndKeepsTheLastText) {
    ASSERT_TRUE(testsupport::WriteBytes(dbFile, ""));
    SqliteDBWrapper wrapper;
    wrapper.errorText = "earlier";
    ASSERT_EQ(wrapper.Open(Utf8(dbFile)), SQLITE_OK);
    EXPECT_TRUE(wrapper.isOpen);
    EXPECT_EQ(wrapper.errorText, "earlier");
    EXPECT_EQ(wrapper.Exec("CREATE TABLE t(x)"), SQLITE_OK);

    // A second open would drop the connection with whatever it holds.
    sqlite3* first = wrapper.db;
    EXPECT_EQ(wrapper.Open(Utf8(dbFile)), SQLITE_MISUSE);
    EXPECT_EQ(wrapper.db, first);
}

// The path is a Windows one: backslashes, and characters outside ASCII, reach that very file.
TEST_F(SqliteWrapper, OpenFindsTheFileOfAWindowsPathWithBackslashesAndNonAsciiNames) {
    std::wstring sub = folder / L"Gr\u00F6\u00DFe \u6570\u636E";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    std::wstring file = sub + L"\\d\u00E9j\u00E0 \U0001F600.db";
    {
        SqliteDBWrapper wrapper;
        ASSERT_EQ(wrapper.Open(Utf8(folder.Path()) + "Gr\xC3\xB6\xC3\x9F"
                                                     "e \xE6\x95\xB0\xE6\x8D\xAE\\d\xC3\xA9j\xC3\xA0 "
                                                     "\xF0\x9F\x98\x80.db"),
                  SQLITE_OK);
        ASSERT_EQ(wrapper.Exec("CREATE TABLE t(x)"), SQLITE_OK);
        ASSERT_EQ(wrapper.Exec("INSERT INTO t VALUES('here')"), SQLITE_OK);
        ASSERT_EQ(wrapper.Exec("COMMIT"), SQLITE_OK);
    }
    EXPECT_EQ(testsupport::ReadBytes(file).substr(0, 16), std::string("SQLite format 3\0", 16));
    Connection other(file);
    EXPECT_EQ(other.Value("SELECT x FROM t"), "here");
}

TEST_F(SqliteWrapper, WritesBeginATransactionOnlyForTheExactUpperCaseKeywordAndABlank) {
    struct Case {
        const char* statement;
        bool begins;
    } cases[] = {
        {"UPDATE folders SET favorite='yes'", true},
        {"INSERT INTO folders VALUES('c', 'no')", true},
        {"DELETE FROM folders", true},
        {"update folders SET favorite='yes'", false},
        {"Update folders SET favorite='yes'", false},
        {" UPDATE folders SET favorite='yes'", false},
        {"INSERT\tINTO folders VALUES('c', 'no')", false},
        {"DELETE\nFROM folders", false},
        {"REPLACE INTO folders VALUES('c', 'no')", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        std::wstring file = folder / (L"begin-" + std::to_wstring(&c - cases) + L".db");
        dbtest::MakeFolders(file, {"a", "b"});
        Connection other(file);
        std::vector<std::string> before = other.Cells("SELECT * FROM folders");
        {
            SqliteDBWrapper wrapper;
            ASSERT_EQ(wrapper.Open(Utf8(file)), SQLITE_OK);
            EXPECT_EQ(wrapper.Exec(c.statement), SQLITE_OK);
            EXPECT_EQ(sqlite3_get_autocommit(wrapper.db) == 0, c.begins);
            EXPECT_EQ(other.Cells("SELECT * FROM folders") == before, c.begins);
        }
        // Closing rolls back what nobody committed; a statement of its own was committed at once.
        EXPECT_EQ(other.Cells("SELECT * FROM folders") == before, c.begins);
    }
}

TEST_F(SqliteWrapper, AnAutomaticTransactionLastsUntilCommitAndTakesFurtherWritesWithoutAnotherBegin) {
    dbtest::MakeFolders(dbFile, {"a"});
    Connection other(dbFile);
    SqliteDBWrapper wrapper;
    ASSERT_EQ(wrapper.Open(Utf8(dbFile)), SQLITE_OK);
    EXPECT_EQ(wrapper.Exec("UPDATE folders SET favorite='yes'"), SQLITE_OK);
    EXPECT_EQ(wrapper.Exec("INSERT INTO folders VALUES('b', 'yes')"), SQLITE_OK);
    EXPECT_EQ(other.Cells("SELECT * FROM folders"), (std::vector<std::string>{"a", "no"}));
    EXPECT_EQ(wrapper.Exec("BEGIN"), SQLITE_ERROR);
    EXPECT_EQ(wrapper.errorText, "Sqlite Error: SQL error or missing database");
    EXPECT_EQ(wrapper.Exec("COMMIT"), SQLITE_OK);
    EXPECT_NE(sqlite3_get_autocommit(wrapper.db), 0);
    EXPECT_EQ(other.Cells("SELECT * FROM folders"), (std::vector<std::string>{"a", "yes", "b", "yes"}));
}

TEST_F(SqliteWrapper, ExecReportsFailuresAndRunsOnlyTheFirstStatementOfAText) {
    SqliteDBWrapper wrapper;
    ASSERT_EQ(wrapper.Open(Utf8(dbFile)), SQLITE_OK);

    // A write into a missing table fails to compile, after the automatic BEGIN.
    EXPECT_EQ(wrapper.Exec("UPDATE folders SET favorite='yes'"), SQLITE_ERROR);
    EXPECT_EQ(wrapper.errorText, "Sqlite Error: SQL error or missing database");
    EXPECT_EQ(sqlite3_get_autocommit(wrapper.db), 0);
    EXPECT_EQ(wrapper.Exec("COMMIT"), SQLITE_OK);

    for (const char* nothing : {"", "-- only a comment", "   "}) {
        wrapper.errorText = "earlier";
        EXPECT_EQ(wrapper.Exec(nothing), SQLITE_OK);
        EXPECT_EQ(wrapper.errorText, "");
    }
    EXPECT_EQ(wrapper.Exec("CREATE TABLE a(x); CREATE TABLE b(x)"), SQLITE_OK);
    EXPECT_EQ(wrapper.Exec("INSERT INTO a VALUES(1); INSERT INTO a VALUES(2)"), SQLITE_OK);
    EXPECT_EQ(wrapper.Exec("COMMIT"), SQLITE_OK);
    Connection other(dbFile);
    EXPECT_EQ(other.Cells("SELECT name FROM sqlite_master"), std::vector<std::string>{"a"});
    EXPECT_EQ(other.Cells("SELECT x FROM a"), std::vector<std::string>{"1"});

    // A query run through Exec steps through its rows and discards them.
    EXPECT_EQ(wrapper.Exec("SELECT x FROM a"), SQLITE_OK);
    // A failure while running: the specific code, not a generic one.
    ASSERT_EQ(wrapper.Exec("CREATE TABLE u(x UNIQUE)"), SQLITE_OK);
    ASSERT_EQ(wrapper.Exec("INSERT INTO u VALUES(1)"), SQLITE_OK);
    EXPECT_EQ(wrapper.Exec("INSERT INTO u VALUES(1)"), SQLITE_CONSTRAINT);
    EXPECT_EQ(wrapper.errorText, "Sqlite Error: Abort due to constraint violation");
}

TEST_F(SqliteWrapper, ErrorTextsAreTheSystemsOwnAndEmptyForCodesWithoutOne) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {-1, "DB entry found empty"},
        {0, ""},
        {1, "Sqlite Error: SQL error or missing database"},
        {5, "Sqlite Error: The database file is locked"},
        {11, "Sqlite Error: The database disk image is malformed"},
        {14, "Sqlite Error: Unable to open the database file"},
        {26, "Sqlite Error: File opened that is not a database file"},
        {27, ""},
        {-2, ""},
        {100, ""},
        {101, ""},
    };
    for (const Case& c : cases) {
        std::string text = "earlier";
        SqliteDBWrapper::SetErrorText(text, c.code);
        EXPECT_EQ(text, c.text) << c.code;
    }
}

TEST_F(SqliteWrapper, QueryCellsListsEveryCellRowByRowWithNullEntriesForSqlNull) {
    SqliteDBWrapper wrapper;
    ASSERT_EQ(wrapper.Open(Utf8(dbFile)), SQLITE_OK);
    ASSERT_EQ(wrapper.Exec("CREATE TABLE t(a, b, c)"), SQLITE_OK);
    ASSERT_EQ(wrapper.Exec("INSERT INTO t VALUES('1', NULL, ''), ('4', 5, 'six')"), SQLITE_OK);
    char** cells = nullptr;
    ASSERT_EQ(wrapper.QueryCells(&cells, "SELECT a, b, c FROM t ORDER BY a"), SQLITE_OK);
    EXPECT_EQ(cells[1], nullptr);
    EXPECT_EQ(cells[6], nullptr);
    EXPECT_EQ(Drain(cells), (std::vector<std::string>{"1", "<NULL>", "", "4", "5", "six"}));
    EXPECT_EQ(wrapper.errorText, "");
}

TEST_F(SqliteWrapper, AQueryWithoutRowsHandsOutTheSharedEmptyList) {
    SqliteDBWrapper wrapper;
    ASSERT_EQ(wrapper.Open(Utf8(dbFile)), SQLITE_OK);
    ASSERT_EQ(wrapper.Exec("CREATE TABLE folders(path TEXT, favorite TEXT)"), SQLITE_OK);
    char** cells = nullptr;
    wrapper.errorText = "earlier";
    EXPECT_EQ(wrapper.QueryCells(&cells, "SELECT path FROM folders"), DbResultNoRows);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells[0], nullptr);
    EXPECT_EQ(wrapper.errorText, "");
    char** again = nullptr;
    EXPECT_EQ(wrapper.QueryCells(&again, "SELECT path FROM folders"), DbResultNoRows);
    EXPECT_EQ(again, cells);

    wrapper.errorText = "earlier";
    EXPECT_EQ(wrapper.QueryCells(nullptr, "SELECT path FROM folders"), DbResultNoRows);
    EXPECT_EQ(wrapper.errorText, "earlier");
}

// A text without a statement asks for nothing: the query succeeds, as Exec does on such a text,
// with a list of its own that holds no cell, and the rows form appends nothing.
TEST_F(SqliteWrapper, AQueryTextWithoutAStatementSucceedsWithAListOfNoCells) {
    FileSyncSqliteDbWrapper fileSync;
    ASSERT_EQ(fileSync.Open(dbFile), SQLITE_OK);
    SqliteDBWrapper& wrapper = fileSync.sqliteWrapper;
    ASSERT_EQ(wrapper.Exec("CREATE TABLE folders(path TEXT, favorite TEXT)"), SQLITE_OK);
    char** shared = nullptr;
    ASSERT_EQ(wrapper.QueryCells(&shared, "SELECT path FROM folders"), DbResultNoRows);
    for (const char* nothing : {"", "-- only a comment", ";", "   "}) {
        SCOPED_TRACE(nothing);
        char** cells = nullptr;
        wrapper.errorText = "earlier";
        EXPECT_EQ(wrapper.QueryCells(&cells, nothing), SQLITE_OK);
        EXPECT_EQ(wrapper.errorText, "");
        ASSERT_NE(cells, nullptr);
        EXPECT_NE(cells, shared);
        EXPECT_EQ(Drain(cells), std::vector<std::string>{});
        std::vector<std::string> rows{"X"};
        EXPECT_EQ(fileSync.QueryRows(&rows, nothing), SQLITE_OK);
        EXPECT_EQ(rows, std::vector<std::string>{"X"});
    }
}

// One argument after the format goes to SQLite's formatter on both builds: a string literal, a
// literal 0 and nullptr would otherwise bind to the va_list form wherever they convert to it.
TEST_F(SqliteWrapper, OneArgumentAfterTheFormatIsFormattedOnBothBuilds) {
    SqliteDBWrapper wrapper;
    ASSERT_EQ(wrapper.Open(Utf8(dbFile)), SQLITE_OK);
    const char* text = "it's";
    char** cells = nullptr;
    ASSERT_EQ(wrapper.QueryCells(&cells, "SELECT %Q", "lit'eral"), SQLITE_OK);
    EXPECT_EQ(Drain(cells), std::vector<std::string>{"lit'eral"});
    ASSERT_EQ(wrapper.QueryCells(&cells, "SELECT %Q", text), SQLITE_OK);
    EXPECT_EQ(Drain(cells), std::vector<std::string>{"it's"});
    ASSERT_EQ(wrapper.QueryCells(&cells, "SELECT %d", 0), SQLITE_OK);
    EXPECT_EQ(Drain(cells), std::vector<std::string>{"0"});
    ASSERT_EQ(wrapper.QueryCells(&cells, "SELECT %Q", nullptr), SQLITE_OK);
    EXPECT_EQ(Drain(cells), std::vector<std::string>{"<NULL>"});
    ASSERT_EQ(wrapper.QueryCells(&cells, "SELECT %d, %Q", 7, "two"), SQLITE_OK);
    EXPECT_EQ(Drain(cells), (std::vector<std::string>{"7", "two"}));
}

TEST_F(SqliteWrapper, RowsFormAppendsEveryCellAndPassesOverSqlNull) {
    FileSyncSqliteDbWrapper wrapper;
    ASSERT_EQ(wrapper.Open(folder / L"test.db"), SQLITE_OK);
    ASSERT_EQ(wrapper.Exec("CREATE TABLE folders(path TEXT, favorite TEXT)"), SQLITE_OK);
    std::vector<std::string> rows{"X"};
    EXPECT_EQ(wrapper.QueryRows(&rows, "SELECT path FROM folders"), DbResultNoRows);
    EXPECT_EQ(rows, std::vector<std::string>{"X"});

    ASSERT_EQ(wrapper.Exec("INSERT INTO folders(path) VALUES(NULL)"), SQLITE_OK);
    EXPECT_EQ(wrapper.QueryRows(&rows, "SELECT path FROM folders"), SQLITE_OK);
    EXPECT_EQ(rows, std::vector<std::string>{"X"});

    // The cells behind an SQL NULL are kept: a NULL path among the folders loses no other folder.
    ASSERT_EQ(wrapper.Exec("INSERT INTO folders(path) VALUES('A'), (NULL), ('C')"), SQLITE_OK);
    EXPECT_EQ(wrapper.QueryRows(&rows, "SELECT path FROM folders WHERE %s", "rowid > 1"), SQLITE_OK);
    EXPECT_EQ(rows, (std::vector<std::string>{"X", "A", "C"}));
}

// A query that fails after it has delivered rows hands out none of them: they are only part of
// the result.
TEST_F(SqliteWrapper, AQueryThatFailsAfterSomeRowsFailsWithTheSpecificCodeAndHandsOutNothing) {
    std::vector<std::string> paths;
    for (int i = 0; i < 3000; ++i)
        paths.push_back("C:\\Users\\someone\\Sync\\folder number " + std::to_string(i));
    dbtest::MakeFolders(dbFile, paths);
    ASSERT_TRUE(dbtest::DamageLastPage(dbFile));
    {
        // What SQLite itself does with the table now: rows first, then the failure.
        Connection raw(dbFile);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw.db, "SELECT path FROM folders", -1, &statement, nullptr), SQLITE_OK);
        int rows = 0;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(statement);
        ASSERT_GT(rows, 0);
        ASSERT_EQ(step, SQLITE_CORRUPT);
    }
    FileSyncSqliteDbWrapper wrapper;
    ASSERT_EQ(wrapper.Open(dbFile), SQLITE_OK);
    SqliteDBWrapper& member = wrapper.sqliteWrapper;

    char** cells = nullptr;
    EXPECT_EQ(member.QueryCells(&cells, "SELECT path FROM folders"), SQLITE_CORRUPT);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells[0], nullptr);
    EXPECT_EQ(member.errorText, "Sqlite Error: The database disk image is malformed");

    std::vector<std::string> rows{"X"};
    EXPECT_EQ(wrapper.QueryRows(&rows, "SELECT path FROM folders"), SQLITE_CORRUPT);
    EXPECT_EQ(rows, std::vector<std::string>{"X"});
    EXPECT_FALSE(wrapper.Select("path", {}, "folders", &rows, "="));
    EXPECT_EQ(rows, std::vector<std::string>{"X"});
    EXPECT_EQ(member.errorText, "Sqlite Error: The database disk image is malformed");
    cells = nullptr;
    EXPECT_FALSE(wrapper.Select("path", {}, "folders", &cells, "="));
    EXPECT_EQ(cells[0], nullptr);

    // The damage is where it was made: what comes before it still reads.
    EXPECT_EQ(member.QueryCells(&cells, "SELECT path FROM folders WHERE rowid = 1"), SQLITE_OK);
    EXPECT_EQ(Drain(cells), std::vector<std::string>{paths[0]});
}

TEST_F(SqliteWrapper, WithoutAConnectionEveryOperationFailsAndTouchesNothing) {
    SqliteDBWrapper wrapper;
    FileSyncSqliteDbWrapper fileSync;
    std::map<std::string, std::string> map{{"a", "1"}};
    std::vector<std::string> list{"1"};
    std::vector<std::string> rows{"X"};
    char* untouched[] = {nullptr};
    char** cells = untouched;
    struct Op {
        const char* name;
        std::function<bool()> run;
        std::string* text;
    } ops[] = {
        {"InsertOrReplace list", [&] { return wrapper.InsertOrReplace(list, "t"); }, &wrapper.errorText},
        {"InsertOrReplace map", [&] { return wrapper.InsertOrReplace(map, "t"); }, &wrapper.errorText},
        {"Insert list", [&] { return wrapper.Insert(list, "t"); }, &wrapper.errorText},
        {"Insert map", [&] { return wrapper.Insert(map, "t"); }, &wrapper.errorText},
        {"Select rows", [&] { return wrapper.Select("a", map, "t", &rows, "="); }, &wrapper.errorText},
        {"Select cells", [&] { return wrapper.Select("a", map, "t", &cells, "="); }, &wrapper.errorText},
        {"Delete", [&] { return wrapper.Delete(map, "t", "="); }, &wrapper.errorText},
        {"Update", [&] { return wrapper.Update(map, map, "t", "="); }, &wrapper.errorText},
        {"Exec", [&] { return wrapper.Exec("SELECT 1") == SQLITE_OK; }, &wrapper.errorText},
        {"FileSync InsertOrReplace list", [&] { return fileSync.InsertOrReplace(list, "t"); },
         &fileSync.sqliteWrapper.errorText},
        {"FileSync InsertOrReplace map", [&] { return fileSync.InsertOrReplace(map, "t"); },
         &fileSync.sqliteWrapper.errorText},
        {"FileSync Insert list", [&] { return fileSync.Insert(list, "t"); },
         &fileSync.sqliteWrapper.errorText},
        {"FileSync Insert map", [&] { return fileSync.Insert(map, "t"); }, &fileSync.sqliteWrapper.errorText},
        {"FileSync Select rows", [&] { return fileSync.Select("a", map, "t", &rows, "="); },
         &fileSync.sqliteWrapper.errorText},
        {"FileSync Select cells", [&] { return fileSync.Select("a", map, "t", &cells, "="); },
         &fileSync.sqliteWrapper.errorText},
        {"FileSync Delete", [&] { return fileSync.Delete(map, "t", "="); },
         &fileSync.sqliteWrapper.errorText},
        {"FileSync Update", [&] { return fileSync.Update(map, map, "t", "="); },
         &fileSync.sqliteWrapper.errorText},
        {"FileSync Exec", [&] { return fileSync.Exec("SELECT 1") == SQLITE_OK; },
         &fileSync.sqliteWrapper.errorText},
        {"FileSync QueryRows", [&] { return fileSync.QueryRows(&rows, "SELECT 1") == SQLITE_OK; },
         &fileSync.sqliteWrapper.errorText},
    };
    for (const Op& op : ops) {
        *op.text = "earlier";
        EXPECT_FALSE(op.run()) << op.name;
        EXPECT_EQ(*op.text, "db is not initialized") << op.name;
    }
    EXPECT_EQ(cells, untouched);
    EXPECT_EQ(rows, std::vector<std::string>{"X"});

    EXPECT_EQ(wrapper.QueryCells(&cells, "SELECT 1"), SQLITE_ERROR);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells[0], nullptr);
    EXPECT_EQ(fileSync.Exec("SELECT 1"), SQLITE_ERROR);
}

// Another process holds the write lock past the busy time-out: the write fails with the lock's
// code, the transaction that the automatic BEGIN opened still commits, nothing is lost.
TEST_F(SqliteWrapper, AWriteMeetingALockHeldPastTheBusyTimeoutFailsWithFive) {
    dbtest::MakeFolders(dbFile, {"a"});
    SqliteDBWrapper wrapper;
    ASSERT_EQ(wrapper.Open(Utf8(dbFile)), SQLITE_OK);
    dbtest::LockHeldElsewhere holder(folder, dbFile, 0);
    ASSERT_TRUE(holder.Holds());
    EXPECT_EQ(wrapper.Exec("UPDATE folders SET favorite='yes'"), SQLITE_BUSY);
    EXPECT_EQ(wrapper.errorText, "Sqlite Error: The database file is locked");
    EXPECT_EQ(sqlite3_get_autocommit(wrapper.db), 0);
    EXPECT_EQ(wrapper.Exec("COMMIT"), SQLITE_OK);
    EXPECT_EQ(holder.Finish(), 0u);

    Connection other(dbFile);
    EXPECT_EQ(other.Cells("SELECT path, favorite FROM folders"),
              (std::vector<std::string>{"a", "no", "held", "no"}));
    EXPECT_EQ(other.Value("PRAGMA integrity_check"), "ok");
}

} // namespace
