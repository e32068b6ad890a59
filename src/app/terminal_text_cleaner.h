// Start-up's wiring of the typing history's terminal cleaner: records captured in terminals
// lose their key-hint lines while the setting is on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// The cleaner's answer: the cleaned text for a terminal with the setting on, else none.
std::optional<std::string> cleanedTerminalText(std::string_view bundleIdentifier, std::string_view text);

void installTerminalTextCleaner();

}  // namespace quillet
