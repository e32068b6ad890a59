// CompletionManager::Collaborators: what the manager calls for an accept and for the word
// alternatives of the caret. The manager takes them when it is made; the default ones are the
// shipped program's, tests hand in fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "completion/manager/completion_manager.h"

namespace quillet {

struct CompletionManager::Collaborators {
    AcceptCall accept = [](CompletionManager& manager, std::int64_t completionIndex, bool preferDisplayed,
                           bool nextWord, std::int64_t wordAlternativeIndex, bool acceptsCompletion,
                           std::optional<CompletionResult> result) {
        return manager.accept(completionIndex, preferDisplayed, nextWord, wordAlternativeIndex, acceptsCompletion,
                              std::move(result));
    };
    WordAlternativesLookup wordAlternativesLookup = [](CompletionManager& manager) {
        return manager.waitForWordAlternativesReveal();
    };
};

}  // namespace quillet
