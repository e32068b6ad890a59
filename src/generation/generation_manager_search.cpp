// The multi-sequence search: one batched decode of every live sequence per step, parallel
// sampling, pruning by total log-probability and forks into free sequences; a prefix phase
// while the typed prefix or a constraint binds, then a completion phase.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/generation_signposts.h"
#include "diagnostics/signposts/signpost_events.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "foundation/text/unicode.h"
#include "generation/constraints/trie_matcher.h"
#include "generation/generation_manager.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/concurrent_perform.h"
#include "platform/concurrency/task.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

// Stands in for a missing threshold when fewer scores than the width exist. The cuts drop totals
// below the threshold, so only a total under -1e9 would be cut, and in practice everything stays.
constexpr double kNoThreshold = -1e9;
// How far above its sequence's score a candidate may land: a log-probability is at most 0, up to
// the rounding of a probability computed in single precision.
constexpr double kLogprobSlack = 1e-3;
// How far below the best sequence a sequence of a wide step may lie and still be decoded at
// once: further down its candidates rarely reach the step's width, and waiting for the others'
// candidates costs a second decode only when one does.
constexpr double kLeadingScoreGap = 4.0;

// Highest total first. The sort is stable, so equal scores keep their earlier order; callers rely
// on this when they resize the sorted list, because which of two tied items survives must not vary
// from run to run.
template <class T>
void sortByScore(std::vector<T>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const T& a, const T& b) { return a.totalLogprob > b.totalLogprob; });
}

// The w-th highest of the scores, when there are at least w.
std::optional<double> nthHighest(std::vector<double> scores, int w) {
    // An empty result means that no bound exists yet, and callers then cut nothing. Equal scores
    // count separately: for -1, -1, -2 and a w of 2 the answer is -1.
    if (w < 1 || static_cast<int>(scores.size()) < w) return std::nullopt;
    // The scores were taken by value, so sorting here leaves the caller's list in its order.
    std::sort(scores.begin(), scores.end(), std::greater<>());
    return scores[static_cast<std::size_t>(w - 1)];
}

// Joins the bytes of the tokens after the prompt. Token boundaries vanish, so the result can be
// compared with typed text however it was split, and it still contains the bytes that cover a
// required prefix.
Bytes generatedBytes(const TokenSequence& sequence, int promptCount) {
    Bytes bytes;
    const auto& tokens = sequence.tokenizedString.tokens;
    for (std::size_t i = static_cast<std::size_t>(promptCount); i < tokens.size(); ++i)
        bytes.insert(bytes.end(), tokens[i].bytes.begin(), tokens[i].bytes.end());
    return bytes;
}

// True when one byte string is a prefix of the other: "hel" agrees with "hello" in either order,
// "help" does not. An empty string agrees with everything, so a sequence that has produced nothing
// yet counts as matching.
bool agrees(const Bytes& a, const Bytes& b) {
    // Only the common length is compared; without the minimum, std::equal would read past the end
    // of the shorter string.
    const std::size_t n = std::min(a.size(), b.size());
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

// Moves a constraint past the given bytes. Null comes back both for a missing constraint and for a
// match that leaves no remaining matcher, and the search treats a sequence with a null constraint
// as unconstrained from then on.
TMPtr advanced(const TMPtr& constraint, std::span<const std::uint8_t> bytes) {
    if (!constraint) return nullptr;
    const MR result = constraint->matching(bytes);
    if (const auto* remaining = result.asRemainingMatcher()) return remaining->matcher;
    return nullptr;
}

// The setting is read on every call, so logging can be switched while a search runs. The caller
// has already built the text by then, whether or not it is logged.
void debugLine(const std::string& text) {
    if (GenerationSettings::generationDebugLogSetting().value()) Log::log(LogLevel::debug, text);
}

// Ends the search's interval on every way out.
struct IntervalScope {
    // The destructor ends this interval, so a copy of the scope would end it a second time; keep
    // one local per search.
    Signposts::Interval interval;
    ~IntervalScope() { Signposts::endInterval(interval); }
};

// The result cache's hit depths in the form the statistics event reads.
struct HitDepths {
    int hitDepthMax = 0;
    std::array<int, SC::kHitDepthBucketCount> hitDepthBuckets{};
};

// Positive when the second date is the later one. The search adds these up for its decode and
// sampling times and converts to milliseconds only when it reports them.
double secondsBetween(const Date& from, const Date& to) {
    return to.timeIntervalSince1970 - from.timeIntervalSince1970;
}

}  // namespace

// Summarises one step for the signposts. It runs before the advance methods, which move from, cut
// and reorder the candidates, so the counts show what sampling produced and not what survived.
void GenerationManager::noteStepCandidates(const std::vector<SequenceCandidate>& candidates, bool completionPhase,
                                           int step) const {
    // Counts and scores only: the candidates' texts are what the user would be offered.
    Signposts::event([&] {
        // A set, so several candidates from one sequence count once: candidates from sequences 2,
        // 2 and 7 give 2 parents.
        std::set<std::int32_t> parents;
        int stopping = 0;
        // The infinities are neutral starting values for max and min. They would be printed for a
        // step without candidates, which is why the scores are added to the text only when there
        // are some.
        double best = -std::numeric_limits<double>::infinity();
        double worst = std::numeric_limits<double>::infinity();
        for (const auto& c : candidates) {
            parents.insert(c.sequence->sequenceIndex);
            if (c.shouldStop) ++stopping;
            best = std::max(best, c.totalLogprob);
            worst = std::min(worst, c.totalLogprob);
        }
        std::string text = "search step " + std::to_string(step) + (completionPhase ? " completion" : " prefix") +
                           " candidates " + std::to_string(candidates.size()) + " stopping " +
                           std::to_string(stopping) + " parents " + std::to_string(parents.size());
        if (!candidates.empty()) text += " best " + std::to_string(best) + " worst " + std::to_string(worst);
        return text;
    });
}

