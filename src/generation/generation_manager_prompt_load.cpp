// Prompt loading: the plain common-prefix path, or a regrouping of the cached cells when the
// prompt's chunks moved, with the holes decoded in place.
#include <algorithm>
#include <cassert>

#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/generation_signposts.h"
#include "diagnostics/signposts/signpost_events.h"
#include "generation/batch_fill.h"
#include "generation/generation_manager.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "preferences/preference_observer.h"
#include "prompt/caret_dependent_reuse_policy.h"
#include "prompt/prompt_coordinator.h"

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

// Only the ids are filled in: bytes stay empty and both optional fields unset. sampleSequence
// reads bytes from the prompt's end onward, so the blanks are never taken for completion text.
TZS promptString(std::span<const std::int32_t> tokens) {
    TZS s;
    s.tokens.reserve(tokens.size());
    for (const auto t : tokens) s.tokens.push_back(TWP{t, {}, std::nullopt, std::nullopt});
    return s;
}

// Callers build the text before the setting is read, so a costly message is paid for even when the
// debug log is off.
void debugLine(const std::string& text) {
    if (GenerationSettings::generationDebugLogSetting().value()) Log::log(LogLevel::debug, text);
}

double msSince(double absoluteStart) { return (CFAbsoluteTimeGetCurrent() - absoluteStart) * 1000; }

int totalLength(const std::vector<TokenRange>& ranges) {
    int total = 0;
    for (const auto& r : ranges) total += r.count();
    return total;
}

// The regroup decision as the signposts and the timeline record it: counts only. indexSegments
// is -1 when the content index did not plan.
std::string decisionLine(bool accepted, const KSP& plan, int gain, int lcp, std::size_t chunkSegments,
                         long indexSegments, bool indexPlan, double startTime) {
    std::string text = accepted ? "promptLoad regroup accepted" : "promptLoad regroup declined";
    text += " kept " + std::to_string(plan.keptTokens) + " gain " + std::to_string(gain) + " lcp " +
            std::to_string(lcp) + " chunkSegments " + std::to_string(chunkSegments) + " indexSegments " +
            std::to_string(indexSegments) + (indexPlan ? " plan index" : " plan chunks") + " clears " +
            std::to_string(plan.cellsToClear.size()) + " moves " + std::to_string(plan.moves.size()) + " holes " +
            std::to_string(plan.holes.size());
    if (accepted) text += " holeTokens " + std::to_string(totalLength(plan.holes));
    text += " ms " + std::to_string(msSince(startTime));
    text += TaskBase::isCurrentCancelled() ? " cancelled 1" : " cancelled 0";
    return text;
}

// The segments' parts whose targets lie at or past `start`.
std::vector<KSU> segmentsFrom(const std::vector<KSU>& segments, int start) {
    // With start 10, a segment of source 50, target 6 and length 8 is cut by 4 and becomes source
    // 54, target 10, length 4. Source and target move together, so the tokens stay paired. A
    // segment that ends at or before start is dropped whole.
    std::vector<KSU> kept;
    kept.reserve(segments.size());
    for (KSU s : segments) {
        const int cut = std::max(0, start - s.tgtStart);
        if (cut >= s.len) continue;
        s.srcStart += cut;
        s.tgtStart += cut;
        s.len -= cut;
        kept.push_back(s);
    }
    return kept;
}

// The plan of the segments past `seed`, with positions [0, seed) counted as kept: they come
// from elsewhere, so they are neither a hole nor a target.
KSP planAfterSeed(const std::vector<KSU>& segments, int seed, int cachedCount, int newCount) {
    // KSP::make knows nothing of the seed and sees the positions below it as uncovered, so its
    // holes are trimmed here. With seed 10 a hole [0, 10) disappears and [6, 14) becomes [10, 14).
    // Without this, applyRegroup would decode positions that it also copies from the regroup
    // prefix.
    KSP plan = KSP::make(segmentsFrom(segments, seed), cachedCount, newCount);
    std::vector<TokenRange> holes;
    holes.reserve(plan.holes.size());
    for (TokenRange hole : plan.holes) {
        if (hole.upperBound <= seed) continue;
        hole.lowerBound = std::max(hole.lowerBound, seed);
        holes.push_back(hole);
    }
    plan.holes = std::move(holes);
    plan.keptTokens += seed;
    return plan;
}

}  // namespace

