// The per-sequence sampling step of the search: options from the sampler turned into scored
// candidates with their stop and constraint-exit flags.
#include <cassert>
#include <cstdio>

#include "foundation/text/unicode.h"
#include "foundation/text/word_separator_scalars.h"
#include "generation/generation_manager.h"

namespace quillet {

namespace {

constexpr std::uint32_t kUnknownOrControl = LLAMA_TOKEN_ATTR_UNKNOWN | LLAMA_TOKEN_ATTR_CONTROL;

// ASCII letters and digits skip the set lookup. Anything else that is not a space or a listed
// separator counts as part of a word, so accented letters do not end one.
bool isWordCharacter(unicode::Scalar c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return true;
    if (c == U' ') return false;
    return !wordSeparatorScalars().contains(c);
}

}  // namespace

// Appends one candidate per sampled option to the result slot at index, without clearing what is
// there. The index picks the logits row, the result and the pooled buffer alike, so it must be
// valid for both logits and results.
void GenerationManager::sampleSequence(int index, const SamplingStep& step) {
    assert(index >= 0 && static_cast<std::size_t>(index) < step.logits->size() &&
           static_cast<std::size_t>(index) < step.results->size());
    const SL& row = (*step.logits)[static_cast<std::size_t>(index)];
    const TokenSequence& sequence = *row.sequence;
    ThreadResult& result = (*step.results)[static_cast<std::size_t>(index)];

    std::shared_ptr<SBP::Buffer> buffer;
    if (step.bufferPool && static_cast<std::size_t>(index) < step.bufferPool->buffers.size()) {
        auto& pooled = step.bufferPool->buffers[static_cast<std::size_t>(index)];
        // A buffer still held elsewhere is cloned before the sampler works in it, and the clone
        // takes over the pool's slot.
        if (pooled.use_count() > 1) pooled = std::make_shared<SBP::Buffer>(*pooled);
        buffer = pooled;
    } else {
        buffer = std::make_shared<SBP::Buffer>(step.tokenizer->vocabularySize());
    }

    std::vector<TWP> options;
    step.sampler->expandCandidates(buffer->data, *row.normalizedLogits, row.maxLogit, sequence, step.maxCandidates,
                                   options);

    Bytes completion;
    const bool wordEnds = step.stopAtWordEnd && step.inCompletionPhase;
    if (wordEnds) {
        const auto& tokens = sequence.tokenizedString.tokens;
        assert(static_cast<std::size_t>(step.promptTokenCount) <= tokens.size());
        // Only text after the prompt can complete a word, and the required prefix is taken off as
        // well: "hello wor" with 6 required bytes leaves "wor". The drop is capped at the bytes
        // present, so a completion still inside the prefix becomes empty.
        for (std::size_t i = static_cast<std::size_t>(step.promptTokenCount); i < tokens.size(); ++i)
            completion.insert(completion.end(), tokens[i].bytes.begin(), tokens[i].bytes.end());
        const auto drop =
            std::min(completion.size(), static_cast<std::size_t>(std::max(0, step.requiredPrefixByteCount)));
        completion.erase(completion.begin(), completion.begin() + static_cast<std::ptrdiff_t>(drop));
    }

    Model& model = *step.tokenizer->model();
    const llama_vocab* vocab = model.vocab();
    // Counts the option about to be added. A total of -6 over 3 tokens plus an option of -2
    // averages -8 / 4 = -2.
    const double divisor = sequence.activeTokenCount + 1;
    for (auto& option : options) {
        bool exited = false;
        bool stopOnExit = false;
        if (sequence.constraint) {
            const MR match = sequence.constraint->matching(option.bytes);
            // Leaving the constraint always sets the flag, but bytes are cut only if the
            // constraint also ends generation there. An option of 5 bytes with 2 remaining past
            // the exit keeps its first 3.
            if (const auto* exit = match.asExited()) {
                exited = true;
                if (sequence.constraint->shouldStopGenerationOnExit()) {
                    stopOnExit = true;
                    assert(exit->remainingBytes.size() <= option.bytes.size());
                    option.bytes.resize(option.bytes.size() - exit->remainingBytes.size());
                }
            }
        }
        // Tested on the bytes after the cut above, so text beyond the constraint's exit cannot
        // complete a word.
        bool stop = wordEnds && completesWord(completion, option.bytes);
        if (!stop) {
            // The attribute test comes first and spares unknown and control tokens the locked
            // lookup of end markers.
            if (llama_vocab_get_attr(vocab, option.token) & kUnknownOrControl) {
                stop = true;
            } else {
                stop = model.vocabularyCache().withLock([&](VocabularyCache& cache) {
                    return cache.ensureEndMarkers(vocab, step.tokenizer->vocabularySize()).contains(option.token);
                });
            }
        }
        stop = stop || stopOnExit;
        SequenceCandidate candidate;
        candidate.sequence = row.sequence;
        candidate.totalLogit = sequence.totalLogit + option.logit.value_or(0);
        candidate.averageLogit = candidate.totalLogit / divisor;
        candidate.totalLogprob = sequence.totalLogprob + option.logprob.value_or(0);
        candidate.averageLogprob = candidate.totalLogprob / divisor;
        candidate.shouldStop = stop;
        candidate.constraintExited = exited;
        // Moved out last, because the scores above still read the option.
        candidate.nextToken = std::move(option);
        result.candidates.push_back(std::move(candidate));
    }
}

// True once a word character is followed by a character that is not one. "wor" with "ld" does not
// complete a word, with "ld " it does, and leading spaces alone never do.
bool GenerationManager::completesWord(std::span<const std::uint8_t> completion, std::span<const std::uint8_t> option) {
    std::string bytes(completion.begin(), completion.end());
    bytes.append(option.begin(), option.end());
    if (bytes.empty()) return false;
    // Repaired after joining, so a character split between completion and option is whole again
    // before it is judged.
    const std::string text = unicode::repairUtf8(bytes);
    bool sawWord = false;
    for (const unicode::Scalar c : unicode::scalars(text)) {
        if (isWordCharacter(c)) {
            sawWord = true;
        } else if (sawWord) {
            return true;
        }
    }
    return false;
}

// Writes one line per candidate from start on: the two chosen scores, then the tokens after the
// prompt with the candidate's next token last, as in "-1.2000 -0.3000 [a,b]".
std::string GenerationManager::describeCandidates(const std::vector<SequenceCandidate>& candidates, std::size_t start,
                                                  double SequenceCandidate::*first, double SequenceCandidate::*second,
                                                  int promptTokenCount, Model& model) {
    const auto texts = model.vocabularyCache().withLock([&](VocabularyCache& cache) {
        const auto size = static_cast<std::int32_t>(model.tokenBytesTable().size());
        return &cache.ensureTokensToString(model.vocab(), size);
    });
    auto tokenText = [&](const TWP& token) {
        if (token.token >= 0 && static_cast<std::size_t>(token.token) < texts->size() &&
            (*texts)[static_cast<std::size_t>(token.token)])
            return *(*texts)[static_cast<std::size_t>(token.token)];
        // A token without a cached string is shown by its byte values, such as [226,128].
        std::string listed = "[";
        for (std::size_t i = 0; i < token.bytes.size(); ++i) {
            if (i > 0) listed += ",";
            listed += std::to_string(token.bytes[i]);
        }
        return listed + "]";
    };
    std::string out;
    for (std::size_t c = start; c < candidates.size(); ++c) {
        const SequenceCandidate& candidate = candidates[c];
        char scores[64];
        std::snprintf(scores, sizeof scores, "%.4f %.4f [", candidate.*first, candidate.*second);
        if (c > start) out += "\n";
        out += scores;
        bool firstText = true;
        const auto& tokens = candidate.sequence->tokenizedString.tokens;
        for (std::size_t i = static_cast<std::size_t>(std::max(0, promptTokenCount)); i < tokens.size(); ++i) {
            if (!firstText) out += ",";
            out += tokenText(tokens[i]);
            firstText = false;
        }
        if (!firstText) out += ",";
        out += tokenText(candidate.nextToken) + "]";
    }
    return out;
}

}  // namespace quillet
