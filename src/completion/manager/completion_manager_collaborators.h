// CompletionManagerCollaborators (CompletionManager::Collaborators): what the manager calls to
// read the field, to decode, to generate, for an accept and for the word alternatives of the
// caret. The manager takes them when it is made and puts the shipped program's call in every
// one left empty (CompletionManager::shippedCollaborators); tests hand in fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "completion/manager/completion_records.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "fieldcontext/cursor_attributes.h"
#include "generation/generation_manager.h"
#include "platform/concurrency/task.h"
#include "runtime/tokenized_string.h"

namespace quillet {

class AXUIElement;
class CompletionManager;

struct CompletionManagerCollaborators {
    using Records = CompletionManagerRecords;

    // The one reading of the field per cycle, accept and word-alternatives search.
    using CursorAttributesReader = std::function<std::optional<CursorAttributes>(
        const AXUIElement& element, std::string_view bundleIdentifier, bool isGoogleDocs,
        TS::ExtractionCache* extractionCache, const std::optional<PredictedTerminalInput>& predictedTerminalInput,
        const std::optional<TS::ExtractionResult>& terminalOverride, bool fieldReaderEnabled)>;
    // What the cycle awaits when it has nothing to serve: the manager, the caret attributes, the
    // cycle's number and token, whether a preload may be waited for, whether text was deleted.
    using DecodeJob = std::function<Task<Records::DecodeJobResult>(CompletionManager& manager, CursorAttributes,
                                                                   std::uint64_t, std::uint64_t, bool, bool)>;
    // The engine's generation, for a decode job, a stitch and a word-alternatives search; on the
    // generation executor.
    using Generate = std::function<std::vector<TZS>(GenerationManager&, const GenerationManager::GenerateRequest&)>;
    // The accept the shortcut tasks start (CompletionManager::accept's arguments).
    using AcceptCall = std::function<Task<void>(CompletionManager&, std::int64_t, bool, bool, std::int64_t, bool,
                                                std::optional<Records::CompletionResult>)>;
    // What the reveal asks for its answer (CompletionManager::waitForWordAlternativesReveal).
    using WordAlternativesLookup =
        std::function<Task<std::optional<Records::WordAlternativesFound>>(CompletionManager&)>;

    CursorAttributesReader cursorAttributesReader{};
    DecodeJob decodeJob{};
    Generate generate{};
    AcceptCall accept{};
    WordAlternativesLookup wordAlternativesLookup{};
};

}  // namespace quillet
