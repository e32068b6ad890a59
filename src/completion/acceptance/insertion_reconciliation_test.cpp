#include "completion/acceptance/insertion_reconciliation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

using Kind = IRC::MatchOutcome::Kind;

IRC::EM edit(std::string base, std::int64_t backspaces, std::string inserted, double at = 100) {
    return {std::move(base), backspaces, std::move(inserted), Date{at}};
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::confirmedThrough:
            return "confirmedThrough";
        case Kind::applied:
            return "applied";
        case Kind::extended:
            return "extended";
        case Kind::inProgress:
            return "inProgress";
        case Kind::unmatched:
            return "unmatched";
    }
    return "?";
}

TEST(IRCTest, MatchFollowsTheFieldThroughItsPendingEdits) {
    const std::vector<IRC::EM> correction = {edit("I liek", 4, "like this")};
    const std::vector<IRC::EM> nextWords = {edit("I am", 0, " going"), edit("I am going", 0, " to")};
    const std::vector<IRC::EM> threeWords = {edit("a", 0, " b"), edit("a b", 0, " c"), edit("a b c", 0, " d")};
    struct Case {
        const char* observed;
        const std::vector<IRC::EM>* edits;
        bool whitespaceInsensitive;
        IRC::MatchOutcome expected;
    };
    const std::vector<IRC::EM> none;
    const Case cases[] = {
        {"anything", &none, false, IRC::MatchOutcome::applied()},
        {"I like this", &correction, false, IRC::MatchOutcome::applied()},
        {"I  like this", &correction, false, IRC::MatchOutcome::applied()},  // the field added a space
        {"I like this!", &correction, false, IRC::MatchOutcome::extended()},
        {"I  like this too", &correction, false, IRC::MatchOutcome::extended()},
        {"I liek", &correction, false, IRC::MatchOutcome::inProgress()},  // nothing deleted yet
        {"I li", &correction, false, IRC::MatchOutcome::inProgress()},
        {"I l", &correction, false, IRC::MatchOutcome::inProgress()},
        {"I ", &correction, false, IRC::MatchOutcome::inProgress()},  // every deletion done
        {"I like th", &correction, false, IRC::MatchOutcome::inProgress()},
        {"I lik", &correction, false, IRC::MatchOutcome::inProgress()},
        {"I like thin", &correction, false, IRC::MatchOutcome::unmatched()},
        {"You like this", &correction, false, IRC::MatchOutcome::unmatched()},
        {"i like this", &correction, false, IRC::MatchOutcome::unmatched()},  // case counts
        {"I am going", &nextWords, false, IRC::MatchOutcome::confirmedThrough(1)},
        {"I am  going", &nextWords, false, IRC::MatchOutcome::confirmedThrough(1)},
        {"I am going to", &nextWords, false, IRC::MatchOutcome::applied()},
        {"I am going to the", &nextWords, false, IRC::MatchOutcome::extended()},
        {"I am", &nextWords, false, IRC::MatchOutcome::inProgress()},
        {"I am go", &nextWords, false, IRC::MatchOutcome::inProgress()},
        {"I am going t", &nextWords, false, IRC::MatchOutcome::inProgress()},
        {"a b", &threeWords, false, IRC::MatchOutcome::confirmedThrough(1)},
        {"a b c", &threeWords, false, IRC::MatchOutcome::confirmedThrough(2)},
        // A terminal redraws with its own spacing and shows the text before the caret.
        {"$ I like   this", &correction, true, IRC::MatchOutcome::applied()},
        {"$ I like this now", &correction, true, IRC::MatchOutcome::extended()},
        {"$ I li", &correction, true, IRC::MatchOutcome::inProgress()},
        {"$ I lake", &correction, true, IRC::MatchOutcome::unmatched()},
    };
    for (const auto& c : cases) {
        const auto normalized = IRC::normalizedForComparison(c.observed, c.whitespaceInsensitive);
        const auto outcome = IRC::match(normalized.text, normalized.comparison, *c.edits, c.whitespaceInsensitive);
        EXPECT_EQ(outcome, c.expected) << "'" << c.observed << "': " << kindName(outcome.kind) << " " << outcome.count;
    }
}

