// The word-alternatives builder: the first words of a generation's candidate sequences, filtered
// to the kind of the shown suggestion's next word and ranked by the model's scores, the shown
// word leading.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "completion/acceptance/completion_text_utilities.h"
#include "completion/manager/completion_manager.h"
#include "foundation/text/extract_first_word.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

// Splits text into user-visible characters (grapheme clusters), not bytes or scalars. The results
// are views into text, so they must not outlive the string passed in. The reserve counts on at
// least one boundary, as size() - 1 is unsigned.
std::vector<std::string_view> characters(std::string_view text) {
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    std::vector<std::string_view> result;
    result.reserve(boundaries.size() - 1);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        result.push_back(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
    }
    return result;
}

// Equal bytes answer without the cost of normalizing. Otherwise the NFC forms decide, so a
// precomposed "é" equals "e" followed by a combining acute.
bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return unicode::normalized(a, unicode::NormalizationForm::nfc) ==
           unicode::normalized(b, unicode::NormalizationForm::nfc);
}

// A word's first character is text when it holds a word scalar; a space or a separator is not.
bool startsWithNonText(std::string_view word) { return !containsWordScalar(unicode::graphemeAt(word, 0)); }

// True for an empty word as well, but wordOf gives none instead of an empty word.
bool isWhitespaceOnly(std::string_view word) {
    for (std::string_view c : characters(word)) {
        if (!unicode::isWhitespaceCharacter(c)) return false;
    }
    return true;
}

bool holdsLetter(std::string_view word) {
    for (std::string_view c : characters(word)) {
        if (unicode::isLetterCharacter(c)) return true;
    }
    return false;
}

// One numeral anywhere is enough, so "2nd" counts as well as "42".
bool holdsWholeNumber(std::string_view word) {
    for (std::string_view c : characters(word)) {
        if (unicode::isWholeNumberCharacter(c)) return true;
    }
    return false;
}

// The size test comes first because std::equal reads prefix.size() bytes from bytes. An empty
// prefix matches.
bool beginsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The candidate's bytes behind typedBytes, read from behind referenceBytes; none when they do
// not line up, do not decode or give no word.
std::optional<std::string> wordOf(const TZS& candidate, std::span<const std::uint8_t> typedBytes,
                                  std::span<const std::uint8_t> referenceBytes) {
    Bytes joined(typedBytes.begin(), typedBytes.end());
    for (const TWP& token : candidate.tokens) joined.insert(joined.end(), token.bytes.begin(), token.bytes.end());
    if (!beginsWith(joined, referenceBytes)) return std::nullopt;
    const std::optional<std::string> text =
        unicode::decodeUtf8(std::span<const std::uint8_t>(joined).subspan(referenceBytes.size()));
    // Empty text means the candidate ends exactly where the reference does. Failed decoding covers
    // bytes that stop in the middle of a character.
    if (!text || text->empty()) return std::nullopt;
    std::string word = extractFirstWord(*text);
    if (word.empty()) return std::nullopt;
    return word;
}

// The summed log probabilities of the tokens that overlap the word, which spans the joined
// sequence from referenceBytes' end.
double scoreOf(const TZS& candidate, std::size_t typedCount, std::size_t referenceCount, std::size_t wordLength) {
    // Offsets are bytes in the joined sequence, where the first token starts at typedCount. With 6
    // typed bytes, 7 reference bytes and tokens "o", "es", the word spans 7 to 9: "o" ends at 7
    // and is left out, "es" counts.
    const std::size_t wordStart = referenceCount;
    const std::size_t wordEnd = referenceCount + wordLength;
    double score = 0;
    std::size_t start = typedCount;
    for (const TWP& token : candidate.tokens) {
        const std::size_t end = start + token.bytes.size();
        // A token that overlaps the word only in part counts in full. One without a log
        // probability adds nothing, which leaves the score at 0, above a word with negative
        // values.
        if (end > wordStart && start < wordEnd && token.logprob) score += *token.logprob;
        if (end >= wordEnd) break;
        start = end;
    }
    return score;
}

}  // namespace

