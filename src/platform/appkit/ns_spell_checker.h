// NSSpellChecker: the system's spelling checker. Whole-text checks with the text's dominant
// language, single-word checks, guesses for a word and the languages it has dictionaries for;
// ranges and offsets count UTF-16 units, as the platform's strings do. The calls check their
// arguments as the platform does (a range outside the string raises NSRangeException) and
// hand the rest to the installed backend, which may raise too. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/geometry.h"

namespace quillet {

using NSTextCheckingTypes = std::uint64_t;
inline constexpr NSTextCheckingTypes NSTextCheckingTypeOrthography = 1ull << 0;
inline constexpr NSTextCheckingTypes NSTextCheckingTypeSpelling = 1ull << 1;
inline constexpr NSTextCheckingTypes NSTextCheckingTypeGrammar = 1ull << 2;

// One finding of a check: what kind it is and where, in UTF-16 units of the checked string.
struct NSTextCheckingResult {
    NSTextCheckingTypes resultType = NSTextCheckingTypeSpelling;
    NSRange range;

    static NSTextCheckingResult spellCheckingResult(NSRange range) { return {NSTextCheckingTypeSpelling, range}; }

    friend bool operator==(const NSTextCheckingResult&, const NSTextCheckingResult&) = default;
};

// The writing of a checked text: its dominant language as a code ("en", "de", "zh-Hans"), "und"
// when it cannot be told.
class NSOrthography {
public:
    explicit NSOrthography(std::string dominantLanguage) : dominantLanguage_(std::move(dominantLanguage)) {}
    const std::string& dominantLanguage() const { return dominantLanguage_; }

private:
    std::string dominantLanguage_;
};

// What answers the spelling checker's calls. The arguments arrive checked: ranges and offsets
// lie within the string. A backend may raise NSException as the platform's checker can.
class SpellCheckerBackend {
public:
    virtual ~SpellCheckerBackend() = default;

    virtual std::vector<NSTextCheckingResult> checkString(std::string_view string, NSRange range,
                                                          NSTextCheckingTypes types,
                                                          std::optional<NSOrthography>* orthography,
                                                          std::int64_t* wordCount) = 0;
    virtual NSRange checkSpelling(std::string_view string, std::int64_t startingAt,
                                  const std::optional<std::string>& language, bool wrap, std::int64_t* wordCount) = 0;
    virtual std::optional<std::vector<std::string>> guesses(NSRange wordRange, std::string_view string,
                                                            const std::optional<std::string>& language) = 0;
    virtual std::vector<std::string> availableLanguages() = 0;
    virtual std::vector<std::string> userPreferredLanguages() = 0;
};

class NSSpellChecker {
public:
    // Option keys and their values; accepted, and none changes a check here.
    using Options = std::map<std::string, std::string>;

    static NSSpellChecker& shared();

    // "NSAutomaticInlinePredictionEnabled" of the global defaults domain; true unless it
    // holds false.
    static bool isAutomaticInlinePredictionEnabled();

    // The misspelled words of `range`, in order, when `types` asks for spelling. The
    // orthography (when asked for) gets the range's dominant language; the word count the
    // number of words in the range. A language without a dictionary is not checked: no results.
    std::vector<NSTextCheckingResult> checkString(std::string_view string, NSRange range, NSTextCheckingTypes types,
                                                  const Options& options, std::int64_t inSpellDocumentWithTag,
                                                  std::optional<NSOrthography>* orthography = nullptr,
                                                  std::int64_t* wordCount = nullptr);

    // The first misspelled word at or after UTF-16 offset `startingAt` (a word the offset falls
    // inside included), then, with `wrap`, before it; {NSNotFound, 0} when all is right.
    // No language: the one the checker would take for an undetermined text. The word count
    // gets the number of words checked.
    NSRange checkSpelling(std::string_view of, std::int64_t startingAt, const std::optional<std::string>& language,
                          bool wrap, std::int64_t inSpellDocumentWithTag, std::int64_t* wordCount = nullptr);

    // The dictionary's guesses for the word at `forWordRange` of `in`, likeliest first: empty
    // when it has none, none when the word cannot be checked (no dictionary for the language).
    std::optional<std::vector<std::string>> guesses(NSRange forWordRange, std::string_view in,
                                                    const std::optional<std::string>& language,
                                                    std::int64_t inSpellDocumentWithTag);

    // The languages with a dictionary, as codes ("de", "de_DE", "en", "en_GB", "en_US").
    std::vector<std::string> availableLanguages();
    // The user's preferred languages that have a dictionary, as the dictionaries' codes, in order.
    std::vector<std::string> userPreferredLanguages();

    // While none is installed nothing is checked: no results, no misspelling, no guesses.
    static std::shared_ptr<SpellCheckerBackend> installed();
    // Returns the previous one (none for the fallback); none puts the fallback back.
    static std::shared_ptr<SpellCheckerBackend> install(std::shared_ptr<SpellCheckerBackend> backend);

private:
    NSSpellChecker() = default;
};

}  // namespace quillet
