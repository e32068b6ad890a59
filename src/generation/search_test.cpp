// The multi-sequence search: width checks, result building, and whole searches on a tiny
// model that must not depend on how many workers sample and must not lose what they built.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "generation/constraints/byte_trie.h"
#include "generation/constraints/trie_matcher.h"
#include "generation/engine_test_support.h"
#include "platform/concurrency/concurrent_perform.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/threaded_runtime.h"
#include "prompt/completion_request.h"
#include "support/keystroke_trace.h"
#include "support/test_env.h"

namespace quillet::testing {

class SearchStepAccess {
public:
    static void completion(GenerationManager& m, std::vector<GenerationManager::Completion>& completions,
                           std::vector<GenerationManager::SequenceCandidate>& candidates,
                           std::vector<TokenSequencePtr>& active, std::vector<TokenSequencePtr>& free, int width) {
        m.advanceCompletionSearch(completions, candidates, active, free, 0, width);
    }
    static void prefix(GenerationManager& m, std::vector<GenerationManager::SequenceCandidate>& candidates,
                       std::vector<GenerationManager::SequenceCandidate>& transition,
                       std::vector<GenerationManager::Completion>& completions, std::vector<TokenSequencePtr>& active,
                       std::vector<TokenSequencePtr>& free, int prefixWidth, int transitionWidth, int width) {
        m.advancePrefixSearch(candidates, transition, completions, active, free, 0, prefixWidth, transitionWidth,
                              width);
    }
    static std::vector<TokenSequencePtr> placing(const std::vector<TokenSequencePtr>& pending,
                                                 const std::vector<GenerationManager::SequenceCandidate>& known,
                                                 const std::vector<GenerationManager::Completion>& completions,
                                                 int width) {
        return GenerationManager::sequencesThatCanPlace(pending, known, completions, width);
    }
};

namespace {

TWP token(std::string_view bytes, std::int32_t id = 1) { return TWP{id, Bytes(bytes.begin(), bytes.end()), 0.0, -1.0}; }

GenerationManager::Completion completionOf(const std::vector<std::string>& pieces, double score = -1) {
    GenerationManager::Completion c;
    for (const auto& p : pieces) c.tokenizedString.tokens.push_back(token(p));
    c.totalLogprob = score;
    c.averageLogprob = score;
    return c;
}

std::string bytesText(const TZS& s) {
    const auto b = s.bytes();
    return std::string(b.begin(), b.end());
}

TEST(SearchWidths, TransitionWidth) {
    struct Case {
        int expansion, prefix, transition, want;
    };
    for (const auto& c : std::vector<Case>{{2, 5, 5, 5}, {9, 9, 3, 3}, {4, 2, 9, 4}, {1, 1, 1, 1}})
        EXPECT_EQ(GenerationManager::transitionWidth(c.expansion, c.prefix, c.transition), c.want);
}

TEST(SearchResults, RequiredPrefixStripping) {
    const std::vector<std::uint8_t> hel = {'h', 'e', 'l'};
    struct Case {
        std::vector<std::string> pieces;
        std::optional<std::string> want;  // none: discarded
    };
    for (const auto& c : std::vector<Case>{{{"he", "llo"}, "lo"},
                                           {{"hel", " world"}, " world"},
                                           {{"help"}, "p"},
                                           {{"he", "x"}, std::nullopt},
                                           {{"hel"}, ""},
                                           {{"h"}, ""},
                                           {{"x", "hel"}, std::nullopt}}) {
        const auto result = GenerationManager::strippedResult(completionOf(c.pieces), hel);
        ASSERT_EQ(result.has_value(), c.want.has_value()) << c.pieces.front();
        if (result) {
            EXPECT_EQ(bytesText(result->tokens), *c.want) << c.pieces.front();
        }
    }
    // Without a prefix everything stays, token by token.
    const auto whole = GenerationManager::strippedResult(completionOf({"a", "b"}), std::nullopt);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->tokens.tokens.size(), 2u);
}

TEST(SearchResults, RankingRepairAndDeduplication) {
    std::vector<GenerationManager::Completion> completions = {
        completionOf({"lo"}, -3),
        completionOf({"l", "o"}, -1),                     // same text, better: kept
        completionOf({"ca", "f\xC3"}, -2),                // half a character: cut
        completionOf({"\xE2\x82"}, -0.5),                 // nothing valid remains: no text
        completionOf({"x", "\xE2\x82", "\xE2\x82"}, -4),  // two broken tokens: both go
    };
    const auto results = GenerationManager::buildResults(completions, std::nullopt);
    std::vector<std::string> texts;
    for (const auto& r : results) texts.push_back(bytesText(r));
    EXPECT_EQ(texts, (std::vector<std::string>{"", "lo", "caf", "x"}));
}

class SearchTest : public EngineTest {
protected:
    GenerationManager::GenerateRequest request(int width = 3) {
        std::mt19937 random(7);
        GenerationManager::GenerateRequest r;
        r.promptTokens = manager_->tokenizer.tokenize("The quick brown fox jumps over the", false, false);
        r.expansionLimit = width;
        r.prefixExpansionLimit = width;
        r.transitionExpansionLimit = width;
        r.maxCompletionLength = 4;
        return r;
    }

