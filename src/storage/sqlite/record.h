// Records: value types stored one per row of a table. A record type R provides
//   static constexpr std::string_view databaseTableName;
//   static constexpr std::string_view primaryKeyColumn;   // a single-column key
//   void encode(PersistenceContainer&) const;              // one value per column
//   static R decode(const Row&);                           // throws RowDecodingError
// and the operations below build their SQL from those names only; values are always bound.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "storage/sqlite/database.h"

namespace quillet {

// A column of a record's table, for building queries from code.
struct Column {
    std::string_view name;
    std::string quotedName() const { return Database::quoteIdentifier(name); }
};

// The column values of one record, in the record's column order.
class PersistenceContainer {
public:
    void set(std::string_view column, DatabaseValue value) { entries_.emplace_back(column, std::move(value)); }
    template <class T>
    void set(std::string_view column, const std::optional<T>& value) {
        if (value) {
            entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(column),
                                  std::forward_as_tuple(*value));
        } else {
            entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(column), std::forward_as_tuple());
        }
    }
    const std::vector<std::pair<std::string_view, DatabaseValue>>& entries() const { return entries_; }
    const DatabaseValue* find(std::string_view column) const;

private:
    std::vector<std::pair<std::string_view, DatabaseValue>> entries_;
};

template <class R>
concept TableRecord = requires(const R& record, PersistenceContainer& container, const Row& row) {
    { R::databaseTableName } -> std::convertible_to<std::string_view>;
    { R::primaryKeyColumn } -> std::convertible_to<std::string_view>;
    record.encode(container);
    { R::decode(row) } -> std::same_as<R>;
};

// What a statement does when it would break a uniqueness or NOT NULL constraint: SQLite's
// conflict clause ("INSERT OR REPLACE"). abort, SQLite's default, writes no clause.
enum class ConflictResolution { abort, rollback, fail, ignore, replace };

namespace record_sql {
// The statement texts of the record operations, built from identifiers only.
std::string insert(std::string_view table, const PersistenceContainer& container,
                   ConflictResolution conflict = ConflictResolution::abort);
std::string update(std::string_view table, std::string_view key, const PersistenceContainer& container,
                   ConflictResolution conflict = ConflictResolution::abort);
std::string selectByKey(std::string_view table, std::string_view key);
std::string deleteByKey(std::string_view table, std::string_view key);
// Values in the order the statements above bind them.
StatementArguments insertArguments(const PersistenceContainer& container);
StatementArguments updateArguments(std::string_view key, const PersistenceContainer& container);
std::string describeKey(const DatabaseValue& key);
}  // namespace record_sql

template <TableRecord R>
void insertRecord(Database& db, const R& record) {
    PersistenceContainer container;
    record.encode(container);
    db.execute(record_sql::insert(R::databaseTableName, container), record_sql::insertArguments(container));
}

// Updates every column of the row with the record's key; throws RecordNotFoundError without one.
template <TableRecord R>
void updateRecord(Database& db, const R& record) {
    PersistenceContainer container;
    record.encode(container);
    db.execute(record_sql::update(R::databaseTableName, R::primaryKeyColumn, container),
               record_sql::updateArguments(R::primaryKeyColumn, container));
    if (db.changesCount() == 0) {
        const DatabaseValue* key = container.find(R::primaryKeyColumn);
        throw RecordNotFoundError(std::string(R::databaseTableName), key ? record_sql::describeKey(*key) : "NULL");
    }
}

// Updates the row with the record's key, or inserts the record when there is none; both
// statements carry the conflict clause.
template <TableRecord R>
void saveRecord(Database& db, const R& record, ConflictResolution conflict = ConflictResolution::abort) {
    PersistenceContainer container;
    record.encode(container);
    const DatabaseValue* key = container.find(R::primaryKeyColumn);
    if (key != nullptr && !key->isNull()) {
        db.execute(record_sql::update(R::databaseTableName, R::primaryKeyColumn, container, conflict),
                   record_sql::updateArguments(R::primaryKeyColumn, container));
        if (db.changesCount() > 0) return;
    }
    db.execute(record_sql::insert(R::databaseTableName, container, conflict), record_sql::insertArguments(container));
}

template <TableRecord R>
std::optional<R> fetchRecord(Database& db, const DatabaseValue& key) {
    auto row = db.fetchOne(record_sql::selectByKey(R::databaseTableName, R::primaryKeyColumn), {key});
    if (!row) return std::nullopt;
    return R::decode(*row);
}

template <TableRecord R>
std::vector<R> fetchRecords(Database& db, std::string_view sql, const StatementArguments& arguments = {}) {
    std::vector<R> records;
    db.forEachRow(sql, arguments, [&](const Row& row) { records.push_back(R::decode(row)); });
    return records;
}

// True when a row was deleted.
template <TableRecord R>
bool deleteRecord(Database& db, const DatabaseValue& key) {
    db.execute(record_sql::deleteByKey(R::databaseTableName, R::primaryKeyColumn), {key});
    return db.changesCount() > 0;
}

}  // namespace quillet