// Reports cache and memory figures for one search. The counters and hit depths are reset at the
// start of generate, so they cover that call alone; generate prunes the result cache first, so the
// path counts describe what is left after pruning.
void GenerationManager::emitSearchStatistics(const std::vector<TokenSequencePtr>& active,
                                             std::span<const std::int32_t> prompt) const {
    // Leaves before the cell counts and footprint are computed, so a search that nobody is tracing
    // does not pay for them.
    if (!Signposts::isActive()) return;
    const DTSM& m = sequenceManager;
    // The event receives these by position, so their order is part of its meaning.
    const std::array<std::int64_t, 5> counters = {m.fastForwardedTokenCount, m.zeroDecodeStepCount,
                                                  m.pinnedCacheHitCount, m.unpinnedCacheHitCount,
                                                  m.pinsSkippedAtCapCount};
    std::int64_t activeCells = 0;
    // The search can end with no live sequence; the cell count then stays 0 and the cache is not
    // asked about an empty list.
    if (!active.empty()) {
        std::vector<std::int32_t> ids;
        for (const auto& s : active) ids.push_back(s->sequenceIndex);
        activeCells = kvCache->countCells(ids, {});
    }
    const DTSM::MemoryFootprint footprint = m.memoryFootprint();
    Signposts::generationStep2(footprint.cacheEntries, footprint.pinnedKeys,
                               static_cast<std::int64_t>(footprint.cacheBytes), footprint.parkedEntries,
                               kvCache->cellCounts(), counters, activeCells);
    HitDepths depths;
    depths.hitDepthMax = m.resultCache.hitDepthMax();
    depths.hitDepthBuckets = m.resultCache.hitDepthBuckets();
    const SC::PathCounts paths = m.resultCache.pathCounts(prompt);
    Signposts::generationStep3(depths, paths.onPath, paths.offPath, paths.offPathUnpinned);
    if (m.parkedStore) {
        for (const auto& entry : m.parkedStore->entries)
            Signposts::generationStep4(entry, m.currentGeneration, kvCache->cellCounts());
    }
}

// Builds a finished completion from a candidate whose token its parent has not appended yet. It
// must therefore run before assignCandidates, which may append a different candidate's token to
// that same parent.
GenerationManager::Completion GenerationManager::completionFromCandidate(const SequenceCandidate& candidate,
                                                                         int promptCount) {
    const TokenSequence& parent = *candidate.sequence;
    Completion completion;
    const auto& tokens = parent.tokenizedString.tokens;
    assert(static_cast<std::size_t>(promptCount) <= tokens.size());
    // Drops the prompt's tokens but keeps those that cover a required prefix; strippedResult
    // removes these later.
    completion.tokenizedString.tokens.assign(tokens.begin() + promptCount, tokens.end());
    completion.tokenizedString.tokens.push_back(candidate.nextToken);
    completion.totalLogit = candidate.totalLogit;
    completion.totalLogprob = candidate.totalLogprob;
    // The parent's count does not include the candidate's token while the candidate's totals are
    // used as they stand, hence the + 1: a total of -3 over a parent count of 2 averages -1.
    completion.averageLogit = candidate.totalLogit / (parent.activeTokenCount + 1);
    completion.averageLogprob = candidate.totalLogprob / (parent.activeTokenCount + 1);
    // Advanced past the last token, so that strippedResult can ask whether the whole text
    // satisfies the constraint.
    completion.constraint = advanced(parent.constraint, candidate.nextToken.bytes);
    return completion;
}

// Finishes a sequence with the tokens it already holds. Unlike completionFromCandidate, there is
// no further token to count, so the totals are divided by activeTokenCount itself.
std::optional<GenerationManager::Completion> GenerationManager::completionFromSequence(const TokenSequence& sequence,
                                                                                       int promptCount) {
    const auto& tokens = sequence.tokenizedString.tokens;
    assert(static_cast<std::size_t>(promptCount) <= tokens.size());
    // A sequence still at the end of the prompt has no text to offer. This happens to the root
    // when the search stops before its first step.
    if (tokens.size() <= static_cast<std::size_t>(promptCount)) return std::nullopt;
    Completion completion;
    completion.tokenizedString.tokens.assign(tokens.begin() + promptCount, tokens.end());
    completion.totalLogit = sequence.totalLogit;
    completion.totalLogprob = sequence.totalLogprob;
    const double count = sequence.activeTokenCount;
    completion.averageLogit = sequence.totalLogit / count;
    completion.averageLogprob = sequence.totalLogprob / count;
    completion.constraint = sequence.constraint;
    return completion;
}