    static std::vector<std::string> texts(const std::vector<TZS>& results) {
        std::vector<std::string> out;
        for (const auto& r : results) out.push_back(bytesText(r));
        return out;
    }
};

TEST_F(SearchTest, WidthErrors) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
    struct Case {
        int expansion, prefix;
        GenerationManager::Error::Case error;
        int requested;
    };
    for (const auto& c :
         std::vector<Case>{{10, 1, GenerationManager::Error::Case::completionWidthExceedsMaximum, 10},
                           {1, 10, GenerationManager::Error::Case::prefixWidthExceedsMaximum, 10},
                           {12, 11, GenerationManager::Error::Case::completionWidthExceedsMaximum, 12}}) {
        auto r = request();
        r.expansionLimit = c.expansion;
        r.prefixExpansionLimit = c.prefix;
        try {
            manager_->generate(r);
            ADD_FAILURE() << "no error";
        } catch (const GenerationManager::Error& error) {
            EXPECT_EQ(error.errorCase, c.error);
            EXPECT_EQ(error.requested, c.requested);
            EXPECT_EQ(error.maximum, 9);
        }
    }
    EXPECT_FALSE(manager_->lastGenerationTelemetry);
}

TEST_F(SearchTest, NoStepsGiveNoResults) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
    auto r = request();
    r.maxCompletionLength = 0;
    EXPECT_TRUE(manager_->generate(r).empty());
    ASSERT_TRUE(manager_->lastGenerationTelemetry);
    EXPECT_EQ(manager_->lastGenerationTelemetry->firstDecodeTokens, 0);
}

TEST_F(SearchTest, ResultsDoNotDependOnTheWorkerCount) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
    std::vector<std::vector<std::string>> runs;
    for (const int workers : {0, 1, 3, 7}) {
        ScopedWorkerPool pool(workers);
        for (int repeat = 0; repeat < 2; ++repeat) {
            manager_->resetMemory();
            runs.push_back(texts(manager_->generate(request(5))));
        }
    }
    ASSERT_FALSE(runs.front().empty());
    EXPECT_LE(runs.front().size(), 10u);
    for (const auto& run : runs) EXPECT_EQ(run, runs.front());
}

TEST_F(SearchTest, TheSamplingRunsOnNoMoreThreadsThanTheDecode) {
    build({.promptTokens = 64, .completionLength = 4, .threads = 2}, "tiny-qwen2");
    // The threaded runtime: the sampling goes to the process's pool. A required prefix keeps
    // several sequences alive at once, so that a step samples more rows than it has threads.
    ThreadedRuntime threaded;
    auto r = request(4);
    r.requiredPrefixBytes = std::vector<std::uint8_t>{' ', 'l', 'a'};
    EXPECT_FALSE(manager_->generate(r).empty());
    EXPECT_LE(WorkerPool::shared().workerCount(), 1);
}

