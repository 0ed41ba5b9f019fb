#include "db/SqliteDBWrapper.h"

#include "platform/FileName.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const char* const kNotInitialized = "db is not initialized";
const char* const kOpenFailed = "Error opening the database - ";
const int kBusyTimeoutMs = 2000;

// Index i holds the text of code i - 1, from DbResultNoRows (-1) to SQLITE_NOTADB (26).
const char* const SqliteErrorTexts[] = {
    "DB entry found empty",
    "",
    "Sqlite Error: SQL error or missing database",
    "Sqlite Error: Internal logic error in SQLite",
    "Sqlite Error: Access permission denied",
    "Sqlite Error: Callback routine requested an abort",
    "Sqlite Error: The database file is locked",
    "Sqlite Error: A table in the database is locked",
    "Sqlite Error: A malloc() failed",
    "Sqlite Error: Attempt to write a readonly database",
    "Sqlite Error: Operation terminated by sqlite3_interrupt()",
    "Sqlite Error: Some kind of disk I/O error occurred",
    "Sqlite Error: The database disk image is malformed",
    "Sqlite Error: Table or record not found",
    "Sqlite Error: Insertion failed because database is full",
    "Sqlite Error: Unable to open the database file",
    "Sqlite Error: Database lock protocol error",
    "Sqlite Error: Database is empty",
    "Sqlite Error: The database schema changed",
    "Sqlite Error: String or BLOB exceeds size limit",
    "Sqlite Error: Abort due to constraint violation",
    "Sqlite Error: Data type mismatch",
    "Sqlite Error: Library used incorrectly",
    "Sqlite Error: Uses OS features not supported on host",
    "Sqlite Error: Authorization denied",
    "Sqlite Error: Auxiliary database format error",
    "Sqlite Error: 2nd parameter to sqlite3_bind out of range",
    "Sqlite Error: File opened that is not a database file",
};

char listEndMark;
// The list a query's output points at while no list of its own is handed out: never written,
// never released.
char* sharedEmptyList[] = {nullptr, &listEndMark};

// The code of a statement whose last step returned step: what sqlite3_finalize said, and never
// success when the steps did not reach their end.
int RunCode(int step, int finalized) {
    if (step == SQLITE_ROW || step == SQLITE_DONE || finalized != SQLITE_OK)
        return finalized;
    return step > SQLITE_OK && step <= SQLITE_NOTADB ? step : SQLITE_ERROR;
}

bool BeginsWithWrite(const char* text) {
    for (const char* keyword : {"INSERT ", "UPDATE ", "DELETE "}) {
        if (std::strncmp(text, keyword, 7) == 0)
            return true;
    }
    return false;
}

// One statement that makes SQLite read the header and the schema, which it otherwise does only
// at the first statement: a file that is not a database fails here rather than later.
int ReadSchema(sqlite3* connection) {
    sqlite3_stmt* statement = nullptr;
    const char* text = "SELECT count(*) FROM sqlite_master";
    int code = sqlite3_prepare(connection, text, static_cast<int>(std::strlen(text)), &statement, nullptr);
    if (code != SQLITE_OK)
        return code;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    return RunCode(step, sqlite3_finalize(statement));
}

void Release(std::vector<char*>& gathered) {
    for (char* cell : gathered)
        std::free(cell);
    gathered.clear();
}

// 0 with *cells on a new list of the gathered cells, which it then owns; without the memory for
// the list the cells are released, *cells is null and the result DbResultNoRows.
DbResultCode HandOut(std::vector<char*>& gathered, char*** cells) {
    auto list = static_cast<char**>(std::malloc((gathered.size() + 2) * sizeof(char*)));
    if (!list) {
        Release(gathered);
        *cells = nullptr;
        return DbResultNoRows;
    }
    if (!gathered.empty())
        std::memcpy(list, gathered.data(), gathered.size() * sizeof(char*));
    list[gathered.size()] = nullptr;
    list[gathered.size() + 1] = &listEndMark;
    gathered.clear();
    *cells = list;
    return SQLITE_OK;
}

} // namespace

char* const SqliteDBWrapper::CellListEnd = &listEndMark;

SqliteDBWrapper::SqliteDBWrapper() : isOpen(false), db(nullptr) {}

SqliteDBWrapper::~SqliteDBWrapper() {
    if (db) {
        sqlite3_close(db);
        db = nullptr;
    }
}

void SqliteDBWrapper::SetErrorText(std::string& text, int code) {
    if (code >= DbResultNoRows && code <= SQLITE_NOTADB)
        text = SqliteErrorTexts[code + 1];
    else
        text.clear();
}

