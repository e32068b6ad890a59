/*
 * Builds the SQL text of the record operations and the argument lists that go with it. Text and
 * arguments come from separate functions that walk the same container entries, so insert pairs
 * with insertArguments and update with updateArguments, for the same container and key. A change
 * of order in one function needs the same change in its partner, or values land in the wrong
 * columns. Identifiers are quoted into the text, while values appear there only as placeholders.
 */
#include "storage/sqlite/record.h"

#include <variant>

namespace quillet {

// Names must match exactly, case included, unlike in Row::find. Null means the column was not set;
// a column set to NULL still gives a pointer. The pointer leads into the entries, so a later set
// may invalidate it.
const DatabaseValue* PersistenceContainer::find(std::string_view column) const {
    for (const auto& [name, value] : entries_) {
        if (name == column) return &value;
    }
    return nullptr;
}

namespace record_sql {

namespace {

// The words after INSERT or UPDATE, a trailing space included.
std::string_view conflictClause(ConflictResolution conflict) {
    switch (conflict) {
        case ConflictResolution::abort:
            return "";
        case ConflictResolution::rollback:
            return "OR ROLLBACK ";
        case ConflictResolution::fail:
            return "OR FAIL ";
        case ConflictResolution::ignore:
            return "OR IGNORE ";
        case ConflictResolution::replace:
            return "OR REPLACE ";
    }
    // Reached only for a value outside the enumeration, which then acts like abort.
    return "";
}

}  // namespace

std::string insert(std::string_view table, const PersistenceContainer& container, ConflictResolution conflict) {
    std::string columns, placeholders;
    for (const auto& [name, value] : container.entries()) {
        if (!columns.empty()) {
            columns += ", ";
            placeholders += ", ";
        }
        columns += Database::quoteIdentifier(name);
        placeholders += '?';
    }
    return "INSERT " + std::string(conflictClause(conflict)) + "INTO " + Database::quoteIdentifier(table) + " (" +
           columns + ") VALUES (" + placeholders + ")";
}

std::string update(std::string_view table, std::string_view key, const PersistenceContainer& container,
                   ConflictResolution conflict) {
    std::string assignments;
    for (const auto& [name, value] : container.entries()) {
        if (name == key) continue;
        // Tests the text built so far and not the position, because the skipped key may be the
        // first entry.
        if (!assignments.empty()) assignments += ", ";
        assignments += Database::quoteIdentifier(name) + " = ?";
    }
    return "UPDATE " + std::string(conflictClause(conflict)) + Database::quoteIdentifier(table) + " SET " +
           assignments + " WHERE " + Database::quoteIdentifier(key) + " = ?";
}

std::string selectByKey(std::string_view table, std::string_view key) {
    return "SELECT * FROM " + Database::quoteIdentifier(table) + " WHERE " + Database::quoteIdentifier(key) + " = ?";
}

std::string deleteByKey(std::string_view table, std::string_view key) {
    return "DELETE FROM " + Database::quoteIdentifier(table) + " WHERE " + Database::quoteIdentifier(key) + " = ?";
}

StatementArguments insertArguments(const PersistenceContainer& container) {
    StatementArguments arguments;
    arguments.reserve(container.entries().size());
    for (const auto& [name, value] : container.entries()) arguments.push_back(value);
    return arguments;
}

// Puts the key's value last, wherever it stands in the container, to match the WHERE placeholder
// of update. With key "id", the entries id = "a", text = "first" give the arguments "first", "a".
StatementArguments updateArguments(std::string_view key, const PersistenceContainer& container) {
    StatementArguments arguments;
    arguments.reserve(container.entries().size());
    const DatabaseValue* keyValue = nullptr;
    for (const auto& [name, value] : container.entries()) {
        if (name == key) {
            keyValue = &value;
        } else {
            arguments.push_back(value);
        }
    }
    // Without a key entry NULL is bound, which keeps the argument count right. A comparison with
    // NULL is never true in SQL, so the UPDATE then matches no row.
    arguments.push_back(keyValue ? *keyValue : DatabaseValue());
    return arguments;
}

// Gives readable text for the message of RecordNotFoundError; the content of a blob is not shown.
std::string describeKey(const DatabaseValue& key) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return "NULL";
            } else if constexpr (std::is_same_v<V, std::int64_t> || std::is_same_v<V, double>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                return v;
            } else {
                return "<blob>";
            }
        },
        key.storage());
}

}  // namespace record_sql

}  // namespace quillet
