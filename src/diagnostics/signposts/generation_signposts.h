// The point events of the model runtime and the generation engine: prompt loading, the
// multi-sequence search, batch decoding, parking and reuse of sequences, memory resets and
// context creation.
//
// The engine's objects are read in place, by the names of their fields, and only when a
// switch is on: a token sequence (`sequenceIndex`, `tokenizedString.tokens`, `validCount`,
// `chunkLayout`, in place or behind a shared pointer), a parked entry (`id`, `seqId`, `tokens`, `tail`, `generation`,
// `lastMatchedGeneration`), the sequence manager (`allSequences`, `currentGeneration`,
// `parkedStore` with its `entries`), a park attempt and the result cache. Cell counts come
// from the context's CacheCellCounts (`usedCells`, `countCells`), given by pointer, null for
// a context without key-value memory.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "diagnostics/signposts/signposts.h"

namespace quillet::Signposts {

namespace detail {
// The object itself, or what a pointer to it points at (sequences are held by shared pointer).
template <class T>
const auto& derefOf(const T& value) {
    if constexpr (requires {
                      value.get();
                      *value;
                  }) {
        return *value;
    } else {
        return value;
    }
}
template <class T>
using Pointee = std::remove_cvref_t<decltype(derefOf(std::declval<const T&>()))>;
}  // namespace detail

template <class S>
concept TokenSequenceFields = requires(const S& s) {
    s.sequenceIndex;
    s.tokenizedString.tokens.size();
    s.validCount;
    static_cast<bool>(s.chunkLayout);
    (*s.chunkLayout).size();
};
template <class S>
concept TokenSequenceLike = TokenSequenceFields<detail::Pointee<S>>;

template <class E>
concept ParkedEntryLike = requires(const E& e) {
    e.id;
    e.seqId;
    e.tokens.size();
    e.tail;
    e.generation;
    e.lastMatchedGeneration;
};

template <class M>
concept SequenceManagerLike = requires(const M& m) {
    m.allSequences.begin();
    requires TokenSequenceLike<std::remove_cvref_t<decltype(*m.allSequences.begin())>>;
    m.allSequences.size();
    m.currentGeneration;
    static_cast<bool>(m.parkedStore);
    (*m.parkedStore).entries.size();
};

template <class A>
concept ParkAttemptLike = requires(const A& a) {
    a.coveredByLive;
    a.dedupDropped;
    a.pinsAdded;
    a.pinsSkippedAtCap;
};

template <class C>
concept ResultCacheLike = requires(const C& c) {
    c.hitDepthMax;
    c.hitDepthBuckets.size();
    c.hitDepthBuckets[0];
};

// The facts of one token sequence.
struct SequenceFacts {
    std::int64_t index = 0;
    std::int64_t tokenCount = 0;
    std::int64_t validCount = 0;
    std::int64_t chunkCount = -1;  // -1 without a chunk layout

    template <TokenSequenceLike S>
    static SequenceFacts of(const S& sequence) {
        const auto& s = detail::derefOf(sequence);
        return {static_cast<std::int64_t>(s.sequenceIndex), static_cast<std::int64_t>(s.tokenizedString.tokens.size()),
                static_cast<std::int64_t>(s.validCount),
                s.chunkLayout ? static_cast<std::int64_t>((*s.chunkLayout).size()) : -1};
    }
};

// The facts of one parked entry.
struct ParkedEntryFacts {
    std::int64_t id = 0;
    std::int32_t seqId = 0;
    std::int64_t tokenCount = 0;
    std::int64_t tail = 0;
    std::int64_t generation = 0;
    std::int64_t lastMatchedGeneration = 0;

    template <ParkedEntryLike E>
    static ParkedEntryFacts of(const E& e) {
        return {static_cast<std::int64_t>(e.id),
                static_cast<std::int32_t>(e.seqId),
                static_cast<std::int64_t>(e.tokens.size()),
                static_cast<std::int64_t>(e.tail),
                static_cast<std::int64_t>(e.generation),
                static_cast<std::int64_t>(e.lastMatchedGeneration)};
    }
};

// What a memory reset counts of the sequence manager.
struct SequenceManagerFacts {
    std::int64_t sequenceCount = 0;
    std::int64_t nonEmptyCount = 0;  // the sequences with tokens; the sums below are theirs
    std::int64_t validCountSum = 0;
    std::int64_t tokenCountSum = 0;
    std::int64_t withChunkLayoutCount = 0;
    std::int64_t parkedEntryCount = 0;  // 0 without a parked store

