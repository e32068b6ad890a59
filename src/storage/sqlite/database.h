// One SQLite connection (SQLCipher underneath): statements with bound arguments, rows,
// transactions and schema introspection. Values never enter SQL text; they are always bound.
// A connection is used by one thread at a time; DatabaseQueue gives it its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/sqlite/database_error.h"
#include "storage/sqlite/database_value.h"
#include "storage/sqlite/row.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillet {

enum class TransactionKind { deferred, immediate, exclusive };

class Database {
public:
    // Opens the file, creating it when it does not exist; throws DatabaseError. Opening never
    // reads the file: an unreadable one fails at the first statement that needs its content.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return path_; }
    sqlite3* sqliteConnection() const { return connection_; }

    // SQLCipher's passphrase for this connection; call before any other statement.
    void usePassphrase(std::string_view passphrase);
    void setBusyTimeout(std::chrono::milliseconds timeout);

    // Runs one or more statements; each takes as many of the arguments, in order, as it has
    // parameters, and every argument must be used.
    void execute(std::string_view sql, const StatementArguments& arguments = {});

    // Runs one statement and calls body for each row, in order.
    void forEachRow(std::string_view sql, const StatementArguments& arguments,
                    const std::function<void(const Row&)>& body);
    std::vector<Row> fetchAll(std::string_view sql, const StatementArguments& arguments = {});
    std::optional<Row> fetchOne(std::string_view sql, const StatementArguments& arguments = {});

    // The first column of the first row; none without a row or for NULL. Throws
    // RowDecodingError for a value of another type.
    template <class T>
    std::optional<T> fetchOneValue(std::string_view sql, const StatementArguments& arguments = {}) {
        auto row = fetchOne(sql, arguments);
        if (!row || row->size() == 0 || row->value(0).isNull()) return std::nullopt;
        auto value = DatabaseValueConvertible<T>::fromDatabaseValue(row->value(0));
        if (!value) throw RowDecodingError("unexpected value type in column " + row->columnName(0));
        return value;
    }

    std::int64_t lastInsertedRowID() const;
    // Rows changed by the last INSERT, UPDATE or DELETE (not counting triggers).
    int changesCount() const;
    bool isInsideTransaction() const;
    // While on, a statement that would change the database fails as read-only before it runs.
    // Unlike the query_only pragma, switching it keeps the prepared statements.
    void setRefusingChanges(bool refusing) { refusingChanges_ = refusing; }

    void beginTransaction(TransactionKind kind = TransactionKind::deferred);
    void commit();
    // Rolls the open transaction back; without one it does nothing. Never throws: a failed
    // rollback leaves SQLite to roll back when the connection closes.
    void rollback() noexcept;

    bool tableExists(std::string_view table);
    std::vector<std::string> columnNames(std::string_view table);
    std::vector<std::string> indexNames(std::string_view table);

    // Copies this whole database over `destination` with SQLite's online backup, all pages in
    // one step; throws DatabaseError. SQLCipher copies the pages as they are, so the destination
    // must carry the same passphrase and cipher settings. Both connections stay on this thread.
    void backup(Database& destination);

    // "name" with inner quotes doubled: identifiers come from code, never from input.
    static std::string quoteIdentifier(std::string_view identifier);

private:
    class Statement;
    struct StatementLease;

    StatementLease lease(std::string_view sql);
    [[noreturn]] void fail(int code, std::string_view sql) const;
    void refuseIfChanging(sqlite3_stmt* statement, std::string_view sql) const;

    std::string path_;
    sqlite3* connection_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
    bool refusingChanges_ = false;
};

}  // namespace quillet
