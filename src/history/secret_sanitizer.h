// SecretSanitizer: takes credentials out of text read from other applications' fields before
// it reaches the typing history. Secret-looking assignment values and private-key blocks are
// replaced by "[redacted]"; a text that still holds a known token form is refused whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct UserInputRecord;

struct SecretSanitizer {
    SecretSanitizer() = delete;

    // The text unchanged when nothing secret-like is in it, else the rewritten text; none when
    // a known token form survives the rewriting. Any thread.
    static std::optional<std::string> redactSecrets(std::string_view text);

    // Passes textUpToCursor, textAfterCursor, selectedText and screenshotText, in that order,
    // through redactSecrets, each result stored back. Stops at the first refusal and returns
    // false: the fields before it keep their rewritten text, the later ones are untouched.
    static bool sanitizeSecrets(UserInputRecord& record);
};

}  // namespace quillet
