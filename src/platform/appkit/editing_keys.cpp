/*
 * Works out where a caret lands or which bytes go, and leaves the caller to change its text and
 * selection.
 */
#include "platform/appkit/editing_keys.h"

#include <algorithm>

#include "foundation/text/unicode.h"

namespace quillet::editing_keys {

bool isTypedText(const std::optional<std::string>& characters) {
    if (!characters || characters->empty()) return false;
    for (const unicode::Scalar scalar : unicode::scalars(*characters)) {
        // U+F700 to U+F8FF is the range AppKit uses for arrows and other function keys; one such
        // scalar rejects the whole string.
        if (scalar < 0x20 || (scalar >= 0x7F && scalar < 0xA0) || (scalar >= 0xF700 && scalar <= 0xF8FF)) return false;
    }
    return true;
}

std::size_t horizontalTarget(const std::string& text, std::size_t anchor, std::size_t caret, bool forward,
                             bool extend) {
    if (!extend && anchor != caret) return forward ? std::max(anchor, caret) : std::min(anchor, caret);
    if (!forward) return unicode::previousGraphemeBoundary(text, caret);
    // In "aé", with a precomposed é, a caret at byte 1 moves to 3, since é takes two bytes.
    return caret < text.size() ? unicode::nextGraphemeBoundary(text, caret) : caret;
}

Removal deletion(const std::string& text, std::size_t anchor, std::size_t caret, bool forward) {
    if (anchor != caret) return Removal{std::min(anchor, caret), std::max(anchor, caret)};
    if (!forward) return Removal{unicode::previousGraphemeBoundary(text, caret), caret};
    return Removal{caret, caret < text.size() ? unicode::nextGraphemeBoundary(text, caret) : caret};
}

}  // namespace quillet::editing_keys
