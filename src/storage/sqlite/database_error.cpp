/*
 * Composes the description of a storage error from its parts, while DatabaseError also keeps code,
 * message and SQL for its accessors.
 */
#include "storage/sqlite/database_error.h"

#include <utility>

namespace quillet {

namespace {

// Empty parts are left out: code 19, message "m" and no SQL give "SQLite error 19: m".
std::string describe(int code, const std::string& message, const std::string& sql) {
    std::string text = "SQLite error " + std::to_string(code);
    if (!message.empty()) text += ": " + message;
    if (!sql.empty()) text += " - while executing `" + sql + "`";
    return text;
}

}  // namespace

// The base is initialised first, so describe reads both strings before they are moved.
DatabaseError::DatabaseError(int extendedResultCode, std::string message, std::string sql)
    : Error(describe(extendedResultCode, message, sql)),
      extendedResultCode_(extendedResultCode),
      message_(std::move(message)),
      sql_(std::move(sql)) {}

RecordNotFoundError::RecordNotFoundError(std::string table, std::string key)
    : Error("Record not found in table " + table + " with key " + key) {}

}  // namespace quillet
