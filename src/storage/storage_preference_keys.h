// The user-defaults keys of the storage settings. Stored settings are found by their key, so
// a key never changes once it has shipped.
#pragma once

#include <string_view>

namespace quillet {

struct StoragePreferenceKeys {
    // Optional text: the folder that holds the database file instead of Application Support.
    static constexpr std::string_view databaseFolder = "DatabaseManager_databaseFolder";
};

}  // namespace quillet