// Turns the chosen candidates into live sequences. A parent takes its own first candidate in place
// and each further one goes to a fork in a free sequence. Parents in excludedParents are left
// unchanged because waiting candidates still refer to them, so all their candidates go to forks.
// The result is grouped by parent: candidates A1, B1, A2 come back as A1, A2, B1.
std::vector<TokenSequencePtr> GenerationManager::assignCandidates(const std::vector<SequenceCandidate>& candidates,
                                                                  std::vector<TokenSequencePtr>& free,
                                                                  const std::set<std::int32_t>& excludedParents,
                                                                  PSE::Origin origin) {
    // Groups in order of first appearance, so that the outcome never depends on hashing.
    std::vector<std::pair<TokenSequencePtr, std::vector<const SequenceCandidate*>>> groups;
    for (const auto& candidate : candidates) {
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first.get() == candidate.sequence.get(); });
        if (found == groups.end()) {
            groups.push_back({candidate.sequence, {}});
            found = groups.end() - 1;
        }
        found->second.push_back(&candidate);
    }
    // Both the excluded parents and the parents of this call's candidates are off limits for
    // forks; overwriting one would destroy text and cells that are still to be copied.
    std::set<std::int32_t> inUse = excludedParents;
    for (const auto& [parent, members] : groups) inUse.insert(parent->sequenceIndex);
    // The list is rebuilt on every call and its former contents are ignored. A sequence whose
    // candidates were all cut has no group here, and that is how it becomes free again.
    free.clear();
    for (const auto& s : sequenceManager.allSequences) {
        if (!inUse.contains(s->sequenceIndex)) free.push_back(s);
    }

    // Read once per call, so every sequence advanced in this step gets its bonus from the same
    // settings.
    const double factor = GenerationSettings::lengthBonusFactorSetting().value();
    const double exponent = GenerationSettings::lengthBonusExponentSetting().value();
    std::vector<TokenSequencePtr> active;
    for (const auto& [parent, members] : groups) {
        std::vector<TokenSequencePtr> sequences;
        if (!excludedParents.contains(parent->sequenceIndex)) sequences.push_back(parent);
        // Forks are all made before any token is appended, so each one copies the parent as it was
        // before this step. With 3 candidates and a parent that may be reused, 2 forks are made.
        while (sequences.size() < members.size()) {
            // Running out of sequences is not an error: the group's remaining candidates are
            // dropped. Callers pass candidates sorted by score, so within a group the lowest are
            // lost first.
            if (free.empty()) {
                debugLine("search: no free sequence for a fork");
                break;
            }
            TokenSequencePtr child = free.back();
            free.pop_back();
            // Parking comes before the removal below, while the recycled sequence still has its
            // old tokens and cache cells.
            sequenceManager.parkSequence(*child, PSE::Kind::recycled, origin, parent->cachedTokenIDs, *kvCache);
            // Clears the whole position range. Cells of the sequence's old text would otherwise
            // sit beside those copied from the parent.
            kvCache->seqRm(child->sequenceIndex, 0, -1);
            // Only the parent's first validCount positions are copied, and the fork takes over the
            // same validCount below, so its record matches its cells.
            kvCache->seqCp(parent->sequenceIndex, child->sequenceIndex, 0, parent->validCount);
            child->tokenizedString = parent->tokenizedString;
            child->cachedTokenIDs = parent->cachedTokenIDs;
            child->activeTokenCount = parent->activeTokenCount;
            child->validCount = parent->validCount;
            child->constraint = parent->constraint;
            child->totalLogit = parent->totalLogit;
            child->totalLogprob = parent->totalLogprob;
            child->chunkLayout = parent->chunkLayout;
            // The index refers to a row of a batch already decoded; the fork has no row until it
            // is decoded itself.
            child->indexOfNextTokenInBatch.reset();
            child->lastUsedAt = Date::now();
            sequences.push_back(child);
        }
        // The two lists are matched by index. There are never more sequences than candidates here,
        // but there may be fewer when the free list ran out.
        for (std::size_t i = 0; i < sequences.size(); ++i) {
            const SequenceCandidate& candidate = *members[i];
            TokenSequence& sequence = *sequences[i];
            sequence.append(candidate.nextToken);
            sequence.activeTokenCount += 1;
            if (sequence.constraint) sequence.constraint = advanced(sequence.constraint, candidate.nextToken.bytes);
            // The count has already been raised by one, and one more is added. With a factor of
            // 0.1 and an exponent of 1, a sequence going from 2 to 3 tokens gains 0.1 * 4 = 0.4.
            // The bonus is added at each token, so it accumulates over the sequence.
            const double bonus = factor * std::pow(sequence.activeTokenCount + 1, exponent);
            sequence.totalLogit += candidate.nextToken.logit.value_or(0) + bonus;
            sequence.totalLogprob += candidate.nextToken.logprob.value_or(0) + bonus;
            sequence.indexOfNextTokenInBatch.reset();
            active.push_back(sequences[i]);
        }
    }
    return active;
}