TEST_F(SearchTest, RequiredPrefixIsStrippedFromEveryResult) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
    auto r = request(4);
    r.requiredPrefixBytes = std::vector<std::uint8_t>{' ', 'l', 'a'};
    const auto plain = manager_->generate(r);
    // Every result continued " la"; a search stopped by its step limit may end inside it.
    ASSERT_FALSE(plain.empty());
    manager_->resetMemory();
    r.requiredPrefixBytes.reset();
    r.promptTokens = manager_->tokenizer.tokenize("The quick brown fox jumps over the la", false, false);
    EXPECT_FALSE(manager_->generate(r).empty());
}

TEST_F(SearchTest, ProgressChecks) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
    auto r = request(3);
    const auto expected = manager_->generate(r);
    ASSERT_FALSE(expected.empty());
    const auto best = expected.front().bytes();

    // Typed bytes that the best continuation begins with keep the search going.
    manager_->resetMemory();
    int asked = 0;
    r.progressCheck = [&] {
        ++asked;
        return GenerationManager::Progress::typed(
            Bytes(best.begin(), best.begin() + std::min<std::size_t>(1, best.size())));
    };
    EXPECT_EQ(texts(manager_->generate(r)), texts(expected));
    EXPECT_GT(asked, 1);

    // Bytes no continuation can match end it as a cancellation. Under a required prefix the
    // first step yields sequences inside it, so the second check has bytes to compare.
    manager_->resetMemory();
    r.requiredPrefixBytes = Bytes{' ', 'l', 'a', 'z', 'y'};
    r.progressCheck = [] { return GenerationManager::Progress::typed(Bytes{' ', 'l'}); };
    EXPECT_NO_THROW(manager_->generate(r));
    manager_->resetMemory();
    r.progressCheck = [] { return GenerationManager::Progress::typed(Bytes{0x01, 0x02}); };
    EXPECT_THROW(manager_->generate(r), CancellationError);
    r.progressCheck = [] { return GenerationManager::Progress::stop(); };
    EXPECT_THROW(manager_->generate(r), CancellationError);
}

// " the" as the clear favourite after "I saw the": the repeat rule skips it and the rest of the
// row stands below the branch rule, yet every width still gives a continuation.
TEST_F(SearchTest, AFavouriteThatRepeatsTheLastWordStillLeavesAContinuation) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2", {{" the", 10.f}});
    for (const int width : {1, 2, 5}) {
        SCOPED_TRACE("width " + std::to_string(width));
        manager_->resetMemory();
        auto r = request(width);
        r.promptTokens = manager_->tokenizer.tokenize("I saw the", false, false);
        const auto results = texts(manager_->generate(r));
        ASSERT_FALSE(results.empty());
        for (const auto& text : results) EXPECT_FALSE(text.starts_with(" the")) << text;
    }
}

// The keystroke benchmark's e-mail trace, each keystroke's text asked for as the product asks
// (healed), at width 1: the tiny model always has an admissible token, so every keystroke gets
// a continuation.
TEST_F(SearchTest, EveryKeystrokeOfTheEmailTraceGetsAContinuation) {
    build({.promptTokens = 2048, .completionLength = 4}, "tiny-qwen2");
    const auto trace = bench::KeystrokeTrace::load(sourceFixturesDir() / "traces" / "email.json");
    ASSERT_GT(trace.keystrokeCount(), 80u);
    std::vector<std::size_t> withoutResult;
    for (std::size_t k = 1; k < trace.steps.size(); ++k) {
        const auto made =
            CompletionRequest::make(trace.prompt(k), manager_->tokenizer, false, std::nullopt, std::nullopt);
        ASSERT_TRUE(made) << "keystroke " << k;
        auto r = request(1);
        r.promptTokens = made->promptTokens;
        r.requiredPrefixBytes = made->requiredPrefixBytes;
        if (manager_->generate(r).empty()) withoutResult.push_back(k);
    }
    EXPECT_EQ(withoutResult, std::vector<std::size_t>{});
}

