// The plain value records the completion manager keeps its work in: one generation's result,
// the result staged to be served, the decode job in flight, what was shown last, what an accept
// would take, the open insertion and where word alternatives would appear. Every record is
// copied by value; none has identity. CompletionManager derives from CompletionManagerRecords,
// so each is CompletionManager::Name. Lines are compared as UTF-8 bytes.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "completion/acceptance/autocorrection_support.h"
#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/acceptance/insertion_target.h"
#include "completion/cycle/pending_accept_display.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/bytes.h"
#include "foundation/date.h"
#include "foundation/identifiers/uuid.h"
#include "foundation/locked.h"
#include "platform/appkit/ns_font.h"
#include "platform/concurrency/task.h"
#include "platform/geometry.h"
#include "prompt/completion_request.h"
#include "runtime/tokenized_string.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

struct CompletionManagerRecords {
    using InsertionTarget = quillet::InsertionTarget;
    using PendingAcceptDisplay = quillet::PendingAcceptDisplay;

    // The result of one generation: the continuations of userInputLastLine in ranked order.
    struct CompletionResult {
        struct Completion {
            TZS tokenizedString;
            friend bool operator==(const Completion&, const Completion&) = default;
        };

        Bytes userInputLastLine;
        std::vector<Completion> completions;
        CompletionRequest completionRequest;
        std::optional<ACS::ACR> autocorrect;
        std::vector<std::string> wordAlternatives;
        // Attached after the result is built; the one field changed after that.
        std::optional<std::vector<std::int32_t>> scoringPrompt;

        // A copy with only the correction replaced.
        CompletionResult withAutocorrect(std::optional<ACS::ACR> correction) const {
            CompletionResult copy = *this;
            copy.autocorrect = std::move(correction);
            return copy;
        }
        friend bool operator==(const CompletionResult&, const CompletionResult&) = default;
    };

    // A finished result waiting to be served.
    struct SR {
        CompletionResult result{};
        bool anchorConfirmed = false;  // a confirmed decode job, not a preload ahead of edits
        double decodeDuration = 0;     // seconds
        Date readyAt{};
    };

    struct InFlightDecode {
        // What the decode yields: the ranked continuations (none when it produced nothing), or
        // its failure. Awaiting the task never throws.
        using Outcome = std::variant<std::optional<std::vector<TZS>>, std::exception_ptr>;
        // Written by the generation side while the job runs, read by the cycle's bookkeeping.
        struct LoadTelemetry {
            std::int64_t decodedPromptTokens = 0;
            LatencyTelemetry::ReuseKind reuseKind = LatencyTelemetry::ReuseKind::coldRebuild;
            bool wasFirstGeneration = false;
        };

        UUID id{};
        std::string input{};
        std::string line{};  // the last line of input
        Bytes userInputLastLine{};
        bool anchorConfirmed = false;
        TaskHandle<Outcome> task;
        std::shared_ptr<Locked<std::optional<LoadTelemetry>>> loadTelemetry{};
    };

    // What was shown last. Displays differing in any field, the caret rectangle of their
    // cursor attributes among them, are different displays.
    struct PreviousDisplay {
        std::string userInputLastLine;
        std::string truncatedCompletion;  // as it was shown
        CursorAttributes cursorAttributes;
        std::optional<ACS::ACR> autocorrect;

        friend bool operator==(const PreviousDisplay&, const PreviousDisplay&) = default;
    };

    // What an accept shortcut would accept now. Its displayed line is userInputLastLine
    // followed by completionText.
    struct DisplayedAcceptSnapshot {
        std::string userInputLastLine;
        std::string completionText;
        CompletionResult::Completion sourceCompletion;
        CompletionRequest completionRequest;
        std::optional<ACS::ACR> autocorrect;

        // A regular completion (not an emoji kind, not none) without an autocorrection.
        bool isPlainRegularCompletion() const;
        // The part of the displayed line after the typed bytes; none when the typed bytes do not
        // begin with the base line, are not a strict prefix of the displayed line, or end inside
        // a character.
        std::optional<std::string> untypedRemainder(std::span<const std::uint8_t> typed) const;
        // Whether result continues this display beyond what it shows: the first completion of
        // result that fits typed has a full line strictly longer than, and beginning with, the
        // displayed line.
        bool stillMatches(const CompletionResult& result, std::span<const std::uint8_t> typed) const;
        friend bool operator==(const DisplayedAcceptSnapshot&, const DisplayedAcceptSnapshot&) = default;
    };

    // The open insertion after an accept.
    struct InsertionSession {
        IRC::SessionState state;
        InsertionTarget target;
        std::optional<CompletionRequest> completionRequest;
        friend bool operator==(const InsertionSession&, const InsertionSession&) = default;
    };

    // Where word alternatives waiting to be revealed are placed.
    struct PWA {
        std::optional<NSFont> font;
        CGRect cursorRect;
        bool isFlipped = false;
        bool cursorRectIsFromPreviousCharacter = false;
        bool isRTL = false;
        bool replacesBelowCursorPill = false;
    };

    // The first completion of result, in order, whose full line (the base line followed by its
    // bytes) begins with bytes; one without tokens only when the base line equals bytes. Points
    // into result; none when no completion fits.
    // The result to show and its completion that matches the typed line; none: nothing to show.
    using DecodeJobResult = std::optional<std::pair<CompletionResult, CompletionResult::Completion>>;

    // The alternatives of the next word and the text the search gives with them.
    struct WordAlternativesFound {
        std::vector<std::string> words;
        std::optional<std::string> text;
        friend bool operator==(const WordAlternativesFound&, const WordAlternativesFound&) = default;
    };

    static const CompletionResult::Completion* firstCompletionMatching(std::span<const std::uint8_t> bytes,
                                                                       const CompletionResult& result);
};

}  // namespace quillet
