/*
 * Straight quotes become typographic ones through four ICU patterns, an opening and a closing one
 * for each kind of quote. The marks come from locale data, read once per locale and kept in a
 * process-wide cache, and override elements replace them by position. applied() converts the text
 * to UTF-16, runs the double-quote pass and then the single-quote pass on the same working string,
 * and converts back to UTF-8. If a replacement fails, it gives up the whole result instead of
 * returning a half-styled text.
 */
#include "foundation/text/quote_delimiters.h"

#include <unicode/regex.h>
#include <unicode/ulocdata.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "foundation/text/text_settings.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

// The order has to match that of `sources` in quotePattern, which is indexed by these values.
enum PatternIndex { kDoubleOpening, kDoubleClosing, kSingleOpening, kSingleClosing, kPatternCount };

const icu::RegexPattern& quotePattern(PatternIndex index) {
    // Compiled once on first use; the initialization of a local static is thread-safe, and the
    // patterns are only read afterwards.
    static const std::array<std::unique_ptr<icu::RegexPattern>, kPatternCount> patterns = [] {
        constexpr const char16_t* sources[kPatternCount] = {u"(\\s|^)\"(\\w)", u"(\\w)\"", u"(\\s|^)'(\\w)", u"(\\w)'"};
        std::array<std::unique_ptr<icu::RegexPattern>, kPatternCount> compiled;
        for (int i = 0; i < kPatternCount; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            compiled[i].reset(icu::RegexPattern::compile(icu::UnicodeString(sources[i]), 0, status));
            // Constant patterns: failing to compile one is a broken build.
            if (U_FAILURE(status) || !compiled[i]) std::abort();
        }
        return compiled;
    }();
    return *patterns[index];
}

// A delimiter goes into a replacement template, where "$" and "\" are syntax: escape them so that an
// override such as "$" is inserted as itself.
icu::UnicodeString escapedForTemplate(const std::string& delimiter) {
    const icu::UnicodeString raw =
        icu::UnicodeString::fromUTF8(icu::StringPiece(delimiter.data(), static_cast<int32_t>(delimiter.size())));
    icu::UnicodeString escaped;
    // Going by UTF-16 unit is enough, since neither "$" nor "\" can be half of a surrogate pair.
    for (int32_t i = 0; i < raw.length(); ++i) {
        const char16_t unit = raw.charAt(i);
        if (unit == u'$' || unit == u'\\') escaped.append(u'\\');
        escaped.append(unit);
    }
    return escaped;
}

// On failure `text` keeps its previous content. The matcher reads `text` by reference, so the
// result is built separately and assigned only after matching is done.
bool replaceAll(icu::UnicodeString& text, PatternIndex pattern, const icu::UnicodeString& replacement) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(quotePattern(pattern).matcher(text, status));
    if (U_FAILURE(status)) return false;
    icu::UnicodeString replaced = matcher->replaceAll(replacement, status);
    if (U_FAILURE(status)) return false;
    text = std::move(replaced);
    return true;
}

// Counts grapheme clusters, not bytes, so a three-byte mark such as U+201C passes while "<<", an
// empty string or an absent mark does not.
bool isOneCharacter(const std::optional<std::string>& delimiter) {
    return delimiter && unicode::graphemeCount(*delimiter) == 1;
}

std::optional<std::string> delimiter(ULocaleData* data, ULocaleDataDelimiterType type) {
    UErrorCode status = U_ZERO_ERROR;
    char16_t buffer[16];
    const int32_t length = ulocdata_getDelimiter(data, type, buffer, 16, &status);
    // A delimiter longer than the 16-unit buffer sets a failure status and so counts as absent.
    if (U_FAILURE(status) || length <= 0) return std::nullopt;
    return unicode::fromUtf16(std::u16string_view(buffer, static_cast<std::size_t>(length)));
}

}  // namespace

QuoteDelimiters QuoteDelimiters::forLocale(std::string_view localeIdentifier) {
    // Reading locale data is slow next to the per-suggestion work, and the locale rarely changes.
    static std::mutex mutex;
    static std::unordered_map<std::string, QuoteDelimiters> cache;
    const std::string key(localeIdentifier);
    {
        // The lock is released before the locale data is read, so a slow load does not hold up
        // other lookups. Two threads may then load the same locale; emplace keeps the first entry.
        std::lock_guard lock(mutex);
        if (auto found = cache.find(key); found != cache.end()) return found->second;
    }
    QuoteDelimiters delimiters;
    UErrorCode status = U_ZERO_ERROR;
    // If opening fails, all four fields stay absent, and that result is cached as well.
    ULocaleData* data = ulocdata_open(key.c_str(), &status);
    if (U_SUCCESS(status) && data != nullptr) {
        delimiters.doubleBegin = delimiter(data, ULOCDATA_QUOTATION_START);
        delimiters.doubleEnd = delimiter(data, ULOCDATA_QUOTATION_END);
        delimiters.singleBegin = delimiter(data, ULOCDATA_ALT_QUOTATION_START);
        delimiters.singleEnd = delimiter(data, ULOCDATA_ALT_QUOTATION_END);
    }
    if (data != nullptr) ulocdata_close(data);
    std::lock_guard lock(mutex);
    cache.emplace(key, delimiters);
    return delimiters;
}

QuoteDelimiters QuoteDelimiters::resolved(const std::optional<std::vector<std::string>>& override,
                                          const QuoteDelimiters& locale) {
    if (!override) return locale;
    // An override of two elements replaces the double marks and leaves the locale's single marks;
    // elements past the fourth are ignored.
    auto pick = [&](std::size_t i, const std::optional<std::string>& fallback) -> std::optional<std::string> {
        return override->size() > i ? std::optional<std::string>((*override)[i]) : fallback;
    };
    return {pick(0, locale.doubleBegin), pick(1, locale.doubleEnd), pick(2, locale.singleBegin),
            pick(3, locale.singleEnd)};
}

QuoteDelimiters QuoteDelimiters::current() {
    const std::optional<std::vector<std::string>> override = TextSettings::current()->quoteDelimitersOverride();
    return resolved(override, forLocale(TextEnvironment::current()->currentLocaleIdentifier()));
}

std::optional<std::string> QuoteDelimiters::applied(std::string_view text) const {
    icu::UnicodeString working =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString groupOne(u"$1");
    const icu::UnicodeString groupTwo(u"$2");
    if (isOneCharacter(doubleBegin) && isOneCharacter(doubleEnd) && text.find('"') != std::string_view::npos) {
        // The match takes in the neighbouring characters, so $1 and $2 put them back: in `say "it`
        // the match is the space, the quote and the 'i', and only the quote changes. At the start
        // of the text $1 is empty.
        if (!replaceAll(working, kDoubleOpening, groupOne + escapedForTemplate(*doubleBegin) + groupTwo) ||
            !replaceAll(working, kDoubleClosing, groupOne + escapedForTemplate(*doubleEnd))) {
            return std::nullopt;
        }
    }
    // Searches the working text, not the argument, because the double-quote pass may have changed
    // it.
    if (isOneCharacter(singleBegin) && isOneCharacter(singleEnd) && working.indexOf(u'\'') >= 0) {
        if (!replaceAll(working, kSingleOpening, groupOne + escapedForTemplate(*singleBegin) + groupTwo) ||
            !replaceAll(working, kSingleClosing, groupOne + escapedForTemplate(*singleEnd))) {
            return std::nullopt;
        }
    }
    std::string out;
    working.toUTF8String(out);
    return out;
}

}  // namespace quillet
