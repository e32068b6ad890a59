#include "completion/manager/escape_behavior.h"

#include <gtest/gtest.h>

#include "completion/manager/shortcut_preference_keys.h"
#include "completion/manager/shortcut_validators.h"
#include "platform/events/modifier_flags.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class EscapeBehaviorTest : public sim::SimTest {
protected:
    void TearDown() override {
        escapeBehaviorSetting().reset();
        escapePauseDurationSetting().reset();
        escapeOnlyWhileSuggestionShownSetting().reset();
    }
};

TEST_F(EscapeBehaviorTest, RawValuesTitlesAndTheOrderOfThePicker) {
    EXPECT_EQ(EscapeBehaviorCases::allCases,
              (std::array{EscapeBehavior::pauseBriefly, EscapeBehavior::offUntilAppSwitch, EscapeBehavior::passToApp}));
    for (const auto behavior : EscapeBehaviorCases::allCases) {
        EXPECT_EQ(escapeBehaviorFromRawValue(rawValue(behavior)), behavior);
        EXPECT_FALSE(description(behavior).empty());
        EXPECT_TRUE(translatorComment(behavior).starts_with("Escape-key picker: "));
    }
    EXPECT_EQ(rawValue(EscapeBehavior::offUntilAppSwitch), "offUntilAppSwitch");
    EXPECT_EQ(description(EscapeBehavior::passToApp), "Do nothing (always send Escape to the app)");
    for (const char* raw : {"", "PassToApp", "passToApp ", " pauseBriefly", "pause"}) {
        EXPECT_EQ(escapeBehaviorFromRawValue(raw), std::nullopt) << raw;
    }
}

TEST_F(EscapeBehaviorTest, SettingsDefaultAndAnUnknownStoredBehaviourReadsAsTheDefault) {
    EXPECT_EQ(escapeBehaviorSetting().value(), EscapeBehavior::pauseBriefly);
    EXPECT_EQ(escapePauseDurationSetting().value(), 5);
    EXPECT_TRUE(escapeOnlyWhileSuggestionShownSetting().value());
    UserDefaults::standard().setObject(PropertyList(std::string("passToApp")), ShortcutPreferenceKeys::escapeBehavior);
    EXPECT_EQ(escapeBehaviorSetting().value(), EscapeBehavior::passToApp);
    UserDefaults::standard().setObject(PropertyList(std::string("never")), ShortcutPreferenceKeys::escapeBehavior);
    EXPECT_EQ(escapeBehaviorSetting().value(), EscapeBehavior::pauseBriefly);
}

TEST(ShortcutValidatorsTest, AppLifetimeShortcutsNeedAModifierOrAFunctionKey) {
    struct Case {
        Shortcut shortcut;
        bool appLifetime;
    };
    const Case cases[] = {
        {Shortcut(kVK_ANSI_A, ModifierFlags::option), true},
        {Shortcut(kVK_ANSI_A, ModifierFlags::shift), false},
        {Shortcut(kVK_ANSI_A, 0), false},
        {Shortcut(kVK_F5, 0), true},
        {Shortcut(kVK_Tab, ModifierFlags::control), true},
        {Shortcut(kVK_Escape, 0), false},
        {Shortcut(kVK_ANSI_Grave, ModifierFlags::command), true},
    };
    const AppLifetimeShortcutValidator appLifetime;
    const BogusShortcutValidator anything;
    for (const auto& c : cases) {
        EXPECT_EQ(appLifetime.isShortcutValid(c.shortcut), c.appLifetime) << c.shortcut.description();
        EXPECT_TRUE(anything.isShortcutValid(c.shortcut)) << c.shortcut.description();
        for (const ShortcutValidator* validator :
             {static_cast<const ShortcutValidator*>(&appLifetime), static_cast<const ShortcutValidator*>(&anything)}) {
            std::string explanation = "untouched";
            EXPECT_FALSE(validator->isShortcutAlreadyTakenInMenu(c.shortcut, explanation));
            EXPECT_FALSE(validator->isShortcutAlreadyTakenBySystem(c.shortcut, explanation));
            EXPECT_EQ(explanation, "untouched");
        }
    }
}

}  // namespace
}  // namespace quillet
