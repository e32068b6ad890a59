#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/accessibility_preference_keys.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/field_rule_settings.h"
#include "fieldcontext/terminal_support.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_editor_pages.h"
#include "platform/sim/sim_hidden_input_editor.h"
#include "platform/sim/sim_terminal.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_test_support.h"
#include "preferences/urlcommands/outside_preference_policy.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

namespace Keys = AccessibilityPreferenceKeys;
using Monitor = CompletionAccessibilityMonitor;

// An observed setting set for the scope, then back to its default.
template <class T>
struct ScopedSetting {
    ScopedSetting(PreferenceObserver<T>& o, T value) : observer(o) { observer.setValue(value); }
    ~ScopedSetting() { observer.reset(); }
    PreferenceObserver<T>& observer;
};

TEST(SizeThresholdSettingsTest, EachIsReadFromItsKeyElseItsDefault) {
    const auto defaults = SizeThresholds::read(testing::TestPreferences("app.quillet.Quillet.test.thresholds.empty"));
    EXPECT_EQ(defaults.minimumCharacters, 3);
    EXPECT_EQ(defaults.longTextCharacters, 30);
    EXPECT_EQ(defaults.minimumHeight, 32.0);
    EXPECT_EQ(defaults.minimumLowFieldWidth, 300.0);
    EXPECT_EQ(defaults.minimumArea, 6400.0);

    auto preferences = std::make_shared<testing::TestPreferences>("app.quillet.Quillet.test.thresholds.set");
    preferences->setInt(5, Keys::minimumCharacters);
    preferences->setString("forty", Keys::longTextCharacters);  // mistyped: the default
    preferences->setDouble(20.5, Keys::minimumHeight);
    preferences->setDouble(250.0, Keys::minimumLowFieldWidth);
    preferences->setDouble(1000.0, Keys::minimumArea);
    const auto stored = SizeThresholds::read(*preferences);
    EXPECT_EQ(stored.minimumCharacters, 5);
    EXPECT_EQ(stored.longTextCharacters, 30);
    EXPECT_EQ(stored.minimumHeight, 20.5);
    EXPECT_EQ(stored.minimumLowFieldWidth, 250.0);
    EXPECT_EQ(stored.minimumArea, 1000.0);
}

TEST(SizeThresholdSettingsTest, OnlyTheDebugSwitchIsRefusedToOutsideInput) {
    ManualRuntime runtime;
    EXPECT_TRUE(OutsidePreferencePolicy::isRefused(Keys::sizeThresholdsDebugLogging));
    EXPECT_TRUE(OutsidePreferencePolicy::isRefusedByItsWords(Keys::sizeThresholdsDebugLogging));
    for (const char* key : {Keys::minimumCharacters, Keys::longTextCharacters, Keys::minimumHeight,
                            Keys::minimumLowFieldWidth, Keys::minimumArea, Keys::textAreaEditorRuleEnabled}) {
        EXPECT_FALSE(OutsidePreferencePolicy::isRefused(key)) << key;
    }
    EXPECT_EQ(textAreaEditorRuleSetting().defaultValue(), false);
    EXPECT_EQ(sizeThresholdsDebugLoggingSetting().defaultValue(), false);
    EXPECT_EQ(TS::numberedChoiceCompletionsEnabled().defaultValue(), true);
}

class SizeThresholdsTest : public sim::SimTest {
protected:
    AppOverridesStore store{nullptr};

    // One application and window per bundle identifier.
    sim::SimWindow& windowOf(const std::string& bundleIdentifier) {
        auto& window = windows[bundleIdentifier];
        if (!window) {
            auto& app = sim.desktop().launch({.bundleIdentifier = bundleIdentifier, .name = bundleIdentifier});
            window = &app.addWindow({.title = "Window", .frame = {0, 30, 1200, 800}});
        }
        return *window;
    }
    std::map<std::string, sim::SimWindow*> windows;
    // A text area of that height and width.
    sim::SimElement& field(const std::string& bundleIdentifier, const std::string& text, double height = 80,
                           double width = 600) {
        return windowOf(bundleIdentifier).addTextArea({.frame = CGRect{100, 100, width, height}, .text = text});
    }
    bool passes(const sim::SimElement& element) { return Monitor::passesSizeThresholds(element.element(), store); }
};

