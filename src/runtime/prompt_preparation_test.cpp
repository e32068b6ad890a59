/*
 * Tests how a tokenizer splits a text into a shortened prompt and a required prefix, and how it
 * cuts a token list to a budget at a semantic break. Expected tokens come mostly from the
 * tokenizer itself: a result must equal the leading part of the full text's tokens, so the cases
 * hold no fixed ids for them. The prompt cases run once per generated vocabulary, with a separate
 * test where the two differ. The truncation fixture first checks that its break tokens belong to
 * the expected levels, since every expected length rests on that.
 */
#include <gtest/gtest.h>
#include <llama.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime_test_support.h"
#include "runtime/tokenizer.h"

namespace quillet {
namespace {

using Tokens = std::vector<std::int32_t>;
using Mode = Tokenizer::TruncationMode;

std::shared_ptr<Model> loadGenerated(const std::string& name) {
    return Model::loadVocabularyOnly(testing::generatedModelsDir() / (name + ".gguf"));
}

// The count must not exceed the list's size: the iterator arithmetic is unchecked, so callers
// assert sizes first where a result decides the count.
Tokens first(const Tokens& tokens, std::size_t count) { return Tokens(tokens.begin(), tokens.begin() + count); }

// The parameter is a model file's name without its extension. Every test here runs for each
// vocabulary, so an expectation belongs in this fixture only if it holds for both.
class PreparePromptTest : public testing::RuntimeTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        model_ = loadGenerated(GetParam());
        // A fatal failure in SetUp keeps the test body from running, so the bodies use the
        // tokenizer without checking it.
        ASSERT_TRUE(model_);
        tokenizer_ = std::make_unique<Tokenizer>(model_);
    }
    std::shared_ptr<Model> model_;
    // Declared after the model, so it is destroyed first; the runtime in the base class outlives
    // both.
    std::unique_ptr<Tokenizer> tokenizer_;
};

// Cases whose outcome is the same for a vocabulary with leading-space words (Llama 3 BPE) and
// one that marks word starts with byte fallback (SentencePiece).
TEST_P(PreparePromptTest, HealsThePartlyTypedWordAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<std::string> prompt;  // none: the text itself, unhealed
        std::optional<std::string> prefix;
    };
    const Case cases[] = {
        {"The cat sat on the ma", "The cat sat on the", " ma"},
        {"Hello world, here are some dou", "Hello world, here are some", " dou"},
        {"Hello\n", std::nullopt, std::nullopt},       // a line feed
        {"Hello world.", std::nullopt, std::nullopt},  // an end marker
        {"Hello:", std::nullopt, std::nullopt},        // another one
        {"Sum 𠜎", std::nullopt, std::nullopt},        // byte tokens have no text of their own
        {"", std::nullopt, std::nullopt},
        {"Hi there  ", "Hi there", "  "},
        // A text that begins with a space: SentencePiece puts its word marker before that one.
        {" leading space wor", " leading space", " wor"},
        {"  two spaces wor", "  two spaces", " wor"},
        {" wor", "", " wor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The 5 is the most tokens that may move from the end of the prompt into the prefix.
        const auto result = tokenizer_->preparePrompt(c.text, 5);
        EXPECT_TRUE(result.completionType.isRegular());
        // An unhealed case must give back the text, all its tokens and no prefix; the case's own
        // prefix field is not read here.
        if (!c.prompt) {
            EXPECT_EQ(result.prompt, c.text);
            EXPECT_EQ(result.promptTokens, tokenizer_->tokenize(c.text, false, false));
            EXPECT_FALSE(result.requiredPrefix);
            continue;
        }
        EXPECT_EQ(result.prompt, *c.prompt);
        EXPECT_EQ(result.requiredPrefix, c.prefix);
        // The prompt's tokens are the text's, without the moved ones.
        const Tokens all = tokenizer_->tokenize(c.text, false, false);
        // Strictly fewer tokens proves that at least one moved, and it also keeps the call to
        // first within range.
        ASSERT_LT(result.promptTokens.size(), all.size());
        EXPECT_EQ(result.promptTokens, first(all, result.promptTokens.size()));
    }
}

