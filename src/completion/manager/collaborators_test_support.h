// Collaborators a test can switch while its manager lives: each call goes to the test's
// function when one is set, else to the shipped one. The holder outlives the manager.
#pragma once

#include <optional>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"

namespace quillet::testing {

struct SwitchableCollaborators {
    CompletionManager::AcceptCall accept;
    CompletionManager::WordAlternativesLookup wordAlternativesLookup;

    CompletionManager::Collaborators forManager() {
        CompletionManager::Collaborators collaborators;
        collaborators.accept = [this, shipped = collaborators.accept](
                                   CompletionManager& manager, std::int64_t completionIndex, bool preferDisplayed,
                                   bool nextWord, std::int64_t wordAlternativeIndex, bool acceptsCompletion,
                                   std::optional<CompletionManager::CompletionResult> result) {
            const CompletionManager::AcceptCall& call = accept ? accept : shipped;
            return call(manager, completionIndex, preferDisplayed, nextWord, wordAlternativeIndex, acceptsCompletion,
                        std::move(result));
        };
        collaborators.wordAlternativesLookup =
            [this, shipped = collaborators.wordAlternativesLookup](CompletionManager& manager) {
                return wordAlternativesLookup ? wordAlternativesLookup(manager) : shipped(manager);
            };
        return collaborators;
    }
};

}  // namespace quillet::testing
