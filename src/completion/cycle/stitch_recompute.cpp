// The stitch recompute: while the person types through a suggestion and only a few words of it
// remain, the model continues the prompt as if those words were typed already, and the
// continuation is joined onto the suggestion so that it does not run dry. The starter decides
// and launches; the task generates, swaps the longer suggestion in when it still fits what is
// shown, and runs the update cycle again.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/cycle/cycle_telemetry.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "diagnostics/signposts/signposts.h"
#include "foundation/text/english_spelling_variants.h"
#include "foundation/text/extract_first_word.h"
#include "foundation/text/script_segmenters.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "generation/generation_manager.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "preferences/preference_observer.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace {

constexpr std::int64_t kDefaultStitchWordLimit = 2;

// A remainder that ends a sentence, a line or a piece of markup has nothing to continue.
bool isStopByte(std::uint8_t byte) {
    switch (byte) {
        case '.':
        case '?':
        case '!':
        case '\n':
        case '^':
        case ':':
        case '<':
        case '>':
        case '=':
        case '{':
        case '}':
        case '[':
        case ']':
            return true;
        default:
            return false;
    }
}

// Tabs and the space separators; line breaks are kept, so that a remainder ending a line stops.
bool isBlank(unicode::Scalar scalar) {
    return scalar == U'\t' || (unicode::isWhitespaceOrNewline(scalar) && !unicode::isLineBreak(scalar));
}

std::string_view withoutTrailingBlanks(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const unicode::DecodedScalar scalar = unicode::decodeScalarBefore(text, end);
        if (!isBlank(scalar.value)) break;
        end -= scalar.length;
    }
    return text.substr(0, end);
}

std::string_view trimmedOfBlanks(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const unicode::DecodedScalar scalar = unicode::decodeScalar(text, begin);
        if (!isBlank(scalar.value)) break;
        begin += scalar.length;
    }
    return withoutTrailingBlanks(text.substr(begin));
}

// The bytes typed since the suggestion's base line: from the served result's line, or from the
// previous cycle's caret line when the line still begins with it (a deletion counts as none).
std::int64_t typedByteCount(const Bytes& lineBytes, const Bytes& baseLine) {
    return static_cast<std::int64_t>(lineBytes.size()) - static_cast<std::int64_t>(baseLine.size());
}

// The stop lines of the starter, with the cycle-duration log on: a time stamp, no text.
void stopLine() {
    Signposts::cycleDuration([] { return std::string(); });
}

// Character-wise prefix and suffix tests over UTF-8: the bytes agree and the cut falls on a
// character boundary of the longer text, so that a combining mark is never split from its base.
bool beginsWithCharacters(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    return prefix.size() == text.size() ||
           unicode::graphemePrefixLength(text, unicode::graphemeCount(prefix)) == prefix.size();
}

bool endsWithCharacters(std::string_view text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    const std::string_view head = text.substr(0, text.size() - suffix.size());
    return head.empty() || unicode::graphemePrefixLength(text, unicode::graphemeCount(head)) == head.size();
}

// What a swap joins the longer continuation to: the remaining suggestion shown after the caret
// line, and the request the result is for.
struct StitchBase {
    const std::string& remainingText;
    const Bytes& lineBytes;
    const CompletionRequest& request;
};

// The swap: into the insertion session's remaining text while an accepted suggestion is still
// being inserted, else into the result served. False when the longer continuation no longer
// fits what is shown.
bool swapInStitched(InsertionState& insertion, ShownSuggestion& shownSuggestion, const StitchBase& base, TZS stitched) {
    if (insertion.hasTextToInsert()) {
        const std::optional<std::string> stitchedText = stitched.text();
        if (!stitchedText) return false;
        const std::string& remaining = insertion.textToInsert();
        const std::string& shown = base.remainingText;
        if (!beginsWithCharacters(*stitchedText, shown) || !endsWithCharacters(shown, remaining)) return false;
        const std::string_view tail = std::string_view(*stitchedText).substr(shown.size());
        if (tail.empty()) return false;
        insertion.extendTextToInsert(tail);
        return true;
    }

    Bytes candidate = base.lineBytes;
    const Bytes stitchedBytes = stitched.bytes();
    candidate.insert(candidate.end(), stitchedBytes.begin(), stitchedBytes.end());
    const std::optional<CompletionManager::CompletionResult>& previous = shownSuggestion.servedResult();
    if (!previous || previous->completions.empty()) return false;
    Bytes shownCandidate = previous->userInputLastLine;
    const Bytes shownBytes = previous->completions.front().tokenizedString.bytes();
    shownCandidate.insert(shownCandidate.end(), shownBytes.begin(), shownBytes.end());
    if (shownCandidate.size() >= candidate.size() || !hasBytePrefix(candidate, shownCandidate)) return false;

    CompletionManager::CompletionResult result;
    result.userInputLastLine = base.lineBytes;
    result.completions.push_back({std::move(stitched)});
    result.completionRequest = base.request;
    shownSuggestion.serve(std::move(result));
    return true;
}

