// One result row: the values of a query's columns, looked up by position or by name (names
// compare case-insensitively, as SQLite's do).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite/database_error.h"
#include "storage/sqlite/database_value.h"

namespace quillet {

class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> columnNames, std::vector<DatabaseValue> values);

    std::size_t size() const { return values_.size(); }
    const std::string& columnName(std::size_t index) const { return (*columnNames_)[index]; }
    const DatabaseValue& value(std::size_t index) const { return values_[index]; }

    bool hasColumn(std::string_view name) const { return find(name) != nullptr; }
    // The value of the first column of that name, or null when the row has none.
    const DatabaseValue* find(std::string_view name) const;

    // The column's value; throws RowDecodingError when it is missing, NULL or of another type.
    template <class T>
    T get(std::string_view column) const {
        const DatabaseValue* value = find(column);
        if (value == nullptr) throw RowDecodingError("missing column " + std::string(column));
        if (value->isNull()) throw RowDecodingError("NULL in column " + std::string(column));
        return convert<T>(*value, column);
    }

    // None when the column is missing or NULL; throws RowDecodingError for a value of another type.
    template <class T>
    std::optional<T> getOptional(std::string_view column) const {
        const DatabaseValue* value = find(column);
        if (value == nullptr || value->isNull()) return std::nullopt;
        return convert<T>(*value, column);
    }

private:
    template <class T>
    static T convert(const DatabaseValue& value, std::string_view column) {
        auto converted = DatabaseValueConvertible<T>::fromDatabaseValue(value);
        if (!converted) throw RowDecodingError("unexpected value type in column " + std::string(column));
        return std::move(*converted);
    }

    std::shared_ptr<const std::vector<std::string>> columnNames_;
    std::vector<DatabaseValue> values_;
};

}  // namespace quillet
