// Both builds run the SQLite of the machine's libsqlite3-dev: Debian's library on Linux, the
// amalgamation made from Debian's source package of the same version on Windows. The build system
// hands both the same expected version.
#include <gtest/gtest.h>
#include <sqlite3.h>

TEST(SqliteVersion, LibraryIsTheVersionOfDebiansPackageAndMatchesItsHeader) {
    EXPECT_STREQ(sqlite3_libversion(), BRAMLET_SQLITE_VERSION);
    EXPECT_STREQ(sqlite3_libversion(), SQLITE_VERSION);
    EXPECT_EQ(sqlite3_libversion_number(), SQLITE_VERSION_NUMBER);
}
