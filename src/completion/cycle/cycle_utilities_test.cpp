// The cycle's text predicates and the word segmentation the accept handlers take from the
// settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "completion/manager/completion_manager.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// Checks static helpers of the manager: the word segmentation schemes its settings enable, two
// predicates about the caret on its line, and two constants. The segmentation fixture reads the
// schemes afresh on each call, so one test can switch the settings and compare the results. Those
// settings are reached through static accessors and outlive a test, which is why the fixture
// resets both afterwards. The predicates are called directly with a row of inputs, and each row
// names itself when it fails.
class WordSegmentationSettingsTest : public sim::SimTest {
protected:
    void TearDown() override {
        CompletionManager::cjkWordSegmentationEnabledSetting().reset();
        CompletionManager::scriptRunSegmentationEnabledSetting().reset();
    }

    // The first word of text as the first enabled scheme that holds its first character
    // finds it; 0 when none does.
    static std::size_t firstWordLength(std::string_view text) {
        // The order of the list decides: the first scheme that holds the character gives the
        // length, even if a later one would hold it too.
        for (const WSS& scheme : CompletionManager::enabledWordSegmentationSchemes()) {
            if (scheme.containsCharacter(unicode::graphemeAt(text, 0))) return scheme.firstWordLength(text);
        }
        return 0;
    }
};

TEST_F(WordSegmentationSettingsTest, NoneOneCharacterOrScriptRuns) {
    const std::string katakana = "\u30AB\u30BF\u30AB\u30CA";  // カタカナ
    const std::string han = "\u6F22\u5B57";                   // 漢字

    // The defaults: on, one character per word.
    EXPECT_EQ(CompletionManager::enabledWordSegmentationSchemes().size(), 2u);
    // Lengths are in characters, not bytes: these four katakana take 12 bytes in UTF-8, and the
    // first word is one of them.
    EXPECT_EQ(firstWordLength(katakana), 1u);
    EXPECT_EQ(firstWordLength("\u3072\u3089"), 1u);  // hiragana
    EXPECT_EQ(firstWordLength(han), 1u);

    CompletionManager::scriptRunSegmentationEnabledSetting().setValue(true);
    EXPECT_EQ(CompletionManager::enabledWordSegmentationSchemes().size(), 3u);
    EXPECT_EQ(firstWordLength(katakana), 4u);
    // Six characters in all, four katakana and then two hiragana, and the run stops at the fourth.
    EXPECT_EQ(firstWordLength(katakana + "\u3072\u3089"), 4u) << "a run ends where its script does";
    EXPECT_EQ(firstWordLength(han + katakana), 2u);

    // Script runs are still switched on here, so the empty list shows that the CJK setting turns
    // them off as well.
    CompletionManager::cjkWordSegmentationEnabledSetting().setValue(false);
    EXPECT_TRUE(CompletionManager::enabledWordSegmentationSchemes().empty());
}