// The continuation the staged result already holds past the caret line and the remaining
// suggestion: its first completion that the line follows, from where the remainder ends. None
// when the staged result is for another line or ends within the remainder.
std::optional<TZS> stagedContinuation(const std::optional<CompletionManager::SR>& staged, const Bytes& lineBytes,
                                      std::string_view remainingText) {
    if (!staged) return std::nullopt;
    const CompletionManager::CompletionResult& result = staged->result;
    if (!hasBytePrefix(lineBytes, result.userInputLastLine)) return std::nullopt;
    const CompletionManager::CompletionResult::Completion* completion =
        CompletionManager::firstCompletionMatching(lineBytes, result);
    if (!completion) return std::nullopt;
    Bytes reached(lineBytes.begin() + static_cast<std::ptrdiff_t>(result.userInputLastLine.size()), lineBytes.end());
    reached.insert(reached.end(), remainingText.begin(), remainingText.end());
    std::optional<TZS> rest = completion->tokenizedString.droppingLeadingBytes(reached);
    if (!rest || rest->tokens.empty() || rest->bytes().empty()) return std::nullopt;
    return rest;
}

// Back on the actor after the generation: whether there is a continuation, the manager still
// completes in the same field, and the longer suggestion was swapped in.
bool stitchFits(CompletionManager& manager, const CompletionManager::StitchTask& task,
                const std::optional<std::vector<TZS>>& continuations) {
    if (!continuations) return false;
    const CompletionRequest& request = task.prompt.completionRequest;
    const std::vector<TZS> shaped = request.applyingEmojiPreferences(*continuations);
    if (shaped.empty() || shaped.front().tokens.empty()) return false;
    if (!manager.active.load()) return false;
    const std::optional<AXUIElement> observed =
        manager._observedUIElement.withLock([](const auto& held) { return held.value(); });
    if (observed != task.shownElement) return false;
    FieldSession* const session = manager.activeSession();
    if (!session) return false;

    TZS stitched;
    stitched.tokens = task.remainingTokens;
    stitched.tokens.insert(stitched.tokens.end(), shaped.front().tokens.begin(), shaped.front().tokens.end());
    const std::optional<std::string_view> typedPrefix =
        request.requiredPrefix ? std::optional<std::string_view>(*request.requiredPrefix) : std::nullopt;
    stitched = BESM::applyToCompletion(typedPrefix, std::move(stitched));
    return swapInStitched(session->insertion, session->shown,
                          StitchBase{task.remainingText, task.lineBytes, task.prompt.completionRequest},
                          std::move(stitched));
}

}  // namespace

PreferenceObserver<std::int64_t>& CompletionManager::stitchWordLimitSetting() {
    static const auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(CyclePreferenceKeys::stitchWordLimit,
                                                                                   kDefaultStitchWordLimit);
    return *observer;
}

