// Collaborators a test can switch while its manager lives: each call goes to the test's
// function when one is set, else to the shipped one. The holder outlives the manager.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"

namespace quillet::testing {

struct SwitchableCollaborators {
    CompletionManager::Collaborators::CursorAttributesReader cursorAttributesReader{};
    CompletionManager::Collaborators::DecodeJob decodeJob{};
    CompletionManager::Collaborators::Generate generate{};
    CompletionManager::Collaborators::AcceptCall accept{};
    CompletionManager::Collaborators::WordAlternativesLookup wordAlternativesLookup{};

    CompletionManager::Collaborators forManager() {
        CompletionManager::Collaborators collaborators = CompletionManager::shippedCollaborators();
        collaborators.cursorAttributesReader = [this, shipped = collaborators.cursorAttributesReader](
                                                   const AXUIElement& element, std::string_view bundleIdentifier,
                                                   bool isGoogleDocs, TS::ExtractionCache* extractionCache,
                                                   const std::optional<PredictedTerminalInput>& predictedTerminalInput,
                                                   const std::optional<TS::ExtractionResult>& terminalOverride,
                                                   bool fieldReaderEnabled) {
            const CompletionManager::Collaborators::CursorAttributesReader& call =
                cursorAttributesReader ? cursorAttributesReader : shipped;
            return call(element, bundleIdentifier, isGoogleDocs, extractionCache, predictedTerminalInput,
                        terminalOverride, fieldReaderEnabled);
        };
        collaborators.decodeJob = [this, shipped = collaborators.decodeJob](
                                      CompletionManager& manager, CursorAttributes attributes, std::uint64_t cycle,
                                      std::uint64_t token, bool allowsPreloadDeferral, bool textWasDeleted) {
            const CompletionManager::Collaborators::DecodeJob& call = decodeJob ? decodeJob : shipped;
            return call(manager, std::move(attributes), cycle, token, allowsPreloadDeferral, textWasDeleted);
        };
        collaborators.generate = [this, shipped = collaborators.generate](
                                     GenerationManager& engine, const GenerationManager::GenerateRequest& request) {
            return generate ? generate(engine, request) : shipped(engine, request);
        };
        collaborators.accept = [this, shipped = collaborators.accept](
                                   CompletionManager& manager, std::int64_t completionIndex, bool preferDisplayed,
                                   bool nextWord, std::int64_t wordAlternativeIndex, bool acceptsCompletion,
                                   std::optional<CompletionManager::CompletionResult> result) {
            const CompletionManager::Collaborators::AcceptCall& call = accept ? accept : shipped;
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
