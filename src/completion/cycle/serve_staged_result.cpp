// Serving the staged result against the line typed now: served, kept while the person is
// behind it, or dropped when the typed text left it or an older, further result wins.
#include <algorithm>
#include <cstddef>

#include "completion/cycle/byte_prefix_relation.h"
#include "completion/cycle/cycle_preference_keys.h"
#include "completion/cycle/cycle_telemetry.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "foundation/text/text_normalization.h"

namespace quillet {

namespace {

// Comparing only the first n bytes keeps std::mismatch inside the shorter span. "abcd" and "abxy"
// give 2; an empty span gives 0.
std::size_t commonPrefixLength(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    return static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first - a.begin());
}

// The line followed by the completion's bytes.
Bytes fullLine(const Bytes& line, const CompletionManager::CompletionResult::Completion& completion) {
    Bytes full = line;
    for (const TWP& token : completion.tokenizedString.tokens)
        full.insert(full.end(), token.bytes.begin(), token.bytes.end());
    return full;
}

}  // namespace

// Compares the staged result's line with the typed one and serves, keeps or drops it. Preload
// outcomes are recorded only while the anchor is unconfirmed.
void CompletionManager::serveStagedResult(const std::optional<Bytes>& typedLine, double waitedMs, bool wasReady) {
    FieldSession* const session = activeSession();
    if (!session) return;
    if (!session->decode.staged()) {
        // With nothing staged, only telemetry is left to do: an unconfirmed decode still running
        // for a line that the typed text equals or extends counts as a preload that came too late.
        if (!typedLine || !session->decode.running() || session->decode.running()->anchorConfirmed) return;
        const auto relation = bytePrefixRelation(session->decode.running()->userInputLastLine, *typedLine).kind;
        if (relation == BytePrefixRelation::Kind::equal || relation == BytePrefixRelation::Kind::extends) {
            Signposts::pointEvent();
            recordPreloadOutcome(PreloadOutcome::notReady);
        }
        return;
    }
    // While text is waiting to be inserted the staged result stays untouched for a later call.
    if (session->insertion.hasTextToInsert()) return;

    const SR& staged = *session->decode.staged();
    const Bytes& line = staged.result.userInputLastLine;
    if (!typedLine && !staged.anchorConfirmed) return;
    // A confirmed result without a reading of the field is taken to be for the line typed now.
    const std::span<const std::uint8_t> typed = typedLine ? std::span<const std::uint8_t>(*typedLine) : line;

    const auto drop = [&](bool preload, std::span<const std::uint8_t> now) {
        // For line "the c", typing "the dog" leaves the line itself and is divergedAhead; "the
        // cow" contains the whole line, so if no completion matches it, that is divergedPast.
        const std::string_view outcome =
            hasBytePrefix(now, line) ? PreloadOutcome::divergedPast : PreloadOutcome::divergedAhead;
        if (preload) {
            Signposts::servingStep1(outcome, static_cast<std::int64_t>(commonPrefixLength(line, now)), line, now);
            recordPreloadOutcome(outcome);
        }
        // Must come last: `line`, and `now` when there was no reading, refer to bytes inside the
        // staged result.
        session->decode.dropStaged();
    };

    switch (bytePrefixRelation(line, typed).kind) {
        case BytePrefixRelation::Kind::retracted:
            if (!staged.anchorConfirmed) {
                Signposts::servingStep2(line, typed);
                recordPreloadOutcome(PreloadOutcome::ahead);
            }
            // The typed text is shorter than the staged line, for example after a deletion, and
            // may grow back to it, so the result is kept.
            return;
        case BytePrefixRelation::Kind::diverged:
            drop(!staged.anchorConfirmed, typed);
            return;
        case BytePrefixRelation::Kind::equal:
        case BytePrefixRelation::Kind::extends:
            break;
    }

    if (session->shown.servedResult()) {
        const Bytes& previousLine = session->shown.servedResult()->userInputLastLine;
        // The served result was made for a longer line that the typed text still contains, so the
        // staged one must beat it. This drop records no preload outcome.
        if (previousLine.size() > line.size() && hasBytePrefix(previousLine, line) &&
            hasBytePrefix(typed, previousLine) && !stagedResultReachesFurther(staged, typed)) {
            session->decode.dropStaged();
            return;
        }
    }

    if (!firstCompletionMatching(typed, staged.result)) {
        drop(!staged.anchorConfirmed, typed);
        return;
    }

    // The memo is emptied before a new result is served, so nothing remembered for the previous
    // one carries over.
    correctionMemo = ACS::CMM();
    if (!staged.anchorConfirmed) {
        // Only equal or extending text gets this far, so equal sizes mean equal bytes.
        const bool exact = typed.size() == line.size();
        Signposts::pointEvent();
        recordServedPreload(exact ? "exact" : "prefix", waitedMs, wasReady, staged.decodeDuration, staged.readyAt);
        session->marks.noteServePath(latestUpdateCycleToken,
                                     LatencyTelemetryCycleServePath::preloadPromoted(!wasReady));
    }
    // takeStaged comes after the recording above, which still reads `staged`; neither `staged` nor
    // `line` may be used from here on.
    session->shown.serve(session->decode.takeStaged());
}

// Compares line plus matching completion of both results. False when there is no session or served
// result, or when either result has no match for the typed line.
bool CompletionManager::stagedResultReachesFurther(const SR& staged, std::span<const std::uint8_t> typedLine) const {
    const FieldSession* const session = activeSession();
    if (!session || !session->shown.servedResult()) return false;
    const CompletionResult::Completion* previous = firstCompletionMatching(typedLine, *session->shown.servedResult());
    if (!previous) return false;
    const CompletionResult::Completion* candidate = firstCompletionMatching(typedLine, staged.result);
    if (!candidate) return false;
    const Bytes a = fullLine(session->shown.servedResult()->userInputLastLine, *previous);
    const Bytes b = fullLine(staged.result.userInputLastLine, *candidate);
    // The staged text must be strictly longer and begin with the older one. Against "hello wor",
    // "hello world" wins, while "hello wor" again or the longer "hello there" loses, so what is on
    // show does not change its wording.
    return a.size() < b.size() && hasBytePrefix(b, a);
}

}  // namespace quillet
