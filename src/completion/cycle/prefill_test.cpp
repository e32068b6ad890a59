// Prefill on the generated models, through the completion manager on its generation executor:
// what each load leaves in the cache (read back through LlamaMemory), the decisions it reports,
// the caret sections it reuses only when the policy always allows it, and that nothing it meets
// reaches its caller.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/signposts.h"
#include "foundation/installed.h"
#include "generation/engine_test_support.h"
#include "platform/concurrency/task.h"
#include "platform/system/os_signposter.h"
#include "preferences/preference_observer.h"
#include "prompt/caret_dependent_reuse_policy.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using testing::Tokens;
using ReuseKind = LatencyTelemetry::ReuseKind;
using Work = LatencyTelemetry::PromptLoadWork;

// A prompt made of sections, with its chunk map.
struct Prompt {
    Tokens tokens;
    std::vector<PCH> chunks;

    Prompt& add(PCID section, const Tokens& part) {
        const int start = size();
        tokens.insert(tokens.end(), part.begin(), part.end());
        chunks.push_back(PCH{CHID{section, std::nullopt}, TokenRange{start, size()}});
        return *this;
    }
    int size() const { return static_cast<int>(tokens.size()); }
};

// Keeps the point events' messages and runs an action when one starting with a given text is
// emitted, on the emitting thread (inside the load).
class WatchingSink final : public SignpostSink {
public:
    bool isRecording(std::string_view, std::string_view) const override { return true; }
    void record(SignpostRecord record) override {
        if (record.type != OSSignpostType::event) return;
        std::function<void()> action;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const std::string text = record.argument.value_or("");
            if (!trigger_.empty() && text.starts_with(trigger_)) action = std::exchange(action_, nullptr);
            events_.push_back(text);
        }
        if (action) action();
    }
    void onEvent(std::string prefix, std::function<void()> action) {
        const std::lock_guard<std::mutex> lock(mutex_);
        trigger_ = std::move(prefix);
        action_ = std::move(action);
    }
    std::vector<std::string> eventsOf(const std::string& prefix) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const std::string& e : events_)
            if (e.starts_with(prefix)) out.push_back(e);
        return out;
    }
    void clear() {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::string trigger_;
    std::function<void()> action_;
};

// Everything a load could change, for "changes nothing".
struct CacheState {
    struct Sequence {
        Tokens cached;
        int validCount = 0;
        bool hasLayout = false;
        std::int32_t posMin = -1;
        std::int32_t posMax = -1;
        Date lastUsedAt;
        bool operator==(const Sequence&) const = default;
    };
    std::vector<Sequence> sequences;
    std::uint32_t usedCells = 0;
    std::uint64_t decodeCalls = 0;
    std::uint64_t decodedTokens = 0;
    std::optional<std::vector<int>> telemetry;
    bool operator==(const CacheState&) const = default;
};

class PrefillTest : public testing::EngineTest {
protected:
    void SetUp() override {
        Signposts::osSignpostsEnabled().setValue(true);
        std::mt19937 random(108);
        prefix = testing::randomTokens(random, 20);
        general = testing::randomTokens(random, 100);
        pasteboard = testing::randomTokens(random, 40);
        after = testing::randomTokens(random, 60);
        before = testing::randomTokens(random, 120);
        fresh = testing::randomTokens(random, 40);
    }
    void TearDown() override {
        Signposts::osSignpostsEnabled().reset();
        cursorTextReuseSetting().reset();
        GenerationSettings::contentIndexPlanningSetting().reset();
        GenerationSettings::minimumRegroupGainSetting().reset();
        completion_.reset();
        EngineTest::TearDown();
    }

    void buildModel(const char* name = "tiny-qwen2-one-layer") { build({.promptTokens = 400}, name); }

