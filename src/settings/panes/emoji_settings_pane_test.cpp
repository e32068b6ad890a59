/*
 * Draws the emoji pane in a hosting view, works its controls through ViewInspector and compares
 * the result with the settings behind them. Those settings are shared by the whole process, so the
 * fixture resets them around each test. A test that needs other values sets them before calling
 * host(), and lets the runtime go idle after using a control, before it reads anything back.
 */
#include "settings/panes/emoji_settings_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_switch.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_observer.h"
#include "prompt/emoji/emoji_settings.h"
#include "prompt/prompt_preference_keys.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

// Covers the trigger too, which the pane names in its descriptions but has no row for.
void resetEmojiSettings() {
    EmojiSettings::completionEnabled().reset();
    EmojiSettings::shortcutsEnabled().reset();
    EmojiSettings::triggerCharacter().reset();
    EmojiSettings::preferredSkinTone().reset();
    EmojiSettings::includeVanillaVariants().reset();
    EmojiSettings::preferredGender().reset();
}

// Resetting on both sides keeps values left by an earlier test out of this one, and this one's out
// of the next.
class EmojiSettingsPaneTest : public sim::SimTest {
protected:
    void SetUp() override { resetEmojiSettings(); }
    void TearDown() override { resetEmojiSettings(); }
    // The frame is set and the first update run here, so the rows exist when an inspector looks
    // for them. Callers keep the returned pointer for as long as they use an inspector made from
    // it.
    std::shared_ptr<NSHostingView> host() {
        auto h = std::make_shared<NSHostingView>(AnyView(EmojiSettingsPane{}));
        h->setFrame(CGRect(0, 0, 600, 1200));
        h->update();
        return h;
    }
    static bool isOn(const ViewInspector& inspector, const std::string& label) {
        // The cast is to a reference, so a row drawn with any other control throws and fails the
        // test instead of reading as off.
        return dynamic_cast<NSSwitch&>(inspector.toggle(label).view()).isOn();
    }
};

TEST(EmojiSettingsPaneTextTest, TheDescriptionsNameTheTriggerInEveryPlace) {
    EXPECT_EQ(EmojiSettingsPane::suggestionsDescription(":"),
              "Show emoji suggestions when typing \" :\". You can also type after it to filter suggestions (e.g. "
              "\":sweat_smile:\"). Note that Emoji search may not always yield the desired emoji, but you can always "
              "use the emoji picker built into macOS (\u2303 + \u2318 + Space) as a fallback.");
    EXPECT_EQ(EmojiSettingsPane::emoticonsDescription(":"),
              "Also suggest emoji when you type common text emoticons like \":-)\", \";-)\", \":(\" or \"<3\". When "
              "off, only the \" :\" picker and search remain.");
    // A second trigger shows that no place in the texts has the colon written in.
    const std::string semicolon = EmojiSettingsPane::suggestionsDescription(";");
    EXPECT_NE(semicolon.find("typing \" ;\"."), std::string::npos);
    EXPECT_NE(semicolon.find("(e.g. \";sweat_smile;\")"), std::string::npos);
    EXPECT_NE(EmojiSettingsPane::emoticonsDescription(";").find("only the \" ;\" picker"), std::string::npos);
}

