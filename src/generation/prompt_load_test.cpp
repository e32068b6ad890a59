// Prompt loads on the tiny models: the prefix path, regrouped loads and their fallbacks. On
// the one-layer model a moved cell holds exactly what a cold decode computes at its new
// position, so a regrouped prompt must give a cold decode's logits.
#include <gtest/gtest.h>

#include <random>

#include "generation/engine_test_support.h"
#include "preferences/preference_observer.h"
#include "prompt/caret_dependent_reuse_policy.h"
#include "prompt/prompt_coordinator.h"

namespace quillet::testing {
namespace {

using ReuseKind = LatencyTelemetry::ReuseKind;

// A prompt made of sections, with its chunk map.
struct Prompt {
    Tokens tokens;
    std::vector<PCH> chunks;

    Prompt& add(PCID section, const Tokens& part) {
        const int start = static_cast<int>(tokens.size());
        tokens.insert(tokens.end(), part.begin(), part.end());
        chunks.push_back(PCH{CHID{section, std::nullopt}, TokenRange{start, static_cast<int>(tokens.size())}});
        return *this;
    }
};

class PromptLoadTest : public EngineTest {
protected:
    void SetUp() override {
        std::mt19937 random(41);
        prefix = randomTokens(random, 20);
        general = randomTokens(random, 60);
        pasteboard = randomTokens(random, 50);
        before = randomTokens(random, 30);
        after = randomTokens(random, 20);
        fresh = randomTokens(random, 8);
        replacement = randomTokens(random, 40);
    }
    void TearDown() override {
        cursorTextReuseSetting().reset();
        GenerationSettings::minimumRegroupGainSetting().reset();
        GenerationSettings::contentIndexPlanningSetting().reset();
        EngineTest::TearDown();
    }

    void buildOneLayer(int parkedCapacity = 0) {
        build({.promptTokens = 400, .parkedCapacity = parkedCapacity}, "tiny-qwen2-one-layer");
    }

    Prompt original() const {
        return Prompt{}
            .add(PCID::promptPrefix, prefix)
            .add(PCID::generalContext, general)
            .add(PCID::pasteboard, pasteboard)
            .add(PCID::afterCursor, after)
            .add(PCID::beforeCursor, before);
    }
    // The context replaced by a shorter text: the chunks after it shift back, the context is
    // a hole between kept cells, and the text before the caret grew.
    Prompt edited() const {
        Tokens grown = before;
        grown.insert(grown.end(), fresh.begin(), fresh.begin() + 3);
        return Prompt{}
            .add(PCID::promptPrefix, prefix)
            .add(PCID::generalContext, replacement)
            .add(PCID::pasteboard, pasteboard)
            .add(PCID::afterCursor, after)
            .add(PCID::beforeCursor, grown);
    }
    // The pasteboard moved before the context, the context lost a sentence in its middle and
    // the text before the caret grew.
    Prompt rearranged() const {
        Tokens shorter(general.begin(), general.begin() + 25);
        shorter.insert(shorter.end(), general.begin() + 35, general.end());
        Tokens grown = before;
        grown.insert(grown.end(), fresh.begin(), fresh.begin() + 3);
        return Prompt{}
            .add(PCID::promptPrefix, prefix)
            .add(PCID::pasteboard, pasteboard)
            .add(PCID::generalContext, shorter)
            .add(PCID::afterCursor, after)
            .add(PCID::beforeCursor, grown);
    }

    // The sequence's cells are exactly positions 0 ..< n and no other live sequence has any.
    void expectOnlyCover(const TokenSequence& target, int n) {
        const auto& memory = cells().memory();
        EXPECT_EQ(memory.posMin(target.sequenceIndex), 0);
        EXPECT_EQ(memory.posMax(target.sequenceIndex), n - 1);
        const std::int32_t ids[1] = {target.sequenceIndex};
        EXPECT_EQ(memory.ledger().countCells(ids), static_cast<std::uint64_t>(n));
        for (const auto& s : sm().allSequences) {
            if (s.get() == &target) continue;
            EXPECT_EQ(memory.posMin(s->sequenceIndex), -1) << "sequence " << s->sequenceIndex;
        }
    }

