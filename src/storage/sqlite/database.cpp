/*
 * Runs SQL on one SQLite connection through a cache of prepared statements keyed by their exact
 * text. Both execute and forEachRow lease a statement, bind the arguments, step it until no row is
 * left and let the lease's destructor hand it back. The fetch and schema helpers are built on
 * forEachRow, and transactions start and commit through execute. Failures surface as
 * DatabaseError, with the message taken from the connection before another call can replace it.
 */
#include "storage/sqlite/database.h"

#include <sqlcipher/sqlite3.h>

#include <cctype>
#include <mutex>
#include <utility>
#include <variant>

namespace quillet {

namespace {

// Semicolons count as blank, so "SELECT 1; ;" leaves nothing to run after its first statement. An
// SQL comment does not count as blank and is handed on as remaining text.
bool isBlank(std::string_view sql) {
    for (char c : sql) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') return false;
    }
    return true;
}

// Goes by the type stored in this row, not the column's declared one, because SQLite lets the rows
// of one column differ. NULL falls to the default case.
DatabaseValue columnValue(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER:
            return DatabaseValue(static_cast<std::int64_t>(sqlite3_column_int64(statement, index)));
        case SQLITE_FLOAT:
            return DatabaseValue(sqlite3_column_double(statement, index));
        case SQLITE_TEXT: {
            // The text is fetched before its byte count, since fetching may convert the value to
            // UTF-8 and the count must describe the converted form. Passing the length keeps
            // embedded zero bytes.
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            return DatabaseValue(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index))));
        }
        case SQLITE_BLOB: {
            auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
            // SQLite hands back a null pointer for a zero-length blob; it becomes empty Bytes,
            // which stays distinct from NULL.
            return DatabaseValue(data ? Bytes(data, data + size) : Bytes());
        }
        default:
            return DatabaseValue();
    }
}

// SQLCipher writes its own diagnostics to standard error unless told otherwise; the program
// reports failures itself, through its log. The level is process-wide, so a throwaway
// connection sets it once and the program's connections stay untouched before their key.
void silenceLibraryLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3* scratch = nullptr;
        if (sqlite3_open_v2(":memory:", &scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK) {
            sqlite3_exec(scratch, "PRAGMA cipher_log_level = NONE", nullptr, nullptr, nullptr);
        }
        sqlite3_close_v2(scratch);
    });
}

}  // namespace

// A prepared statement; cached ones are reused while no one else holds them.
class Database::Statement {
public:
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return statement_; }
    // Set by Database::lease and cleared by the lease's destructor. While it is set, a second
    // request for the same text gets a statement of its own instead of disturbing this one's rows.
    bool inUse = false;

private:
    sqlite3_stmt* statement_;
};

// A statement for the length of one execution: reset and unbound afterwards, so that the
// bound values (bound without copying) are never read once the caller's arguments are gone.
struct Database::StatementLease {
    // Points either into the connection's cache or at the statement in owned; null when the SQL
    // held nothing to run.
    Statement* statement = nullptr;
    // Filled only for a statement that did not go into the cache. It is finalized with the lease,
    // after the destructor body has reset it.
    std::unique_ptr<Statement> owned;
    // The text after the leased statement, empty when that is blank. It is a view into the
    // caller's SQL, which must outlive it.
    std::string_view tail;

    StatementLease() = default;
    // Nulling the source's pointer makes its destructor do nothing, so the statement is reset and
    // released once, by the new holder.
    StatementLease(StatementLease&& other) noexcept
        : statement(std::exchange(other.statement, nullptr)), owned(std::move(other.owned)), tail(other.tail) {}
    ~StatementLease() {
        if (statement == nullptr) return;
        sqlite3_reset(statement->get());
        sqlite3_clear_bindings(statement->get());
        statement->inUse = false;
    }
    sqlite3_stmt* get() const { return statement ? statement->get() : nullptr; }
};

