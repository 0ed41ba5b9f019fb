// The statement builders of SqliteDBWrapper: one statement composed from names and values, each
// value an SQL string literal made by SQLite's own quoting, handed to Exec or QueryCells as the
// only argument of the template "%s", so that nothing in a value is taken for a conversion.
#include "db/SqliteDBWrapper.h"

namespace {

const char* const kNotInitialized = "db is not initialized";
const char* const kListSeparator = " , ";

// Appends value as an SQL string literal: quoted, with every single quote doubled. False when
// SQLite's quoting had no memory for it.
bool AppendLiteral(std::string& statement, const std::string& value) {
    char* literal = sqlite3_mprintf("%Q", value.c_str());
    if (!literal)
        return false;
    statement += literal;
    sqlite3_free(literal);
    return true;
}

// " WHERE " (only before a first condition unless always is set), then per entry the column,
// compareOp, the literal and a blank, with " AND " between entries.
bool AppendConditions(std::string& statement, const std::map<std::string, std::string>& where,
                      const std::string& compareOp, bool always) {
    if (always && where.empty())
        statement += " WHERE ";
    bool first = true;
    for (const auto& [column, value] : where) {
        statement += first ? " WHERE " : " AND ";
        first = false;
        statement += column;
        statement += compareOp;
        if (!AppendLiteral(statement, value))
            return false;
        statement += ' ';
    }
    return true;
}

template <typename Values, typename ValueOf>
bool AppendValuePart(std::string& statement, const Values& values, ValueOf valueOf) {
    statement += "VALUES(";
    bool first = true;
    for (const auto& entry : values) {
        if (!first)
            statement += kListSeparator;
        first = false;
        if (!AppendLiteral(statement, valueOf(entry)))
            return false;
    }
    statement += ')';
    return true;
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
    if (!AppendValuePart(statement, columnValues,
                         [](const auto& entry) -> const std::string& { return entry.second; })) {
        SetErrorText(errorText, SQLITE_NOMEM);
        return false;
    }
    return Exec("%s", statement.c_str()) == SQLITE_OK;
}

bool SqliteDBWrapper::ExecInsert(const std::vector<std::string>& values, const std::string& table,
                                 const std::string& verb) {
    if (!db) {
        errorText = kNotInitialized;
        return false;
    }
    std::string statement = verb + " " + table + " ";
    if (!AppendValuePart(statement, values,
                         [](const std::string& value) -> const std::string& { return value; })) {
        SetErrorText(errorText, SQLITE_NOMEM);
        return false;
    }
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
    if (!AppendConditions(statement, where, compareOp, false)) {
        SetErrorText(errorText, SQLITE_NOMEM);
        return false;
    }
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
    if (!AppendConditions(statement, where, compareOp, true)) {
        SetErrorText(errorText, SQLITE_NOMEM);
        return false;
    }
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
    bool quoted = true;
    for (const auto& [column, value] : set) {
        if (!first)
            statement += kListSeparator;
        first = false;
        statement += column + "=";
        quoted = quoted && AppendLiteral(statement, value);
    }
    if (!quoted || !AppendConditions(statement, where, compareOp, true)) {
        SetErrorText(errorText, SQLITE_NOMEM);
        return false;
    }
    return Exec("%s", statement.c_str()) == SQLITE_OK;
}
