// decodedJSON: a value that a component keeps in the preference store as JSON bytes, decoded
// into its own type through nlohmann-json's from_json. Missing or undecodable gives none.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/bytes.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace detail {
// The stored bytes parsed as one JSON document; none when they are not JSON.
std::optional<nlohmann::json> parseStoredJSON(const Bytes& bytes);
}  // namespace detail

// Nothing is logged and the stored bytes are left as they are when decoding fails.
template <class T>
std::optional<T> decodedJSON(const PreferencesHolder& preferences, std::string_view key) {
    const std::optional<Bytes> bytes = preferences.storedData(key);
    if (!bytes) return std::nullopt;
    const std::optional<nlohmann::json> json = detail::parseStoredJSON(*bytes);
    if (!json) return std::nullopt;
    try {
        return json->template get<T>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// A list of records kept as one JSON array: none when nothing is stored, and none when the
// bytes are no array or any element fails to decode (the whole list is then unreadable).
template <class T>
std::optional<std::vector<T>> loadStoredJSONArray(std::string_view key, const PreferencesHolder& preferences) {
    return decodedJSON<std::vector<T>>(preferences, key);
}

}  // namespace quillet
