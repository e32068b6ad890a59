/*
 * Turns light inline markup into styled text by rewriting it in passes. Escapes are resolved
 * first, into two strings kept in step: the text as shown, and a copy for the patterns in which
 * escaped characters are masked. Links, strong, medium and italic spans are then replaced in that
 * order. Strong has to take the double asterisks before medium looks for single ones, and italic
 * comes last because it slants the fonts the earlier passes set. Escaping goes the other way and
 * shares the list of marker characters.
 */
#include "ui/light_markdown.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/text/unicode.h"
#include "ui/appearance.h"

namespace quillet {

namespace {

// The values index the compiled patterns, so the sources below keep this order and kPatternCount
// stays last.
enum Pattern { kLink, kStrong, kMedium, kItalic, kPatternCount };

const icu::RegexPattern& pattern(Pattern which) {
    static const std::array<std::unique_ptr<icu::RegexPattern>, kPatternCount> compiled = [] {
        // Each group leaves out its closing marker, so a span ends at the first one and cannot be
        // empty: "[](x)" is no link, and "**a*b**" is no strong span.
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

// Ranges in UTF-16 units, valid in both strings of a Markup. Only links have a second group, the
// target.
struct Match {
    NSRange whole;
    NSRange group1;
    NSRange group2;
};

constexpr std::string_view kMarkerCharacters = "\\*_[]()";

bool isMarkerCharacter(char16_t unit) {
    // The range check comes before the cast, which would keep only the low byte: U+012A would turn
    // into 0x2A, the asterisk.
    return unit < 0x80 && kMarkerCharacters.find(static_cast<char>(unit)) != std::string_view::npos;
}

// What the patterns see beside the text as shown: the same units, but an escaped character is
// a unit no pattern takes as a marker, so it stays as it is through every pass.
constexpr char16_t kLiteral = u'\uE000';

// Both strings have the same length at each step, so a range matched in the pattern also cuts the
// text. A change to one has to be made to the other.
struct Markup {
    NSMutableAttributedString text;
    std::u16string pattern;
};

// The text with each escaping backslash removed.
Markup unescaped(const NSAttributedString::Attributes& baseAttributes, std::string_view text) {
    const std::u16string units = unicode::toUtf16(text);
    std::u16string shown;
    std::u16string pattern;
    shown.reserve(units.size());
    pattern.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Stepping past the escaped character keeps an escaped backslash from escaping in turn:
        // two backslashes and "_a_" show one backslash and an italic a. A backslash at the end, or
        // before another character, stays as typed.
        if (units[i] == u'\\' && i + 1 < units.size() && isMarkerCharacter(units[i + 1])) {
            ++i;
            shown += units[i];
            pattern += kLiteral;
            continue;
        }
        shown += units[i];
        pattern += units[i];
    }
    return Markup{NSMutableAttributedString(unicode::fromUtf16(shown), baseAttributes), std::move(pattern)};
}

// The first match in the whole current text, in UTF-16 units.
std::optional<Match> firstMatch(Pattern which, const std::u16string& units) {
    // Borrows the units without a copy, and the matcher in turn refers to the subject, so both
    // must outlive the matcher.
    const icu::UnicodeString subject(false, units.data(), static_cast<int32_t>(units.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern(which).matcher(subject, status));
    // A failure inside ICU counts as no match: the pass ends and the remaining markers stay in the
    // text.
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    const auto range = [&](int group) {
        UErrorCode s = U_ZERO_ERROR;
        const int32_t start = matcher->start(group, s);
        const int32_t end = matcher->end(group, s);
        if (U_FAILURE(s) || start < 0) return NSRange{0, 0};
        return NSRange{start, end - start};
    };
    return Match{range(0), range(1), which == kLink ? range(2) : NSRange{0, 0}};
}

// Replaces each match, first to last, with its span as `style` leaves it; every replacement
// drops the markers, so the pass ends.
void pass(Pattern which, Markup& markup,
          const std::function<void(NSMutableAttributedString& span, const Match&)>& style) {
    // Searches from the start each time, since a replacement moves what follows and can form a new
    // match. In the medium pass "**a*b**" first loses the asterisks around a, giving "*ab**", and
    // then those around ab, giving "ab*".
    while (const auto match = firstMatch(which, markup.pattern)) {
        NSMutableAttributedString span = markup.text.attributedSubstring(match->group1);
        // Before the replacement, because the ranges refer to the text as it still is; the link
        // style reads its target there.
        style(span, *match);
        markup.text.replaceCharacters(match->whole, span);
        const auto at = [](std::int64_t n) { return static_cast<std::size_t>(n); };
        // Takes the span from the pattern string itself, so masked characters stay masked for
        // later passes.
        markup.pattern.replace(at(match->whole.location), at(match->whole.length),
                               markup.pattern.substr(at(match->group1.location), at(match->group1.length)));
    }
}

NSRange whole(const NSAttributedString& text) { return NSRange{0, text.length()}; }

NSFont italicForm(const NSFont& font) { return NSFontManager::shared().convert(font, NSFontManager::NSItalicFontMask); }

}  // namespace

NSMutableAttributedString fromLightMarkdown(const NSAttributedString::Attributes& baseAttributes,
                                            std::string_view text) {
    Markup markup = unescaped(baseAttributes, text);

    // The target leaves the text here, so later passes cannot take an underscore in it for a
    // marker. Markers in the link's own text stay and are styled later.
    pass(kLink, markup, [&](NSMutableAttributedString& span, const Match& match) {
        const std::string target = unicode::fromUtf16(markup.text.substringWithRange(match.group2));
        span.addAttribute(NSAttributedString::NSForegroundColorAttributeName, Appearance::colors::link(), whole(span));
        span.addAttribute(NSAttributedString::NSLinkAttributeName, target, whole(span));
        // An underline drawn for the link stays invisible.
        span.addAttribute(NSAttributedString::NSUnderlineColorAttributeName, NSColor::clearColor(), whole(span));
    });

    const auto fontEntry = baseAttributes.find(NSAttributedString::NSFontAttributeName);
    if (fontEntry == baseAttributes.end() || !std::holds_alternative<NSFont>(fontEntry->second)) {
        return std::move(markup.text);
    }
    const NSFont& base = std::get<NSFont>(fontEntry->second);
    // Only the point size comes from the base font; strong and medium spans switch to the system
    // font with monospaced digits.
    const NSFont strong = NSFont::monospacedDigitSystemFont(base.pointSize(), NSFont::Weight::bold());
    const NSFont medium = NSFont::monospacedDigitSystemFont(base.pointSize(), NSFont::Weight::medium());

    pass(kStrong, markup, [&](NSMutableAttributedString& span, const Match&) {
        span.addAttribute(NSAttributedString::NSFontAttributeName, strong, whole(span));
    });
    pass(kMedium, markup, [&](NSMutableAttributedString& span, const Match&) {
        span.addAttribute(NSAttributedString::NSFontAttributeName, medium, whole(span));
    });
    pass(kItalic, markup, [&](NSMutableAttributedString& span, const Match&) {
        // Collected first and applied after the walk, so the runs do not change while they are
        // enumerated.
        std::vector<std::pair<NSRange, NSFont>> fonts;
        span.enumerateAttribute(NSAttributedString::NSFontAttributeName, whole(span),
                                [&](const NSAttributedString::Value* value, NSRange range, bool&) {
                                    if (!value || !std::holds_alternative<NSFont>(*value)) return;
                                    const NSFont& font = std::get<NSFont>(*value);
                                    // A base font that is itself bold takes this branch too and
                                    // gets the italic of the strong font.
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
    return std::move(markup.text);
}

// Meant to be applied once: "a_b" becomes "a\_b" and shows as "a_b", but escaped a second time it
// would show the backslash.
std::string escapeLightMarkdown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Every marker is ASCII, so no byte of a longer UTF-8 sequence is taken for one.
    for (const char c : text) {
        if (kMarkerCharacters.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace quillet
