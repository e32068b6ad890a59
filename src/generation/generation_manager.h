// The generation manager: owns one model context and everything that turns token prompts into
// ranked completions on it: the batch, the cache manager, the sequence manager with its live
// sequences, result cache and parked store, the candidate buffers, the search limits, the
// telemetry of the last load and generation, and the field-session freshness. Called only on
// its completion manager's generation executor; the field-session state is the one piece
// other executors touch, under its lock.
#pragma once

#include <llama.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/locked.h"
#include "generation/constraints/byte_matcher.h"
#include "generation/decode_step_state_machine.h"
#include "generation/decode_threads.h"
#include "generation/generation_error.h"
#include "generation/key_value_cache_manager.h"
#include "generation/shift_plan.h"
#include "generation/token_sampler.h"
#include "prompt/chunk_reuse_record.h"
#include "prompt/matched_segment.h"
#include "prompt/prompt_chunk.h"
#include "runtime/model.h"
#include "runtime/tokenized_string.h"
#include "runtime/tokenizer.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

namespace testing {
class SearchStepAccess;
}

class GenerationManager {
    // The search's pruning steps, driven on their own by the tests.
    friend class testing::SearchStepAccess;

public:
    using Error = GenerationManagerError;

    // One possible extension of a sequence by one token.
    struct SequenceCandidate {
        TokenSequencePtr sequence;
        TWP nextToken;
        double totalLogit = 0;
        double averageLogit = 0;
        double totalLogprob = 0;
        double averageLogprob = 0;
        bool shouldStop = false;
        bool constraintExited = false;
    };

    // One finished continuation.
    struct Completion {
        TZS tokenizedString;
        double totalLogit = 0;
        double averageLogit = 0;
        double totalLogprob = 0;
        double averageLogprob = 0;
        TMPtr constraint;
    };

    struct FieldSessionFreshness {
        std::uint64_t epoch = 0;  // field sessions begun, wrapping
        bool isFresh = false;     // no generation has finished in this session
        friend bool operator==(const FieldSessionFreshness&, const FieldSessionFreshness&) = default;
    };

    struct PromptLoadTelemetry {
        LatencyTelemetry::ReuseKind reuseKind = LatencyTelemetry::ReuseKind::coldRebuild;
        int lcpLength = 0;
        int promptTokens = 0;
        int holeDecodedTokens = 0;
        int holeDecodeBatches = 0;
        int parkedSeedExtraTokens = 0;
    };

    struct GenerationWorkTelemetry {
        std::optional<PromptLoadTelemetry> promptLoad;
        double promptLoadMs = 0;
        double beamDecodeMs = 0;
        int firstDecodeTokens = 0;
        int decodeSteps = 0;
        int generatedTokens = 0;
        bool wasFirstGeneration = false;
        int kvReusedTokens = 0;
        bool wasFirstOfFieldSession = false;
    };

    // The candidate buffers of the sampling threads, kept across steps.
    class SBP {
    public:
        struct Buffer {
            explicit Buffer(int vocabularySize) : data(static_cast<std::size_t>(vocabularySize)) {}
            std::vector<llama_token_data> data;
        };

        SBP(int bufferCount, int vocabulary) : capacity(bufferCount), vocabularySize(vocabulary) {}
        // Grows the pool to min(count, capacity) zeroed buffers.
        void ensureBuffers(int count);

        const int capacity;
        const int vocabularySize;
        std::vector<std::shared_ptr<Buffer>> buffers;
    };

    // What one parallel sampling task hands back.
    struct ThreadResult {
        std::vector<SequenceCandidate> candidates;
        double sampleTime = 0;
    };

    // What every sampling call of one search step shares.
    struct SamplingStep {
        const std::vector<SL>* logits = nullptr;
        SBP* bufferPool = nullptr;
        Tokenizer* tokenizer = nullptr;
        std::vector<ThreadResult>* results = nullptr;  // one per logits row, same order
        const TKSP* sampler = nullptr;
        int maxCandidates = 1;
        bool stopAtWordEnd = false;
        bool inCompletionPhase = false;
        int promptTokenCount = 0;
        int requiredPrefixByteCount = 0;
    };

    // The candidates of logits row `index`, appended to its thread result. Safe to run for
    // different indices at once.
    static void sampleSequence(int index, const SamplingStep& step);
    // Whether the text completes a word: a separator follows a word character somewhere.
    static bool completesWord(std::span<const std::uint8_t> completion, std::span<const std::uint8_t> option);
    // One line per candidate from `start`: the two scores and the generated tokens' texts.
    static std::string describeCandidates(const std::vector<SequenceCandidate>& candidates, std::size_t start,
                                          double SequenceCandidate::*first, double SequenceCandidate::*second,
                                          int promptTokenCount, Model& model);

