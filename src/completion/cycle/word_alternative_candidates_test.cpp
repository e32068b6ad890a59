/*
 * Checks how completions are judged by the character after the typed text, and when a generation
 * yields word alternatives. Both suites build completions from plain strings and call the static
 * CompletionManager functions directly, so no model or manager object is involved. The first suite
 * is a pure table of inputs and answers. The second goes through settings shared by the whole
 * process, which each test sets before the call and the fixture resets afterwards.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/completion_manager.h"
#include "platform/sim/sim_test.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "runtime/tokenized_string.h"

namespace quillet {
namespace {

// Turns each string into one token and copies its bytes unchecked, so a token may hold half a
// character such as "\xC3". The other token fields are the same throughout, leaving the bytes as
// the only thing that varies between cases.
TZS tzs(const std::vector<std::string>& tokens) {
    TZS result;
    for (const std::string& token : tokens) {
        result.tokens.push_back({1, Bytes(token.begin(), token.end()), std::nullopt, -0.5});
    }
    return result;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Expected values have three states: nullopt when no completion could be judged, true when none of
// the judged ones starts with text, false when at least one does. The two "a letter" rows hold the
// same completions in a different order to show that position does not matter.
TEST(NextCharacterIsNonTextTest, Cases) {
    struct Case {
        const char* name;
        std::string base;
        std::string typed;
        std::vector<TZS> completions;
        std::optional<bool> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"no completions", "I am", "I am", {}, std::nullopt},
             {"none extends the typed line", "I am", "I am go", {tzs({" here"}), tzs({" walking"})}, std::nullopt},
             {"an empty remainder is skipped", "I am", "I am go", {tzs({" go"})}, std::nullopt},
             {"comma and space", "Well", "Well", {tzs({","}), tzs({" then"})}, true},
             {"a line break", "Dear Sir", "Dear Sir", {tzs({"\n"})}, true},
             {"a letter last", "Well", "Well", {tzs({","}), tzs({" then"}), tzs({"ness"})}, false},
             {"a letter first", "Well", "Well", {tzs({"ness"}), tzs({","}), tzs({" then"})}, false},
             {"an emoji above U+FFFF is text", "Nice", "Nice", {tzs({" "}), tzs({"\U0001F600"})}, false},
             {"typed into the suggestion", "I am", "I am go", {tzs({" going", " home"}), tzs({" here"})}, false},
             {"typed into the suggestion up to a space", "I am", "I am going", {tzs({" going", " home"})}, true},
             {"a cut character is skipped", "caf", "caf\xC3", {tzs({"\xC3\xA9", "!"})}, std::nullopt},
             {"a cut character beside a judged one", "caf", "caf", {tzs({"\xC3"}), tzs({","})}, true},
         }) {
        // Compares optionals, so an expected nullopt fails against false as well as against true.
        EXPECT_EQ(CompletionManager::nextCharacterIsNonText(c.completions, bytesOf(c.base), bytesOf(c.typed)),
                  c.expected)
            << c.name;
    }
}

class GenerationWordAlternativesTest : public sim::SimTest {
protected:
    // The settings outlive the fixture object, so without these resets a mode or lead value from
    // one test would carry over into the next.
    void TearDown() override {
        WordAlternativesSettings::mode().reset();
        WordAlternativesSettings::leadWithSuggestedWord().reset();
    }

    // Passes the same line as typed and reference bytes, so the candidates are judged with nothing
    // typed beyond the reference.
    std::vector<std::string> run(const EmojiCompletionSupport::CompletionType& type,
                                 std::optional<bool> nextIsNonText = std::nullopt) {
        return CompletionManager::generationWordAlternatives(candidates, type, line, line, nextIsNonText);
    }

    const Bytes line = bytesOf("I saw");
    // Eight different first words, more than the five asked of the builder, so the tests also see
    // the cut. The first candidate has a second token, " cat", which must not show up in the
    // result.
    const std::vector<TZS> candidates = {tzs({" the", " cat"}), tzs({" a"}),   tzs({" my"}),  tzs({" your"}),
                                         tzs({" his"}),         tzs({" her"}), tzs({" our"}), tzs({" their"})};
};

// Each row pairs a mode with a completion type. The three regular rows vary only the mode, and the
// others keep an enabled mode with a type that is not regular, so a failure points at one gate.
TEST_F(GenerationWordAlternativesTest, TheGates) {
    using Type = EmojiCompletionSupport::CompletionType;
    struct Case {
        const char* name;
        WordAlternativesMode mode;
        Type type;
        bool built;
    };
    for (const Case& c : std::vector<Case>{
             {"off", WordAlternativesMode::off, Type::regular(), false},
             {"after a pause", WordAlternativesMode::afterPause, Type::regular(), true},
             {"on the shortcut", WordAlternativesMode::onShortcut, Type::regular(), true},
             {"any emoji", WordAlternativesMode::afterPause, Type::anyEmoji(), false},
             {"searched emoji", WordAlternativesMode::afterPause, Type::emojiSearchFiltered("smi"), false},
             {"searched emoji, no prefix", WordAlternativesMode::onShortcut, Type::emojiSearchFiltered(""), false},
             {"legacy emoji", WordAlternativesMode::afterPause, Type::emojiSearchLegacy("smi"), false},
             {"a fixed set", WordAlternativesMode::afterPause, Type::emojiFixedSet({"\U0001F600"}, ":)"), false},
             {"emoji off here", WordAlternativesMode::afterPause, Type::none(), false},
         }) {
        // Set anew for each row, since the value from the previous row would otherwise still
        // apply.
        WordAlternativesSettings::mode().setValue(c.mode);
        const std::vector<std::string> words = run(c.type);
        if (c.built) {
            // The lead setting is not touched in this test, so the leading " the" depends on its
            // default being on.
            EXPECT_EQ(words, (std::vector<std::string>{" the", " a", " my", " your", " his"})) << c.name;
        } else {
            EXPECT_TRUE(words.empty()) << c.name;
        }
    }
}

TEST_F(GenerationWordAlternativesTest, TheLeadSettingAndTheHintReachTheBuilder) {
    WordAlternativesSettings::mode().setValue(WordAlternativesMode::afterPause);
    WordAlternativesSettings::leadWithSuggestedWord().setValue(false);
    // With the lead off, " the" drops out and the list is still filled to five, which brings in "
    // her" as the last word.
    EXPECT_EQ(run(EmojiCompletionSupport::CompletionType::regular()),
              (std::vector<std::string>{" a", " my", " your", " his", " her"}));
    WordAlternativesSettings::leadWithSuggestedWord().setValue(true);
    // A hint of text after the caret keeps none of these space-led words and drops the lead.
    EXPECT_TRUE(run(EmojiCompletionSupport::CompletionType::regular(), false).empty());
}

}  // namespace
}  // namespace quillet
