// The update cycle's own pieces beyond the manager's members: the state one run keeps across its
// await, the second half of a run (update_cycle_continuation.cpp), and the types of the field
// reader and the decode job the manager is made with.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "fieldcontext/cursor_attributes.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/concurrency/task.h"
#include "platform/geometry.h"

namespace quillet::UpdateCycle {

// A result and the member of its completions that is to be shown.
using ServedPair = CompletionManager::DecodeJobResult::value_type;

// What one run keeps from its start to its end.
struct Run {
    AXUIElement element;
    bool isFollowUp = false;
    std::uint64_t cycle = 0;
    std::uint64_t token = 0;
    // The run ended because the field has not caught up with our own edits yet.
    bool fieldUnsettled = false;
    // The run left a follow-up behind it.
    bool followUpScheduled = false;
    // The field was read (step of the read reached): only then is the reading recorded.
    bool readField = false;
    std::optional<CursorAttributes> attributes;
    PromptCoordinator::Context context;
    CGRect fieldFrame;
    CGRect visibleFieldFrame;
    std::optional<CGRect> windowFrame;
    std::optional<CGRect> containerFrame;
    bool textMirroringEnabled = false;
    bool hadServeCandidate = false;
    bool insertionSessionOpenAtRead = false;
    // The run's suggestion went out (or the same one was already shown).
    bool displayed = false;
};

// The field reader the manager is made with (CompletionManager::Collaborators): the cycle
// calls it once per run, the accept and the word-alternatives search once per press.
using CursorAttributesReader = CompletionManagerCollaborators::CursorAttributesReader;

using DecodeJob = CompletionManagerCollaborators::DecodeJob;

// The second half of a run, after its await, on CompletionManagerActor and without suspending.
// The serve path: the candidate after the served correction's resolution.
void continueAfterServe(CompletionManager& manager, Run& run, ServedPair candidate,
                        const CompletionManager::ServedAutocorrectResolution& resolution);
// The decode path: what the job returned; or what it threw.
void continueAfterDecode(CompletionManager& manager, Run& run, CompletionManager::DecodeJobResult served);
void continueAfterDecodeFailure(CompletionManager& manager, Run& run, const std::exception_ptr& failure);
// A correction found after the run's suggestion went out without one: the suggestion shown
// again with it, while the run is still the current one. The cycle's telemetry is not
// recorded twice.
void continueWithLateCorrection(CompletionManager& manager, Run& run, ServedPair shown, ACS::ACR correction);

// Text made only of white space and line breaks (or nothing).
bool isBlank(std::string_view text);
// The first words of the caret's line after it that the display draws after the suggestion, as
// many as the setting says; empty when the line has no word.
std::string wordsAfterCaret(std::string_view lineAfterCaret);
// How long a run deferred to a preload waits before its follow-up: for a running preload task,
// or for a staged preload, never below the least wait.
double deferralWaitMs(bool preloadRunning);

}  // namespace quillet::UpdateCycle