    // Everything construction hands the manager. The context is owned from then on; it must
    // have key-value memory and a unified cache (parked ids up to 255 are legal then).
    struct Parts {
        std::shared_ptr<Model> model;
        llama_context* context = nullptr;
        // The pool the context decodes on and its thread count; none: the library's own.
        std::unique_ptr<DecodeThreads> decodeThreads;
        bool kvUnified = false;
        int maxPromptTokens = 0;
        int maxPrefixLength = 20;
        int maxCompletionLength = 0;
        int parkedCapacity = 0;
        int parkedMaxDivergence = 0;
        int parkedCellBudget = 0;
        // The personalisation table the sampler applies, if one was loaded.
        std::shared_ptr<const NB> adjustmentTable = nullptr;
        // The shipped branch rule; benchmarks on models with random weights, whose rows are
        // nearly flat, lower it so that the search branches at all.
        TKSP::Configuration samplerConfiguration{0.05f, 1e-10f};
    };

    static constexpr int kSequenceCount = 18;
    static constexpr int kMaxWidth = 9;

    explicit GenerationManager(Parts parts);
    ~GenerationManager();
    GenerationManager(const GenerationManager&) = delete;
    GenerationManager& operator=(const GenerationManager&) = delete;

    // Under the lock: the next epoch, fresh.
    void beginFieldSession();

    // The epoch a generation takes at its start.
    std::uint64_t fieldSessionEpoch() const;
    // The end of a generation: its record kept, the session no longer fresh unless a new one
    // began meanwhile, one more generation completed.
    void finishGeneration(std::uint64_t epochTaken, GenerationWorkTelemetry telemetry);

    // Clears the memory, every live sequence and the parked store.
    void resetMemory(std::string_view reason = {});

    // Hands the collector the load's path and a regrouping's holes and kept tokens without
    // waiting; dropped without a collector or while the load is silent.
    void reportLoadTelemetry(const std::string& label, int holes, int keptTokens);

    // Parks what the prompt would destroy, seeds the target from the best parked entry when it
    // gives more than keepLength tokens, clears the other live sequences and keeps the store
    // within its limits. The target and the leading prompt tokens whose cells it now holds.
    std::pair<TokenSequencePtr, int> seedFromParkedSequence(std::span<const std::int32_t> prompt,
                                                            const TokenSequencePtr& target, int keepLength);

    // The log-probability of each continuation after the prefix, which one live sequence must
    // hold whole; at most one continuation per free sequence is scored. None when nothing
    // could be scored.
    std::optional<std::vector<double>> extendSequences(std::span<const std::int32_t> prefixTokens,
                                                       const std::vector<std::vector<std::int32_t>>& continuations);

    // Loads the whole prompt into the best live sequence, decoding what is missing. False for
    // an empty prompt or one a live sequence already holds whole. Throws the cancellation
    // error when cancelled before the cache changes, and the decode step's errors.
    bool loadPrompt(std::span<const std::int32_t> tokens, const std::optional<std::vector<PCH>>& chunks,
                    bool reportDecision);
    // Prepares the best sequence for the prompt and leaves the decode of what is missing to
    // the caller. Throws emptyPrompt, or the cancellation error before the cache changes.
    TokenSequencePtr reloadPrompt(std::span<const std::int32_t> tokens, const std::optional<std::vector<PCH>>& chunks);

    // What the progress check answers before the search and before every step.
    struct Progress {
        enum class Kind { carryOn, stop, typed };
        Kind kind = Kind::carryOn;
        std::vector<std::uint8_t> typedBytes;  // typed: what the user typed since the request
        static Progress carryOn() { return {}; }
        static Progress stop() { return {Kind::stop, {}}; }
        static Progress typed(std::vector<std::uint8_t> bytes) { return {Kind::typed, std::move(bytes)}; }
    };

    struct GenerateRequest {
        std::vector<std::int32_t> promptTokens;
        std::optional<std::vector<std::uint8_t>> requiredPrefixBytes;
        TMPtr constraint;
        int expansionLimit = 1;
        int prefixExpansionLimit = 1;
        int transitionExpansionLimit = 1;
        std::optional<int> maxCompletionLength;
        bool stopAtWordEnd = false;
        std::optional<std::vector<PCH>> chunks;
        std::function<Progress()> progressCheck;
        std::optional<std::uint64_t> sessionEpoch;
        std::uint64_t generationID = 0;
    };

