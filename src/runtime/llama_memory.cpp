/*
 * Keeps two records of one cache in step: each change goes to the library first and is then
 * repeated on the ledger. Cell counts are answered from the ledger, positions from the library.
 * Decoding is the only step that adds cells: it times the library call and, on success, replays
 * the batch through record. Without a memory the changes do nothing and the queries answer 0, -1
 * or false.
 */
#include "runtime/llama_memory.h"

#include <llama.h>
#include <time.h>

namespace quillet {

namespace {

std::chrono::nanoseconds processCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The second argument is the number of caches: a model with a sliding window gets two, so a
// context of 4096 cells gives CellLedger(4096, 2).
CellLedger ledgerFor(llama_context* context) {
    if (!context || !llama_get_memory(context)) return CellLedger();
    const bool slidingWindow = llama_model_n_swa(llama_get_model(context)) > 0;
    return CellLedger(llama_n_ctx(context), slidingWindow ? 2 : 1);
}

std::uint32_t low32(std::uint64_t value) { return static_cast<std::uint32_t>(value & 0xFFFFFFFFu); }

}  // namespace

// A null memory_ is the mark that the other methods test before they touch the library or the
// ledger.
LlamaMemory::LlamaMemory(llama_context* context)
    : context_(context), memory_(context ? llama_get_memory(context) : nullptr), ledger_(ledgerFor(context)) {}

void LlamaMemory::clear(bool data) {
    if (!memory_) return;
    llama_memory_clear(memory_, data);
    ledger_.clear();
}

// The ledger follows only a removal the library reports as done; repeating a refused one would
// make the two disagree.
bool LlamaMemory::seqRm(std::int32_t seq, std::int32_t p0, std::int32_t p1) {
    if (!memory_) return false;
    const bool removed = llama_memory_seq_rm(memory_, seq, p0, p1);
    if (removed) ledger_.seqRm(seq, p0, p1);
    return removed;
}

void LlamaMemory::seqCp(std::int32_t source, std::int32_t destination, std::int32_t p0, std::int32_t p1) {
    if (!memory_) return;
    llama_memory_seq_cp(memory_, source, destination, p0, p1);
    ledger_.seqCp(source, destination, p0, p1);
}

void LlamaMemory::seqKeep(std::int32_t seq) {
    if (!memory_) return;
    llama_memory_seq_keep(memory_, seq);
    ledger_.seqKeep(seq);
}

void LlamaMemory::seqAdd(std::int32_t seq, std::int32_t p0, std::int32_t p1, std::int32_t delta) {
    if (!memory_) return;
    llama_memory_seq_add(memory_, seq, p0, p1, delta);
    ledger_.seqAdd(seq, p0, p1, delta);
}

std::int32_t LlamaMemory::posMin(std::int32_t seq) const {
    return memory_ ? llama_memory_seq_pos_min(memory_, seq) : -1;
}

std::int32_t LlamaMemory::posMax(std::int32_t seq) const {
    return memory_ ? llama_memory_seq_pos_max(memory_, seq) : -1;
}

bool LlamaMemory::canShift() const { return memory_ && llama_memory_can_shift(memory_); }

// Time and the call count grow whatever the result, tokens only on 0. The CPU clock is started
// last and stopped first, so its interval lies inside the wall-clock one.
std::int32_t LlamaMemory::decode(const llama_batch& batch) {
    const auto wallStart = std::chrono::steady_clock::now();
    const auto cpuStart = processCpuTime();
    const std::int32_t result = llama_decode(context_, batch);
    stats_.cpuTime += processCpuTime() - cpuStart;
    stats_.wallTime += std::chrono::steady_clock::now() - wallStart;
    stats_.calls += 1;
    if (result == 0) {
        stats_.tokens += static_cast<std::uint64_t>(batch.n_tokens);
        record(batch);
    } else if (result != 1 && result != -1) {
        ledger_.markUnknown();
    }
    return result;
}

void LlamaMemory::record(const llama_batch& batch) {
    static constexpr std::int32_t kFirstSequence = 0;
    // A batch without positions continues its sequences where the memory ends, as the library does.
    std::int32_t nextPos = 0;
    if (!batch.pos) {
        const std::int32_t seq = batch.seq_id ? batch.seq_id[0][0] : kFirstSequence;
        // Read once, before the loop, because each add may move the end. With a last position of
        // 9, three tokens get 10, 11 and 12; an empty sequence answers -1 and so starts at 0.
        nextPos = ledger_.posMax(seq) + 1;
    }
    for (std::int32_t i = 0; i < batch.n_tokens; ++i) {
        const std::int32_t pos = batch.pos ? batch.pos[i] : nextPos + i;
        // A token shared by several sequences is entered with its whole id list in one add.
        // Without the id arrays it belongs to sequence 0.
        if (batch.seq_id && batch.n_seq_id) {
            ledger_.add(pos,
                        std::span<const std::int32_t>(batch.seq_id[i], static_cast<std::size_t>(batch.n_seq_id[i])));
        } else {
            ledger_.add(pos, std::span<const std::int32_t>(&kFirstSequence, 1));
        }
    }
}

std::uint32_t LlamaMemory::usedCells() const { return memory_ ? low32(ledger_.usedCells()) : 0; }

std::uint32_t LlamaMemory::countCells(std::span<const std::int32_t> sequenceIds) const {
    if (!memory_ || sequenceIds.empty()) return 0;
    return low32(ledger_.countCells(sequenceIds));
}

std::uint32_t LlamaMemory::freeCells() const { return memory_ ? ledger_.freeCells() : 0; }

}  // namespace quillet
