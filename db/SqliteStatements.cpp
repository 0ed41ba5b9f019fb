// The statement builders of SqliteDBWrapper: one statement composed from names and values, each
// value an SQL string literal made by SQLite's own quoting, handed to Exec or QueryCells as the
// only argument of the template "%s", so that nothing in a value is taken for a conversion.
#include "db/SqliteDBWrapper.h"

namespace {

const char* const kNotInitialized = "db is not initialized";
const char* const kListSeparator = " , ";

// Appends value as an SQL string literal: quoted, with every single quote doubled. SQLite quotes
// a C string, which ends at the first NUL, and SQL text cannot carry one either: a value holding
// a NUL would reach the table, or a condition, as another value than the caller's, so it is
// refused (SQLITE_MISUSE). SQLITE_NOMEM when SQLite's quoting had no memory for it.
int AppendLiteral(std::string& statement, const std::string& value) {
    if (value.find('\0') != std::string::npos)
        return SQLITE_MISUSE;
    char* literal = sqlite3_mprintf("%Q", value.c_str());
    if (!literal)
        return SQLITE_NOMEM;
    statement += literal;
    sqlite3_free(literal);
    return SQLITE_OK;
}

// " WHERE " (only before a first condition unless always is set), then per entry the column,
// compareOp, the literal and a blank, with " AND " between entries. The code of AppendLiteral.
int AppendConditions(std::string& statement, const std::map<std::string, std::string>& where,
                     const std::string& compareOp, bool always) {
    if (always && where.empty())
        statement += " WHERE ";
    bool first = true;
    for (const auto& [column, value] : where) {
        statement += first ? " WHERE " : " AND ";
        first = false;
        statement += column;
        statement += compareOp;
        int code = AppendLiteral(statement, value);
        if (code != SQLITE_OK)
            return code;
        statement += ' ';
    }
    return SQLITE_OK;
}

template <typename Values, typename ValueOf>
int AppendValuePart(std::string& statement, const Values& values, ValueOf valueOf) {
    statement += "VALUES(";
    bool first = true;
    for (const auto& entry : values) {
        if (!first)
            statement += kListSeparator;
        first = false;
        int code = AppendLiteral(statement, valueOf(entry));
        if (code != SQLITE_OK)
            return code;
    }
    statement += ')';
    return SQLITE_OK;
}

// False with the text of code when a statement could not be put together (nothing has reached
// the database then), true for SQLITE_OK.
bool Composed(std::string& errorText, int code) {
    if (code != SQLITE_OK)
        SqliteDBWrapper::SetErrorText(errorText, code);
    return code == SQLITE_OK;
}

} // namespace

bool SqliteDBWrapper::ExecInsert(const std::map<std::string, std::string>& columnValues,
                                 const std::string& table, const std::string& verb) {
    if (!db) {
        errorText = kNotInitialized;
        return false;
    }
    std::string statement = verb + " " + table + "(";
    bool first = true;
    for (const auto& entry : columnValues) {
        if (!first)
            statement += kListSeparator;
        first = false;
        statement += '`' + entry.first + '`';
    }
    statement += ") ";
    if (!Composed(errorText,
                  AppendValuePart(statement, columnValues,
                                  [](const auto& entry) -> const std::string& { return entry.second; })))
        return false;
    return Exec("%s", statement.c_str()) == SQLITE_OK;
}

bool SqliteDBWrapper::ExecInsert(const std::vector<std::string>& values, const std::string& table,
                                 const std::string& verb) {
    if (!db) {
        errorText = kNotInitialized;
        return false;
    }
    std::string statement = verb + " " + table + " ";
    if (!Composed(errorText,
                  AppendValuePart(statement, values,
                                  [](const std::string& value) -> const std::string& { return value; })))
        return false;
    return Exec("%s", statement.c_str()) == SQLITE_OK;
}

bool SqliteDBWrapper::InsertOrReplace(const std::vector<std::string>& values, const std::string& table) {
    return ExecInsert(values, table, "INSERT OR REPLACE INTO ");
}

bool SqliteDBWrapper::InsertOrReplace(const std::map<std::string, std::string>& columnValues,
                                      const std::string& table) {
    return ExecInsert(columnValues, table, "INSERT OR REPLACE INTO ");
}

bool SqliteDBWrapper::Insert(const std::vector<std::string>& values, const std::string& table) {
    return ExecInsert(values, table, "INSERT INTO ");
}

bool SqliteDBWrapper::Insert(const std::map<std::string, std::string>& columnValues,
                             const std::string& table) {
    return ExecInsert(columnValues, table, "INSERT INTO ");
}

bool SqliteDBWrapper::Select(const std::string& columns, const std::map<std::string, std::string>& where,
                             const std::string& table, char*** cells, const std::string& compareOp) {
    if (!db) {
        errorText = kNotInitialized;
        return false;
    }
    std::string statement = "SELECT " + columns + " FROM " + table;
    if (!Composed(errorText, AppendConditions(statement, where, compareOp, false)))
        return false;
    DbResultCode code = QueryCells(cells, "%s", statement.c_str());
    SetErrorText(errorText, code);
    return code == SQLITE_OK;
}

bool SqliteDBWrapper::Select(const std::string& columns, const std::map<std::string, std::string>& where,
                             const std::string& table, std::vector<std::string>* rows,
                             const std::string& compareOp) {
    char** cells = nullptr;
    if (!Select(columns, where, table, &cells, compareOp))
        return false;
    MoveCells(cells, rows);
    return true;
}

bool SqliteDBWrapper::Delete(const std::map<std::string, std::string>& where, const std::string& table,
                             const std::string& compareOp) {
    if (!db) {
        errorText = kNotInitialized;
        return false;
    }
    std::string statement = "DELETE FROM " + table;
    if (!Composed(errorText, AppendConditions(statement, where, compareOp, true)))
        return false;
    return Exec("%s", statement.c_str()) == SQLITE_OK;
}

bool SqliteDBWrapper::Update(const std::map<std::string, std::string>& set,
                             const std::map<std::string, std::string>& where, const std::string& table,
                             const std::string& compareOp) {
    if (!db) {
        errorText = kNotInitialized;
        return false;
    }
    std::string statement = "UPDATE " + table + " SET ";
    bool first = true;
    int code = SQLITE_OK;
    for (const auto& [column, value] : set) {
        if (!first)
            statement += kListSeparator;
        first = false;
        statement += column + "=";
        if ((code = AppendLiteral(statement, value)) != SQLITE_OK)
            break;
    }
    if (code == SQLITE_OK)
        code = AppendConditions(statement, where, compareOp, true);
    if (!Composed(errorText, code))
        return false;
    return Exec("%s", statement.c_str()) == SQLITE_OK;
}
