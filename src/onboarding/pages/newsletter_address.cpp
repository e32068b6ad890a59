/*
 * Turns what a person typed into a sign-up form body in three separate steps: trimming, checking
 * against a pattern, and percent-encoding. The functions keep no state between calls apart from
 * two constants built on first use. Callers run them in that order, as each step expects the
 * result of the one before.
 */
#include "onboarding/pages/newsletter_address.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

#include "platform/net/url.h"

namespace quillet {

namespace {

// Compiled once; a fixed pattern that does not compile is a programming error.
const icu::RegexPattern& addressPattern() {
    // Never deleted, so the pattern stays usable until the process ends; the language makes this
    // first initialisation safe across threads.
    static const icu::RegexPattern* const pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        icu::RegexPattern* compiled = icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("^[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}$"), 0, parseError, status);
        if (U_FAILURE(status) || compiled == nullptr) std::abort();
        return compiled;
    }();
    return *pattern;
}

}  // namespace

std::optional<std::string> NewsletterAddress::trimmed(std::string_view typed) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(typed.data(), int32_t(typed.size())));
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(text.char32At(previous))) break;
        end = previous;
    }
    if (start == end) return std::nullopt;
    std::string out;
    text.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

bool NewsletterAddress::isValid(std::string_view trimmedAddress) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(trimmedAddress.data(), int32_t(trimmedAddress.size())));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(addressPattern().matcher(text, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->find(0, status);
    return U_SUCCESS(status) && found;
}

std::optional<std::string> NewsletterAddress::requestBody(std::string_view trimmedAddress) {
    // Form decoders read a bare "+" as a space, which would turn a+b into "a b".
    static const CharacterSet allowed = CharacterSet::urlQueryAllowed().removing("+");
    const auto encoded = addingPercentEncoding(trimmedAddress, allowed);
    if (!encoded) return std::nullopt;
    return "email=" + *encoded + "&source=app-onboarding&list=download";
}

}  // namespace quillet
