# SQLite 3 for both builds, as the target SQLite::SQLite3 (global, so that every folder can link
# it), and BRAMLET_SQLITE_VERSION, the upstream version both builds must report.
#
# Linux: Debian's libsqlite3-dev. Windows: the amalgamation of the same Debian version, made by
# cmake/sqlite-amalgamation.sh (which scripts/setup runs; see there how it is fetched and where it
# is kept) and compiled into the program as a static library of its own.

execute_process(COMMAND dpkg-query -W -f=\${Version} libsqlite3-dev
                OUTPUT_VARIABLE debian_version RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR debian_version STREQUAL "")
    message(FATAL_ERROR "libsqlite3-dev is not installed: run scripts/setup")
endif()
# "3.40.1-2+deb12u2" and "1:3.40.1-2" both mean SQLite 3.40.1.
string(REGEX REPLACE "^([0-9]+:)?([0-9]+\\.[0-9]+\\.[0-9]+).*$" "\\2" upstream_version "${debian_version}")
set(BRAMLET_SQLITE_VERSION ${upstream_version} CACHE INTERNAL "SQLite version of both builds")

if(NOT WIN32)
    find_package(SQLite3 REQUIRED)
    set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_GLOBAL TRUE)
    return()
endif()

execute_process(COMMAND ${PROJECT_SOURCE_DIR}/cmake/sqlite-amalgamation.sh
                OUTPUT_VARIABLE amalgamation OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${amalgamation}/sqlite3.c)
    message(FATAL_ERROR "The SQLite amalgamation could not be made (cmake/sqlite-amalgamation.sh)")
endif()
message(STATUS "SQLite ${debian_version} amalgamation: ${amalgamation}")

add_library(sqlite3_amalgamation STATIC ${amalgamation}/sqlite3.c)
# SQLite's own source is not held to our warning level.
target_compile_options(sqlite3_amalgamation PRIVATE -w)
target_compile_definitions(sqlite3_amalgamation PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION=1)
target_include_directories(sqlite3_amalgamation SYSTEM PUBLIC ${amalgamation})
add_library(SQLite::SQLite3 ALIAS sqlite3_amalgamation)