TEST_F(EmojiSettingsPaneTest, TheShownTriggerIsTheSettingOnlyWhenItIsOneCharacter) {
    struct Case {
        std::string stored;
        std::string shown;
    };
    // "::" and the empty string are not one character, so the colon is shown in their place. The
    // last case is two code points, a hand and a skin tone modifier, that form one visible
    // character, so it is shown as stored.
    const std::vector<Case> cases{
        {":", ":"}, {";", ";"}, {"::", ":"}, {"", ":"}, {"\U0001F44B\U0001F3FD", "\U0001F44B\U0001F3FD"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("stored \"" + c.stored + "\"");
        // Set before the pane is built, and with a new host for each case, because the pane reads
        // the trigger when it draws and does not follow it.
        EmojiSettings::triggerCharacter().setValue(c.stored);
        auto h = host();
        ViewInspector inspector(*h);
        // Shown as written: the Markdown escapes of punctuation do not show.
        EXPECT_NO_THROW(inspector.find(EmojiSettingsPane::suggestionsDescription(c.shown)));
        EXPECT_NO_THROW(inspector.find(EmojiSettingsPane::emoticonsDescription(c.shown)));
    }
}

TEST_F(EmojiSettingsPaneTest, DefaultsShowBothSwitchesOnAndTheNeutralVariants) {
    auto h = host();
    ViewInspector inspector(*h);
    EXPECT_TRUE(isOn(inspector, "Enable emoji suggestions"));
    EXPECT_TRUE(isOn(inspector, "Suggest emoji from emoticons"));
    EXPECT_NO_THROW(inspector.find("Emoji Customization"));
    EXPECT_EQ(inspector.picker("Preferred skin tone").selectedTitle(), "Neutral \U0001F44B");
    EXPECT_FALSE(isOn(inspector, "Include neutral variant"));
    EXPECT_EQ(inspector.picker("Preferred gender").selectedTitle(), "Gender-Neutral \U0001F9D1");
    // The neutral choice and the five skin tone modifiers of Unicode make six rows.
    EXPECT_EQ(inspector.picker("Preferred skin tone").menuRows().size(), 6u);
    EXPECT_EQ(inspector.picker("Preferred gender").menuRows(),
              (std::vector<std::string>{"Gender-Neutral \U0001F9D1", "Female \U0001F469", "Male \U0001F468"}));
}

TEST_F(EmojiSettingsPaneTest, SwitchingSuggestionsOffHidesTheCustomisationAndDimsTheEmoticonRowKeepingItsValue) {
    // Both values differ from the defaults, so a setting lost while suggestions are off would show
    // at the end of the test.
    EmojiSettings::shortcutsEnabled().setValue(false);
    EmojiSettings::preferredSkinTone().setValue(EmojiSkinTonePreference::dark);
    auto h = host();
    ViewInspector inspector(*h);
    inspector.toggle("Enable emoji suggestions").set(false);
    runtime.runUntilIdle();
    EXPECT_FALSE(EmojiSettings::completionEnabled().value());
    // The inspector throws when it finds nothing, so these two lines show that the group is gone,
    // not just dimmed.
    EXPECT_THROW(inspector.find("Emoji Customization"), Error);
    EXPECT_THROW(inspector.picker("Preferred skin tone"), Error);
    EXPECT_FALSE(inspector.toggle("Suggest emoji from emoticons").record().enabled);
    inspector.toggle("Suggest emoji from emoticons").set(true);
    runtime.runUntilIdle();
    EXPECT_FALSE(EmojiSettings::shortcutsEnabled().value()) << "a dimmed switch takes no click";

    inspector.toggle("Enable emoji suggestions").set(true);
    runtime.runUntilIdle();
    EXPECT_TRUE(inspector.toggle("Suggest emoji from emoticons").record().enabled);
    // The row can be used again and still shows the off value set at the start, as the skin tone
    // picker below still shows Dark.
    EXPECT_FALSE(isOn(inspector, "Suggest emoji from emoticons"));
    EXPECT_EQ(inspector.picker("Preferred skin tone").selectedTitle(), "Dark \U0001F44B\U0001F3FF");
}

TEST_F(EmojiSettingsPaneTest, ChoicesAreStoredAsRawValuesAndAnUnknownOneReadsAsUnset) {
    auto h = host();
    ViewInspector inspector(*h);
    inspector.picker("Preferred skin tone").selectTitle("Medium-Dark \U0001F44B\U0001F3FE");
    inspector.picker("Preferred gender").selectTitle("Female \U0001F469");
    runtime.runUntilIdle();
    // The menu titles are for reading and the defaults hold the raw value: the title "Medium-Dark"
    // is stored as "mediumDark".
    EXPECT_EQ(UserDefaults::standard().stringForKey(PromptPreferenceKeys::emojiPreferredSkinTone), "mediumDark");
    EXPECT_EQ(UserDefaults::standard().stringForKey(PromptPreferenceKeys::emojiPreferredGender), "female");
    EXPECT_EQ(EmojiVariantPreferences::current().skinTone, EmojiSkinTonePreference::mediumDark);

    // Written straight to the defaults, past the typed setting, as the picker could not produce
    // it. "purple" matches no choice, so the picker goes back to Neutral after the redraw.
    UserDefaults::standard().setObject(PropertyList(std::string("purple")),
                                       PromptPreferenceKeys::emojiPreferredSkinTone);
    runtime.runUntilIdle();
    h->update();
    EXPECT_EQ(inspector.picker("Preferred skin tone").selectedTitle(), "Neutral \U0001F44B");
}

TEST_F(EmojiSettingsPaneTest, Renders) {
    EmojiSettings::preferredSkinTone().setValue(EmojiSkinTonePreference::mediumDark);
    // Drawn 600 points wide in the light and the dark appearance. The test asks that both renders
    // come out and does not compare their pixels.
    const auto shown =
        sim::renderHostedInBothAppearances(sim.desktop(), AnyView(EmojiSettingsPane{}), 600, "settings", "emoji");
    EXPECT_TRUE(shown.renders.light && shown.renders.dark);
}

}  // namespace
}  // namespace quillet
