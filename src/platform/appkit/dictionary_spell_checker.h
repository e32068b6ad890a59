// DictionarySpellChecker: the spelling checker's calls over a set of dictionaries. It finds the
// words with the Unicode word boundaries, tells a text's language with the language recogniser
// and asks one dictionary per call; hunspell's dictionaries serve it in the application, word
// lists in the simulator.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/ns_spell_checker.h"

namespace quillet {

// The dictionaries a DictionarySpellChecker checks with, named by code ("en_US"). Any thread.
class SpellingDictionaries {
public:
    virtual ~SpellingDictionaries() = default;

    // The dictionary that checks text of a language ("en", "en-GB", "de_DE"); none when there
    // is none, or when it cannot be used.
    virtual std::optional<std::string> dictionaryFor(std::string_view language) = 0;
    // Whether the dictionary holds one word (UTF-8); none when it cannot check that word.
    virtual std::optional<bool> isCorrect(const std::string& dictionary, std::string_view word) = 0;
    // Its guesses for one word, likeliest first; none when it cannot check that word.
    virtual std::optional<std::vector<std::string>> guesses(const std::string& dictionary, std::string_view word) = 0;
    // The codes of its dictionaries and of the languages they serve, sorted.
    virtual std::vector<std::string> languages() = 0;
};

class DictionarySpellChecker final : public SpellCheckerBackend {
public:
    explicit DictionarySpellChecker(std::shared_ptr<SpellingDictionaries> dictionaries);

    // The dictionary a check of `language` uses: "und" or none takes the first of the user's
    // preferred languages that has one, else American English's.
    std::optional<std::string> dictionaryFor(const std::optional<std::string>& language);

    std::vector<NSTextCheckingResult> checkString(std::string_view string, NSRange range, NSTextCheckingTypes types,
                                                  std::optional<NSOrthography>* orthography,
                                                  std::int64_t* wordCount) override;
    NSRange checkSpelling(std::string_view string, std::int64_t startingAt, const std::optional<std::string>& language,
                          bool wrap, std::int64_t* wordCount) override;
    std::optional<std::vector<std::string>> guesses(NSRange wordRange, std::string_view string,
                                                    const std::optional<std::string>& language) override;
    std::vector<std::string> availableLanguages() override;
    std::vector<std::string> userPreferredLanguages() override;

private:
    std::shared_ptr<SpellingDictionaries> dictionaries_;
};

}  // namespace quillet