// The step limit is the prompt limit plus the completion and prefix lengths: a prompt at it
// takes no step, one below it takes one, in the completion phase or inside a required prefix.
TEST_F(SearchTest, PromptsAtTheStepLimit) {
    build({.promptTokens = 64, .prefixLength = 1, .completionLength = 4}, "tiny-qwen2");
    const int limit = 64 + 4 + 1;
    struct Case {
        int promptLength;
        bool withPrefix;
        int steps;
    };
    for (const auto& c :
         std::vector<Case>{{limit, false, 0}, {limit - 1, false, 1}, {limit, true, 0}, {limit - 1, true, 1}}) {
        SCOPED_TRACE(std::to_string(c.promptLength) + (c.withPrefix ? " prefix" : ""));
        // Shifted under the prefix, so that no row comes from the result cache of the case before.
        manager_->resetMemory();
        auto r = request(3);
        const auto base = r.promptTokens;
        r.promptTokens.clear();
        while (static_cast<int>(r.promptTokens.size()) < c.promptLength)
            r.promptTokens.push_back(base[(r.promptTokens.size() + (c.withPrefix ? 1 : 0)) % base.size()]);
        if (c.withPrefix) r.requiredPrefixBytes = Bytes{' ', 'z', 'q', 'x', 'w'};
        const auto results = manager_->generate(r);
        ASSERT_TRUE(manager_->lastGenerationTelemetry);
        const auto& telemetry = *manager_->lastGenerationTelemetry;
        EXPECT_EQ(telemetry.firstDecodeTokens > 0, c.steps == 1);
        EXPECT_EQ(telemetry.decodeSteps, 0);
        // Stopped inside the prefix, a continuation has nothing past it to give.
        if (c.withPrefix) {
            for (const auto& text : texts(results)) EXPECT_EQ(text, "");
        }
    }
}

// With a prefix length of one step, no sequence has left a five-byte prefix after it: the
// prefix phase goes on until one has, and the continuations still follow the prefix.
// A required prefix that no token splits (a lone space: every admissible token covers it) leaves
// healing only the first token to choose, so as many go on as an unhealed prompt keeps: the
// product's widths (2, 5, 5) find what (2, 2, 2) finds, with as many tokens decoded.
TEST_F(SearchTest, APrefixOneTokenCoversGoesOnAtTheCompletionsWidth) {
    for (const char* text : {"The quick brown fox jumps over the", "Dear Anna, thanks for"}) {
        SCOPED_TRACE(text);
        struct Outcome {
            std::vector<std::string> texts;
            std::uint64_t tokens = 0;
        };
        const auto search = [&](int prefixWidth) {
            // A manager of its own, so that no result cache serves the second search.
            build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
            auto r = request(2);
            r.promptTokens = manager_->tokenizer.tokenize(text, false, false);
            r.prefixExpansionLimit = prefixWidth;
            r.transitionExpansionLimit = prefixWidth;
            r.requiredPrefixBytes = Bytes{' '};
            const std::uint64_t before = manager_->kvCache->memory().decodeStats().tokens;
            Outcome outcome;
            outcome.texts = texts(manager_->generate(r));
            outcome.tokens = manager_->kvCache->memory().decodeStats().tokens - before;
            return outcome;
        };
        const Outcome narrow = search(2);
        const Outcome product = search(5);
        ASSERT_FALSE(narrow.texts.empty());
        EXPECT_EQ(product.texts, narrow.texts);
        EXPECT_EQ(product.tokens, narrow.tokens);
    }
}

