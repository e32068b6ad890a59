// ACS: the autocorrection support. The word rules and spelling checks the probes run on the
// word at the caret, the resolution of model-scored guesses, and the records the completion
// manager holds: a correction found for the word at the caret, and the memo of verdicts the
// probes have reached, so that a word is judged once per line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/analytics_value.h"
#include "foundation/bytes.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ns_spell_checker.h"

namespace quillet {

struct ACS {
    // Where the corrected word sits: the word being typed, or the one before it.
    enum class ASrc { midWord, previousWord };
    static std::string_view rawValue(ASrc source);
    static std::optional<ASrc> asrcFromRawValue(std::string_view raw);

    struct ACR {
        std::string originalWord;
        std::string correctedWord;
        std::int64_t backspaceCount = 0;  // characters deleted before the caret
        Bytes lineBeforeWord;             // the line up to the word; the line must still begin with it
        std::string correctedPrefix;      // drawn as the suggestion when the correction is served
        std::optional<double> originalLogprob;
        std::optional<double> correctedLogprob;
        ASrc source = ASrc::midWord;
        bool predictedTrailingSpace = false;

        friend bool operator==(const ACR&, const ACR&) = default;

        // The correction as it stands for the current line: none unless the line still holds the
        // anchor and a typed part of the original word that the correction disagrees with; then
        // the backspaces cover exactly what was typed since the anchor.
        static std::optional<ACR> revalidated(const std::optional<ACR>& correction, std::span<const std::uint8_t> line);

        // The attributes of a shown or accepted correction's events: the source, and with both
        // log-probabilities the scores, their difference, the odds and the probabilities. No words.
        AnalyticsAttributes analyticsProperties() const;
    };

    // A verdict on one word: a correction, or the word is fine.
    struct Clean {
        friend bool operator==(const Clean&, const Clean&) = default;
    };
    using CVT = std::variant<ACR, Clean>;

    struct CMM {
        // The anchor (the line's bytes before the word), the word and what follows it.
        struct Key {
            Bytes anchor;
            std::string word;
            std::string trailingSeparators;
            friend bool operator==(const Key&, const Key&) = default;
        };
        static constexpr std::size_t kCapacity = 8;

        std::vector<std::pair<Key, CVT>> entries;

        // The verdict recorded for the key; a look-up does not reorder.
        std::optional<CVT> verdict(const Key& key) const;
        // First in, first out: an equal key is replaced in place, else the oldest gives way.
        void record(CVT verdict, Key key);
    };
    using CMK = CMM::Key;

    // The word a mid-word check works on.
    struct CheckedWord {
        std::string word;                // the typed word, completed by the continuation's fragment
        std::int64_t typedCount = 0;     // characters of the typed word and its separators
        std::string trailingSeparators;  // typed after the word; empty while inside it
        friend bool operator==(const CheckedWord&, const CheckedWord&) = default;
    };

    // The outcome of the mid-word check.
    struct MWSP {
        enum class Kind { brand, score, clean, checkFailed };
        Kind kind = Kind::clean;
        std::optional<ACR> correction;        // brand
        std::vector<std::string> candidates;  // score: at most 10 guesses, in the checker's order
        std::string leadingWS;                // score: prefixed to each scored text
        bool predictedTrailingSpace = false;  // score
    };

    // The outcome of the shared spelling check.
    struct SpellingOutcome {
        enum class Kind { clean, checkFailed, guesses };
        Kind kind = Kind::clean;
        std::vector<std::string> guesses;  // never empty for `guesses`
    };

    // What the previous-word resolution judges.
    struct Words {
        std::string word;
        std::string trailingSeparators;
        std::string precedingText;
    };

    using TokenizeFunction = std::function<std::vector<std::int32_t>(std::string_view)>;
    // One natural-log probability per sequence, in order, or none.
    using ScoreFunction = std::function<std::optional<std::vector<double>>(
        const std::vector<std::int32_t>& context, const std::vector<std::vector<std::int32_t>>& sequences)>;
    using SpellingFunction =
        std::function<std::optional<std::vector<std::string>>(std::string_view word, std::string_view precedingText)>;

    static constexpr std::size_t kMaxTrailingWordCharacters = 31;
    static constexpr std::size_t kMinCheckedWordCharacters = 2;
    static constexpr std::size_t kMaxCheckedWordCharacters = 30;
    static constexpr std::size_t kMaxGuesses = 10;

    // The last word of the text before the caret, with the one white-space character before it
    // (never a line break); none when there is no word or it may be longer than 30 characters.
    static std::optional<std::string> trailingWord(std::string_view text);
    // The leading run of word scalars; empty when the text begins with a separator.
    static std::string leadingWordFragment(std::string_view text);
    static std::optional<CheckedWord> makeCheckedWord(std::optional<std::string_view> trailingWord,
                                                      std::string_view continuation);
    // The line's bytes without its last `count` characters (all of them for a count below 1).
    static Bytes lineBytesBeforeWord(std::string_view line, std::int64_t count);
    static MWSP checkMidWord(const CheckedWord& checked, std::string_view textBeforeWord,
                             std::optional<std::string_view> trailingWord, std::string_view continuation);
    static SpellingOutcome checkPreviousWord(std::string_view word, std::string_view precedingText);
    // English always; otherwise a language whose base is one of the preferred languages' bases.
    static bool isSpellCheckLanguageAllowed(std::string_view language);
    static std::optional<ACR> resolveScoredCandidates(const Words& words, const std::vector<std::int32_t>& context,
                                                      const TokenizeFunction& tokenize, const ScoreFunction& score,
                                                      const SpellingFunction* spelling = nullptr);
    // ".!?": what ends a sentence before the previous word.
    static bool isSentenceEndingCharacter(unicode::Scalar scalar);

    // The three spelling calls, each inside the exception catcher: a raised exception becomes
    // the failure form (none) after a diagnostic line with its name and reason.
    struct CheckedText {
        std::vector<NSTextCheckingResult> results;
        std::optional<NSOrthography> orthography;
    };
    static std::optional<std::int64_t> spellCheckCatchingExceptions(std::string_view word,
                                                                    const std::optional<std::string>& language);
    static std::optional<CheckedText> spellCheckCatchingExceptions2(std::string_view text);
    static std::optional<std::optional<std::vector<std::string>>> spellCheckCatchingExceptions3(
        NSRange wordRange, std::string_view text, const std::optional<std::string>& language);

    // The run of word characters that ends text (completion_text_utilities.cpp); none when it
    // is empty or when no word offered begins with a word character.
    static std::optional<std::string> lastWordBeforeCaret(const std::vector<std::string>& words, std::string_view text);
};

// A diagnostic line: the time in seconds since 1970, the timeline counter and the message.
std::string traceLineWithTimestamp(const std::function<std::string()>& message);

}  // namespace quillet
