/*
 * Builds a list of name and version pairs by asking the libraries themselves. SQLCipher is asked
 * through a query on a throwaway in-memory database, the others through a version call or macro.
 * The protobuf and nlohmann-json numbers are macros, so they tell which headers the program was
 * compiled with, not what a library reports at run time.
 */
#include "app/library_versions.h"

#include <curl/curl.h>
#include <ggml.h>
#include <google/protobuf/stubs/common.h>
#include <libheif/heif.h>
#include <openssl/crypto.h>
#include <sqlcipher/sqlite3.h>
#include <unicode/uversion.h>
#include <zlib.h>
#include <zstd.h>

#include <QtCore/QtGlobal>
#include <nlohmann/json.hpp>

namespace quillet {

namespace {

std::string cipherVersion() {
    sqlite3* db = nullptr;
    std::string version = "unknown";
    if (sqlite3_open(":memory:", &db) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            // The text belongs to the statement, so it is copied into the string before the
            // finalize below frees it.
            if (const unsigned char* text = sqlite3_column_text(stmt, 0)) version = reinterpret_cast<const char*>(text);
        }
        sqlite3_finalize(stmt);
    }
    // Outside the branch because SQLite usually hands back a handle even when the open fails, and
    // that handle has to be closed too.
    sqlite3_close(db);
    return version;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> linkedLibraryVersions() {
    UVersionInfo icu;
    u_getVersion(icu);
    char icuText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(icu, icuText);
    // One number holds three parts: 3021012 / 1000000 is 3, 3021012 / 1000 % 1000 is 21 and
    // 3021012 % 1000 is 12, which reads 3.21.12.
    const int protobuf = GOOGLE_PROTOBUF_VERSION;
    return {
        // The pinned commit beside the version: llama.cpp is built from a commit, not a release.
        {"llama.cpp (ggml)", std::string(ggml_version()) + " (commit " + ggml_commit() + ")"},
        {"SQLCipher", cipherVersion() + " on SQLite " + sqlite3_libversion()},
        {"zstd", ZSTD_versionString()},
        {"OpenSSL", OpenSSL_version(OPENSSL_VERSION_STRING)},
        {"zlib", zlibVersion()},
        {"ICU", icuText},
        {"protobuf", std::to_string(protobuf / 1000000) + "." + std::to_string(protobuf / 1000 % 1000) + "." +
                         std::to_string(protobuf % 1000)},
        {"libcurl", curl_version_info(CURLVERSION_NOW)->version},
        {"nlohmann-json", std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
                              std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
                              std::to_string(NLOHMANN_JSON_VERSION_PATCH)},
        {"Qt", qVersion()},
        {"libheif", heif_get_version()},
    };
}

}  // namespace quillet
