/*
 * Checks the stored user text and the sample text built for it. The storage tests work on the
 * shared preferences store and look at the raw stored value where the effect of a write matters.
 * The sample tests pass hand-made facts to defaultUserPrompt(facts), so their results do not
 * depend on the machine's user or languages. The last test sets up a simulated system and checks
 * that DefaultUserPromptFacts::current() reads from it.
 */
#include "preferences/user_prompt.h"

#include <gtest/gtest.h>

#include "foundation/outside_input.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_test.h"
#include "platform/system/locale.h"
#include "preferences/preference_keys.h"

namespace quillet {
namespace {

class UserPromptTest : public ::testing::Test {
protected:
    // The store is shared by the whole process, so a value left behind would reach the next test.
    void TearDown() override { store().removeValue(PreferenceKeys::userPrompt); }
    static const PreferencesHolder& store() { return MainAppPreferences::sharedInstance(); }
    ManualRuntime runtime_;
};

TEST_F(UserPromptTest, ReadsTrimmedAndTreatsWhiteSpaceAsAbsent) {
    struct Row {
        std::optional<std::string> stored;
        std::optional<std::string> read;
        bool storeANumber = false;  // what another tool may have written
    };
    // The rows run in order on one store, so each must set or remove the value itself; nothing is
    // reset between them.
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt},
        {"Write formally.", "Write formally."},
        {"\n  Write formally.\t\n", "Write formally."},
        {"Line one.\n\nLine two.", "Line one.\n\nLine two."},  // inner breaks stay
        {"", std::nullopt},
        {" \n\t\u00a0\u3000", std::nullopt},  // Unicode spaces count too
        {std::nullopt, std::nullopt, true},
    };
    for (const Row& row : rows) {
        if (row.storeANumber) {
            // A value of another type must read as absent rather than be turned into the text "7".
            store().setValue(std::int64_t{7}, PreferenceKeys::userPrompt);
        } else if (row.stored) {
            store().setValue(*row.stored, PreferenceKeys::userPrompt);
        } else {
            store().removeValue(PreferenceKeys::userPrompt);
        }
        // The message gives the length of the expected text, which helps to tell apart rows that
        // differ only in white space.
        EXPECT_EQ(userPrompt(store()), row.read) << (row.read ? row.read->size() : 0);
    }
}

TEST_F(UserPromptTest, WritesTheTrimmedTextOrRemovesTheValue) {
    setUserPrompt(store(), "  Be brief. \n");
    // Reads the raw value and not userPrompt(), which trims again and would hide a write that
    // stored the spaces.
    EXPECT_EQ(store().storedString(PreferenceKeys::userPrompt), "Be brief.");
    setUserPrompt(store(), " \n ");
    EXPECT_FALSE(store().storedObject(PreferenceKeys::userPrompt)) << "white space removes the value";
    // Puts a value back first; otherwise the removal by nullopt below would have nothing to
    // remove.
    setUserPrompt(store(), "Be brief.");
    setUserPrompt(store(), std::nullopt);
    EXPECT_FALSE(store().storedObject(PreferenceKeys::userPrompt));
}

TEST_F(UserPromptTest, ALinkMayOfferInstructionsOnlyWithConfirmation) {
    // Checks the registered policy only; no link is opened here.
    EXPECT_EQ(OutsideInputRegistry::policy(PreferenceKeys::userPrompt), OutsideInput::confirmFirst);
}

TEST(DefaultUserPromptTest, TheSampleSaysWhoWritesInWhatAndHow) {
    using T = EnglishSpellingTarget;
    const std::string voice(kDefaultUserPromptVoice);
    const std::string spelling(kRegionalSpellingSentence);
    struct Row {
        std::string full, shortName;
        std::vector<std::string> languages;
        T spelling;
        std::string sample;
    };
    // Each row isolates one part of the sample, and the last one joins them all. With "de-DE",
    // "en-US" and "en-GB" the loop stops after German and English, before it reads the third tag.
    // With "qqq" and "fr-CA" the first tag yields no name, so French stands alone without an
    // "and".
    const std::vector<Row> rows = {
        {"", "", {}, T::none, voice},
        {"Anna Schmidt", "anna", {}, T::none, "My name is Anna Schmidt.\n" + voice},  // contained, case aside
        {"Anna Schmidt", "jdoe", {}, T::none, "My name is Anna Schmidt (jdoe).\n" + voice},
        {"", "jdoe", {}, T::none, "My name is jdoe.\n" + voice},
        {"Anna Schmidt", "", {}, T::none, "My name is Anna Schmidt.\n" + voice},
        {"", "", {"de-DE", "en-US", "en-GB"}, T::none, "I usually write in German and English.\n" + voice},
        {"", "", {"en-US", "en-GB"}, T::none, "I usually write in English and English.\n" + voice},
        {"", "", {"qqq", "fr-CA"}, T::none, "I usually write in French.\n" + voice},  // no English name: skipped
        {"", "", {}, T::british, spelling + "\n" + voice},
        {"Anna Schmidt",
         "anna",
         {"de"},
         T::canadian,
         "My name is Anna Schmidt. I usually write in German. " + spelling + "\n" + voice},
    };
    for (const Row& row : rows) {
        // The locale is fixed so that the comparison of the two names does not follow the
        // machine's settings.
        const DefaultUserPromptFacts facts{.fullName = row.full,
                                           .shortName = row.shortName,
                                           .localeIdentifier = "en_US",
                                           .preferredLanguages = row.languages,
                                           .spellingTarget = row.spelling};
        EXPECT_EQ(defaultUserPrompt(facts), row.sample);
    }
    // Guards the wording of the constant itself: a new opening could make the migration delete the
    // sentence from stored text.
    EXPECT_FALSE(spelling.starts_with("Use typographically")) << "the launch migration would remove it";
}

class DefaultUserPromptFactsTest : public sim::SimTest {};

TEST_F(DefaultUserPromptFactsTest, TheFactsAreThoseOfTheMac) {
    // The facts are read when current() is called, so the simulated values must be set before it.
    sim.system().setFullUserName("Anna Schmidt");
    sim.system().setUserName("anna");
    sim.system().setPreferredLanguages({"de-DE", "en-GB"});
    const auto facts = DefaultUserPromptFacts::current();
    EXPECT_EQ(facts.fullName, "Anna Schmidt");
    EXPECT_EQ(facts.shortName, "anna");
    EXPECT_EQ(facts.preferredLanguages, (std::vector<std::string>{"de-DE", "en-GB"}));
    // This test sets no locale, so the expected value comes from the same source instead of a
    // literal.
    EXPECT_EQ(facts.localeIdentifier, Locale::current().identifier());
}

}  // namespace
}  // namespace quillet
