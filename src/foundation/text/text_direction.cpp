/*
 * Classifies scalars as right-to-left, left-to-right or neutral and looks for the first strong
 * one, backwards from the end of a text or forwards from its start. Both scans share the
 * classifier and the window, and neutral scalars such as digits and spaces use up the window
 * without deciding anything.
 */
#include "foundation/text/text_direction.h"

namespace quillet {

namespace {

constexpr int kWindow = 64;

enum class Strong { none, leftToRight, rightToLeft };

Strong strongDirection(unicode::Scalar c) {
    // Asked first because Hebrew and Arabic letters are alphabetic too and would otherwise pass
    // the left-to-right test below.
    if (isRightToLeft(c)) return Strong::rightToLeft;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0x200E) return Strong::leftToRight;
    if (c >= 0x80 && unicode::isAlphabetic(c)) return Strong::leftToRight;
    return Strong::none;
}

}  // namespace

bool isRightToLeft(unicode::Scalar c) {
    if (c >= 0x0590 && c <= 0x05FF) return true;
    // The range starts at U+0606, so U+0600 to U+0605 stay neutral.
    if (c >= 0x0606 && c <= 0x08FF) {
        // Arabic-block digits, separators and marks that carry no direction of their own.
        if (c == 0x0609 || c == 0x060A || c == 0x060C || (c >= 0x0660 && c <= 0x066C) || c == 0x06DD ||
            (c >= 0x06F0 && c <= 0x06F9) || c == 0x0890 || c == 0x0891 || c == 0x08E2) {
            return false;
        }
        return true;
    }
    if (c == 0x200F) return true;
    if (c >= 0xFB1D && c <= 0xFDFF) return true;
    if (c >= 0xFE70 && c <= 0xFEFC) return true;
    if (c >= 0x10800 && c <= 0x10FFF) return true;
    if (c >= 0x1E800 && c <= 0x1EEFF) return true;
    return false;
}

TrailingDirection trailingDirection(std::string_view text) {
    TrailingDirection result;
    Strong seen = Strong::none;
    std::size_t offset = text.size();
    for (int examined = 0; examined < kWindow && offset > 0; ++examined) {
        const unicode::DecodedScalar c = unicode::decodeScalarBefore(text, offset);
        offset -= c.length;
        const Strong direction = strongDirection(c.value);
        if (direction == Strong::none) continue;
        // Going backwards, the first strong scalar met is the last one in the text, so it alone
        // sets endsRightToLeft.
        if (seen == Strong::none) {
            seen = direction;
            result.endsRightToLeft = direction == Strong::rightToLeft;
        } else if (direction != seen) {
            // One scalar of the other direction settles `mixed`, so the rest of the window need
            // not be read.
            result.mixed = true;
            break;
        }
    }
    return result;
}

bool beginsRightToLeft(std::string_view text) {
    std::size_t offset = 0;
    for (int examined = 0; examined < kWindow && offset < text.size(); ++examined) {
        const unicode::DecodedScalar c = unicode::decodeScalarFast(text, offset);
        offset += c.length;
        const Strong direction = strongDirection(c.value);
        if (direction != Strong::none) return direction == Strong::rightToLeft;
    }
    return false;
}

}  // namespace quillet