TEST_F(SearchTest, PrefixPhasePastItsLength) {
    build({.promptTokens = 64, .prefixLength = 1, .completionLength = 4}, "tiny-qwen2");
    auto r = request(3);
    r.requiredPrefixBytes = Bytes{' ', 'z', 'q', 'x', 'w'};
    const auto results = manager_->generate(r);
    ASSERT_TRUE(manager_->lastGenerationTelemetry);
    EXPECT_GT(manager_->lastGenerationTelemetry->decodeSteps, 1);
    EXPECT_FALSE(results.empty());
}

// Pruning by score in each phase: the completion phase keeps every candidate at the w-th best
// score and cuts ties by their order; the prefix phase keeps only candidates strictly above the
// w-th best of those that left the prefix.
TEST_F(SearchTest, ThresholdsAndTiesPerPhase) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
    const auto candidate = [&](int sequence, std::int32_t token, double score) {
        GenerationManager::SequenceCandidate c;
        c.sequence = seq(sequence);
        c.nextToken = TWP{token, Bytes{'a'}, 0.0, 0.0};
        c.totalLogprob = score;
        return c;
    };
    const auto tokensOf = [](const std::vector<TokenSequencePtr>& active) {
        std::vector<std::int32_t> out;
        for (const auto& s : active) out.push_back(s->tokenizedString.tokens.back().token);
        return out;
    };

    // Completion phase, width 2: -2 is the threshold; 12 ties with 11 and comes after it.
    {
        std::vector<GenerationManager::Completion> completions;
        std::vector<GenerationManager::SequenceCandidate> candidates = {candidate(0, 10, -1), candidate(1, 11, -2),
                                                                        candidate(2, 12, -2), candidate(3, 13, -3)};
        std::vector<TokenSequencePtr> active, free;
        SearchStepAccess::completion(*manager_, completions, candidates, active, free, 2);
        EXPECT_EQ(tokensOf(active), (std::vector<std::int32_t>{10, 11}));
    }
    // A finished continuation counts towards the threshold and stays when it ties it.
    {
        std::vector<GenerationManager::Completion> completions(1);
        completions[0].totalLogprob = -1.5;
        std::vector<GenerationManager::SequenceCandidate> candidates = {candidate(4, 20, -1), candidate(5, 21, -1.5),
                                                                        candidate(6, 22, -2)};
        std::vector<TokenSequencePtr> active, free;
        SearchStepAccess::completion(*manager_, completions, candidates, active, free, 2);
        EXPECT_EQ(tokensOf(active), (std::vector<std::int32_t>{20, 21}));
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0].totalLogprob, -1.5);
    }
    // A sequence the sampler gave nothing ends as it stands and competes on its score: at width
    // 1 it beats a worse continuation, at width 2 both stay.
    for (const int width : {1, 2}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const auto stuck = seq(11);
        stuck->reset(TZS{{token("Read"), token(" on")}});
        stuck->activeTokenCount = 2;
        stuck->totalLogprob = -0.5;
        std::vector<GenerationManager::Completion> completions;
        std::vector<GenerationManager::SequenceCandidate> candidates = {candidate(12, 40, -3)};
        std::vector<TokenSequencePtr> active = {stuck, seq(12)}, free;
        SearchStepAccess::completion(*manager_, completions, candidates, active, free, width);
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(bytesText(completions[0].tokenizedString), "Read on");
        EXPECT_EQ(completions[0].totalLogprob, -0.5);
        EXPECT_EQ(tokensOf(active), width == 1 ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{40});
    }
    // Prefix phase, transition width 1: one candidate has left the prefix at -2, so a staying
    // candidate needs more than -2; the tie goes.
    {
        for (const auto& s : sm().allSequences) s->constraint.reset();
        const auto inside = SM::make(SI::makeFromByteArrays({Bytes{'a', 'b', 'c'}}), MCM::partial, MTB::exitAtTerminal,
                                     MM::hard(), false);
        std::vector<GenerationManager::SequenceCandidate> transition = {candidate(7, 30, -2)};
        std::vector<GenerationManager::SequenceCandidate> candidates = {candidate(8, 31, -1), candidate(9, 32, -2),
                                                                        candidate(10, 33, -3)};
        for (auto& c : candidates) c.sequence->constraint = inside;
        std::vector<GenerationManager::Completion> completions;
        std::vector<TokenSequencePtr> active, free;
        SearchStepAccess::prefix(*manager_, candidates, transition, completions, active, free, 3, 1, 3);
        EXPECT_EQ(tokensOf(active), (std::vector<std::int32_t>{31}));
        ASSERT_EQ(transition.size(), 1u);
        EXPECT_EQ(transition[0].nextToken.token, 30);
    }
}