    template <SequenceManagerLike M>
    static SequenceManagerFacts of(const M& m) {
        SequenceManagerFacts f;
        f.sequenceCount = static_cast<std::int64_t>(m.allSequences.size());
        for (const auto& element : m.allSequences) {
            const auto& s = detail::derefOf(element);
            const auto tokens = static_cast<std::int64_t>(s.tokenizedString.tokens.size());
            if (tokens <= 0) continue;
            ++f.nonEmptyCount;
            f.validCountSum += static_cast<std::int64_t>(s.validCount);
            f.tokenCountSum += tokens;
            if (s.chunkLayout) ++f.withChunkLayoutCount;
        }
        f.parkedEntryCount = m.parkedStore ? static_cast<std::int64_t>((*m.parkedStore).entries.size()) : 0;
        return f;
    }
};

// The outcome of one attempt to park a sequence.
struct ParkAttemptFacts {
    bool coveredByLive = false;
    std::int64_t dedupDropped = 0;
    std::int64_t pinsAdded = 0;
    std::int64_t pinsSkippedAtCap = 0;

    template <ParkAttemptLike A>
    static ParkAttemptFacts of(const A& a) {
        return {static_cast<bool>(a.coveredByLive), static_cast<std::int64_t>(a.dedupDropped),
                static_cast<std::int64_t>(a.pinsAdded), static_cast<std::int64_t>(a.pinsSkippedAtCap)};
    }
};

// The result cache's hit depths: the deepest hit and the first five counters (0 for
// counters the cache does not have).
struct HitDepthFacts {
    std::int64_t hitDepthMax = 0;
    std::array<std::int64_t, 5> buckets{};

