// Errors of the SQLite toolkit: a failed SQLite call, a row that does not decode into a record,
// and an update of a record that is not in its table.
#pragma once

#include <string>

#include "foundation/error.h"
#include "storage/sqlite/result_code.h"

namespace quillet {

class DatabaseError : public Error {
public:
    // `sql` is the statement's text as the program wrote it; it never holds values, which are
    // always bound, so the description is safe to log.
    DatabaseError(int extendedResultCode, std::string message, std::string sql = {});

    ResultCode resultCode() const { return primaryResultCode(extendedResultCode_); }
    int extendedResultCode() const { return extendedResultCode_; }
    const std::string& message() const { return message_; }
    const std::string& sql() const { return sql_; }

private:
    int extendedResultCode_;
    std::string message_;
    std::string sql_;
};

// A row misses a required column, holds NULL there, or holds a value of another type.
class RowDecodingError : public Error {
public:
    using Error::Error;
};

// An update found no row with the record's primary key.
class RecordNotFoundError : public Error {
public:
    RecordNotFoundError(std::string table, std::string key);
};

}  // namespace quillet