bool CompletionManager::startStitchRecompute(const CompletionResult& servedResult, bool measureFromPreviousCursor,
                                             const std::string& remainingText, const std::vector<TWP>& remainingTokens,
                                             const std::string& lineText, const Bytes& lineBytes,
                                             const CursorAttributes& cursorAttributes, const AXUIElement& element,
                                             std::uint64_t generationID) {
    const FieldSession* const session = activeSession();
    if (!session) return false;
    // The program's own insertion is still being confirmed.
    if (session->insertion.awaitsInsertedEdits()) {
        stopLine();
        return false;
    }
    // A running stitch is left alone unless a key came after it: that one skips its generation.
    if (stitchRecomputeInFlight && deliveredKeyCount->load(std::memory_order_relaxed) == stitchKeysAtStart) {
        stopLine();
        return false;
    }
    const std::int64_t wordLimit = stitchWordLimitSetting().value();
    if (wordLimit < 1) return false;

    std::int64_t typed = 0;
    if (!measureFromPreviousCursor) {
        typed = typedByteCount(lineBytes, servedResult.userInputLastLine);
    } else {
        const Bytes previousLine = session->shown.caretSnapshot()
                                       ? session->shown.caretSnapshot()->textUpToCursorSanitizedLastLineUTF8
                                       : Bytes();
        if (hasBytePrefix(lineBytes, previousLine)) typed = typedByteCount(lineBytes, previousLine);
    }

    const std::optional<unicode::Scalar> first = unicode::firstScalar(remainingText);
    const std::optional<unicode::Scalar> last = unicode::lastScalar(lineText);
    const int leadingClass = first ? WSS::characterClass(*first) : 1;
    const int trailingClass = last ? WSS::characterClass(*last) : 1;

    // Nothing typed since the result was made: the result is as long as it can be. A remainder
    // that closes a sentence or a line is not continued.
    const std::string_view trimmed = trimmedOfBlanks(remainingText);
    if (typed <= 0 || (!trimmed.empty() && isStopByte(static_cast<std::uint8_t>(trimmed.back())))) {
        stopLine();
        return false;
    }
    // The remainder must begin at a word boundary.
    if (leadingClass != 1 && trailingClass != 1) {
        stopLine();
        return false;
    }
    // Trailing blanks are not words still to come: each would count as a word unit of its own.
    if (static_cast<std::int64_t>(wordUnitCount(withoutTrailingBlanks(remainingText))) > wordLimit) {
        stopLine();
        return false;
    }
    if (TaskBase::isCurrentCancelled()) return false;

    // The staged result may already reach past the remainder: its continuation is joined on with
    // no decode, and the follow-up cycle shows it.
    if (std::optional<TZS> held = stagedContinuation(session->decode.staged(), lineBytes, remainingText)) {
        TZS stitched;
        stitched.tokens = remainingTokens;
        stitched.tokens.insert(stitched.tokens.end(), held->tokens.begin(), held->tokens.end());
        const CompletionRequest request = session->decode.staged()->result.completionRequest;
        FieldSession* const owned = activeSession();
        if (!swapInStitched(owned->insertion, owned->shown, StitchBase{remainingText, lineBytes, request},
                            std::move(stitched))) {
            stopLine();
            return false;
        }
        correctionMemo = ACS::CMM();
        stitchRecomputeInFlight = true;
        const std::uint64_t number = ++stitchNumber;
        stitchKeysAtStart = deliveredKeyCount->load(std::memory_order_relaxed);
        stopLine();
        (void)Task<void>::spawn(CompletionManagerActor::shared(),
                                [weak = weak_from_this(), element, number]() -> Task<void> {
                                    const std::shared_ptr<CompletionManager> owner = weak.lock();
                                    if (!owner) co_return;
                                    try {
                                        co_await owner->runUpdateCycle(element, true);
                                    } catch (...) {
                                    }
                                    if (owner->stitchNumber == number) owner->stitchRecomputeInFlight = false;
                                });
        return true;
    }

    const std::optional<PromptCoordinator::Context> fieldContext = context.value();
    if (!fieldContext || !promptCoordinator) return false;
    std::shared_ptr<GenerationManager> engine = generationManager();
    if (!engine) return false;
    std::optional<PromptCoordinator::PAR> prompt =
        promptCoordinator->buildPrompt(*fieldContext, cursorAttributes, engine->tokenizer, false, generationID);
    if (!prompt) {
        stopLine();
        return false;
    }

    // The prompt as if the remainder were typed: the healed tail of the typed line, then the
    // remainder, after the prompt's own tokens.
    std::vector<std::int32_t> stitchedPrompt = prompt->promptTokens;
    const std::vector<std::int32_t> typedAhead = engine->tokenizer.tokenize(
        prompt->completionRequest.requiredPrefix.value_or(std::string()) + remainingText, false, false);
    stitchedPrompt.insert(stitchedPrompt.end(), typedAhead.begin(), typedAhead.end());

    // The stitched suggestion is no longer than a regular one: the remainder's tokens count
    // against the completion length.
    std::string_view unspaced = remainingText;
    while (!unspaced.empty() && unspaced.front() == ' ') unspaced.remove_prefix(1);
    const std::int64_t remainderTokens =
        unspaced.empty()
            ? 0
            : static_cast<std::int64_t>(engine->tokenizer.tokenize(std::string(unspaced), false, false).size());
    const std::int64_t budget =
        std::max<std::int64_t>(1, BatteryPowerManager::shared()->batteryClampedValue() - remainderTokens);

    stitchRecomputeInFlight = true;
    std::optional<AXUIElement> shownElement =
        _observedUIElement.withLock([](const auto& held) { return held.value(); });
    const std::uint64_t epoch = engine->fieldSessionState.value().epoch;

    StitchTask task;
    task.generationManager = std::move(engine);
    task.stitchedPromptTokens = std::move(stitchedPrompt);
    task.prompt = std::move(*prompt);
    task.budget = budget;
    task.fieldSessionEpoch = epoch;
    task.generationID = generationID;
    task.shownElement = std::move(shownElement);
    task.remainingTokens = remainingTokens;
    task.remainingText = remainingText;
    task.lineBytes = lineBytes;
    task.lineText = lineText;
    task.element = element;
    task.number = ++stitchNumber;
    task.keysAtStart = stitchKeysAtStart = deliveredKeyCount->load(std::memory_order_relaxed);
    task.deliveredKeys = deliveredKeyCount;
    stopLine();
    // Not stored: nothing cancels it, and it clears the in-flight mark itself.
    (void)Task<void>::spawn(CompletionManagerActor::shared(),
                            [weak = weak_from_this(), task = std::move(task)]() mutable {
                                return CompletionManager::runStitchRecompute(std::move(weak), std::move(task));
                            });
    return true;
}