    template <ResultCacheLike C>
    static HitDepthFacts of(const C& c) {
        HitDepthFacts f;
        f.hitDepthMax = static_cast<std::int64_t>(c.hitDepthMax);
        const std::size_t n = std::min<std::size_t>(c.hitDepthBuckets.size(), f.buckets.size());
        for (std::size_t i = 0; i < n; ++i) f.buckets[i] = static_cast<std::int64_t>(c.hitDepthBuckets[i]);
        return f;
    }
};

// The sizes that context creation computed, in the order the event gathers them.
struct ContextCreatedSizes {
    std::int64_t promptTokens = 0;
    std::int64_t completionLength = 0;
    std::int64_t sequenceCount = 0;
    std::int64_t parkedCapacity = 0;
    std::int64_t cellsPerParkedSequence = 0;
};

// The current values of the runtime's settings that context creation reports: two integers
// (built-in defaults 128 and 40) and four on/off settings (on, off, on, on), as their owners
// read them through their observers.
struct ContextCreatedSettings {
    std::array<std::int64_t, 2> integers{};
    std::array<bool, 4> switches{};
};

// A pointer to the cell counts of a context's key-value memory, or nullptr.
template <class P>
concept CellCountsPointer = std::same_as<P, std::nullptr_t> ||
    requires(const P& p, std::span<const std::int32_t> sequenceIds) {
    static_cast<bool>(p);
    { p->usedCells() } -> std::convertible_to<std::uint32_t>;
    { p->countCells(sequenceIds) } -> std::convertible_to<std::uint32_t>;
};

template <class F>
concept BoolReader = std::is_invocable_r_v<bool, F&>;
template <class F>
concept TextReader = std::is_invocable_r_v<std::string, F&>;
template <class F>
concept ContextSettingsReader = std::is_invocable_r_v<ContextCreatedSettings, F&>;

namespace detail {
// The counts read at an event; 0 for a context without key-value memory, without asking.
template <CellCountsPointer P>
std::int64_t usedCellsOf(const P& cells) {
    if constexpr (std::same_as<P, std::nullptr_t>) {
        return 0;
    } else {
        return cells ? static_cast<std::int64_t>(cells->usedCells()) : 0;
    }
}
template <CellCountsPointer P>
std::int64_t cellsOfSequence(const P& cells, std::int32_t sequenceId) {
    if constexpr (std::same_as<P, std::nullptr_t>) {
        return 0;
    } else {
        const std::int32_t ids[1] = {sequenceId};
        return cells ? static_cast<std::int64_t>(cells->countCells(ids)) : 0;
    }
}

void promptLoadStep1(std::uint8_t on, const char* name, std::int64_t promptTokens, std::int64_t sharedPrefix,
                     const SequenceFacts& sequence, std::int64_t usedCells);
void promptLoadStep5(std::uint8_t on, std::string_view text);
void promptLoadStep6(std::uint8_t on, const SequenceFacts& sequence, double startAbsoluteTime);
void promptLoadStep8(std::uint8_t on, std::int64_t promptTokens, const SequenceFacts& sequence,
                     double startAbsoluteTime);
void promptLoadStep4(std::uint8_t on, std::int64_t promptTokens, double startAbsoluteTime);
void joinedTextEvent(std::uint8_t on, const char* name, std::string_view joined);
void promptLoadStep10(std::uint8_t on, std::int64_t promptTokens, const SequenceFacts& sequence);
void promptLoadStep2(std::uint8_t on, double prefillMs, std::int64_t promptTokens, bool objectSet, bool flag);
void generationStep1(std::uint8_t on, std::int64_t firstCount, std::int64_t secondCount, bool setting);
void generationStep2(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d,
                     std::int64_t usedCells, const std::array<std::int64_t, 5>& record, std::int64_t sequenceCells);
void generationStep3(std::uint8_t on, const HitDepthFacts& hits, std::int64_t x, std::int64_t y, std::int64_t z);
void generationStep4(std::uint8_t on, const ParkedEntryFacts& entry, std::int64_t generation, std::int64_t entryCells);
void generationStep6(std::uint8_t on, std::int64_t count, std::int64_t a, std::int64_t b, std::int64_t c);
void batchDecodeStep1(std::uint8_t on, const SequenceFacts& sequence, const ParkedEntryFacts& entry,
                      std::int64_t currentGeneration, std::int64_t fastForwarded, std::int64_t count, std::int64_t k);
void batchDecodeStep2(std::uint8_t on, std::int32_t entrySeqId, std::int32_t seqId);
void batchDecodeStep4(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t c, std::int32_t d, std::int64_t e,
                      std::int64_t firstMin, std::int64_t firstMax, std::int64_t secondMax);
void sequenceForkStep1(std::uint8_t on, const ParkedEntryFacts& entry, std::int64_t tokenCount,
                       const ParkAttemptFacts& attempt);
void sequenceForkStep2(std::uint8_t on, std::int64_t entryId, std::string_view tokenText);
void memoryResetStep1(std::uint8_t on, std::string_view reason, std::int64_t usedCells,
                      const SequenceManagerFacts& manager);
void memoryResetStep2(std::uint8_t on, std::string_view reason, std::int64_t dropped);
void contextCreatedEvent(std::uint8_t on, std::string_view modelIdentifier, std::int64_t contextSize,
                         bool slidingWindow, const ContextCreatedSizes& sizes, const ContextCreatedSettings& settings);

template <class R>
std::string joined(const R& texts) {
    std::string out;
    bool first = true;
    for (const auto& text : texts) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(std::string_view(text));
    }
    return out;
}

// The minimum or maximum of an integer array; -1 when it is empty.
template <class R>
std::int64_t minimumOf(const R& values) {
    if (values.size() == 0) return -1;
    std::int64_t m = static_cast<std::int64_t>(*values.begin());
    for (const auto& v : values) m = std::min(m, static_cast<std::int64_t>(v));
    return m;
}
template <class R>
std::int64_t maximumOf(const R& values) {
    if (values.size() == 0) return -1;
    std::int64_t m = static_cast<std::int64_t>(*values.begin());
    for (const auto& v : values) m = std::max(m, static_cast<std::int64_t>(v));
    return m;
}
}  // namespace detail