    // The prefill as the prefetch runs it: a task on the manager's generation executor. False
    // when anything escaped it.
    bool prefill(const Tokens& tokens, const std::optional<std::vector<PCH>>& chunks,
                 const std::function<void(TaskHandle<void>&)>& beforeRun = {}) {
        TaskHandle<void> task = Task<void>::spawn(completion_->generationExecutor->executor(), [&]() -> Task<void> {
            completion_->prefillPrompt(*manager_, tokens, chunks);
            co_return;
        });
        if (beforeRun) beforeRun(task);
        runtime_.runUntilIdle();
        EXPECT_TRUE(task.isFinished());
        EXPECT_FALSE(manager_->currentLoadIsPrefill);
        EXPECT_FALSE(manager_->currentLoadIsDecisionSilent);
        try {
            task.get();
            return true;
        } catch (...) {
            return false;
        }
    }
    bool prefill(const Prompt& prompt) { return prefill(prompt.tokens, prompt.chunks); }

    CacheState state() {
        CacheState s;
        const LlamaMemory& memory = cells().memory();
        for (const auto& sequence : sm().allSequences) {
            s.sequences.push_back({sequence->cachedTokenIDs, sequence->validCount, sequence->chunkLayout.has_value(),
                                   memory.posMin(sequence->sequenceIndex), memory.posMax(sequence->sequenceIndex),
                                   sequence->lastUsedAt});
        }
        s.usedCells = memory.usedCells();
        s.decodeCalls = decodeCalls();
        s.decodedTokens = decodedTokens();
        if (const auto& t = manager_->lastPromptLoadTelemetry) {
            s.telemetry =
                std::vector<int>{static_cast<int>(t->reuseKind), t->lcpLength,         t->promptTokens,
                                 t->holeDecodedTokens,           t->holeDecodeBatches, t->parkedSeedExtraTokens};
        }
        return s;
    }

    // The sequence holding the prompt covers exactly 0 ..< n, no other sequence has a cell (but
    // the prefix a regroup keeps for a return to the earlier layout), and its bookkeeping is the
    // prompt with the chunk map given.
    void expectHolds(const Tokens& tokens, const std::optional<std::vector<PCH>>& chunks, const std::string& where) {
        const int n = static_cast<int>(tokens.size());
        const TokenSequencePtr target = sm().bestMatchingSequence(tokens).first;
        const LlamaMemory& memory = cells().memory();
        EXPECT_EQ(target->cachedTokenIDs, tokens) << where;
        EXPECT_EQ(target->validCount, n) << where;
        EXPECT_EQ(target->chunkLayout, chunks) << where;
        EXPECT_EQ(memory.posMin(target->sequenceIndex), 0) << where;
        EXPECT_EQ(memory.posMax(target->sequenceIndex), n - 1) << where;
        const std::int32_t ids[1] = {target->sequenceIndex};
        EXPECT_EQ(memory.ledger().countCells(ids), static_cast<std::uint64_t>(n)) << where;
        std::vector<std::int32_t> holders{target->sequenceIndex};
        if (manager_->regroupPrefix) holders.push_back(manager_->regroupPrefix->seqId);
        EXPECT_EQ(memory.usedCells(), memory.ledger().countCells(holders))
            << where << ": no other cell, no scratch cell";
    }

    // The closing events' outcome flags, in order (1 loaded, 0 not).
    std::vector<std::string> outcomes() const {
        std::vector<std::string> out;
        for (const std::string& e : sink_->eventsOf("promptLoadStep2 ")) out.push_back(e.substr(e.size() - 1));
        return out;
    }
    std::vector<Work> reported() {
        runtime_.runUntilIdle();
        return telemetry_.collector->calls().promptLoadWork;
    }

    ReuseKind kind() const { return manager_->lastPromptLoadTelemetry->reuseKind; }

    // The prompt the field had the last time: the prefix, the clipboard, the context and the
    // caret sections.
    Prompt cached() const {
        return Prompt{}
            .add(PCID::promptPrefix, prefix)
            .add(PCID::pasteboard, pasteboard)
            .add(PCID::generalContext, general)
            .add(PCID::afterCursor, after)
            .add(PCID::beforeCursor, before);
    }
    // The clipboard gone: 300 tokens whose first caret section covers 120 ..< 180.
    Prompt withoutClipboard() const {
        return Prompt{}
            .add(PCID::promptPrefix, prefix)
            .add(PCID::generalContext, general)
            .add(PCID::afterCursor, after)
            .add(PCID::beforeCursor, before);
    }

