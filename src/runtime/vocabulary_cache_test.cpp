/*
 * Checks on vocabulary files and on an empty vocabulary which tables a request builds, how the
 * break levels divide the tokens, and what the static queries return. Two models are shared by the
 * suite, so tables built by one test are still there for the next, and a test that needs untouched
 * fields uses a model or a cache of its own. The helper with() reaches the cache under the model's
 * lock, and token() finds the id for a text.
 */
#include "runtime/vocabulary_cache.h"

#include <gtest/gtest.h>
#include <llama.h>

#include <algorithm>
#include <string>

#include "runtime/model.h"
#include "runtime/runtime_test_support.h"
#include "runtime/tokenizer.h"

namespace quillet {
namespace {

class VocabularyCacheTest : public testing::RuntimeTest {
protected:
    // Loaded once for the suite, inside the first test's runtime.
    void SetUp() override {
        // A failed load leaves the pointer null, so the next test tries again.
        if (!llama3_) llama3_ = Model::loadVocabularyOnly(testing::vocabularyFile("llama-bpe"));
        if (!spm_) spm_ = Model::loadVocabularyOnly(testing::vocabularyFile("llama-spm"));
        ASSERT_TRUE(llama3_ && spm_);
    }
    // Frees the models when the suite ends, not during the destruction of statics at exit.
    static void TearDownTestSuite() {
        llama3_.reset();
        spm_.reset();
    }

    // The plain auto return type yields a value, so the result outlives the lock. The body must
    // not call token() or the static queries on the same model, as they would ask for the lock
    // while it is held.
    template <class F>
    static auto with(Model& model, F&& body) {
        const llama_vocab* vocab = model.vocab();
        const std::int32_t size = llama_vocab_n_tokens(vocab);
        return model.vocabularyCache().withLock([&](VocabularyCache& cache) { return body(cache, vocab, size); });
    }

    // The one token whose text is exactly this.
    static std::int32_t token(Model& model, const std::string& text) {
        // The size counts texts, not tokens: 1 means the text was found. The lowest id is
        // returned, or -1, which is in none of the sets.
        const auto found = VocabularyCache::tokensForStrings(model, {text});
        EXPECT_EQ(found.size(), 1u) << text;
        return found.empty() ? -1 : found.begin()->second.front();
    }