    // The continuations of the prompt, best first, without the required prefix, one per
    // text. Throws the width errors, emptyPrompt, the decode errors and the cancellation
    // error (also when typed bytes agree with no continuation).
    std::vector<TZS> generate(const GenerateRequest& request);

    // The width at the passage from the prefix to the completion phase.
    static int transitionWidth(int expansionLimit, int prefixExpansionLimit, int transitionExpansionLimit) {
        return std::min(std::max(expansionLimit, prefixExpansionLimit), transitionExpansionLimit);
    }
    // The completion without the required prefix, with its two scores; none when it does not
    // begin with the prefix or its constraint is not satisfied.
    struct StrippedResult {
        TZS tokens;
        double averageLogprob = 0;
        double totalLogprob = 0;
    };
    static std::optional<StrippedResult> strippedResult(const Completion& completion,
                                                        const std::optional<std::vector<std::uint8_t>>& requiredPrefix);
    // Ranked, repaired to valid UTF-8 and de-duplicated by text.
    static std::vector<TZS> buildResults(const std::vector<Completion>& completions,
                                         const std::optional<std::vector<std::uint8_t>>& requiredPrefix);

    // "…" head-token text "⟂" tail text, line feeds shown as "⏎". Diagnostics only.
    std::string debugTokenText(std::span<const std::int32_t> tokens, int suffixCount);

    // Runs of the cached sequence to keep, found by comparing the new prompt's chunk map with
    // the cached one: each new chunk is matched to the cached chunk of the same id when they
    // agree on at least 16 leading tokens, else to the cached chunk that agrees longest (at
    // least 16); the records then become segments (KSP::segmentsFromReuseRecords). Every
    // chunk range must lie inside its token array.
    static std::vector<KSU> planChunkRegrouping(const std::vector<PCH>& newChunks,
                                                std::span<const std::int32_t> newTokens,
                                                const std::vector<PCH>& oldChunks,
                                                std::span<const std::int32_t> oldTokens, int oldValid, int limit);

    // The per-chunk records of planChunkRegrouping, before they become segments.
    static std::vector<CRR> chunkReuseRecords(const std::vector<PCH>& newChunks,
                                              std::span<const std::int32_t> newTokens,
                                              const std::vector<PCH>& oldChunks,
                                              std::span<const std::int32_t> oldTokens);

private:
    struct PlannedRegroup;
    // The shared decision of both loads: regroups when it pays, else the prefix path. The
    // sequence the prompt now stands in, reset to it. startTime is the load's start on the
    // absolute clock, for its diagnostics.
    TokenSequencePtr placePrompt(std::span<const std::int32_t> tokens, const std::optional<std::vector<PCH>>& chunks,
                                 TokenSequencePtr seq, int lcp, bool cancellationClears, double startTime);
    TokenSequencePtr prefixPath(std::span<const std::int32_t> tokens, const std::optional<std::vector<PCH>>& chunks,
                                TokenSequencePtr seq, int lcp);
    std::optional<PlannedRegroup> planRegroup(std::span<const std::int32_t> tokens, const std::vector<PCH>& chunks,
                                              const TokenSequence& seq, int lcp, double startTime);
    TokenSequencePtr applyRegroup(std::span<const std::int32_t> tokens, const std::optional<std::vector<PCH>>& chunks,
                                  TokenSequencePtr seq, int lcp, const PlannedRegroup& planned, double startTime);
    // Decodes the hole on the sequence in batches of at most maxBatchSize; a hole with cells
    // above it goes through a scratch sequence, since a decode must continue a sequence at its
    // last position. False when a decode fails.
    bool decodeHole(std::span<const std::int32_t> tokens, TokenRange hole, std::int32_t seq, bool hasCellsAbove,
                    std::int64_t& batches, std::int64_t& decodedTokens, double& decodeSeconds);
    void endLoad(std::span<const std::int32_t> tokens);