TEST_P(PreparePromptTest, MovesOnlyTheLastFiveTokensOfALongWord) {
    const std::string text = "a supercalifragilisticexpialidocious";
    const Tokens all = tokenizer_->tokenize(text, false, false);
    ASSERT_GT(all.size(), 7u);  // "a" and the word's first token stay beyond five
    // With 8 tokens, for example, 5 would move and 3 would stay, so the split falls inside the
    // long word and not at its start.
    const auto result = tokenizer_->preparePrompt(text, 5);
    ASSERT_TRUE(result.requiredPrefix);
    EXPECT_EQ(result.promptTokens, first(all, all.size() - 5));
    // Prompt and prefix joined must give the text again, with no character lost or doubled at the
    // cut.
    EXPECT_EQ(result.prompt + *result.requiredPrefix, text);
    // The prefix is the rendering of exactly the moved tokens. A failed rendering becomes a
    // question mark, which the text does not contain, so it cannot pass by chance.
    EXPECT_EQ(*result.requiredPrefix,
              tokenizer_->detokenize(Tokens(all.end() - 5, all.end()), false, true).value_or("?"));
}

// The same text gives up " ma" with a limit of 5, so it is the limit of 0 alone that leaves it
// whole here. The single comparison covers text, tokens, prefix and completion type.
TEST_P(PreparePromptTest, ZeroHealingTokensReturnsTheTextAndItsTokens) {
    const auto result = tokenizer_->preparePrompt("The cat sat on the ma", 0);
    EXPECT_EQ(result,
              (Tokenizer::PRP{"The cat sat on the ma", tokenizer_->tokenize("The cat sat on the ma", false, false),
                              std::nullopt, EmojiCompletionType::regular()}));
}

TEST_P(PreparePromptTest, ControlAndEndTokensAreNeverTaken) {
    const std::int32_t eos = tokenizer_->endOfStream();
    ASSERT_GE(eos, 0);
    // Confirms that the id really is a control token; otherwise the zero expected after appending
    // it would show nothing about control tokens.
    ASSERT_TRUE(llama_vocab_get_attr(model_->vocab(), eos) & LLAMA_TOKEN_ATTR_CONTROL);
    Tokens tokens = tokenizer_->tokenize("Hello wor", false, false);
    // The result counts tokens, not characters: only the token of " wor" may move, although the
    // limit allows five.
    EXPECT_EQ(tokenizer_->healableTailLength(tokens, 5), 1u);
    tokens.push_back(eos);
    // A control token at the end stops the search at once, so the healable " wor" before it is not
    // reached and the length falls from 1 to 0.
    EXPECT_EQ(tokenizer_->healableTailLength(tokens, 5), 0u);
    EXPECT_EQ(tokenizer_->healableTailLength(tokens, 0), 0u);
    EXPECT_EQ(tokenizer_->healableTailLength(Tokens{}, 5), 0u);
}

// Each value becomes a file name in loadGenerated, so another vocabulary needs its generated file
// and must meet the shared expectations unchanged.
INSTANTIATE_TEST_SUITE_P(Vocabularies, PreparePromptTest, ::testing::Values("tiny-llama3", "tiny-spm"));

// Where the two vocabularies part: a lone space token.
TEST(PreparePromptSpaceTest, ALoneSpaceIsMovedOrRendersToNothing) {
    // Declared before the tokenizers so that it outlives them; this test has no fixture to supply
    // one.
    ManualRuntime runtime;
    {
        // Llama 3 renders it as one space: the prompt loses the space, which becomes the prefix.
        Tokenizer bpe(loadGenerated("tiny-llama3"));
        const auto result = bpe.preparePrompt("Hello ", 5);
        EXPECT_EQ(result.prompt, "Hello");
        EXPECT_EQ(result.requiredPrefix, " ");
        // Equal to the tokens of "Hello" alone, which shows that the trailing space was a token of
        // its own.
        EXPECT_EQ(result.promptTokens, bpe.tokenize("Hello", false, false));
        // With nothing before the space, the whole text moves and the prompt ends up empty in both
        // text and tokens.
        const auto lone = bpe.preparePrompt(" ", 5);
        EXPECT_EQ(lone.prompt, "");
        EXPECT_EQ(lone.requiredPrefix, " ");
        EXPECT_TRUE(lone.promptTokens.empty());
    }
    {
        // SentencePiece renders a first-position space as nothing: the text stays whole, with
        // the shortened tokens and no prefix.
        Tokenizer spm(loadGenerated("tiny-spm"));
        const Tokens all = spm.tokenize("Hello ", false, false);
        // One token for the word and one for the space; the expected single token below depends on
        // this split.
        ASSERT_EQ(all.size(), 2u);
        const auto result = spm.preparePrompt("Hello ", 5);
        EXPECT_EQ(result.prompt, "Hello ");
        EXPECT_FALSE(result.requiredPrefix);
        // Text and tokens differ on purpose here: the prompt still ends in a space while its
        // tokens stop before it.
        EXPECT_EQ(result.promptTokens, first(all, 1));
    }
}

