// SimSpellChecker: the simulated system's spelling checker. A test gives each language a word
// list ("en", "de", "en_GB"); a word is right when its list holds it as typed or in lower case,
// and its guesses are the listed words within two edits of it (a swap of neighbours is one),
// nearest first, then alphabetically. Languages resolve as in the application: a code's own
// list, else its language's; an undetermined text takes the first preferred language with a
// list. The text's language is the language recogniser's (scripted through
// SimLanguageRecognition). Every call can be made to raise, and checkString's findings can be
// scripted. No lists at first: nothing is checked.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/dictionary_spell_checker.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/system/ns_exception.h"

namespace quillet::sim {

class SimSpellChecker final : public SpellCheckerBackend {
public:
    enum class Call { checkString, checkSpelling, guesses, availableLanguages, userPreferredLanguages };

    SimSpellChecker();
    SimSpellChecker(const SimSpellChecker&) = delete;
    SimSpellChecker& operator=(const SimSpellChecker&) = delete;

    // The words of a language, replacing its list; an empty list keeps the language, knowing no
    // word.
    void setWords(const std::string& language, const std::vector<std::string>& words);
    void removeLanguage(const std::string& language);
    // Every later `call` raises the exception, until none is given.
    void raiseOn(Call call, std::optional<NSException> exception);
    // checkString answers these findings, whatever their ranges, instead of checking; none
    // checks again.
    void answerCheckStringWith(std::optional<std::vector<NSTextCheckingResult>> results);
    // Off: checkString leaves the orthography unset, as a checker that tells no language.
    void setAnswersOrthography(bool answers);
    // How often each call was made, raising ones included.
    int callCount(Call call) const;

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
    class WordLists;
    static constexpr std::size_t kCalls = 5;

    // Counts the call and raises its scripted exception.
    void begin(Call call);

    const std::shared_ptr<WordLists> lists_;
    DictionarySpellChecker checker_;
    mutable std::mutex mutex_;
    std::array<std::optional<NSException>, kCalls> faults_;
    std::array<int, kCalls> counts_{};
    std::optional<std::vector<NSTextCheckingResult>> scriptedResults_;
    bool answersOrthography_ = true;
};

}  // namespace quillet::sim
