/*
 * The checker validates ranges and offsets against the string's UTF-16 length, raises before the
 * backend is reached, and otherwise forwards the call. It holds no state of its own: the backend
 * lives in one slot shared by the whole process, which starts with a fallback that finds nothing.
 * Options and document tags are accepted but go no further than this layer.
 */
#include "platform/appkit/ns_spell_checker.h"

#include <string>

#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "platform/system/ns_exception.h"
#include "platform/system/user_defaults.h"

namespace quillet {

namespace {

// Stands in the slot as an ordinary backend, so the forwarding calls need no null check. It still
// fills the optional outputs, so a caller never reads a stale language or word count.
class NoSpellChecking final : public SpellCheckerBackend {
public:
    std::vector<NSTextCheckingResult> checkString(std::string_view, NSRange, NSTextCheckingTypes,
                                                  std::optional<NSOrthography>* orthography,
                                                  std::int64_t* wordCount) override {
        if (orthography != nullptr) *orthography = NSOrthography("und");
        if (wordCount != nullptr) *wordCount = 0;
        return {};
    }
    NSRange checkSpelling(std::string_view, std::int64_t, const std::optional<std::string>&, bool,
                          std::int64_t* wordCount) override {
        if (wordCount != nullptr) *wordCount = 0;
        return {NSNotFound, 0};
    }
    std::optional<std::vector<std::string>> guesses(NSRange, std::string_view,
                                                    const std::optional<std::string>&) override {
        // No value, as opposed to an empty list, says that the word could not be checked at all.
        return std::nullopt;
    }
    std::vector<std::string> availableLanguages() override { return {}; }
    std::vector<std::string> userPreferredLanguages() override { return {}; }
};

Installed<SpellCheckerBackend>& slot() {
    // A function-local static is built on first use, and the language makes that safe across
    // threads, so a call made while other globals are being set up still finds the fallback in
    // place.
    static Installed<SpellCheckerBackend> installed(std::make_shared<NoSpellChecking>());
    return installed;
}

// The message names the numbers only: the string is the user's text.
[[noreturn]] void raiseRange(std::string_view call, NSRange range, std::int64_t length) {
    throw NSException(NSException::NSRangeException, std::string(call) + ": range {" + std::to_string(range.location) +
                                                         ", " + std::to_string(range.length) +
                                                         "} out of bounds; string length " + std::to_string(length));
}

void checkRange(std::string_view call, NSRange range, std::string_view string) {
    // size() would count bytes, while ranges count UTF-16 units: "é" is two bytes in UTF-8 but one
    // unit.
    const auto length = static_cast<std::int64_t>(unicode::utf16Length(string));
    // Subtracting avoids the overflow that location + length could cause, and it relies on the
    // earlier tests having bounded the location. With length 5, {3, 2} and the empty {5, 0} pass,
    // while {3, 3} fails because 3 is more than 5 - 3.
    if (range.location < 0 || range.length < 0 || range.location > length || range.length > length - range.location) {
        raiseRange(call, range, length);
    }
}

}  // namespace

NSSpellChecker& NSSpellChecker::shared() {
    static NSSpellChecker checker;
    return checker;
}

bool NSSpellChecker::isAutomaticInlinePredictionEnabled() {
    return UserDefaults::global().boolForKey("NSAutomaticInlinePredictionEnabled").value_or(true);
}

std::vector<NSTextCheckingResult> NSSpellChecker::checkString(std::string_view string, NSRange range,
                                                              NSTextCheckingTypes types, const Options&, std::int64_t,
                                                              std::optional<NSOrthography>* orthography,
                                                              std::int64_t* wordCount) {
    checkRange("checkString", range, string);
    // installed() returns a shared pointer that lives until the call is over, so a backend
    // replaced on another thread in the meantime is not destroyed under it.
    return installed()->checkString(string, range, types, orthography, wordCount);
}

NSRange NSSpellChecker::checkSpelling(std::string_view of, std::int64_t startingAt,
                                      const std::optional<std::string>& language, bool wrap, std::int64_t,
                                      std::int64_t* wordCount) {
    const auto length = static_cast<std::int64_t>(unicode::utf16Length(of));
    // An offset equal to the length is allowed: nothing follows it, but a wrapping search can
    // still look at the text before it. The exception reports the offset as a range of length 0.
    if (startingAt < 0 || startingAt > length) raiseRange("checkSpelling", {startingAt, 0}, length);
    return installed()->checkSpelling(of, startingAt, language, wrap, wordCount);
}

std::optional<std::vector<std::string>> NSSpellChecker::guesses(NSRange forWordRange, std::string_view in,
                                                                const std::optional<std::string>& language,
                                                                std::int64_t) {
    checkRange("guesses", forWordRange, in);
    return installed()->guesses(forWordRange, in, language);
}

std::vector<std::string> NSSpellChecker::availableLanguages() { return installed()->availableLanguages(); }

std::vector<std::string> NSSpellChecker::userPreferredLanguages() { return installed()->userPreferredLanguages(); }

std::shared_ptr<SpellCheckerBackend> NSSpellChecker::installed() { return slot().get(); }

std::shared_ptr<SpellCheckerBackend> NSSpellChecker::install(std::shared_ptr<SpellCheckerBackend> backend) {
    // Tests or the program can swap backends at run time; calls that start afterwards use the new
    // one, since nothing here caches the old.
    return slot().install(std::move(backend));
}

}  // namespace quillet
