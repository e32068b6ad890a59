/*
 * Holds the tokenizer to recorded vectors of text and token ids, and to the library's own answers
 * on small generated models. The vector tests use the uncached path, so they judge the conversion
 * alone. The fixture tests set the cache split threshold to 200 characters, then read the library
 * call counter and the model's cache to see which path a text took. The threshold is static state
 * of Tokenizer, so the fixture sets it before each test and resets it afterwards.
 */
#include "runtime/tokenizer.h"

#include <gtest/gtest.h>
#include <llama.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/runtime_test_support.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using Tokens = std::vector<std::int32_t>;

struct Vector {
    std::string text;
    Tokens tokens;
};

// The release's cases: texts separated by a marker line, one line of token ids per text.
std::vector<Vector> readVectors(const fs::path& vocabulary) {
    // Binary mode keeps carriage returns and line feeds inside the texts as they are; a translated
    // line end would give other tokens.
    std::ifstream inp(vocabulary.string() + ".inp", std::ios::binary);
    std::ifstream out(vocabulary.string() + ".out", std::ios::binary);
    std::stringstream all;
    all << inp.rdbuf();
    const std::string content = all.str();
    static const std::string kMarker = "\n__ggml_vocab_test__\n";
    std::vector<Vector> vectors;
    std::size_t at = 0;
    // The marker carries a line feed on each side, so a text keeps only its own breaks: "a",
    // marker, "b\n", marker gives "a" and "b\n". Whatever follows the last marker is dropped.
    while (at < content.size()) {
        const std::size_t end = content.find(kMarker, at);
        if (end == std::string::npos) break;
        vectors.push_back({content.substr(at, end - at), {}});
        at = end + kMarker.size();
    }
    std::string line;
    for (auto& v : vectors) {
        // Line i holds the ids of text i, and an empty line stands for a text without tokens. If
        // the lines run out, the remaining texts keep an empty list and fail the comparison unless
        // they tokenise to nothing.
        if (!std::getline(out, line)) break;
        std::istringstream ids(line);
        for (std::int32_t id; ids >> id;) v.tokens.push_back(id);
    }
    return vectors;
}

void expectVectors(Tokenizer& tokenizer, const fs::path& vocabulary) {
    const auto vectors = readVectors(vocabulary);
    // A file that cannot be opened reads as no vectors, and the loop below would then pass without
    // comparing anything.
    ASSERT_GT(vectors.size(), 10u) << vocabulary;
    for (const auto& v : vectors) {
        EXPECT_EQ(tokenizer.tokenizeUncached(v.text, false, false), v.tokens) << '"' << v.text << '"';
    }
}

using TokenizerVectorsTest = testing::RuntimeTest;

TEST_F(TokenizerVectorsTest, EveryVocabularyWithVectorsTokenisesThemExactly) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(testing::llamaVocabDir())) {
        // stem() takes off only the last extension, so "x.gguf.inp" yields "x.gguf": the
        // vocabulary file itself, to which readVectors appends ".inp" and ".out" again.
        if (entry.path().extension() == ".inp") files.push_back(entry.path().parent_path() / entry.path().stem());
    }
    ASSERT_GE(files.size(), 10u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto model = Model::loadVocabularyOnly(file);
        ASSERT_TRUE(model);
        Tokenizer tokenizer(model);
        expectVectors(tokenizer, file);
    }
}

// Loads the generated models in full, not just their vocabulary, and expects the same ids as the
// vector file of the vocabulary paired with each.
TEST_F(TokenizerVectorsTest, GeneratedModelsTokeniseTheVectorsOfTheirVocabulary) {
    testing::ScopedModelsFolder folder;
    const std::pair<const char*, const char*> cases[] = {
        {"tiny-llama3", "llama-bpe"}, {"tiny-qwen2", "qwen2"}, {"tiny-spm", "llama-spm"}};
    for (const auto& [model, vocabulary] : cases) {
        SCOPED_TRACE(model);
        auto loaded = Model::load(testing::specNamed(model));
        ASSERT_TRUE(loaded);
        Tokenizer tokenizer(loaded);
        expectVectors(tokenizer, testing::vocabularyFile(vocabulary));
    }
}