TEST(IRCTest, CanonicallyEquivalentTextMatchesAndCharactersAreNotSplit) {
    const std::vector<IRC::EM> accent = {edit("Caf", 0, "\u00E9 au lait")};  // precomposed é
    EXPECT_EQ(IRC::match("Cafe\u0301 au lait", "Cafe\u0301 au lait", accent, false), IRC::MatchOutcome::applied());
    EXPECT_EQ(IRC::match("Cafe\u0301 au", "Cafe\u0301 au", accent, false), IRC::MatchOutcome::inProgress());
    // "e" alone is not a stage of inserting "é".
    const std::vector<IRC::EM> plainE = {edit("Caf", 0, "e")};
    EXPECT_EQ(IRC::match("Cafe\u0301", "Cafe\u0301", plainE, false), IRC::MatchOutcome::unmatched());
    // Backspaces remove whole clusters: one deletion takes the flag and the family.
    const std::vector<IRC::EM> emoji = {
        edit("ok \U0001F1E9\U0001F1EA\U0001F468\u200D\U0001F469\u200D\U0001F467", 2, "fine")};
    EXPECT_EQ(IRC::match("ok \U0001F1E9\U0001F1EA", "", emoji, false), IRC::MatchOutcome::inProgress());
    EXPECT_EQ(IRC::match("ok ", "", emoji, false), IRC::MatchOutcome::inProgress());
    EXPECT_EQ(IRC::match("ok fine", "", emoji, false), IRC::MatchOutcome::applied());
    EXPECT_EQ(IRC::match("ok \U0001F1E9", "", emoji, false), IRC::MatchOutcome::unmatched());
}

TEST(IRCTest, DerivedLinesStartAfterTheLastLineBreak) {
    struct Case {
        IRC::EM edit;
        const char* expected;
        const char* spaced;
    };
    const Case cases[] = {
        {edit("I liek", 4, "like this"), "I like this", "I  like this"},
        {edit("one\r\ntwo", 0, "!"), "two!", "two !"},  // CR LF is one break
        {edit("one\u2028two", 1, "o"), "two", "tw o"},
        {edit("ab", 5, "x"), "x", " x"},                         // more deletions than characters
        {edit("Dear all,", 0, "\nThanks"), "Thanks", "Thanks"},  // the caret line is the one after the break
        {edit("", 0, ""), "", " "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IRC::expectedLine(c.edit), c.expected) << c.edit.baseLastLine;
        EXPECT_EQ(IRC::spacedExpectedLine(c.edit), c.spaced) << c.edit.baseLastLine;
    }
    EXPECT_EQ(IRC::base(edit("I liek", 4, ""), 2), "I li");
    EXPECT_EQ(IRC::base(edit("I liek", 4, ""), 9), "");
    EXPECT_EQ(IRC::lastLine("a\nb\r\nc"), "c");
    EXPECT_EQ(IRC::lastLine("ends with a break\n"), "");
    EXPECT_EQ(IRC::lastLine("form\ffeed\vtab"), "tab");
    EXPECT_EQ(IRC::lastLine("\u00E9\u0085next"), "next");
    EXPECT_EQ(IRC::lastLine(""), "");
}

TEST(IRCTest, SessionStateTakesItsReferenceLineFromTheLastEdit) {
    const auto state = IRC::SessionState::init(
        " going to", {edit("I am", 0, " going"), edit("I am going", 0, " to", 101), edit("x\ny", 1, "z")});
    EXPECT_EQ(state.remainingText, " going to");
    EXPECT_EQ(state.pendingMutations.size(), 3u);
    EXPECT_EQ(state.referenceLine, "z");
    EXPECT_EQ(IRC::SessionState::init("rest", {}).referenceLine, "");

    auto other = state;
    EXPECT_EQ(other, state);
    other.pendingMutations[1].committedAt = Date{102};
    EXPECT_NE(other, state);
    EXPECT_NE(edit("a", 0, "b"), edit("a", 1, "b"));
}

