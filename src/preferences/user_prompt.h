// The person's custom instructions, as every reader that uses them takes them: trimmed of white
// space at both ends, and absent when nothing is left. Writing stores the trimmed text once, or
// removes the value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "preferences/preferences_holder.h"

namespace quillet {

// The stored instructions, trimmed; none when absent, not text, or only white space.
std::optional<std::string> userPrompt(const PreferencesHolder& preferences);

// Stores the text trimmed; none, or text of only white space, removes the value.
PreferencesHolder::WriteProblem setUserPrompt(const PreferencesHolder& preferences,
                                              std::optional<std::string_view> text);

}  // namespace quillet
