// Re-serving the previous result while it still covers the typed line, with a fresh
// correction, and the result that carries only a correction when there is nothing to decode.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/cycle_counter.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/task.h"
#include "prompt/completion_request.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "prompt/prompt_building_settings.h"
#include "runtime/completion_manager_actor.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {

namespace {

using Kind = EmojiCompletionSupport::CompletionType::Kind;

// Groups the four emoji kinds, so callers need not care which emoji search produced the completion
// type.
bool isEmojiKind(Kind kind) {
    return kind == Kind::emojiFixedSet || kind == Kind::emojiSearchFiltered || kind == Kind::emojiSearchLegacy ||
           kind == Kind::emoji;
}

// The view points into the given context's own string, so that context must outlive it; a field
// without a URL gives nullopt.
std::optional<std::string_view> urlOf(const PromptCoordinator::Context& fieldContext) {
    if (!fieldContext.appProperties.url) return std::nullopt;
    return std::string_view(*fieldContext.appProperties.url);
}

// Uses the same text, emoji setting, bundle and URL that makeAutocorrectOnlyResult later hands to
// CompletionRequest::make, so both judge the field from equal inputs.
EmojiCompletionSupport::CompletionType classify(std::string_view text, const PromptCoordinator::Context& fieldContext) {
    return EmojiCompletionSupport::completionType(text, PromptBuildingSettings::useFilteredEmojiSearch().value(),
                                                  fieldContext.appProperties.bundleIdentifier, urlOf(fieldContext));
}

// The size test must come first: std::equal reads prefix.size() bytes from `bytes` and would run
// past the end of a shorter one. An empty prefix matches.
bool beginsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

// The global switch is asked first, then the per-app and per-site override. Either one turns off
// both the scoring and the probe of resolveAutocorrect, as its callers ask here beforehand.
bool CompletionManager::autocorrectChecksAllowed(const PromptCoordinator::Context& fieldContext) const {
    if (!AutocorrectSettings::autocorrectEnabled().value()) return false;
    const std::optional<std::string> host = fieldContext.appProperties.url
                                                ? AppOverridesManager::normalizedHost(*fieldContext.appProperties.url)
                                                : std::nullopt;
    // The bundle comes from the active session's field while the host comes from the passed
    // context. With no session the bundle stays empty and only the host is left to select an
    // override.
    std::optional<std::string_view> bundle;
    const FieldSession* const session = activeSession();
    if (session && session->field.bundleIdentifier()) bundle = *session->field.bundleIdentifier();
    std::optional<std::string_view> hostView;
    if (host) hostView = *host;
    return !AppOverridesManager::shared().boolOverride("autocorrectDisabled", bundle, hostView);
}

// Finds a correction in two stages: candidates for the word before the caret are scored first, and
// the probe runs only if that yields nothing that still fits the line. The arguments are taken by
// value because they must live in the coroutine's frame across the awaits.
Task<CompletionManager::Correction> CompletionManager::resolveAutocorrect(
    std::string textBeforeCaret, Bytes lineBytes, std::string typedText,
    std::optional<std::vector<std::int32_t>> scoringPrompt, PromptCoordinator::Context fieldContext,
    CursorAttributes cursorAttributes) {
    co_await on(CompletionManagerActor::shared());
    // Holds an owning pointer for the whole coroutine, so the manager is not destroyed while a
    // probe is suspended.
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    Correction correction;
    if (const std::optional<std::string> word = ACS::trailingWord(textBeforeCaret)) {
        // textBeforeCaret, fieldContext and cursorAttributes are passed unmoved here because the
        // probe below may still need them.
        correction = co_await scoreAutocorrectCandidates(std::move(typedText), *word, textBeforeCaret, fieldContext,
                                                         cursorAttributes, std::move(scoringPrompt));
    }
    // This also runs when nothing was scored; an empty correction then simply leads on to the
    // probe.
    correction = ACS::ACR::revalidated(correction, lineBytes);
    if (!correction) {
        correction =
            co_await probeAutocorrect(std::move(textBeforeCaret), std::move(fieldContext), std::move(cursorAttributes),
                                      Signposts::cycleCounter.load(std::memory_order_relaxed));
    }
    co_return correction;
}

// Tells whether a completion may be shown before its correction is known. Not when correction
// display is off, since a correction found then suppresses the completion, and not while a
// correction is already on show.
bool CompletionManager::correctionMayFollowDisplay() const {
    const FieldSession* const session = activeSession();
    return AutocorrectSettings::autocorrectDisplayEnabled().value() && !(session && session->shown.showsCorrection());
}

Task<CompletionManager::Correction> CompletionManager::reusedResultCorrection(CursorAttributes cursorAttributes,
                                                                              Bytes typedLine, CompletionResult reused,
                                                                              PromptCoordinator::Context fieldContext) {
    co_await on(CompletionManagerActor::shared());
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    // Bytes that are not valid UTF-8 become an empty string, so the scoring never receives broken
    // text.
    const std::string typedText = unicode::isValidUtf8(std::span<const std::uint8_t>(typedLine))
                                      ? std::string(typedLine.begin(), typedLine.end())
                                      : std::string();
    std::optional<std::vector<std::int32_t>> scoringPrompt;
    // The stored prompt belongs to the exact line it was built for. If that line was "hel" and
    // "hell" is typed now, no prompt is passed on.
    if (typedLine == reused.userInputLastLine) scoringPrompt = std::move(reused.scoringPrompt);
    // Copied out before the call below, which moves cursorAttributes: the order in which arguments
    // are evaluated is unspecified, so reading its members there could find them already moved
    // from.
    const std::string textBeforeCaret = cursorAttributes.textUpToCursorSanitized;
    Bytes line = cursorAttributes.textUpToCursorSanitizedLastLineUTF8;
    co_return co_await resolveAutocorrect(textBeforeCaret, std::move(line), typedText, std::move(scoringPrompt),
                                          std::move(fieldContext), std::move(cursorAttributes));
}

// Looks for a completion of the served result that continues what is typed now, then settles the
// correction for it. A result is reusable only if its line is a prefix of the typed line and the
// completion still has bytes left to show.
Task<CompletionManager::PreviousCompletionReuse> CompletionManager::reusePreviousCompletion(
    CursorAttributes cursorAttributes, Bytes typedLine, PromptCoordinator::Context fieldContext,
    std::uint64_t cycleToken, CorrectionTiming timing) {
    co_await on(CompletionManagerActor::shared());
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    FieldSession* const session = activeSession();
    if (!session || !session->shown.servedResult()) co_return PreviousCompletionReuse::notApplicable();
    // The probes may let other work run: the result as it was when asked is the one judged.
    const CompletionResult previous = *session->shown.servedResult();
    const bool regular = previous.completionRequest.completionType.kind == Kind::regular;
    // A regular result is not carried over once the text asks for emoji. Results of other kinds
    // skip this test and are judged by their bytes alone.
    if (regular && isEmojiKind(classify(cursorAttributes.textUpToCursorSanitized, fieldContext).kind)) {
        co_return PreviousCompletionReuse::notApplicable();
    }
    const Bytes& line = previous.userInputLastLine;
    if (!beginsWith(typedLine, line)) co_return PreviousCompletionReuse::notApplicable();

    // Points into `previous`, the local copy, so it stays valid across the await and after
    // `reused` is moved.
    const CompletionResult::Completion* matched = nullptr;
    bool typedWhole = false;
    for (const CompletionResult::Completion& completion : previous.completions) {
        // A completion without tokens has nothing to extend, so it covers only the unchanged line.
        // Matching it re-serves the empty answer instead of decoding the same line again.
        if (completion.tokenizedString.tokens.empty()) {
            if (typedLine == line) {
                matched = &completion;
                break;
            }
            continue;
        }
        Bytes candidate = line;
        const Bytes rest = completion.tokenizedString.bytes();
        candidate.insert(candidate.end(), rest.begin(), rest.end());
        // With line "hel" and completion "lo wor" the candidate is "hello wor": typing "hell"
        // matches, typing "help" does not, and typing all of "hello wor" sets typedWhole, which
        // leaves nothing to show and leads to a decode. The first match ends the search.
        if (beginsWith(candidate, typedLine)) {
            matched = &completion;
            typedWhole = candidate == typedLine;
            break;
        }
    }
    if (!matched || typedWhole) co_return PreviousCompletionReuse::notApplicable();

    CompletionResult reused = previous;
    // The old correction and alternatives were made for earlier text and must not reach the
    // display again.
    reused.autocorrect.reset();
    reused.wordAlternatives.clear();
    if (!regular) co_return PreviousCompletionReuse::reuse(std::move(reused), *matched);

    Correction correction;
    if (autocorrectChecksAllowed(fieldContext)) {
        if (timing == CorrectionTiming::afterDisplay && correctionMayFollowDisplay()) {
            // The completion goes out without a correction, and the mark under this cycle's token
            // records that one is still to come.
            session->marks.noteCorrectionAfterDisplay(cycleToken);
        } else {
            correction = co_await reusedResultCorrection(cursorAttributes, typedLine, reused, fieldContext);
        }
    }
    // Having a correction means the word is a typo; with display off it cannot be shown, so the
    // completion is withheld too.
    const bool suppress = correction && !AutocorrectSettings::autocorrectDisplayEnabled().value();
    // The await may have let a newer cycle start. This test stands before both outcomes below, so
    // a stale cycle neither re-serves nor suppresses.
    if (cycleToken != latestUpdateCycleToken || TaskBase::isCurrentCancelled()) throw CancellationError();
    if (suppress) co_return PreviousCompletionReuse::suppressCompletion();
    reused.autocorrect = std::move(correction);
    const CompletionResult::Completion completion = *matched;
    co_return PreviousCompletionReuse::reuse(std::move(reused), completion);
}

// Builds a result with an empty completion whose only content is the correction; nullopt means
// there is nothing to show. The tokenizer is held by reference across awaits, so the caller must
// keep it alive until the task ends.
Task<CompletionManager::AutocorrectOnlyResult> CompletionManager::makeAutocorrectOnlyResult(
    CursorAttributes cursorAttributes, PromptCoordinator::Context fieldContext, TokenizerProtocol& tokenizer,
    std::uint64_t cycleToken) {
    co_await on(CompletionManagerActor::shared());
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    if (classify(cursorAttributes.textUpToCursorSanitized, fieldContext).kind != Kind::regular) co_return std::nullopt;
    if (!autocorrectChecksAllowed(fieldContext)) co_return std::nullopt;
    // Nothing was decoded for this line, hence the empty typed text and the missing scoring
    // prompt.
    Correction correction = co_await resolveAutocorrect(cursorAttributes.textUpToCursorSanitized,
                                                        cursorAttributes.textUpToCursorSanitizedLastLineUTF8,
                                                        std::string(), std::nullopt, fieldContext, cursorAttributes);
    if (!correction) co_return std::nullopt;
    if (!AutocorrectSettings::autocorrectDisplayEnabled().value()) co_return std::nullopt;
    // Unlike reusePreviousCompletion, a stale or cancelled cycle ends here with nullopt, not with
    // an exception. It must be tested before serve, or an old correction would replace a newer
    // result.
    if (cycleToken != latestUpdateCycleToken || TaskBase::isCurrentCancelled()) co_return std::nullopt;
    std::optional<CompletionRequest> request = CompletionRequest::make(
        cursorAttributes.textUpToCursorSanitized, tokenizer, PromptBuildingSettings::useFilteredEmojiSearch().value(),
        fieldContext.appProperties.bundleIdentifier, urlOf(fieldContext));
    if (!request) co_return std::nullopt;

    CompletionResult result;
    result.userInputLastLine = cursorAttributes.textUpToCursorSanitizedLastLineUTF8;
    result.completionRequest = std::move(*request);
    result.autocorrect = std::move(correction);
    // The session is looked up after the awaits, as the active one may have changed meanwhile.
    // Without one the result is still returned, just not recorded as shown.
    if (FieldSession* const session = activeSession()) session->shown.serve(result);
    co_return std::make_pair(std::move(result), CompletionResult::Completion{});
}

}  // namespace quillet
