#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "db/FileSyncSqliteDbWrapper.h"
#include "db/SqliteDBWrapper.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using dbtest::Connection;
using Map = std::map<std::string, std::string>;
using List = std::vector<std::string>;

class SqlStatements : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(wrapper.Open(testsupport::Utf8Path(dbFile)), SQLITE_OK);
        ASSERT_EQ(wrapper.Exec("CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT)"), SQLITE_OK);
        sqlite3_trace_v2(wrapper.db, SQLITE_TRACE_STMT, Trace, &statements);
    }

    // Every statement that reached SQLite on the wrapper's connection, as SQLite saw it.
    static int Trace(unsigned, void* context, void* statement, void*) {
        static_cast<List*>(context)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }

    testsupport::TempFolder folder;
    std::wstring dbFile = folder / L"test.db";
    SqliteDBWrapper wrapper;
    List statements;
};

TEST_F(SqlStatements, EachBuilderComposesItsStatementInMapOrderWithQuotedValues) {
    struct Case {
        const char* name;
        std::function<bool(SqliteDBWrapper&)> build;
        const char* statement;
    } cases[] = {
        {"Insert list",
         [](SqliteDBWrapper& w) {
             return w.Insert(List{"1", "x"}, "t");
         },
         "INSERT INTO  t VALUES('1' , 'x')"},
        {"Insert map",
         [](SqliteDBWrapper& w) {
             return w.Insert(Map{{"v", "x"}, {"k", "2"}}, "t");
         },
         "INSERT INTO  t(`k` , `v`) VALUES('2' , 'x')"},
        {"InsertOrReplace list",
         [](SqliteDBWrapper& w) {
             return w.InsertOrReplace(List{"1", "y"}, "t");
         },
         "INSERT OR REPLACE INTO  t VALUES('1' , 'y')"},
        {"InsertOrReplace map",
         [](SqliteDBWrapper& w) {
             return w.InsertOrReplace(Map{{"k", "3"}, {"v", "z"}}, "t");
         },
         "INSERT OR REPLACE INTO  t(`k` , `v`) VALUES('3' , 'z')"},
        {"Update",
         [](SqliteDBWrapper& w) {
             return w.Update(Map{{"v", "w"}, {"k", "4"}}, Map{{"k", "3"}}, "t", "=");
         },
         "UPDATE t SET k='4' , v='w' WHERE k='3' "},
        {"Delete",
         [](SqliteDBWrapper& w) {
             return w.Delete(Map{{"v", "w"}, {"k", "4"}}, "t", " IS ");
         },
         "DELETE FROM t WHERE k IS '4'  AND v IS 'w' "},
        {"Select",
         [](SqliteDBWrapper& w) {
             List rows;
             return w.Select("k, v", Map{{"v", "1"}, {"k", "1"}}, "t", &rows, "<>");
         },
         "SELECT k, v FROM t WHERE k<>'1'  AND v<>'1' "},
    };
    for (const Case& c : cases) {
        statements.clear();
        bool result = c.build(wrapper);
        ASSERT_FALSE(statements.empty()) << c.name;
        EXPECT_EQ(statements.back(), c.statement) << c.name;
        EXPECT_TRUE(result) << c.name << ": " << wrapper.errorText;
    }
    // The first write began the transaction; the others joined it.
    EXPECT_EQ(wrapper.Exec("COMMIT"), SQLITE_OK);
    Connection other(dbFile);
    EXPECT_EQ(other.Cells("SELECT k, v FROM t ORDER BY k"), (List{"1", "y", "2", "x"}));
}

TEST_F(SqlStatements, WritesBeginATransactionThatOnlyCommitMakesDurable) {
    List rows;
    {
        SqliteDBWrapper writer;
        ASSERT_EQ(writer.Open(testsupport::Utf8Path(dbFile)), SQLITE_OK);
        List written;
        sqlite3_trace_v2(writer.db, SQLITE_TRACE_STMT, Trace, &written);
        ASSERT_TRUE(writer.Insert(List{"1", "x"}, "t"));
        EXPECT_EQ(written, (List{"BEGIN", "INSERT INTO  t VALUES('1' , 'x')"}));
        EXPECT_EQ(sqlite3_get_autocommit(writer.db), 0);
        ASSERT_TRUE(writer.Select("v", {}, "t", &rows, "="));
        EXPECT_EQ(rows, List{"x"});
        EXPECT_FALSE(wrapper.Select("v", {}, "t", &rows, "="));
    }
    // Closed without COMMIT: the insert is gone.
    EXPECT_FALSE(wrapper.Select("v", {}, "t", &rows, "="));
    EXPECT_EQ(wrapper.errorText, "DB entry found empty");
}