// Scores decide when they are more than 1.0 apart or there is no top word. Closer scores give way
// to the class, where the word sharing less of the top word's beginning goes first. Mixing the two
// rules can make a cycle: for "going", goes (-1.0) precedes went (-2.1) by score, went precedes
// gave (-1.6) by class, and gave precedes goes by class.
bool CompletionManager::wordAlternativePrecedes(const WordAlternativeEntry& a, const WordAlternativeEntry& b,
                                                const std::optional<std::string>& topWord) {
    if (!topWord || std::fabs(a.score - b.score) > 1.0) return a.score > b.score;
    const std::vector<std::string_view> top = characters(*topWord);
    // Integer division: five characters give 2, one gives 0. Below four characters half is at most
    // 1, so class 1 cannot occur.
    const std::size_t half = top.size() / 2;
    // Class 2 shares no leading character with the top word, class 1 fewer than half, class 0 at
    // least half. A leading space counts as a character: against " the", " my" shares one of four
    // and is class 1.
    const auto classOf = [&](const std::string& word) {
        const std::vector<std::string_view> own = characters(word);
        std::size_t shared = 0;
        while (shared < own.size() && shared < top.size() && canonicallyEqual(own[shared], top[shared])) ++shared;
        if (shared == 0) return 2;
        return shared < half ? 1 : 0;
    };
    const int classA = classOf(a.word);
    const int classB = classOf(b.word);
    if (classA != classB) return classA > classB;
    // Strict, so with equal scores neither word precedes the other and insertion leaves them in
    // candidate order.
    return a.score > b.score;
}

// The first candidate supplies the top word, and the others supply the entries. Entries are
// deduplicated, scored, filtered and ordered before maxCount cuts them. If the first candidate
// gives no word, nothing leads and the order is by score alone.
std::vector<std::string> CompletionManager::wordAlternatives(const std::vector<TZS>& candidates,
                                                             std::span<const std::uint8_t> typedBytes,
                                                             std::span<const std::uint8_t> referenceBytes,
                                                             std::optional<bool> nextIsNonText,
                                                             bool leadWithSuggestedWord, int maxCount) {
    if (candidates.empty()) return {};
    const std::optional<std::string> topWord = wordOf(candidates.front(), typedBytes, referenceBytes);

    std::vector<std::string> seen;  // canonical forms
    // Seeding with the top word keeps its repeats out of the entries even when it does not lead
    // the result.
    if (topWord) seen.push_back(unicode::normalized(*topWord, unicode::NormalizationForm::nfc));
    std::vector<WordAlternativeEntry> entries;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        std::optional<std::string> word = wordOf(candidates[i], typedBytes, referenceBytes);
        if (!word) continue;
        std::string canonical = unicode::normalized(*word, unicode::NormalizationForm::nfc);
        // The first candidate with a word keeps its score; a later repeat is dropped even if it
        // scores higher.
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) continue;
        seen.push_back(std::move(canonical));
        // Scored before the next line moves the word away, since its byte length is needed here.
        const double score = scoreOf(candidates[i], typedBytes.size(), referenceBytes.size(), word->size());
        entries.push_back({std::move(*word), score});
    }

    // The caller's hint outranks the top word's own kind. With neither, entries of both kinds
    // stay.
    std::optional<bool> wantedNonText = nextIsNonText;
    if (!wantedNonText && topWord) wantedNonText = startsWithNonText(*topWord);
    if (wantedNonText) {
        std::erase_if(entries, [&](const WordAlternativeEntry& entry) {
            return startsWithNonText(entry.word) != *wantedNonText;
        });
    }
    // Runs on the entries only; the top word is held apart and tested where leads is computed.
    std::erase_if(entries, [](const WordAlternativeEntry& entry) {
        return isWhitespaceOnly(entry.word) || holdsWholeNumber(entry.word);
    });

    // A single letter in the top word or any entry keeps the whole list. Without one the entries
    // are cleared, which also stops the top word from leading, so the result is empty.
    const bool topHoldsLetter = topWord && holdsLetter(*topWord);
    if (!topHoldsLetter &&
        std::none_of(entries.begin(), entries.end(), [](const auto& entry) { return holdsLetter(entry.word); })) {
        entries.clear();
    }

    // By insertion: the predicate is not a strict weak order, so a library sort could not be
    // trusted with it, and the order it gives is part of the result.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        // An entry moves forward only past neighbours it precedes and stops at the first it does
        // not, even if it would precede one further ahead.
        for (std::size_t j = i; j > 0 && wordAlternativePrecedes(entries[j], entries[j - 1], topWord); --j) {
            std::swap(entries[j], entries[j - 1]);
        }
    }

    // A hint that contradicts the top word's kind stops it from leading. A top word without
    // letters leads only when entries are left to follow it.
    const bool leads = topWord && leadWithSuggestedWord &&
                       (!nextIsNonText || *nextIsNonText == startsWithNonText(*topWord)) &&
                       !isWhitespaceOnly(*topWord) && (topHoldsLetter || !entries.empty());
    std::vector<std::string> result;
    // Clamped while still an int, because a negative value cast to size_t would be huge. The lead
    // takes one place, so maxCount 5 leaves room for 4. With maxCount 0 the room is 0, yet a
    // leading top word is still added.
    const std::size_t room = static_cast<std::size_t>(std::max(leads ? maxCount - 1 : maxCount, 0));
    if (leads) result.push_back(*topWord);
    for (std::size_t i = 0; i < entries.size() && i < room; ++i) result.push_back(std::move(entries[i].word));
    return result;
}

}  // namespace quillet
