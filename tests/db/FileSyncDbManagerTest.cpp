#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "db/FileSyncDbManager.h"
#include "platform/win32.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using dbtest::Connection;
using List = std::vector<std::string>;

// Most cases put the database into a folder of their own by setting the path before its first
// use; the local application-data folder is met by one case below.
class FolderDatabase : public ::testing::Test {
protected:
    void SetUp() override { manager.dbPath = dbFile; }

    testsupport::TempFolder folder;
    std::wstring dbFile = folder / L"filesync.db";
    FileSyncDbManager manager;
};

TEST_F(FolderDatabase, ReadsEveryPathBehindWhatTheListHeldAndMarksEveryFolderAFavourite) {
    dbtest::MakeFolders(dbFile, {"C:\\Sync\\A", "C:\\Sync\\\xC3\x9C"
                                                "ber \xE6\x95\xB0"});
    Connection other(dbFile);
    ASSERT_TRUE(other.Run("UPDATE folders SET favorite='yes' WHERE rowid = 2"));
    ASSERT_TRUE(manager.Initialize());
    FileSyncSqliteDbWrapper* opened = manager.wrapper;
    EXPECT_TRUE(manager.Initialize());
    EXPECT_EQ(manager.wrapper, opened);

    FolderPathList paths{L"X"};
    EXPECT_TRUE(manager.GetFolderPaths(paths));
    EXPECT_EQ(paths, (FolderPathList{L"X", L"C:\\Sync\\A", L"C:\\Sync\\\u00DCber \u6570"}));

    EXPECT_TRUE(manager.MarkAllFavorite());
    // Committed: another connection sees it at once, while the accessor is still open.
    EXPECT_EQ(other.Cells("SELECT favorite FROM folders"), (List{"yes", "yes"}));
    EXPECT_NE(sqlite3_get_autocommit(manager.wrapper->sqliteWrapper.db), 0);

    manager.Close();
    EXPECT_FALSE(manager.initialized);
    EXPECT_EQ(manager.wrapper, nullptr);
    manager.Close();
    EXPECT_FALSE(manager.GetFolderPaths(paths));
    EXPECT_FALSE(manager.MarkAllFavorite());
    EXPECT_EQ(paths.size(), 3u);
}

TEST_F(FolderDatabase, AnEmptyTableGivesNoPathsAndMarkingSucceeds) {
    dbtest::MakeFolders(dbFile, {});
    ASSERT_TRUE(manager.Initialize());
    FolderPathList paths{L"X"};
    EXPECT_FALSE(manager.GetFolderPaths(paths));
    EXPECT_EQ(paths, FolderPathList{L"X"});
    EXPECT_TRUE(manager.MarkAllFavorite());
}

// The UPDATE fails without its table; that is reported, the transaction it opened is ended, and
// nothing is created.
TEST_F(FolderDatabase, ADatabaseWithoutTheFoldersTableFailsBothOperationsAndGainsNothing) {
    {
        Connection make(dbFile);
        ASSERT_TRUE(make.Run("CREATE TABLE other(x)"));
    }
    ASSERT_TRUE(manager.Initialize());
    FolderPathList paths;
    EXPECT_FALSE(manager.GetFolderPaths(paths));
    EXPECT_TRUE(paths.empty());
    EXPECT_FALSE(manager.MarkAllFavorite());
    EXPECT_NE(sqlite3_get_autocommit(manager.wrapper->sqliteWrapper.db), 0);
    manager.Close();
    Connection other(dbFile);
    EXPECT_EQ(other.Cells("SELECT name FROM sqlite_master"), List{"other"});
}

