/*
 * Answers spelling calls from word lists held in memory. Each override first passes through begin,
 * which counts the call and may throw, and then hands the work to a DictionarySpellChecker. That
 * checker is built on the same WordLists object that setWords and removeLanguage edit, so the
 * lists can change without rebuilding it. WordLists guards its lists with its own mutex; a second
 * mutex in SimSpellChecker guards the counts, faults and scripted answers, and is released before
 * the checker runs.
 */
#include "platform/sim/sim_spell_checker.h"

#include <algorithm>
#include <set>
#include <utility>

#include "foundation/text/unicode.h"

namespace quillet::sim {

namespace {

// Lists are stored and looked up under this form, so "en-GB" and "en_GB" reach the same list.
// Letter case is kept: "EN" and "en" stay different.
std::string normalizedCode(std::string_view language) {
    std::string code(language);
    std::ranges::replace(code, '-', '_');
    return code;
}

// Edits between two texts, a swap of neighbouring scalars counting one (optimal string
// alignment); anything past `limit` answers limit + 1.
std::size_t editDistance(const std::u32string& a, const std::u32string& b, std::size_t limit) {
    // Each insertion or deletion changes the length by one, so the length gap is a lower bound of
    // the distance. With a limit of 2, texts of 3 and 6 scalars answer 3 without building the
    // table.
    const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > limit) return limit + 1;
    // d[i][j] is the distance between the first i scalars of a and the first j of b. Row 0 and
    // column 0 are pure insertions or deletions, which also covers an empty text.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + substitution});
            // The last two scalars are each other's swap, so both are settled for one edit on top
            // of the prefixes before them. For "teh" and "the", d[3][3] becomes d[1][1] + 1 = 1,
            // where substitutions alone would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return std::min(d[a.size()][b.size()], limit + 1);
}

constexpr std::size_t kGuessDistance = 2;

}  // namespace

class SimSpellChecker::WordLists final : public SpellingDictionaries {
public:
    void set(const std::string& language, const std::vector<std::string>& words) {
        const std::lock_guard lock(mutex_);
        lists_[normalizedCode(language)] = std::set<std::string, std::less<>>(words.begin(), words.end());
    }

    void remove(const std::string& language) {
        const std::lock_guard lock(mutex_);
        lists_.erase(normalizedCode(language));
    }

    std::optional<std::string> dictionaryFor(std::string_view language) override {
        const std::string code = normalizedCode(language);
        const std::lock_guard lock(mutex_);
        if (lists_.contains(code)) return code;
        // A regional code falls back to its language, "de_AT" to "de", but not the other way: "en"
        // does not find a list stored as "en_GB". Without an underscore, find gives npos and
        // substr keeps the whole code.
        const std::string base = code.substr(0, code.find('_'));
        if (lists_.contains(base)) return base;
        return std::nullopt;
    }

    // The lock is not held between dictionaryFor and this call, so the list may have been removed
    // since; that answers none rather than false. Only the typed word is lowered: "Hello" matches
    // a listed "hello", but "paris" does not match a listed "Paris".
    std::optional<bool> isCorrect(const std::string& dictionary, std::string_view word) override {
        const std::lock_guard lock(mutex_);
        const auto list = lists_.find(dictionary);
        if (list == lists_.end()) return std::nullopt;
        return list->second.contains(word) || list->second.contains(unicode::lowercased(word));
    }

    std::optional<std::vector<std::string>> guesses(const std::string& dictionary, std::string_view word) override {
        const std::lock_guard lock(mutex_);
        const auto list = lists_.find(dictionary);
        if (list == lists_.end()) return std::nullopt;
        const std::u32string typed = unicode::toScalars(unicode::lowercased(word));
        std::vector<std::pair<std::size_t, std::string>> near;
        for (const std::string& entry : list->second) {
            // Only the identical spelling is left out. An entry that differs in case alone stays,
            // at distance 0, so "paris" gets "Paris" as its first guess.
            if (entry == word) continue;
            const std::size_t distance =
                editDistance(typed, unicode::toScalars(unicode::lowercased(entry)), kGuessDistance);
            if (distance <= kGuessDistance) near.emplace_back(distance, entry);
        }
        // Pairs compare by distance first and by the entry's bytes second, which gives the order
        // of the answer.
        std::ranges::sort(near);
        std::vector<std::string> out;
        for (auto& guess : near) out.push_back(std::move(guess.second));
        return out;
    }

