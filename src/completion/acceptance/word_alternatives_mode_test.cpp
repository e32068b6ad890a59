/*
 * Runs the mode conversions and the settings against the simulated user defaults. The tests write
 * raw objects straight to the store and then read through the observers, so they cover what a
 * stored value of any kind turns into. The observers are static and outlive a test, which is why
 * tests that write also clear what they wrote.
 */
#include "completion/acceptance/word_alternatives_mode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class WordAlternativesModeTest : public sim::SimTest {};

TEST_F(WordAlternativesModeTest, RawValuesRoundTripAndAnythingElseIsNone) {
    for (const auto mode :
         {WordAlternativesMode::off, WordAlternativesMode::afterPause, WordAlternativesMode::onShortcut}) {
        EXPECT_EQ(wordAlternativesModeFromRawValue(rawValue(mode)), mode);
    }
    // Near misses: empty, wrong case, a leading space and a partial word must all be refused.
    for (const char* raw : {"", "Off", "onshortcut", " afterPause", "pause"}) {
        EXPECT_EQ(wordAlternativesModeFromRawValue(raw), std::nullopt) << raw;
    }
}

TEST_F(WordAlternativesModeTest, TheObserverFollowsTheStoreAndTreatsUnknownTextAsUnset) {
    auto& setting = wordAlternativesModeSetting();
    // Starts from an unset key, so the default is what is read first.
    setting.reset();
    EXPECT_EQ(setting.value(), WordAlternativesMode::off);
    UserDefaults::standard().setObject(PropertyList(std::string("onShortcut")), kWordAlternativesModeKey);
    EXPECT_EQ(setting.value(), WordAlternativesMode::onShortcut);
    // Follows a valid value on purpose: the unknown text must give the default, not the last good
    // mode.
    UserDefaults::standard().setObject(PropertyList(std::string("sometimes")), kWordAlternativesModeKey);
    EXPECT_EQ(setting.value(), WordAlternativesMode::off);
    setting.reset();
}

TEST_F(WordAlternativesModeTest, TheOtherSettingsHaveTheirDefaultsAndTheWidthIsClamped) {
    EXPECT_EQ(WordAlternativesSettings::pauseDelay().value(), 2.0);
    EXPECT_TRUE(WordAlternativesSettings::leadWithSuggestedWord().value());
    EXPECT_EQ(WordAlternativesSettings::maxCompletionLength().value(), 16);
    EXPECT_EQ(WordAlternativesSettings::searchWidth(), 8);
    // Both limits, values just outside them, and 2^40. The low 32 bits of 2^40 are zero, so
    // narrowing before clamping would give 1 where 9 is expected.
    for (const auto& [stored, read] : std::vector<std::pair<std::int64_t, int>>{
             {1, 1}, {9, 9}, {0, 1}, {-3, 1}, {10, 9}, {std::int64_t{1} << 40, 9}}) {
        UserDefaults::standard().setObject(PropertyList(stored), WordAlternativesPreferenceKeys::searchWidth);
        EXPECT_EQ(WordAlternativesSettings::searchWidth(), read) << stored;
    }
    // With the key gone the default 8 must return, which shows that the width is read anew on each
    // call.
    UserDefaults::standard().removeObjectForKey(WordAlternativesPreferenceKeys::searchWidth);
    EXPECT_EQ(WordAlternativesSettings::searchWidth(), 8);
}

}  // namespace
}  // namespace quillet