TEST_F(FolderDatabase, WhatIsNotAnOpenableDatabaseFileLeavesTheAccessorClosed) {
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"missing file", [] {}},
        {"directory", [this] { ASSERT_TRUE(CreateDirectoryW(dbFile.c_str(), nullptr)); }},
        {"not a database", [this] { ASSERT_TRUE(testsupport::WriteBytes(dbFile, std::string(4096, 'n'))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveDirectoryW(dbFile.c_str());
        DeleteFileW(dbFile.c_str());
        c.make();
        FileSyncDbManager accessor;
        accessor.dbPath = dbFile;
        EXPECT_FALSE(accessor.Initialize());
        EXPECT_FALSE(accessor.initialized);
        EXPECT_EQ(accessor.wrapper, nullptr);
        FolderPathList paths;
        EXPECT_FALSE(accessor.GetFolderPaths(paths));
    }
    // Never created by the accessor, and found once it is there.
    DeleteFileW(dbFile.c_str());
    EXPECT_FALSE(manager.Initialize());
    EXPECT_EQ(GetFileAttributesW(dbFile.c_str()), INVALID_FILE_ATTRIBUTES);
    dbtest::MakeFolders(dbFile, {"A"});
    EXPECT_TRUE(manager.Initialize());
}

TEST_F(FolderDatabase, AQueryThatFailsPartWayGivesNoPathsAtAll) {
    std::vector<std::string> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back("C:\\Users\\someone\\Sync\\folder number " + std::to_string(i));
    dbtest::MakeFolders(dbFile, rows);
    ASSERT_TRUE(dbtest::DamageLastPage(dbFile));
    ASSERT_TRUE(manager.Initialize());
    FolderPathList paths{L"X"};
    EXPECT_FALSE(manager.GetFolderPaths(paths));
    EXPECT_EQ(paths, FolderPathList{L"X"});
}

TEST_F(FolderDatabase, DestroyingAnOpenAccessorCommitsAndCloses) {
    dbtest::MakeFolders(dbFile, {"A"});
    {
        FileSyncDbManager accessor;
        accessor.dbPath = dbFile;
        ASSERT_TRUE(accessor.Initialize());
        ASSERT_EQ(accessor.wrapper->Exec("UPDATE folders SET favorite='yes'"), SQLITE_OK);
        ASSERT_EQ(sqlite3_get_autocommit(accessor.wrapper->sqliteWrapper.db), 0);
    }
    Connection other(dbFile);
    EXPECT_EQ(other.Value("SELECT favorite FROM folders"), "yes");
    EXPECT_TRUE(other.Run("BEGIN EXCLUSIVE; COMMIT"));
}

// Another process holds the write lock: for less than the busy time-out the marking waits and is
// committed; for longer it fails, its transaction is still ended, and the holder loses nothing. A
// reader held past the time-out keeps the commit from happening: the change is rolled back, so
// that the connection keeps no lock that would shut out every other reader.
TEST_F(FolderDatabase, MarkingMeetsALockOfAnotherProcess) {
    struct Case {
        const wchar_t* kind;
        unsigned holdMs;
        bool marked;
    } cases[] = {{L"", 300, true}, {L"", 0, false}, {L"read", 300, true}, {L"read", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::Utf8(c.kind) + " " + std::to_string(c.holdMs));
        DeleteFileW(dbFile.c_str());
        dbtest::MakeFolders(dbFile, {"A", "B"});
        FileSyncDbManager accessor;
        accessor.dbPath = dbFile;
        ASSERT_TRUE(accessor.Initialize());
        dbtest::LockHeldElsewhere holder(folder.Path(), dbFile, c.holdMs, c.kind);
        ASSERT_TRUE(holder.Holds());
        EXPECT_EQ(accessor.MarkAllFavorite(), c.marked);
        EXPECT_NE(sqlite3_get_autocommit(accessor.wrapper->sqliteWrapper.db), 0);
        {
            // Another reader is let in while the accessor stays open.
            Connection reader(dbFile);
            sqlite3_busy_timeout(reader.db, 0);
            EXPECT_EQ(reader.Cells("SELECT count(*) FROM folders").size(), 1u)
                << "another reader is shut out";
        }
        EXPECT_EQ(holder.Finish(), 0u);
        accessor.Close();

        Connection other(dbFile);
        const char* mark = c.marked ? "yes" : "no";
        List rows = {"A", mark, "B", mark};
        if (*c.kind == L'\0')
            rows.insert(rows.end(), {"held", mark});
        EXPECT_EQ(other.Cells("SELECT path, favorite FROM folders ORDER BY rowid"), rows);
        EXPECT_EQ(other.Value("PRAGMA integrity_check"), "ok");
        DeleteFileW((folder / L"lock-ready").c_str());
        DeleteFileW((folder / L"lock-stop").c_str());
    }
}

// The real place: "\Varnel\Tamsk\filesync.db" under the local application-data folder. On Linux
// the stand-in takes that folder from LOCALAPPDATA, here a folder of the test's own whose name
// needs more than ASCII; under Wine it is the prefix's own folder, which the case cleans up.
TEST(FolderDatabaseAtItsPlace, IsFoundUnderTheLocalApplicationDataFolder) {
    testsupport::SharedFoldersTurn turn; // the end-to-end tests use the prefix's folder too
    ASSERT_TRUE(turn.Held());
    testsupport::TempFolder folder;
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    ASSERT_GE(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer), 0);
    std::wstring appData = buffer;
#else
    std::wstring appData = folder / L"Lokale Daten \u00E4";
    ASSERT_TRUE(CreateDirectoryW(appData.c_str(), nullptr));
    testsupport::ScopedVariable variable(L"LOCALAPPDATA", appData.c_str());
#endif
    const std::wstring varnel = appData + L"\\Varnel";
    const std::wstring tamsk = varnel + L"\\Tamsk";
    const std::wstring file = tamsk + L"\\filesync.db";
    auto cleanUp = [&] {
        DeleteFileW(file.c_str());
        RemoveDirectoryW(tamsk.c_str());
        RemoveDirectoryW(varnel.c_str());
    };
    cleanUp();
    ASSERT_FALSE(PathFileExistsW(varnel.c_str()));

    {
        FileSyncDbManager manager;
        EXPECT_EQ(manager.GetDatabasePath(), file);
        // The folder is made; the database is not.
        EXPECT_FALSE(manager.Initialize());
        EXPECT_TRUE(PathIsDirectoryW(tamsk.c_str()));
        EXPECT_FALSE(PathFileExistsW(file.c_str()));
        EXPECT_FALSE(manager.Initialize());

        dbtest::MakeFolders(file, {"C:\\A"});
        ASSERT_TRUE(manager.Initialize());
        FolderPathList paths;
        EXPECT_TRUE(manager.GetFolderPaths(paths));
        EXPECT_EQ(paths, FolderPathList{L"C:\\A"});
        EXPECT_TRUE(manager.MarkAllFavorite());
    }
    {
        Connection other(file);
        EXPECT_EQ(other.Value("SELECT favorite FROM folders"), "yes");
    }
    cleanUp();
}