// Picks the sequences still worth decoding after the leading ones have given their candidates. The
// threshold is taken over candidates and completions together, because advanceCompletionSearch
// makes both compete for the same width.
std::vector<TokenSequencePtr> GenerationManager::sequencesThatCanPlace(const std::vector<TokenSequencePtr>& pending,
                                                                       const std::vector<SequenceCandidate>& known,
                                                                       const std::vector<Completion>& completions,
                                                                       int width) {
    std::vector<double> scores;
    for (const auto& c : known) scores.push_back(c.totalLogprob);
    for (const auto& c : completions) scores.push_back(c.totalLogprob);
    const auto threshold = nthHighest(std::move(scores), width);
    // With fewer than width scores known there are open places, so each pending sequence may still
    // fill one.
    if (!threshold) return pending;
    // Strictly below the threshold, every candidate is cut and leaves the threshold as it is;
    // so is the sequence's own ending when the sampler gives it nothing.
    std::vector<TokenSequencePtr> placing;
    for (const auto& s : pending) {
        // With a threshold of -5, a sequence at -4.2 is decoded, one at -5.0005 still is because
        // of the slack, and one at -5.3 is left out.
        if (!(s->totalLogprob + kLogprobSlack < *threshold)) placing.push_back(s);
    }
    return placing;
}

// One step of the completion phase. Finished and unfinished texts share one threshold, so good
// completions gradually squeeze out weaker live sequences. An empty active list afterwards tells
// generate that the search is over.
void GenerationManager::advanceCompletionSearch(std::vector<Completion>& completions,
                                                std::vector<SequenceCandidate>& candidates,
                                                std::vector<TokenSequencePtr>& active,
                                                std::vector<TokenSequencePtr>& free, int promptCount, int width) {
    // A sequence the sampler gave no option ends here with what it has, as one that reached
    // the length limit does, rather than taking its text out of the search.
    for (const auto& s : active) {
        const bool continued = std::any_of(candidates.begin(), candidates.end(),
                                           [&](const SequenceCandidate& c) { return c.sequence == s; });
        if (continued) continue;
        if (auto completion = completionFromSequence(*s, promptCount)) completions.push_back(std::move(*completion));
    }
    // The sequences that ended above are already among the completions here, so they take part in
    // the threshold like the rest. With a width of 3, completions at -1 and -4 and candidates at
    // -2, -3 and -5, the threshold is -3 and both -4 and -5 go.
    std::vector<double> scores;
    for (const auto& c : candidates) scores.push_back(c.totalLogprob);
    for (const auto& c : completions) scores.push_back(c.totalLogprob);
    const double threshold = nthHighest(scores, width).value_or(kNoThreshold);
    // Scores equal to the threshold stay, so ties can leave more than width items; the limits
    // further down bring the numbers back.
    std::erase_if(completions, [&](const Completion& c) { return c.totalLogprob < threshold; });
    std::erase_if(candidates, [&](const SequenceCandidate& c) { return c.totalLogprob < threshold; });
    sortByScore(candidates);
    // Filled in score order, so it holds the best candidates that go on. Those that stop become
    // completions and take none of these places.
    std::vector<SequenceCandidate> continuing;
    for (const auto& c : candidates) {
        if (c.shouldStop) {
            completions.push_back(completionFromCandidate(c, promptCount));
        } else if (static_cast<int>(continuing.size()) < width) {
            continuing.push_back(c);
        }
    }
    sortByScore(completions);
    if (static_cast<int>(completions.size()) > width) completions.resize(static_cast<std::size_t>(width));
    // Must come last: it appends tokens to the parents that the completions above were built from.
    active = assignCandidates(continuing, free, {}, PSE::Origin::searchForkCompletion);
}

// One step of the prefix phase. Candidates that leave the constraint wait in transitionCandidates,
// across steps, until generate switches phase; the others go on under the constraint. Both kinds
// depend on their parents, so the parents of waiting candidates are kept unchanged.
void GenerationManager::advancePrefixSearch(std::vector<SequenceCandidate>& candidates,
                                            std::vector<SequenceCandidate>& transitionCandidates,
                                            std::vector<Completion>& completions, std::vector<TokenSequencePtr>& active,
                                            std::vector<TokenSequencePtr>& free, int promptCount,
                                            int prefixExpansionLimit, int transitionWidth, int expansionLimit) {
    // Computed afresh at each use, because candidates that leave the prefix in this step raise the
    // bar for those that stay.
    auto thresholdNow = [&] {
        std::vector<double> scores;
        for (const auto& c : transitionCandidates) scores.push_back(c.totalLogprob);
        for (const auto& c : completions) scores.push_back(c.totalLogprob);
        return nthHighest(scores, transitionWidth);
    };
    // Unlike in the completion phase, a tie is cut too: a candidate must beat the threshold to be
    // kept.
    if (const auto threshold = thresholdNow())
        std::erase_if(candidates, [&](const SequenceCandidate& c) { return !(c.totalLogprob > *threshold); });

    std::vector<SequenceCandidate> staying;
    std::vector<SequenceCandidate> leaving;
    for (auto& c : candidates) {
        const auto& constraint = c.sequence->constraint;
        const bool leaves = !constraint || constraint->matching(c.nextToken.bytes).asExited();
        (leaves ? leaving : staying).push_back(std::move(c));
    }
    // Stopping candidates are copied into completions first; the second loop over the same list
    // then moves the others out.
    for (auto& c : leaving) {
        if (c.shouldStop) completions.push_back(completionFromCandidate(c, promptCount));
    }
    // Guards the cast below, where a negative limit would become a huge size; generate passes at
    // least 1.
    if (expansionLimit >= 1) {
        sortByScore(completions);
        if (static_cast<int>(completions.size()) > expansionLimit)
            completions.resize(static_cast<std::size_t>(expansionLimit));
    }
    for (auto& c : leaving) {
        if (!c.shouldStop) transitionCandidates.push_back(std::move(c));
    }
    // Newcomers are ranked with those waiting from earlier steps, so a late candidate can displace
    // an early one.
    sortByScore(transitionCandidates);
    const int keep = std::min(transitionWidth, prefixExpansionLimit);
    if (static_cast<int>(transitionCandidates.size()) > keep)
        transitionCandidates.resize(static_cast<std::size_t>(std::max(0, keep)));

    // With a transition width of 2 and waiting candidates at -1 and -2, a staying candidate at
    // -2.5 is dropped here, even if the first check let it through.
    if (const auto threshold = thresholdNow())
        std::erase_if(staying, [&](const SequenceCandidate& c) { return !(c.totalLogprob > *threshold); });
    sortByScore(staying);
    // A set of indices, because several waiting candidates can share one parent and that parent
    // occupies only one sequence.
    std::set<std::int32_t> waiting;
    for (const auto& c : transitionCandidates) waiting.insert(c.sequence->sequenceIndex);
    // Sequences held by waiting parents cannot take a staying candidate: with 16 sequences and 3
    // such parents, at most 13 can go on.
    const int capacity = static_cast<int>(sequenceManager.allSequences.size()) - static_cast<int>(waiting.size());
    // With no sequence to spare nothing stays, active becomes empty, and generate moves on to the
    // completion phase with the waiting candidates.
    if (capacity < 1) {
        staying.clear();
    } else if (static_cast<int>(staying.size()) > std::min(capacity, prefixExpansionLimit)) {
        staying.resize(static_cast<std::size_t>(std::min(capacity, prefixExpansionLimit)));
    }
    active = assignCandidates(staying, free, waiting, PSE::Origin::searchForkPrefix);
}

