// KeyboardLayoutCharacters: what a key types in the keyboard layouts, read through the text
// input sources, for the shortcuts and their listener.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace quillet::KeyboardLayoutCharacters {

// What the key (0 to 65535) types in the current layout, without dead-key processing.
std::optional<std::string> character(int keyCode, bool shift);
// What the key types without Shift in each enabled keyboard layout; none when none is listed.
std::optional<std::set<std::string>> inEnabledLayouts(int keyCode);

}  // namespace quillet::KeyboardLayoutCharacters
