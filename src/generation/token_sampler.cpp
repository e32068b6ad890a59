/*
 * Turns the logits of one step into a short list of next-token options. Construction resolves
 * configured offsets and bans to token ids and indexes the vocabulary by first byte, and by second
 * byte for tokens that open with a space. expandCandidates then builds a biased row of floats,
 * lets the personalization table and a soft constraint adjust it, selects records, computes
 * probabilities over the whole row and filters the records into options. A hard constraint uses
 * the byte index to gather tokens that could match; a soft one uses it to find the tokens to
 * raise.
 */
#include "generation/token_sampler.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <set>

#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "generation/generation_settings.h"
#include "generation/sampling_kernels.h"
#include "generation/vector_math.h"
#include "history/history_settings.h"
#include "history/personalization_table.h"
#include "preferences/preference_observer.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"

namespace quillet {

namespace {

constexpr std::uint32_t kUnknownOrControl = LLAMA_TOKEN_ATTR_UNKNOWN | LLAMA_TOKEN_ATTR_CONTROL;
constexpr std::uint8_t kSpace = 0x20;

bool isInvisibleOrReserved(unicode::Scalar c) {
    return c == 0x200B || c == 0xFEFF || c == 0x2060 || c == 0xFFFC || (c >= 0xE506 && c <= 0xE50A);
}

bool isLoneSpace(std::span<const std::uint8_t> bytes) { return bytes.size() == 1 && bytes[0] == kSpace; }

}  // namespace

TKSP::Switches TKSP::Switches::current() {
    // Being static, this value is read once, on the first call, and later changes to the setting
    // go unnoticed until the process restarts. The other two settings are read on each call.
    static const bool allowStandaloneSpace = GenerationSettings::allowStandaloneSpaceTokenSetting().value();
    return Switches{GenerationSettings::suppressInvalidUTF8TokensSetting().value(),
                    GenerationSettings::suppressInvisibleCharacterTokensSetting().value(), allowStandaloneSpace};
}

// The two constructors below delegate here first; the biases, excluded ids and prefix groups are
// still empty afterwards and are filled in their bodies.
TKSP::TKSP(const TokenBytesTable& tokenBytes, Tokenizer* tokenizer, std::shared_ptr<const NB> adjustmentTable,
           Configuration configuration, bool allowStandaloneSpaceToken)
    : tokenBytes_(tokenBytes),
      tokenizer_(tokenizer),
      adjustmentTable_(std::move(adjustmentTable)),
      configuration_(configuration),
      allowStandaloneSpaceToken_(allowStandaloneSpaceToken) {
    assert(!tokenBytes_.offsets.empty());
}

TKSP::TKSP(Tokenizer& tokenizer, const std::map<std::string, float>& biasTable,
           std::shared_ptr<const NB> adjustmentTable, Configuration configuration, Switches switches)
    : TKSP(tokenizer.model()->tokenBytesTable(), &tokenizer, std::move(adjustmentTable), configuration,
           switches.allowStandaloneSpaceToken) {
    Model& model = *tokenizer.model();
    excludedIndices_ = VocabularyCache::emptyTextTokens(model);
    std::set<std::string> texts;
    for (const auto& [text, offset] : biasTable) texts.insert(text);
    biases_ = resolveBiases(biasTable, VocabularyCache::tokensForStrings(model, texts));
    // With both switches off addBans could add nothing, so the attributes and texts are not
    // fetched.
    if (switches.suppressInvalidUTF8Tokens || switches.suppressInvisibleCharacterTokens) {
        const std::int32_t size = tokenizer.vocabularySize();
        std::vector<std::uint32_t> attributes(static_cast<std::size_t>(size));
        for (std::int32_t t = 0; t < size; ++t)
            attributes[static_cast<std::size_t>(t)] = llama_vocab_get_attr(model.vocab(), t);
        // addBans reads the cache's texts, so it runs inside the callback, under the cache's lock.
        model.vocabularyCache().withLock([&](VocabularyCache& cache) {
            addBans(cache.ensureTokensToString(model.vocab(), size), attributes, switches);
        });
    }
    // A token can have both an offset and a ban. Sorting by id brings its entries together, and
    // stability keeps the offset ahead of the ban.
    std::stable_sort(biases_.begin(), biases_.end(), [](const LB& a, const LB& b) { return a.token < b.token; });
    buildPrefixGroups();
}

// Builds the same tables from a plain vocabulary. There is no tokenizer here, so tokenizer_ is
// null and applyPersonalization passes that null on.
TKSP::TKSP(const Vocabulary& vocabulary, const std::map<std::string, float>& biasTable,
           std::shared_ptr<const NB> adjustmentTable, Configuration configuration, Switches switches)
    : TKSP(*vocabulary.tokenBytes, nullptr, std::move(adjustmentTable), configuration,
           switches.allowStandaloneSpaceToken) {
    std::map<std::string, std::vector<std::int32_t>> tokensForTexts;
    for (std::size_t t = 0; t < vocabulary.texts.size(); ++t) {
        const auto& text = vocabulary.texts[t];
        if (!text) continue;
        // Ids rise with t, so excludedIndices_ comes out sorted, as the binary search in
        // expandCandidates requires.
        if (text->empty()) excludedIndices_.push_back(static_cast<std::int32_t>(t));
        // Several tokens may share one text; each of them gets the offset.
        if (biasTable.contains(*text)) tokensForTexts[*text].push_back(static_cast<std::int32_t>(t));
    }
    biases_ = resolveBiases(biasTable, tokensForTexts);
    addBans(vocabulary.texts, vocabulary.attributes, switches);
    std::stable_sort(biases_.begin(), biases_.end(), [](const LB& a, const LB& b) { return a.token < b.token; });
    buildPrefixGroups();
}

std::vector<TKSP::LB> TKSP::resolveBiases(const std::map<std::string, float>& biasTable,
                                          const std::map<std::string, std::vector<std::int32_t>>& tokensForTexts) {
    std::vector<LB> biases;
    for (const auto& [text, offset] : biasTable) {
        const auto found = tokensForTexts.find(text);
        // A text without a token is logged and skipped, so a table entry foreign to this
        // vocabulary does not stop construction.
        if (found == tokensForTexts.end() || found->second.empty()) {
            // The bias table is the model's own configuration, never typed text.
            Log::log(LogLevel::info,
                     [&name = text] { return "Ignoring unknown token for logit bias: '" + name + "'"; });
            continue;
        }
        for (const auto t : found->second) biases.push_back(LB{t, offset});
    }
    return biases;
}

void TKSP::addBans(const std::vector<std::optional<std::string>>& texts, std::span<const std::uint32_t> attributes,
                   const Switches& switches) {
    const std::size_t size = std::min(texts.size(), attributes.size());
    for (std::size_t t = 0; t < size; ++t) {
        // Unknown and control tokens are exempt from both bans, whatever their text.
        if (attributes[t] & kUnknownOrControl) continue;
        const auto id = static_cast<std::int32_t>(t);
        // A missing text is what marks a token as invalid UTF-8. The next test needs a text, so a
        // token gets at most one ban here.
        if (switches.suppressInvalidUTF8Tokens && !texts[t]) biases_.push_back(LB{id, kBan});
        if (switches.suppressInvisibleCharacterTokens && texts[t]) {
            for (const unicode::Scalar c : unicode::scalars(*texts[t])) {
                if (isInvisibleOrReserved(c)) {
                    biases_.push_back(LB{id, kBan});
                    break;
                }
            }
        }
    }
}

// Ids are visited in ascending order, so each group is ascending as well. Entries are appended, so
// a second call would duplicate them. A token " th" goes into groupedByPrefix_ under the space and
// into groupedByPrefixAlt_ under 't'.
void TKSP::buildPrefixGroups() {
    const std::int32_t count = tokenBytes_.size();
    for (std::int32_t t = 0; t < count; ++t) {
        const auto bytes = tokenBytes_.bytes(t);
        // A token without bytes joins no group, so neither a prefilter nor a soft bias ever
        // reaches it.
        if (bytes.empty()) continue;
        groupedByPrefix_[bytes[0]].push_back(t);
        if (bytes[0] != kSpace) continue;
        if (bytes.size() == 1) {
            spaceEntries_.push_back(t);
            if (allowStandaloneSpaceToken_) {
                // A lone space has no second byte to file it under, so it joins all 256 groups.
                // Users of these groups must therefore expect to meet it more than once.
                for (auto& group : groupedByPrefixAlt_) group.push_back(t);
            }
        } else {
            groupedByPrefixAlt_[bytes[1]].push_back(t);
        }
    }
}

// Feeds the constraint a single space and returns the bytes it would allow next. With no value the
// callers cannot narrow by second byte and fall back to the whole group of tokens that start with
// a space.
std::optional<ByteSet> TKSP::allowedAfterSpace(const TM& constraint) {
    const std::uint8_t space[1] = {kSpace};
    const MR result = constraint.matching(space);
    if (const auto* remaining = result.asRemainingMatcher(); remaining && remaining->matcher)
        return remaining->matcher->allowedNextBytes();
    return std::nullopt;
}

// Adds the bias to each token found through the byte index that the constraint accepts. The index
// only narrows the search; accepts still checks the full bytes. No token may be raised twice,
// which is why the space group is handled apart.
void TKSP::applySoftConstraintBias(float bias, const TM& constraint, std::span<float> logits) const {
    const auto allowed = constraint.allowedNextBytes();
    if (!allowed) return;
    const auto afterSpace = allowedAfterSpace(constraint);
    const auto size = static_cast<std::int32_t>(logits.size());
    for (int x = 0; x < 256; ++x) {
        // When the bytes after a space are known, tokens opening with a space are left to the
        // second loop, which looks at fewer of them.
        if (!allowed->test(static_cast<std::size_t>(x)) || (x == kSpace && afterSpace)) continue;
        for (const auto t : groupedByPrefix_[static_cast<std::size_t>(x)]) {
            if (t < size && constraint.accepts(tokenBytes_.bytes(t))) logits[static_cast<std::size_t>(t)] += bias;
        }
    }
    if (!afterSpace) return;
    for (int x = 0; x < 256; ++x) {
        if (!afterSpace->test(static_cast<std::size_t>(x))) continue;
        for (const auto t : groupedByPrefixAlt_[static_cast<std::size_t>(x)]) {
            if (t >= size) continue;
            const auto bytes = tokenBytes_.bytes(t);
            // The lone space sits in every one of these groups and would gain the bias once per
            // allowed byte. It is skipped here and raised once through spaceEntries_ below.
            if (allowStandaloneSpaceToken_ && isLoneSpace(bytes)) continue;
            if (constraint.accepts(bytes)) logits[static_cast<std::size_t>(t)] += bias;
        }
    }
    for (const auto t : spaceEntries_) {
        if (t < size) logits[static_cast<std::size_t>(t)] += bias;
    }
}

// Returns true only if the adjustments ran, so that the caller copies the logits back only then.
// The settings are read on each call, so personalization can be switched off between steps.
bool TKSP::applyPersonalization(const TokenSequence& sequence, std::span<llama_token_data> records) const {
    if (!adjustmentTable_) return false;
    const auto parameters =
        HistorySettings::activeAdjustmentParameters(GenerationSettings::personalizationEnabledSetting().value());
    if (!parameters) return false;
    adjustmentTable_->applyAdjustments(sequence.cachedTokenIDs, records.data(), records.size(), tokenizer_,
                                       parameters->baseScale, parameters->margin, parameters->steepness,
                                       parameters->orderScale);
    return true;
}

// The size of buffer sets how many tokens are considered, and its contents are overwritten.
// Options are appended, so entries already in the list count toward maxCandidates and toward the
// cutoffs below.
void TKSP::expandCandidates(std::vector<llama_token_data>& buffer, std::span<const Float16> normalizedLogits,
                            float maxLogit, const TokenSequence& sequence, int maxCandidates,
                            std::vector<TWP>& options) const {
    const std::size_t n = buffer.size();
    assert(n <= normalizedLogits.size());
    if (n == 0) return;
    llama_token_data* records = buffer.data();
    // The logits are built in a per-thread row kept across steps, which the selection and the
    // softmax scan instead of the records: plain floats take whole vectors, the records do not.
    thread_local std::vector<float> row;
    // The row only grows, so it may be longer than n; everything below must pass n and not the
    // row's size.
    if (row.size() < n) row.resize(n);
    float* logits = row.data();
    const TM* constraint = sequence.constraint.get();
    const auto mode = constraint ? constraint->enforcementMode() : MM::hard();
    const bool hard = constraint && mode.isHard();
    const bool softBias = constraint && !mode.isHard();
    const auto allowed = hard ? constraint->allowedNextBytes() : std::nullopt;
    // An empty set of allowed bytes does not prefilter: the search then covers the whole row, and
    // accepts alone decides.
    const bool prefiltered = allowed && allowed->any();
    // Unless the adjustments or a soft constraint change the row after its biases, the
    // selection runs in the same pass that builds it. Only the personalisation table works on
    // the records; they are filled, token i in record i, for it alone.
    const bool rowFinal = adjustmentTable_ == nullptr && !softBias;
    const std::size_t rowExamined = std::min<std::size_t>(static_cast<std::size_t>(examinedCount(maxCandidates)), n);
    const std::optional<float> exponentialSum = widenRowAndSelect(logits, normalizedLogits.data(), n, maxLogit, biases_,
                                                                  records, rowFinal && !prefiltered ? rowExamined : 0);
    if (adjustmentTable_) {
        for (std::size_t i = 0; i < n; ++i) records[i] = llama_token_data{static_cast<llama_token>(i), logits[i], 0};
        if (applyPersonalization(sequence, {records, n})) {
            for (std::size_t i = 0; i < n; ++i) logits[i] = records[i].logit;
        }
    }
    // The soft bias comes after personalization, which would otherwise work on logits already
    // shifted by the constraint.
    if (softBias) applySoftConstraintBias(*mode.admissibleBias, *constraint, {logits, n});

    std::size_t examined = 0;
    if (prefiltered) {
        const auto afterSpace = allowedAfterSpace(*constraint);
        std::vector<std::int32_t> gathered;
        for (int b = 0; b < 256; ++b) {
            if (!allowed->test(static_cast<std::size_t>(b)) || (b == kSpace && afterSpace)) continue;
            const auto& group = groupedByPrefix_[static_cast<std::size_t>(b)];
            gathered.insert(gathered.end(), group.begin(), group.end());
        }
        if (afterSpace) {
            for (int b = 0; b < 256; ++b) {
                if (!afterSpace->test(static_cast<std::size_t>(b))) continue;
                const auto& group = groupedByPrefixAlt_[static_cast<std::size_t>(b)];
                gathered.insert(gathered.end(), group.begin(), group.end());
            }
        }
        // Tokens come from several groups, and a lone space may have been added once per allowed
        // byte. Sorting restores id order and lets unique remove the repeats.
        std::sort(gathered.begin(), gathered.end());
        gathered.erase(std::unique(gathered.begin(), gathered.end()), gathered.end());
        // The gathered tokens in id order at the front, as swapping each into place from a
        // filled buffer would leave them.
        std::size_t m = 0;
        for (const auto t : gathered) {
            // The ids are ascending, so the first one past the buffer ends the copy.
            if (static_cast<std::size_t>(t) >= n) break;
            records[m++] = llama_token_data{t, logits[t], 0};
        }
        examined = m;
        if (m > 0) {
            llama_token_data_array view{records, m, -1, false};
            // The count equals m, so no gathered token is cut: the best ones by logit may still
            // fail accepts below, and weaker ones must be there to replace them.
            topKCandidates(&view, static_cast<std::int32_t>(m), static_cast<std::int32_t>(m));
        }
    } else {
        examined = rowExamined;
        // Selection had to wait until the last change to the row; otherwise it would rank outdated
        // logits.
        if (!rowFinal) bestRecordsFromRow(records, logits, n, examined);
    }

    // Probabilities over the whole vocabulary. After a prefilter a token outside the gathered
    // set may stand far above the best gathered one and overflow exp, so the softmax subtracts
    // the row's maximum, not record 0's logit.
    if (examined == 0) return;
    const float largest = prefiltered ? VectorMath::maximum({logits, n}) : records[0].logit;
    softmaxFromRow(records, examined, logits, n, largest, exponentialSum);

    const auto& words = sequence.tokenizedString.tokens;
    for (std::size_t i = 0; i < examined; ++i) {
        const llama_token_data& record = records[i];
        const std::int32_t t = record.id;
        const float p = record.p;
        const auto bytes = tokenBytes_.bytes(t);
        // This branch also serves the case without a constraint. A soft constraint has already
        // acted through the logits, so nothing is rejected for failing it.
        if (!hard) {
            // The branch rule spares the first option taken, not record 0: when that was a
            // repeat, the best of the rest still goes through.
            if (!options.empty() && p < configuration_.minBranchProbability) break;
            if (!words.empty() && t == words.back().token) {
                const bool twice = words.size() >= 2 && words[words.size() - 2].token == t;
                // A token may follow itself once if it holds no space: after one "ha" another
                // passes, after two it is skipped. A token with a space, such as " the", may not
                // repeat even once.
                if (twice || std::find(bytes.begin(), bytes.end(), kSpace) != bytes.end()) continue;
            }
        } else {
            if (std::binary_search(excludedIndices_.begin(), excludedIndices_.end(), t)) continue;
            if (!constraint->accepts(bytes)) continue;
            // The cutoff compares with the last option taken, not the best. With relativeCutoff
            // 0.1 and a last option at 0.5, a token needs 0.05; once one at 0.06 is taken, the
            // next needs 0.006. The negated test also stops on NaN.
            if (!options.empty() && options.back().logprob &&
                !(p >= configuration_.relativeCutoff * static_cast<float>(std::exp(*options.back().logprob))))
                break;
        }
        // The probability is relative to the whole vocabulary, so under a hard constraint the
        // options need not add up to 1.
        options.push_back(TWP{t, Bytes(bytes.begin(), bytes.end()), static_cast<double>(record.logit),
                              std::log(static_cast<double>(p))});
        // The limit is tested after the append, so a token that passes the filters is added even
        // if maxCandidates is 0.
        if (static_cast<int>(options.size()) >= maxCandidates) break;
    }
}

}  // namespace quillet