Database::Database(const std::string& path) : path_(path) {
    silenceLibraryLogging();
    // NOMUTEX turns off SQLite's locking of the connection, which therefore relies on being used
    // by one thread at a time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    int code = sqlite3_open_v2(path.c_str(), &connection_, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. Its message is copied before
        // the handle is closed, and the close has to happen here because a throwing constructor
        // never reaches the destructor.
        std::string message = connection_ ? sqlite3_errmsg(connection_) : sqlite3_errstr(code);
        sqlite3_close_v2(connection_);
        connection_ = nullptr;
        throw DatabaseError(code, std::move(message));
    }
    sqlite3_extended_result_codes(connection_, 1);
}

Database::~Database() {
    // Cached statements are finalized first: with any left, sqlite3_close_v2 would put off the
    // real close until the last one is gone.
    cache_.clear();
    sqlite3_close_v2(connection_);
}

void Database::usePassphrase(std::string_view passphrase) {
    // Only hands over the key; SQLCipher does not test it against the file here, so a wrong
    // passphrase shows up at the first read of the content.
    int code = sqlite3_key(connection_, passphrase.data(), static_cast<int>(passphrase.size()));
    // The message never names the passphrase.
    if (code != SQLITE_OK) throw DatabaseError(code, "could not set the passphrase");
}

void Database::setBusyTimeout(std::chrono::milliseconds timeout) {
    // SQLite treats zero or less as no waiting: a locked database then fails at once.
    int code = sqlite3_busy_timeout(connection_, static_cast<int>(timeout.count()));
    if (code != SQLITE_OK) fail(code, {});
}

void Database::backup(Database& destination) {
    sqlite3_backup* backup = sqlite3_backup_init(destination.connection_, "main", connection_, "main");
    // A failed start leaves its error on the destination connection.
    if (!backup)
        throw DatabaseError(sqlite3_extended_errcode(destination.connection_), sqlite3_errmsg(destination.connection_));
    const int stepCode = sqlite3_backup_step(backup, -1);
    // Runs even after a failed step, because it frees the backup object and ends its hold on both
    // connections. The step's code is looked at first, as it names the original cause.
    const int finishCode = sqlite3_backup_finish(backup);
    if (stepCode != SQLITE_DONE) throw DatabaseError(stepCode, sqlite3_errstr(stepCode));
    if (finishCode != SQLITE_OK) destination.fail(finishCode, {});
}

namespace {

// A pragma without an argument only reads, though SQLite does not call some of them read-only
// (journal_mode).
bool isPragmaQuery(std::string_view sql) {
    const std::size_t start = sql.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || sql.size() - start < 6) return false;
    std::string head(sql.substr(start, 6));
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return head == "PRAGMA" && sql.find_first_of("=(") == std::string_view::npos;
}

}  // namespace

void Database::refuseIfChanging(sqlite3_stmt* statement, std::string_view sql) const {
    if (!refusingChanges_ || sqlite3_stmt_readonly(statement)) return;
    if (const char* text = sqlite3_sql(statement); text && isPragmaQuery(text)) return;
    throw DatabaseError(SQLITE_READONLY, "attempt to write a readonly database", std::string(sql));
}

// Call it right after the failing SQLite call: the message is that of the connection's latest
// error, and another call could replace it.
void Database::fail(int code, std::string_view sql) const {
    throw DatabaseError(code, sqlite3_errmsg(connection_), std::string(sql));
}

