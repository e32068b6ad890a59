#include "completion/acceptance/word_alternatives_mode.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class WordAlternativesModeTest : public sim::SimTest {};

TEST_F(WordAlternativesModeTest, RawValuesRoundTripAndAnythingElseIsNone) {
    for (const auto mode :
         {WordAlternativesMode::off, WordAlternativesMode::afterPause, WordAlternativesMode::onShortcut}) {
        EXPECT_EQ(wordAlternativesModeFromRawValue(rawValue(mode)), mode);
    }
    for (const char* raw : {"", "Off", "onshortcut", " afterPause", "pause"}) {
        EXPECT_EQ(wordAlternativesModeFromRawValue(raw), std::nullopt) << raw;
    }
}

TEST_F(WordAlternativesModeTest, TheObserverFollowsTheStoreAndTreatsUnknownTextAsUnset) {
    auto& setting = wordAlternativesModeSetting();
    setting.reset();
    EXPECT_EQ(setting.value(), WordAlternativesMode::off);
    UserDefaults::standard().setObject(PropertyList(std::string("onShortcut")), kWordAlternativesModeKey);
    EXPECT_EQ(setting.value(), WordAlternativesMode::onShortcut);
    UserDefaults::standard().setObject(PropertyList(std::string("sometimes")), kWordAlternativesModeKey);
    EXPECT_EQ(setting.value(), WordAlternativesMode::off);
    setting.reset();
}

}  // namespace
}  // namespace quillet