    Tokens prefix, general, pasteboard, after, before, fresh;
    std::shared_ptr<WatchingSink> sink_ = std::make_shared<WatchingSink>();
    ScopedInstall<std::shared_ptr<SignpostSink>> sinkScope_{&OSSignposter::install, sink_};
    ScopedRecordingLatencyTelemetry telemetry_;
    std::shared_ptr<CompletionManager> completion_ = std::make_shared<CompletionManager>(ModelSpec{}, 4);
};

TEST_F(PrefillTest, APromptTheCacheHoldsChangesNothing) {
    buildModel();
    const Prompt prompt = cached();
    ASSERT_TRUE(prefill(prompt));
    EXPECT_EQ(kind(), ReuseKind::coldRebuild);
    EXPECT_EQ(decodedTokens(), static_cast<std::uint64_t>(prompt.size()));
    expectHolds(prompt.tokens, prompt.chunks, "first");
    const CacheState loaded = state();
    const std::size_t reports = reported().size();

    ASSERT_TRUE(prefill(prompt));
    EXPECT_EQ(state(), loaded) << "cells, sequences, last use, counters and telemetry";
    EXPECT_EQ(reported().size(), reports);
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"1", "0"}));
}

TEST_F(PrefillTest, PlainLoads) {
    // Each case prefills `first` (when given) and then `second`.
    struct Case {
        const char* name;
        std::optional<Prompt> first;
        Tokens second;
        std::optional<std::vector<PCH>> chunks;
        ReuseKind kind;
        int lcp;
        std::vector<std::string> reports;  // the decisions the second prefill reports
    };
    const Prompt field = cached();
    const Prompt moved = withoutClipboard();
    const std::vector<Case> cases = {
        {"one token on an empty cache",
         std::nullopt,
         {prefix[0]},
         std::vector<PCH>{PCH{CHID{}, TokenRange{0, 1}}},
         ReuseKind::coldRebuild,
         0,
         {"noChunkLayout"}},
        {"no chunk map: the common prefix only",
         field,
         moved.tokens,
         std::nullopt,
         ReuseKind::lcpAppend,
         static_cast<int>(prefix.size()),
         {}},
        {"nothing in common", field, {fresh[0], fresh[1]}, std::nullopt, ReuseKind::coldRebuild, 0, {}},
    };
    for (const Case& c : cases) {
        buildModel();
        if (c.first) {
            ASSERT_TRUE(prefill(*c.first)) << c.name;
        }
        const std::uint64_t decodedBefore = decodedTokens();
        const std::size_t reportsBefore = reported().size();
        ASSERT_TRUE(prefill(c.second, c.chunks)) << c.name;
        EXPECT_EQ(kind(), c.kind) << c.name;
        EXPECT_EQ(manager_->lastPromptLoadTelemetry->lcpLength, c.lcp) << c.name;
        EXPECT_EQ(decodedTokens() - decodedBefore, c.second.size() - static_cast<std::size_t>(c.lcp)) << c.name;
        expectHolds(c.second, c.chunks, c.name);
        const std::vector<Work> work = reported();
        std::vector<std::string> labels;
        for (std::size_t i = reportsBefore; i < work.size(); ++i) {
            labels.push_back(work[i].pathLabel);
            EXPECT_TRUE(work[i].prefill) << c.name;
        }
        EXPECT_EQ(labels, c.reports) << c.name;
        manager_.reset();
    }
}

TEST_F(PrefillTest, EveryPrefillCutsTheReuseAtTheCaretSectionsUnlessAlways) {
    // The clipboard left: the context and both caret sections moved back by 40. The field's
    // first generation has finished, so only the prefill itself makes the load count as new.
    struct Case {
        UTRP policy;
        int decodedHoles;  // the caret sections from 120 on, or the last token only
    };
    const Prompt first = cached();
    const Prompt second = withoutClipboard();
    ASSERT_EQ(second.chunks[2].range, (TokenRange{120, 180}));
    ASSERT_EQ(second.size(), 300);
    for (const Case& c : {Case{UTRP::sameField, 180}, Case{UTRP::never, 180}, Case{UTRP::always, 1}}) {
        const std::string where(rawValue(c.policy));
        buildModel();
        cursorTextReuseSetting().setValue(c.policy);
        ASSERT_TRUE(prefill(first)) << where;
        manager_->finishGeneration(manager_->fieldSessionEpoch(), {});
        ASSERT_FALSE(manager_->fieldSessionState.value().isFresh);
        ASSERT_TRUE(prefill(second)) << where;
        const auto& telemetry = *manager_->lastPromptLoadTelemetry;
        ASSERT_EQ(telemetry.reuseKind, ReuseKind::regrouped) << where;
        EXPECT_EQ(telemetry.lcpLength, 20) << where;
        EXPECT_EQ(telemetry.holeDecodedTokens, c.decodedHoles) << where;
        expectHolds(second.tokens, second.chunks, where);
        const std::vector<Work> work = reported();
        ASSERT_FALSE(work.empty());
        EXPECT_EQ(work.back().pathLabel, "regrouped") << where;
        EXPECT_EQ(work.back().keptTokens, 300 - c.decodedHoles) << where;
        EXPECT_TRUE(work.back().prefill) << where;
        manager_.reset();
    }
}

