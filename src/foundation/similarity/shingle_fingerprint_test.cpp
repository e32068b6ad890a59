#include "foundation/similarity/shingle_fingerprint.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

std::string words(int count, const std::string& prefix = "w") {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + prefix + std::to_string(i);
    return text;
}

TEST(SFP, ShinglesAreRunsOfSixWords) {
    struct Case {
        int words;
        std::size_t hashes;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{5, 0}, Case{6, 1}, Case{7, 2}, Case{8, 3}, Case{100, 95}}) {
        EXPECT_EQ(SFP(words(c.words)).values.size(), c.hashes) << c.words << " words";
    }
}

TEST(SFP, FewerThanThreeShinglesNeverMatch) {
    for (int n : {5, 6, 7}) {
        const SFP small(words(n));
        EXPECT_EQ(SFP::similarity(small, small), 0.0) << n;
        EXPECT_EQ(SFP::similarity(small, SFP(words(50))), 0.0) << n;
    }
    const SFP three(words(8));
    EXPECT_EQ(SFP::similarity(three, three), 1.0);
}

TEST(SFP, RunsOfSeparatorsAreOneBoundary) {
    const SFP reference("one two three four five six seven eight");
    for (const char* text :
         {"one  two three four five six seven eight", "one\ttwo three four five six seven eight",
          "one\ntwo three four five six seven eight", "one\r\ntwo three four five six seven eight",
          "  one two three four five six seven eight \n", "one \t\r\n two three four five six seven eight"}) {
        EXPECT_EQ(SFP(text).values, reference.values) << text;
    }
}

TEST(SFP, EveryOtherByteBelongsToAWord) {
    const SFP reference("one two three four five six seven eight");
    // Vertical tab, form feed and no-break space are not separators; case and accents are kept.
    for (const char* text :
         {"one\vtwo three four five six seven eight", "one\ftwo three four five six seven eight",
          "one\u00A0two three four five six seven eight", "one two three four five six seven eight."}) {
        EXPECT_NE(SFP(text).values, reference.values) << text;
    }
    const SFP upper("ONE TWO THREE FOUR FIVE SIX SEVEN EIGHT");
    for (std::uint64_t v : upper.values) EXPECT_EQ(reference.values.count(v), 0u);
    EXPECT_EQ(SFP::similarity(reference, upper), 0.0);
}

TEST(SFP, RepeatedShinglesCollapse) { EXPECT_EQ(SFP("a a a a a a a a a a a a").values.size(), 1u); }

TEST(SFP, LengthCountsCharactersNotBytes) {
    EXPECT_EQ(SFP("").length, 0);
    EXPECT_EQ(SFP("abc").length, 3);
    EXPECT_EQ(SFP("h\u00E9llo").length, 5);
    EXPECT_EQ(SFP("e\u0301").length, 1);
    EXPECT_EQ(SFP("\U0001F468\u200D\U0001F469\u200D\U0001F467 x").length, 3);
}

TEST(SFP, SimilarityIsTheOverlapOfTheSmallerSet) {
    const SFP a("a b c d e f g h");  // 3 shingles
    const SFP b("a b c d e f g X");  // shares the first 2
    EXPECT_DOUBLE_EQ(SFP::similarity(a, b), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(SFP::similarity(b, a), 2.0 / 3.0);

    // Every shingle of the shorter text occurs in the longer one.
    const SFP longer("a b c d e f g h i j k l m");
    EXPECT_EQ(SFP::similarity(a, longer), 1.0);
    EXPECT_EQ(SFP::similarity(longer, a), 1.0);
    EXPECT_EQ(SFP::similarity(a, SFP(words(20))), 0.0);
}

TEST(SFP, TextsMoreThanEightTimesLongerDoNotCompare) {
    const std::string shortText = "a b c d e f g h i jk";  // 20 characters, 5 shingles
    ASSERT_EQ(shortText.size(), 20u);
    auto padded = [&](std::size_t length) {
        std::string text = shortText + " ";
        while (text.size() < length) text += "z";
        return text;
    };
    const SFP small(shortText);
    EXPECT_EQ(SFP::similarity(small, SFP(padded(160))), 1.0);
    EXPECT_EQ(SFP::similarity(SFP(padded(160)), small), 1.0);
    EXPECT_EQ(SFP::similarity(small, SFP(padded(161))), 0.0);
}

TEST(SFP, EqualityTakesTheLengthIntoAccount) {
    EXPECT_EQ(SFP("a b c d e f g"), SFP("a b c d e f g"));
    EXPECT_NE(SFP("a b c d e f g"), SFP("a  b c d e f g"));
}

}  // namespace
}  // namespace quillet
