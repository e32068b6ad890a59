// The word checks once over Debian's hunspell dictionaries, as the program runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "platform/appkit/hunspell_dictionaries.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using ::testing::Contains;
using Outcome = ACS::SpellingOutcome::Kind;

class ACSHunspellTest : public sim::SimTest {
protected:
    void install(bool british) {
        previous_ = NSSpellChecker::install(HunspellDictionaries::makeSpellChecker(
            {.prefersBritishEnglish = [british] { return british; }, .onUnusableDictionary = {}}));
    }
    void TearDown() override {
        NSSpellChecker::install(previous_);
        AutocorrectSettings::autocorrectLanguageGateEnabled().reset();
    }
    void language(const std::string& text, const std::string& code) {
        sim.system().languageRecognition().scriptHypotheses(text, {{code, 0.99}});
    }

    std::shared_ptr<SpellCheckerBackend> previous_;
};

TEST_F(ACSHunspellTest, EnglishWords) {
    install(false);
    language("see you tomorow", "en");
    const auto flagged = ACS::checkPreviousWord("tomorow", "see you ");
    ASSERT_EQ(flagged.kind, Outcome::guesses);
    EXPECT_THAT(flagged.guesses, Contains("tomorrow"));

    language("see you tomorrow", "en");
    EXPECT_EQ(ACS::checkPreviousWord("tomorrow", "see you ").kind, Outcome::clean);
    // The mid-word path on the same word, completed by the continuation.
    const auto checked = ACS::makeCheckedWord(" tomo", "row at");
    ASSERT_TRUE(checked);
    language("see you tomorow", "en");
    const auto score = ACS::checkMidWord(*checked, "see you ", " tomo", "row at");
    ASSERT_EQ(score.kind, ACS::MWSP::Kind::score);
    EXPECT_THAT(score.candidates, Contains("tomorrow"));
    EXPECT_LE(score.candidates.size(), 10u);
}

TEST_F(ACSHunspellTest, BritishSpellingIsCleanUnderBritishEnglish) {
    install(true);
    language("the colour", "en");
    EXPECT_EQ(ACS::checkPreviousWord("colour", "the ").kind, Outcome::clean);
}

TEST_F(ACSHunspellTest, GermanIsCheckedAndFrenchIsNot) {
    install(false);
    sim.system().setPreferredLanguages({"en-US", "de-DE"});
    const std::string german = "Ich gehe morgen nach Hasue";
    language(german, "de");
    const auto flagged = ACS::checkPreviousWord("Hasue", "Ich gehe morgen nach ");
    ASSERT_EQ(flagged.kind, Outcome::guesses);
    EXPECT_THAT(flagged.guesses, Contains("Hause"));

    // No French dictionary: nothing is flagged, even with the gate off.
    AutocorrectSettings::autocorrectLanguageGateEnabled().setValue(false);
    language("je vais a la maizon", "fr");
    EXPECT_EQ(ACS::checkPreviousWord("maizon", "je vais a la ").kind, Outcome::clean);
}

}  // namespace
}  // namespace quillet
