/*
 * Turns the font attribute at one character of an attributed text into an NSFont, and flattens
 * text with list levels into plain lines. bridgedAttributedString produces the property-list form
 * that caretFont and plainTextWithListMarkers read. caretFont settles a size, scales it, then
 * picks a name, a family, the application's default or the system font; all but the last go
 * through cachedFont, which calls makeFont on a miss. The cache is process-wide and guarded by one
 * mutex. The factor lookup has to be installed before the first call that should use it.
 */
#include "fieldcontext/caret_fonts.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "accessibility/ax_ui_element_extension.h"
#include "fieldcontext/font_size_bounds.h"
#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"

namespace quillet {

namespace {

constexpr std::size_t kFontCacheLimit = 256;

Installed<FontSizeFactorLookup>& fontSizeFactorLookup() {
    static Installed<FontSizeFactorLookup> installed;
    return installed;
}

// The mutex guards the map: every read or change of fonts below happens with it held.
struct FontCache {
    std::mutex mutex;
    std::unordered_map<std::string, NSFont> fonts;
};

FontCache& fontCache() {
    // Since the cache is never destroyed, a thread that still asks for a font while the process
    // exits does not meet a dead map or mutex.
    static FontCache* cache = new FontCache();  // lives as long as the process
    return *cache;
}

// The shortest form that reads back as the same double, always with a fractional part.
std::string decimal(double v) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string out = ec == std::errc() ? std::string(buffer, end) : std::string("0");
    // 12 prints as "12" and becomes "12.0", while 12.5 stays. Forms such as 1e+30 have an e, and
    // inf and nan have an n, so none of them gets a ".0" appended.
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

// Compiled on first use and then shared between threads, which ICU allows because a pattern is
// immutable; each call makes its own matcher. A failed compilation is kept as null, so no style
// gives a weight from then on.
const icu::RegexPattern* fontWeightPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(u"font_weight=(\\d+)"), 0, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    return pattern.get();
}

// Takes the first font_weight=digits anywhere in the style and looks the digits up as text.
// "font_weight=700" gives bold; 450 is not in the table and gives none. As nothing is converted to
// a number, a very long run of digits cannot overflow.
std::optional<NSFont::Weight> weightFromStyle(const std::string& style) {
    const icu::RegexPattern* pattern = fontWeightPattern();
    if (!pattern) return std::nullopt;
    // The matcher refers to this string instead of copying it, so it must be a named local that
    // outlives the matcher.
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(style.data(), static_cast<int32_t>(style.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString group = matcher->group(1, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string digits;
    group.toUTF8String(digits);
    const auto& table = cssFontWeights();
    if (auto it = table.find(digits); it != table.end()) return it->second;
    return std::nullopt;
}

// Declared ahead because dictionaries and values convert each other recursively.
PropertyList bridgedValue(const CFType& value);

PropertyList::Dictionary bridgedDictionary(const CFDictionary& dictionary) {
    PropertyList::Dictionary out;
    for (const auto& [key, value] : dictionary) out.insert_or_assign(key, bridgedValue(value));
    return out;
}

// What a property list can hold of an attribute dictionary's values; anything else is left
// as an empty dictionary, which no reader takes for a name or a size.
PropertyList bridgedValue(const CFType& value) {
    // Booleans stay a kind of their own, which lets caretFont turn down a boolean size.
    if (auto b = value.boolean()) return PropertyList(*b);
    if (auto n = value.number()) {
        // Integers are not widened to double, which would lose digits above 2^53.
        if (auto* i = std::get_if<std::int64_t>(&n->value)) return PropertyList(*i);
        return PropertyList(n->doubleValue());
    }
    if (auto s = value.string()) return PropertyList(*s);
    if (const auto* d = value.getIf<CFDictionary>()) return PropertyList(bridgedDictionary(*d));
    if (const auto* a = value.getIf<CFArray>()) {
        PropertyList::Array out;
        for (const auto& item : *a) out.push_back(bridgedValue(item));
        return PropertyList(std::move(out));
    }
    return PropertyList(PropertyList::Dictionary{});
}

// The attribute as the platform bridges it; values of other kinds are left out.
void addBridgedAttribute(NSAttributedString::Attributes& out, const std::string& name, const CFType& value) {
    using Value = NSAttributedString::Value;
    if (const auto* c = value.getIf<CGColor>()) {
        out.insert_or_assign(name, Value(std::in_place_type<CGColor>, *c));
    } else if (const auto* s = value.getIf<std::string>()) {
        out.insert_or_assign(name, Value(std::in_place_type<std::string>, *s));
    } else if (const auto* n = value.getIf<CFNumber>()) {
        // The integer kind has to survive here: plainTextWithListMarkers takes a list level only
        // as int64, and a level held as a double would turn the item into plain text.
        if (const auto* i = std::get_if<std::int64_t>(&n->value)) {
            out.insert_or_assign(name, Value(std::in_place_type<std::int64_t>, *i));
        } else {
            out.insert_or_assign(name, Value(std::in_place_type<double>, n->doubleValue()));
        }
    } else if (const auto* d = value.getIf<CFDictionary>()) {
        // Arrays are converted only inside a dictionary; one that is itself an attribute's value
        // matches no branch.
        out.insert_or_assign(name, Value(std::in_place_type<PropertyList::Dictionary>, bridgedDictionary(*d)));
    }
}

}  // namespace

std::shared_ptr<FontSizeFactorLookup> installFontSizeFactorLookup(std::shared_ptr<FontSizeFactorLookup> lookup) {
    return fontSizeFactorLookup().install(std::move(lookup));
}

NSAttributedString bridgedAttributedString(const AXAttributedString& text) {
    NSAttributedString out = NSAttributedString::fromUtf16(text.text);
    for (const auto& run : text.runs) {
        NSAttributedString::Attributes attributes;
        for (const auto& [name, value] : run.attributes) addBridgedAttribute(attributes, name, value);
        // Both ranges count UTF-16 units, so they carry over unchanged. setAttributes replaces
        // what the range had, so where runs overlap the later one wins entirely.
        out.setAttributes(attributes, NSRange{run.range.location, run.range.length});
    }
    return out;
}

const std::unordered_map<std::string, std::string>& defaultFontNames() {
    static const std::unordered_map<std::string, std::string> table = {{"com.tinyspeck.slackmacgap", "Lato"}};
    return table;
}

// Calibri's metric twin first, then the faces documents fall back to.
const std::unordered_map<std::string, std::vector<std::string>>& fontSubstitutions() {
    static const std::unordered_map<std::string, std::vector<std::string>> table = {
        {"Calibri", {"Carlito", "Aptos", "Helvetica Neue", "Arial"}}};
    return table;
}

// Keyed by text because weightFromStyle looks up the matched digits without parsing them.
const std::unordered_map<std::string, NSFont::Weight>& cssFontWeights() {
    static const std::unordered_map<std::string, NSFont::Weight> table = {
        {"100", NSFont::Weight::ultraLight()}, {"200", NSFont::Weight::thin()},   {"300", NSFont::Weight::light()},
        {"400", NSFont::Weight::regular()},    {"500", NSFont::Weight::medium()}, {"600", NSFont::Weight::semibold()},
        {"700", NSFont::Weight::bold()},       {"800", NSFont::Weight::heavy()},  {"900", NSFont::Weight::black()}};
    return table;
}

// Because the digits read back as the same double, different sizes or weights never share a key. A
// negative weight leaves two hyphens, as in "Menlo-0.1--0.8", which is harmless as the key is
// compared whole and not taken apart.
std::string fontCacheKey(const std::string& fontName, double pointSize, NSFont::Weight weight) {
    return fontName + "-" + decimal(pointSize) + "-" + decimal(weight.rawValue);
}

NSFont makeFont(const std::string& fontName, double pointSize, NSFont::Weight weight) {
    const auto attempt = [&](const std::string& name) -> std::optional<NSFont> {
        const NSFontDescriptor descriptor =
            NSFontDescriptor::fontDescriptorWithName(name, pointSize).addingWeightTrait(weight);
        if (auto font = NSFont::fontWithDescriptor(descriptor, pointSize)) return font;
        // The bare name carries no weight, so this step may return a face of another weight; the
        // requested name counts for more than the weight.
        return NSFont::fontWithName(name, pointSize);
    };
    if (auto font = attempt(fontName)) return *font;
    const auto& substitutions = fontSubstitutions();
    // Only the requested name's substitutes are tried, in table order; a substitute's own entry is
    // not followed.
    if (auto it = substitutions.find(fontName); it != substitutions.end()) {
        for (const std::string& substitute : it->second) {
            if (auto font = attempt(substitute)) return *font;
        }
    }
    return NSFont::systemFont(pointSize, weight);
}

NSFont cachedFont(const std::string& fontName, double pointSize, NSFont::Weight weight) {
    const std::string key = fontCacheKey(fontName, pointSize, weight);
    FontCache& cache = fontCache();
    // Held while the font is made, so two threads that miss the same key do not both make it.
    // makeFont must therefore not call back into the cache: the mutex is not recursive and the
    // thread would deadlock.
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.fonts.find(key); it != cache.fonts.end()) return it->second;
    NSFont font = makeFont(fontName, pointSize, weight);
    // Clearing comes before the insertion, so the new font is kept: the 257th distinct key leaves
    // one entry. Callers hold fonts by value and are not affected.
    if (cache.fonts.size() >= kFontCacheLimit) cache.fonts.clear();
    // The key has the requested name even when a fallback was found, so a name without a face does
    // not walk the whole chain again on the next request.
    cache.fonts.emplace(key, font);
    return font;
}

std::size_t fontCacheCount() {
    std::lock_guard lock(fontCache().mutex);
    return fontCache().fonts.size();
}

bool fontCacheContains(const std::string& key) {
    std::lock_guard lock(fontCache().mutex);
    return fontCache().fonts.count(key) != 0;
}

void emptyFontCache() {
    std::lock_guard lock(fontCache().mutex);
    fontCache().fonts.clear();
}

std::optional<NSFont> caretFont(const NSAttributedString& string, std::int64_t index, std::string_view bundleIdentifier,
                                std::optional<double> zoomFactor) {
    // Without a style parameter the element is never asked, so an empty one will do.
    return caretFont(string, index, bundleIdentifier, zoomFactor, std::nullopt, AXUIElement());
}

std::optional<NSFont> caretFont(const NSAttributedString& string, std::int64_t index, std::string_view bundleIdentifier,
                                std::optional<double> zoomFactor, const std::optional<CFType>& styleQueryParameter,
                                const AXUIElement& element) {
    // The position after the last character is outside too: for "ab" only 0 and 1 are accepted.
    if (index < 0 || index >= string.length()) return std::nullopt;
    const NSAttributedString::Value* attribute = string.attribute(kAXFontTextAttribute, index);
    const auto* font = attribute ? std::get_if<PropertyList::Dictionary>(attribute) : nullptr;
    if (!font) return std::nullopt;
    const auto member = [&](const char* key) -> const PropertyList* {
        auto it = font->find(key);
        return it == font->end() ? nullptr : &it->second;
    };

    double size = NSFont::systemFontSize();
    // A boolean is turned down before as<double> is tried, so true can never pass for a size of 1.
    // Anything unusable leaves the system size in place.
    if (const PropertyList* value = member(kAXFontSizeKey); value && !value->is<bool>()) {
        if (auto number = value->as<double>(); number && isUsableFontSize(*number)) size = *number;
    }
    std::optional<double> factor;
    // A zoom that is given but unusable, such as 0, still shuts out the application's factor; the
    // lookup is asked only when there is no zoom at all.
    if (zoomFactor) {
        if (isUsableZoomFactor(*zoomFactor)) factor = *zoomFactor;
    } else if (auto lookup = fontSizeFactorLookup().get()) {
        if (auto f = (*lookup)(bundleIdentifier); f && isUsableZoomFactor(*f)) factor = *f;
    }
    // Rounding down belongs to the scaling: 12.5 without a factor stays 12.5, while 13 at 1.5
    // gives 19.5 and then 19.
    if (factor) {
        // A correction that leaves no usable size counts as none.
        if (const double corrected = std::floor(size * *factor); isUsableFontSize(corrected)) size = corrected;
    }

    if (const PropertyList* name = member(kAXFontNameKey)) {
        // A name that is text settles the font, even if no such face exists and makeFont ends in
        // the system font. The family is read only when the name is missing or not text.
        if (auto* text = name->getIf<std::string>()) return cachedFont(*text, size, NSFont::Weight::regular());
    }
    if (const PropertyList* family = member(kAXFontFamilyKey)) {
        if (auto* text = family->getIf<std::string>()) return cachedFont(*text, size, NSFont::Weight::regular());
    }
    NSFont::Weight weight = NSFont::Weight::regular();
    // The element is queried only once name and family have both failed, so the usual path makes
    // no accessibility request here.
    if (styleQueryParameter) {
        if (auto style = parameterizedStringValue(element, kAXStyleDescriptionForTextMarkerRangeParameterizedAttribute,
                                                  *styleQueryParameter)) {
            if (auto w = weightFromStyle(*style)) weight = *w;
        }
    }
    const auto& defaults = defaultFontNames();
    if (auto it = defaults.find(std::string(bundleIdentifier)); it != defaults.end()) {
        return cachedFont(it->second, size, weight);
    }
    // Made directly, so this font takes no place in the cache.
    return NSFont::systemFont(size, weight);
}

// Walks the text run by run, collects pieces and joins them at the end. A level-2 item "a", line
// feed, "b" becomes two tabs and "- a", then two tabs, two spaces and "b".
std::string plainTextWithListMarkers(const NSAttributedString& string) {
    std::vector<std::u16string> pieces;
    if (string.length() >= 20) pieces.reserve(static_cast<std::size_t>(string.length() / 20));
    std::unordered_map<std::int64_t, std::u16string> indentations;
    std::int64_t index = 0;
    while (index < string.length()) {
        NSRange run{index, string.length() - index};
        const NSAttributedString::Value* level = string.attribute(kAXListItemLevelTextAttribute, index, &run);
        // An empty run would leave index where it is and the loop would never end.
        if (run.length <= 0) break;
        const std::u16string text = string.substringWithRange(run);
        const auto* integer = level ? std::get_if<std::int64_t>(level) : nullptr;
        if (integer) {
            auto [it, added] = indentations.try_emplace(*integer);
            // The clamp keeps a negative level from becoming a huge count and a large one from
            // filling memory: -1 gives no tab, 2 gives two, 1000 gives 64.
            if (added) it->second.assign(static_cast<std::size_t>(std::clamp<std::int64_t>(*integer, 0, 64)), u'\t');
            const std::u16string& indentation = it->second;
            // Lines end at any newline character.
            std::vector<std::u16string> lines(1);
            for (std::size_t i = 0; i < text.size(); ++i) {
                const char16_t c = text[i];
                // A carriage return with its line feed is one line end, so the second unit is
                // skipped; otherwise an empty line would appear between them.
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                    lines.emplace_back();
                    ++i;
                } else if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085' || c == u'\u2028' ||
                           c == u'\u2029') {
                    lines.emplace_back();
                } else {
                    lines.back() += c;
                }
            }
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // Later lines get two spaces in place of "- " so that they align under the first.
                // An empty line gets neither indentation nor marker, only its line feed.
                if (!lines[i].empty()) pieces.push_back(indentation + (i == 0 ? u"- " : u"  ") + lines[i]);
                if (i + 1 < lines.size()) pieces.push_back(u"\n");
            }
        } else {
            pieces.push_back(text);
        }
        // Separates runs, but adds nothing after the last one or after a run that already ends in
        // a line feed.
        if (NSMaxRange(run) < string.length() && (text.empty() || text.back() != u'\n')) pieces.push_back(u"\n");
        index = NSMaxRange(run);
    }
    std::u16string joined;
    for (const auto& piece : pieces) joined += piece;
    return unicode::fromUtf16(joined);
}

}  // namespace quillet