    // The next token's row after the loaded prompt, against a cold decode.
    void expectColdLogits(const TokenSequencePtr& target, const Tokens& tokens, const std::string& where) {
        Tokens extended = tokens;
        extended.push_back(fresh[7]);
        target->append(TWP{fresh[7], {}, std::nullopt, std::nullopt});
        const auto rows = step({target});
        ASSERT_EQ(rows.size(), 1u);
        expectMatchesFresh(rows[0], extended, where);
    }

    void rebuild() {
        manager_.reset();
        if (reference_) llama_free(reference_);
        reference_ = nullptr;
    }

    Tokens prefix, general, pasteboard, before, after, fresh, replacement;
};

TEST_F(PromptLoadTest, EmptyAndFullyCachedPrompts) {
    buildOneLayer();
    EXPECT_FALSE(manager_->loadPrompt({}, std::nullopt, false));
    EXPECT_THROW(manager_->reloadPrompt({}, std::nullopt), GenerationManager::Error);
    const auto prompt = original();
    EXPECT_TRUE(manager_->loadPrompt(prompt.tokens, prompt.chunks, false));
    ASSERT_TRUE(manager_->lastPromptLoadTelemetry);
    EXPECT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::coldRebuild);
    manager_->lastPromptLoadTelemetry.reset();
    EXPECT_FALSE(manager_->loadPrompt(prompt.tokens, prompt.chunks, false));
    EXPECT_FALSE(manager_->lastPromptLoadTelemetry);
    const auto target = manager_->reloadPrompt(prompt.tokens, prompt.chunks);
    EXPECT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::fullyCached);
    EXPECT_EQ(target->validCount, static_cast<int>(prompt.tokens.size()));
}

TEST_F(PromptLoadTest, PrefixPathKinds) {
    buildOneLayer();
    // One token with nothing in common: a cold rebuild, never a regrouping.
    const Tokens one = {prefix[0]};
    EXPECT_TRUE(manager_->loadPrompt(one, std::vector<PCH>{PCH{CHID{}, TokenRange{0, 1}}}, false));
    EXPECT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::coldRebuild);
    // No chunks: the common prefix only, however much moved.
    const auto first = original();
    manager_->loadPrompt(first.tokens, std::nullopt, false);
    const auto second = rearranged();
    manager_->loadPrompt(second.tokens, std::nullopt, false);
    EXPECT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::lcpAppend);
    EXPECT_EQ(manager_->lastPromptLoadTelemetry->lcpLength, static_cast<int>(prefix.size()));
    const Tokens other = {fresh[0], fresh[1]};
    manager_->loadPrompt(other, std::nullopt, false);
    EXPECT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::coldRebuild);
}

TEST_F(PromptLoadTest, RegroupedLoadsGiveColdLogits) {
    struct Case {
        UTRP policy;
        bool contentIndex;
    };
    for (const auto& c :
         std::vector<Case>{{UTRP::always, false}, {UTRP::always, true}, {UTRP::never, false}, {UTRP::never, true}}) {
        buildOneLayer();
        cursorTextReuseSetting().setValue(c.policy);
        GenerationSettings::contentIndexPlanningSetting().setValue(c.contentIndex);
        const std::string where = std::string(rawValue(c.policy)) + (c.contentIndex ? " index" : " chunks");
        const auto first = original();
        ASSERT_TRUE(manager_->loadPrompt(first.tokens, first.chunks, false));
        const auto second = edited();
        const auto target = manager_->reloadPrompt(second.tokens, second.chunks);
        const auto& telemetry = *manager_->lastPromptLoadTelemetry;
        ASSERT_EQ(telemetry.reuseKind, ReuseKind::regrouped) << where;
        EXPECT_GT(telemetry.holeDecodeBatches, 1) << where;
        const int n = static_cast<int>(second.tokens.size());
        EXPECT_LT(telemetry.holeDecodedTokens, n - static_cast<int>(prefix.size()) - 40) << where;
        EXPECT_EQ(target->validCount, n);
        EXPECT_EQ(target->cachedTokenIDs, second.tokens);
        expectOnlyCover(*target, n);
        expectColdLogits(target, second.tokens, where);
        rebuild();
    }
}