Task<void> CompletionManager::runStitchRecompute(std::weak_ptr<CompletionManager> manager, StitchTask task) {
    co_await on(CompletionManagerActor::shared());
    std::shared_ptr<GenerationExecutor> executor;
    std::shared_ptr<const Collaborators> collaborators;
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) {
        executor = owner->generationExecutor;
        collaborators = owner->collaborators;
    } else {
        co_return;
    }

    const CompletionRequest& request = task.prompt.completionRequest;
    GenerationManager::GenerateRequest generateRequest;
    generateRequest.promptTokens = task.stitchedPromptTokens;
    generateRequest.expansionLimit = static_cast<int>(request.expansionLimit);
    generateRequest.prefixExpansionLimit = static_cast<int>(request.prefixExpansionLimit);
    generateRequest.transitionExpansionLimit = static_cast<int>(request.transitionExpansionLimit);
    generateRequest.maxCompletionLength = static_cast<int>(std::min<std::int64_t>(task.budget, 1 << 20));
    generateRequest.sessionEpoch = task.fieldSessionEpoch;
    generateRequest.generationID = task.generationID;
    // A key delivered while the search runs stops it at its next step, so that the key's own
    // work waits for one decode at most; the key's cycle starts the stitch again.
    generateRequest.progressCheck = [delivered = task.deliveredKeys, atStart = task.keysAtStart] {
        return delivered->load(std::memory_order_relaxed) != atStart ? GenerationManager::Progress::stop()
                                                                     : GenerationManager::Progress::carryOn();
    };

    // Behind what the main thread has queued: the display just handed on and the keys that
    // arrived meanwhile. The manager is not held while the model works: it may go meanwhile.
    co_await on(mainQueue());
    co_await on(executor->executor());
    // Checked where the decode would begin: a key delivered since the start is shown from what
    // is already shown, without waiting behind this decode, and its cycle starts the stitch again.
    const bool keyCameFirst = task.deliveredKeys->load(std::memory_order_relaxed) != task.keysAtStart;
    std::optional<std::vector<TZS>> continuations;
    if (!keyCameFirst) {
        const double start = CACurrentMediaTime();
        try {
            continuations = collaborators->generate(*task.generationManager, generateRequest);
        } catch (...) {
            continuations.reset();
        }
        reportStitchGenerationDuration((CACurrentMediaTime() - start) * 1000);
    }
    // The engine is let go where it is used.
    task.generationManager.reset();

    co_await on(CompletionManagerActor::shared());
    const std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return;
    // A later stitch owns the mark and the swap.
    if (owner->stitchNumber != task.number) co_return;
    if (!stitchFits(*owner, task, continuations)) {
        owner->stitchRecomputeInFlight = false;
        co_return;
    }
    owner->correctionMemo = ACS::CMM();
    // The mark is cleared whatever the cycle does: left set, it would stop every later stitch.
    try {
        co_await owner->runUpdateCycle(task.element, true);
    } catch (...) {
    }
    if (owner->stitchNumber == task.number) owner->stitchRecomputeInFlight = false;
}

void CompletionManager::reportStitchGenerationDuration(double milliseconds) {
    std::shared_ptr<LatencyTelemetryCollector> shared = LatencyTelemetryCollector::shared();
    if (!shared) return;
    recordDetached(std::move(shared),
                   [milliseconds](LatencyTelemetryCollector& collector) { collector.recordGeneration(milliseconds); });
}

}  // namespace quillet
