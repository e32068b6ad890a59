// The program's bundle identifier. The standard defaults domain, the program's folders under
// the standard directories, the system log's subsystem, its queue labels and its secret-store
// services are named from it.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

inline constexpr const char* kBundleIdentifier = "app.quillet.Quillet";

// The bundle identifier followed by `suffix` (".database", ".log-file-tee").
inline std::string bundleScopedName(std::string_view suffix) { return std::string(kBundleIdentifier).append(suffix); }

}  // namespace quillet
