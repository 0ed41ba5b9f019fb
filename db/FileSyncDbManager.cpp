#include "db/FileSyncDbManager.h"

#include "platform/win32.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

namespace {

const wchar_t* const kDatabaseFolder = L"\\Varnel\\Tamsk\\";
const wchar_t* const kDatabaseName = L"filesync.db";

} // namespace

FileSyncDbManager::FileSyncDbManager()
    : wrapper(nullptr), initialized(false), lock(L"MVOC.FILES.BL.DB.LOCK.ID") {}

FileSyncDbManager::~FileSyncDbManager() {
    Close();
}

std::wstring FileSyncDbManager::GetDatabasePath() {
    if (dbPath.empty()) {
        // Without the folder there is no database. The same folders below the root of the current
        // drive are a place where any user can create them, and a database planted there would
        // hand another user's folders to be un-hidden and given to the hook.
        std::wstring folder;
        if (FileUtils::GetFolderPath(CSIDL_LOCAL_APPDATA, folder) && !folder.empty())
            dbPath = folder + kDatabaseFolder + kDatabaseName;
    }
    return dbPath;
}

bool FileSyncDbManager::Initialize() {
    CriticalSectionLockGuard guard(lock);
    if (initialized)
        return true;
    std::wstring path = GetDatabasePath();
    if (path.empty())
        return false;
    std::wstring folder = path;
    FileUtils::RemoveFileSpec(folder);
    if (!PathFileExistsW(folder.c_str())) {
        // There can be no database in a folder that did not exist.
        FileUtils::EnsureDirectory(folder);
        return false;
    }
    if (!PathFileExistsW(path.c_str()) || PathIsDirectoryW(path.c_str()))
        return false;

    auto* opened = new FileSyncSqliteDbWrapper();
    if (opened->Open(path) != SQLITE_OK) {
        delete opened;
        return false;
    }
    wrapper = opened;
    initialized = true;
    return true;
}

bool FileSyncDbManager::GetFolderPaths(FolderPathList& out) {
    CriticalSectionLockGuard guard(lock);
    if (!initialized)
        return false;
    std::vector<std::string> rows;
    DbResultCode code = wrapper->QueryRows(&rows, "SELECT path FROM folders");
    if (code != SQLITE_OK && rows.empty())
        return false;
    for (const std::string& row : rows)
        out.push_back(StringUtils::FromUtf8(row));
    return true;
}

bool FileSyncDbManager::MarkAllFavorite() {
    CriticalSectionLockGuard guard(lock);
    if (!initialized)
        return false;
    // The wrapper begins a transaction ahead of the UPDATE; it is committed here also when the
    // UPDATE failed, so that nothing stays open.
    DbResultCode updated = wrapper->Exec("UPDATE folders SET favorite='yes'");
    DbResultCode committed = SQLITE_OK;
    SqliteDBWrapper& connection = wrapper->sqliteWrapper;
    if (sqlite3_get_autocommit(connection.db) == 0) {
        committed = connection.Exec("COMMIT");
        // A COMMIT that met a reader of another process past the busy time-out leaves the
        // transaction open, with the lock that keeps every new reader out, for as long as the
        // connection lives: through the hook's whole run. The change is given up here instead, so
        // that no transaction outlives this call.
        if (committed != SQLITE_OK && sqlite3_get_autocommit(connection.db) == 0)
            connection.Exec("ROLLBACK");
    }
    return updated == SQLITE_OK && committed == SQLITE_OK;
}

void FileSyncDbManager::Close() {
    CriticalSectionLockGuard guard(lock);
    if (!initialized)
        return;
    SqliteDBWrapper& connection = wrapper->sqliteWrapper;
    if (sqlite3_get_autocommit(connection.db) == 0)
        connection.Exec("COMMIT");
    sqlite3_close(connection.db);
    connection.db = nullptr;
    delete wrapper;
    wrapper = nullptr;
    initialized = false;
}