// Removes the required prefix from the front of a completion, splitting a token where the prefix
// ends inside it. For the prefix "hel" and the tokens "he" and "llo", the first is used up and the
// second is kept as "lo". The scores still cover the whole completion, prefix included.
std::optional<GenerationManager::StrippedResult> GenerationManager::strippedResult(
    const Completion& completion, const std::optional<std::vector<std::uint8_t>>& requiredPrefix) {
    std::span<const std::uint8_t> remaining;
    if (requiredPrefix) remaining = *requiredPrefix;
    TZS kept;
    for (const auto& token : completion.tokenizedString.tokens) {
        // Once the prefix is used up, or when there was none, tokens are kept as they are.
        if (remaining.empty()) {
            kept.tokens.push_back(token);
            continue;
        }
        const std::span<const std::uint8_t> bytes = token.bytes;
        if (bytes.size() <= remaining.size() && std::equal(bytes.begin(), bytes.end(), remaining.begin())) {
            remaining = remaining.subspan(bytes.size());
        } else if (bytes.size() > remaining.size() && std::equal(remaining.begin(), remaining.end(), bytes.begin())) {
            // Works on a copy because the completion is const; only the bytes are shortened and
            // the token's other fields stay.
            TWP rest = token;
            rest.bytes.erase(rest.bytes.begin(), rest.bytes.begin() + static_cast<std::ptrdiff_t>(remaining.size()));
            remaining = {};
            kept.tokens.push_back(std::move(rest));
        } else {
            // The text departs from the required prefix, so the whole completion is rejected.
            return std::nullopt;
        }
    }
    // A null constraint has nothing left to satisfy, so only a completion that is still under one
    // can fail here.
    if (completion.constraint && !completion.constraint->isSatisfied()) return std::nullopt;
    return StrippedResult{std::move(kept), completion.averageLogprob, completion.totalLogprob};
}

// Turns completions into the final texts, best first and without repeats. Several token sequences
// can spell the same text; since sorting comes before the check for repeats, the best-scored one
// is kept.
std::vector<TZS> GenerationManager::buildResults(const std::vector<Completion>& completions,
                                                 const std::optional<std::vector<std::uint8_t>>& requiredPrefix) {
    std::vector<StrippedResult> results;
    for (const auto& completion : completions) {
        if (auto result = strippedResult(completion, requiredPrefix)) results.push_back(std::move(*result));
    }
    sortByScore(results);
    std::vector<TZS> output;
    std::set<std::string> seen;
    for (auto& result : results) {
        TZS& tokens = result.tokens;
        auto valid = [&] { return unicode::isValidUtf8(std::span<const std::uint8_t>(tokens.bytes())); };
        // A token can end in the middle of a character, so bytes are taken off the end until the
        // text is valid UTF-8. "caf" followed by the lone byte 0xC3 loses one byte and becomes
        // "caf". Each pass removes a byte or a token, so the loop ends.
        while (!tokens.tokens.empty() && !tokens.bytes().empty() && !valid()) {
            auto& last = tokens.tokens.back().bytes;
            // A token without bytes has nothing to pop; removing it lets the loop reach the token
            // before it.
            if (last.empty()) {
                tokens.tokens.pop_back();
                continue;
            }
            last.pop_back();
            if (last.empty() && !valid()) tokens.tokens.pop_back();
        }
        const auto text = tokens.text();
        // Trimming can make two results equal, so repeats are looked for only after it.
        if (!text || !seen.insert(*text).second) continue;
        output.push_back(std::move(tokens));
    }
    return output;
}

