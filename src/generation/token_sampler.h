// TKSP: the token sampler: turns one step's logits row into a short ranked list of next-token
// options for a sequence. Nothing is drawn at random; options are taken by rank. Adds the model's
// fixed biases and bans, the personalisation table's adjustments and a soft or hard output
// constraint on the way. Immutable after construction and read by many sampling workers at once;
// each worker brings its own record buffer.
#pragma once

#include <llama.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "generation/constraints/byte_matcher.h"
#include "generation/sampling_kernels.h"
#include "generation/token_sequence.h"
#include "runtime/half_precision.h"
#include "runtime/tokenized_string.h"
#include "runtime/vocabulary_cache.h"

namespace quillet {

class Model;
class NB;
class Tokenizer;

class TKSP {
public:
    // A fixed offset added to one token's logit; -1e9 bans it.
    using LB = RowBias;

    struct Configuration {
        float minBranchProbability = 0.05f;
        float relativeCutoff = 1e-10f;
    };

    // The switches construction reads.
    struct Switches {
        bool suppressInvalidUTF8Tokens = false;
        bool suppressInvisibleCharacterTokens = true;
        bool allowStandaloneSpaceToken = true;
        // The two suppression settings as they are now, the lone-space switch as first read.
        static Switches current();
    };

    static constexpr float kBan = -1e9f;

    // Over the tokenizer's model: its vocabulary cache, its bias table (text to offset; texts
    // no token has are logged once each and skipped) and the personalisation table, if any.
    TKSP(Tokenizer& tokenizer, const std::map<std::string, float>& biasTable, std::shared_ptr<const NB> adjustmentTable,
         Configuration configuration, Switches switches = Switches::current());

    // Over a vocabulary given outright: every token's bytes and text (none: not UTF-8) and
    // its library attributes. The table must outlive the sampler.
    struct Vocabulary {
        const TokenBytesTable* tokenBytes = nullptr;
        std::vector<std::optional<std::string>> texts;
        std::vector<std::uint32_t> attributes;
    };
    TKSP(const Vocabulary& vocabulary, const std::map<std::string, float>& biasTable,
         std::shared_ptr<const NB> adjustmentTable, Configuration configuration, Switches switches);

    // The options for the sequence from its row, best first, at most maxCandidates (at
    // least one when any is admissible). The buffer's record count sets how many tokens are
    // expanded; its contents are overwritten. The row holds at least that many values.
    void expandCandidates(std::vector<llama_token_data>& buffer, std::span<const Float16> normalizedLogits,
                          float maxLogit, const TokenSequence& sequence, int maxCandidates,
                          std::vector<TWP>& options) const;

    // How many records the ranked path examines for a width.
    static int examinedCount(int maxCandidates) { return maxCandidates == 1 ? 5 : std::max(maxCandidates + 5, 20); }

    // Bias entries for every token of each text, in the map's order; unknown texts logged.
    static std::vector<LB> resolveBiases(const std::map<std::string, float>& biasTable,
                                         const std::map<std::string, std::vector<std::int32_t>>& tokensForTexts);

    const std::vector<std::int32_t>& excludedIndices() const { return excludedIndices_; }
    const std::vector<LB>& biases() const { return biases_; }
    const std::array<std::vector<std::int32_t>, 256>& groupedByPrefix() const { return groupedByPrefix_; }
    const std::array<std::vector<std::int32_t>, 256>& groupedByPrefixAlt() const { return groupedByPrefixAlt_; }
    const std::vector<std::int32_t>& spaceEntries() const { return spaceEntries_; }
    const Configuration& configuration() const { return configuration_; }

private:
    TKSP(const TokenBytesTable& tokenBytes, Tokenizer* tokenizer, std::shared_ptr<const NB> adjustmentTable,
         Configuration configuration, bool allowStandaloneSpaceToken);
    void addBans(const std::vector<std::optional<std::string>>& texts, std::span<const std::uint32_t> attributes,
                 const Switches& switches);
    void buildPrefixGroups();
    void applySoftConstraintBias(float bias, const TM& constraint, std::span<float> logits) const;
    // The byte set after a leading space, when the constraint takes one.
    static std::optional<ByteSet> allowedAfterSpace(const TM& constraint);
    // Whether it changed any logit.
    bool applyPersonalization(const TokenSequence& sequence, std::span<llama_token_data> records) const;

    const TokenBytesTable& tokenBytes_;
    Tokenizer* tokenizer_;
    std::vector<std::int32_t> excludedIndices_;  // ascending
    std::vector<LB> biases_;                     // by token id, stable
    std::shared_ptr<const NB> adjustmentTable_;
    Configuration configuration_;
    bool allowStandaloneSpaceToken_;
    std::array<std::vector<std::int32_t>, 256> groupedByPrefix_;
    std::array<std::vector<std::int32_t>, 256> groupedByPrefixAlt_;
    std::vector<std::int32_t> spaceEntries_;
};

}  // namespace quillet