// The two spellings of é are one scalar (C3 A9) and an e with a combining accent (65 CC 81). They
// differ in bytes but are canonically equivalent, so both the prompt and the prefix must compare
// equal.
TEST(PreparedPromptEqualityTest, TextsCompareAsUnicodeText) {
    const Tokenizer::PRP composed{"caf\xC3\xA9", {1, 2}, " d\xC3\xA9", EmojiCompletionType::regular()};
    Tokenizer::PRP decomposed{"cafe\xCC\x81", {1, 2}, " de\xCC\x81", EmojiCompletionType::regular()};
    EXPECT_EQ(composed, decomposed);
    decomposed.requiredPrefix.reset();
    EXPECT_NE(composed, decomposed);
    // Each variant starts from a fresh copy of the same value and changes one field, so the
    // inequality can only come from that field.
    Tokenizer::PRP otherTokens = composed;
    otherTokens.promptTokens = {1};
    EXPECT_NE(composed, otherTokens);
    Tokenizer::PRP otherType = composed;
    otherType.completionType = EmojiCompletionType::anyEmoji();
    EXPECT_NE(composed, otherType);
}

// Builds token lists from one filler word with break tokens at chosen indices, so expected lengths
// follow from the indices alone. Each text used must therefore be exactly one token.
class TruncateSemanticallyTest : public testing::RuntimeTest {
protected:
    void SetUp() override {
        model_ = loadGenerated("tiny-llama3");
        ASSERT_TRUE(model_);
        tokenizer_ = std::make_unique<Tokenizer>(model_);
        paragraph_ = single("\n\n");
        line_ = single("\n");
        sentence_ = single(".");
        word_ = single(" the");
        // An assertion in the lambda returns only from the lambda, yet the recorded fatal failure
        // still keeps the test body from running.
        model_->vocabularyCache().withLock([&](VocabularyCache& cache) {
            ASSERT_TRUE(cache.ensureLevelABreaks(model_->vocab(), tokenizer_->vocabularySize()).contains(paragraph_));
            ASSERT_TRUE(cache.ensureLevelBBreaks(model_->vocab(), tokenizer_->vocabularySize()).contains(line_));
            ASSERT_TRUE(cache.ensureLevelCBreaks(model_->vocab(), tokenizer_->vocabularySize()).contains(sentence_));
        });
    }
    std::int32_t single(const std::string& text) {
        const Tokens tokens = tokenizer_->tokenize(text, false, false);
        // A fatal assertion needs a function returning void, so this one only records the failure;
        // the -1 then avoids reading an empty list.
        EXPECT_EQ(tokens.size(), 1u) << text;
        return tokens.empty() ? -1 : tokens[0];
    }
    // `size` words with the given breaks at their indices.
    Tokens withBreaks(std::size_t size, std::initializer_list<std::pair<std::size_t, std::int32_t>> breaks) const {
        // Indices must be below the size, as they are not checked.
        Tokens tokens(size, word_);
        for (const auto& [index, token] : breaks) tokens[index] = token;
        return tokens;
    }

    std::shared_ptr<Model> model_;
    std::unique_ptr<Tokenizer> tokenizer_;
    std::int32_t paragraph_ = -1, line_ = -1, sentence_ = -1, word_ = -1;
};

// A break at index i gives a length of i + 1, because the break itself is kept. With a budget of
// 100 and a share of 0.85 the mark is 85: index 89 gives 90 and is taken, while index 49 gives 50,
// so the next level is tried and its index 94 gives 95. If no level gets there, the longest
// candidate wins, as 60 does over 50.
TEST_F(TruncateSemanticallyTest, TailKeepsTheBeginningUpToTheStrongestBreakPastTheShare) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, char>> breaks;  // index into the kept 100, level
        std::size_t expectedLength;
    };
    const Case cases[] = {
        {"paragraph break past the share", {{89, 'A'}}, 90},
        {"line break when the paragraph break is too early", {{49, 'A'}, {94, 'B'}}, 95},
        {"fallback to the latest break found too early", {{49, 'A'}, {59, 'C'}}, 60},
        {"a single break at the first token keeps everything", {{0, 'A'}}, 100},
        {"no break keeps everything", {}, 100},
        {"the last break of a level is the one tried", {{86, 'A'}, {30, 'A'}}, 87},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 120 tokens, of which the first 100 are kept; a paragraph break after the cut is ignored.
        Tokens tokens(120, word_);
        // Keeping everything in the cases means the first 100 tokens; this break at 110 must not
        // change that.
        tokens[110] = paragraph_;
        for (const auto& [index, level] : c.breaks) {
            tokens[index] = level == 'A' ? paragraph_ : level == 'B' ? line_ : sentence_;
        }
        const Tokens result = tokenizer_->truncateSemantically(tokens, 100, Mode::tail, 0.85);
        EXPECT_EQ(result, first(tokens, c.expectedLength));
    }
}