// Gives each test its own Tokenizer, so that libraryTokenizeCalls can be compared with absolute
// numbers. A derived fixture changes the vocabulary by overriding modelName.
class TokenizerTest : public testing::CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        Tokenizer::setCacheSplitThresholdForTesting(200);
        testing::ScopedModelsFolder folder;
        model_ = Model::load(testing::specNamed(modelName()));
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs with a
        // null tokenizer_.
        ASSERT_TRUE(model_);
        tokenizer_ = std::make_unique<Tokenizer>(model_);
    }
    void TearDown() override {
        // Left in place, the 200 would carry over into later tests of the same process.
        Tokenizer::setCacheSplitThresholdForTesting(std::nullopt);
        CaptureTest::TearDown();
    }
    // Called from SetUp, not from a constructor, so the override of a derived fixture takes
    // effect.
    virtual const char* modelName() const { return "tiny-llama3"; }

    // A token whose bytes are exactly these.
    std::int32_t tokenWithBytes(const std::string& bytes) {
        // Scans the ids upwards, so the lowest match wins. Without a match the test is marked
        // failed but goes on with token 0.
        for (std::int32_t t = 0; t < tokenizer_->vocabularySize(); ++t) {
            const auto b = tokenizer_->tokenBytes(t, false);
            if (std::string(b.begin(), b.end()) == bytes) return t;
        }
        ADD_FAILURE() << "no token for " << bytes.size() << " bytes";
        return 0;
    }

    Tokens concat(Tokens a, const Tokens& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    std::shared_ptr<Model> model_;
    std::unique_ptr<Tokenizer> tokenizer_;
};

TEST_F(TokenizerTest, ShortTextsGoStraightToTheLibrary) {
    const std::string text = std::string(99, 'a') + "\n" + std::string(99, 'b');  // 199 characters
    const Tokens tokens = tokenizer_->tokenize(text, true, false);
    // The counter and the cache are read before the comparison below, because tokenizeUncached
    // calls the library too and would raise the count to 2.
    EXPECT_EQ(tokenizer_->libraryTokenizeCalls(), 1u);
    EXPECT_EQ(model_->tokenizationCache().count(), 0u);
    EXPECT_EQ(tokens, tokenizer_->tokenizeUncached(text, true, false));
    // One more character reaches the threshold: split, and the head cached.
    tokenizer_->tokenize(text + "b", true, false);
    EXPECT_TRUE(model_->tokenizationCache().contains({std::string(99, 'a'), true, false}));
    // Characters, not bytes: 150 two-byte letters and a line feed stay under 200.
    std::string accented;
    // 150 letters make 300 bytes but only 150 characters, 152 with the ending. Counted in bytes,
    // the text would pass 200 and its head would enter the cache, which the unchanged count rules
    // out.
    for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";
    accented += "\nz";
    const std::size_t cached = model_->tokenizationCache().count();
    tokenizer_->tokenize(accented, false, false);
    EXPECT_EQ(model_->tokenizationCache().count(), cached);
}