TEST_F(PrefillTest, AShiftPlanMustGainAtLeastTheMinimum) {
    // The context moves down by the clipboard's 30 tokens; it is as long as the gain, and the
    // text before the caret is new.
    for (const int length : {39, 40}) {
        const std::string where = "gain " + std::to_string(length);
        buildModel();
        const Tokens moved(general.begin(), general.begin() + length);
        const Tokens clipboard(pasteboard.begin(), pasteboard.begin() + 30);
        const Tokens typed(fresh.begin(), fresh.begin() + 10);
        const Prompt first = Prompt{}
                                 .add(PCID::promptPrefix, prefix)
                                 .add(PCID::pasteboard, clipboard)
                                 .add(PCID::generalContext, moved)
                                 .add(PCID::beforeCursor, before);
        const Prompt second =
            Prompt{}.add(PCID::promptPrefix, prefix).add(PCID::generalContext, moved).add(PCID::beforeCursor, typed);
        ASSERT_TRUE(prefill(first));
        const std::uint64_t decodedBefore = decodedTokens();
        ASSERT_TRUE(prefill(second));
        const bool applied = length >= 40;
        EXPECT_EQ(kind(), applied ? ReuseKind::regrouped : ReuseKind::lcpAppend) << where;
        EXPECT_EQ(decodedTokens() - decodedBefore, static_cast<std::uint64_t>(applied ? 10 : second.size() - 20))
            << where;
        expectHolds(second.tokens, second.chunks, where);
        const std::vector<Work> work = reported();
        ASSERT_FALSE(work.empty());
        EXPECT_EQ(work.back().pathLabel, applied ? "regrouped" : "lowGain") << where;
        manager_.reset();
    }
}

TEST_F(PrefillTest, PlansKeepingAsManyTokensGoToTheChunkPlan) {
    // One text in two sections, the first copy dropped: the content index keeps it in place,
    // the chunk plan moves the second copy down; both keep as many tokens.
    buildModel();
    cursorTextReuseSetting().setValue(UTRP::always);
    const Tokens text(general.begin(), general.begin() + 50);
    Tokens grown = text;
    grown.insert(grown.end(), fresh.begin(), fresh.begin() + 3);
    const Prompt first = Prompt{}
                             .add(PCID::promptPrefix, prefix)
                             .add(PCID::generalContext, pasteboard)
                             .add(PCID::pasteboard, pasteboard)
                             .add(PCID::beforeCursor, text);
    const Prompt second =
        Prompt{}.add(PCID::promptPrefix, prefix).add(PCID::pasteboard, pasteboard).add(PCID::beforeCursor, grown);
    ASSERT_TRUE(prefill(first));
    sink_->clear();
    ASSERT_TRUE(prefill(second));
    const std::vector<std::string> decisions = sink_->eventsOf("promptLoad regroup accepted");
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_NE(decisions[0].find(" plan chunks "), std::string::npos) << decisions[0];
}