// Runs the whole search: reload the prompt into a root sequence, then decode, sample and advance
// once per step until nothing is live or a limit is reached. Sequences cut off by a limit still
// contribute their text. Cancellation leaves as CancellationError, and a failed decode is rethrown
// after the memory is reset.
std::vector<TZS> GenerationManager::generate(const GenerateRequest& request) {
    constexpr int kWidthMaximum = kMaxWidth;
    // Both widths are checked before any state is touched, so a rejected request leaves counters
    // and telemetry as they were.
    if (request.expansionLimit > kWidthMaximum)
        throw Error(Error::Case::completionWidthExceedsMaximum, request.expansionLimit, kWidthMaximum);
    if (request.prefixExpansionLimit > kWidthMaximum)
        throw Error(Error::Case::prefixWidthExceedsMaximum, request.prefixExpansionLimit, kWidthMaximum);
    // Widths below 1 count as 1: a width of 0 leaves no room for the threshold.
    const int expansionLimit = std::max(1, request.expansionLimit);
    const int prefixExpansionLimit = std::max(1, request.prefixExpansionLimit);
    const int transition =
        std::max(1, transitionWidth(expansionLimit, prefixExpansionLimit, request.transitionExpansionLimit));
    const int completionLimit = request.maxCompletionLength.value_or(maxCompletionLength);
    const IntervalScope intervalScope{Signposts::beginGenerationInterval(Signposts::makeID(), request.generationID)};
    const std::uint64_t epoch = request.sessionEpoch.value_or(fieldSessionEpoch());
    // This and the next flag are read at the start, so the telemetry describes the state in which
    // the call began.
    const bool firstGeneration = completedGenerationCount == 0;
    const bool firstOfSession = isFirstGenerationOfFieldSession;

    // Old telemetry and counters are cleared before the first possible exit, so a cancelled call
    // does not leave the previous call's figures behind.
    lastGenerationTelemetry.reset();
    sequenceManager.resetCounters();
    sequenceManager.resultCache.resetHitDepthStatistics();

    TaskBase::checkCancellation();
    if (request.progressCheck && request.progressCheck().kind == Progress::Kind::stop) {
        Signposts::pointEvent();
        throw CancellationError();
    }

    const auto& prompt = request.promptTokens;
    const int promptCount = static_cast<int>(prompt.size());
    const Date start = Date::now();
    Signposts::generationStep1(prompt, request.requiredPrefixBytes,
                               [] { return GenerationSettings::chunkRegroupingEnabled().value(); });
    TokenSequencePtr root;
    try {
        root = reloadPrompt(prompt, request.chunks);
    } catch (const std::exception& error) {
        debugLine(std::string("search: prompt reload failed: ") + error.what());
        throw;
    }
    root->lastUsedAt = Date::now();
    if (TaskBase::isCurrentCancelled()) {
        debugLine("search: cancelled after the prompt reload");
        sequenceManager.resultCache.prune(prompt);
        throw CancellationError();
    }
    // A prefix that is present but empty counts as none, and the search then starts directly in
    // the completion phase unless a constraint was given.
    const bool hasPrefix = request.requiredPrefixBytes && !request.requiredPrefixBytes->empty();
    // A given constraint takes precedence: the prefix then does not steer the sampling through a
    // matcher of its own, but strippedResult still checks and removes it.
    if (request.constraint) {
        root->constraint = request.constraint;
    } else if (request.requiredPrefixBytes) {
        root->constraint = SM::make(SI::makeFromByteArrays({*request.requiredPrefixBytes}), MCM::partial,
                                    MTB::exitAtTerminal, MM::hard(), false);
    }
    const Date promptLoaded = Date::now();
    std::vector<TokenSequencePtr> free;
    for (const auto& s : sequenceManager.allSequences) {
        if (s != root) free.push_back(s);
    }
    std::vector<TokenSequencePtr> active = {root};
    bool completionPhase = !hasPrefix && !request.constraint;
    sequenceManager.currentGeneration += 1;
    int position = promptCount;
    // An upper bound on position, which starts at the prompt's length and grows by one per step.
    // It matters most when no candidate ever leaves the prefix, since the prefix phase then
    // continues beyond maxPrefixLength steps.
    const int limit = maxPromptTokens + completionLimit + maxPrefixLength;

    std::vector<Completion> completions;
    std::vector<SequenceCandidate> transitionCandidates;
    int completionSteps = 0;
    int prefixSteps = 0;
    int decodeCalls = 0;
    int decodedTokens = 0;
    int firstDecodeTokens = 0;
    std::optional<Date> firstDecodeEnd;
    double decodeSeconds = 0;
    double sampleSeconds = 0;
    const int requiredPrefixByteCount =
        request.requiredPrefixBytes ? static_cast<int>(request.requiredPrefixBytes->size()) : 0;

    auto recordTelemetry = [&] {
        GenerationWorkTelemetry telemetry;
        telemetry.promptLoad = lastPromptLoadTelemetry;
        // The first decode still processes prompt tokens, so its time is counted as prompt
        // loading. If no decode has finished, the split falls back to the end of the reload.
        const Date split = firstDecodeEnd.value_or(promptLoaded);
        telemetry.promptLoadMs = (split.timeIntervalSince1970 - start.timeIntervalSince1970) * 1000;
        telemetry.beamDecodeMs = (Date::now().timeIntervalSince1970 - split.timeIntervalSince1970) * 1000;
        telemetry.firstDecodeTokens = firstDecodeTokens;
        // For decodes of 40, 3 and 3 tokens this gives 2 steps, and the generated count below is
        // 46 - 40 = 6.
        telemetry.decodeSteps = std::max(decodeCalls - 1, 0);
        telemetry.generatedTokens = decodedTokens - firstDecodeTokens;
        telemetry.wasFirstGeneration = firstGeneration;
        telemetry.kvReusedTokens = sequenceManager.fastForwardedTokenCount;
        telemetry.wasFirstOfFieldSession = firstOfSession;
        debugLine("search: " + std::to_string(decodeCalls) + " decodes in " + std::to_string(decodeSeconds * 1000) +
                  " ms, sampling " + std::to_string(sampleSeconds * 1000) + " ms");
        finishGeneration(epoch, std::move(telemetry));
    };
    // Does not return: it throws after pruning and recording, and the checks in the loop rely on
    // that to leave the search.
    auto cancel = [&] {
        debugLine("search: cancelled");
        sequenceManager.resultCache.prune(prompt);
        recordTelemetry();
        throw CancellationError();
    };

    while (position < limit) {
        // With a completion limit of 0 the loop ends before any decode, and the result is empty
        // because the root has no generated tokens.
        if (completionSteps >= completionLimit) break;
        if (TaskBase::isCurrentCancelled()) cancel();
        if (request.progressCheck) {
            const Progress progress = request.progressCheck();
            if (progress.kind == Progress::Kind::stop) {
                const std::int64_t at = position;
                const std::int32_t steps = completionSteps;
                const std::int64_t calls = decodeCalls;
                Signposts::generationStep5(at, steps, calls);
                cancel();
            }
            if (progress.kind == Progress::Kind::typed) {
                // What the user has typed meanwhile stops the search only when no live sequence
                // and no completion agrees with it. After "wor", a sequence at "w" or "world"
                // keeps it alive, while "want" alone does not.
                bool alive = false;
                for (const auto& s : active)
                    alive = alive || agrees(generatedBytes(*s, promptCount), progress.typedBytes);
                for (const auto& c : completions)
                    alive = alive || agrees(c.tokenizedString.bytes(), progress.typedBytes);
                if (!alive) {
                    const std::int64_t activeCount = static_cast<std::int64_t>(active.size());
                    const std::int32_t steps = completionSteps;
                    const std::int64_t completionCount = static_cast<std::int64_t>(completions.size());
                    Signposts::generationStep6(progress.typedBytes, activeCount, steps, completionCount);
                    cancel();
                }
            }
        }

        // One decode of the sequences and the sampling of their rows, candidates in row order.
        const auto decodeAndSample = [&](const std::vector<TokenSequencePtr>& sequences,
                                         std::vector<SequenceCandidate>& candidates) {
            std::vector<SL> rows;
            const Date decodeStart = Date::now();
            try {
                rows = sequenceManager.decodeActiveSequences(sequences, context, batch, *kvCache, maxBatchSize);
            } catch (...) {
                // After a failed decode the contents of the cache can no longer be relied on, so
                // memory is reset before the exception goes on.
                resetMemory();
                recordTelemetry();
                throw;
            }
            const Date decodeEnd = Date::now();
            decodeSeconds += secondsBetween(decodeStart, decodeEnd);
            // Read directly after the decode, because the same batch is filled again by the next
            // one.
            decodedTokens += batch.n_tokens;
            if (!firstDecodeEnd) {
                firstDecodeEnd = decodeEnd;
                firstDecodeTokens = batch.n_tokens;
            }
            decodeCalls += 1;

            // In the prefix phase only rows with a constraint are sampled. The kept rows are
            // packed together, so that one index selects the row, its buffers and its result.
            std::vector<SL> sampled;
            for (auto& row : rows) {
                if (completionPhase || row.sequence->constraint) sampled.push_back(std::move(row));
            }
            const int n = static_cast<int>(sampled.size());
            // The pool is sized before the threads start, so that they do not have to grow it
            // while sharing it.
            bufferPool.ensureBuffers(n);
            // Each worker gets its own slot, which needs no lock and keeps row order whichever
            // thread finishes first.
            std::vector<ThreadResult> results(static_cast<std::size_t>(n));
            SamplingStep step;
            // The step only points at these local vectors, so they must stay alive and keep their
            // size until the sampling is done.
            step.logits = &sampled;
            step.bufferPool = &bufferPool;
            step.tokenizer = &tokenizer;
            step.results = &results;
            step.sampler = &sampler;
            step.maxCandidates = completionPhase ? expansionLimit : prefixExpansionLimit;
            step.stopAtWordEnd = request.stopAtWordEnd;
            step.inCompletionPhase = completionPhase;
            step.promptTokenCount = promptCount;
            step.requiredPrefixByteCount = requiredPrefixByteCount;
            const Date sampleStart = Date::now();
            // The sampling shares the decode's thread budget.
            concurrentPerform(
                n, [&](int i) { sampleSequence(i, step); }, llama_n_threads(context));
            sampleSeconds += secondsBetween(sampleStart, Date::now());
            for (auto& result : results) {
                for (auto& c : result.candidates) candidates.push_back(std::move(c));
            }
        };

        std::vector<SequenceCandidate> candidates;
        // A completion step wider than its width (the first after the prefix) decodes first the
        // best sequences, those near the best and those the result cache serves; the rest only
        // where their score can still reach the width-th best candidate those gave.
        std::vector<TokenSequencePtr> leading, pending;
        if (completionPhase && static_cast<int>(active.size()) > expansionLimit) {
            // A copy is sorted, because active's own order is needed below to put the candidates
            // back in step order.
            std::vector<TokenSequencePtr> byScore = active;
            std::stable_sort(byScore.begin(), byScore.end(),
                             [](const auto& a, const auto& b) { return a->totalLogprob > b->totalLogprob; });
            const double best = byScore.front()->totalLogprob;
            for (std::size_t k = 0; k < byScore.size(); ++k) {
                const TokenSequencePtr& s = byScore[k];
                // With a width of 3 and scores of -1, -2, -3, -4.5 and -6, the first three lead by
                // rank and -4.5 by lying within 4 of the best; -6 waits unless the result cache
                // has its entry.
                const bool leads = static_cast<int>(k) < expansionLimit || s->totalLogprob >= best - kLeadingScoreGap ||
                                   sequenceManager.resultCache.entry(s->cachedTokenIDs) != nullptr;
                (leads ? leading : pending).push_back(s);
            }
        }
        if (!pending.empty()) {
            std::vector<SequenceCandidate> known;
            decodeAndSample(leading, known);
            const std::vector<TokenSequencePtr> placing =
                sequencesThatCanPlace(pending, known, completions, expansionLimit);
            if (!placing.empty()) decodeAndSample(placing, known);
            // Back in the step's order, as one decode of them all would have sampled them.
            std::vector<TokenSequencePtr> stepped;
            for (const auto& s : active) {
                const bool decoded = std::find(leading.begin(), leading.end(), s) != leading.end() ||
                                     std::find(placing.begin(), placing.end(), s) != placing.end();
                // A sequence that was not decoded drops out of active. Left in, it would look to
                // advanceCompletionSearch like one the sampler gave no option.
                if (!decoded) continue;
                stepped.push_back(s);
                for (auto& c : known) {
                    if (c.sequence == s) candidates.push_back(std::move(c));
                }
            }
            active = std::move(stepped);
        } else {
            decodeAndSample(active, candidates);
        }
        noteStepCandidates(candidates, completionPhase, completionSteps + prefixSteps);

        if (completionPhase) {
            advanceCompletionSearch(completions, candidates, active, free, promptCount, expansionLimit);
            completionSteps += 1;
        } else {
            advancePrefixSearch(candidates, transitionCandidates, completions, active, free, promptCount,
                                prefixExpansionLimit, transition, expansionLimit);
            prefixSteps += 1;
            // The prefix phase ends when nothing stays under the constraint or the step limit is
            // reached. If no candidate is waiting either, an empty active list ends the search
            // below; otherwise the phase goes on.
            if (active.empty() || prefixSteps >= maxPrefixLength) {
                if (transitionCandidates.empty()) {
                    debugLine("search: no candidate has left the prefix yet");
                } else {
                    // When one token covered the required prefix for every candidate, healing only
                    // chose the first token: as many go on as an unhealed prompt's first step keeps.
                    const int passingWidth =
                        active.empty() && prefixSteps == 1 ? std::min(transition, expansionLimit) : transition;
                    // The list was sorted in advancePrefixSearch, so shortening it keeps the best.
                    // With a transition width of 8 and an expansion limit of 5, a prefix covered
                    // in a single step lets 5 pass, a longer one 8.
                    if (static_cast<int>(transitionCandidates.size()) > passingWidth)
                        transitionCandidates.resize(static_cast<std::size_t>(passingWidth));
                    std::vector<SequenceCandidate> passing;
                    for (auto& c : transitionCandidates) {
                        if (c.shouldStop) {
                            completions.push_back(completionFromCandidate(c, promptCount));
                        } else {
                            passing.push_back(std::move(c));
                        }
                    }
                    sortByScore(completions);
                    if (static_cast<int>(completions.size()) > expansionLimit)
                        completions.resize(static_cast<std::size_t>(expansionLimit));
                    transitionCandidates.clear();
                    // Nothing is excluded now, since the waiting candidates are being used up and
                    // their parents can be reused. Sequences still under the constraint are not
                    // carried over and become free.
                    active = assignCandidates(passing, free, {}, PSE::Origin::searchForkCompletion);
                    // Counting restarts at the token that left the prefix, while the totals keep
                    // the prefix's share. After 3 prefix tokens and 2 more the count is 3, not 5,
                    // which affects both the averages and the length bonus.
                    for (const auto& s : active) s->activeTokenCount = 1;
                    completionPhase = true;
                }
            }
        }
        if (active.empty()) break;
        position += 1;
    }

    sequenceManager.resultCache.prune(prompt);
    emitSearchStatistics(active, prompt);
    // Only sequences stopped by a limit are left here; those that ended by themselves are already
    // among the completions.
    for (const auto& s : active) {
        if (auto completion = completionFromSequence(*s, promptCount)) completions.push_back(std::move(*completion));
    }
    auto output = buildResults(completions, request.requiredPrefixBytes);
    recordTelemetry();
    return output;
}

}  // namespace quillet
