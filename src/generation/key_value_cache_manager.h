// KCM: the engine's key-value cache manager: every cell operation and every decode of the engine
// goes through it, so that the runtime's LlamaMemory keeps its cell ledger exact. LKCM is the one
// conformer, over a context it does not own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "runtime/llama_memory.h"

struct llama_context;
struct llama_batch;

namespace quillet {

class DecodeThreads;

class KCM {
public:
    virtual ~KCM() = default;

    virtual llama_context* context() const = 0;
    virtual bool hasMemory() const = 0;

    virtual void clear() = 0;
    virtual void seqKeep(std::int32_t seq) = 0;
    virtual void seqRm(std::int32_t seq, std::int32_t p0, std::int32_t p1) = 0;
    virtual void seqAdd(std::int32_t seq, std::int32_t p0, std::int32_t p1, std::int32_t delta) = 0;
    virtual void seqCp(std::int32_t source, std::int32_t destination, std::int32_t p0, std::int32_t p1) = 0;
    // -1 when the sequence holds no cell.
    virtual std::int32_t posMin(std::int32_t seq) const = 0;
    virtual bool canShift() const = 0;
    virtual std::uint32_t usedCells() const = 0;
    // The cells holding a sequence of `first`; 0 for an empty `first`. `second` names the
    // sequences the count is taken among (all of them here), kept for the callers' form.
    virtual std::int64_t countCells(std::span<const std::int32_t> first,
                                    std::span<const std::int32_t> second) const = 0;

    // llama_decode's answer (0 is success).
    virtual std::int32_t decode(const llama_batch& batch) = 0;

    // The cell counts for signposts; null without memory.
    virtual const CacheCellCounts* cellCounts() const = 0;
};

class LKCM final : public KCM {
public:
    // `threads`, when given, chooses the context's thread count again before decodes.
    explicit LKCM(llama_context* context, DecodeThreads* threads = nullptr);

    llama_context* context() const override { return context_; }
    bool hasMemory() const override { return memory_.hasMemory(); }
    void clear() override { memory_.clear(true); }
    void seqKeep(std::int32_t seq) override { memory_.seqKeep(seq); }
    void seqRm(std::int32_t seq, std::int32_t p0, std::int32_t p1) override { memory_.seqRm(seq, p0, p1); }
    void seqAdd(std::int32_t seq, std::int32_t p0, std::int32_t p1, std::int32_t delta) override {
        memory_.seqAdd(seq, p0, p1, delta);
    }
    void seqCp(std::int32_t source, std::int32_t destination, std::int32_t p0, std::int32_t p1) override {
        memory_.seqCp(source, destination, p0, p1);
    }
    std::int32_t posMin(std::int32_t seq) const override { return memory_.posMin(seq); }
    bool canShift() const override { return memory_.canShift(); }
    std::uint32_t usedCells() const override { return memory_.usedCells(); }
    std::int64_t countCells(std::span<const std::int32_t> first, std::span<const std::int32_t> second) const override;
    std::int32_t decode(const llama_batch& batch) override;
    const CacheCellCounts* cellCounts() const override { return memory_.hasMemory() ? &memory_ : nullptr; }

    const LlamaMemory& memory() const { return memory_; }

private:
    llama_context* context_;
    DecodeThreads* threads_;
    LlamaMemory memory_;
};

}  // namespace quillet
