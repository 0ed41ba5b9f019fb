// The folder database "filesync.db" of the sync engine, in "\Varnel\Tamsk\" under the user's local
// application-data folder: opened only when it already exists, read for its folder paths, every
// folder marked as a favourite in a committed transaction, closed. Each operation runs under the
// accessor's own lock, which excludes the other threads of this process only; between processes
// SQLite's file locking applies, with the 2000 ms busy time-out. Writes no log records.
#pragma once

#include "db/FileSyncSqliteDbWrapper.h"
#include "utils/CriticalSectionLock.h"

#include <string>
#include <vector>

// Folder paths in the order in which the database returned them.
typedef std::vector<std::wstring> FolderPathList;

class FileSyncDbManager {
public:
    FileSyncDbManager();
    // Closes the database when it is still open.
    ~FileSyncDbManager();
    FileSyncDbManager(const FileSyncDbManager&) = delete;
    FileSyncDbManager& operator=(const FileSyncDbManager&) = delete;

    // The database's path, computed on first use and kept; empty while the local application-data
    // folder cannot be determined (it is looked for again at the next call).
    std::wstring GetDatabasePath();
    // True when the database is open. A missing database folder is created (and the result is
    // false); the database file itself is never created. Without a path nothing is created.
    bool Initialize();
    // Appends every folder's path to out. False, with out unchanged, when the accessor is not
    // open or the query failed or found no row.
    bool GetFolderPaths(FolderPathList& out);
    // Marks every folder as a favourite and commits. False when the accessor is not open or the
    // update or its commit failed; the commit is run in any case once a transaction is open, and
    // a commit that fails is rolled back, so that no transaction, and no lock, outlasts the call.
    bool MarkAllFavorite();
    // Commits what is open, closes the database. Nothing when the accessor is not open.
    void Close();

    FileSyncSqliteDbWrapper* wrapper;
    bool initialized;
    // Empty until GetDatabasePath computes it; a path set before that is used instead.
    std::wstring dbPath;
    CriticalSectionLock lock;
};