TEST_F(PromptLoadTest, SameFieldPolicyCutsAtTheCursorSectionsOnlyInANewSession) {
    // The edited prompt keeps the caret sections' cells only when they may be relocated.
    for (const bool newSession : {true, false}) {
        buildOneLayer();
        cursorTextReuseSetting().setValue(UTRP::sameField);
        GenerationSettings::contentIndexPlanningSetting().setValue(false);
        const auto first = original();
        manager_->loadPrompt(first.tokens, first.chunks, false);
        manager_->finishGeneration(manager_->fieldSessionEpoch(), {});
        if (newSession) manager_->beginFieldSession();
        const auto second = edited();
        manager_->reloadPrompt(second.tokens, second.chunks);
        const auto& telemetry = *manager_->lastPromptLoadTelemetry;
        ASSERT_EQ(telemetry.reuseKind, ReuseKind::regrouped) << newSession;
        // The caret sections start after the pasteboard: cut there, they are decoded again.
        const int caretStart = second.chunks[3].range.lowerBound;
        const int n = static_cast<int>(second.tokens.size());
        // In the same session only the three typed tokens, the last of them the final position.
        const int decodedAfterCaret = newSession ? n - caretStart : 3;
        EXPECT_EQ(telemetry.holeDecodedTokens, static_cast<int>(replacement.size()) + decodedAfterCaret) << newSession;
        rebuild();
    }
}

TEST_F(PromptLoadTest, GainThreshold) {
    for (const auto& [minimum, regrouped] : std::vector<std::pair<int, bool>>{{1000, false}, {0, true}}) {
        buildOneLayer();
        GenerationSettings::minimumRegroupGainSetting().setValue(minimum);
        const auto first = original();
        manager_->loadPrompt(first.tokens, first.chunks, false);
        const auto second = rearranged();
        manager_->loadPrompt(second.tokens, second.chunks, false);
        EXPECT_EQ(manager_->lastPromptLoadTelemetry->reuseKind == ReuseKind::regrouped, regrouped) << minimum;
        rebuild();
    }
}

TEST_F(PromptLoadTest, GainOfExactlyTheMinimumIsApplied) {
    buildOneLayer();
    GenerationSettings::contentIndexPlanningSetting().setValue(false);
    const auto first = original();
    manager_->loadPrompt(first.tokens, first.chunks, false);
    const auto second = rearranged();
    // Learn the plan's gain on a copy of the state, then ask for exactly it.
    const auto seq = sm().bestMatchingSequence(second.tokens);
    const auto segments = GenerationManager::planChunkRegrouping(second.chunks, second.tokens, *seq.first->chunkLayout,
                                                                 seq.first->cachedTokenIDs, seq.first->validCount,
                                                                 static_cast<int>(second.tokens.size()) - 1);
    const int gain =
        KSP::make(segments, static_cast<int>(first.tokens.size()), static_cast<int>(second.tokens.size())).keptTokens -
        seq.second;
    cursorTextReuseSetting().setValue(UTRP::always);
    GenerationSettings::minimumRegroupGainSetting().setValue(gain);
    manager_->loadPrompt(second.tokens, second.chunks, false);
    EXPECT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::regrouped);
}

TEST_F(PromptLoadTest, ParkedSeedOnThePrefixPath) {
    GenerationSettings::parkedSequencesEnabledSetting().setValue(true);
    buildOneLayer(40);
    const auto first = original();
    manager_->loadPrompt(first.tokens, std::nullopt, false);
    const Tokens other = {fresh[0], fresh[1], fresh[2]};
    manager_->loadPrompt(other, std::nullopt, false);
    manager_->loadPrompt(first.tokens, std::nullopt, false);
    const auto& telemetry = *manager_->lastPromptLoadTelemetry;
    // The first prompt was parked when the other displaced it, and comes back from the store.
    EXPECT_EQ(telemetry.lcpLength, 0);
    EXPECT_GT(telemetry.parkedSeedExtraTokens, 0);
}