TEST_F(TokenizerTest, LongTextsCacheTheirHeadAndTokeniseTheTailWithoutBos) {
    struct Case {
        std::string text;
        std::string head;  // empty: tokenised whole, no cache
        std::string tail;
    };
    // 161 and 60 characters: 221 together, so each case reaches the threshold whatever stands
    // between the parts, and only the breaks decide how it is handled.
    const std::string first = std::string(150, 'a') + " first line";
    const std::string last = std::string(60, 'z');
    // The cut lies before the whole run of breaks, so three line feeds or a CR LF pair go to the
    // tail together, and a closing line feed is a tail by itself. The last two cases stay whole:
    // one has no break, the other has breaks only at its start, with nothing before them to cache.
    const Case cases[] = {
        {first + "\n" + last, first, "\n" + last},
        {first + "\n\n\n" + last, first, "\n\n\n" + last},
        {first + "\r\n" + last, first, "\r\n" + last},
        {first + " " + last + "\n", first + " " + last, "\n"},
        {first + "-" + last, "", ""},
        {"\n\n" + first + "+" + last, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head.size());
        // The cases share one tokenizer and its counter keeps growing, so only differences are
        // compared.
        const auto before = tokenizer_->libraryTokenizeCalls();
        const Tokens tokens = tokenizer_->tokenize(c.text, true, false);
        if (c.head.empty()) {
            EXPECT_EQ(tokens, tokenizer_->tokenizeUncached(c.text, true, false));
            EXPECT_EQ(tokenizer_->libraryTokenizeCalls() - before, 2u);  // the call and the check
            EXPECT_FALSE(model_->tokenizationCache().contains({c.text, true, false}));
            continue;
        }
        // The beginning token belongs to the head alone; asking for it with the tail as well would
        // put a second one in the middle of the prompt.
        const Tokens expected = concat(tokenizer_->tokenizeUncached(c.head, true, false),
                                       tokenizer_->tokenizeUncached(c.tail, false, false));
        EXPECT_EQ(tokens, expected);
        EXPECT_EQ(tokens.front(), llama_vocab_bos(model_->vocab()));
        EXPECT_TRUE(model_->tokenizationCache().contains({c.head, true, false}));
        // Again: the head comes from the cache, only the tail reaches the library.
        const auto again = tokenizer_->libraryTokenizeCalls();
        EXPECT_EQ(tokenizer_->tokenize(c.text, true, false), expected);
        EXPECT_EQ(tokenizer_->libraryTokenizeCalls() - again, 1u);
        // The flags are part of the key.
        EXPECT_FALSE(model_->tokenizationCache().contains({c.head, false, false}));
    }
}

TEST_F(TokenizerTest, AThresholdOfZeroOrBelowSplitsEveryTextWithASplitPoint) {
    // With such thresholds the length no longer decides, only whether there is a break: "a\nb0" is
    // cut after "a", while "ab" goes to the library whole.
    for (std::int64_t threshold : {0, -5}) {
        Tokenizer::setCacheSplitThresholdForTesting(threshold);
        const std::string text = "a\nb" + std::to_string(threshold);
        tokenizer_->tokenize(text, false, false);
        EXPECT_TRUE(model_->tokenizationCache().contains({"a", false, false})) << threshold;
        const auto before = tokenizer_->libraryTokenizeCalls();
        tokenizer_->tokenize("ab", false, false);  // no split point: whole
        EXPECT_EQ(tokenizer_->libraryTokenizeCalls() - before, 1u);
    }
}

TEST_F(TokenizerTest, ARefusedTokenisationIsEmptyAndLogsNoText) {
    const std::string text = "secret words typed elsewhere";
    // Two tokens of room are too few for this text, and the library answers with a negative count.
    // The expected log line therefore stops at the minus sign and leaves the number open.
    EXPECT_TRUE(tokenizer_->tokenizeWithCapacity(text, false, false, 2).empty());
    EXPECT_EQ(captured("refused: 28 characters, result -").size(), 2u);  // the info line and the capture line
    EXPECT_TRUE(captured("secret").empty());
}

TEST_F(TokenizerTest, SpecialMarkupStaysTextUnlessParsingIsAllowed) {
    const std::int32_t bos = llama_vocab_bos(model_->vocab());
    const std::string text = "<|begin_of_text|>hello";
    const Tokens plain = tokenizer_->tokenize(text, false, false);
    // Read as text, the markup is spelled out in ordinary tokens, so it survives detokenisation
    // without special rendering. As a control token it would vanish there.
    EXPECT_EQ(std::count(plain.begin(), plain.end(), bos), 0);
    EXPECT_EQ(tokenizer_->detokenize(plain, false, false), text);
    const Tokens parsed = tokenizer_->tokenize(text, false, true);
    EXPECT_EQ(parsed.front(), bos);
    EXPECT_LT(parsed.size(), plain.size());
}

