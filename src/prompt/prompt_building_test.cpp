/*
 * Tests how PromptCoordinator turns the text around the caret and a prepared context into prompt
 * tokens and a chunk map. The first group calls the sentence scanning, splitting and
 * piece-dropping functions directly on strings and token lists, with no tokenizer. The second
 * group builds whole prompts with a small tokenizer: context() assembles a context from named
 * parts, build() runs the coordinator on it, and expectWellFormed() checks the result. Settings
 * are shared by the whole process, so both fixtures put them back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/signposts/stage_timing.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/installed.h"
#include "prompt/emoji/emoji_test_support.h"
#include "prompt/prompt_building_settings.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/prompt_test_support.h"

namespace quillet {
namespace {

using Context = PromptCoordinator::Context;
using Tokens = std::vector<std::int32_t>;
using Kind = EmojiCompletionType::Kind;

// The count is of pieces, not characters, so the length tests below work out their sizes by
// multiplying: 140 pieces of 16 characters give 2240.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The range is half-open, so {100, 103} yields the three tokens 100 to 102. Nothing is checked
// here: both bounds must lie within the tokens.
Tokens slice(const Tokens& tokens, const TokenRange& range) {
    return Tokens(tokens.begin() + range.lowerBound, tokens.begin() + range.upperBound);
}

// Gives one entry per row in map order, keeping empty rows and repeated sections, so that a
// comparison also catches a missing, doubled or misplaced row.
std::vector<PCID> sectionsOf(const std::vector<PCH>& chunks) {
    std::vector<PCID> ids;
    for (const PCH& chunk : chunks) ids.push_back(chunk.id.section);
    return ids;
}

// The observers outlive a test, so a value set in one would still hold in the next. A setting
// added to PromptBuildingSettings needs its line here too.
void resetBuildingSettings() {
    PromptBuildingSettings::useFilteredEmojiSearch().reset();
    PromptBuildingSettings::splitPromptEnabled().reset();
    PromptBuildingSettings::splitWithoutNearAfterText().reset();
    PromptBuildingSettings::nearBeforeCursorWindowTokens().reset();
    PromptBuildingSettings::nearAfterCursorMaxTokens().reset();
    PromptBuildingSettings::chunkRegroupingEnabled().reset();
    PromptBuildingSettings::promptDebugLoggingEnabled().reset();
}

// ---- Sentence scanning and the splits (no tokenizer) ------------------------------------------

class SentenceScanningTest : public ::testing::Test {
protected:
    // Pending work is run before the reset, so that it still sees the values the test set rather
    // than the restored ones.
    void TearDown() override {
        runtime_.runUntilIdle();
        resetBuildingSettings();
    }

    // As a member it is still alive while TearDown resets the observers; a local in the test body
    // would be gone by then.
    ManualRuntime runtime_;
};

// A sentence start is the first character after a terminator and the white space behind it. In
// "One. Two" the full stop is character 3 and the space 4, so the next start is 5, and looking
// back from 7 finds the same 5. A line break ends a sentence with no space after it. A terminator
// with no text behind it gives no start.
TEST_F(SentenceScanningTest, NextAndPreviousSentenceStarts) {
    struct Case {
        const char* text;
        std::size_t position;
        std::optional<std::size_t> next;
        std::optional<std::size_t> previous;  // with a limit of 100 steps
    };
    // The last two rows tell characters from bytes and code points: the accented letter takes two
    // bytes but counts once, which makes the start 6 and not 7. In the last row position 3 is
    // itself a sentence start, and the backward search returns it rather than looking further
    // back.
    for (const auto& c : std::vector<Case>{
             {"One. Two", 0, 5, std::nullopt},
             {"One. Two", 7, std::nullopt, 5},
             {"One.  \tTwo", 0, 7, std::nullopt},
             {"Why?! Yes", 1, 6, std::nullopt},
             {"No end here", 0, std::nullopt, std::nullopt},
             {"Ends here.", 0, std::nullopt, std::nullopt},  // the end comes first
             {"Ends here. ", 0, std::nullopt, std::nullopt},
             {"a\nb", 0, 2, std::nullopt},
             {"a\r\nb", 0, std::nullopt, std::nullopt},      // CR LF is one character and no terminator
             {"a.\u0301 b", 0, std::nullopt, std::nullopt},  // a full stop with a combining mark is none
             {"Caf\u00e9. Tea", 0, 6, std::nullopt},         // positions count characters
             {"x. \U0001F44D\U0001F3FD. y", 3, 6, 3},        // an emoji with its modifier is one character
         }) {
        EXPECT_EQ(PromptCoordinator::nextSentenceStart(c.text, c.position), c.next) << c.text;
        EXPECT_EQ(PromptCoordinator::previousSentenceStart(c.text, c.position, 100), c.previous) << c.text;
    }
    // The backward search stops at its step limit.
    const std::string text = "Start. " + repeat("w", 20);
    // The text has 27 characters, with the full stop at 5 and the sentence start at 7. Going back
    // 22 steps from the end reaches the full stop; 21 steps reach only the space at 6. The limit
    // must thus cover the terminator, not just the start that is returned.
    EXPECT_EQ(PromptCoordinator::previousSentenceStart(text, text.size(), 22), 7u);
    EXPECT_EQ(PromptCoordinator::previousSentenceStart(text, text.size(), 21), std::nullopt);
}

// Each piece keeps the white space that follows its terminator, so joining the pieces gives the
// text back unchanged. Trailing line breaks stay with the last sentence instead of making empty
// pieces, and an empty text has no pieces at all.
TEST_F(SentenceScanningTest, SentencePieces) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    for (const auto& c : std::vector<Case>{
             {"It rained. Then", {"It rained. ", "Then"}},
             {"Really?! Yes.", {"Really?! ", "Yes."}},
             {"Line one\nLine two", {"Line one\n", "Line two"}},
             {"Line one\r\nLine two", {"Line one\r\nLine two"}},
             {"Done.\n\n", {"Done.\n\n"}},
             {"", {}},
         }) {
        EXPECT_EQ(PromptCoordinator::sentencePieces(c.text), c.pieces) << c.text;
    }
    // Past the allowance (2100 characters) the pieces start at the first sentence start inside it.
    const std::string head = repeat("a", 100) + ". ";
    const std::string body = repeat("Word word word. ", 140);  // 2240 characters
    // Head and body make 102 + 2240 = 2342 characters, so the last 2100 begin at 242, in the
    // middle of the ninth sentence of the body. The next sentence starts at 102 + 144 = 246, which
    // leaves 131 whole sentences, or 2096 characters.
    const auto pieces = PromptCoordinator::sentencePieces(head + body);
    ASSERT_FALSE(pieces.empty());
    std::string joined;
    for (const auto& piece : pieces) joined += piece;
    EXPECT_LE(unicode::graphemeCount(joined), 2100u);
    // The pieces must be a suffix of the input: text is given up only at the front, far from the
    // caret, and nothing is lost between the pieces.
    EXPECT_TRUE((head + body).ends_with(joined));
    EXPECT_EQ(pieces.front(), "Word word word. ");
}

// The default window is 64 tokens of 6 characters, 384 in all. A shorter text is not split.
// Otherwise the split goes to the first sentence start inside the window or, failing that, to the
// nearest one found by looking back at most 1536 characters. With neither, the whole text is near
// text and there are no far pieces.
TEST_F(SentenceScanningTest, SplitBeforeTheCaret) {
    const std::string sentence = "The quick brown fox jumps over the dog. ";  // 40 characters
    struct Case {
        const char* name;
        std::string text;
        std::size_t farPieces;
        std::string near;  // empty: the whole text
    };
    // Exactly one window of text without a boundary, so the search inside the window finds nothing
    // and the cases using it depend on the look back.
    const std::string longTail = repeat("x", 384);
    // Traced for the twenty sentences: 800 - 384 puts the window at 416, and the next start is
    // 440, so 11 sentences are far and 9 near. In the case without a boundary the window starts at
    // 1552, and 1536 steps back reach 16, short of the full stop at 10. In the last case the
    // beginning of the text does not count as a place to split.
    const std::vector<Case> cases{
        {"383 characters", repeat("y", 343) + sentence, 0, ""},
        // The window's first 16 characters are the end of a sentence; the near text starts after it.
        {"a sentence start inside the window", repeat(sentence, 20), 11, repeat(sentence, 9)},
        {"a start found looking back", "First. " + longTail, 1, longTail},
        {"no boundary within 384 and 1536", repeat("z", 10) + ". " + repeat("q", 1540) + longTail, 0, ""},
        {"a start at the beginning only", repeat("q", 1000), 0, ""},
    };
    for (const auto& c : cases) {
        const auto split = PromptCoordinator::splitBeforeCaret(c.text);
        EXPECT_EQ(split.farBeforePieces.size(), c.farPieces) << c.name;
        EXPECT_EQ(split.nearBeforeCursor, c.near.empty() ? c.text : c.near) << c.name;
        std::string joined;
        for (const auto& piece : split.farBeforePieces) joined += piece;
        // Far and near text together must give the input back, with nothing dropped or doubled at
        // the split. This holds here because the far texts are short, 440 characters at most; a
        // far text over the 2100 allowance would lose its front.
        if (!split.farBeforePieces.empty()) {
            EXPECT_EQ(joined + split.nearBeforeCursor, c.text) << c.name;
        }
    }
}

// The near text after the caret runs to the first sentence end or line break, with the white space
// around it trimmed, and takes at most 48 * 6 = 288 characters. If nothing is left there is no
// split, unless the caller allows an empty near part. The far text starts at the next sentence, so
// it is empty when no sentence start follows.
TEST_F(SentenceScanningTest, SplitAroundTheCaretAndTheFarTextAfterIt) {
    struct Case {
        const char* after;
        bool allowEmpty;
        std::optional<std::string> nearAfter;  // none: no split
        std::string farAfter;
    };
    const std::string noSeparator = repeat("w", 300);
    for (const auto& c : std::vector<Case>{
             {"", false, std::nullopt, ""},
             {"", true, "", ""},
             {"  \n more text", false, std::nullopt, "more text"},  // the line break ends the near text
             {" ends here. Next one. ", false, "ends here.", "Next one."},
             {"\u3001\u884c\u3002\u6b21", false, "\u3001\u884c\u3002", "\u6b21"},  // a full-width full stop
             {noSeparator.c_str(), false, repeat("w", 288), ""},
         }) {
        // "Before." is far shorter than the window before the caret, so whether there is a split
        // depends on the text after it alone.
        const auto split = PromptCoordinator::splitAroundCaret("Before.", c.after, c.allowEmpty);
        // Must be an assertion that ends the test: the optional from the case is dereferenced
        // next, on the strength of the two agreeing.
        ASSERT_EQ(split.has_value(), c.nearAfter.has_value()) << c.after;
        if (split) {
            EXPECT_EQ(split->nearAfterCursor, *c.nearAfter) << c.after;
        }
        EXPECT_EQ(PromptCoordinator::farAfterCursorText(c.after), c.farAfter) << c.after;
    }
    // The far text is capped at 6900 characters, not bytes. The accented letter takes two bytes in
    // UTF-8, so a cap in bytes would keep about half as many.
    EXPECT_EQ(unicode::graphemeCount(PromptCoordinator::farAfterCursorText(". " + repeat("\u00e9", 7000))), 6900u);
}

// Converted straight to an unsigned size, -5 would become a huge window and "after." would come
// back whole. The empty near text shows that the value is raised to zero first. A zero window
// before the caret leaves the text in one piece rather than moving it into the far part.
TEST_F(SentenceScanningTest, NegativeWindowsCountAsZero) {
    PromptBuildingSettings::nearBeforeCursorWindowTokens().setValue(-5);
    PromptBuildingSettings::nearAfterCursorMaxTokens().setValue(-5);
    const auto split = PromptCoordinator::splitAroundCaret("One. Two. Three", "after.", true);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->nearAfterCursor, "");
    EXPECT_EQ(split->nearBeforeCursor, "One. Two. Three");
}

// The arguments are the budget, the total length of the pieces and the pieces. Dropping the first
// piece takes 15 tokens to 9, which fits 10. With a budget of 3 even the last piece, of 4 tokens,
// goes: a piece is never cut to fit, so the result may be empty. A budget equal to the total drops
// nothing.
TEST(DropLeadingPiecesTest, KeepsWholeTrailingPieces) {
    const std::vector<Tokens> pieces{{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11}, {12, 13, 14, 15}};
    EXPECT_EQ(PromptCoordinator::dropLeadingPieces(10, 15, pieces), (Tokens{7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(PromptCoordinator::dropLeadingPieces(3, 15, pieces), Tokens{});
    EXPECT_EQ(PromptCoordinator::dropLeadingPieces(15, 15, pieces).size(), 15u);
    EXPECT_EQ(PromptCoordinator::dropLeadingPieces(0, 0, {}), Tokens{});
}

// ---- Building on a tokenizer --------------------------------------------------------------------

class PromptBuildingTest : public testing::EmojiListsTest {
protected:
    // The assertion has to come before the coordinator is made, since making it dereferences the
    // tokenizer.
    void SetUp() override {
        EmojiListsTest::SetUp();
        tokenizer_ = testing::generatedTokenizer("tiny-llama3");
        ASSERT_TRUE(tokenizer_);
        coordinator_ = PromptCoordinator::make(*tokenizer_, std::nullopt, std::nullopt, {});
    }
    // The base class goes last, the reverse of SetUp, because runtime_ comes from it and is still
    // used here.
    void TearDown() override {
        runtime_.runUntilIdle();
        resetBuildingSettings();
        resetPinnedMaxScreenshotTokensForTesting();
        EmojiListsTest::TearDown();
    }

    // Expected token lists are compared with what the coordinator produced, so the two flags must
    // match the way it tokenises its own text.
    Tokens tokens(const std::string& text) { return tokenizer_->tokenize(text, false, false); }

    // A part left empty contributes no tokens. The defaults let a test name only the parts it
    // needs, and the footer counts only when there are examples.
    struct Parts {
        std::string customInstructions{};
        std::vector<std::string> examples{};
        bool footer = true;
        std::string pasteboard{};
        std::string screenshot{};
        std::string environment{};
    };

    // A context whose fullPrompt is made of its parts, as the context builder lays it out.
    Context context(const Parts& parts) {
        // The chunk map is cut from fullPrompt by the lengths set below, so each length must match
        // the tokens actually laid down; one that is off shifts the rows after it.
        Context c;
        c.appProperties.bundleIdentifier = "com.example.notes";
        c.appProperties.name = "Notes";
        const Tokens instructions = parts.customInstructions.empty() ? Tokens{} : tokens(parts.customInstructions);
        const Tokens general = tokens("Active app: Notes");
        Tokens block;
        if (!parts.examples.empty()) {
            const Tokens heading = tokens("\n\nThings I wrote earlier:\n\n");
            const Tokens separator = tokens("\n---\n");
            block = heading;
            c.previousUserInputsHeadingLength = static_cast<std::int64_t>(heading.size());
            for (const auto& example : parts.examples) {
                const Tokens t = tokens(example);
                block.insert(block.end(), t.begin(), t.end());
                block.insert(block.end(), separator.begin(), separator.end());
                // The separator counts as part of its example. Heading, example lengths and footer
                // then add up to the whole block, leaving no tokens without a row.
                c.previousUserInputExampleLengths.push_back(static_cast<std::int64_t>(t.size() + separator.size()));
            }
            if (parts.footer) {
                const Tokens footer = tokens("\n(end)\n");
                block.insert(block.end(), footer.begin(), footer.end());
                c.previousUserInputsFooterLength = static_cast<std::int64_t>(footer.size());
            }
        }
        c.previousUserInputsTokens = block;
        c.pasteboardTokens = parts.pasteboard.empty() ? Tokens{} : tokens(parts.pasteboard);
        c.screenshotTokens = parts.screenshot.empty() ? Tokens{} : tokens(parts.screenshot);
        c.environmentContextTokens = parts.environment.empty() ? Tokens{} : tokens(parts.environment);
        c.promptPrefixLength = static_cast<std::int64_t>(coordinator_.promptPrefix.size());
        c.customInstructionsLength = static_cast<std::int64_t>(instructions.size());
        c.generalContextLength = static_cast<std::int64_t>(general.size());
        // This order must be that of the chunk rows, which SingleLayoutOrder spells out: the map
        // holds ranges only and would label the wrong tokens if two parts changed places.
        for (const Tokens* part : std::vector<const Tokens*>{&coordinator_.promptPrefix, &instructions, &general,
                                                             &c.previousUserInputsTokens, &c.pasteboardTokens,
                                                             &c.screenshotTokens, &c.environmentContextTokens}) {
            c.fullPrompt.insert(c.fullPrompt.end(), part->begin(), part->end());
        }
        c.serverDefaults = PromptTemplates::Config::ServerDefaultsSnapshot::current();
        // One outcome stands for the context's own budgeting. Tests use it to see that a build
        // keeps it in front and adds its own behind it.
        c.phase1BudgetOutcomes = {{PSID::screenshot, 3, 3}};
        return c;
    }

    // Sets only the two sanitised texts; the other attributes keep their defaults.
    static CursorAttributes caret(std::string before, std::string after = {}) {
        CursorAttributes attributes;
        attributes.textUpToCursorSanitized = std::move(before);
        attributes.textAfterCursorSanitized = std::move(after);
        return attributes;
    }

    // The fixed 77 is the generation ID, which SingleLayoutOrder expects to find unchanged in the
    // result.
    std::optional<PromptCoordinator::PAR> build(const Context& c, const CursorAttributes& attributes,
                                                bool forScoring = false) {
        return coordinator_.buildPrompt(c, attributes, *tokenizer_, forScoring, 77);
    }

    // Every chunk map covers the prompt exactly, and the prompt ends with the typed text.
    static void expectWellFormed(const PromptCoordinator::PAR& result) {
        // Needs chunk regrouping switched on, since the map is empty without it. A failed
        // assertion leaves this helper only, and the calling test carries on.
        ASSERT_FALSE(result.chunks.empty());
        EXPECT_EQ(result.chunks.front().range.lowerBound, 0);
        for (std::size_t i = 1; i < result.chunks.size(); ++i) {
            // Each row begins where the one before it ended. With the first at 0 and the last
            // ending at the prompt's size, each token falls in exactly one row. Empty rows pass,
            // as their two bounds are equal.
            EXPECT_EQ(result.chunks[i].range.lowerBound, result.chunks[i - 1].range.upperBound) << i;
        }
        EXPECT_EQ(result.chunks.back().range.upperBound, static_cast<int>(result.promptTokens.size()));
        const PCID last = result.chunks.back().id.section;
        // The single layout ends with beforeCursor and the split layout with nearBeforeCursor;
        // either way the model goes on from the typed text.
        EXPECT_TRUE(last == PCID::beforeCursor || last == PCID::nearBeforeCursor);
        EXPECT_EQ(slice(result.promptTokens, result.chunks.back().range), result.userInputTokens);
        // The comparison below walks back over as many prompt tokens as there are typed ones, so
        // the prompt must be at least that long or it would read past the beginning.
        ASSERT_LE(result.userInputTokens.size(), result.promptTokens.size());
        EXPECT_TRUE(
            std::equal(result.userInputTokens.rbegin(), result.userInputTokens.rend(), result.promptTokens.rbegin()));
    }

    // Declared before the coordinator, and so destroyed after it.
    std::unique_ptr<Tokenizer> tokenizer_;
    PromptCoordinator coordinator_;
};

// The prompt builds the stage timing heard.
int timedBuilds = 0;
// Counts only the prompt build stage, and only when its times are in order. The counter is never
// set back, so a test has to compare its value before and after a build.
void countBuild(StageTiming::Stage stage, StageTiming::TimePoint begin, StageTiming::TimePoint end) {
    if (stage == StageTiming::Stage::promptBuild && begin <= end) ++timedBuilds;
}

// A refusal depends on what stands directly before the caret. "state-of-" has its hyphen in the
// word being typed, while "a well-known fact" has moved past it. "run ls -" looks like the start
// of an option, while in "a - b" a space and a further word follow the dash. Asked for scoring,
// the same texts all build, apart from the empty one, which is not tried.
TEST_F(PromptBuildingTest, RefusalsAndScoring) {
    struct Case {
        std::string before;
        bool refused;
    };
    const Context c = context({});
    // Every build reports its time once, a refused one too: the keystroke benchmark adds them up.
    const ScopedInstall<StageTiming::Observer> timing{&StageTiming::install, &countBuild};
    for (const auto& k : std::vector<Case>{
             {"Hello there", false},
             {"Hello.", true},                      // the last token is an end marker
             {"Nice " + testing::kPointUp, true},   // an emoji with its presentation selector
             {"Nice " + testing::kThumbsUp, true},  // an emoji
             {"", true},                            // no prompt tokens
             {"state-of-", true},                   // a hyphenated word being typed
             {"a well-known fact", false},          // one hyphen earlier refuses nothing
             {"run ls -", true},                    // an option being typed
             {"run ls --al", true},
             {"pages 10-1", true},
             {"a - b", false},  // a spaced dash
             {"we met x--", false},
             {"x--", true},  // healed whole: no prompt tokens left
         }) {
        // Taken anew for each case, because the scoring build at the end of the loop raises the
        // counter too.
        const int timedBefore = timedBuilds;
        const auto result = build(c, caret(k.before));
        EXPECT_EQ(!result.has_value(), k.refused) << k.before;
        EXPECT_EQ(timedBuilds, timedBefore + 1) << k.before;
        // Scoring prompts are never refused (they still need a request).
        if (!k.before.empty()) {
            EXPECT_TRUE(build(c, caret(k.before), true)) << k.before;
        }
    }
}

// An ordinary completion with no prompt tokens is refused, as the empty text above shows. An emoji
// request is not: the typed characters choose the kind of completion and leave no text to
// continue. The last chunk row is then empty but still present, which expectWellFormed relies on.
TEST_F(PromptBuildingTest, EmojiRequestsWithoutPromptTokensGoOn) {
    struct Case {
        const char* before;
        Kind kind;
    };
    for (const auto& k : std::vector<Case>{{":-)", Kind::emojiFixedSet}, {":", Kind::emoji}}) {
        const auto result = build(context({}), caret(k.before));
        ASSERT_TRUE(result) << k.before;
        EXPECT_EQ(result->completionRequest.completionType.kind, k.kind) << k.before;
        EXPECT_TRUE(result->completionRequest.promptTokens.empty()) << k.before;
        EXPECT_TRUE(result->userInputTokens.empty()) << k.before;
        expectWellFormed(*result);
    }
}

// With nothing after the caret and the default settings the prompt is the context, the completion
// prompt and the typed text. Sections without content, such as the environment here, keep an empty
// row, so the list of sections stays the same.
TEST_F(PromptBuildingTest, SingleLayoutOrder) {
    const Context c = context({.customInstructions = "Be brief.\n\n",
                               .examples = {"An earlier note."},
                               .pasteboard = "copied",
                               .screenshot = "on screen"});
    const auto result = build(c, caret("Dear team, the meeting", ""));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->generationID, 77u);
    EXPECT_EQ(
        sectionsOf(result->chunks),
        (std::vector<PCID>{PCID::promptPrefix, PCID::customInstructions, PCID::generalContext,
                           PCID::previousUserInputsHeading, PCID::previousUserInput, PCID::previousUserInputsFooter,
                           PCID::pasteboard, PCID::screenshot, PCID::environmentContext, PCID::userPrompt,
                           PCID::afterCursor, PCID::completionPrompt, PCID::beforeCursor}));
    // Only three parts are joined, though the map has rows for userPrompt and afterCursor between
    // the context and the completion prompt. The equality therefore also shows that those two rows
    // are empty.
    Tokens expected = c.fullPrompt;
    expected.insert(expected.end(), coordinator_.completionPrompt.begin(), coordinator_.completionPrompt.end());
    expected.insert(expected.end(), result->completionRequest.promptTokens.begin(),
                    result->completionRequest.promptTokens.end());
    EXPECT_EQ(result->promptTokens, expected);
    EXPECT_EQ(result->userInputTokens, result->completionRequest.promptTokens);
    ASSERT_GE(result->budgetOutcomes.size(), 3u);
    // Outcomes of the context come first and those of the build are added after them.
    EXPECT_EQ(result->budgetOutcomes.front(), c.phase1BudgetOutcomes.front());
    expectWellFormed(*result);
}

// The split layout needs text after the caret or the setting that does without it, no environment
// section, and a build that is not for scoring. Each case differs from a splitting one in a single
// condition, so a failure points to the rule that broke.
TEST_F(PromptBuildingTest, LayoutChoice) {
    const std::string before = "We met on Monday and agreed on the plan for the launch";
    struct Case {
        const char* name;
        std::string after;
        bool forScoring;
        bool splitWithoutNearAfter;
        bool environment;
        bool split;
    };
    for (const auto& k : std::vector<Case>{
             {"text after the caret", " next week. Then more.", false, false, false, true},
             {"nothing after the caret", "", false, false, false, false},
             {"nothing after, split allowed", "", false, true, false, true},
             {"an environment section", " next week. Then more.", false, false, true, false},
             {"scoring", " next week. Then more.", true, false, false, false},
         }) {
        // Set in each round, also when false, so that the value from the case before does not
        // carry over.
        PromptBuildingSettings::splitWithoutNearAfterText().setValue(k.splitWithoutNearAfter);
        const Context c = context({.environment = k.environment ? "agent output" : ""});
        const auto result = build(c, caret(before, k.after), k.forScoring);
        ASSERT_TRUE(result) << k.name;
        const auto ids = sectionsOf(result->chunks);
        EXPECT_EQ(ids.back() == PCID::nearBeforeCursor, k.split) << k.name;
        expectWellFormed(*result);
        if (k.forScoring) {
            // The far text after the caret is in a scoring prompt too.
            const auto after = std::find_if(result->chunks.begin(), result->chunks.end(),
                                            [](const PCH& p) { return p.id.section == PCID::afterCursor; });
            // The iterator is dereferenced next, so a missing row has to end the test here.
            ASSERT_NE(after, result->chunks.end());
            EXPECT_GT(after->range.count(), 0) << k.name;
        }
    }
    // The text after the caret would otherwise bring about a split, as in the first case; the
    // switch overrides that.
    PromptBuildingSettings::splitPromptEnabled().setValue(false);
    const auto single = build(context({}), caret(before, " next week."));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->chunks.back().id.section, PCID::beforeCursor);
}

// The twelve sentences of 49 characters and the unfinished one make 609. The window starts at
// about 225 and the next sentence at 245, so five sentences are far and seven stay near with the
// unfinished one. Healing may take a little off the end, but not enough to move that boundary.
TEST_F(PromptBuildingTest, SplitLayoutOrderAndSections) {
    const std::string sentence = "The launch moves to the spring after the review. ";
    const std::string before = repeat(sentence, 12) + "We will meet again on";  // far pieces and a near part
    const auto result = build(context({.examples = {"A note."}}), caret(before, " Friday. After that, rest."));
    ASSERT_TRUE(result);
    expectWellFormed(*result);
    const auto ids = sectionsOf(result->chunks);
    // The split layout ends in six caret rows where the single one has four. The far text before
    // the caret comes ahead of the near text after it, and the near text before the caret is kept
    // for the very end.
    const std::vector<PCID> tail(ids.end() - 6, ids.end());
    EXPECT_EQ(tail, (std::vector<PCID>{PCID::userPrompt, PCID::afterCursor, PCID::beforeCursor, PCID::nearAfterCursor,
                                       PCID::completionPrompt, PCID::nearBeforeCursor}));
    // The section must be in the map, because the search result is dereferenced unchecked. If a
    // section had several rows, this would give the first.
    const auto chunk = [&](PCID id) {
        return *std::find_if(result->chunks.begin(), result->chunks.end(),
                             [&](const PCH& p) { return p.id.section == id; });
    };
    EXPECT_EQ(slice(result->promptTokens, chunk(PCID::completionPrompt).range), coordinator_.splitCompletionPrompt);
    const Tokens nearAfter = slice(result->promptTokens, chunk(PCID::nearAfterCursor).range);
    // The near text sits between fixed wrapping tokens. It is "Friday." without its leading space,
    // and the sentence after it belongs to the far text.
    Tokens expectedNearAfter = coordinator_.nearAfterCursorWrapping.before;
    const Tokens friday = tokens("Friday.");
    expectedNearAfter.insert(expectedNearAfter.end(), friday.begin(), friday.end());
    expectedNearAfter.insert(expectedNearAfter.end(), coordinator_.nearAfterCursorWrapping.after.begin(),
                             coordinator_.nearAfterCursorWrapping.after.end());
    EXPECT_EQ(nearAfter, expectedNearAfter);
    // The far text before the caret is its sentences, each tokenised on its own.
    // The split is of the request's prompt: the text before the caret less what healing took off.
    const auto split = PromptCoordinator::splitBeforeCaret(result->completionRequest.prompt);
    ASSERT_FALSE(split.farBeforePieces.empty());
    Tokens far = coordinator_.farBeforeCursorWrapping.before;
    // Tokenising the joined text instead could merge characters across a sentence boundary and
    // give other tokens. Pieces tokenised alone keep the same tokens whatever stands next to them.
    for (const auto& piece : split.farBeforePieces) {
        const Tokens t = tokens(piece);
        far.insert(far.end(), t.begin(), t.end());
    }
    far.insert(far.end(), coordinator_.farBeforeCursorWrapping.after.begin(),
               coordinator_.farBeforeCursorWrapping.after.end());
    EXPECT_EQ(slice(result->promptTokens, chunk(PCID::beforeCursor).range), far);
    EXPECT_EQ(result->userInputTokens, tokens(split.nearBeforeCursor));
    // One budget outcome per caret-dependent section after the context's.
    EXPECT_EQ(result->budgetOutcomes.size(), 1u + 4u);
}

TEST_F(PromptBuildingTest, TheLengthLimitAcceptsExactlyL) {
    // A head that leaves no budget: the caret sections are empty and the prompt's length is fixed.
    Context c = context({.screenshot = repeat("screen text ", 200)});
    // With 100 tokens of custom instructions and a reserve of 50 the limit is 50 above the
    // estimate. An estimate of length - 50 therefore puts the limit exactly at the prompt's
    // length.
    c.customInstructionsLength = 100;
    coordinator_.customInstructionsReserve = 50;
    const std::int64_t length = static_cast<std::int64_t>(c.fullPrompt.size() + coordinator_.completionPrompt.size());
    coordinator_.maxPromptLengthEstimate = length - 50;
    EXPECT_EQ(coordinator_.promptLengthLimit(c), length);
    const auto accepted = build(c, caret("Hello there"));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(static_cast<std::int64_t>(accepted->promptTokens.size()), length);
    EXPECT_TRUE(accepted->userInputTokens.empty());
    // One less puts the limit one token below the prompt, which is then refused rather than
    // shortened.
    coordinator_.maxPromptLengthEstimate = length - 51;
    EXPECT_FALSE(build(c, caret("Hello there")));
}

// The limit is 2000 + 50 = 2050. From it go the 800 tokens of the context, the 25 passed in, and
// two steps of 32: 2050 - 800 - 25 - 64 = 1161. With 2000 passed in the sum would be -814, and
// zero is returned instead.
TEST_F(PromptBuildingTest, TheRemainingBudget) {
    Context c;
    c.fullPrompt = Tokens(800, 1);
    c.customInstructionsLength = 100;
    c.serverDefaults.tokenBudgetRedistributionStepSize = 32;
    PromptCoordinator coordinator;
    coordinator.maxPromptLengthEstimate = 2000;
    coordinator.customInstructionsReserve = 50;
    EXPECT_EQ(coordinator.promptLengthLimit(c), 2050);
    EXPECT_EQ(coordinator.remainingBudget(c, 5 + 20, 2), 1161);
    EXPECT_EQ(coordinator.remainingBudget(c, 2000, 2), 0);  // never negative
}

// The first three sections take 60 + 10 + 30 = 100 tokens, so the heading starts at 100. Each row
// then adds its length: heading 3 to 103, examples 4 and 5 to 107 and 112, footer 2 to 114,
// pasteboard 2 to 116.
TEST_F(PromptBuildingTest, ChunkRowsOfThePreviousInputs) {
    Context c;
    c.promptPrefixLength = 60;
    c.customInstructionsLength = 10;
    c.generalContextLength = 30;
    c.previousUserInputsTokens = {1, 2, 3, 10, 11, 12, 13, 10, 11, 12, 13, 14, 8, 9};
    c.previousUserInputsHeadingLength = 3;
    c.previousUserInputExampleLengths = {4, 5};
    c.previousUserInputsFooterLength = 2;
    c.pasteboardTokens = {5, 5};
    c.fullPrompt = Tokens(100, 4);
    c.fullPrompt.insert(c.fullPrompt.end(), c.previousUserInputsTokens.begin(), c.previousUserInputsTokens.end());
    c.fullPrompt.insert(c.fullPrompt.end(), c.pasteboardTokens.begin(), c.pasteboardTokens.end());
    c.serverDefaults = PromptTemplates::Config::ServerDefaultsSnapshot::current();
    coordinator_.maxPromptLengthEstimate = 4000;
    const auto result = build(c, caret("Hello there"));
    ASSERT_TRUE(result);
    const std::vector<PCH>& chunks = result->chunks;
    // Guards the indexing below, which goes up to row 7.
    ASSERT_GE(chunks.size(), 8u);
    EXPECT_EQ(chunks[3], (PCH{CHID{PCID::previousUserInputsHeading, std::nullopt}, {100, 103}}));
    // An example's row is identified by its tokens and not by its place in the list, so the same
    // example keeps its identity when others come or go before it.
    EXPECT_EQ(chunks[4], (PCH{CHID::previousUserInput(Tokens{10, 11, 12, 13}), {103, 107}}));
    EXPECT_EQ(chunks[5], (PCH{CHID::previousUserInput(Tokens{10, 11, 12, 13, 14}), {107, 112}}));
    EXPECT_EQ(chunks[6], (PCH{CHID{PCID::previousUserInputsFooter, std::nullopt}, {112, 114}}));
    EXPECT_EQ(chunks[7], (PCH{CHID{PCID::pasteboard, std::nullopt}, {114, 116}}));
    expectWellFormed(*result);

    // Two identical examples share an instance; an empty one gets the start value; no footer row
    // without a footer.
    c.previousUserInputsTokens = {1, 2, 3, 10, 11, 10, 11};
    c.previousUserInputExampleLengths = {2, 2, 0};
    // With the footer gone, the heading and three examples take rows 3 to 6, and the pasteboard is
    // again row 7. The empty example still has a row, whose hash over no tokens is the value it
    // started from.
    c.previousUserInputsFooterLength = 0;
    c.fullPrompt = Tokens(100, 4);
    c.fullPrompt.insert(c.fullPrompt.end(), c.previousUserInputsTokens.begin(), c.previousUserInputsTokens.end());
    c.fullPrompt.insert(c.fullPrompt.end(), c.pasteboardTokens.begin(), c.pasteboardTokens.end());
    const auto again = build(c, caret("Hello there"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->chunks[4].id, again->chunks[5].id);
    EXPECT_EQ(again->chunks[6].id.instance, CHID::kFNVOffsetBasis);
    EXPECT_EQ(again->chunks[7].id.section, PCID::pasteboard);
    expectWellFormed(*again);
}

// The map only describes the prompt. Switching it off must leave the tokens, the typed text and
// the budget outcomes as they were. The same context serves both builds, so the setting is the
// only difference.
TEST_F(PromptBuildingTest, WithoutRegroupingThereIsNoChunkMapAndNothingElseChanges) {
    const Context c = context({.examples = {"one", "two"}});
    const auto attributes = caret("The plan for the week is", " to ship. Then rest.");
    const auto with = build(c, attributes);
    PromptBuildingSettings::chunkRegroupingEnabled().setValue(false);
    const auto without = build(c, attributes);
    ASSERT_TRUE(with && without);
    EXPECT_FALSE(with->chunks.empty());
    EXPECT_TRUE(without->chunks.empty());
    EXPECT_EQ(with->promptTokens, without->promptTokens);
    EXPECT_EQ(with->userInputTokens, without->userInputTokens);
    EXPECT_EQ(with->budgetOutcomes, without->budgetOutcomes);
}

// The first build only fills the memo. The second types one letter more, which leaves the
// sentences before the caret as they were and lets their remembered tokens be used.
TEST_F(PromptBuildingTest, TheSentenceMemoChangesNoPrompt) {
    const std::string sentence = "The launch moves to the spring after the review. ";
    const std::string before = repeat(sentence, 6) + "Another sentence here. " + repeat(sentence, 6) + "We will";
    const Context c = context({});
    const auto after = " meet. Then rest.";
    ASSERT_TRUE(build(c, caret(before, after)));
    const auto remembered = build(c, caret(before + " m", after));  // the same sentences again
    // A new, empty memo makes the next build tokenise each sentence again, which gives the result
    // to compare with.
    coordinator_.sentenceTokens = std::make_shared<Locked<PromptCoordinator::SentenceTokens>>();
    const auto fresh = build(c, caret(before + " m", after));
    ASSERT_TRUE(remembered && fresh);
    EXPECT_EQ(remembered->promptTokens, fresh->promptTokens);
    EXPECT_EQ(remembered->chunks, fresh->chunks);
}

// Covers both ways out of a build with logging on: one that returns a prompt and one that is
// refused.
TEST_F(PromptBuildingTest, DebugLinesDoNotStopBuilding) {
    PromptBuildingSettings::promptDebugLoggingEnabled().setValue(true);
    EXPECT_TRUE(build(context({}), caret("Hello there", " friend. Bye.")));
    EXPECT_FALSE(build(context({}), caret("Hello.")));
}

// Generated contexts and caret texts: the chunk map covers the prompt exactly and the prompt ends
// with the typed text, in both layouts.
TEST_F(PromptBuildingTest, ChunkMapsCoverGeneratedPrompts) {
    // The fixed seed repeats the same cases in each run. Numbers are reduced with % and not with a
    // standard distribution, whose results may differ between libraries.
    std::mt19937 random(20261227);
    const std::vector<std::string> words{"plan", "team", "Monday", "\u00e9t\u00e9", "\u65e5\u672c",
                                         "ship", "a",    "review", "\U0001F44D",    "notes"};
    // Plain spaces stand three times so that words often run on into longer sentences. CR LF is in
    // the list because it is a single character that ends no sentence.
    const std::vector<std::string> joints{" ", " ", " ", ". ", "! ", "? ", "\n", "\r\n", ", ", ".\n\n"};
    const auto text = [&](std::size_t wordCount) {
        std::string t;
        for (std::size_t i = 0; i < wordCount; ++i) {
            t += words[random() % words.size()];
            t += joints[random() % joints.size()];
        }
        return t;
    };
    int built = 0;
    for (int round = 0; round < 40; ++round) {
        Parts parts;
        const std::size_t exampleCount = random() % 4;
        // A word count of zero is allowed, which gives examples whose row holds nothing but the
        // separator.
        for (std::size_t i = 0; i < exampleCount; ++i) parts.examples.push_back(text(random() % 6));
        parts.footer = random() % 2 == 0;
        parts.pasteboard = text(random() % 4);
        parts.screenshot = text(random() % 20);
        // About one round in four has an environment section, which keeps the single layout in
        // play although most rounds have text after the caret.
        parts.environment = random() % 4 == 0 ? text(3) : "";
        parts.customInstructions = random() % 3 == 0 ? "Be kind.\n\n" : "";
        const Context c = context(parts);
        std::string before = text(random() % 400);
        // Ends the text inside a plain word. Ending on a joint or an emoji would often get the
        // build refused and leave nothing to check.
        before += "word";
        const std::string after = text(random() % 60);
        const bool forScoring = random() % 5 == 0;
        const auto result = build(c, caret(before, after), forScoring);
        // A refusal is not an error here, so the round is passed over. The count at the end keeps
        // this honest: more than 30 of the 40 rounds must have built, or the test fails.
        if (!result) continue;
        ++built;
        SCOPED_TRACE(round);
        expectWellFormed(*result);
        EXPECT_EQ(slice(result->promptTokens, result->chunks[0].range), coordinator_.promptPrefix);
    }
    EXPECT_GT(built, 30);
}

}  // namespace
}  // namespace quillet