TEST_F(PromptLoadTest, NeverPolicyCutsExactlyAtTheCursorSections) {
    // Within one field session too: the caret sections are decoded again from their start.
    buildOneLayer();
    cursorTextReuseSetting().setValue(UTRP::never);
    GenerationSettings::contentIndexPlanningSetting().setValue(false);
    const auto first = original();
    manager_->loadPrompt(first.tokens, first.chunks, false);
    manager_->finishGeneration(manager_->fieldSessionEpoch(), {});
    const auto second = edited();
    const auto target = manager_->reloadPrompt(second.tokens, second.chunks);
    const auto& telemetry = *manager_->lastPromptLoadTelemetry;
    ASSERT_EQ(telemetry.reuseKind, ReuseKind::regrouped);
    const int caretStart = second.chunks[3].range.lowerBound;
    const int n = static_cast<int>(second.tokens.size());
    EXPECT_EQ(telemetry.holeDecodedTokens, static_cast<int>(replacement.size()) + n - caretStart);
    expectOnlyCover(*target, n);
}

TEST_F(PromptLoadTest, AHoleThatFailsToDecodeFallsBackToAColdRebuild) {
    buildOneLayer();
    cursorTextReuseSetting().setValue(UTRP::always);
    GenerationSettings::contentIndexPlanningSetting().setValue(false);
    const auto first = original();
    ASSERT_TRUE(manager_->loadPrompt(first.tokens, first.chunks, false));
    // A token outside the vocabulary inside the replaced context: the library refuses the
    // hole, and the cold decode after the fallback refuses it again.
    auto second = edited();
    const int holeStart = second.chunks[1].range.lowerBound;
    second.tokens[static_cast<std::size_t>(holeStart + 5)] = sm().vocabularySize + 10;
    try {
        manager_->loadPrompt(second.tokens, second.chunks, false);
        ADD_FAILURE() << "no error";
    } catch (const GenerationManager::Error& error) {
        EXPECT_EQ(error.errorCase, GenerationManager::Error::Case::llamaDecodeFailed);
    }
    ASSERT_TRUE(manager_->lastPromptLoadTelemetry);
    EXPECT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::coldRebuild);
    // Nothing of the failed load stays behind: no cell, and the next load starts cold.
    EXPECT_EQ(cells().usedCells(), 0u);
    const auto third = edited();
    ASSERT_TRUE(manager_->loadPrompt(third.tokens, third.chunks, false));
    EXPECT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::coldRebuild);
    const auto target = sm().bestMatchingSequence(third.tokens).first;
    const int n = static_cast<int>(third.tokens.size());
    expectOnlyCover(*target, n);
    expectColdLogits(target, third.tokens, "after a failed hole");
}

TEST_F(PromptLoadTest, PlansKeepingAsManyTokensGoToTheChunkPlan) {
    // The cached prompt holds one text in two sections and the new prompt drops the first
    // copy. The content index keeps the text in place as part of the common prefix, the chunk
    // plan moves the second copy down: as many tokens either way, from other cells. With more
    // than one layer a moved cell keeps what it attended to, so the logits tell them apart.
    const Prompt first = Prompt{}
                             .add(PCID::promptPrefix, prefix)
                             .add(PCID::generalContext, pasteboard)
                             .add(PCID::pasteboard, pasteboard)
                             .add(PCID::beforeCursor, general);
    Tokens grown = general;
    grown.insert(grown.end(), fresh.begin(), fresh.begin() + 3);
    const Prompt second =
        Prompt{}.add(PCID::promptPrefix, prefix).add(PCID::pasteboard, pasteboard).add(PCID::beforeCursor, grown);
    const int n = static_cast<int>(second.tokens.size());
    const int cached = static_cast<int>(first.tokens.size());
    const KSP chunkPlan = KSP::make(
        GenerationManager::planChunkRegrouping(second.chunks, second.tokens, first.chunks, first.tokens, cached, n - 1),
        cached, n);
    const KSP indexPlan =
        KSP::make(PromptCoordinator::chunkContentIndex(second.tokens, first.tokens, cached, n - 1, n - 1), cached, n);
    ASSERT_EQ(chunkPlan.keptTokens, indexPlan.keptTokens);
    ASSERT_NE(chunkPlan, indexPlan);

    std::vector<SL> rows;
    for (const bool contentIndex : {false, true}) {
        build({.promptTokens = 400}, "tiny-qwen2");
        cursorTextReuseSetting().setValue(UTRP::always);
        GenerationSettings::contentIndexPlanningSetting().setValue(contentIndex);
        ASSERT_TRUE(manager_->loadPrompt(first.tokens, first.chunks, false));
        const auto target = manager_->reloadPrompt(second.tokens, second.chunks);
        ASSERT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::regrouped) << contentIndex;
        expectOnlyCover(*target, n);
        target->append(TWP{fresh[7], {}, std::nullopt, std::nullopt});
        auto stepRows = step({target});
        ASSERT_EQ(stepRows.size(), 1u);
        rows.push_back(std::move(stepRows[0]));
        rebuild();
    }
    EXPECT_NEAR(rows[0].maxLogit, rows[1].maxLogit, 1e-4f);
    int bad = 0;
    for (std::size_t i = 0; i < rows[0].normalizedLogits->size() && bad < 3; ++i) {
        const float chunks = static_cast<float>((*rows[0].normalizedLogits)[i]);
        const float index = static_cast<float>((*rows[1].normalizedLogits)[i]);
        if (std::fabs(chunks - index) > 1e-3f) {
            ADD_FAILURE() << "token " << i << ": " << chunks << " with the chunk plan only, " << index
                          << " with both planners";
            ++bad;
        }
    }
}

