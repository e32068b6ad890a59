// Two small tests of text around the caret: whether the caret ends its line, and whether
// terminal text holds box-drawing characters. Both run on every read of a field.
#include <bitset>
#include <memory>

#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

// The Basic Multilingual Plane's members of the whitespace-and-newline set, with the largest
// of them as a quick bound before the lookup.
struct HorizontalSpaceSet {
    std::bitset<0x10000> members;
    char32_t largest = 0;
};

const HorizontalSpaceSet& horizontalSpace() {
    static const std::unique_ptr<const HorizontalSpaceSet> set = [] {
        auto s = std::make_unique<HorizontalSpaceSet>();
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            if (!unicode::isWhitespaceOrNewline(c)) continue;
            s->members.set(c);
            s->largest = c;
        }
        return s;
    }();
    return *set;
}

bool isHorizontalSpace(char32_t c) {
    const HorizontalSpaceSet& set = horizontalSpace();
    return c <= set.largest && set.members.test(c);
}

constexpr char32_t kFirstBoxDrawing = 0x2500;
constexpr char32_t kLastBlockElement = 0x259F;

}  // namespace

bool CursorAttributes::computeIsAtEndOfLine(std::string_view text, std::string_view bundleIdentifier) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t next = unicode::nextGraphemeBoundary(text, offset);
        const unicode::DecodedScalar first = unicode::decodeScalar(text, offset);
        const bool singleScalar = offset + first.length >= next;
        const char32_t c = first.value;
        const bool skipped = singleScalar && !unicode::isLineBreak(c) &&
                             (c == U'\t' || c == U' ' || (!(c >= 0x21 && c <= 0x7E) && isHorizontalSpace(c)));
        if (skipped) {
            offset = next;
            continue;
        }
        // The character that ended the walk; a cluster of several scalars by its first.
        if (unicode::isLineBreak(c)) return true;
        const char16_t firstUnit = static_cast<char16_t>(c <= 0xFFFF ? c : 0xD7C0 + (c >> 10));  // a lead surrogate
        if (invisibleCodeUnits().contains(firstUnit)) return true;
        return terminalBundleIdentifiers().contains(std::string(bundleIdentifier)) && text.starts_with("    ");
    }
    return true;
}

bool containsBoxDrawing(std::string_view substring) {
    for (const char32_t c : unicode::scalars(substring)) {
        if (c >= kFirstBoxDrawing && c <= kLastBlockElement) return true;
    }
    return false;
}

}  // namespace quillet