// ---- Prompt loading (the loader, its reload variant and the prefill on focus)

// At the start of a load, the best-matching cached sequence chosen: the prompt's token count;
// the shared prefix; the sequence's token count, valid count and chunk count; used cells.
template <detail::Sized P, TokenSequenceLike S, CellCountsPointer C>
void promptLoadStep1(const P& prompt, std::int64_t sharedPrefix, const S& sequence, const C& cells) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep1(on, "promptLoadStep1", detail::countOf(prompt), sharedPrefix,
                                SequenceFacts::of(sequence), detail::usedCellsOf(cells));
}

// The same six values, when the prompt is not wholly cached and the sequence was chosen again.
template <detail::Sized P, TokenSequenceLike S, CellCountsPointer C>
void promptLoadStep3(const P& prompt, std::int64_t sharedPrefix, const S& sequence, const C& cells) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep1(on, "promptLoadStep3", detail::countOf(prompt), sharedPrefix,
                                SequenceFacts::of(sequence), detail::usedCellsOf(cells));
}

// One text (the loaders pass the empty text).
inline void promptLoadStep5(std::string_view text) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep5(on, text);
}

// The sequence's chunk count; ms since an absolute time; whether the task is cancelled.
template <TokenSequenceLike S>
void promptLoadStep6(const S& sequence, double startAbsoluteTime) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep6(on, SequenceFacts::of(sequence), startAbsoluteTime);
}

// The prompt's token count; the sequence's valid count; ms since an absolute time; cancelled.
template <detail::Sized P, TokenSequenceLike S>
void promptLoadStep8(const P& prompt, const S& sequence, double startAbsoluteTime) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep8(on, detail::countOf(prompt), SequenceFacts::of(sequence), startAbsoluteTime);
}

// The prompt's token count; ms since an absolute time; whether the task is cancelled.
template <detail::Sized P>
void promptLoadStep4(const P& prompt, double startAbsoluteTime) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep4(on, detail::countOf(prompt), startAbsoluteTime);
}

// The texts joined with single spaces (empty for none).
template <class R>
void promptLoadStep9(const R& texts) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::joinedTextEvent(on, "promptLoadStep9", detail::joined(texts));
}

// The prompt's token count; the sequence's valid count; the first minus the second.
template <detail::Sized P, TokenSequenceLike S>
void promptLoadStep10(const P& prompt, const S& sequence) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep10(on, detail::countOf(prompt), SequenceFacts::of(sequence));
}

// The end of a prefill: its milliseconds; the prompt's token count; whether the object is set; the flag.
template <detail::Sized P>
void promptLoadStep2(double prefillMs, const P& prompt, bool objectSet, bool flag) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep2(on, prefillMs, detail::countOf(prompt), objectSet, flag);
}

// ---- The search (GenerationManager::generate)

// At the start: the element counts of the two arrays (0 without the second); the setting's
// current value (read only when a switch is on); whether the task is cancelled.
template <detail::Sized A, detail::Sized B, BoolReader F>
void generationStep1(const A& first, const std::optional<B>& second, F&& setting) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::generationStep1(on, detail::countOf(first), second ? detail::countOf(*second) : 0, setting());
}

// During the search: a; b; c / 1024 (toward zero); d; used cells; the record's five integers;
// the sequence cells the caller counted (only when `isActive()`, 0 without active sequences).
template <CellCountsPointer C>
void generationStep2(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, const C& cells,
                     const std::array<std::int64_t, 5>& record, std::int64_t sequenceCells) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::generationStep2(on, a, b, c, d, detail::usedCellsOf(cells), record, sequenceCells);
}

// The result cache's deepest hit and its five hit-depth counters; three statistics.
template <ResultCacheLike C>
void generationStep3(const C& cache, std::int64_t x, std::int64_t y, std::int64_t z) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::generationStep3(on, HitDepthFacts::of(cache), x, y, z);
}

// A parked entry: id; seqId; two empty texts; generation minus the entry's; token count;
// tail; generation minus its last matched one; the cells of its seqId.
template <ParkedEntryLike E, CellCountsPointer C>
void generationStep4(const E& entry, std::int64_t generation, const C& cells) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::generationStep4(on, ParkedEntryFacts::of(entry), generation,
                                detail::cellsOfSequence(cells, static_cast<std::int32_t>(entry.seqId)));
}

