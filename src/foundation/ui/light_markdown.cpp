/*
 * Turns light inline markup into attributed text by running one regular expression pass per kind
 * of span over a single mutable string. Each pass finds the first match, styles a copy of its
 * inner text, puts that in place of the whole match and searches again. The passes depend on their
 * order: links, strong, medium, then italic, which reads the fonts that the earlier ones set. All
 * ranges are in UTF-16 units and hold only until the next replacement.
 */
#include "foundation/ui/light_markdown.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/text/unicode.h"
#include "foundation/ui/appearance.h"

namespace quillet {

namespace {

// The values index the pattern table, so their order must match the sources below; kPatternCount
// gives its size.
enum Pattern { kLink, kStrong, kMedium, kItalic, kPatternCount };

const icu::RegexPattern& pattern(Pattern which) {
    static const std::array<std::unique_ptr<icu::RegexPattern>, kPatternCount> compiled = [] {
        // Each inner class excludes its own closing marker and needs at least one character, so
        // "****" stays as typed. Markers also match inside words: in snake_case_name the middle
        // part turns italic.
        static constexpr const char16_t* sources[kPatternCount] = {
            u"\\[([^]]+)\\]\\(([^)]+)\\)",
            u"\\*\\*([^*]+)\\*\\*",
            u"\\*([^*]+)\\*",
            u"_([^_]+)_",
        };
        std::array<std::unique_ptr<icu::RegexPattern>, kPatternCount> out;
        for (int i = 0; i < kPatternCount; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            out[i].reset(icu::RegexPattern::compile(icu::UnicodeString(sources[i]), 0, status));
            // Fixed patterns: one that does not compile is a broken build.
            if (U_FAILURE(status) || !out[i]) std::abort();
        }
        return out;
    }();
    return *compiled[which];
}

// Ranges into the text as it was searched. Only links have a second group, the target; for the
// others group2 is empty.
struct Match {
    NSRange whole;
    NSRange group1;
    NSRange group2;
};

// The first match in the whole current text, in UTF-16 units.
std::optional<Match> firstMatch(Pattern which, const NSAttributedString& text) {
    const std::u16string& units = text.utf16();
    // The subject aliases the text's own buffer without copying, so the text must not change while
    // the matcher is in use.
    const icu::UnicodeString subject(false, units.data(), static_cast<int32_t>(units.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern(which).matcher(subject, status));
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    const auto range = [&](int group) {
        UErrorCode s = U_ZERO_ERROR;
        const int32_t start = matcher->start(group, s);
        const int32_t end = matcher->end(group, s);
        // ICU reports a start of -1 for a group that took no part in the match.
        if (U_FAILURE(s) || start < 0) return NSRange{0, 0};
        return NSRange{start, end - start};
    };
    return Match{range(0), range(1), which == kLink ? range(2) : NSRange{0, 0}};
}

// Replaces each match, first to last, with its span as `style` leaves it; every replacement
// drops the markers, so the pass ends.
void pass(Pattern which, NSMutableAttributedString& text,
          const std::function<void(NSMutableAttributedString& span, const Match&)>& style) {
    // Searches from the start each time, because a replacement shifts every later offset.
    while (const auto match = firstMatch(which, text)) {
        NSMutableAttributedString span = text.attributedSubstring(match->group1);
        // The style runs before the replacement, so it can still read other parts of the match,
        // such as a link's target, from the unchanged text.
        style(span, *match);
        text.replaceCharacters(match->whole, span);
    }
}

NSRange whole(const NSAttributedString& text) { return NSRange{0, text.length()}; }

NSFont italicForm(const NSFont& font) { return NSFontManager::shared().convert(font, NSFontManager::NSItalicFontMask); }

}  // namespace

NSMutableAttributedString fromLightMarkdown(const NSAttributedString::Attributes& baseAttributes,
                                            std::string_view text) {
    NSMutableAttributedString result(std::string(text), baseAttributes);

    // Links go first so that their targets are gone before the other passes: in [a](x_y_z) the
    // italic pass would otherwise take _y_ as a span.
    pass(kLink, result, [&](NSMutableAttributedString& span, const Match& match) {
        const std::string target = unicode::fromUtf16(result.substringWithRange(match.group2));
        span.addAttribute(NSAttributedString::NSForegroundColorAttributeName, Appearance::colors::link(), whole(span));
        span.addAttribute(NSAttributedString::NSLinkAttributeName, target, whole(span));
        // An underline drawn for the link stays invisible.
        span.addAttribute(NSAttributedString::NSUnderlineColorAttributeName, NSColor::clearColor(), whole(span));
    });

    const auto fontEntry = baseAttributes.find(NSAttributedString::NSFontAttributeName);
    // The type check also guards the std::get below, which throws if the entry holds something
    // else.
    if (fontEntry == baseAttributes.end() || !std::holds_alternative<NSFont>(fontEntry->second)) return result;
    const NSFont& base = std::get<NSFont>(fontEntry->second);
    // Only the point size comes from the base font; strong and medium spans use the system face
    // with monospaced digits.
    const NSFont strong = NSFont::monospacedDigitSystemFont(base.pointSize(), NSFont::Weight::bold());
    const NSFont medium = NSFont::monospacedDigitSystemFont(base.pointSize(), NSFont::Weight::medium());

    // Must precede the medium pass, whose pattern would match *b* inside **b** and use up the
    // markers one pair at a time.
    pass(kStrong, result, [&](NSMutableAttributedString& span, const Match&) {
        span.addAttribute(NSAttributedString::NSFontAttributeName, strong, whole(span));
    });
    pass(kMedium, result, [&](NSMutableAttributedString& span, const Match&) {
        span.addAttribute(NSAttributedString::NSFontAttributeName, medium, whole(span));
    });
    // Italic is applied per font run, so weights set earlier survive: in "_a **b**_" the a gets
    // the italic base font and the b the italic strong one.
    pass(kItalic, result, [&](NSMutableAttributedString& span, const Match&) {
        // New fonts are gathered first and applied afterwards, so the attributes do not change
        // while they are being enumerated.
        std::vector<std::pair<NSRange, NSFont>> fonts;
        span.enumerateAttribute(NSAttributedString::NSFontAttributeName, whole(span),
                                [&](const NSAttributedString::Value* value, NSRange range, bool&) {
                                    if (!value || !std::holds_alternative<NSFont>(*value)) return;
                                    const NSFont& font = std::get<NSFont>(*value);
                                    // Any run with the bold trait takes the italic of strong,
                                    // including one whose base font was already bold.
                                    if (font.fontDescriptor().symbolicTraits() & NSFontDescriptor::boldTrait) {
                                        fonts.emplace_back(range, italicForm(strong));
                                    } else if (font == medium) {
                                        fonts.emplace_back(range, italicForm(medium));
                                    } else {
                                        fonts.emplace_back(range, italicForm(base));
                                    }
                                });
        for (const auto& [range, font] : fonts) span.addAttribute(NSAttributedString::NSFontAttributeName, font, range);
    });
    return result;
}

}  // namespace quillet
