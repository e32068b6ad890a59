#include "history/ftm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_observer.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

const std::string kNote =
    "Thanks for the notes on the draft. I will revise the second section, tighten the summary and move the budget "
    "table to the appendix before I send it back to you on Thursday morning.";

TEST(FTM, ItsFingerprintSettingIsTheOneTheEarlierInputsRead) {
    ManualRuntime runtime;
    ASSERT_EQ(&FTM::fingerprintMatchingEnabled(), &UserInputRecord::fingerprintMatchingEnabled());
    EXPECT_EQ(UserInputRecord::removeNearDuplicates({kNote, kNote}), (std::vector<std::string>{kNote}));
    FTM::fingerprintMatchingEnabled().setValue(false);
    EXPECT_EQ(UserInputRecord::removeNearDuplicates({kNote, kNote}), (std::vector<std::string>{kNote, kNote}));
    FTM::fingerprintMatchingEnabled().reset();
}

TEST(FTM, TheEarlierInputsCompareWithItsThresholdAndAnalyser) {
    ManualRuntime runtime;
    const UserInputRecord::CaretTexts caret{kNote, "", std::nullopt};
    const PreviousInputCounts counts{0, 1, 1};
    const FTM matcher({.deepMatchThreshold = 0.8}, CBS({.compressionLevel = 3}));
    EXPECT_TRUE(UserInputRecord::selectPromptInputs({kNote}, caret, matcher.previousInputMatcher(), counts).empty());
    const FTM comparesNothing({.deepMatchThreshold = std::nullopt}, CBS({.compressionLevel = 3}));
    EXPECT_EQ(UserInputRecord::selectPromptInputs({kNote}, caret, comparesNothing.previousInputMatcher(), counts),
              (std::vector<std::string>{kNote}));
}

}  // namespace
}  // namespace quillet
