// The field session of a manager, for tests that set a session's state by hand: the one a
// start made, or a bare one made here when the test started none. The product reaches the
// session through activeSession() only, which makes none.
#pragma once

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session.h"

namespace quillet {

// What tests read of a part that its methods do not say.
struct SessionPartsTestAccess {
    // The marks with their times and cycle tokens left out: a start notes its own focus time and
    // its first cycle its own token, which differ from one session to the next.
    static TelemetryMarks withoutTimesAndTokens(const TelemetryMarks& marks) {
        TelemetryMarks copy = marks;
        if (copy.cycleServePath_) copy.cycleServePath_->first = 0;
        if (copy.cycleWaitedOnFirstGeneration_) copy.cycleWaitedOnFirstGeneration_->first = 0;
        if (copy.cycleMidLine_) copy.cycleMidLine_->first = 0;
        if (copy.preGenerationDeclineToken_) copy.preGenerationDeclineToken_ = 0;
        if (copy.correctionAfterDisplayToken_) copy.correctionAfterDisplayToken_ = 0;
        if (copy.acceptTimelineStart_) copy.acceptTimelineStart_ = 0;
        if (copy.firstDisplayTelemetry_) std::get<0>(*copy.firstDisplayTelemetry_) = 0;
        if (copy.firstKeystrokeTelemetry_) copy.firstKeystrokeTelemetry_->first = 0;
        return copy;
    }
    // An insertion session's state, for a test that changes it under a running cycle.
    static IRC::SessionState& insertedState(InsertionState& insertion) { return insertion.insertionSession_->state; }
    // The start's mark for the session's first generation, which only the decode takes.
    static bool firstGenerationAwaited(const DecodeWork& decode) {
        return decode.pendingFirstGenerationOfFieldSession_;
    }
    // The accept display stays owed, with nothing left to show it by itself.
    static void cancelAcceptDisplayFallback(InsertionState& insertion) {
        insertion.acceptDisplayFallbackTask_.held.cancel();
    }

    // A display drawn (none: taken down) with the accept snapshot left as it is, for a test of
    // what reads the display alone.
    static void drawDisplay(ShownSuggestion& shown, std::optional<CompletionManagerRecords::PreviousDisplay> display) {
        shown.previousDisplay_ = std::move(display);
    }
    // What an accept of the display takes (none: nothing), in place of whatever it took before.
    static void replaceAcceptSnapshot(ShownSuggestion& shown,
                                      std::optional<CompletionManagerRecords::DisplayedAcceptSnapshot> snapshot) {
        shown.displayedAcceptSnapshot_ = std::move(snapshot);
    }
    // The result served, moved out, for a bench that serves the same result again.
    static std::optional<CompletionManagerRecords::CompletionResult> takeServedResult(ShownSuggestion& shown) {
        return std::exchange(shown.previousCompletion_, std::nullopt);
    }
    // An episode under way, as far as it has come.
    static void openEpisode(ShownSuggestion& shown, SuggestionEpisodeTracker::Episode episode) {
        shown.suggestionEpisodes_.activeEpisode = std::move(episode);
    }
    // Edits on their way as given, whatever the keys before them left.
    static void expectEdits(InsertionState& insertion, const std::vector<IRC::EM>& edits) {
        insertion.pendingEdits_ = edits;
    }
    // The edits stale with the edits kept, which no key leaves: for a test of what reads either.
    static void markEditsStale(InsertionState& insertion) { insertion.pendingEditsStale_ = true; }
};

// A bare session in place of the manager's, as the full start makes one before it fills it: for
// fixtures that set the field up by hand and drive the session's work without a start.
inline FieldSession& startBareSession(CompletionManager& manager) { return manager.fieldSession.emplace(); }

inline FieldSession& sessionOf(CompletionManager& manager) {
    if (!manager.fieldSession) manager.fieldSession.emplace();
    return *manager.fieldSession;
}

// A const manager between sessions reads a fresh session's state.
inline const FieldSession& sessionOf(const CompletionManager& manager) {
    static const FieldSession none;
    return manager.fieldSession ? *manager.fieldSession : none;
}

}  // namespace quillet