// Finds or prepares the first statement in sql. For "A; B" the key is the whole text and B
// remains, so A is not cached and the tail is " B"; leasing that tail then caches B under " B".
Database::StatementLease Database::lease(std::string_view sql) {
    StatementLease lease;
    std::string key(sql);
    if (auto found = cache_.find(key); found != cache_.end() && !found->second->inUse) {
        // Checked again on a cache hit, since refusal may have been switched on after the
        // statement was prepared. It comes before inUse is set, so a refused statement remains
        // available.
        refuseIfChanging(found->second->get(), sql);
        lease.statement = found->second.get();
        lease.statement->inUse = true;
        return lease;
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int code = sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    if (code != SQLITE_OK) fail(code, sql);
    if (raw == nullptr) {
        lease.tail = {};
        return lease;  // only white space or comments
    }
    // Ownership is taken before the check below, so that a refusal finalizes the statement as it
    // throws.
    auto statement = std::make_unique<Statement>(raw);
    refuseIfChanging(raw, sql);
    statement->inUse = true;
    std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
    // The key is already present when the cached statement is in use, for example when a row
    // callback runs the same query again. The new statement then belongs to the lease alone.
    if (isBlank(rest) && !cache_.contains(key)) {
        // The address is read before the move; it stays valid because the map owns the statement
        // through a pointer and rehashing does not move it.
        lease.statement = statement.get();
        cache_.emplace(std::move(key), std::move(statement));
    } else {
        lease.statement = statement.get();
        lease.owned = std::move(statement);
        lease.tail = isBlank(rest) ? std::string_view() : rest;
    }
    return lease;
}

namespace {

// Binds arguments[first, first + count) to the statement's parameters.
int bindArguments(sqlite3_stmt* statement, const StatementArguments& arguments, std::size_t first, int count) {
    for (int i = 0; i < count; ++i) {
        const DatabaseValue& value = arguments[first + static_cast<std::size_t>(i)];
        // SQLite numbers parameters from 1, while arguments count from 0.
        const int index = i + 1;
        int code = std::visit(
            [&](const auto& v) -> int {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::monostate>) {
                    return sqlite3_bind_null(statement, index);
                } else if constexpr (std::is_same_v<V, std::int64_t>) {
                    return sqlite3_bind_int64(statement, index, v);
                } else if constexpr (std::is_same_v<V, double>) {
                    return sqlite3_bind_double(statement, index, v);
                } else if constexpr (std::is_same_v<V, std::string>) {
                    return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
                } else {
                    // An empty blob is a blob, not NULL: never hand SQLite a null pointer for it.
                    static const std::uint8_t empty = 0;
                    const void* data = v.empty() ? &empty : v.data();
                    return sqlite3_bind_blob64(statement, index, data, v.size(), SQLITE_STATIC);
                }
            },
            value.storage());
        if (code != SQLITE_OK) return code;
    }
    return SQLITE_OK;
}

}  // namespace

void Database::execute(std::string_view sql, const StatementArguments& arguments) {
    std::string_view rest = sql;
    // How many arguments earlier statements have taken. With two parameters in the first statement
    // and one in the second, it goes from 0 to 2 to 3, and three arguments must have been passed.
    std::size_t used = 0;
    while (!rest.empty()) {
        StatementLease current = lease(rest);
        sqlite3_stmt* statement = current.get();
        if (statement == nullptr) break;
        const int count = sqlite3_bind_parameter_count(statement);
        if (used + static_cast<std::size_t>(count) > arguments.size()) {
            throw DatabaseError(SQLITE_MISUSE, "not enough statement arguments", std::string(sql));
        }
        if (int code = bindArguments(statement, arguments, used, count); code != SQLITE_OK) fail(code, sql);
        used += static_cast<std::size_t>(count);
        int code;
        // Rows are discarded, but stepping goes on to the end so that a statement that returns
        // rows also completes.
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        // Reports only the statement that failed, not the whole script.
        if (code != SQLITE_DONE) fail(code, sqlite3_sql(statement));
        rest = current.tail;
    }
    // Known only after the last statement has run, so the earlier effects stand unless the caller
    // rolls them back.
    if (used != arguments.size()) {
        throw DatabaseError(SQLITE_MISUSE, "too many statement arguments", std::string(sql));
    }
}

