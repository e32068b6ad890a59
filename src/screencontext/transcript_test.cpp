/*
 * Checks how recognised text lines become one transcript string: which lines survive the filters,
 * how the survivors are trimmed, and whether two neighbours are joined by a space or kept apart by
 * a newline. Cases build observations with the line helper and pass them through the transcript
 * wrapper, which fixes the numeric limits so that a case varies just the text, the geometry, the
 * flags or the field range. Many cases come in pairs on either side of a limit, so a changed
 * comparison shows up as one failing expectation. The last two tests check how an observation is
 * built from a recognition result and how a sentence end is detected. No state passes between
 * tests.
 */
#include "screencontext/transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

using T = VNRecognizeTextRequestTranscript;
using Observation = T::TranscriptObservation;

// One line across [left, right], 0.02 high, its top at `top`.
Observation line(std::string text, double top = 0.9, double left = 0.0, double right = 0.5, float confidence = 1) {
    // The order is text, confidence, left, right, top, bottom. Y grows upwards, so the bottom is
    // the smaller value: a top of 0.9 gives a bottom of 0.88.
    return {std::move(text), confidence, left, right, top, top - 0.02};
}

// Designated initialisers replace just the flags they name, so {.strict = true} still has smart
// joining on. A case that wants no joining has to switch smart off itself.
struct Flags {
    bool strict = false;
    bool join = false;
    bool smart = true;
};

std::optional<std::string> transcript(const std::vector<Observation>& lines, Flags flags = {},
                                      std::optional<TextFieldXRange> range = std::nullopt) {
    // Cases below depend on these fixed numbers: a confidence of 0.1 is kept and 0.09 dropped, and
    // a gap of 0.005 joins while 0.02 does not. Changing a number here means moving those cases
    // too.
    return T::transcript(lines, 3, range, flags.strict, flags.join, flags.smart, 0.01f, 0.1f);
}

TEST(TranscriptTest, OneLineIsKeptOrDroppedByItsText) {
    const struct {
        Observation line;
        std::optional<std::string> kept;
    } cases[] = {
        {line("Meeting moved to room 12 10:42 AM"), "Meeting moved to room 12"},
        {line("Meeting moved to room 12 10:42am"), "Meeting moved to room 12"},
        {line("See you there 9:05 \u2713\u2713"), "See you there"},  // a read mark after the time
        {line("14:03 \u2713\u2713"), std::nullopt},
        {line("Meet at 10:42 in room 3"), "Meet at 10:42 in room 3"},  // a time inside the line stays
        {line("Lunch 12:30\nSee you soon"), "Lunch\nSee you soon"},    // at a line end inside the text too
        {line("2,450.00"), std::nullopt},
        {line("12:30"), std::nullopt},
        {line("1,234 5,678"), std::nullopt},
        {line("OK"), std::nullopt},
        {line("OK go"), std::nullopt},  // no word of three characters
        {line("OK let"), "OK let"},
        {line("   \n  "), std::nullopt},
        {line("  Hello there  "), "Hello there"},
        {line("Hello", 0.9, 0, 0.5, 0.09f), std::nullopt},
        {line("Hello", 0.9, 0, 0.5, 0.1f), "Hello"},
        {line("Année"), "Année"},
    };
    // One observation per call keeps the joining rules out of the result; the text is printed to
    // tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(transcript({c.line}), c.kept) << c.line.text;
}

// Both strict limits are inclusive: a width of 0.1 and a confidence of 0.4 pass, 0.08 and 0.39 do
// not. Three words lift the width demand.
TEST(TranscriptTest, TheStrictFilterWantsConfidenceAndWidthOfShortLines) {
    const Flags strict{.strict = true};
    EXPECT_EQ(transcript({line("Send", 0.9, 0.0, 0.08)}, strict), std::nullopt);
    EXPECT_EQ(transcript({line("Send", 0.9, 0.0, 0.1)}, strict), "Send");
    EXPECT_EQ(transcript({line("Send", 0.9, 0.0, 0.08)}), "Send") << "not strict";
    EXPECT_EQ(transcript({line("Send it now", 0.9, 0.0, 0.08)}, strict), "Send it now") << "three words";
    EXPECT_EQ(transcript({line("Hello there", 0.9, 0.0, 0.5, 0.39f)}, strict), std::nullopt);
    EXPECT_EQ(transcript({line("Hello there", 0.9, 0.0, 0.5, 0.4f)}, strict), "Hello there");
}

TEST(TranscriptTest, AFieldRangeKeepsOnlyWhatOverlapsIt) {
    const TextFieldXRange range{0.3, 0.7};
    EXPECT_EQ(transcript({line("Beside the field", 0.9, 0.72, 0.9)}, {}, range), std::nullopt);
    EXPECT_EQ(transcript({line("Above the field", 0.9, 0.69, 0.9)}, {}, range), "Above the field");
    EXPECT_EQ(transcript({line("Left of the field", 0.9, 0.0, 0.3)}, {}, range), "Left of the field");
    EXPECT_EQ(transcript({line("Left of the field", 0.9, 0.0, 0.29)}, {}, range), std::nullopt);
}

