#include "DbTestSupport.h"

#include "platform/win32.h"

namespace dbtest {

Connection::Connection(const std::wstring& path) {
    if (sqlite3_open_v2(testsupport::Utf8Path(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        return;
    }
    sqlite3_busy_timeout(db, 10000);
}

Connection::~Connection() {
    sqlite3_close(db);
}

bool Connection::Run(const std::string& sql) {
    return db && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::vector<std::string> Connection::Cells(const std::string& sql) {
    std::vector<std::string> cells;
    sqlite3_stmt* statement = nullptr;
    if (!db || sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return cells;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const unsigned char* text = sqlite3_column_text(statement, column);
            cells.push_back(text ? reinterpret_cast<const char*>(text) : "<NULL>");
        }
    }
    if (sqlite3_finalize(statement) != SQLITE_OK)
        cells.clear();
    return cells;
}

std::string Connection::Value(const std::string& sql) {
    std::vector<std::string> cells = Cells(sql);
    return cells.size() == 1 ? cells[0] : "";
}

void MakeFolders(const std::wstring& path, const std::vector<std::string>& paths) {
    Connection connection(path);
    connection.Run("CREATE TABLE folders(path TEXT, favorite TEXT)");
    connection.Run("BEGIN");
    for (const std::string& folder : paths) {
        char* insert = sqlite3_mprintf("INSERT INTO folders VALUES(%Q, 'no')", folder.c_str());
        connection.Run(insert);
        sqlite3_free(insert);
    }
    connection.Run("COMMIT");
}

bool DamageLastPage(const std::wstring& path) {
    std::string bytes = testsupport::ReadBytes(path);
    const std::size_t page = 4096;
    if (bytes.size() < 4 * page || bytes.size() % page != 0)
        return false;
    bytes.replace(bytes.size() - page, page, std::string(page, '\xFF'));
    return testsupport::WriteBytes(path, bytes);
}

} // namespace dbtest
