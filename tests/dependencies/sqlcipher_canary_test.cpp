// SQLCipher is the build we expect: encrypted pages, a wrong key fails, version 4.
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <fstream>
#include <string>

#include "support/test_env.h"

namespace {

// Checks the linked SQLite library through one temporary database file: it is created under a key,
// reopened with the same key, reopened with another, and finally read as raw bytes. openWithKey
// sets the key straight after opening, before a statement touches the file, and scalar reduces a
// query to its first column as text plus a result code. Each connection is closed before the next
// one opens the file.
sqlite3* openWithKey(const std::string& path, const std::string& key) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_key(db, key.data(), static_cast<int>(key.size())), SQLITE_OK);
    return db;
}

std::string scalar(sqlite3* db, const char* sql, int* rc = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    std::string value;
    int code = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(stmt);
        if (code == SQLITE_ROW) {
            if (auto* text = sqlite3_column_text(stmt, 0)) value = reinterpret_cast<const char*>(text);
            code = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    if (rc) *rc = code;
    return value;
}

TEST(SqlcipherCanary, EncryptsAndRejectsOtherKeys) {
    quillet::testing::TempDir dir;
    const std::string path = (dir.path() / "canary.db").string();

    sqlite3* db = openWithKey(path, "correct horse battery staple");
    EXPECT_EQ(scalar(db, "PRAGMA cipher_version").rfind("4.", 0), 0u);
    ASSERT_EQ(
        sqlite3_exec(db, "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('kept secret');", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);

    db = openWithKey(path, "correct horse battery staple");
    EXPECT_EQ(scalar(db, "SELECT v FROM t"), "kept secret");
    sqlite3_close(db);

    db = openWithKey(path, "another key");
    int rc = SQLITE_OK;
    // Setting a key does not read the file, so a wrong one shows only when a statement has to read
    // a page. This query is that first read.
    scalar(db, "SELECT count(*) FROM sqlite_master", &rc);
    EXPECT_EQ(rc, SQLITE_NOTADB);
    sqlite3_close(db);

    std::ifstream file(path, std::ios::binary);
    std::string header(16, '\0');
    file.read(header.data(), 16);
    EXPECT_NE(header.substr(0, 15), "SQLite format 3");
}

}  // namespace