void Database::forEachRow(std::string_view sql, const StatementArguments& arguments,
                          const std::function<void(const Row&)>& body) {
    // The lease lasts through all callbacks, and its destructor resets the statement even when
    // body throws.
    StatementLease current = lease(sql);
    sqlite3_stmt* statement = current.get();
    if (statement == nullptr) return;
    if (!current.tail.empty()) {
        throw DatabaseError(SQLITE_MISUSE, "a query takes one statement", std::string(sql));
    }
    const int count = sqlite3_bind_parameter_count(statement);
    if (static_cast<std::size_t>(count) != arguments.size()) {
        throw DatabaseError(SQLITE_MISUSE, "wrong number of statement arguments", std::string(sql));
    }
    if (int code = bindArguments(statement, arguments, 0, count); code != SQLITE_OK) fail(code, sql);
    std::shared_ptr<std::vector<std::string>> names;
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        // Names are read after a step, because stepping may prepare the statement anew after a
        // schema change. The rows of one run share a single list instead of copying it.
        if (!names || names->size() != static_cast<std::size_t>(columns)) {
            names = std::make_shared<std::vector<std::string>>();
            for (int i = 0; i < columns; ++i) names->emplace_back(sqlite3_column_name(statement, i));
        }
        std::vector<DatabaseValue> values;
        values.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) values.push_back(columnValue(statement, i));
        body(Row(names, std::move(values)));
    }
    if (code != SQLITE_DONE) fail(code, sql);
}

std::vector<Row> Database::fetchAll(std::string_view sql, const StatementArguments& arguments) {
    std::vector<Row> rows;
    forEachRow(sql, arguments, [&](const Row& row) { rows.push_back(row); });
    return rows;
}

std::optional<Row> Database::fetchOne(std::string_view sql, const StatementArguments& arguments) {
    std::optional<Row> first;
    // There is no early stop: later rows are still stepped through and decoded, so an error in one
    // of them throws even though the first was found. A LIMIT in the SQL avoids the extra work.
    forEachRow(sql, arguments, [&](const Row& row) {
        if (!first) first = row;
    });
    return first;
}

std::int64_t Database::lastInsertedRowID() const { return sqlite3_last_insert_rowid(connection_); }

int Database::changesCount() const { return sqlite3_changes(connection_); }

// SQLite leaves autocommit mode at BEGIN and returns to it at commit or rollback, including a
// rollback it does itself after certain errors.
bool Database::isInsideTransaction() const { return sqlite3_get_autocommit(connection_) == 0; }

// Deferred takes no lock until the first access, immediate claims the write lock at once, and
// exclusive also shuts out readers unless the database is in WAL mode.
void Database::beginTransaction(TransactionKind kind) {
    switch (kind) {
        case TransactionKind::deferred:
            execute("BEGIN DEFERRED TRANSACTION");
            break;
        case TransactionKind::immediate:
            execute("BEGIN IMMEDIATE TRANSACTION");
            break;
        case TransactionKind::exclusive:
            execute("BEGIN EXCLUSIVE TRANSACTION");
            break;
    }
}

// A commit that fails as busy leaves the transaction open, so the caller can try again or roll
// back.
void Database::commit() { execute("COMMIT TRANSACTION"); }

void Database::rollback() noexcept {
    // SQLite may already have rolled back by itself after an error; another ROLLBACK would then
    // fail.
    if (!isInsideTransaction()) return;
    // Not through the cache: a rollback must work even while statements are leased.
    sqlite3_exec(connection_, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
}

bool Database::tableExists(std::string_view table) {
    // Views do not count, and the name must match in case.
    return fetchOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table}).has_value();
}

std::vector<std::string> Database::columnNames(std::string_view table) {
    std::vector<std::string> names;
    forEachRow("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table},
               [&](const Row& row) { names.push_back(row.get<std::string>("name")); });
    return names;
}

std::vector<std::string> Database::indexNames(std::string_view table) {
    std::vector<std::string> names;
    // Includes the indexes SQLite creates itself for UNIQUE and PRIMARY KEY constraints.
    forEachRow("SELECT name FROM pragma_index_list(?) ORDER BY name", {table},
               [&](const Row& row) { names.push_back(row.get<std::string>("name")); });
    return names;
}

std::string Database::quoteIdentifier(std::string_view identifier) {
    std::string quoted = "\"";
    for (char c : identifier) {
        // For example, a"b becomes "a""b", so an inner quote cannot end the identifier early.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace quillet
