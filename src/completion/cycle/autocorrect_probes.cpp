// The two autocorrect probes: the mid-word check of the word being typed and the previous-word
// check of the word before a few separators. The spelling checks run on CompletionManagerActor,
// the prompt load and the scoring on the generation executor; the memo is touched only back
// on the actor.
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "completion/acceptance/completion_text_utilities.h"
#include "completion/acceptance/product_name_words.h"
#include "completion/cycle/autocorrect_probe_log.h"
#include "completion/cycle/candidate_scoring.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/cycle_counter.h"
#include "foundation/text/line_breaks.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "generation/generation_manager.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace {

// At most this many separators stand between the previous word and the caret.
constexpr std::size_t kMaxSeparators = 5;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Memo keys built from this hold only the caret's line, so edits in earlier lines do not change
// the key.
Bytes lastLineBytes(std::string_view text) { return bytesOf(CursorAttributes::lastLine(text)); }

// What the field reader would give for the text before the caret alone.
CursorAttributes minimalSnapshot(std::string_view textBeforeCaret) {
    // Used when the caller has no field snapshot: an empty caret rectangle and a caret at the
    // line's end, with the text normalized for the prompt.
    CursorAttributes snapshot;
    snapshot.cursorRect = CGRect{};
    snapshot.cursorRectIsFlipped = true;
    snapshot.isAtEndOfLine = true;
    return CursorAttributes::withTextUpToCursor(snapshot, normalizedForPrompt(textBeforeCaret));
}

// chunks stays unset when regrouping is off, when the built prompt has none, or when the caller
// supplied ready tokens.
struct ScoringPrompt {
    std::vector<std::int32_t> tokens;
    std::optional<std::vector<PCH>> chunks;
};

}  // namespace

// scores[0] belongs to the typed word and the result is an index into scores, so the candidate is
// at result - 1. With scores -5, -3.5, -3, -4 and margin 1 the threshold starts at -4, rises to
// -3.5 and then -3, and the result is 2. None means the typed word stands.
std::optional<std::size_t> CompletionManager::bestScoredCandidate(const std::vector<double>& scores, double margin) {
    if (scores.empty()) return std::nullopt;
    // The margin is asked once, against the typed word. If that score is not a number, neither is
    // the threshold, and no candidate passes.
    double threshold = scores[0] + margin;
    std::optional<std::size_t> best;
    for (std::size_t i = 1; i < scores.size(); ++i) {
        if (scores[i] > threshold) {  // false for a score that is not a number
            best = i;
            // Later candidates must beat the best so far, without the margin; on a tie the earlier
            // one stays.
            threshold = scores[i];
        }
    }
    return best;
}

namespace {

// The prompt the candidates are scored after: built for the text before the word with the
// scoring flag set, on a copy of the manager's coordinator. None when no prompt results.
std::optional<ScoringPrompt> buildScoringPrompt(const PromptCoordinator& coordinator,
                                                const std::optional<CursorAttributes>& cursorAttributes,
                                                std::string_view textBeforeCaret, std::string textBeforeWord,
                                                const PromptCoordinator::Context& fieldContext,
                                                TokenizerProtocol& tokenizer, std::uint64_t cycleCounter) {
    const CursorAttributes base = cursorAttributes ? *cursorAttributes : minimalSnapshot(textBeforeCaret);
    // Keeps the snapshot's other attributes and replaces the text, so the prompt ends where the
    // judged word begins.
    const CursorAttributes attributes = CursorAttributes::withTextUpToCursor(base, std::move(textBeforeWord));
    const PromptCoordinator copy = coordinator;
    std::optional<PromptCoordinator::PAR> prompt =
        copy.buildPrompt(fieldContext, attributes, tokenizer, /*forScoring=*/true, cycleCounter);
    if (!prompt) return std::nullopt;
    ScoringPrompt out{std::move(prompt->promptTokens), std::nullopt};
    if (GenerationSettings::chunkRegroupingEnabled().value() && !prompt->chunks.empty()) {
        out.chunks = std::move(prompt->chunks);
    }
    return out;
}

// The word the previous-word check judges: before one to five separators (characters without
// a word scalar, never a line break), of 2 to 30 characters; none with a sentence's end among
// the separators while the setting leaves it out.
std::optional<ACS::Words> previousWordBeforeCaret(std::string_view text) {
    // The boundaries include both ends of the text, so fewer than two means no character. A
    // character lies between boundaries[index - 1] and boundaries[index], which is why the loops
    // test index > 0 before calling characterBefore.
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    if (boundaries.size() < 2) return std::nullopt;
    const auto characterBefore = [&](std::size_t index) {
        return text.substr(boundaries[index - 1], boundaries[index] - boundaries[index - 1]);
    };
    std::size_t index = boundaries.size() - 1;
    std::size_t passed = 0;
    while (index > 0 && passed < kMaxSeparators) {
        const std::string_view character = characterBefore(index);
        if (containsWordScalar(character)) break;
        if (firstLineBreakIndex(character)) return std::nullopt;
        --index;
        ++passed;
    }
    if (passed == 0) return std::nullopt;  // the mid-word check's case
    const std::size_t separatorsStart = boundaries[index];
    const std::string_view separators = text.substr(separatorsStart);
    // With the setting off, "teh. " is left alone while "teh, " is still checked.
    if (!AutocorrectSettings::previousWordCheckAfterPunctuation().value() &&
        containsScalarFromSet(separators, U".!?")) {
        return std::nullopt;
    }
    std::size_t letters = 0;
    while (index > 0 && containsWordScalar(characterBefore(index))) {
        --index;
        // Gives up as soon as the count reaches the limit, so a long unbroken run is not walked to
        // its start.
        if (++letters >= ACS::kMaxTrailingWordCharacters) return std::nullopt;
    }
    if (letters < ACS::kMinCheckedWordCharacters) return std::nullopt;
    return ACS::Words{std::string(text.substr(boundaries[index], separatorsStart - boundaries[index])),
                      std::string(separators), std::string(text.substr(0, boundaries[index]))};
}

// Loads the prompt; false when the load throws (nothing is judged then).
bool loadScoringPrompt(GenerationManager& engine, const ScoringPrompt& prompt) {
    // Must run on the generation executor, as both callers arrange. The catch takes any exception,
    // cancellation included, so none leaves the probe from here; the callers then return without
    // recording a verdict.
    try {
        engine.loadPrompt(prompt.tokens, prompt.chunks, false);
        return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        AutocorrectProbeLog::line(
            [&] { return "autocorrect probe: load failed: " + CompletionManager::errorDescription(error); });
        return false;
    }
}

}  // namespace

