// Type-through: the expected edits the key path recorded, held against the line the update
// cycle has just read. Lines are compared as text under canonical equivalence, not as bytes.
#include <cstdint>
#include <optional>
#include <string>

#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/thread_checks.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

void CompletionManager::typeThrough(const std::optional<CursorAttributes>& snapshot) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    if (!keystrokeTrackingEnabled()) return;
    // A reading that shows the person's keys starts their next prediction from it.
    if (snapshot) (void)fieldShowsKeysInFlight(*snapshot);
    FieldSession* const session = activeSession();
    if (!session) return;
    session->insertion.noteFieldRead();
    if (!snapshot || session->insertion.pendingEdits().empty()) return;

    const std::string& observed = snapshot->textUpToCursorSanitizedLastLine;
    const auto editsBefore = static_cast<std::int64_t>(session->insertion.pendingEdits().size());
    const auto observedLength = static_cast<std::int64_t>(unicode::graphemeCount(observed));
    const IRC::MatchOutcome outcome = session->insertion.confirmEdits(observed);
    switch (outcome.kind) {
        case IRC::MatchOutcome::Kind::confirmedThrough:
            Signposts::typeThroughStep2(editsBefore, static_cast<std::int64_t>(outcome.count),
                                        session->insertion.pendingEdits(), observedLength);
            return;
        case IRC::MatchOutcome::Kind::applied:
        case IRC::MatchOutcome::Kind::inProgress:
            break;
        case IRC::MatchOutcome::Kind::extended:
        case IRC::MatchOutcome::Kind::unmatched:
            // The field holds more than predicted, or went its own way: what was staged for the
            // prediction no longer applies, unless a confirmed reading anchors it.
            session->decode.dropStagedPreload();
            break;
    }
    Signposts::typeThroughStep1(editsBefore, session->insertion.pendingEdits(), observedLength);
}

}  // namespace quillet