TEST_F(SizeThresholdsTest, TheLengthTests) {
    struct Case {
        const char* name;
        std::string text;
        double height, width;
        bool passes;
    };
    const std::string thirty = "a long sentence of thirty char";
    ASSERT_EQ(thirty.size(), 30u);
    const std::vector<Case> cases = {
        {"two characters", "ab", 80, 600, false},
        {"one five-letter word", "hello", 80, 600, false},
        {"two words", "hi there", 80, 600, true},
        {"three characters with a space", "a b", 80, 600, true},
        {"a no-break space is no space", "hi\u00A0there", 80, 600, false},
        {"thirty characters with a space, small field", thirty, 20, 100, true},
        {"twenty-nine characters with a space, small field", thirty.substr(1), 20, 100, false},
        {"thirty characters without a space", std::string(40, 'x'), 80, 600, false},
        {"an empty field", "", 80, 600, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(passes(field("com.example.notes", c.text, c.height, c.width)), c.passes) << c.name;
    }
}

TEST_F(SizeThresholdsTest, TheSizeTests) {
    struct Case {
        double height, width;
        bool passes;
    };
    const std::vector<Case> cases = {
        {20, 250, false},  // low and narrow
        {20, 320, true},   // low but wide: exactly 6400
        {40, 100, false},  // high enough, area 4000
        {32, 200, true},   // exactly the minimum height, exactly 6400
        {20, 300, false},  // wide enough, area 6000
        {31.9, 299, false}, {80, 80, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(passes(field("com.example.notes", "two words", c.height, c.width)), c.passes)
            << c.height << " x " << c.width;
    }
}

TEST_F(SizeThresholdsTest, TheApplicationsOverridesMayIgnoreTheSize) {
    AppOverrides entry;
    entry.ignoreSizeThresholds = true;
    store.setOverrides("app:com.example.notes", entry);
    EXPECT_TRUE(passes(field("com.example.notes", "two words", 20, 100)));
    EXPECT_FALSE(passes(field("com.example.notes", "hello", 20, 100))) << "the length tests still apply";
    EXPECT_FALSE(passes(field("com.example.other", "two words", 20, 100)));

    // A page's entry is not asked: the application's alone counts.
    store.setOverrides("domain:example.com", entry);
    auto& area = windowOf("com.example.browser").addWebArea("https://example.com/");
    auto& paged = area.addTextArea({.frame = CGRect{100, 100, 100, 20},
                                    .text = "two words",
                                    .attributes = {{kAXDOMClassListAttribute, sim::domClasses({"input"})}}});
    EXPECT_FALSE(passes(paged));
}

TEST_F(SizeThresholdsTest, RecognisedFieldsAndEmojiTriggersPassWhateverTheirSize) {
    EXPECT_TRUE(passes(field("com.apple.mail", "ab", 20, 100))) << "a mail client's text area";
    EXPECT_TRUE(passes(field("com.example.notes", "Dear Ann\n:", 20, 100))) << "the last line ends in a trigger";
    EXPECT_FALSE(passes(field("com.example.notes", ":\nab", 20, 100))) << "only the last line counts";
}

TEST_F(SizeThresholdsTest, TheHostIsAskedOnlyOfPageContent) {
    const auto page = sim::addWebMailPage(windowOf("com.google.Chrome"), {.url = "https://mail.google.com/mail/u/0/"});
    page.body->setFrame({100, 100, 100, 20});
    page.body->text()->setText("ab");
    EXPECT_TRUE(passes(*page.body)) << "the web mail host's text areas are recognised";
    page.body->removeAttribute(kAXDOMClassListAttribute);
    EXPECT_FALSE(passes(*page.body)) << "without a class list the page is not looked at";
    page.body->setAttribute(kAXDOMClassListAttribute, "editable");
    EXPECT_FALSE(passes(*page.body)) << "a class list that is no array";
}

TEST_F(SizeThresholdsTest, AHiddenInputEditorIsMeasuredByItsCaretContainer) {
    auto& window = windowOf("com.google.Chrome");
    auto editor = sim::addHiddenInputEditor(window, {.frame = CGRect(100, 100, 900, 300), .lines = {"Hello there"}});
    editor.placeCaret(0, 5);
    ASSERT_LT(editor.inputFrame.size.height, 32);
    EXPECT_TRUE(passes(*editor.input)) << "the container's text and size";

    auto& lone = window.addTextArea({.frame = editor.inputFrame, .text = "Hello there"});
    EXPECT_FALSE(passes(lone)) << "the same text in a field of the input's size";
}

TEST_F(SizeThresholdsTest, TerminalsFollowTheirCompletionMode) {
    const std::string longText = "$ echo this line is long enough to pass the length test";
    const std::string choice = "Pick one\n  \u276F 1. Yes\n    2. No";
    const std::string letterBeforeGlyph = "Pick one\n  a\u276F 1. Yes";
    const std::string agentPrompt = "output\n\u203A typed";
    using Mode = TS::TerminalCompletionMode;
    struct Case {
        Mode mode;
        bool choicesOn;
        std::string text;
        bool passes;
    };
    const std::vector<Case> cases = {
        {Mode::never, true, longText, false},          {Mode::never, true, choice, false},
        {Mode::always, true, longText, true},          {Mode::always, true, "ab", false},
        {Mode::always, true, "two words", false},  // a small terminal field faces the size test
        {Mode::detectPrompt, true, choice, true},      {Mode::detectPrompt, true, letterBeforeGlyph, false},
        {Mode::detectPrompt, true, agentPrompt, true}, {Mode::detectPrompt, true, longText, false},
        {Mode::detectPrompt, false, choice, false},    {Mode::detectPrompt, false, agentPrompt, true},
    };
    for (const char* terminal : {"com.apple.Terminal", "com.googlecode.iterm2"}) {
        for (const auto& c : cases) {
            ScopedSetting<Mode> mode(TS::terminalCompletionMode(), c.mode);
            ScopedSetting<bool> choices(TS::numberedChoiceCompletionsEnabled(), c.choicesOn);
            EXPECT_EQ(passes(field(terminal, c.text, 20, 100)), c.passes)
                << terminal << " mode " << TS::rawValue(c.mode) << " choices " << c.choicesOn << ": " << c.text;
        }
    }
    EXPECT_TRUE(passes(field("com.example.notes", longText, 20, 100))) << "not a terminal";
}

TEST_F(SizeThresholdsTest, SimulatedTerminalsPassAtAnAgentsPromptOnly) {
    using Mode = TS::TerminalCompletionMode;
    struct Case {
        const char* name;
        std::optional<sim::AgentInterface> agent;  // none: a shell
        bool choicesOn;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"bordered prompt", sim::AgentInterface::borderedPrompt, true, true},
        {"chevron prompt", sim::AgentInterface::chevronPrompt, true, true},
        {"choice menu", sim::AgentInterface::choiceMenu, true, true},
        {"choice menu, choices off", sim::AgentInterface::choiceMenu, false, false},
        {"bordered prompt, choices off", sim::AgentInterface::borderedPrompt, false, true},
        {"a shell", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        ScopedSetting<Mode> mode(TS::terminalCompletionMode(), Mode::detectPrompt);
        ScopedSetting<bool> choices(TS::numberedChoiceCompletionsEnabled(), c.choicesOn);
        sim::SimTerminal terminal(sim.desktop(), {.bundleIdentifier = "com.googlecode.iterm2", .name = "iTerm2"});
        terminal.print("$ ls -la\ntotal 0\ndrwxr-xr-x  2 ann  staff  64 Jan  1 .\n");
        if (c.agent) {
            terminal.showAgent(
                {.kind = *c.agent, .output = {"I read the three files you named."}, .choices = {"Yes", "No"}});
            terminal.type("make it so");
        } else {
            terminal.print("$ ");
            terminal.setPrompt(terminal.rowCount() - 1, 2);
            terminal.type("git status");
        }
        EXPECT_EQ(passes(terminal.field()), c.passes) << c.name;
    }
}

TEST_F(SizeThresholdsTest, TheChoiceLineIsLookedForInTheLastFiveThousandUnitsOfALongScrollback) {
    ScopedSetting<TS::TerminalCompletionMode> mode(TS::terminalCompletionMode(),
                                                   TS::TerminalCompletionMode::detectPrompt);
    std::string scrollback;
    for (int i = 0; i < 2000; ++i) scrollback += "line \U0001F600 of output\n";
    EXPECT_TRUE(passes(field("com.apple.Terminal", scrollback + "  \u276F 1. Yes", 20, 100)));
    EXPECT_FALSE(passes(field("com.apple.Terminal", "  \u276F 1. Yes\n" + scrollback, 20, 100)));
}

}  // namespace
}  // namespace quillet
