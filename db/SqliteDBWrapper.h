// The owner of one SQLite connection. Statements are printf-style templates that SQLite's own
// formatter expands (%q and %Q quote a text argument), so data reaches a statement only as an
// argument of the template, never as the template itself.
//
// Results are DbResultCode: 0 for success, SQLite's primary result codes 1 to 26 for failures (1
// also without a connection), DbResultNoRows (-1) for a query that produced no cell; SQLite's step
// codes never leave the wrapper. errorText holds the text of the last result.
//
// Transactions: a statement that begins with "INSERT ", "UPDATE " or "DELETE " while the
// connection is in SQLite's per-statement mode gets a "BEGIN" first, and the transaction stays
// open until the caller runs "COMMIT"; closing the connection rolls back what nobody committed.
#pragma once

#include <sqlite3.h>

#include <cstdarg>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

typedef int DbResultCode;
constexpr DbResultCode DbResultNoRows = -1;

namespace sqlitedetail {
// va_list as a parameter holds it: char* on 32-bit Windows, a pointer to its tag on x86-64 Linux.
void TakesVaList(va_list);
template <typename Parameter> Parameter ParameterOf(void (*)(Parameter));
using VaListParameter = decltype(ParameterOf(&TakesVaList));
} // namespace sqlitedetail

// A query's cells: one flat list, row after row and column after column, each entry a NUL-terminated
// UTF-8 copy of its cell from the C heap, or null for an SQL NULL, and a null entry after the
// last cell. The receiver releases every cell and the list with free (ReleaseCells does all of it).
// The list carries no count: an SQL NULL and the end look alike to a reader that knows no column
// count, so the entry after the end holds the mark SqliteDBWrapper::CellListEnd.
class SqliteDBWrapper {
public:
    SqliteDBWrapper();
    virtual ~SqliteDBWrapper();
    SqliteDBWrapper(const SqliteDBWrapper&) = delete;
    SqliteDBWrapper& operator=(const SqliteDBWrapper&) = delete;

    // Statement builders. Table names, column names, columns, compareOp and verb are statement text
    // of the calling code; every value enters only as an SQL string literal made by SQLite's %Q.
    // A value holding a NUL, which no literal carries, fails the builder with the text of
    // SQLITE_MISUSE before anything reaches the database. Maps are read in their own order. Each
    // returns true when its statement's code is 0.
    virtual bool InsertOrReplace(const std::vector<std::string>& values, const std::string& table);
    virtual bool InsertOrReplace(const std::map<std::string, std::string>& columnValues,
                                 const std::string& table);
    virtual bool Insert(const std::vector<std::string>& values, const std::string& table);
    virtual bool Insert(const std::map<std::string, std::string>& columnValues, const std::string& table);
    // Appends the text of every cell to rows; an SQL NULL adds nothing.
    virtual bool Select(const std::string& columns, const std::map<std::string, std::string>& where,
                        const std::string& table, std::vector<std::string>* rows,
                        const std::string& compareOp);
    // On true, *cells holds the cell list, which the caller releases; on false nothing is to release.
    virtual bool Select(const std::string& columns, const std::map<std::string, std::string>& where,
                        const std::string& table, char*** cells, const std::string& compareOp);
    // Both refuse an empty where: SQLite rejects the statement, and nothing is deleted or changed.
    virtual bool Delete(const std::map<std::string, std::string>& where, const std::string& table,
                        const std::string& compareOp);
    virtual bool Update(const std::map<std::string, std::string>& set,
                        const std::map<std::string, std::string>& where, const std::string& table,
                        const std::string& compareOp);

    // The inserts behind the four builders; verb opens the statement ("INSERT INTO ", ...).
    bool ExecInsert(const std::map<std::string, std::string>& columnValues, const std::string& table,
                    const std::string& verb);
    bool ExecInsert(const std::vector<std::string>& values, const std::string& table,
                    const std::string& verb);

    // Opens (or creates) the database at path (UTF-8, a Windows path), with a busy time-out of
    // 2000 ms, and reads its header and schema, so that a file that is not a database fails here.
    DbResultCode Open(const std::string& path);

    // text = the errorText entry of code (empty for 0 and every code without one).
    static void SetErrorText(std::string& text, int code);

    // Expands the template, applies the automatic BEGIN and compiles the first statement of the
    // text (none for a text without one).
    DbResultCode Prepare(sqlite3_stmt** statement, const char* format, va_list arguments);
    // Steps a prepared statement to its end, discarding its rows, and finalizes it.
    DbResultCode Run(sqlite3_stmt* statement);
    DbResultCode Exec(const char* format, ...);

    // 0 with *cells on a new cell list, one of no cells for a text without a statement (as Exec
    // succeeds on it); otherwise *cells is left on a shared empty list (never to be released) and
    // nothing gathered is handed out, also when the query fails after some rows.
    DbResultCode QueryCells(char*** cells, const char* format, ...);
    DbResultCode QueryCells(char*** cells, const char* format, va_list arguments);
    // One argument after the format means the form above, never the va_list form, which it could
    // otherwise bind to: where va_list is char* (32-bit Windows) a string literal converts to it,
    // and where it is a pointer a literal 0 or nullptr does. A char* argument is a va_list there:
    // pass texts as const char*.
    template <typename Argument, typename Plain = std::decay_t<Argument>,
              typename = std::enable_if_t<!std::is_same_v<Plain, sqlitedetail::VaListParameter> &&
                                          (std::is_arithmetic_v<Plain> || std::is_pointer_v<Plain> ||
                                           std::is_null_pointer_v<Plain>)>>
    DbResultCode QueryCells(char*** cells, const char* format, Argument&& argument) {
        DbResultCode (SqliteDBWrapper::*variadic)(char***, const char*, ...) = &SqliteDBWrapper::QueryCells;
        return (this->*variadic)(cells, format, argument);
    }
    // Appends each cell as one element (an SQL NULL adds nothing); rows is left as it was unless
    // the result is 0.
    DbResultCode QueryRows(std::vector<std::string>* rows, const char* format, va_list arguments);

    // Releases every cell of a cell list and the list; the shared empty list and null are left alone.
    static void ReleaseCells(char** cells);
    // Appends the text of every cell of a cell list to rows (an SQL NULL adds nothing), then
    // releases the list.
    static void MoveCells(char** cells, std::vector<std::string>* rows);
    static char* const CellListEnd;

    bool isOpen;
    std::string errorText;
    sqlite3* db;
    std::wstring extraText;
};
