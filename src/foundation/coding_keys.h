// A coding-key table: the cases of a key enumeration paired with their texts, in case order.
// It is the one place where a record or an encodable value spells its key names; the count,
// the list of every key and the lookups both ways come from it. The pair-table form of the
// raw-value tables in preferences/user_defaults_object_type.h:
//
//   enum class CodingKeys { id, overrides, updatedAt };
//   static constexpr auto codingKeys = codingKeyTable<CodingKeys>(
//       {{CodingKeys::id, "id"}, {CodingKeys::overrides, "overrides"}, {CodingKeys::updatedAt, "updatedAt"}});
//
// The table is checked as it is made, at compile time: entry i is the case whose value is i,
// and no two texts are equal. Keys exist only as texts; there is no key for an integer.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quillet {

namespace detail {
// Never defined: a table that breaks a rule calls these while it is made, which stops the
// compilation with the function's name as the message.
void codingKeyTableEntriesAreNotInCaseOrder();
void codingKeyTableHasTwoEqualTexts();
void codingKeyTableHasAnEmptyText();
}  // namespace detail

template <class Key, std::size_t N>
class CodingKeyTable {
    static_assert(std::is_enum_v<Key>, "coding keys are an enumeration");

public:
    using Entry = std::pair<Key, std::string_view>;

    consteval explicit CodingKeyTable(const Entry (&entries)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            if (static_cast<std::size_t>(entries[i].first) != i) detail::codingKeyTableEntriesAreNotInCaseOrder();
            if (entries[i].second.empty()) detail::codingKeyTableHasAnEmptyText();
            for (std::size_t j = 0; j < i; ++j) {
                if (entries[j].second == entries[i].second) detail::codingKeyTableHasTwoEqualTexts();
            }
            keys_[i] = entries[i].first;
            texts_[i] = entries[i].second;
        }
    }

    static constexpr std::size_t size() { return N; }

    constexpr std::string_view stringValue(Key key) const { return texts_[static_cast<std::size_t>(key)]; }

    // Exactly one of the texts, compared case-sensitively; none for anything else.
    constexpr std::optional<Key> key(std::string_view text) const {
        for (std::size_t i = 0; i < N; ++i) {
            if (texts_[i] == text) return keys_[i];
        }
        return std::nullopt;
    }

    // Every key, in case order.
    constexpr const std::array<Key, N>& allKeys() const { return keys_; }

private:
    std::array<Key, N> keys_{};
    std::array<std::string_view, N> texts_{};
};

// Makes a table of the key enumeration's cases; the count comes from the entries.
template <class Key, std::size_t N>
consteval CodingKeyTable<Key, N> codingKeyTable(const std::pair<Key, std::string_view> (&entries)[N]) {
    return CodingKeyTable<Key, N>(entries);
}

}  // namespace quillet
