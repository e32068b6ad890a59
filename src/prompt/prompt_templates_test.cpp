#include "prompt/prompt_templates.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(PromptTemplatesConfig, HandsTheEarlierInputSelectionItsThreeCounts) {
    const PromptTemplates::Config config{.previousUserInputFetchSize = 50,
                                         .previousUserInputMinimumCharacters = 20,
                                         .previousUserInputLongestCount = 3,
                                         .previousUserInputMostRecentCount = 2,
                                         .previousUserInputAcrossAppsRecentCount = 4,
                                         .previousUserInputTokenBudget = 600,
                                         .useSameAppOnly = true};
    const PreviousInputCounts counts = config.previousInputCounts();
    EXPECT_EQ(counts.previousUserInputMinimumCharacters, 20u);
    EXPECT_EQ(counts.previousUserInputLongestCount, 3u);
    EXPECT_EQ(counts.previousUserInputMostRecentCount, 2u);
}

}  // namespace
}  // namespace quillet
