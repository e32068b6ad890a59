// HunspellDictionaries: hunspell's dictionaries behind the spelling checker, from a folder of
// "<code>.aff" and "<code>.dic" pairs (Debian's /usr/share/hunspell). Each one is loaded on
// first use and kept for the life of the object, its engine behind its own mutex. Words go to
// an engine in the encoding its dictionary declares and its guesses come back as UTF-8; a
// dictionary whose files are missing or damaged leaves its language unchecked.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/dictionary_spell_checker.h"

namespace quillet {

class HunspellDictionaries final : public SpellingDictionaries {
public:
    struct Options {
        std::filesystem::path folder = "/usr/share/hunspell";
        // Whether English is checked with British spelling (en_GB) rather than American
        // (en_US); asked at each choice of dictionary. None: American.
        std::function<bool()> prefersBritishEnglish;
        // Told once for each dictionary that cannot be used, or that English or German would be
        // checked with and is missing: the file at fault and what is wrong with it (the layer
        // does not log; whoever installs the checker does).
        std::function<void(const std::filesystem::path& file, std::string_view problem)> onUnusableDictionary;
    };

    explicit HunspellDictionaries(Options options);
    ~HunspellDictionaries() override;
    HunspellDictionaries(const HunspellDictionaries&) = delete;
    HunspellDictionaries& operator=(const HunspellDictionaries&) = delete;

    // A language code's own dictionary ("en-GB" takes en_GB) when there is one; else English
    // takes en_GB or en_US as prefersBritishEnglish says (the other when that one is missing),
    // German de_DE, and any other language the first dictionary of that language. A dictionary
    // that is there but cannot be loaded answers none: that language is not checked.
    std::optional<std::string> dictionaryFor(std::string_view language) override;
    std::optional<bool> isCorrect(const std::string& dictionary, std::string_view word) override;
    std::optional<std::vector<std::string>> guesses(const std::string& dictionary, std::string_view word) override;
    // Every dictionary's code and the language codes they serve ("en" beside "en_GB").
    std::vector<std::string> languages() override;

    // A spelling checker over Debian's dictionaries, ready to install.
    static std::shared_ptr<SpellCheckerBackend> makeSpellChecker(Options options);

private:
    class Engine;

    // The dictionaries in the folder, found on first use.
    const std::vector<std::string>& names();
    bool has(std::string_view name);
    // The loaded engine, loading it on first use; none when it cannot be used.
    std::shared_ptr<Engine> engine(const std::string& name);

    const Options options_;
    std::mutex mutex_;
    std::optional<std::vector<std::string>> names_;
    // Failed loads stay as none, so that each is reported once.
    std::map<std::string, std::shared_ptr<Engine>, std::less<>> engines_;
    std::set<std::string> reportedMissing_;
};

}  // namespace quillet