    std::vector<std::string> languages() override {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& list : lists_) out.push_back(list.first);
        return out;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> lists_;
};

// checker_ is built from lists_, so lists_ must stay declared before it in the class.
SimSpellChecker::SimSpellChecker() : lists_(std::make_shared<WordLists>()), checker_(lists_) {}

void SimSpellChecker::setWords(const std::string& language, const std::vector<std::string>& words) {
    lists_->set(language, words);
}

void SimSpellChecker::removeLanguage(const std::string& language) { lists_->remove(language); }

void SimSpellChecker::raiseOn(Call call, std::optional<NSException> exception) {
    const std::lock_guard lock(mutex_);
    faults_[static_cast<std::size_t>(call)] = std::move(exception);
}

void SimSpellChecker::answerCheckStringWith(std::optional<std::vector<NSTextCheckingResult>> results) {
    const std::lock_guard lock(mutex_);
    scriptedResults_ = std::move(results);
}

void SimSpellChecker::setAnswersOrthography(bool answers) {
    const std::lock_guard lock(mutex_);
    answersOrthography_ = answers;
}

int SimSpellChecker::callCount(Call call) const {
    const std::lock_guard lock(mutex_);
    return counts_[static_cast<std::size_t>(call)];
}

void SimSpellChecker::begin(Call call) {
    std::optional<NSException> fault;
    {
        const std::lock_guard lock(mutex_);
        ++counts_[static_cast<std::size_t>(call)];
        // The fault is copied, not taken, so it raises again on later calls until raiseOn replaces
        // it.
        fault = faults_[static_cast<std::size_t>(call)];
    }
    if (fault) throw *fault;
}

std::vector<NSTextCheckingResult> SimSpellChecker::checkString(std::string_view string, NSRange range,
                                                               NSTextCheckingTypes types,
                                                               std::optional<NSOrthography>* orthography,
                                                               std::int64_t* wordCount) {
    begin(Call::checkString);
    std::optional<std::vector<NSTextCheckingResult>> scripted;
    bool answersOrthography = true;
    {
        const std::lock_guard lock(mutex_);
        scripted = scriptedResults_;
        answersOrthography = answersOrthography_;
    }
    std::optional<NSOrthography> found;
    // The checker runs even when findings are scripted, so the word count and the orthography
    // still come from the real text. It gets a local orthography only if the caller asked for one.
    std::vector<NSTextCheckingResult> results =
        checker_.checkString(string, range, types, orthography != nullptr ? &found : nullptr, wordCount);
    if (orthography != nullptr) *orthography = answersOrthography ? std::move(found) : std::nullopt;
    return scripted ? *scripted : results;
}

NSRange SimSpellChecker::checkSpelling(std::string_view string, std::int64_t startingAt,
                                       const std::optional<std::string>& language, bool wrap, std::int64_t* wordCount) {
    begin(Call::checkSpelling);
    return checker_.checkSpelling(string, startingAt, language, wrap, wordCount);
}

std::optional<std::vector<std::string>> SimSpellChecker::guesses(NSRange wordRange, std::string_view string,
                                                                 const std::optional<std::string>& language) {
    begin(Call::guesses);
    return checker_.guesses(wordRange, string, language);
}

std::vector<std::string> SimSpellChecker::availableLanguages() {
    begin(Call::availableLanguages);
    return checker_.availableLanguages();
}

std::vector<std::string> SimSpellChecker::userPreferredLanguages() {
    begin(Call::userPreferredLanguages);
    return checker_.userPreferredLanguages();
}

}  // namespace quillet::sim