// Passed from planRegroup to applyRegroup, and made only for a plan that reached the minimum gain.
struct GenerationManager::PlannedRegroup {
    KSP plan;
    // Leading positions copied from the regroup prefix; the plan keeps nothing below them.
    int seedLength = 0;
};

// Returns true only after a prompt was placed and any missing part decoded. An empty prompt and
// one that is already fully cached both return false. A decode error is rethrown after the memory
// has been reset.
bool GenerationManager::loadPrompt(std::span<const std::int32_t> tokens, const std::optional<std::vector<PCH>>& chunks,
                                   bool reportDecision) {
    const int n = static_cast<int>(tokens.size());
    if (n == 0) return false;
    const double startTime = CFAbsoluteTimeGetCurrent();
    auto [seq, lcp] = sequenceManager.bestMatchingSequence(tokens);
    Signposts::promptLoadStep1(tokens, lcp, *seq, kvCache->cellCounts());
    // The cache already covers the whole prompt, so only the result cache is pruned. The load
    // flags are not set yet, which is why this exit does without endLoad.
    if (lcp >= n) {
        debugLine("load: cached " + std::to_string(lcp) + " of " + std::to_string(n));
        sequenceManager.resultCache.prune(tokens);
        return false;
    }
    debugLine("load: " + std::to_string(n) + " tokens, prefix " + std::to_string(lcp));
    // Set before the placement because planRegroup reads both flags to decide whether the load
    // counts as a new session. The exits below clear them again through endLoad.
    currentLoadIsPrefill = true;
    currentLoadIsDecisionSilent = !reportDecision;
    if (TaskBase::isCurrentCancelled()) {
        endLoad(tokens);
        TaskBase::checkCancellation();
    }
    std::tie(seq, lcp) = sequenceManager.bestMatchingSequence(tokens);
    debugLine("load: best sequence holds " + std::to_string(seq->cachedTokenIDs.size()) + ", prefix " +
              std::to_string(lcp) + " of " + std::to_string(n));
    Signposts::promptLoadStep3(tokens, lcp, *seq, kvCache->cellCounts());
    // Use the returned sequence from here on, not seq: placement may switch to one seeded from the
    // parked store, or to the first sequence after a failed regroup.
    TokenSequencePtr target = placePrompt(tokens, chunks, seq, lcp, true, startTime);

    target->lastUsedAt = Date::now();
    // A completed regroup arrives with validCount equal to n and skips this decode. The prefix
    // path leaves the tokens from validCount on, and a failed regroup leaves the whole prompt.
    if (target->validCount < n) {
        Signposts::promptLoadStep10(tokens, *target);
        try {
            sequenceManager.decodeActiveSequences({target}, context, batch, *kvCache, maxBatchSize);
        } catch (...) {
            // A failed decode gives no assurance of which cells were written, so the memory is
            // reset rather than kept for later matching. The flags are cleared before the error
            // goes on to the caller.
            resetMemory();
            endLoad(tokens);
            throw;
        }
        const int valid = target->validCount;
        Signposts::event([&] {
            return "promptLoad decoded ms " + std::to_string(msSince(startTime)) + " tokens " + std::to_string(n) +
                   " valid " + std::to_string(valid);
        });
    }
    endLoad(tokens);
    return true;
}

// Places the prompt but does not decode what the prefix path leaves over, so the caller must look
// at validCount on the result. The prefill flags and the result cache are left alone, also on
// cancellation, which is why it passes false for cancellationClears.
TokenSequencePtr GenerationManager::reloadPrompt(std::span<const std::int32_t> tokens,
                                                 const std::optional<std::vector<PCH>>& chunks) {
    if (tokens.empty()) throw Error(Error::Case::emptyPrompt);
    TaskBase::checkCancellation();
    const double startTime = CFAbsoluteTimeGetCurrent();
    auto [seq, lcp] = sequenceManager.bestMatchingSequence(tokens);
    debugLine("reload: " + std::to_string(tokens.size()) + " tokens, prefix " + std::to_string(lcp));
    Signposts::promptLoadStep3(tokens, lcp, *seq, kvCache->cellCounts());
    return placePrompt(tokens, chunks, seq, lcp, false, startTime);
}

