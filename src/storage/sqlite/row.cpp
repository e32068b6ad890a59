/*
 * Finds a row's value by column name with a linear scan over names and values, which correspond by
 * index. The name list is held through a shared pointer, so copies of a row share it, and it must
 * have at least as many entries as there are values.
 */
#include "storage/sqlite/row.h"

#include <utility>

namespace quillet {

namespace {

// Folds only A to Z, independent of the locale: "Number" matches "number", but accented letters
// must match byte for byte.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

Row::Row(std::shared_ptr<const std::vector<std::string>> columnNames, std::vector<DatabaseValue> values)
    : columnNames_(std::move(columnNames)), values_(std::move(values)) {}

const DatabaseValue* Row::find(std::string_view name) const {
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (equalsIgnoringAsciiCase((*columnNames_)[i], name)) return &values_[i];
    }
    return nullptr;
}

}  // namespace quillet