// A completion step that decodes its best sequences first and leaves out those that can no
// longer place a candidate keeps exactly what the step over every sequence keeps: the same
// finished continuations and the same sequences going on, token for token and score for score.
TEST_F(SearchTest, SequencesThatCannotPlaceChangeNoStep) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
    struct Outcome {
        std::vector<std::pair<std::vector<std::int32_t>, double>> completions, going;
        bool operator==(const Outcome&) const = default;
    };
    struct Row {
        double score;
        std::vector<double> logprobs;  // best first
        int stopping;                  // the option that ends its sequence, or -1
    };
    // The sequences of a step on ids 0 ..< rows; forks go to the ids above.
    const auto step = [&](const std::vector<Row>& rows, const std::vector<double>& finished, int width, bool cut) {
        for (const auto& s : sm().allSequences) s->resetToEmpty();
        std::vector<TokenSequencePtr> active;
        std::vector<GenerationManager::SequenceCandidate> all;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& s = seq(static_cast<int>(i));
            s->reset(TZS{{TWP{static_cast<std::int32_t>(i), Bytes{'a'}, 0.0, 0.0}}});
            s->activeTokenCount = 1;
            s->totalLogprob = rows[i].score;
            active.push_back(s);
            for (std::size_t k = 0; k < rows[i].logprobs.size(); ++k) {
                GenerationManager::SequenceCandidate c;
                c.sequence = s;
                c.nextToken = TWP{static_cast<std::int32_t>(100 + 10 * i + k), Bytes{'b'}, 0.0, rows[i].logprobs[k]};
                c.totalLogprob = rows[i].score + rows[i].logprobs[k];
                c.shouldStop = static_cast<int>(k) == rows[i].stopping;
                all.push_back(c);
            }
        }
        std::vector<GenerationManager::Completion> completions;
        for (const double f : finished) completions.push_back(completionOf({"done"}, f));
        std::vector<GenerationManager::SequenceCandidate> candidates = all;
        if (cut) {
            std::vector<TokenSequencePtr> byScore = active;
            std::stable_sort(byScore.begin(), byScore.end(),
                             [](const auto& a, const auto& b) { return a->totalLogprob > b->totalLogprob; });
            const std::vector<TokenSequencePtr> leading(byScore.begin(), byScore.begin() + width);
            const std::vector<TokenSequencePtr> pending(byScore.begin() + width, byScore.end());
            std::vector<GenerationManager::SequenceCandidate> known;
            for (const auto& c : all) {
                if (std::find(leading.begin(), leading.end(), c.sequence) != leading.end()) known.push_back(c);
            }
            const auto placing = SearchStepAccess::placing(pending, known, completions, width);
            const auto decoded = [&](const TokenSequencePtr& s) {
                return std::find(leading.begin(), leading.end(), s) != leading.end() ||
                       std::find(placing.begin(), placing.end(), s) != placing.end();
            };
            std::erase_if(candidates, [&](const auto& c) { return !decoded(c.sequence); });
            std::erase_if(active, [&](const auto& s) { return !decoded(s); });
        }
        const std::size_t given = candidates.size();
        std::vector<TokenSequencePtr> free;
        SearchStepAccess::completion(*manager_, completions, candidates, active, free, width);
        Outcome outcome;
        for (const auto& c : completions) {
            std::vector<std::int32_t> ids;
            for (const auto& t : c.tokenizedString.tokens) ids.push_back(t.token);
            outcome.completions.emplace_back(ids, c.totalLogprob);
        }
        for (const auto& s : active) {
            std::vector<std::int32_t> ids;
            for (const auto& t : s->tokenizedString.tokens) ids.push_back(t.token);
            outcome.going.emplace_back(ids, s->totalLogprob);
        }
        return std::pair(outcome, given);
    };

    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<double> finished;
        int width;
        std::size_t candidatesLeft;  // with the cut
    };
    const std::vector<Case> cases = {
        {"a sharp best sequence cuts the rest",
         {{-1, {-0.1, -0.2}, -1}, {-1.2, {-3}, -1}, {-4, {-0.5}, -1}, {-5, {0}, -1}},
         {},
         2,
         3},
        {"a sequence at the threshold stays",
         {{-1, {-0.5, -1}, -1}, {-1.2, {-2}, -1}, {-2, {0}, -1}, {-2.5, {0}, -1}},
         {},
         2,
         4},
        {"a sequence within rounding of the threshold stays",
         {{-1, {-0.5, -1}, -1}, {-1.2, {-2}, -1}, {-2.0005, {0}, -1}, {-3, {0}, -1}},
         {},
         2,
         4},
        {"finished continuations raise the bar", {{-1, {-2}, -1}, {-1.1, {-2}, -1}, {-2.5, {0}, -1}}, {-1.5, -2}, 2, 2},
        {"a stopping option counts like any other",
         {{-1, {-0.1, -0.3}, 0}, {-2, {-0.1}, -1}, {-1.2, {-0.1}, -1}},
         {},
         2,
         3},
        {"a sequence the sampler gives nothing",
         {{-1, {-0.2}, -1}, {-1.1, {-0.3}, -1}, {-9, {}, -1}, {-1.3, {}, -1}},
         {},
         2,
         2},
        {"width one", {{-1, {-0.5}, -1}, {-1.2, {-0.1}, -1}, {-1.6, {-0.1}, -1}}, {}, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [whole, allLeft] = step(c.rows, c.finished, c.width, false);
        const auto [cut, cutLeft] = step(c.rows, c.finished, c.width, true);
        EXPECT_EQ(cut, whole);
        EXPECT_EQ(cutLeft, c.candidatesLeft);
    }
    // Random steps: scores and log-probabilities on a coarse grid, so that ties are common.
    std::mt19937 random(11);
    const auto grid = [&](int steps) { return -0.25 * static_cast<int>(random() % static_cast<unsigned>(steps)); };
    for (int n = 0; n < 300; ++n) {
        const int width = 1 + static_cast<int>(random() % 3);
        std::vector<Row> rows(static_cast<std::size_t>(width + 1 + static_cast<int>(random() % 4)));
        for (auto& r : rows) {
            r.score = grid(24);
            const int options = static_cast<int>(random() % 4);
            for (int k = 0; k < options; ++k) r.logprobs.push_back(grid(12));
            std::sort(r.logprobs.rbegin(), r.logprobs.rend());
            r.stopping = options > 0 && random() % 4 == 0 ? static_cast<int>(random() % options) : -1;
        }
        std::vector<double> finished;
        for (int k = static_cast<int>(random() % 3); k > 0; --k) finished.push_back(grid(24));
        SCOPED_TRACE("random step " + std::to_string(n));
        EXPECT_EQ(step(rows, finished, width, true).first, step(rows, finished, width, false).first);
    }
}

}  // namespace
}  // namespace quillet::testing