    // The regroup prefix: see regroupPrefix below.
    int regroupPrefixLength(std::span<const std::int32_t> tokens) const;
    // Whether the entry may stay through a load of n tokens after which the live sequence
    // shares `shared` of its cells: the prompt and the entry's own cells within the prompt
    // budget, so that the search's share of the context stays free.
    bool regroupPrefixFits(int n, int shared) const;
    // Whether a move of the plan would shift a cell the entry holds.
    bool movesShiftRegroupPrefix(const KSP& plan, std::int32_t seq) const;
    void dropRegroupPrefix();
    // Keeps only the sequence's cells and the entry's: every other live and parked sequence
    // loses its cells.
    void keepOnlyWithRegroupPrefix(std::int32_t seq);
    // After a regroup's keep: the cached sequence's cells before its first moved one become the
    // entry when they hold tokens the regroup drops and are longer than the entry there is.
    void parkRegroupPrefix(const TokenSequence& cached, const KSP& plan);

    // The search's steps. `active` holds the sequences just sampled on entry and the ones that
    // go on on return.
    void advanceCompletionSearch(std::vector<Completion>& completions, std::vector<SequenceCandidate>& candidates,
                                 std::vector<TokenSequencePtr>& active, std::vector<TokenSequencePtr>& free,
                                 int promptCount, int width);
    void advancePrefixSearch(std::vector<SequenceCandidate>& candidates,
                             std::vector<SequenceCandidate>& transitionCandidates, std::vector<Completion>& completions,
                             std::vector<TokenSequencePtr>& active, std::vector<TokenSequencePtr>& free,
                             int promptCount, int prefixExpansionLimit, int transitionWidth, int expansionLimit);
    std::vector<TokenSequencePtr> assignCandidates(const std::vector<SequenceCandidate>& candidates,
                                                   std::vector<TokenSequencePtr>& free,
                                                   const std::set<std::int32_t>& excludedParents, PSE::Origin origin);
    // The diagnostic routine of every search step: what the step's candidates amount to.
    void noteStepCandidates(const std::vector<SequenceCandidate>& candidates, bool completionPhase, int step) const;
    // The statistics events at the end of a search, when a signpost switch is on: the memory
    // footprint with the sequence manager's counters, the result cache's hit depths and path
    // counts, the parked entries.
    void emitSearchStatistics(const std::vector<TokenSequencePtr>& active, std::span<const std::int32_t> prompt) const;
    // Of the sequences not decoded yet in a completion step, those whose candidates could still
    // rank among the step's width best, given the candidates of its other sequences and the
    // finished continuations. A candidate never scores above its sequence (a log-probability is
    // at most 0), so a sequence below the width-th best known score adds nothing the step keeps.
    static std::vector<TokenSequencePtr> sequencesThatCanPlace(const std::vector<TokenSequencePtr>& pending,
                                                               const std::vector<SequenceCandidate>& known,
                                                               const std::vector<Completion>& completions, int width);
    static Completion completionFromCandidate(const SequenceCandidate& candidate, int promptCount);
    static std::optional<Completion> completionFromSequence(const TokenSequence& sequence, int promptCount);

public:
    // Fields, in the order of their meaning.
    const std::shared_ptr<Model> model;
    Tokenizer tokenizer;
    llama_context* const context;
    llama_batch batch;
    const std::unique_ptr<DecodeThreads> decodeThreads;
    const std::unique_ptr<LKCM> kvCache;
    DTSM sequenceManager;
    const int maxPromptTokens;
    const int maxPrefixLength;
    const int maxCompletionLength;
    const int maxSearchWidth = kMaxWidth;
    const int maxResultWidth = kMaxWidth;
    const int maxBatchSize;
    std::optional<PromptLoadTelemetry> lastPromptLoadTelemetry;
    std::optional<GenerationWorkTelemetry> lastGenerationTelemetry;
    int completedGenerationCount = 0;
    bool isFirstGenerationOfFieldSession = false;
    Locked<FieldSessionFreshness> fieldSessionState;
    bool currentLoadIsPrefill = false;
    bool currentLoadIsDecisionSilent = false;
    const int parkedMaxDivergence;
    const int parkedCellBudget;
    SBP bufferPool;
    // After the tokenizer, which it reads.
    const TKSP sampler;

    // The cells a regroup left at their own positions: the cached sequence's prefix up to its
    // first moved cell, under an id of its own, so that a prompt that returns to the earlier
    // layout (the caret back at the end of the text) copies them instead of decoding them again.
    // One entry, owned by the prompt loads, apart from the parked store; gone with the memory.
    struct RegroupPrefix {
        std::int32_t seqId = 0;
        std::vector<std::int32_t> tokens;  // its cells hold them at positions 0 ..< tokens.size()
    };
    std::optional<RegroupPrefix> regroupPrefix;
    // The id after the parked store's; none when the store takes every id.
    const std::optional<std::int32_t> regroupPrefixSequenceId;
};

}  // namespace quillet