// The element count of the array; three integers read at the event.
template <detail::Sized A>
void generationStep6(const A& array, const std::int64_t& a, const std::int32_t& b, const std::int64_t& c) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::generationStep6(on, detail::countOf(array), a, b, c);
}

// ---- Batch decoding, parking and memory

// A sequence fast-forwarded from a parked entry: the sequence's index; the entry's id; two
// empty texts; the manager's current generation minus the entry's; the tokens fast-forwarded;
// the array's count minus k; the tokens fast-forwarded; the entry's token count minus the
// sequence's valid count.
template <TokenSequenceLike S, ParkedEntryLike E, SequenceManagerLike M, detail::Sized A>
void batchDecodeStep1(const S& sequence, const E& entry, const M& manager, std::int64_t fastForwarded, const A& array,
                      std::int64_t k) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::batchDecodeStep1(on, SequenceFacts::of(sequence), ParkedEntryFacts::of(entry),
                                 static_cast<std::int64_t>(manager.currentGeneration), fastForwarded,
                                 detail::countOf(array), k);
}

// The entry's seqId; a sequence identifier.
template <ParkedEntryLike E>
void batchDecodeStep2(const E& entry, std::int32_t seqId) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::batchDecodeStep2(on, static_cast<std::int32_t>(entry.seqId), seqId);
}

// The last event of a batch decode: a, b, c, d; e read at the event; the minimum and maximum
// of the first array and the maximum of the second, each -1 for an empty array.
template <detail::Sized R1, detail::Sized R2>
void batchDecodeStep4(std::int64_t a, std::int64_t b, std::int64_t c, std::int32_t d, const std::int64_t& e,
                      const R1& first, const R2& second) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::batchDecodeStep4(on, a, b, c, d, e, detail::minimumOf(first), detail::maximumOf(first),
                                 detail::maximumOf(second));
}

// After an attempt to park a sequence: the entry's id and seqId; two empty texts; the token
// count; that count minus the entry's tail; the tail; the attempt's four facts.
template <ParkedEntryLike E, ParkAttemptLike A>
void sequenceForkStep1(const E& entry, std::int64_t tokenCount, const A& attempt) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::sequenceForkStep1(on, ParkedEntryFacts::of(entry), tokenCount, ParkAttemptFacts::of(attempt));
}

// After sequenceForkStep1, when the caller's further setting is on: the entry's id and the
// text rendered from its tokens (GenerationManager::debugTokenText), run only when a switch
// is on. The text is typed content: the message carries its length, never the text.
template <ParkedEntryLike E, TextReader F>
void sequenceForkStep2(const E& entry, F&& tokenText) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::sequenceForkStep2(on, static_cast<std::int64_t>(entry.id), tokenText());
}

// Before a memory reset clears the memory: the reason; used cells; the manager's counts.
template <CellCountsPointer C, SequenceManagerLike M>
void memoryResetStep1(std::string_view reason, const C& cells, const M& manager) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::memoryResetStep1(on, reason, detail::usedCellsOf(cells), SequenceManagerFacts::of(manager));
}

// At the end of a memory reset: the reason; the parked entries it dropped.
inline void memoryResetStep2(std::string_view reason, std::int64_t dropped) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::memoryResetStep2(on, reason, dropped);
}

// The chunk-regrouping plan: the planner's texts joined with single spaces.
template <class R>
void sequenceStateEvent(const R& texts) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::joinedTextEvent(on, "sequenceStateEvent", detail::joined(texts));
}

// A model context created: the model's identifier; an empty text; the context size; twice it
// with sliding-window attention, else the same; the sizes; the settings' current values.
template <ContextSettingsReader F>
void contextCreatedEvent(std::string_view modelIdentifier, std::int64_t contextSize, bool slidingWindow,
                         const ContextCreatedSizes& sizes, F&& settings) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::contextCreatedEvent(on, modelIdentifier, contextSize, slidingWindow, sizes, settings());
}

}  // namespace quillet::Signposts