// The break is dropped here together with all before it, so kept index i leaves 99 - i tokens.
// Index 10 leaves 89 and is taken; index 40 leaves 59, so the line break at 3 is used and leaves
// 96. When both are too late, 69 wins over 59.
TEST_F(TruncateSemanticallyTest, HeadKeepsTheEndAfterTheStrongestBreakBeforeTheShare) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, char>> breaks;  // index into the kept 100
        std::size_t expectedLength;
    };
    const Case cases[] = {
        {"paragraph break early enough", {{10, 'A'}}, 89},
        {"line break when the paragraph break is too late", {{40, 'A'}, {3, 'B'}}, 96},
        {"fallback to the earliest break found too late", {{40, 'A'}, {30, 'C'}}, 69},
        {"a single break at the last token keeps everything", {{99, 'A'}}, 100},
        {"no break keeps everything", {}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 130 tokens, of which the last 100 are kept.
        Tokens tokens(130, word_);
        tokens[5] = paragraph_;
        for (const auto& [index, level] : c.breaks) {
            // The kept part starts at 130 - 100 = 30, so case index 10 is token 40, and the
            // paragraph break at 5 lies in the discarded part.
            tokens[30 + index] = level == 'A' ? paragraph_ : level == 'B' ? line_ : sentence_;
        }
        const Tokens result = tokenizer_->truncateSemantically(tokens, 100, Mode::head, 0.85);
        EXPECT_EQ(result, Tokens(tokens.end() - static_cast<std::ptrdiff_t>(c.expectedLength), tokens.end()));
    }
}

TEST_F(TruncateSemanticallyTest, ZeroShareTakesTheFirstLevelWithAnyBreak) {
    // Tail: the level A break at the first token is accepted.
    const Tokens tail = withBreaks(50, {{0, paragraph_}, {45, line_}});
    EXPECT_EQ(tokenizer_->truncateSemantically(tail, 40, Mode::tail, 0.0), first(tail, 1));
    // Head: the level A break at the last kept token is accepted, which leaves nothing.
    const Tokens head = withBreaks(50, {{49, paragraph_}, {15, line_}});
    EXPECT_TRUE(tokenizer_->truncateSemantically(head, 40, Mode::head, 0.0).empty());
}

TEST_F(TruncateSemanticallyTest, ABudgetOfZeroKeepsNothing) {
    EXPECT_TRUE(tokenizer_->truncateSemantically(withBreaks(10, {}), 0, Mode::head, 0.85).empty());
    EXPECT_TRUE(tokenizer_->truncateSemantically(withBreaks(10, {}), 0, Mode::tail, 0.85).empty());
}

// Stands outside the fixture because its SetUp fills the break sets that must be absent here.
TEST(TruncateSemanticallyUntouchedTest, TokensWithinTheBudgetLeaveTheVocabularyCacheAlone) {
    ManualRuntime runtime;
    auto model = loadGenerated("tiny-llama3");
    ASSERT_TRUE(model);
    Tokenizer tokenizer(model);
    const Tokens tokens{791, 8415, 7731};
    // The budget of 3 equals the token count, so the limit is inclusive.
    for (const std::int64_t budget : {3, 4, 1000}) {
        EXPECT_EQ(tokenizer.truncateSemantically(tokens, budget, Mode::tail, 0.85), tokens);
        EXPECT_EQ(tokenizer.truncateSemantically(tokens, budget, Mode::head, 0.85), tokens);
    }
    model->vocabularyCache().withLock([](VocabularyCache& cache) {
        EXPECT_FALSE(cache.tokenBytes);
        EXPECT_FALSE(cache.tokensToString);
        EXPECT_FALSE(cache.levelABreaks);
        EXPECT_FALSE(cache.levelBBreaks);
        EXPECT_FALSE(cache.levelCBreaks);
    });
}

}  // namespace
}  // namespace quillet
