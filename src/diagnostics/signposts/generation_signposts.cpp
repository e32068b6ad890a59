#include "diagnostics/signposts/generation_signposts.h"

#include "diagnostics/signposts/signpost_message.h"
#include "foundation/text/unicode.h"

namespace quillet::Signposts::detail {

namespace {

SignpostMessage& sequenceCounts(SignpostMessage& m, const SequenceFacts& s) {
    return m.integer(s.tokenCount).integer(s.validCount).integer(s.chunkCount);
}

}  // namespace

void promptLoadStep1(std::uint8_t on, const char* name, std::int64_t promptTokens, std::int64_t sharedPrefix,
                     const SequenceFacts& sequence, std::int64_t usedCells) {
    SignpostMessage m(name);
    m.integer(promptTokens).integer(sharedPrefix);
    sequenceCounts(m, sequence).integer(usedCells);
    emitPoint(on, m.str());
}

void promptLoadStep5(std::uint8_t on, std::string_view text) {
    SignpostMessage m("promptLoadStep5");
    m.text(text);
    emitPoint(on, m.str());
}

void promptLoadStep6(std::uint8_t on, const SequenceFacts& sequence, double startAbsoluteTime) {
    SignpostMessage m("promptLoadStep6");
    m.integer(sequence.chunkCount).milliseconds(msSinceAbsoluteTime(startAbsoluteTime)).flag(currentTaskCancelled());
    emitPoint(on, m.str());
}

void promptLoadStep8(std::uint8_t on, std::int64_t promptTokens, const SequenceFacts& sequence,
                     double startAbsoluteTime) {
    SignpostMessage m("promptLoadStep8");
    m.integer(promptTokens).integer(sequence.validCount);
    m.milliseconds(msSinceAbsoluteTime(startAbsoluteTime)).flag(currentTaskCancelled());
    emitPoint(on, m.str());
}

void promptLoadStep4(std::uint8_t on, std::int64_t promptTokens, double startAbsoluteTime) {
    SignpostMessage m("promptLoadStep4");
    m.integer(promptTokens).milliseconds(msSinceAbsoluteTime(startAbsoluteTime)).flag(currentTaskCancelled());
    emitPoint(on, m.str());
}

void joinedTextEvent(std::uint8_t on, const char* name, std::string_view joined) {
    SignpostMessage m(name);
    m.text(joined);
    emitPoint(on, m.str());
}

void promptLoadStep10(std::uint8_t on, std::int64_t promptTokens, const SequenceFacts& sequence) {
    SignpostMessage m("promptLoadStep10");
    m.integer(promptTokens).integer(sequence.validCount).integer(promptTokens - sequence.validCount);
    emitPoint(on, m.str());
}

void promptLoadStep2(std::uint8_t on, double prefillMs, std::int64_t promptTokens, bool objectSet, bool flag) {
    SignpostMessage m("promptLoadStep2");
    m.real(prefillMs).integer(promptTokens).flag(objectSet).flag(flag);
    emitPoint(on, m.str());
}

void generationStep1(std::uint8_t on, std::int64_t firstCount, std::int64_t secondCount, bool setting) {
    SignpostMessage m("generationStep1");
    m.integer(firstCount).integer(secondCount).flag(setting).flag(currentTaskCancelled());
    emitPoint(on, m.str());
}

void generationStep2(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d,
                     std::int64_t usedCells, const std::array<std::int64_t, 5>& record, std::int64_t sequenceCells) {
    SignpostMessage m("generationStep2");
    m.integer(a).integer(b).integer(c / 1024).integer(d).integer(usedCells);
    for (const std::int64_t v : record) m.integer(v);
    m.integer(sequenceCells);
    emitPoint(on, m.str());
}

void generationStep3(std::uint8_t on, const HitDepthFacts& hits, std::int64_t x, std::int64_t y, std::int64_t z) {
    SignpostMessage m("generationStep3");
    m.integer(hits.hitDepthMax);
    for (const std::int64_t v : hits.buckets) m.integer(v);
    m.integer(x).integer(y).integer(z);
    emitPoint(on, m.str());
}

void generationStep4(std::uint8_t on, const ParkedEntryFacts& entry, std::int64_t generation, std::int64_t entryCells) {
    SignpostMessage m("generationStep4");
    m.integer(entry.id).integer(entry.seqId).text("").text("");
    m.integer(generation - entry.generation).integer(entry.tokenCount).integer(entry.tail);
    m.integer(generation - entry.lastMatchedGeneration).integer(entryCells);
    emitPoint(on, m.str());
}

void generationStep6(std::uint8_t on, std::int64_t count, std::int64_t a, std::int64_t b, std::int64_t c) {
    SignpostMessage m("generationStep6");
    m.integer(count).integer(a).integer(b).integer(c);
    emitPoint(on, m.str());
}

void batchDecodeStep1(std::uint8_t on, const SequenceFacts& sequence, const ParkedEntryFacts& entry,
                      std::int64_t currentGeneration, std::int64_t fastForwarded, std::int64_t count, std::int64_t k) {
    SignpostMessage m("batchDecodeStep1");
    m.integer(sequence.index).integer(entry.id).text("").text("");
    m.integer(currentGeneration - entry.generation).integer(fastForwarded).integer(count - k).integer(fastForwarded);
    m.integer(entry.tokenCount - sequence.validCount);
    emitPoint(on, m.str());
}

void batchDecodeStep2(std::uint8_t on, std::int32_t entrySeqId, std::int32_t seqId) {
    SignpostMessage m("batchDecodeStep2");
    m.integer(entrySeqId).integer(seqId);
    emitPoint(on, m.str());
}

void batchDecodeStep4(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t c, std::int32_t d, std::int64_t e,
                      std::int64_t firstMin, std::int64_t firstMax, std::int64_t secondMax) {
    SignpostMessage m("batchDecodeStep4");
    m.integer(a).integer(b).integer(c).integer(d).integer(e).integer(firstMin).integer(firstMax).integer(secondMax);
    emitPoint(on, m.str());
}

void sequenceForkStep1(std::uint8_t on, const ParkedEntryFacts& entry, std::int64_t tokenCount,
                       const ParkAttemptFacts& attempt) {
    SignpostMessage m("sequenceForkStep1");
    m.integer(entry.id).integer(entry.seqId).text("").text("");
    m.integer(tokenCount).integer(tokenCount - entry.tail).integer(entry.tail);
    m.flag(attempt.coveredByLive).integer(attempt.dedupDropped).integer(attempt.pinsAdded);
    m.integer(attempt.pinsSkippedAtCap);
    emitPoint(on, m.str());
}

void sequenceForkStep2(std::uint8_t on, std::int64_t entryId, std::string_view tokenText) {
    SignpostMessage m("sequenceForkStep2");
    m.integer(entryId).text("(" + std::to_string(unicode::graphemeCount(tokenText)) + " characters)");
    emitPoint(on, m.str());
}

void memoryResetStep1(std::uint8_t on, std::string_view reason, std::int64_t usedCells,
                      const SequenceManagerFacts& manager) {
    SignpostMessage m("memoryResetStep1");
    m.text(reason).integer(usedCells).integer(manager.sequenceCount).integer(manager.nonEmptyCount);
    m.integer(manager.validCountSum).integer(manager.tokenCountSum).integer(manager.withChunkLayoutCount);
    m.integer(manager.parkedEntryCount);
    emitPoint(on, m.str());
}

void memoryResetStep2(std::uint8_t on, std::string_view reason, std::int64_t dropped) {
    SignpostMessage m("memoryResetStep2");
    m.text(reason).integer(dropped);
    emitPoint(on, m.str());
}

void contextCreatedEvent(std::uint8_t on, std::string_view modelIdentifier, std::int64_t contextSize,
                         bool slidingWindow, const ContextCreatedSizes& sizes, const ContextCreatedSettings& settings) {
    SignpostMessage m("contextCreatedEvent");
    m.text(modelIdentifier).text("").integer(contextSize).integer(slidingWindow ? contextSize * 2 : contextSize);
    m.integer(sizes.promptTokens).integer(sizes.completionLength).integer(sizes.sequenceCount);
    m.integer(sizes.parkedCapacity).integer(sizes.cellsPerParkedSequence);
    for (const std::int64_t v : settings.integers) m.integer(v);
    for (const bool v : settings.switches) m.flag(v);
    emitPoint(on, m.str());
}

}  // namespace quillet::Signposts::detail
