/*
 * Checks names scalar by scalar and escapes values, both through the unicode helpers.
 */
#include "preferences/urlcommands/link_text.h"

#include "foundation/text/unicode.h"

namespace quillet::LinkText {

bool isControlCharacter(char32_t c) { return unicode::isControlCharacter(c); }

std::optional<std::string_view> nameProblem(std::string_view text) {
    // Tested first, so ill-formed text gets this answer even when it holds a control character
    // too.
    if (!unicode::isValidUtf8(text)) return "is not UTF-8 text";
    for (unicode::Scalar c : unicode::scalars(text)) {
        if (isControlCharacter(c)) return "holds a control character, such as a line break";
    }
    return std::nullopt;
}

std::string escapedForAlert(std::string_view text) { return unicode::escapingControls(text); }

}  // namespace quillet::LinkText