TEST_F(TokenizerTest, ControlTokensRenderOnlyWithSpecialRendering) {
    const std::int32_t bos = llama_vocab_bos(model_->vocab());
    EXPECT_TRUE(tokenizer_->tokenBytes(bos, false).empty());
    const auto markup = tokenizer_->tokenBytes(bos, true);
    EXPECT_EQ(std::string(markup.begin(), markup.end()), "<|begin_of_text|>");
    EXPECT_EQ(tokenizer_->tokenToPiece(bos, true), markup);
    EXPECT_EQ(tokenizer_->detokenize({bos}, false, false), "");
    EXPECT_EQ(tokenizer_->detokenize({bos}, true, false), "<|begin_of_text|>");
    // No tokens at all give no value, whereas a list whose tokens render to nothing gives an empty
    // text.
    EXPECT_EQ(tokenizer_->detokenize({}, true, true), std::nullopt);
}

TEST_F(TokenizerTest, LongPiecesNeedTheOneRetry) {
    // "<|begin_of_text|>" is 17 bytes: more than the first 8-byte buffer of a piece and more
    // than 8 bytes per token of a detokenisation.
    const std::int32_t bos = llama_vocab_bos(model_->vocab());
    EXPECT_EQ(tokenizer_->tokenToPiece(bos, true).size(), 17u);
    const std::int32_t spaces = tokenWithBytes(std::string(16, ' '));
    EXPECT_EQ(tokenizer_->tokenToPiece(spaces, false).size(), 16u);
    // Two tokens of 16 bytes need 32, against a first guess of 8 * 2 = 16.
    EXPECT_EQ(tokenizer_->detokenize({spaces, spaces}, false, false), std::string(32, ' '));
}

TEST_F(TokenizerTest, TokenBytesMatchThePieces) {
    // The step of 97 takes a sample from the whole range of ids instead of comparing every token.
    for (std::int32_t t = 0; t < tokenizer_->vocabularySize(); t += 97) {
        EXPECT_EQ(tokenizer_->tokenBytes(t, false), tokenizer_->tokenToPiece(t, false)) << t;
    }
    EXPECT_EQ(tokenizer_->endOfStream(), llama_vocab_eos(model_->vocab()));
    EXPECT_EQ(tokenizer_->endOfTurn(), llama_vocab_eot(model_->vocab()));
    EXPECT_FALSE(tokenizer_->shouldKeepGeneratingAfterSentenceEnd());
}

// Runs on a vocabulary with single-byte tokens, which allow token lists whose bytes are not UTF-8.
class SpmTokenizerTest : public TokenizerTest {
protected:
    const char* modelName() const override { return "tiny-spm"; }
};

TEST_F(SpmTokenizerTest, DetokenisationIsStrictOrDropsWhatIsNotUtf8) {
    // 0xE2 opens a three-byte sequence and is incomplete alone; 0xFF occurs nowhere in UTF-8.
    const std::int32_t lead = tokenWithBytes("\xE2");
    const std::int32_t invalid = tokenWithBytes("\xFF");
    const std::int32_t a = tokenWithBytes("a");
    const std::int32_t b = tokenWithBytes("b");
    // strict is the result with dropInvalidUTF8 off, where one bad byte costs the whole text;
    // lenient is the result with it on, where only the bad bytes go. If nothing is left after
    // dropping, as for the lone lead byte, the result is no value, not an empty text.
    struct Case {
        Tokens tokens;
        std::optional<std::string> strict;
        std::optional<std::string> lenient;
    } cases[] = {
        {{lead}, std::nullopt, std::nullopt},
        {{a, invalid, b}, std::nullopt, "ab"},
        {{a, b}, "ab", "ab"},
        {{a, lead}, std::nullopt, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tokens.size());
        EXPECT_EQ(tokenizer_->detokenize(c.tokens, false, false), c.strict);
        EXPECT_EQ(tokenizer_->detokenize(c.tokens, false, true), c.lenient);
    }
}

}  // namespace
}  // namespace quillet
