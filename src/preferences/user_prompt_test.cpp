#include "preferences/user_prompt.h"

#include <gtest/gtest.h>

#include "foundation/outside_input.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_keys.h"

namespace quillet {
namespace {

class UserPromptTest : public ::testing::Test {
protected:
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
            store().setValue(std::int64_t{7}, PreferenceKeys::userPrompt);
        } else if (row.stored) {
            store().setValue(*row.stored, PreferenceKeys::userPrompt);
        } else {
            store().removeValue(PreferenceKeys::userPrompt);
        }
        EXPECT_EQ(userPrompt(store()), row.read) << (row.read ? row.read->size() : 0);
    }
}

TEST_F(UserPromptTest, WritesTheTrimmedTextOrRemovesTheValue) {
    setUserPrompt(store(), "  Be brief. \n");
    EXPECT_EQ(store().storedString(PreferenceKeys::userPrompt), "Be brief.");
    setUserPrompt(store(), " \n ");
    EXPECT_FALSE(store().storedObject(PreferenceKeys::userPrompt)) << "white space removes the value";
    setUserPrompt(store(), "Be brief.");
    setUserPrompt(store(), std::nullopt);
    EXPECT_FALSE(store().storedObject(PreferenceKeys::userPrompt));
}

TEST_F(UserPromptTest, ALinkMayOfferInstructionsOnlyWithConfirmation) {
    EXPECT_EQ(OutsideInputRegistry::policy(PreferenceKeys::userPrompt), OutsideInput::confirmFirst);
}

}  // namespace
}  // namespace quillet
