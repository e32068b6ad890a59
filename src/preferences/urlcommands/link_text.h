// The texts a link brings, as the link commands check and show them. Names (preference keys,
// override entries and settings) never hold a control character; a value is shown with its
// control characters written as escapes, so that an alert reads as the program wrote it
// whatever the link held.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::LinkText {

// Characters that would change how an alert reads (a line break adds lines, NUL hides what
// follows, ESC starts a terminal sequence): C0 and C1 controls, DEL and the line and paragraph
// separators.
bool isControlCharacter(char32_t c);

// Why a text cannot be a name, for the alert that refuses it: "holds a control character, such
// as a line break" or "is not UTF-8 text"; none for well-formed UTF-8 without a control.
std::optional<std::string_view> nameProblem(std::string_view text);

// The text with ill-formed UTF-8 repaired and each control written as an escape ("\n", "\t",
// "\0", else "\u{1B}"), so that it reads as one value.
std::string escapedForAlert(std::string_view text);

}  // namespace quillet::LinkText
