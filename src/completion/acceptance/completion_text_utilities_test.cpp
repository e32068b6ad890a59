// The word-character tests, the last word before the caret, and whether a field gets the text
// mirror.
#include "completion/acceptance/completion_text_utilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/autocorrection_support.h"
#include "completion/manager/completion_manager.h"
#include "overlays/overlay_preference_keys.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {
namespace {

TEST(ContainsWordScalarTest, LettersDigitsAndEverythingBeyondTheSeparators) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"", false},          {" ", false},     {"a", true},
        {"7", true},          {" ,.!?", false}, {"'", false},  // apostrophes are separators
        {"\u2019", false},                                     // so are the curly ones
        {"\u3002", false},                                     // the ideographic full stop
        {" \t\n", false},     {"\u00e9", true},                // a letter outside ASCII
        {"\u6F22", true},                                      // Han
        {"\U0001F600", true},                                  // an emoji, above U+FFFF
        {"\u00B7", false},                                     // the middle dot
        {"\u00A7", true},                                      // a sign that is no separator
        {", x", true},
    };
    for (const Case& c : cases) EXPECT_EQ(containsWordScalar(c.text), c.expected) << c.text;
}

TEST(ContainsScalarFromSetTest, AnyScalarOfTheSet) {
    EXPECT_FALSE(containsScalarFromSet("", U".!?"));
    EXPECT_FALSE(containsScalarFromSet(", ", U".!?"));
    EXPECT_TRUE(containsScalarFromSet(" ?", U".!?"));
    EXPECT_TRUE(containsScalarFromSet("\U0001F600", U"\U0001F600"));
    EXPECT_FALSE(containsScalarFromSet("e\u0301", U"\u00e9")) << "scalars, not characters";
}

TEST(LastWordBeforeCaretTest, TheTrailingRunOfWordCharacters) {
    struct Case {
        std::vector<std::string> words;
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{" the"}, "I saw a cat", std::nullopt},  // no word offered begins with a word character
        {{}, "I saw a cat", std::nullopt},
        {{"", " "}, "I saw a cat", std::nullopt},
        {{" the", "cat"}, "I saw a cat", "cat"},
        {{"cat"}, "I saw a cat ", std::nullopt},
        {{"cat"}, "", std::nullopt},
        {{"cat"}, "cat", "cat"},
        {{"t"}, "don't", "t"},
        {{"x"}, "un caf\u00e9", "caf\u00e9"},
        {{"x"}, "cafe\u0301", "cafe\u0301"},  // the combining mark stays with its letter
        {{"x"}, "so \U0001F600\U0001F600", "\U0001F600\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(ACS::lastWordBeforeCaret(c.words, c.text), c.expected) << c.text;
}

class TextMirroringTest : public sim::SimTest {
protected:
    static constexpr std::string_view kApp = "com.example.mirrored";

    void SetUp() override { context.appProperties.bundleIdentifier = std::string(kApp); }
    void TearDown() override {
        AppOverridesManager::shared().clearAppBoolOverride("textMirroringEnabled", kApp);
        UserDefaults::standard().removeObjectForKey(OverlayPreferenceKeys::textMirrorEnabled);
    }

    static CursorAttributes caret(std::optional<CGRect> rect) {
        CursorAttributes attributes;
        attributes.cursorRect = rect;
        return attributes;
    }

    PromptCoordinator::Context context;
};

TEST_F(TextMirroringTest, OnlyForAFieldWithoutACaretRectangleWhoseApplicationAsksForIt) {
    auto& overrides = AppOverridesManager::shared();
    EXPECT_FALSE(CompletionManager::isTextMirroringEnabled(context, caret(std::nullopt))) << "an unset override";

    overrides.setAppBoolOverride("textMirroringEnabled", true, kApp);
    EXPECT_TRUE(CompletionManager::isTextMirroringEnabled(context, caret(std::nullopt)));
    EXPECT_FALSE(CompletionManager::isTextMirroringEnabled(context, caret(CGRect{{1, 2}, {1, 14}})));
    EXPECT_FALSE(CompletionManager::isTextMirroringEnabled(context, std::nullopt));

    UserDefaults::standard().setObject(PropertyList(false), OverlayPreferenceKeys::textMirrorEnabled);
    EXPECT_FALSE(CompletionManager::isTextMirroringEnabled(context, caret(std::nullopt)));
}

TEST_F(TextMirroringTest, ADomainOverrideIsNotConsulted) {
    AppOverridesManager::shared().setDomainBoolOverride("textMirroringEnabled", true, "mirror.example.org");
    context.appProperties.url = "https://mirror.example.org/page";
    EXPECT_FALSE(CompletionManager::isTextMirroringEnabled(context, caret(std::nullopt)));
}

}  // namespace
}  // namespace quillet