// The mid-word check goes from cheap to costly: the memo, then the spelling rules, then the model.
// An empty result does not tell a clean word from a check that could not be made. The memo keeps
// them apart where the spelling check, the prompt or the load fails: nothing is recorded then, and
// the next probe tries again.
Task<CompletionManager::Correction> CompletionManager::scoreAutocorrectCandidates(
    std::string referenceText, std::string trailingWord, std::string textBeforeCaret,
    PromptCoordinator::Context fieldContext, std::optional<CursorAttributes> cursorAttributes,
    std::optional<std::vector<std::int32_t>> scoringPrompt) {
    co_await on(CompletionManagerActor::shared());
    // Holds the manager for the rest of the coroutine, since members are used again after the
    // executor hops.
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    const double start = CACurrentMediaTime();

    const std::optional<ACS::CheckedWord> checked = ACS::makeCheckedWord(trailingWord, referenceText);
    if (!checked) co_return std::nullopt;
    // A negative count would turn into a huge unsigned number and drop the whole text, hence the
    // floor at 0.
    const auto backspaces = static_cast<std::size_t>(std::max<std::int64_t>(checked->typedCount, 0));
    std::string textBeforeWord(unicode::droppingLastCharacters(textBeforeCaret, backspaces));
    // The snapshot's sanitized line is preferred; the plain text serves only without a snapshot.
    // The correction carries the same bytes as lineBeforeWord.
    const Bytes anchor = cursorAttributes ? ACS::lineBytesBeforeWord(cursorAttributes->textUpToCursorSanitizedLastLine,
                                                                     checked->typedCount)
                                          : lastLineBytes(textBeforeWord);
    const ACS::CMK key{anchor, checked->word, checked->trailingSeparators};
    // Asked before the engine, so a remembered verdict is returned even when there is no engine.
    if (const std::optional<ACS::CVT> known = correctionMemo.verdict(key)) {
        AutocorrectProbeLog::line([] { return std::string("autocorrect probe: mid-word verdict remembered"); });
        if (const ACS::ACR* correction = std::get_if<ACS::ACR>(&*known)) co_return *correction;
        co_return std::nullopt;
    }

    const std::shared_ptr<GenerationManager> engine = generationManager();
    if (!engine || !promptCoordinator) co_return std::nullopt;

    ACS::MWSP rules = ACS::checkMidWord(*checked, textBeforeWord, trailingWord, referenceText);
    switch (rules.kind) {
        case ACS::MWSP::Kind::brand:
            correctionMemo.record(*rules.correction, key);
            co_return rules.correction;
        case ACS::MWSP::Kind::clean:
            correctionMemo.record(ACS::Clean{}, key);
            co_return std::nullopt;
        case ACS::MWSP::Kind::checkFailed:
            co_return std::nullopt;
        case ACS::MWSP::Kind::score:
            break;
    }

    std::optional<ScoringPrompt> prompt;
    if (scoringPrompt && !scoringPrompt->empty()) {
        prompt = ScoringPrompt{std::move(*scoringPrompt), std::nullopt};
    } else {
        prompt = buildScoringPrompt(*promptCoordinator, cursorAttributes, textBeforeCaret, textBeforeWord, fieldContext,
                                    engine->tokenizer, Signposts::cycleCounter.load(std::memory_order_relaxed));
    }
    if (!prompt) co_return std::nullopt;

    const std::string leadingWS = rules.leadingWS;
    const std::vector<std::string> candidates = rules.candidates;
    const std::string word = checked->word;
    // These results live in the coroutine frame, so what is written on the generation executor can
    // be read back on the actor.
    bool loaded = false;
    std::optional<std::vector<double>> scores;
    std::size_t sequenceCount = 0;
    // From here to the hop back the code is off the actor, so correctionMemo must not be touched.
    co_await on(generationExecutor->executor());
    loaded = loadScoringPrompt(*engine, *prompt);
    if (loaded) {
        std::vector<std::vector<std::int32_t>> sequences;
        sequences.reserve(candidates.size() + 1);
        // The typed word goes first, which makes its score scores[0], and the candidates follow in
        // order. The same leading whitespace is put before each, so that the comparison is between
        // the words alone.
        sequences.push_back(engine->tokenizer.tokenize(leadingWS + word, false, false));
        for (const std::string& candidate : candidates) {
            sequences.push_back(engine->tokenizer.tokenize(leadingWS + candidate, false, false));
        }
        sequenceCount = sequences.size();
        // Relies on the prompt loaded just above; the sequences are scored as its continuations.
        scores = engine->extendSequences(prompt->tokens, sequences);
    }
    co_await on(CompletionManagerActor::shared());
    if (!loaded) co_return std::nullopt;

    std::optional<std::size_t> best;
    // With a different number of scores an index would no longer name its candidate, so nothing is
    // chosen.
    if (scores && scores->size() == sequenceCount) {
        best = bestScoredCandidate(*scores, AutocorrectSettings::autocorrectScoreMargin().value());
    }
    AutocorrectProbeLog::line(
        [&] {
            return "autocorrect probe: mid-word, " + std::to_string(candidates.size()) + " candidates, " +
                   std::to_string(prompt->tokens.size()) + " prompt tokens, " +
                   (scores ? std::to_string(scores->size()) + " scores" : std::string("no scores")) + ", " +
                   (best ? "corrected" : "clean") + ", " + std::to_string(AutocorrectProbeLog::elapsedMs(start)) +
                   " ms, " + std::string(AutocorrectProbeLog::taskState());
        },
        [&] { return "autocorrect probe: mid-word after " + AutocorrectProbeLog::lastCharacters(textBeforeWord); });
    if (!best) {
        // A cancelled run may have stopped short of a judgement; remembering it as clean would
        // hide a misspelling from later probes.
        if (!TaskBase::isCurrentCancelled()) correctionMemo.record(ACS::Clean{}, key);
        co_return std::nullopt;
    }
    ACS::ACR correction;
    // Separators typed after the word are put back behind the correction. backspaceCount below is
    // the typed count that was dropped to reach textBeforeWord.
    correction.originalWord = checked->word + checked->trailingSeparators;
    correction.correctedWord = candidates[*best - 1] + checked->trailingSeparators;
    correction.correctedPrefix = correction.correctedWord;
    correction.backspaceCount = checked->typedCount;
    correction.lineBeforeWord = anchor;
    correction.originalLogprob = (*scores)[0];
    correction.correctedLogprob = (*scores)[*best];
    correction.source = ACS::ASrc::midWord;
    correction.predictedTrailingSpace = rules.predictedTrailingSpace;
    // Recorded even after a cancellation, since a winner exists only with a full set of scores.
    correctionMemo.record(correction, key);
    co_return correction;
}

