// IRC: the reconciliation of an insertion with what the field shows. Its records: one edit this
// program committed to another application's field, and the open insertion's state; and the
// rules that compare a line read from the field with those edits.
//
// Texts are compared as the user sees them: counts, prefixes and dropped ends are in grapheme
// clusters, and canonically equivalent sequences are equal. Terminals redraw lines with their own
// spacing, so their lines are compared by a comparison form without White_Space scalars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"

namespace quillet {

struct IRC {
    // An edit committed to the field and not yet seen in a read of it.
    struct EM {
        std::string baseLastLine;         // the caret line before the edit
        std::int64_t backspaceCount = 0;  // characters deleted before the insertion, zero or more
        std::string insertedText;
        Date committedAt;

        friend bool operator==(const EM&, const EM&) = default;
    };

    struct SessionState {
        std::string remainingText;  // what of the accepted suggestion is still to be inserted
        std::vector<EM> pendingMutations;
        std::string referenceLine;  // the caret line once every pending edit is applied
        // Where that line begins in the field (UTF-16 units): none when the field does not say,
        // or once an edit typed a line break.
        std::optional<std::int64_t> referenceLineStart{};

        // The reference line is the expected line of the last edit (empty without edits).
        static SessionState init(std::string remainingText, std::vector<EM> pendingMutations);

        friend bool operator==(const SessionState&, const SessionState&) = default;
    };

    // How far the field has got through the pending edits.
    struct MatchOutcome {
        enum class Kind {
            confirmedThrough,  // the first `count` edits have landed (never all of them)
            applied,           // every edit has landed (also for no edits)
            extended,          // every edit has landed and more text follows
            inProgress,        // part-way through one edit's deletions or insertion
            unmatched,
        };
        Kind kind = Kind::unmatched;
        std::size_t count = 0;  // confirmedThrough only

        static MatchOutcome confirmedThrough(std::size_t count) { return {Kind::confirmedThrough, count}; }
        static MatchOutcome applied() { return {Kind::applied, 0}; }
        static MatchOutcome extended() { return {Kind::extended, 0}; }
        static MatchOutcome inProgress() { return {Kind::inProgress, 0}; }
        static MatchOutcome unmatched() { return {Kind::unmatched, 0}; }
        friend bool operator==(const MatchOutcome&, const MatchOutcome&) = default;
    };

    struct Normalized {
        std::string text;
        std::string comparison;  // the text, or without whitespace scalars when whitespace-insensitive
        friend bool operator==(const Normalized&, const Normalized&) = default;
    };

    static Normalized normalizedForComparison(std::string_view text, bool whitespaceInsensitive);

    // The text without its White_Space scalars; nothing else changes (no case folding).
    static std::string removingWhitespaceScalars(std::string_view text);

    // Without the flag the lines are equal; with it the observed comparison form ends with the
    // candidate's (an empty candidate form always matches).
    static bool lineMatches(std::string_view observed, std::string_view observedComparison, std::string_view candidate,
                            bool whitespaceInsensitive);
    // Without the flag the observed line begins with the candidate; with it the observed
    // comparison form contains the candidate's.
    static bool lineExtends(std::string_view observed, std::string_view observedComparison, std::string_view candidate,
                            bool whitespaceInsensitive);

    static MatchOutcome match(std::string_view observed, std::string_view observedComparison,
                              const std::vector<EM>& pendingMutations, bool whitespaceInsensitive);

    // Whether a caret line read from the field may be the session's: it begins where the
    // session's reference line does, or either start is unknown.
    static bool lineStartAgrees(const SessionState& state, std::optional<std::int64_t> observedLineStart);

    // The lines an edit leads to.
    // The base line without its last k characters (empty when it has no more).
    static std::string base(const EM& edit, std::size_t k);
    // The last line of the base after the deletions followed by the inserted text.
    static std::string expectedLine(const EM& edit);
    // The same with a space before the inserted text, as a field that adds one of its own shows it.
    static std::string spacedExpectedLine(const EM& edit);
    // The text after its last line break (a CR LF pair is one); all of it without one.
    static std::string_view lastLine(std::string_view text);

    // Type-through in a terminal that redrew the line with other spacing: the character count of
    // the longest prefix p of remainingText with which the observed line still agrees (a
    // whitespace-only p when the observed text ends in at least as many whitespace characters,
    // any other p when the observed comparison form ends with that of referenceLine + p); none
    // when no prefix agrees.
    static std::optional<std::size_t> terminalTypedThroughCount(std::string_view observed,
                                                                std::string_view observedComparison,
                                                                std::string_view referenceLine,
                                                                std::string_view remainingText);

    // Character-wise comparisons under canonical equivalence: a prefix, suffix or part must end
    // (and begin) on grapheme boundaries of the text, so "é" does not begin with "e".
    static bool charactersEqual(std::string_view a, std::string_view b);
    static bool hasPrefix(std::string_view text, std::string_view prefix);
    static bool hasSuffix(std::string_view text, std::string_view suffix);
    static bool contains(std::string_view text, std::string_view part);
};

}  // namespace quillet
