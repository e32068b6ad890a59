/*
 * Tests the compression score on a letter, the same letter with three words changed, and an
 * unrelated recipe. Scores of real texts are held to bounds or to one another, not to fixed
 * numbers, because compressed sizes can differ between zstd releases.
 */
#include "foundation/similarity/compression_based_similarity.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cmath>
#include <string>

#include "foundation/codecs/zstd.h"

namespace quillet {
namespace {

const std::string kLetter =
    "Dear Ms. Alvarez, thank you for your note about the quarterly report. I have attached the revised figures "
    "for the northern region and marked the changes we discussed on Tuesday. Please let me know whether the "
    "new layout works for the board meeting next week.";
const std::string kLetterEdited =
    "Dear Ms. Alvarez, thank you for your note about the quarterly report. I have attached the revised figures "
    "for the southern region and marked the changes we discussed on Monday. Please let me know whether the "
    "new layout works for the board meeting next month.";
const std::string kRecipe =
    "Whisk two eggs with a pinch of salt, fold in the grated cheese, and cook over low heat until the edges set; "
    "slide onto a warm plate, scatter chives on top and serve at once with buttered toast and strong coffee.";

TEST(CBS, OverheadIsTheEmptyFrameAtTheLevel) {
    const CBS cbs({.compressionLevel = 3});
    EXPECT_EQ(cbs.compressionOverhead, static_cast<int>(Zstd::compress({}, 3).size()));
    // Even empty input yields a frame with a header; 0 here would mean that the constructor had
    // caught an error.
    EXPECT_GT(cbs.compressionOverhead, 0);
}

TEST(CBS, EmptyTextsScoreZero) {
    const CBS cbs({.compressionLevel = 3});
    // A score of 0 would reach the threshold 0.0, so the expected false shows that empty input is
    // turned away before the comparison.
    EXPECT_EQ(cbs.similarity("", kLetter, 0.0), std::make_pair(false, 0.0));
    EXPECT_EQ(cbs.similarity(kLetter, "", 0.0), std::make_pair(false, 0.0));
    EXPECT_EQ(cbs.similarity("", "", 0.0), std::make_pair(false, 0.0));
}

TEST(CBS, InvalidLevelsScoreZero) {
    // zstd itself reads 0 as its default level and accepts negative ones, so these refusals have
    // to come from the Zstd wrapper.
    for (std::int32_t level : {0, -1, 23}) {
        const CBS cbs({.compressionLevel = level});
        EXPECT_EQ(cbs.compressionOverhead, 0) << level;
        EXPECT_EQ(cbs.similarity(kLetter, kLetter, 0.0), std::make_pair(false, 0.0)) << level;
    }
}

TEST(CBS, RelatedTextsScoreHigherThanUnrelatedOnes) {
    const CBS cbs({.compressionLevel = 3});
    // The second copy adds little to the joined size, so the saving nears the size of one letter
    // and the score nears 1.
    const auto [same, sameScore] = cbs.similarity(kLetter, kLetter, 0.8);
    const auto [edited, editedScore] = cbs.similarity(kLetter, kLetterEdited, 0.8);
    const auto [unrelated, unrelatedScore] = cbs.similarity(kLetter, kRecipe, 0.8);
    EXPECT_TRUE(same);
    EXPECT_GT(sameScore, 0.9);
    EXPECT_TRUE(edited);
    EXPECT_LT(editedScore, sameScore);
    EXPECT_FALSE(unrelated);
    EXPECT_LT(unrelatedScore, 0.5);
}

TEST(CBS, TheThresholdIsInclusive) {
    const CBS cbs({.compressionLevel = 3});
    const double score = cbs.similarity(kLetter, kLetterEdited, 0.0).second;
    // The same texts and level give the same sizes, so the doubles can be compared exactly.
    EXPECT_EQ(cbs.similarity(kLetter, kLetterEdited, score), std::make_pair(true, score));
    // nextafter gives the smallest double above the score, the closest threshold that must fail.
    EXPECT_FALSE(cbs.similarity(kLetter, kLetterEdited, std::nextafter(score, 2.0)).first);
}

TEST(CBS, ACallersContextGivesTheSameScore) {
    const CBS cbs({.compressionLevel = 3});
    // One context serves six compressions, three for each call, so state left over from one could
    // show as a changed score.
    ZSTD_CCtx* context = ZSTD_createCCtx();
    EXPECT_EQ(cbs.similarity(kLetter, kLetterEdited, 0.8, context), cbs.similarity(kLetter, kLetterEdited, 0.8));
    EXPECT_EQ(cbs.similarity(kLetter, kRecipe, 0.8, context), cbs.similarity(kLetter, kRecipe, 0.8));
    // The context belongs to the caller: similarity() only borrows it, and it is freed after its
    // last use.
    ZSTD_freeCCtx(context);
}

}  // namespace
}  // namespace quillet
