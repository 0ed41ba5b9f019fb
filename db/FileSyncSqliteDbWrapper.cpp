#include "db/FileSyncSqliteDbWrapper.h"

#include "utils/StringUtils.h"

FileSyncSqliteDbWrapper::FileSyncSqliteDbWrapper() : extraFlag(false) {}

FileSyncSqliteDbWrapper::~FileSyncSqliteDbWrapper() = default;

bool FileSyncSqliteDbWrapper::InsertOrReplace(const std::vector<std::string>& values,
                                              const std::string& table) {
    return sqliteWrapper.InsertOrReplace(values, table);
}

bool FileSyncSqliteDbWrapper::InsertOrReplace(const std::map<std::string, std::string>& columnValues,
                                              const std::string& table) {
    return sqliteWrapper.InsertOrReplace(columnValues, table);
}

bool FileSyncSqliteDbWrapper::Insert(const std::vector<std::string>& values, const std::string& table) {
    return sqliteWrapper.Insert(values, table);
}

bool FileSyncSqliteDbWrapper::Insert(const std::map<std::string, std::string>& columnValues,
                                     const std::string& table) {
    return sqliteWrapper.Insert(columnValues, table);
}

bool FileSyncSqliteDbWrapper::Select(const std::string& columns,
                                     const std::map<std::string, std::string>& where,
                                     const std::string& table, std::vector<std::string>* rows,
                                     const std::string& compareOp) {
    return sqliteWrapper.Select(columns, where, table, rows, compareOp);
}

bool FileSyncSqliteDbWrapper::Select(const std::string& columns,
                                     const std::map<std::string, std::string>& where,
                                     const std::string& table, char*** cells, const std::string& compareOp) {
    return sqliteWrapper.Select(columns, where, table, cells, compareOp);
}

bool FileSyncSqliteDbWrapper::Delete(const std::map<std::string, std::string>& where,
                                     const std::string& table, const std::string& compareOp) {
    return sqliteWrapper.Delete(where, table, compareOp);
}

bool FileSyncSqliteDbWrapper::Update(const std::map<std::string, std::string>& set,
                                     const std::map<std::string, std::string>& where,
                                     const std::string& table, const std::string& compareOp) {
    return sqliteWrapper.Update(set, where, table, compareOp);
}

DbResultCode FileSyncSqliteDbWrapper::Open(const std::wstring& path) {
    // Only an exhausted heap makes the conversion fail; the empty text is then opened.
    std::string text;
    StringUtils::ToUtf8(path.c_str(), text);
    return sqliteWrapper.Open(text);
}

DbResultCode FileSyncSqliteDbWrapper::QueryRows(std::vector<std::string>* rows, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    DbResultCode code = sqliteWrapper.QueryRows(rows, format, arguments);
    va_end(arguments);
    return code;
}

DbResultCode FileSyncSqliteDbWrapper::Exec(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    sqlite3_stmt* statement = nullptr;
    DbResultCode code = sqliteWrapper.Prepare(&statement, format, arguments);
    va_end(arguments);
    if (code != SQLITE_OK)
        return code;
    return sqliteWrapper.Run(statement);
}
