// The database object of the folder database accessor: one SqliteDBWrapper held by value, opened
// from a UTF-16 path, with a row query and a statement that take a template and its arguments.
// Its eight statement builders forward to the member's.
#pragma once

#include "db/SqliteDBWrapper.h"

#include <map>
#include <string>
#include <vector>

class FileSyncSqliteDbWrapper final {
public:
    FileSyncSqliteDbWrapper();
    ~FileSyncSqliteDbWrapper();
    FileSyncSqliteDbWrapper(const FileSyncSqliteDbWrapper&) = delete;
    FileSyncSqliteDbWrapper& operator=(const FileSyncSqliteDbWrapper&) = delete;

    virtual bool InsertOrReplace(const std::vector<std::string>& values, const std::string& table);
    virtual bool InsertOrReplace(const std::map<std::string, std::string>& columnValues,
                                 const std::string& table);
    virtual bool Insert(const std::vector<std::string>& values, const std::string& table);
    virtual bool Insert(const std::map<std::string, std::string>& columnValues, const std::string& table);
    virtual bool Select(const std::string& columns, const std::map<std::string, std::string>& where,
                        const std::string& table, std::vector<std::string>* rows,
                        const std::string& compareOp);
    virtual bool Select(const std::string& columns, const std::map<std::string, std::string>& where,
                        const std::string& table, char*** cells, const std::string& compareOp);
    virtual bool Delete(const std::map<std::string, std::string>& where, const std::string& table,
                        const std::string& compareOp);
    virtual bool Update(const std::map<std::string, std::string>& set,
                        const std::map<std::string, std::string>& where, const std::string& table,
                        const std::string& compareOp);

    // The path as UTF-8, opened as SqliteDBWrapper::Open does.
    DbResultCode Open(const std::wstring& path);
    DbResultCode QueryRows(std::vector<std::string>* rows, const char* format, ...);
    DbResultCode Exec(const char* format, ...);

    SqliteDBWrapper sqliteWrapper;
    bool extraFlag;
};