TEST_F(SqlStatements, EmptyListsAndConditionsAreRefusedAndChangeNothing) {
    ASSERT_TRUE(wrapper.Insert(List{"1", "x"}, "t"));
    ASSERT_EQ(wrapper.Exec("COMMIT"), SQLITE_OK);
    struct Case {
        const char* name;
        std::function<bool()> build;
    } cases[] = {
        {"Insert empty list", [&] { return wrapper.Insert(List{}, "t"); }},
        {"Insert empty map", [&] { return wrapper.Insert(Map{}, "t"); }},
        {"InsertOrReplace empty list", [&] { return wrapper.InsertOrReplace(List{}, "t"); }},
        {"Insert list of the wrong length", [&] { return wrapper.Insert(List{"2"}, "t"); }},
        {"Delete without condition", [&] { return wrapper.Delete(Map{}, "t", "="); }},
        {"Update without condition",
         [&] {
             return wrapper.Update(Map{{"v", "y"}}, Map{}, "t", "=");
         }},
        {"Update without assignment",
         [&] {
             return wrapper.Update(Map{}, Map{{"k", "1"}}, "t", "=");
         }},
        {"Insert into a missing table", [&] { return wrapper.Insert(List{"1"}, "missing"); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.build()) << c.name;
        EXPECT_EQ(wrapper.errorText, "Sqlite Error: SQL error or missing database") << c.name;
        // BEGIN ran ahead of the rejected write.
        EXPECT_EQ(sqlite3_get_autocommit(wrapper.db), 0) << c.name;
        EXPECT_EQ(wrapper.Exec("COMMIT"), SQLITE_OK);
    }
    Connection other(dbFile);
    EXPECT_EQ(other.Cells("SELECT k, v FROM t"), (List{"1", "x"}));

    ASSERT_TRUE(wrapper.Insert(List{"1", "again"}, "t") == false);
    EXPECT_EQ(wrapper.errorText, "Sqlite Error: Abort due to constraint violation");
    EXPECT_EQ(wrapper.Exec("COMMIT"), SQLITE_OK);
}

// A value reaches SQLite as a C string: one holding a NUL would be cut there, so that a condition
// "a\0' OR 1=1 --" would name the key a. Each builder refuses such a value before any statement,
// the automatic BEGIN included, reaches the database.
TEST_F(SqlStatements, AValueHoldingANulIsRefusedAndNothingReachesTheDatabase) {
    ASSERT_TRUE(wrapper.Insert(List{"a", "x"}, "t"));
    ASSERT_EQ(wrapper.Exec("COMMIT"), SQLITE_OK);
    const std::string cut("a\0' OR 1=1 --", 14);
    char* untouched[] = {nullptr};
    char** cells = untouched;
    List rows{"before"};
    struct Case {
        const char* name;
        std::function<bool()> build;
    } cases[] = {
        {"Insert list",
         [&] {
             return wrapper.Insert(List{"b", cut}, "t");
         }},
        {"Insert map",
         [&] {
             return wrapper.Insert(Map{{"k", "b"}, {"v", cut}}, "t");
         }},
        {"InsertOrReplace list",
         [&] {
             return wrapper.InsertOrReplace(List{cut, "y"}, "t");
         }},
        {"InsertOrReplace map",
         [&] {
             return wrapper.InsertOrReplace(Map{{"k", cut}, {"v", "y"}}, "t");
         }},
        {"Update value",
         [&] {
             return wrapper.Update(Map{{"v", cut}}, Map{{"k", "a"}}, "t", "=");
         }},
        {"Update condition",
         [&] {
             return wrapper.Update(Map{{"v", "y"}}, Map{{"k", cut}}, "t", "=");
         }},
        {"Delete",
         [&] {
             return wrapper.Delete(Map{{"k", cut}}, "t", "=");
         }},
        {"Select cells",
         [&] {
             return wrapper.Select("v", Map{{"k", cut}}, "t", &cells, "=");
         }},
        {"Select rows",
         [&] {
             return wrapper.Select("v", Map{{"k", cut}}, "t", &rows, "=");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statements.clear();
        EXPECT_FALSE(c.build());
        EXPECT_EQ(wrapper.errorText, "Sqlite Error: Library used incorrectly");
        EXPECT_EQ(statements, List{});
        EXPECT_NE(sqlite3_get_autocommit(wrapper.db), 0);
    }
    EXPECT_EQ(cells, untouched);
    EXPECT_EQ(rows, List{"before"});
    Connection other(dbFile);
    EXPECT_EQ(other.Cells("SELECT k, v FROM t"), (List{"a", "x"}));
}

TEST_F(SqlStatements, SelectReadsEveryRowWithoutConditionsAndReportsNoMatch) {
    ASSERT_TRUE(wrapper.Insert(List{"1", "a"}, "t"));
    ASSERT_TRUE(wrapper.Insert(List{"2", "b"}, "t"));
    ASSERT_TRUE(wrapper.Insert(List{"3", "c"}, "t"));
    List rows{"before"};
    ASSERT_TRUE(wrapper.Select("k, v", {}, "t", &rows, "="));
    EXPECT_EQ(rows, (List{"before", "1", "a", "2", "b", "3", "c"}));
    EXPECT_EQ(wrapper.errorText, "");

    EXPECT_FALSE(wrapper.Select("k", Map{{"v", "none"}}, "t", &rows, "="));
    EXPECT_EQ(wrapper.errorText, "DB entry found empty");
    EXPECT_EQ(rows.size(), 7u);
    EXPECT_FALSE(wrapper.Select("k", {}, "t", static_cast<char***>(nullptr), "="));
    EXPECT_EQ(wrapper.errorText, "DB entry found empty");

    char** cells = nullptr;
    ASSERT_TRUE(wrapper.Select("k, NULL, v", Map{{"k", "2"}}, "t", &cells, "="));
    EXPECT_STREQ(cells[0], "2");
    EXPECT_EQ(cells[1], nullptr);
    EXPECT_STREQ(cells[2], "b");
    EXPECT_EQ(cells[3], nullptr);
    SqliteDBWrapper::ReleaseCells(cells);

    // An SQL NULL adds nothing, and the cells after it are still appended.
    rows.clear();
    ASSERT_TRUE(wrapper.Select("k, NULL", {}, "t", &rows, "="));
    EXPECT_EQ(rows, (List{"1", "2", "3"}));
}

// Values that mean something to SQL, to printf-style formatting or to a C string reach the table
// exactly as given through every builder, read back by a connection of the test's own.
template <typename Wrapper>
void WriteAndReadBackThroughEveryBuilder(Wrapper& w, SqliteDBWrapper& member, const std::wstring& dbFile) {
    const List values = {
        "it's",
        "say \"hi\"",
        "''",
        "100% sure",
        "%s%d%n%Q%q%z%%",
        "C:\\Users\\someone\\Sync\\",
        "x'); DROP TABLE sentinel; --",
        "'; DELETE FROM t; SELECT '",
        "a; b",
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE6\x95\xB0\xE6\x8D\xAE \xF0\x9F\x98\x80",
        "",
        "tab\tline\nend",
    };
    ASSERT_EQ(member.Exec("CREATE TABLE sentinel(x)"), SQLITE_OK);
    Connection other(dbFile);
    auto stored = [&other](const std::string& key) {
        char* sql = sqlite3_mprintf("SELECT v FROM t WHERE k=%Q", key.c_str());
        std::vector<std::string> cells = other.Cells(sql);
        sqlite3_free(sql);
        return cells;
    };
    auto commit = [&member] { return member.Exec("COMMIT") == SQLITE_OK; };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(w.Insert(List{"list", value}, "t"));
        ASSERT_TRUE(w.Insert(Map{{"k", "map"}, {"v", value}}, "t"));
        ASSERT_TRUE(commit());
        EXPECT_EQ(stored("list"), List{value});
        EXPECT_EQ(stored("map"), List{value});

        ASSERT_TRUE(w.InsertOrReplace(List{"list", value + "!"}, "t"));
        ASSERT_TRUE(w.InsertOrReplace(Map{{"k", value}, {"v", value}}, "t"));
        ASSERT_TRUE(commit());
        EXPECT_EQ(stored("list"), List{value + "!"});
        EXPECT_EQ(stored(value), List{value});

        ASSERT_TRUE(w.Update(Map{{"v", value}}, Map{{"k", "list"}}, "t", "="));
        ASSERT_TRUE(w.Update(Map{{"v", "by key"}}, Map{{"k", value}}, "t", "="));
        ASSERT_TRUE(commit());
        EXPECT_EQ(stored("list"), List{value});
        EXPECT_EQ(stored(value), List{"by key"});

        List rows;
        ASSERT_TRUE(w.Select("k", Map{{"v", value}}, "t", &rows, "="));
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (List{"list", "map"}));
        char** cells = nullptr;
        ASSERT_TRUE(w.Select("v", Map{{"k", value}}, "t", &cells, "="));
        EXPECT_STREQ(cells[0], "by key");
        SqliteDBWrapper::ReleaseCells(cells);

        ASSERT_TRUE(w.Delete(Map{{"v", value}}, "t", "="));
        ASSERT_TRUE(w.Delete(Map{{"k", value}}, "t", "="));
        ASSERT_TRUE(commit());
        EXPECT_EQ(other.Value("SELECT count(*) FROM t"), "0");
    }
    EXPECT_EQ(other.Cells("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (List{"sentinel", "t"}));
}

TEST_F(SqlStatements, ValuesReachTheTableUnchangedThroughEveryBuilder) {
    WriteAndReadBackThroughEveryBuilder(wrapper, wrapper, dbFile);
}

TEST_F(SqlStatements, TheFileSyncWrapperForwardsEveryBuilderToItsMember) {
    FileSyncSqliteDbWrapper fileSync;
    ASSERT_EQ(fileSync.Open(folder / L"fs.db"), SQLITE_OK);
    ASSERT_EQ(fileSync.Exec("CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT)"), SQLITE_OK);
    WriteAndReadBackThroughEveryBuilder(fileSync, fileSync.sqliteWrapper, folder / L"fs.db");
    EXPECT_FALSE(fileSync.Delete(Map{}, "t", "="));
    EXPECT_EQ(fileSync.sqliteWrapper.errorText, "Sqlite Error: SQL error or missing database");
}

} // namespace
