# Finds the SQLCipher amalgamation library that scripts/bootstrap built into the dependency
# cache (the folder roots.cmake names). Defines SQLCipher::SQLCipher; include it as
# <sqlcipher/sqlite3.h>.
include(QuilletDepsDir)
# The folder changes with every bootstrap build, so the results are not kept across runs.
unset(SQLCipher_INCLUDE_DIR CACHE)
unset(SQLCipher_LIBRARY CACHE)
find_path(SQLCipher_INCLUDE_DIR sqlcipher/sqlite3.h PATHS "${QUILLET_SQLCIPHER_ROOT}" PATH_SUFFIXES include
    NO_DEFAULT_PATH)
find_library(SQLCipher_LIBRARY NAMES libsqlcipher.a PATHS "${QUILLET_SQLCIPHER_ROOT}" PATH_SUFFIXES lib
    NO_DEFAULT_PATH)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(SQLCipher REQUIRED_VARS SQLCipher_INCLUDE_DIR SQLCipher_LIBRARY
    REASON_FAILURE_MESSAGE "run scripts/bootstrap to build SQLCipher into ${QUILLET_DEPS_DIR}")
if(SQLCipher_FOUND AND NOT TARGET SQLCipher::SQLCipher)
    find_package(OpenSSL REQUIRED)
    find_package(Threads REQUIRED)
    add_library(SQLCipher::SQLCipher INTERFACE IMPORTED)
    target_include_directories(SQLCipher::SQLCipher INTERFACE "${SQLCipher_INCLUDE_DIR}")
    target_compile_definitions(SQLCipher::SQLCipher INTERFACE SQLITE_HAS_CODEC)
    target_link_libraries(SQLCipher::SQLCipher INTERFACE "${SQLCipher_LIBRARY}" OpenSSL::Crypto Threads::Threads
        ${CMAKE_DL_LIBS} m)
endif()