DbResultCode SqliteDBWrapper::Open(const std::string& path) {
    if (db) {
        // One connection per wrapper: a second open would drop the first with its transaction.
        SetErrorText(errorText, SQLITE_MISUSE);
        return SQLITE_MISUSE;
    }
    std::string name = platform::Utf8FileName(path);
    sqlite3* connection = nullptr;
    int code =
        sqlite3_open_v2(name.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(connection, kBusyTimeoutMs);
        code = ReadSchema(connection);
    }
    if (code != SQLITE_OK) {
        errorText = std::string(kOpenFailed) + sqlite3_errmsg(connection);
        sqlite3_close(connection);
        db = nullptr;
        return code;
    }
    db = connection;
    isOpen = true;
    return SQLITE_OK;
}

DbResultCode SqliteDBWrapper::Prepare(sqlite3_stmt** statement, const char* format, va_list arguments) {
    *statement = nullptr;
    char* text = format ? sqlite3_vmprintf(format, arguments) : nullptr;
    if (!db) {
        errorText = kNotInitialized;
        sqlite3_free(text);
        return SQLITE_ERROR;
    }
    if (!text) {
        int code = format ? SQLITE_NOMEM : SQLITE_MISUSE;
        SetErrorText(errorText, code);
        return code;
    }
    if (sqlite3_get_autocommit(db) != 0 && BeginsWithWrite(text))
        Exec("BEGIN");
    int code = sqlite3_prepare(db, text, static_cast<int>(std::strlen(text)), statement, nullptr);
    SetErrorText(errorText, code);
    sqlite3_free(text);
    return code;
}

DbResultCode SqliteDBWrapper::Run(sqlite3_stmt* statement) {
    int code = SQLITE_OK;
    if (statement) {
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        code = RunCode(step, sqlite3_finalize(statement));
    }
    SetErrorText(errorText, code);
    return code;
}

DbResultCode SqliteDBWrapper::Exec(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    sqlite3_stmt* statement = nullptr;
    DbResultCode code = Prepare(&statement, format, arguments);
    va_end(arguments);
    if (code != SQLITE_OK)
        return code;
    return Run(statement);
}

DbResultCode SqliteDBWrapper::QueryCells(char*** cells, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    DbResultCode code = QueryCells(cells, format, arguments);
    va_end(arguments);
    return code;
}

DbResultCode SqliteDBWrapper::QueryCells(char*** cells, const char* format, va_list arguments) {
    if (!cells)
        return DbResultNoRows;
    *cells = sharedEmptyList;
    sqlite3_stmt* statement = nullptr;
    DbResultCode code = Prepare(&statement, format, arguments);
    if (code != SQLITE_OK)
        return code;
    std::vector<char*> gathered;
    if (!statement) {
        // A text without a statement (empty, a comment, a lone ';') asks for nothing and is given
        // it, as Exec runs such a text with success: a list of no cells of its own.
        SetErrorText(errorText, SQLITE_OK);
        return HandOut(gathered, cells);
    }

    bool outOfMemory = false;
    int step = SQLITE_OK;
    while (!outOfMemory && (step = sqlite3_step(statement)) == SQLITE_ROW) {
        int columns = sqlite3_column_count(statement);
        for (int column = 0; column < columns && !outOfMemory; ++column) {
            const unsigned char* text = sqlite3_column_text(statement, column);
            char* copy = nullptr;
            if (text) {
                std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
                copy = static_cast<char*>(std::malloc(length + 1));
                if (copy)
                    std::memcpy(copy, text, length + 1);
            }
            if (text && !copy) {
                outOfMemory = true;
                break;
            }
            try {
                gathered.push_back(copy);
            } catch (const std::bad_alloc&) {
                std::free(copy);
                outOfMemory = true;
            }
        }
    }
    int finalized = sqlite3_finalize(statement);

    // A query that did not run to its end hands out nothing: the cells gathered before the
    // failure are only part of the result.
    if (outOfMemory || step != SQLITE_DONE) {
        Release(gathered);
        code = outOfMemory ? SQLITE_NOMEM : RunCode(step, finalized);
        SetErrorText(errorText, code);
        return code;
    }
    SetErrorText(errorText, finalized);
    if (gathered.empty())
        return DbResultNoRows;
    return HandOut(gathered, cells);
}

DbResultCode SqliteDBWrapper::QueryRows(std::vector<std::string>* rows, const char* format,
                                        va_list arguments) {
    char** cells = nullptr;
    DbResultCode code = QueryCells(&cells, format, arguments);
    if (code != SQLITE_OK)
        return code;
    MoveCells(cells, rows);
    return SQLITE_OK;
}

void SqliteDBWrapper::ReleaseCells(char** cells) {
    MoveCells(cells, nullptr);
}

void SqliteDBWrapper::MoveCells(char** cells, std::vector<std::string>* rows) {
    if (!cells || cells == sharedEmptyList)
        return;
    for (char** entry = cells; *entry || entry[1] != CellListEnd; ++entry) {
        if (*entry && rows)
            rows->emplace_back(*entry);
        std::free(*entry);
    }
    std::free(cells);
}