// Ends what loadPrompt began: a flag left set would make planRegroup treat a later reload as a
// prefill.
void GenerationManager::endLoad(std::span<const std::int32_t> tokens) {
    currentLoadIsPrefill = false;
    currentLoadIsDecisionSilent = false;
    sequenceManager.resultCache.prune(tokens);
}

// Runs through the conditions a regroup needs and falls back to prefixPath at the first one that
// fails. The order matters to the telemetry, since only the first failing condition is reported; a
// disabled setting or absent chunks report no label. Past the last check the choice is final and
// applyRegroup changes the cache.
TokenSequencePtr GenerationManager::placePrompt(std::span<const std::int32_t> tokens,
                                                const std::optional<std::vector<PCH>>& chunks, TokenSequencePtr seq,
                                                int lcp, bool cancellationClears, double startTime) {
    const int n = static_cast<int>(tokens.size());
    if (!GenerationSettings::chunkRegroupingEnabled().value()) {
        Signposts::promptLoadStep5("");
        return prefixPath(tokens, chunks, seq, lcp);
    }
    if (!chunks) {
        Signposts::promptLoadStep6(*seq, startTime);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    if (!seq->chunkLayout || seq->chunkLayout->empty()) {
        Signposts::promptLoadStep6(*seq, startTime);
        reportLoadTelemetry(kNoChunkLayout, 0, 0);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    // A regroup moves kept cells to new positions through seqAdd, so a cache that cannot shift has
    // to take the prefix path.
    if (!kvCache->hasMemory() || !kvCache->canShift()) {
        Signposts::promptLoadStep7(startTime);
        reportLoadTelemetry(kCannotShift, 0, 0);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    if (seq->cachedTokenIDs.empty() || seq->validCount < 1) {
        debugLine("load: the best sequence has no cached tokens");
        Signposts::promptLoadStep8(tokens, *seq, startTime);
        reportLoadTelemetry(kNoCachedTokens, 0, 0);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    // Planning offers at most n - 1 tokens for reuse, which is zero here, so there is nothing to
    // regroup.
    if (n == 1) {
        Signposts::promptLoadStep4(tokens, startTime);
        reportLoadTelemetry(kSingleToken, 0, 0);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    auto planned = planRegroup(tokens, *chunks, *seq, lcp, startTime);
    if (!planned) {
        reportLoadTelemetry(kLowGain, 0, 0);
        return prefixPath(tokens, chunks, seq, lcp);
    }
    // The last point where a cancellation can stop the load with the cells untouched, since
    // planning only reads them. applyRegroup merely notes a later one and finishes.
    if (TaskBase::isCurrentCancelled()) {
        debugLine("load: cancelled before regrouping");
        Signposts::event([&] { return "promptLoad regroup cancelled ms " + std::to_string(msSince(startTime)); });
        if (cancellationClears) endLoad(tokens);
        TaskBase::checkCancellation();
    }
    return applyRegroup(tokens, chunks, seq, lcp, *planned, startTime);
}

// Compares up to four plans by the tokens they keep: chunk based, index based, and both again on
// top of the regroup prefix. The winner must beat the plain prefix by the configured minimum,
// otherwise nullopt sends the caller to prefixPath. The cache is not changed here.
std::optional<GenerationManager::PlannedRegroup> GenerationManager::planRegroup(std::span<const std::int32_t> tokens,
                                                                                const std::vector<PCH>& chunks,
                                                                                const TokenSequence& seq, int lcp,
                                                                                double startTime) {
    const int n = static_cast<int>(tokens.size());
    const std::span<const std::int32_t> old = seq.cachedTokenIDs;
    // Tokens listed past validCount have no usable cells, so they must not serve as a source.
    const int oldValid = std::min(seq.validCount, static_cast<int>(old.size()));
    const bool useIndex = GenerationSettings::contentIndexPlanningSetting().value();
    // A prefill counts as a new session only when its decision is reported; a silent one depends
    // on the two field conditions alone. The result feeds reuseLimit, and so bounds both planners.
    const bool newSession = fieldSessionState.value().isFresh || isFirstGenerationOfFieldSession ||
                            (currentLoadIsPrefill && !currentLoadIsDecisionSilent);
    const int limit = reuseLimit(cursorTextReuseSetting().value(), chunks, n - 1, newSession);

    std::optional<std::vector<KSU>> indexSegments;
    if (useIndex) {
        indexSegments = PromptCoordinator::chunkContentIndex(tokens, old, oldValid, n - 1, limit);
        if (GenerationSettings::segmentPlanLoggingSetting().value() && Signposts::isActive()) {
            std::vector<std::string> lines;
            lines.reserve(indexSegments->size());
            for (const KSU& s : *indexSegments) {
                lines.push_back("segment source " + std::to_string(s.srcStart) + " length " + std::to_string(s.len) +
                                " target " + std::to_string(s.tgtStart));
                Log::log(LogLevel::debug, lines.back());
            }
            Signposts::promptLoadStep9(lines);
        }
    }
    const auto segments = planChunkRegrouping(chunks, tokens, *seq.chunkLayout, old, oldValid, limit);
    KSP plan = KSP::make(segments, static_cast<int>(old.size()), n);
    bool indexPlanChosen = false;
    if (indexSegments) {
        KSP indexPlan = KSP::make(*indexSegments, static_cast<int>(old.size()), n);
        // Ties go to the chunk plan.
        if (indexPlan.keptTokens > plan.keptTokens) {
            plan = std::move(indexPlan);
            indexPlanChosen = true;
        }
    }
    // Positions [0, seed) copied from the regroup prefix, the rest planned as before, when that
    // keeps more and moves none of the entry's cells.
    int seedLength = 0;
    const int seed = regroupPrefixLength(tokens);
    // The entry is of use only when it matches more of the prompt than the sequence itself does,
    // and when its cells and the prompt fit together.
    if (seed > lcp && regroupPrefixFits(n, seed)) {
        const int cached = static_cast<int>(old.size());
        KSP seeded = planAfterSeed(segments, seed, cached, n);
        if (indexSegments) {
            KSP indexSeeded = planAfterSeed(*indexSegments, seed, cached, n);
            if (indexSeeded.keptTokens > seeded.keptTokens) seeded = std::move(indexSeeded);
        }
        // With a seed of 200 and 150 tokens kept past it, the seeded plan counts 350 and replaces
        // one that keeps 300; a tie leaves the unseeded plan in place. Moves that touch cells
        // shared with the entry rule it out, because the shift would displace the very cells to be
        // copied.
        if (seeded.keptTokens > plan.keptTokens && !movesShiftRegroupPrefix(seeded, seq.sequenceIndex)) {
            plan = std::move(seeded);
            seedLength = seed;
        }
    }
    // Measured against what the prefix path would reuse from this sequence: 420 kept with a prefix
    // of 300 is a gain of 120. It can be negative, when the plan keeps less than the common
    // prefix.
    const int gain = plan.keptTokens - lcp;
    const auto minimum = GenerationSettings::minimumRegroupGainSetting().value();
    debugLine("load: regroup keeps " + std::to_string(plan.keptTokens) + ", gain " + std::to_string(gain));
    const bool accepted = gain >= minimum;
    const long indexCount = indexSegments ? static_cast<long>(indexSegments->size()) : -1;
    Signposts::event([&] {
        return decisionLine(accepted, plan, gain, lcp, segments.size(), indexCount, indexPlanChosen, startTime);
    });
    if (accepted && seedLength > 0) {
        Signposts::event([&] { return "promptLoad regroup seeds " + std::to_string(seedLength) + " from its prefix"; });
    }
    if (!accepted) return std::nullopt;
    return PlannedRegroup{std::move(plan), seedLength};
}

// Reuses one unbroken run from position 0 and leaves the rest to be decoded. The run comes from
// the parked store when there is one; otherwise it is the longer of the sequence's own prefix and
// the regroup prefix, provided the latter fits. The sequence then holds the new prompt, with
// validCount marking the end of the run.
TokenSequencePtr GenerationManager::prefixPath(std::span<const std::int32_t> tokens,
                                               const std::optional<std::vector<PCH>>& chunks, TokenSequencePtr seq,
                                               int lcp) {
    const int n = static_cast<int>(tokens.size());
    int reusable = lcp;
    int extra = 0;
    if (sequenceManager.parkedStore) {
        // Cells the entry shares with the reused prefix take no extra room, so they are subtracted
        // before asking whether the entry can stay beside the prompt.
        if (regroupPrefix) {
            const auto shared =
                kvCache->memory().ledger().countSharedCells(seq->sequenceIndex, 0, lcp, regroupPrefix->seqId);
            if (!regroupPrefixFits(n, static_cast<int>(shared))) dropRegroupPrefix();
        }
        // The seeding may hand back another sequence, so seq is replaced along with the reusable
        // length. Tokens beyond lcp are reported as the extra.
        auto [seeded, length] = seedFromParkedSequence(tokens, seq, lcp);
        seq = std::move(seeded);
        extra = std::max(0, length - lcp);
        reusable = length;
    } else {
        const std::int32_t id = seq->sequenceIndex;
        const int seed = regroupPrefixLength(tokens);
        if (seed > lcp && regroupPrefixFits(n, seed)) {
            // The sequence is emptied before the copy, or it would hold both its old cells and the
            // entry's for the same positions. With lcp 120 and seed 500, extra is 380 and decoding
            // resumes at 500.
            keepOnlyWithRegroupPrefix(id);
            sequenceManager.resetAllSequences(seq.get());
            kvCache->seqRm(id, 0, -1);
            kvCache->seqCp(regroupPrefix->seqId, id, 0, seed);
            extra = seed - lcp;
            reusable = seed;
            Signposts::event([&] { return "promptLoad seeded " + std::to_string(seed) + " from the regroup prefix"; });
        } else {
            // Decided before the keep below, which clears the other sequences differently
            // depending on whether an entry still exists.
            if (regroupPrefix) {
                const auto shared = kvCache->memory().ledger().countSharedCells(id, 0, lcp, regroupPrefix->seqId);
                if (!regroupPrefixFits(n, static_cast<int>(shared))) dropRegroupPrefix();
            }
            keepOnlyWithRegroupPrefix(id);
            sequenceManager.resetAllSequences(seq.get());
            // Cells from lcp on belong to the old prompt's tokens; left in place they would
            // collide with the new tokens decoded at those positions.
            kvCache->seqRm(id, lcp, -1);
        }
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
    // This is where loadPrompt's decode picks up, so it must not exceed the cells really present,
    // nor the prompt's length.
    seq->validCount = std::min(reusable, n);
    seq->chunkLayout = chunks;
    return seq;
}

// Changes the cache to match the plan: other holders go first, then cells are cleared, moved,
// seeded, and the holes decoded. On success the returned sequence is valid to its end. On failure
// the memory is reset and the first sequence comes back with nothing valid, so the whole prompt is
// still to be decoded.
TokenSequencePtr GenerationManager::applyRegroup(std::span<const std::int32_t> tokens,
                                                 const std::optional<std::vector<PCH>>& chunks, TokenSequencePtr seq,
                                                 int lcp, const PlannedRegroup& planned, double startTime) {
    const int n = static_cast<int>(tokens.size());
    const std::int32_t id = seq->sequenceIndex;
    const KSP& plan = planned.plan;
    const int seed = planned.seedLength;
    // A shift moves a cell for every sequence sharing it: the entry goes unless the plan leaves
    // its cells where they are (a seeded plan was chosen so).
    if (regroupPrefix && seed == 0 && (!regroupPrefixFits(n, 0) || movesShiftRegroupPrefix(plan, id))) {
        dropRegroupPrefix();
    }
    // The parked store goes whole: its cells may be shifted.
    keepOnlyWithRegroupPrefix(id);
    sequenceManager.resetAllSequences(seq.get());
    std::int64_t dropped = 0;
    if (sequenceManager.parkedStore) dropped = static_cast<std::int64_t>(sequenceManager.clearParkedStore());
    Signposts::promptLoadStep11(dropped);
    // A seeded plan keeps the entry it seeds from.
    if (seed == 0) parkRegroupPrefix(*seq, plan);
    // Clearing comes before moving so that the targets are free. For example, cells [130, 200)
    // with delta -30 land on [100, 170), and stale cells in [100, 130) would otherwise share those
    // positions.
    for (const auto& range : plan.cellsToClear) kvCache->seqRm(id, range.lowerBound, range.upperBound);
    for (const auto& move : plan.moves) kvCache->seqAdd(id, move.srcStart, move.srcStart + move.len, move.delta);
    // Copied after the clears and moves, which act on the sequence by position and could remove or
    // shift the seeded cells again.
    if (seed > 0) kvCache->seqCp(regroupPrefix->seqId, id, 0, seed);

    std::int64_t batches = 0;
    std::int64_t decoded = 0;
    double decodeSeconds = 0;
    bool cancellationNoted = false;
    bool failed = false;
    // Stops at the first hole that fails, as the whole cache is then rebuilt anyway.
    for (std::size_t h = 0; h < plan.holes.size() && !failed; ++h) {
        // The cache is already changed: a cancellation is only noted, the load completes.
        if (!cancellationNoted && TaskBase::isCurrentCancelled()) {
            cancellationNoted = true;
            const std::size_t left = plan.holes.size() - h;
            Signposts::event([&] {
                return "promptLoad cancelled while decoding holes batches " + std::to_string(batches) + " tokens " +
                       std::to_string(decoded) + " holesLeft " + std::to_string(left) + " decodeMs " +
                       std::to_string(decodeSeconds * 1000) + " ms " + std::to_string(msSince(startTime));
            });
        }
        const TokenRange hole = plan.holes[h];
        failed = !decodeHole(tokens, hole, id, hole.upperBound < n, batches, decoded, decodeSeconds);
        if (failed) Signposts::promptLoadStep12(batches, decoded, hole.count(), decodeSeconds, startTime);
    }
    // The old layout is already gone, so falling back to prefixPath with the earlier lcp would
    // count on cells that may have been cleared or moved. Starting from empty memory is the only
    // state known here.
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
    // Kept, seeded and decoded positions together cover the whole prompt, so loadPrompt finds
    // nothing left to decode.
    seq->validCount = n;
    seq->chunkLayout = chunks;
    if (regroupPrefix) {
        // Now exact: the entry's cells the prompt does not share must fit beside it.
        const auto shared = kvCache->memory().ledger().countSharedCells(regroupPrefix->seqId, 0, -1, id);
        if (!regroupPrefixFits(n, static_cast<int>(shared))) dropRegroupPrefix();
    }
    PromptLoadTelemetry telemetry;
    telemetry.reuseKind = LatencyTelemetry::ReuseKind::regrouped;
    telemetry.lcpLength = lcp;
    telemetry.promptTokens = n;
    telemetry.holeDecodedTokens = static_cast<int>(decoded);
    telemetry.holeDecodeBatches = static_cast<int>(batches);
    lastPromptLoadTelemetry = telemetry;
    reportLoadTelemetry(kRegrouped, static_cast<int>(plan.holes.size()), plan.keptTokens);
    debugLine("load: regrouped, " + std::to_string(plan.holes.size()) + " holes, " + std::to_string(decoded) +
              " decoded");
    return seq;
}

// Fills one gap in the cached positions, in batches of at most maxBatchSize. llama.cpp expects new
// tokens to continue from a sequence's last position, which cells above the gap would prevent.
// Such a hole is therefore decoded on another sequence that holds only the cells below it, and the
// result is copied back. Returns false when a batch fails.
bool GenerationManager::decodeHole(std::span<const std::int32_t> tokens, TokenRange hole, std::int32_t seq,
                                   bool hasCellsAbove, std::int64_t& batches, std::int64_t& decodedTokens,
                                   double& decodeSeconds) {
    if (hole.isEmpty()) return true;
    // Every other live sequence is empty after the keep, so any of them can stand in.
    const std::int32_t on = hasCellsAbove ? (seq == 0 ? 1 : 0) : seq;
    if (hasCellsAbove) kvCache->seqCp(seq, on, 0, hole.lowerBound);
    bool ok = true;
    // A hole [100, 1300) with a batch size of 512 is decoded as [100, 612), [612, 1124) and [1124,
    // 1300).
    for (int start = hole.lowerBound; start < hole.upperBound && ok;) {
        const int end = std::min(hole.upperBound, start + maxBatchSize);
        batch.n_tokens = 0;
        for (int p = start; p < end; ++p)
            appendToBatch(batch, maxBatchSize, tokens[static_cast<std::size_t>(p)], p, on, false);
        const double decodeStart = CFAbsoluteTimeGetCurrent();
        // Every nonzero result counts as failure, warnings included. The time is added either way,
        // but the batch and token counts grow only on success.
        ok = kvCache->decode(batch) == 0;
        decodeSeconds += CFAbsoluteTimeGetCurrent() - decodeStart;
        // The batch is a member shared with other decoding, so it is emptied even after a failure.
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

// Zero means there is no entry or its first token differs. A match may cover just part of the
// entry.
int GenerationManager::regroupPrefixLength(std::span<const std::int32_t> tokens) const {
    if (!regroupPrefix) return 0;
    return commonPrefixLength(regroupPrefix->tokens, tokens);
}

// Adds the entry's unshared cells to the prompt's length: an entry of 600 with 200 shared beside a
// prompt of 3000 needs 3400. Without a known ledger the answer is no, which makes the callers give
// up the entry or refuse to seed from it.
bool GenerationManager::regroupPrefixFits(int n, int shared) const {
    if (!regroupPrefix || !kvCache->memory().ledger().isKnown()) return false;
    const auto own = static_cast<std::int64_t>(regroupPrefix->tokens.size());
    return own - shared + n <= maxPromptTokens;
}

// An unknown ledger counts as a shift, so the entry is not relied on when sharing cannot be
// checked.
bool GenerationManager::movesShiftRegroupPrefix(const KSP& plan, std::int32_t seq) const {
    if (!regroupPrefix) return false;
    const CellLedger& ledger = kvCache->memory().ledger();
    if (!ledger.isKnown()) return true;
    return std::any_of(plan.moves.begin(), plan.moves.end(), [&](const KSP::RL& move) {
        return ledger.countSharedCells(seq, move.srcStart, move.srcStart + move.len, regroupPrefix->seqId) > 0;
    });
}

// The cells go first, since the id needed to remove them is stored in the entry. Does nothing
// without an entry, so callers need not check.
void GenerationManager::dropRegroupPrefix() {
    if (!regroupPrefix) return;
    kvCache->seqRm(regroupPrefix->seqId, 0, -1);
    regroupPrefix.reset();
}

// seqKeep would empty the regroup prefix's sequence too. While an entry exists, the others are
// therefore removed one by one, live sequences first and then the parked ones.
void GenerationManager::keepOnlyWithRegroupPrefix(std::int32_t seq) {
    if (!regroupPrefix) {
        kvCache->seqKeep(seq);
        return;
    }
    for (const auto& s : sequenceManager.allSequences)
        if (s->sequenceIndex != seq) kvCache->seqRm(s->sequenceIndex, 0, -1);
    if (sequenceManager.parkedStore) {
        for (const auto& entry : sequenceManager.parkedStore->entries) kvCache->seqRm(entry.seqId, 0, -1);
    }
}

// Saves the start of the old cells that the regroup is about to drop, so a later prompt can be
// seeded from it. It must run before the clears and moves, while those cells still sit at their
// old positions.
void GenerationManager::parkRegroupPrefix(const TokenSequence& cached, const KSP& plan) {
    if (!regroupPrefixSequenceId) return;
    int length = std::min(cached.validCount, static_cast<int>(cached.cachedTokenIDs.size()));
    // The entry shares its cells with the sequence, so it has to end before the first moved one.
    // With 900 valid tokens and moves from 400 and 700, the length is 400.
    for (const auto& move : plan.moves) length = std::min(length, move.srcStart);
    // Worth an entry only when the regroup drops some of those cells and the entry there is
    // holds less.
    constexpr int kMinimumLength = 16;
    if (length < kMinimumLength) return;
    // If nothing below length is cleared, the sequence itself still holds these cells after the
    // regroup and an entry would add nothing.
    const bool dropsSome = std::any_of(plan.cellsToClear.begin(), plan.cellsToClear.end(),
                                       [&](const TokenRange& r) { return r.lowerBound < length; });
    if (!dropsSome) return;
    if (regroupPrefix && static_cast<int>(regroupPrefix->tokens.size()) >= length) return;
    // The new entry uses the same reserved sequence id, so the old cells have to leave before the
    // copy or both would lie in it.
    dropRegroupPrefix();
    const std::int32_t id = *regroupPrefixSequenceId;
    // From here the clear on the old sequence only ends that sequence's hold on these cells; the
    // entry keeps them alive.
    kvCache->seqCp(cached.sequenceIndex, id, 0, length);
    regroupPrefix = RegroupPrefix{
        id, std::vector<std::int32_t>(cached.cachedTokenIDs.begin(), cached.cachedTokenIDs.begin() + length)};
    Signposts::event([&] { return "promptLoad regroup prefix parked " + std::to_string(length); });
}

}  // namespace quillet