TEST_F(PromptLoadTest, AHoleLongerThanABatchIsDecodedInSeveralBatches) {
    // A prompt past the prompt budget whose new text alone exceeds a batch: once between kept
    // cells (decoded on the scratch sequence), once at the end (on the target).
    for (const bool interior : {true, false}) {
        buildOneLayer();
        cursorTextReuseSetting().setValue(UTRP::always);
        GenerationSettings::contentIndexPlanningSetting().setValue(false);
        const auto first = original();
        ASSERT_TRUE(manager_->loadPrompt(first.tokens, first.chunks, false));
        std::mt19937 random(43);
        const int longCount = manager_->maxBatchSize + 40;
        const Tokens longText = randomTokens(random, static_cast<std::size_t>(longCount));
        Tokens grown = before;
        if (interior) {
            grown.insert(grown.end(), fresh.begin(), fresh.begin() + 3);
        } else {
            grown.insert(grown.end(), longText.begin(), longText.end());
        }
        const Prompt second = Prompt{}
                                  .add(PCID::promptPrefix, prefix)
                                  .add(PCID::generalContext, interior ? longText : replacement)
                                  .add(PCID::pasteboard, pasteboard)
                                  .add(PCID::afterCursor, after)
                                  .add(PCID::beforeCursor, grown);
        const auto target = manager_->reloadPrompt(second.tokens, second.chunks);
        const auto& telemetry = *manager_->lastPromptLoadTelemetry;
        ASSERT_EQ(telemetry.reuseKind, ReuseKind::regrouped) << interior;
        // The long hole takes two batches, the other hole one.
        EXPECT_EQ(telemetry.holeDecodeBatches, 3) << interior;
        const int otherHole = interior ? 3 : static_cast<int>(replacement.size());
        EXPECT_EQ(telemetry.holeDecodedTokens, longCount + otherHole) << interior;
        const int n = static_cast<int>(second.tokens.size());
        EXPECT_EQ(target->validCount, n);
        expectOnlyCover(*target, n);
        expectColdLogits(target, second.tokens, interior ? "long interior hole" : "long final hole");
        rebuild();
    }
}

