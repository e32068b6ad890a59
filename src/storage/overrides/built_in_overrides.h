// What the import of earlier settings needs of the built-in entries: for each setting, the
// bundle identifiers or entry keys whose earlier list items the built-in entries already cover.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace quillet {

// Empty for settings the built-in entries do not set.
const std::set<std::string, std::less<>>& legacyImportDefaults(std::string_view settingName);

}  // namespace quillet