// The previous-word check takes the same path of memo, rules and model, and shares correctionMemo
// with the mid-word check, but leaves the choice among the guesses to resolveScoredCandidates.
// Text that ends in a word character has no separators and ends the probe at once.
Task<CompletionManager::Correction> CompletionManager::probeAutocorrect(
    std::string textBeforeCaret, PromptCoordinator::Context fieldContext,
    std::optional<CursorAttributes> cursorAttributes, std::uint64_t cycleCounter) {
    co_await on(CompletionManagerActor::shared());
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    const double start = CACurrentMediaTime();

    const std::optional<ACS::Words> found = previousWordBeforeCaret(textBeforeCaret);
    if (!found) co_return std::nullopt;
    // These references point into found, which lives in the coroutine frame to the end, so they
    // survive the hops.
    const std::string& word = found->word;
    const std::string& separators = found->trailingSeparators;
    const std::string& textBeforeWord = found->precedingText;
    // The line comes from the text itself here, even when a field snapshot was given.
    const ACS::CMK key{lastLineBytes(textBeforeWord), word, separators};
    if (const std::optional<ACS::CVT> known = correctionMemo.verdict(key)) {
        AutocorrectProbeLog::line([] { return std::string("autocorrect probe: previous-word verdict remembered"); });
        if (const ACS::ACR* correction = std::get_if<ACS::ACR>(&*known)) co_return *correction;
        co_return std::nullopt;
    }

    const std::shared_ptr<GenerationManager> engine = generationManager();
    if (!engine || !promptCoordinator) co_return std::nullopt;

    const ACS::Words& words = *found;
    // The product's name and its near miss are decided by rule, without a dictionary or the model.
    if (word == kProductName || word == kProductNameNearMiss) {
        const ACS::SpellingFunction none = [](std::string_view, std::string_view) {
            return std::optional<std::vector<std::string>>();
        };
        // No prompt tokens, tokenizer or scorer are passed and the spelling function gives no
        // guesses, so the answer cannot come from the model.
        Correction decided = ACS::resolveScoredCandidates(words, {}, nullptr, nullptr, &none);
        if (decided) {
            correctionMemo.record(*decided, key);
        } else {
            correctionMemo.record(ACS::Clean{}, key);
        }
        co_return decided;
    }

    ACS::SpellingOutcome spelling = ACS::checkPreviousWord(word, textBeforeWord);
    if (spelling.kind == ACS::SpellingOutcome::Kind::clean) {
        correctionMemo.record(ACS::Clean{}, key);
        co_return std::nullopt;
    }
    if (spelling.kind == ACS::SpellingOutcome::Kind::checkFailed) co_return std::nullopt;

    const std::optional<ScoringPrompt> prompt =
        buildScoringPrompt(*promptCoordinator, cursorAttributes, textBeforeCaret, textBeforeWord, fieldContext,
                           engine->tokenizer, cycleCounter);
    if (!prompt) co_return std::nullopt;

    // The guesses were found on the actor; the resolution only scores them.
    std::vector<std::string> guesses = std::move(spelling.guesses);
    const std::size_t guessCount = guesses.size();
    bool loaded = false;
    Correction correction;
    co_await on(generationExecutor->executor());
    loaded = loadScoringPrompt(*engine, *prompt);
    if (loaded) {
        // The resolution asks for guesses through this function, which hands back those found on
        // the actor whatever word it is asked about. The reference captures hold because the
        // resolution finishes before the hop back.
        const ACS::SpellingFunction foundGuesses = [&guesses](std::string_view, std::string_view) {
            return std::optional<std::vector<std::string>>(guesses);
        };
        const ACS::TokenizeFunction tokenize = [&engine](std::string_view text) {
            return engine->tokenizer.tokenize(std::string(text), false, false);
        };
        const ACS::ScoreFunction score = [&engine](const std::vector<std::int32_t>& contextTokens,
                                                   const std::vector<std::vector<std::int32_t>>& sequences) {
            return scoreCandidateTokens(contextTokens, sequences, *engine);
        };
        correction = ACS::resolveScoredCandidates(words, prompt->tokens, tokenize, score, &foundGuesses);
    }
    co_await on(CompletionManagerActor::shared());
    if (!loaded) co_return std::nullopt;

    AutocorrectProbeLog::line(
        [&] {
            return "autocorrect probe: previous word, " + std::to_string(guessCount) + " candidates, " +
                   std::to_string(prompt->tokens.size()) + " prompt tokens, " + (correction ? "corrected" : "clean") +
                   ", " + std::to_string(AutocorrectProbeLog::elapsedMs(start)) + " ms, " +
                   std::string(AutocorrectProbeLog::taskState());
        },
        [&] {
            return "autocorrect probe: previous word after " + AutocorrectProbeLog::lastCharacters(textBeforeWord);
        });
    // A correction is kept even if the task was cancelled meanwhile. An empty result may then only
    // mean unfinished scoring, so it is recorded as clean only by a run that was not cancelled.
    if (correction) {
        correctionMemo.record(*correction, key);
    } else if (!TaskBase::isCurrentCancelled()) {
        correctionMemo.record(ACS::Clean{}, key);
    }
    co_return correction;
}

}  // namespace quillet
