// The statement builders on arbitrary values: whatever a value holds (quotes, percent conversions,
// backslashes, a semicolon and a second statement, bytes that are no UTF-8), it reaches the table
// exactly as given, and the conditions of a select, an update and a delete match it exactly. A
// value holding a NUL, which no statement carries, is refused by every builder it enters, and
// nothing reaches the database.
#include "fuzz/FuzzSupport.h"
#include "db/SqliteDBWrapper.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using fuzzsupport::Check;

namespace {

// Every row of t as read by a plain statement of our own, column after column.
std::vector<std::string> Table(sqlite3* db) {
    std::vector<std::string> cells;
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT a, b FROM t ORDER BY rowid", -1, &statement, nullptr) == SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int column = 0; column < 2; ++column) {
            const unsigned char* text = sqlite3_column_text(statement, column);
            Check(text != nullptr);
            cells.emplace_back(reinterpret_cast<const char*>(text),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
    Check(sqlite3_finalize(statement) == SQLITE_OK);
    return cells;
}

char folder[] = "/tmp/statement_builders_fuzz.XXXXXX";

void RemoveDatabase() {
    for (const char* suffix : {"/fuzz.db", "/fuzz.db-journal"})
        unlink((std::string(folder) + suffix).c_str());
    rmdir(folder);
}

SqliteDBWrapper* OpenOnce() {
    static SqliteDBWrapper wrapper;
    static bool opened = false;
    if (!opened) {
        Check(mkdtemp(folder) != nullptr);
        std::atexit(RemoveDatabase);
        Check(wrapper.Open(std::string(folder) + "/fuzz.db") == 0);
        // Durability is not what this target looks at: spare it a sync per input.
        Check(wrapper.Exec("PRAGMA synchronous=OFF") == 0);
        Check(wrapper.Exec("CREATE TABLE t (a TEXT, b TEXT)") == 0);
        opened = true;
    }
    return &wrapper;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SqliteDBWrapper& wrapper = *OpenOnce();
    // Two values, split at the first byte 0xFF.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::size_t split = bytes.find('\xFF');
    std::string first = bytes.substr(0, split);
    std::string second = split == std::string::npos ? std::string() : bytes.substr(split + 1);
    std::string changed = second + "'\"%s;--";

    const bool firstHasNul = first.find('\0') != std::string::npos;
    if (firstHasNul || second.find('\0') != std::string::npos) {
        const std::string& held = firstHasNul ? first : second;
        std::vector<std::string> rows;
        Check(!wrapper.Insert(std::vector<std::string>{first, second}, "t"));
        Check(!wrapper.InsertOrReplace(std::map<std::string, std::string>{{"a", second}, {"b", first}}, "t"));
        Check(!wrapper.Select("b", {{"a", held}}, "t", &rows, "="));
        Check(!wrapper.Update({{"b", changed}}, {{"a", first}, {"b", second}}, "t", "="));
        Check(!wrapper.Delete({{"a", held}}, "t", "="));
        Check(rows.empty() && sqlite3_get_autocommit(wrapper.db) != 0 && Table(wrapper.db).empty());
        return 0;
    }

    Check(wrapper.Insert(std::vector<std::string>{first, second}, "t"));
    Check(wrapper.InsertOrReplace(std::map<std::string, std::string>{{"a", second}, {"b", first}}, "t"));
    Check(Table(wrapper.db) == (std::vector<std::string>{first, second, second, first}));

    std::vector<std::string> rows;
    Check(wrapper.Select("b", {{"a", first}}, "t", &rows, "="));
    Check(!rows.empty() && rows.front() == second);

    Check(wrapper.Update({{"b", changed}}, {{"a", first}, {"b", second}}, "t", "="));
    std::vector<std::string> expected{first, changed, second, first};
    if (first == second)
        expected = {first, changed, second, changed};
    Check(Table(wrapper.db) == expected);

    Check(wrapper.Delete({{"a", first}}, "t", "="));
    Check(wrapper.Delete({{"a", second}}, "t", "="));
    Check(Table(wrapper.db).empty());
    Check(wrapper.Exec("COMMIT") == 0);
    return 0;
}