TEST_F(PrefillTest, ACancellationBeforeTheLoadOrAfterThePlanLeavesTheCacheAsItWas) {
    struct Case {
        const char* name;
        const char* cancelAt;  // the event at which the task is cancelled; none: before it runs
    };
    for (const Case& c : {Case{"before the load", nullptr}, Case{"after the plan", "promptLoad regroup accepted"}}) {
        buildModel();
        ASSERT_TRUE(prefill(cached()));
        const CacheState kept = state();
        const std::size_t reports = reported().size();
        sink_->clear();
        const Prompt second = withoutClipboard();
        ASSERT_TRUE(prefill(second.tokens, second.chunks, [&](TaskHandle<void>& task) {
            if (c.cancelAt) {
                sink_->onEvent(c.cancelAt, [task]() mutable { task.cancel(); });
            } else {
                task.cancel();
            }
        })) << c.name;
        EXPECT_EQ(state(), kept) << c.name;
        EXPECT_EQ(outcomes(), std::vector<std::string>{"0"}) << c.name;
        EXPECT_EQ(sink_->eventsOf("promptLoad regroup accepted").size(), c.cancelAt ? 1u : 0u) << c.name;
        EXPECT_EQ(reported().size(), reports) << c.name;
        // The next prefill finds the old prompt and regroups it.
        ASSERT_TRUE(prefill(second)) << c.name;
        EXPECT_EQ(kind(), ReuseKind::regrouped) << c.name;
        manager_.reset();
    }
}

TEST_F(PrefillTest, AFailedDecodeResetsTheCacheAndTheNextPrefillStartsCold) {
    buildModel();
    cursorTextReuseSetting().setValue(UTRP::always);
    ASSERT_TRUE(prefill(cached()));
    // A token outside the vocabulary inside the moved context: the library refuses the hole,
    // the cold rebuild refuses it again, and nothing escapes the prefill.
    Prompt broken = withoutClipboard();
    broken.tokens[130] = sm().vocabularySize + 10;
    sink_->clear();
    ASSERT_TRUE(prefill(broken));
    ASSERT_TRUE(manager_->lastPromptLoadTelemetry);
    EXPECT_EQ(kind(), ReuseKind::coldRebuild);
    EXPECT_EQ(cells().usedCells(), 0u);
    for (const auto& sequence : sm().allSequences) EXPECT_EQ(sequence->validCount, 0);
    EXPECT_EQ(outcomes(), std::vector<std::string>{"0"});
    const std::vector<Work> work = reported();
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(work.back().pathLabel, "decodeFailure");
    EXPECT_TRUE(work.back().prefill);

    const Prompt next = withoutClipboard();
    const std::uint64_t decodedBefore = decodedTokens();
    ASSERT_TRUE(prefill(next));
    EXPECT_EQ(kind(), ReuseKind::coldRebuild);
    EXPECT_EQ(decodedTokens() - decodedBefore, static_cast<std::uint64_t>(next.size()));
    expectHolds(next.tokens, next.chunks, "after the failure");
}

TEST_F(PrefillTest, APromptBeyondWhatOneLoadDecodesChangesNothing) {
    // The uncached rest of a prompt is decoded in one batch; the context holds more than that,
    // for the search. A prompt past the batch with only part of it cached would fail that
    // decode after the cache was cut back, and lose everything in it.
    buildModel("tiny-llama3");
    const int batch = manager_->maxBatchSize;
    ASSERT_LT(batch, static_cast<int>(llama_n_ctx(manager_->context)));
    const Prompt field = cached();
    ASSERT_TRUE(prefill(field));
    const CacheState loaded = state();
    std::mt19937 random(7);
    Tokens tooLong = field.tokens;
    const Tokens tail = testing::randomTokens(random, static_cast<std::size_t>(batch + 1 - field.size()));
    tooLong.insert(tooLong.end(), tail.begin(), tail.end());
    ASSERT_TRUE(prefill(tooLong, std::nullopt));
    EXPECT_EQ(state(), loaded);
    // Exactly a batch: loaded, only the new tokens decoded.
    tooLong.pop_back();
    const std::uint64_t decodedBefore = decodedTokens();
    ASSERT_TRUE(prefill(tooLong, std::nullopt));
    EXPECT_EQ(kind(), ReuseKind::lcpAppend);
    EXPECT_EQ(decodedTokens() - decodedBefore, static_cast<std::uint64_t>(batch - field.size()));
    expectHolds(tooLong, std::nullopt, "a whole batch");
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"1", "0", "1"}));
}

}  // namespace
}  // namespace quillet