// The caret moving into the text and back: the single layout (the head, then the text before the
// caret in sections) becomes a split one that keeps the head and a later section but drops the
// section between them, and then comes back with three more tokens typed.
class LayoutReturnTest : public PromptLoadTest {
protected:
    Prompt single() const {
        return Prompt{}
            .add(PCID::promptPrefix, prefix)
            .add(PCID::generalContext, general)
            .add(PCID::pasteboard, pasteboard)
            .add(PCID::beforeCursor, before);
    }
    Prompt split() const {
        return Prompt{}
            .add(PCID::promptPrefix, prefix)
            .add(PCID::pasteboard, pasteboard)
            .add(PCID::afterCursor, after)
            .add(PCID::beforeCursor, replacement);
    }
    Prompt returned() const {
        Tokens grown = before;
        grown.insert(grown.end(), fresh.begin(), fresh.begin() + 3);
        return Prompt{}
            .add(PCID::promptPrefix, prefix)
            .add(PCID::generalContext, general)
            .add(PCID::pasteboard, pasteboard)
            .add(PCID::beforeCursor, grown);
    }
    void configure(int promptTokens, bool parkedStore) {
        if (parkedStore) GenerationSettings::parkedSequencesEnabledSetting().setValue(true);
        build({.promptTokens = promptTokens, .parkedCapacity = parkedStore ? 40 : 0}, "tiny-qwen2-one-layer");
        cursorTextReuseSetting().setValue(UTRP::always);
        GenerationSettings::contentIndexPlanningSetting().setValue(false);
    }
    // The tokens the load decodes.
    std::uint64_t load(const Prompt& prompt, bool withChunks) {
        const auto start = decodedTokens();
        EXPECT_TRUE(
            manager_->loadPrompt(prompt.tokens, withChunks ? std::optional(prompt.chunks) : std::nullopt, false));
        return decodedTokens() - start;
    }
};

TEST_F(LayoutReturnTest, TheReturnDecodesOnlyPastTheDroppedSection) {
    const int head = static_cast<int>(prefix.size() + general.size());  // what the split layout dropped ends here
    const int n = static_cast<int>(returned().tokens.size());
    const int typed = static_cast<int>(before.size()) + 3;
    struct Case {
        const char* what;
        int promptTokens;
        bool parkedStore;
        bool chunks;
        int decoded;
    } cases[] = {
        // The pasteboard section moves back behind the dropped one; only the typed section is new.
        {"regrouped", 400, false, true, typed},
        {"regrouped beside the parked store", 400, true, true, typed},
        {"without a chunk map, on the prefix path", 400, false, false, n - head},
        // The dropped section and the split prompt do not fit the prompt budget together: it is
        // decoded again, and the pasteboard section moved back.
        {"no room beside the split prompt", 180, false, true, static_cast<int>(general.size()) + typed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.promptTokens, c.parkedStore);
        ASSERT_EQ(load(single(), true), single().tokens.size());
        load(split(), true);
        ASSERT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::regrouped);
        EXPECT_EQ(load(returned(), c.chunks), static_cast<std::uint64_t>(c.decoded));
        const auto target = sm().bestMatchingSequence(returned().tokens).first;
        EXPECT_EQ(target->validCount, n);
        expectOnlyCover(*target, n);
        expectColdLogits(target, returned().tokens, c.what);
        rebuild();
        GenerationSettings::parkedSequencesEnabledSetting().reset();
    }
}

TEST_F(LayoutReturnTest, ARegroupThatShiftsTheKeptCellsGivesThemUp) {
    // The head moves behind new text: its cells are shared with the kept section, so keeping
    // that would move them out of place. The return then decodes everything past the head.
    configure(400, false);
    load(single(), true);
    load(split(), true);
    ASSERT_TRUE(manager_->regroupPrefix);
    const Prompt moved = Prompt{}
                             .add(PCID::generalContext, Tokens(fresh.begin(), fresh.begin() + 5))
                             .add(PCID::promptPrefix, prefix)
                             .add(PCID::pasteboard, pasteboard)
                             .add(PCID::afterCursor, after)
                             .add(PCID::beforeCursor, replacement);
    load(moved, true);
    ASSERT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, ReuseKind::regrouped);
    EXPECT_FALSE(manager_->regroupPrefix);
    load(returned(), true);
    const auto target = sm().bestMatchingSequence(returned().tokens).first;
    expectOnlyCover(*target, static_cast<int>(returned().tokens.size()));
    expectColdLogits(target, returned().tokens, "after the head moved");
    // A reset takes the entry with the memory.
    load(split(), true);
    ASSERT_TRUE(manager_->regroupPrefix);
    manager_->resetMemory();
    EXPECT_FALSE(manager_->regroupPrefix);
    EXPECT_EQ(cells().usedCells(), 0u);
}

}  // namespace
}  // namespace quillet::testing