// Smart joining needs a previous line without a sentence end and a next line starting in lower
// case; enough width and a small gap are required as well. Filtering comes before pairing, so a
// dropped time line does not become the previous line.
TEST(TranscriptTest, WrappedLinesOfAParagraphJoin) {
    // The second line's top lies 0.005 below the first one's bottom.
    auto first = [](std::string text) { return line(std::move(text), 0.9, 0.0, 0.6); };
    auto second = [](std::string text) { return line(std::move(text), 0.875, 0.0, 0.6); };
    EXPECT_EQ(transcript({first("The meeting has been moved to"), second("the big room on the second floor.")}),
              "The meeting has been moved to the big room on the second floor.");
    EXPECT_EQ(transcript({first("The meeting has been moved to"), second("The big room on the second floor.")}),
              "The meeting has been moved to\nThe big room on the second floor.");
    EXPECT_EQ(transcript({first("The meeting has been moved."), second("the big room on the second floor.")}),
              "The meeting has been moved.\nthe big room on the second floor.");
    // Without smart and join, even a pair that reads on as one sentence keeps its newline.
    EXPECT_EQ(transcript({first("The meeting has been moved to"), second("the big room on the second floor.")},
                         {.smart = false}),
              "The meeting has been moved to\nthe big room on the second floor.")
        << "neither rule on";
    EXPECT_EQ(
        transcript({first("The meeting has been moved."), second("The big room on the second floor.")}, {.join = true}),
        "The meeting has been moved. The big room on the second floor.")
        << "adjacent lines join whatever they say";

    // A narrow previous line, a narrow line, a wider gap.
    EXPECT_EQ(transcript({line("Subject line", 0.9, 0.0, 0.14), second("the big room on the second floor.")}),
              "Subject line\nthe big room on the second floor.");
    EXPECT_EQ(transcript({first("The meeting has been moved to"), line("the big", 0.875, 0.0, 0.04)}),
              "The meeting has been moved to\nthe big");
    EXPECT_EQ(transcript({first("The meeting has been moved to"), line("the big room", 0.86, 0.0, 0.6)}),
              "The meeting has been moved to\nthe big room");
    // A dropped line between them does not break the paragraph.
    EXPECT_EQ(transcript({first("The meeting has been moved to"), line("12:30", 0.88), second("the big room.")}),
              "The meeting has been moved to the big room.");
}

TEST(TranscriptTest, TheFirstLineJoinsNothingBeforeIt) {
    // Its top is next to the starting bottom of 1.0, but there is no previous line.
    EXPECT_EQ(transcript({line("the first line at the top", 1.0)}), "the first line at the top");
    // Join still needs adjacency: the first bottom is 0.985 and the next top 0.8, so the newline
    // stays.
    EXPECT_EQ(transcript({line("the first line at the top", 1.005), line("Next paragraph here", 0.8)}, {.join = true}),
              "the first line at the top\nNext paragraph here");
    // No lines give no transcript, not an empty string.
    EXPECT_EQ(transcript({}), std::nullopt);
}

TEST(TranscriptTest, ObservationsTakeTheOuterCornersOfTheBestCandidate) {
    // The corners run top left, top right, bottom left, bottom right, slightly skewed so that each
    // side has two candidates. The outer one wins: left is min(0.11, 0.10), right max(0.61, 0.60),
    // top max(0.52, 0.50), bottom min(0.40, 0.41).
    const VNRecognizedTextObservation skewed({{"best", 0.8f}, {"second", 0.5f}}, {0.11, 0.52}, {0.61, 0.50},
                                             {0.10, 0.40}, {0.60, 0.41});
    const auto observation = Observation::fromObservation(skewed);
    // ASSERT ends the test here on an empty result; EXPECT would go on to dereference it.
    ASSERT_TRUE(observation);
    EXPECT_EQ(*observation, (Observation{"best", 0.8f, 0.10, 0.61, 0.52, 0.40}));
    EXPECT_FALSE(Observation::fromObservation(VNRecognizedTextObservation({}, {}, {}, {}, {})));
}

TEST(TranscriptTest, SentenceTerminatorsAreTheLastCharacterBeforeTrailingSpace) {
    const struct {
        const char* text;
        bool ends;
    } cases[] = {{"Done.", true}, {"Done.  \n", true}, {"Why?", true},  {"Wow!", true},      {"end", false},
                 {"a.b", false},  {"", false},         {"  \n", false}, {"etc\u2026", false}};
    // Text of nothing but spaces has no last character and so does not end a sentence; the single
    // ellipsis character does not count as a terminator either.
    for (const auto& c : cases) EXPECT_EQ(line(c.text).endsWithSentenceTerminator(), c.ends) << c.text;
}

}  // namespace
}  // namespace quillet
