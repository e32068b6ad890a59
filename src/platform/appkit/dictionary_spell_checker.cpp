/*
 * Finds misspelled words by cutting text into words and looking each one up in a dictionary chosen
 * by language. Callers give and receive positions in UTF-16 units while the text is UTF-8, so
 * partOf and wordsIn convert between the two for the checking methods. dictionaryFor settles which
 * dictionary is used: checkString passes it the language recognised in the text, checkSpelling and
 * guesses the one the caller names. The words are views into the caller's string and live no
 * longer than one call.
 */
#include "platform/appkit/dictionary_spell_checker.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "foundation/text/unicode.h"
#include "platform/system/locale.h"
#include "platform/system/nl_language_recognizer.h"

namespace quillet {

namespace {

// A word of a checked text: its bytes and where it lies in UTF-16 units of the whole string.
struct Word {
    std::string_view text;
    NSRange range;
};

// Byte offset of a UTF-16 offset; one between the halves of a surrogate pair moves to the
// pair's start, or with `roundUp` past its end.
std::size_t byteOffsetOf(std::string_view text, std::int64_t utf16Offset, bool roundUp) {
    // An offset inside a surrogate pair has no byte offset, so its neighbour is tried. In "a😀b"
    // offset 2 lies within the emoji: rounding down gives offset 1, byte 1, and rounding up gives
    // offset 3, byte 5.
    if (auto bytes = unicode::byteOffsetFromUtf16Offset(text, static_cast<std::size_t>(utf16Offset))) return *bytes;
    const auto next =
        unicode::byteOffsetFromUtf16Offset(text, static_cast<std::size_t>(utf16Offset + (roundUp ? 1 : -1)));
    // When the neighbour has no byte offset either, an end falls back to the end of the text and a
    // start to 0.
    return next.value_or(roundUp ? text.size() : 0);
}

// Numbers and marks alone are not spelled.
bool hasLetter(std::string_view word) {
    for (const unicode::Scalar scalar : unicode::scalars(word)) {
        if (unicode::isAlphabetic(scalar)) return true;
    }
    return false;
}

// The bytes of a UTF-16 range of `string`.
std::string_view partOf(std::string_view string, NSRange range) {
    const std::size_t begin = byteOffsetOf(string, range.location, false);
    // The end is never allowed before the begin, as the unsigned difference below would wrap round
    // to a huge length.
    const std::size_t end = std::max(begin, byteOffsetOf(string, NSMaxRange(range), true));
    return string.substr(begin, end - begin);
}

// The words of `range` (UTF-16 units of `string`), in order.
std::vector<Word> wordsIn(std::string_view string, NSRange range) {
    const std::string_view part = partOf(string, range);
    // The part is a view into the string, so the pointer difference is its byte offset. The base
    // is taken from that and not from range.location, because the start may have been rounded
    // down.
    const auto base = static_cast<std::int64_t>(
        unicode::utf16OffsetFromByteOffset(string, static_cast<std::size_t>(part.data() - string.data())));
    std::vector<Word> words;
    // Bytes of the part whose UTF-16 length is already in offset. Each stretch is thus measured
    // once, instead of from the start for every word.
    std::size_t counted = 0;
    std::int64_t offset = base;
    for (const unicode::WordSegment& segment : unicode::wordSegments(part)) {
        if (!segment.isWord) continue;
        // Adds the spaces and marks since the last word. In "naïve café" the first word is {0, 5}
        // though it takes 6 bytes; the space moves the offset to 6, and the second word is {6, 4}.
        offset += static_cast<std::int64_t>(unicode::utf16Length(part.substr(counted, segment.begin - counted)));
        const std::string_view text = part.substr(segment.begin, segment.end - segment.begin);
        const auto length = static_cast<std::int64_t>(unicode::utf16Length(text));
        words.push_back({text, {offset, length}});
        offset += length;
        counted = segment.end;
    }
    return words;
}

std::string dominantLanguageOf(std::string_view text) {
    NLLanguageRecognizer recognizer;
    recognizer.processString(text);
    // The code for an undetermined language, which dictionaryFor treats like no language at all.
    return recognizer.dominantLanguage().value_or("und");
}

}  // namespace

DictionarySpellChecker::DictionarySpellChecker(std::shared_ptr<SpellingDictionaries> dictionaries)
    : dictionaries_(std::move(dictionaries)) {}

std::optional<std::string> DictionarySpellChecker::dictionaryFor(const std::optional<std::string>& language) {
    // A named language gets its own dictionary or none; the user's languages are not tried in its
    // place, since another language's dictionary would mark correct words as wrong.
    if (language && !language->empty() && *language != "und") return dictionaries_->dictionaryFor(*language);
    for (const std::string& preferred : Locale::preferredLanguages()) {
        if (auto dictionary = dictionaries_->dictionaryFor(preferred)) return dictionary;
    }
    return dictionaries_->dictionaryFor("en_US");
}

std::vector<NSTextCheckingResult> DictionarySpellChecker::checkString(std::string_view string, NSRange range,
                                                                      NSTextCheckingTypes types,
                                                                      std::optional<NSOrthography>* orthography,
                                                                      std::int64_t* wordCount) {
    const std::vector<Word> words = wordsIn(string, range);
    // Counts every word of the range, including numbers that are not looked up, whatever checks
    // were asked for.
    if (wordCount != nullptr) *wordCount = static_cast<std::int64_t>(words.size());
    const bool wantsLanguage = orthography != nullptr;
    const bool wantsSpelling = (types & NSTextCheckingTypeSpelling) != 0;
    // Leaves before the language is recognised, as neither remaining result needs it.
    if (!wantsLanguage && !wantsSpelling) return {};
    const std::string language = dominantLanguageOf(partOf(string, range));
    if (wantsLanguage) *orthography = NSOrthography(language);
    if (!wantsSpelling) return {};
    // One dictionary serves the whole range, so in mixed text the words of the lesser language are
    // looked up in the dominant one's dictionary.
    const std::optional<std::string> dictionary = dictionaryFor(language);
    if (!dictionary) return {};
    std::vector<NSTextCheckingResult> results;
    for (const Word& word : words) {
        // Compared with false, not negated, so that an answer that is neither true nor false would
        // not mark the word.
        if (hasLetter(word.text) && dictionaries_->isCorrect(*dictionary, word.text) == false) {
            results.push_back(NSTextCheckingResult::spellCheckingResult(word.range));
        }
    }
    return results;
}

NSRange DictionarySpellChecker::checkSpelling(std::string_view string, std::int64_t startingAt,
                                              const std::optional<std::string>& language, bool wrap,
                                              std::int64_t* wordCount) {
    // Set first, so that the return for a missing dictionary leaves a count of 0.
    if (wordCount != nullptr) *wordCount = 0;
    const std::optional<std::string> dictionary = dictionaryFor(language);
    if (!dictionary) return {NSNotFound, 0};
    // The whole string is cut into words even when the search starts later, because wrapping needs
    // the earlier ones and a cut at the start could split a word.
    const std::vector<Word> words = wordsIn(string, {0, static_cast<std::int64_t>(unicode::utf16Length(string))});
    // Words that end after the start first, then (wrapping) the ones before it.
    const auto firstAfter =
        std::ranges::find_if(words, [&](const Word& word) { return NSMaxRange(word.range) > startingAt; });
    std::vector<const Word*> order;
    for (auto it = firstAfter; it != words.end(); ++it) order.push_back(&*it);
    if (wrap) {
        // Stops where the first pass began, so no word is checked twice.
        for (auto it = words.begin(); it != firstAfter; ++it) order.push_back(&*it);
    }
    std::int64_t checked = 0;
    for (const Word* word : order) {
        ++checked;
        if (hasLetter(word->text) && dictionaries_->isCorrect(*dictionary, word->text) == false) {
            // The count includes the misspelled word itself and the words looked at before it in
            // search order.
            if (wordCount != nullptr) *wordCount = checked;
            return word->range;
        }
    }
    if (wordCount != nullptr) *wordCount = checked;
    return {NSNotFound, 0};
}

std::optional<std::vector<std::string>> DictionarySpellChecker::guesses(NSRange wordRange, std::string_view string,
                                                                        const std::optional<std::string>& language) {
    const std::optional<std::string> dictionary = dictionaryFor(language);
    if (!dictionary) return std::nullopt;
    const std::string_view word = partOf(string, wordRange);
    // An empty list means that there is no word to guess for; no value at all means that there is
    // no dictionary.
    if (word.empty()) return std::vector<std::string>{};
    return dictionaries_->guesses(*dictionary, word);
}

std::vector<std::string> DictionarySpellChecker::availableLanguages() { return dictionaries_->languages(); }

std::vector<std::string> DictionarySpellChecker::userPreferredLanguages() {
    std::vector<std::string> languages;
    for (const std::string& preferred : Locale::preferredLanguages()) {
        std::optional<std::string> dictionary = dictionaries_->dictionaryFor(preferred);
        // Several preferred languages can share a dictionary; it is listed once, at the place of
        // the first, so the user's order is kept.
        if (dictionary && std::ranges::find(languages, *dictionary) == languages.end()) {
            languages.push_back(std::move(*dictionary));
        }
    }
    return languages;
}

}  // namespace quillet
