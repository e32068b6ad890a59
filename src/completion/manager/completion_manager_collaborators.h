// CompletionManager::Collaborators: what the manager calls to read the field, to decode, to
// generate, for an accept and for the word alternatives of the caret. The manager takes them
// when it is made; the default ones are the shipped program's, tests hand in fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "completion/cycle/decode_generation.h"
#include "completion/cycle/update_cycle.h"
#include "completion/manager/completion_manager.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "generation/generation_manager.h"

namespace quillet {

struct CompletionManager::Collaborators {
    // The one reading of the field per cycle, accept and word-alternatives search.
    UpdateCycle::CursorAttributesReader cursorAttributesReader =
        [](const AXUIElement& element, std::string_view bundleIdentifier, bool isGoogleDocs,
           TS::ExtractionCache* extractionCache, const std::optional<PredictedTerminalInput>& predictedTerminalInput,
           const std::optional<TS::ExtractionResult>& terminalOverride, bool fieldReaderEnabled) {
            return buildCursorAttributes(element, bundleIdentifier, isGoogleDocs, extractionCache,
                                         predictedTerminalInput, terminalOverride, fieldReaderEnabled);
        };
    // What the cycle awaits when it has nothing to serve.
    UpdateCycle::DecodeJob decodeJob = [](CompletionManager& manager, CursorAttributes attributes, std::uint64_t cycle,
                                          std::uint64_t token, bool allowsPreloadDeferral, bool textWasDeleted) {
        return manager.runDecodeJob(std::move(attributes), static_cast<std::int64_t>(cycle), token,
                                    allowsPreloadDeferral, textWasDeleted);
    };
    // The engine's generation, for a decode job, a stitch and a word-alternatives search; on the
    // generation executor.
    DecodeGeneration::Generate generate = [](GenerationManager& engine,
                                             const GenerationManager::GenerateRequest& request) {
        return engine.generate(request);
    };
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