// Without the local application-data folder there is no database, and the folders are not made
// below the root of the drive instead, where anybody could have planted one.
#ifndef _WIN32 // Wine makes a missing local application-data folder when it is looked up
TEST(FolderDatabaseAtItsPlace, WithoutTheLocalApplicationDataFolderThereIsNone) {
    const std::wstring atRoot = L"\\Varnel";
    ASSERT_FALSE(PathFileExistsW(atRoot.c_str())) << "already at the root of the drive";
    testsupport::TempFolder folder;
    struct Case {
        const char* name;
        std::wstring appData;
    } cases[] = {
        {"missing", folder / L"missing"},
        {"longer than a path", folder / std::wstring(MAX_PATH, L'l')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedVariable variable(L"LOCALAPPDATA", c.appData.c_str());
        FileSyncDbManager manager;
        EXPECT_EQ(manager.GetDatabasePath(), L"");
        EXPECT_FALSE(manager.Initialize());
        EXPECT_EQ(manager.wrapper, nullptr);
        EXPECT_FALSE(PathFileExistsW(atRoot.c_str()));
        EXPECT_FALSE(PathFileExistsW(c.appData.c_str()));
    }
    // Whatever a failure made there goes again, so that it is not taken for a planted database.
    RemoveDirectoryW((atRoot + L"\\Tamsk").c_str());
    RemoveDirectoryW(atRoot.c_str());
}
#endif

} // namespace
