// Prompt loading: the plain common-prefix path, or a regrouping of the cached cells when the
// prompt's chunks moved, with the holes decoded in place.
#include <algorithm>
#include <cassert>

#include "diagnostics/logging/log.h"
#include "generation/batch_fill.h"
#include "generation/generation_manager.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "preferences/preference_observer.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/utrp.h"

namespace quillet {

namespace {

// The labels of the ways out of a regrouping attempt, as the load telemetry counts them.
constexpr const char* kNoChunkLayout = "noChunkLayout";
constexpr const char* kCannotShift = "cannotShift";
constexpr const char* kNoCachedTokens = "noCachedTokens";
constexpr const char* kSingleToken = "singleToken";
constexpr const char* kLowGain = "lowGain";
constexpr const char* kDecodeFailure = "decodeFailure";
constexpr const char* kRegrouped = "regrouped";

TZS promptString(std::span<const std::int32_t> tokens) {
    TZS s;
    s.tokens.reserve(tokens.size());
    for (const auto t : tokens) s.tokens.push_back(TWP{t, {}, std::nullopt, std::nullopt});
    return s;
}

void debugLine(const std::string& text) {
    if (GenerationSettings::generationDebugLogSetting().value()) Log::log(LogLevel::debug, text);
}

}  // namespace

struct GenerationManager::PlannedRegroup {
    KSP plan;
};

bool GenerationManager::loadPrompt(std::span<const std::int32_t> tokens, const std::optional<std::vector<PCH>>& chunks,
                                   bool reportDecision) {
    const int n = static_cast<int>(tokens.size());
    if (n == 0) return false;
    auto [seq, lcp] = sequenceManager.bestMatchingSequence(tokens);
    if (lcp >= n) {
        debugLine("load: cached " + std::to_string(lcp) + " of " + std::to_string(n));
        sequenceManager.resultCache.prune(tokens);
        return false;
    }
    debugLine("load: " + std::to_string(n) + " tokens, prefix " + std::to_string(lcp));
    currentLoadIsPrefill = true;
    currentLoadIsDecisionSilent = !reportDecision;
    if (TaskBase::isCurrentCancelled()) {
        endLoad(tokens);
        TaskBase::checkCancellation();
    }
    std::tie(seq, lcp) = sequenceManager.bestMatchingSequence(tokens);
    seq = placePrompt(tokens, chunks, seq, lcp, true);

    seq->lastUsedAt = Date::now();
    if (seq->validCount < n) {
        try {
            sequenceManager.decodeActiveSequences({seq}, context, batch, *kvCache, maxBatchSize);
        } catch (...) {
            resetMemory();
            endLoad(tokens);
            throw;
        }
    }
    endLoad(tokens);
    return true;
}

TokenSequencePtr GenerationManager::reloadPrompt(std::span<const std::int32_t> tokens,
                                                 const std::optional<std::vector<PCH>>& chunks) {
    if (tokens.empty()) throw Error(Error::Case::emptyPrompt);
    TaskBase::checkCancellation();
    auto [seq, lcp] = sequenceManager.bestMatchingSequence(tokens);
    return placePrompt(tokens, chunks, seq, lcp, false);
}

void GenerationManager::endLoad(std::span<const std::int32_t> tokens) {
    currentLoadIsPrefill = false;
    currentLoadIsDecisionSilent = false;
    sequenceManager.resultCache.prune(tokens);
}

TokenSequencePtr GenerationManager::placePrompt(std::span<const std::int32_t> tokens,
                                                const std::optional<std::vector<PCH>>& chunks, TokenSequencePtr seq,
                                                int lcp, bool cancellationClears) {
    const int n = static_cast<int>(tokens.size());
    if (!GenerationSettings::chunkRegroupingEnabled().value() || !chunks) return prefixPath(tokens, chunks, seq, lcp);
    if (!seq->chunkLayout || seq->chunkLayout->empty()) {
        reportLoadTelemetry(kNoChunkLayout, 0, 0);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    if (!kvCache->hasMemory() || !kvCache->canShift()) {
        reportLoadTelemetry(kCannotShift, 0, 0);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    if (seq->cachedTokenIDs.empty() || seq->validCount < 1) {
        reportLoadTelemetry(kNoCachedTokens, 0, 0);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    if (n == 1) {
        reportLoadTelemetry(kSingleToken, 0, 0);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    auto planned = planRegroup(tokens, *chunks, *seq, lcp);
    if (!planned) {
        reportLoadTelemetry(kLowGain, 0, 0);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    if (TaskBase::isCurrentCancelled()) {
        debugLine("load: cancelled before regrouping");
        if (cancellationClears) endLoad(tokens);
        TaskBase::checkCancellation();
    }
    return applyRegroup(tokens, chunks, seq, lcp, planned->plan);
}

std::optional<GenerationManager::PlannedRegroup> GenerationManager::planRegroup(std::span<const std::int32_t> tokens,
                                                                                const std::vector<PCH>& chunks,
                                                                                const TokenSequence& seq, int lcp) {
    const int n = static_cast<int>(tokens.size());
    const std::span<const std::int32_t> old = seq.cachedTokenIDs;
    const int oldValid = std::min(seq.validCount, static_cast<int>(old.size()));
    const bool useIndex = GenerationSettings::contentIndexPlanningSetting().value();
    const bool newSession = fieldSessionState.value().isFresh || isFirstGenerationOfFieldSession ||
                            (currentLoadIsPrefill && !currentLoadIsDecisionSilent);
    const int limit = reuseLimit(cursorTextReuseSetting().value(), chunks, n - 1, newSession);

    const auto segments = planChunkRegrouping(chunks, tokens, *seq.chunkLayout, old, oldValid, limit);
    KSP plan = KSP::make(segments, static_cast<int>(old.size()), n);
    if (useIndex) {
        const auto indexSegments = PromptCoordinator::chunkContentIndex(tokens, old, oldValid, n - 1, limit);
        KSP indexPlan = KSP::make(indexSegments, static_cast<int>(old.size()), n);
        if (indexPlan.keptTokens > plan.keptTokens) plan = std::move(indexPlan);
    }
    const int gain = plan.keptTokens - lcp;
    const auto minimum = GenerationSettings::minimumRegroupGainSetting().value();
    debugLine("load: regroup keeps " + std::to_string(plan.keptTokens) + ", gain " + std::to_string(gain));
    if (gain < minimum) return std::nullopt;
    return PlannedRegroup{std::move(plan)};
}

TokenSequencePtr GenerationManager::prefixPath(std::span<const std::int32_t> tokens,
                                               const std::optional<std::vector<PCH>>& chunks, TokenSequencePtr seq,
                                               int lcp) {
    const int n = static_cast<int>(tokens.size());
    int reusable = lcp;
    int extra = 0;
    if (sequenceManager.parkedStore) {
        auto [seeded, length] = seedFromParkedSequence(tokens, seq, lcp);
        seq = std::move(seeded);
        extra = std::max(0, length - lcp);
        reusable = length;
    } else {
        kvCache->seqKeep(seq->sequenceIndex);
        sequenceManager.resetAllSequences(seq.get());
        kvCache->seqRm(seq->sequenceIndex, lcp, -1);
    }
    PromptLoadTelemetry telemetry;
    telemetry.reuseKind = reusable == 0   ? LatencyTelemetry::ReuseKind::coldRebuild
                          : reusable >= n ? LatencyTelemetry::ReuseKind::fullyCached
                                          : LatencyTelemetry::ReuseKind::lcpAppend;
    telemetry.lcpLength = lcp;
    telemetry.promptTokens = n;
    telemetry.parkedSeedExtraTokens = extra;
    lastPromptLoadTelemetry = telemetry;
    seq->reset(promptString(tokens));
    seq->validCount = std::min(reusable, n);
    seq->chunkLayout = chunks;
    return seq;
}

TokenSequencePtr GenerationManager::applyRegroup(std::span<const std::int32_t> tokens,
                                                 const std::optional<std::vector<PCH>>& chunks, TokenSequencePtr seq,
                                                 int lcp, const KSP& plan) {
    const int n = static_cast<int>(tokens.size());
    const std::int32_t id = seq->sequenceIndex;
    kvCache->seqKeep(id);
    sequenceManager.resetAllSequences(seq.get());
    if (sequenceManager.parkedStore) sequenceManager.clearParkedStore();
    for (const auto& range : plan.cellsToClear) kvCache->seqRm(id, range.lowerBound, range.upperBound);
    for (const auto& move : plan.moves) kvCache->seqAdd(id, move.srcStart, move.srcStart + move.len, move.delta);

    int batches = 0;
    int decoded = 0;
    bool failed = false;
    for (std::size_t h = 0; h < plan.holes.size() && !failed; ++h) {
        const TokenRange hole = plan.holes[h];
        failed = !decodeHole(tokens, hole, id, hole.upperBound < n, batches, decoded);
    }
    if (failed) {
        resetMemory();
        reportLoadTelemetry(kDecodeFailure, 0, 0);
        const auto& first = sequenceManager.allSequences.front();
        PromptLoadTelemetry telemetry;
        telemetry.reuseKind = LatencyTelemetry::ReuseKind::coldRebuild;
        telemetry.lcpLength = lcp;
        telemetry.promptTokens = n;
        lastPromptLoadTelemetry = telemetry;
        first->reset(promptString(tokens));
        first->validCount = 0;
        first->chunkLayout = chunks;
        return first;
    }
    seq->reset(promptString(tokens));
    seq->validCount = n;
    seq->chunkLayout = chunks;
    PromptLoadTelemetry telemetry;
    telemetry.reuseKind = LatencyTelemetry::ReuseKind::regrouped;
    telemetry.lcpLength = lcp;
    telemetry.promptTokens = n;
    telemetry.holeDecodedTokens = decoded;
    telemetry.holeDecodeBatches = batches;
    lastPromptLoadTelemetry = telemetry;
    reportLoadTelemetry(kRegrouped, static_cast<int>(plan.holes.size()), plan.keptTokens);
    debugLine("load: regrouped, " + std::to_string(plan.holes.size()) + " holes, " + std::to_string(decoded) +
              " decoded");
    return seq;
}

bool GenerationManager::decodeHole(std::span<const std::int32_t> tokens, TokenRange hole, std::int32_t seq,
                                   bool hasCellsAbove, int& batches, int& decodedTokens) {
    if (hole.isEmpty()) return true;
    // Every other live sequence is empty after the keep, so any of them can stand in.
    const std::int32_t on = hasCellsAbove ? (seq == 0 ? 1 : 0) : seq;
    if (hasCellsAbove) kvCache->seqCp(seq, on, 0, hole.lowerBound);
    bool ok = true;
    for (int start = hole.lowerBound; start < hole.upperBound && ok;) {
        const int end = std::min(hole.upperBound, start + maxBatchSize);
        batch.n_tokens = 0;
        for (int p = start; p < end; ++p)
            appendToBatch(batch, maxBatchSize, tokens[static_cast<std::size_t>(p)], p, on, false);
        ok = kvCache->decode(batch) == 0;
        batch.n_tokens = 0;
        if (ok) {
            batches += 1;
            decodedTokens += end - start;
        }
        start = end;
    }
    if (hasCellsAbove) {
        if (ok) kvCache->seqCp(on, seq, hole.lowerBound, hole.upperBound);
        kvCache->seqRm(on, 0, -1);
    }
    return ok;
}

}  // namespace quillet