    static inline std::shared_ptr<Model> llama3_;
    static inline std::shared_ptr<Model> spm_;
};

TEST_F(VocabularyCacheTest, AskingForLevelCBuildsTheLowerTables) {
    // Loaded here and not shared, because another test may already have built the end markers that
    // this one expects to be absent.
    const auto qwen2 = Model::loadVocabularyOnly(testing::vocabularyFile("qwen2"));
    ASSERT_TRUE(qwen2);
    with(*qwen2, [](VocabularyCache& cache, const llama_vocab* vocab, std::int32_t size) {
        cache.ensureLevelCBreaks(vocab, size);
        EXPECT_TRUE(cache.tokenBytes && cache.tokensToString && cache.levelABreaks && cache.levelBBreaks);
        // End markers rest on the byte table alone, so asking for break levels does not build
        // them.
        EXPECT_FALSE(cache.endMarkers);
        EXPECT_EQ(cache.tokenBytes->offsets.size(), static_cast<std::size_t>(size) + 1);
        EXPECT_EQ(cache.tokenBytes->offsets.front(), 0u);
        EXPECT_EQ(cache.tokenBytes->offsets.back(), cache.tokenBytes->arena.size());
        EXPECT_TRUE(std::is_sorted(cache.tokenBytes->offsets.begin(), cache.tokenBytes->offsets.end()));
        EXPECT_EQ(cache.tokensToString->size(), static_cast<std::size_t>(size));
        return 0;
    });
}

TEST_F(VocabularyCacheTest, BreakLevelsAreDisjointAndPickTheStrongestBreak) {
    const auto levels = with(*llama3_, [](VocabularyCache& cache, const llama_vocab* vocab, std::int32_t size) {
        cache.ensureLevelCBreaks(vocab, size);
        return std::tuple(*cache.levelABreaks, *cache.levelBBreaks, *cache.levelCBreaks);
    });
    const auto& [a, b, c] = levels;
    // Comparing A with B and C, then B with C, covers each pair of levels.
    for (std::int32_t t : a) EXPECT_FALSE(b.contains(t) || c.contains(t)) << t;
    for (std::int32_t t : b) EXPECT_FALSE(c.contains(t)) << t;
    // Mixed tokens show the precedence: ".\n\n" fits all three levels and must be A, ".\n" fits
    // two and must be B. "=" is an end marker but no break.
    struct Case {
        const char* text;
        char level;  // 'A', 'B', 'C' or '-'
    } cases[] = {{"\n\n", 'A'}, {".\n\n", 'A'}, {"\n", 'B'},   {".\n", 'B'}, {"!", 'C'},
                 {"?", 'C'},    {".", 'C'},     {" the", '-'}, {"=", '-'}};
    for (const auto& kase : cases) {
        const std::int32_t t = token(*llama3_, kase.text);
        const char level = a.contains(t) ? 'A' : b.contains(t) ? 'B' : c.contains(t) ? 'C' : '-';
        EXPECT_EQ(level, kase.level) << '"' << kase.text << '"';
    }
}

TEST_F(VocabularyCacheTest, EndMarkersSkipControlTokens) {
    const auto markers = with(*llama3_, [](VocabularyCache& cache, const llama_vocab* vocab, std::int32_t size) {
        return cache.ensureEndMarkers(vocab, size);
    });
    for (const char* text : {"=", "[", "}", ":", ".", "\n", "<", "^"}) {
        EXPECT_TRUE(markers.contains(token(*llama3_, text))) << text;
    }
    for (const char* text : {" the", "hello", " "}) EXPECT_FALSE(markers.contains(token(*llama3_, text))) << text;
    // Both render to nothing, so only the attribute test keeps them out of the set.
    EXPECT_FALSE(markers.contains(llama_vocab_bos(llama3_->vocab())));
    EXPECT_FALSE(markers.contains(llama_vocab_eos(llama3_->vocab())));
}

TEST_F(VocabularyCacheTest, EmptyTextTokensAndTokensForStrings) {
    const std::int32_t bos = llama_vocab_bos(llama3_->vocab());
    const auto empty = VocabularyCache::emptyTextTokens(*llama3_);
    // binary_search below requires ascending order.
    EXPECT_TRUE(std::is_sorted(empty.begin(), empty.end()));
    EXPECT_TRUE(std::binary_search(empty.begin(), empty.end(), bos));  // a control token renders to nothing
    const auto found = VocabularyCache::tokensForStrings(*llama3_, {"", "\n", "no such token text"});
    // Three strings are asked for and two found; the unknown one gets no key.
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(found.at(""), empty);  // a text shared by many tokens lists them all, ascending
    EXPECT_EQ(found.at("\n").size(), 1u);
    EXPECT_TRUE(VocabularyCache::tokensForStrings(*llama3_, {}).empty());
}

TEST_F(VocabularyCacheTest, ByteFallbackTokensHaveNoText) {
    Tokenizer tokenizer(spm_);
    std::int32_t lead = -1;
    // Stops at the first match; lead stays -1 if there is none.
    for (std::int32_t t = 0; t < tokenizer.vocabularySize() && lead < 0; ++t) {
        const auto bytes = tokenizer.tokenBytes(t, false);
        if (bytes.size() == 1 && bytes[0] == 0xE2) lead = t;
    }
    ASSERT_GE(lead, 0);
    // Both ensure calls must come first, since the body then dereferences the fields they fill.
    const auto result = with(*spm_, [&](VocabularyCache& cache, const llama_vocab* vocab, std::int32_t size) {
        cache.ensureLevelCBreaks(vocab, size);
        cache.ensureEndMarkers(vocab, size);
        return std::tuple((*cache.tokensToString)[static_cast<std::size_t>(lead)].has_value(),
                          cache.levelABreaks->contains(lead) || cache.levelBBreaks->contains(lead) ||
                              cache.levelCBreaks->contains(lead),
                          cache.endMarkers->contains(lead));
    });
    // The byte 0xE2 alone is not UTF-8, so the token has no text and the break levels pass it
    // over. The end markers are judged by bytes, and 0xE2 is not a listed one.
    EXPECT_EQ(result, std::tuple(false, false, false));
    const auto empty = VocabularyCache::emptyTextTokens(*spm_);
    EXPECT_FALSE(std::binary_search(empty.begin(), empty.end(), lead));
}

TEST_F(VocabularyCacheTest, AnEmptyVocabularyGivesEmptyTables) {
    const TokenBytesTable table = TokenBytesTable::build(nullptr, 0);
    // The closing offset alone remains, which makes size() 1 - 1 = 0.
    EXPECT_EQ(table.offsets, std::vector<std::uint32_t>{0});
    EXPECT_TRUE(table.arena.empty());
    // A local cache belongs to no model, so no lock is needed.
    VocabularyCache cache;
    EXPECT_TRUE(cache.ensureLevelCBreaks(nullptr, 0).empty());
    EXPECT_TRUE(cache.ensureEndMarkers(nullptr, 0).empty());
    // The field is set although its table is empty, so an empty vocabulary also counts as built.
    EXPECT_TRUE(cache.tokensToString->empty());
}

}  // namespace
}  // namespace quillet