// The rows fix an order of rules. The end of the line answers false even when typing mid-line was
// already under way. Short of that, typing already under way stays true without looking at the
// texts or at midLineAllowed. Only a fresh start needs permission, a previous line that the
// current one extends, and unchanged text after the caret.
TEST(ActivelyTypingMidLineTest, Cases) {
    struct Case {
        const char* name;
        bool wasTypingMidLine;
        bool isAtEndOfLine;
        bool midLineAllowed;
        std::optional<std::string> previousLastLine;
        std::string currentLastLine;
        std::optional<std::string> previousAfter;
        std::string currentAfter;
        bool expected;
    };
    // Hel to Help is growth by one character, so that row is refused for the text after the caret
    // alone, " world" against "p world". Text is compared by canonical equivalence: the
    // precomposed and the combining form of the last letter of café count as equal.
    const Case cases[] = {
        {"typed one character mid-line", false, false, true, "Hel", "Hell", " world", " world", true},
        {"at the end of the line, never", true, true, true, "Hel", "Hell", " world", " world", false},
        {"still typing mid-line", true, false, false, std::nullopt, "x", std::nullopt, "y", true},
        {"mid-line not allowed", false, false, false, "Hel", "Hell", " world", " world", false},
        {"no previous line", false, false, true, std::nullopt, "Hell", " world", " world", false},
        {"the line did not grow", false, false, true, "Hell", "Hell", " world", " world", false},
        {"the line shrank", false, false, true, "Hell", "Hel", " world", " world", false},
        {"the line changed before the caret", false, false, true, "Hel", "Help", " world", "p world", false},
        {"the text after the caret changed", false, false, true, "Hel", "Hell", " world", " word", false},
        {"no previous text after the caret", false, false, true, "Hel", "Hell", std::nullopt, " world", false},
        // A combining mark joins the last character: the line is no longer in characters.
        {"a combining mark is not a new character", false, false, true, "Cafe", "Cafe\u0301", "!", "!", false},
        {"canonically equal text after the caret", false, false, true, "a", "ab", "caf\u00e9", "cafe\u0301", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompletionManager::isActivelyTypingMidLine(c.wasTypingMidLine, c.isAtEndOfLine, c.midLineAllowed,
                                                             c.previousLastLine, c.currentLastLine, c.previousAfter,
                                                             c.currentAfter),
                  c.expected)
            << c.name;
    }
}

// Going from "hello" to "hel" loses "lo", and the text after the caret, up to its first line
// break, must equal exactly that; "lo there" is refused although it begins with it. When the line
// has lost nothing, some text after the caret on the same line is enough.
TEST(CaretMovedBackWithinLineTest, Cases) {
    struct Case {
        const char* name;
        bool wasAtEndOfLine;
        std::optional<std::string> previousLastLine;
        std::string currentLastLine;
        std::string currentAfter;
        bool expected;
    };
    // In the two-byte row the lost part is two characters but three bytes, so a cut in the wrong
    // unit would fail there.
    const Case cases[] = {
        {"two characters back", true, "hello", "hel", "lo", true},
        {"two back, more lines after", true, "hello", "hel", "lo\nnext line", true},
        {"the line ends at a paragraph separator", true, "hello", "hel", "lo\u2029next", true},
        {"different text after the caret", true, "hello", "hel", "lp", false},
        {"more after the caret than the line lost", true, "hello", "hel", "lo there", false},
        {"the same line, text after the caret", true, "hello", "hello", "x", true},
        {"nothing after the caret on its line", true, "hello", "hello", "\nnext", false},
        {"not at the end before", false, "hello", "hel", "lo", false},
        {"no previous line", true, std::nullopt, "hel", "lo", false},
        {"the line diverged", true, "hello", "hex", "lo", false},
        {"back over a two-byte character", true, "caf\u00e9s", "caf", "\u00e9s", true},
        {"canonically equal remainder", true, "caf\u00e9s", "caf", "e\u0301s", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompletionManager::caretMovedBackWithinLine(c.wasAtEndOfLine, c.previousLastLine, c.currentLastLine,
                                                              c.currentAfter),
                  c.expected)
            << c.name;
    }
}

TEST(CompletionManagerConstantsTest, IWorkApplicationsAndTheEmptyCountMessage) {
    // The size check together with the six lookups below pins the set exactly: an identifier added
    // or dropped fails one of them.
    const auto& iWork = CompletionManager::iWorkBundleIdentifiers();
    EXPECT_EQ(iWork.size(), 6u);
    for (const char* id : {"com.apple.iWork.Pages", "com.apple.iWork.Keynote", "com.apple.iWork.Numbers",
                           "com.apple.Pages", "com.apple.Keynote", "com.apple.Numbers"}) {
        EXPECT_TRUE(iWork.contains(id)) << id;
    }
    // The message is empty even for a count that is not zero.
    EXPECT_EQ(CompletionManager::describeCount(42), "");
}

}  // namespace
}  // namespace quillet
