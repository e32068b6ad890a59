/*
 * Exercises the value operations on token lists: joining and decoding bytes, describing,
 * comparing, dropping a prefix and trimming the end. The tests are mostly tables of input and
 * expected result, with tokens written as raw bytes wherever broken or split characters matter.
 * Ids and scores take part in the comparisons, so an operation that cuts a token's bytes must
 * leave its other fields alone.
 */
#include "runtime/tokenized_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quillet {

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The logit is twice the logprob when one is given and absent otherwise, so the two fields are
// never set singly.
TWP token(std::string_view text, std::int32_t id, std::optional<double> logprob = std::nullopt) {
    return TWP{id, bytesOf(text), logprob ? std::optional<double>(*logprob * 2) : std::nullopt, logprob};
}

TEST(TokenizedString, TextRepairsAndDropsReplacementCharacters) {
    struct Case {
        TZS tzs;
        std::optional<std::string> text;
        std::string description;
    };
    // Decoding works on the joined bytes, so C3 and A9 in separate tokens still give é. The
    // explicit lengths keep the 0 byte in the test data; a view made from the bare literal would
    // end before it. `text` stops there, whereas `description` shows all bytes.
    const std::vector<Case> cases = {
        {TZS{}, "", ""},
        {TZS{{token("", 1), token("", 2)}}, "", ""},
        {TZS{{TWP{1, {0xE2, 0x80}, {}, {}}}}, std::nullopt, "<invalid UTF-8: [226, 128]>"},
        {TZS{{token("word", 1), TWP{2, {0xE2}, {}, {}}}}, "word", "<invalid UTF-8: [119, 111, 114, 100, 226]>"},
        {TZS{{token("ca", 1), TWP{2, {0xC3}, {}, {}}, TWP{3, {0xA9}, {}, {}}}}, "ca\u00E9", "ca\u00E9"},
        {TZS{{token(std::string_view("ab\0cd", 5), 1)}}, "ab", std::string("ab\0cd", 5)},
        {TZS{{token(std::string_view("\0x", 2), 1)}}, std::nullopt, std::string("\0x", 2)},
        {TZS{{token("a\uFFFDb", 1)}}, "ab", "a\uFFFDb"},
        {TZS{{token("\uFFFD", 1)}}, std::nullopt, "\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.tzs.text(), c.text) << c.description;
        EXPECT_EQ(c.tzs.description(), c.description);
    }
    EXPECT_EQ((TZS{{token("ab", 1), token("cd", 2)}}).bytes(), bytesOf("abcd"));
    EXPECT_TRUE(TZS::empty().tokens.empty());
}

TEST(TokenizedString, TokenDescription) {
    // The probability is computed back from the logarithm: e^log(0.5) = 0.500.
    EXPECT_EQ(token("hi", 42, std::log(0.5)).description(), "(hi, 42, 0.500)");
    EXPECT_EQ(token("hi", -1).description(), "(hi, -1, ?)");
    EXPECT_EQ((TWP{7, {0xE2, 0x80}, {}, {}}).description(), "([226, 128], 7, ?)");
}

TEST(TokenizedString, EqualityComparesEveryField) {
    EXPECT_EQ(token("a", 1, -0.5), token("a", 1, -0.5));
    EXPECT_NE(token("a", 1, -0.5), token("a", 1));
    EXPECT_NE(token("a", 1), token("b", 1));
    EXPECT_NE(token("a", 1), token("a", 2));
    // A further token without bytes makes two strings unequal although their text is the same.
    EXPECT_NE((TZS{{token("a", 1)}}), (TZS{{token("a", 1), token("", 2)}}));
}

TEST(TokenizedString, DroppingLeadingBytes) {
    const TZS abcd{{token("ab", 1, -0.1), token("cd", 2, -0.2)}};
    struct Case {
        std::string prefix;
        std::optional<TZS> expected;
    };
    // A prefix may end inside a token: "abc" uses up "ab" and cuts "cd" to "d", which keeps its id
    // and scores.
    const std::vector<Case> cases = {
        {"", abcd},
        {"a", TZS{{token("b", 1, -0.1), token("cd", 2, -0.2)}}},
        {"ab", TZS{{token("cd", 2, -0.2)}}},
        {"abc", TZS{{token("d", 2, -0.2)}}},
        {"abcd", TZS{}},
        {"abx", std::nullopt},
        {"x", std::nullopt},
        {"abcde", TZS{}},  // ran out of tokens: empty, not absent
    };
    for (const Case& c : cases) EXPECT_EQ(abcd.droppingLeadingBytes(bytesOf(c.prefix)), c.expected) << c.prefix;

    // Tokens without bytes: dropped while the prefix is pending, kept once it is done.
    const TZS withEmpty{{token("", 9), token("ab", 1), token("", 8), token("c", 2)}};
    // Even an empty prefix takes off the leading token without bytes, so the result is not always
    // the input.
    EXPECT_EQ(withEmpty.droppingLeadingBytes({}), (TZS{{token("ab", 1), token("", 8), token("c", 2)}}));
    EXPECT_EQ(withEmpty.droppingLeadingBytes(bytesOf("a")), (TZS{{token("b", 1), token("", 8), token("c", 2)}}));
    EXPECT_EQ(withEmpty.droppingLeadingBytes(bytesOf("abc")), TZS{});
}

TEST(TokenizedString, TrimmingTrailingWhitespaceLooksAtTheLastTokenOnly) {
    struct Case {
        TZS tzs;
        TZS expected;
    };
    // A last token that was all white space disappears, and the space ending the token before it
    // stays. U+3000 takes three bytes, so white space is recognised by character; a last token
    // that is not valid UTF-8 is left as it is.
    const std::vector<Case> cases = {
        {TZS{{token("word", 1), token(" ", 2)}}, TZS{{token("word", 1)}}},
        {TZS{{token("word ", 1), token(" ", 2)}}, TZS{{token("word ", 1)}}},
        {TZS{{token("word\n", 1, -0.3)}}, TZS{{token("word", 1, -0.3)}}},
        {TZS{{token("a", 1), token("b \t\n", 2)}}, TZS{{token("a", 1), token("b", 2)}}},
        {TZS{{token("a", 1), token("b\u3000", 2)}}, TZS{{token("a", 1), token("b", 2)}}},
        {TZS{{token("word", 1)}}, TZS{{token("word", 1)}}},
        {TZS{{token("a ", 1), TWP{2, {0xE2, 0x80}, {}, {}}}}, TZS{{token("a ", 1), TWP{2, {0xE2, 0x80}, {}, {}}}}},
        {TZS{}, TZS{}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.tzs.trimmingTrailingWhitespace(), c.expected) << c.tzs.description();
}

}  // namespace
}  // namespace quillet
