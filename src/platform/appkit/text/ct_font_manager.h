// CTFontManagerRegisterFontURLs: makes font files available to this process by name.
#pragma once

#include <filesystem>
#include <vector>

namespace quillet {

enum class CTFontManagerScope { none = 0, process = 1, persistent = 2, session = 3 };

// Registers every file that reads as a font, for this process only (other scopes are taken as
// the process's: nothing outlives it). True when every file registered.
bool CTFontManagerRegisterFontURLs(const std::vector<std::filesystem::path>& fontURLs,
                                   CTFontManagerScope scope = CTFontManagerScope::process, bool enabled = true);

}  // namespace quillet