TEST(IRCTest, ComparisonFormDropsEveryWhiteSpaceScalarAndNothingElse) {
    struct Case {
        const char* text;
        const char* form;
    };
    const Case cases[] = {
        {"a b", "ab"},
        {"\ta\r\nb\x0B\x0C"
         "c",
         "abc"},
        {"a\u00A0b\u3000c\u0085d\u1680e\u2000f\u200Ag\u2028h\u2029i\u202Fj\u205Fk", "abcdefghijk"},
        {"Zero\u200Bwidth", "Zero\u200Bwidth"},  // not White_Space
        {"Case Stays", "CaseStays"},
        {"caf\u00E9 e\u0301", "caf\u00E9e\u0301"},  // no normalisation
        {"\U0001F600 \U0001F600", "\U0001F600\U0001F600"},
        {"a\x01"
         "b\x7F",
         "a\x01"
         "b\x7F"},  // controls that are not White_Space
        {"bad \xFF byte",
         "bad\xFF"
         "byte"},  // an ill-formed byte is kept as it is
        {"", ""},
        {" \n ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IRC::removingWhitespaceScalars(c.text), c.form) << c.text;
    }
    EXPECT_EQ(IRC::normalizedForComparison("a b", false), (IRC::Normalized{"a b", "a b"}));
    EXPECT_EQ(IRC::normalizedForComparison("a b", true), (IRC::Normalized{"a b", "ab"}));
}

TEST(IRCTest, LineMatchesAndExtends) {
    struct Case {
        const char* observed;
        const char* candidate;
        bool whitespaceInsensitive;
        bool matches;
        bool extends;
    };
    const Case cases[] = {
        {"Hello", "Hello", false, true, true},
        {"Hello there", "Hello", false, false, true},
        {"Hello", "Hello there", false, false, false},
        {"Caf\u00E9", "Cafe\u0301", false, true, true},
        {"Cafe\u0301", "Cafe", false, false, false},  // a prefix never ends inside a character
        {"a\r\nb", "a\r", false, false, false},
        {"$  git commit", "git commit", true, true, true},
        {"$ git commit -m", "git commit", true, false, true},
        {"$ git commit", "gitcommit!", true, false, false},
        {"$ anything", " \t", true, true, true},  // an empty form always matches
        {"$ e\u0301", "\u0301", true, false, false},
    };
    for (const auto& c : cases) {
        const auto observed = IRC::normalizedForComparison(c.observed, c.whitespaceInsensitive);
        EXPECT_EQ(IRC::lineMatches(observed.text, observed.comparison, c.candidate, c.whitespaceInsensitive), c.matches)
            << c.observed << " / " << c.candidate;
        EXPECT_EQ(IRC::lineExtends(observed.text, observed.comparison, c.candidate, c.whitespaceInsensitive), c.extends)
            << c.observed << " / " << c.candidate;
    }
}

TEST(IRCTest, TerminalTypeThroughTakesTheLongestPrefixTheRedrawnLineAgreesWith) {
    struct Case {
        const char* observed;
        const char* referenceLine;
        const char* remaining;
        std::optional<std::size_t> count;
    };
    const Case cases[] = {
        {"$  git commit", "$ git com", "mit -m", 4},  // "mit ": its space is not compared
        {"$ git cox", "$ git com", "mit -m", std::nullopt},
        {"$ git commit -m", "$ git com", "mit -m", 6},
        {"$ ls ", "$ ls", "  -la", 1},  // whitespace-only prefixes need as much trailing whitespace
        {"$ ls  ", "$ ls", "  -la", 2},
        {"$ ls", "$ ls", "  -la", std::nullopt},
        {"$ ls  -l", "$ ls", "  -la", 4},
        {"$ e\u0301", "$ ", "e\u0301x", 1},
        {"", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto comparison = IRC::removingWhitespaceScalars(c.observed);
        EXPECT_EQ(IRC::terminalTypedThroughCount(c.observed, comparison, c.referenceLine, c.remaining), c.count)
            << c.observed;
    }
}

TEST(IRCTest, CharacterComparisonsUnderCanonicalEquivalence) {
    EXPECT_TRUE(IRC::charactersEqual("\u212B", "A\u030A"));  // Ångström sign and A with ring
    EXPECT_FALSE(IRC::charactersEqual("a", "A"));
    EXPECT_TRUE(IRC::hasPrefix("\u00E9t\u00E9", "e\u0301"));
    EXPECT_FALSE(IRC::hasPrefix("\u00E9t\u00E9", "e"));
    EXPECT_TRUE(IRC::hasPrefix("abc", ""));
    EXPECT_TRUE(IRC::hasSuffix("t\u00E9", "e\u0301"));
    EXPECT_FALSE(IRC::hasSuffix("t\u00E9", "\u0301"));
    EXPECT_TRUE(IRC::contains("x\u00E9y", "e\u0301y"));
    EXPECT_FALSE(IRC::contains("x\u00E9y", "xe"));
    EXPECT_TRUE(IRC::contains("abc", ""));
    EXPECT_TRUE(IRC::contains("aab", "ab"));  // a later occurrence
}

}  // namespace
}  // namespace quillet
