// The earlier inputs' language recheck: a field opened with too little text for its language
// to be known gets its earlier inputs chosen again once the typed text has one, and the
// context rebuilt with them. Also the field text length sample of the latency telemetry.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "accessibility/eligibility/activation_task.h"
#include "accessibility/eligibility/previous_input_selection.h"
#include "accessibility/ui_element_utilities.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "generation/generation_manager.h"
#include "generation/generation_settings.h"
#include "history/training_data_collector.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/task.h"
#include "preferences/preference_observer.h"
#include "prompt/caret_dependent_reuse_policy.h"
#include "runtime/completion_manager_actor.h"
#include "storage/user_input_record.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "telemetry/latency/latency_telemetry_segments.h"

namespace quillet {

// The start's sections, made the same way for a rebuild (completion_manager_field_session.cpp).
void buildFieldContextSections(PromptCoordinator::Context& fieldContext,
                               const std::optional<std::string>& pasteboardText,
                               const std::optional<std::string>& environmentContext,
                               const std::optional<std::string>& environmentContextDescription,
                               const std::optional<std::string>& customInstructions, TokenizerProtocol& tokenizer,
                               const PromptCoordinator& coordinator);

namespace {

// The first attempt, and how much more text each failed attempt waits for.
constexpr std::int64_t kLanguageAttemptStep = 30;
// Without a language by this many characters the field is given up.
constexpr std::int64_t kLanguageAttemptLimit = 512;

LatencyTelemetry::ExtractionPath extractionPath(CursorAttributes::TextExtractionApproach approach) {
    using Approach = CursorAttributes::TextExtractionApproach;
    using Path = LatencyTelemetry::ExtractionPath;
    switch (approach) {
        case Approach::hybrid:
            return Path::hybrid;
        case Approach::textMarker:
            return Path::textMarker;
        case Approach::value:
            return Path::value;
        case Approach::stringForRange:
            return Path::stringForRange;
        case Approach::terminalLastPage:
            return Path::terminalLastPage;
        case Approach::unknown:
            break;
    }
    return Path::unknown;
}

void verboseDebugEntry() {
    if (CompletionManager::verboseCompletionLog()) Log::log(LogLevel::debug, std::string_view());
}

std::int64_t characterCount(const std::string& text) { return static_cast<std::int64_t>(unicode::graphemeCount(text)); }

}  // namespace

PreferenceObserver<bool>& CompletionManager::previousInputLanguageRecheckSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(
        CompletionManagerPreferenceKeys::previousInputLanguageRecheckEnabled, false);
    return *observer;
}

bool CompletionManager::previousInputLanguageRecheckAllowed() {
    return previousInputLanguageRecheckSetting().value() && GenerationSettings::chunkRegroupingEnabled().value() &&
           cursorTextReuseSetting().value() != UTRP::always &&
           UserInputRecord::previousInputLookup().value() != PILP::off;
}

void CompletionManager::armPreviousInputLanguageRecheck(const std::optional<CursorAttributes>& snapshot,
                                                        const std::optional<std::string>& pasteboardText,
                                                        const std::optional<std::string>& environmentContext,
                                                        const std::optional<std::string>& environmentContextDescription,
                                                        const std::optional<std::string>& customInstructions,
                                                        const std::set<std::string>& activationLanguagesBeingWritten) {
    if (!previousInputLanguageRecheckAllowed()) return;
    if (UserInputRecord::detectTextLanguage(snapshot ? snapshot->textUpToCursorSanitized : std::string())) return;
    FieldSession* const session = activeSession();
    if (!session) return;
    session->previousInputLanguageRecheck = PILR{pasteboardText,
                                                 environmentContext,
                                                 environmentContextDescription,
                                                 customInstructions,
                                                 activationLanguagesBeingWritten,
                                                 kLanguageAttemptStep};
}

void CompletionManager::recheckPreviousInputLanguage(const CursorAttributes& snapshot,
                                                     const PromptCoordinator::Context& fieldContext) {
    FieldSession* const session = activeSession();
    if (!session || !session->previousInputLanguageRecheck) return;
    const std::string& text = snapshot.textUpToCursorSanitized;
    const std::int64_t count = characterCount(text);
    const std::int64_t nextAttempt = session->previousInputLanguageRecheck->nextAttemptLength;
    if (nextAttempt >= 1 && count < nextAttempt) return;
    const std::optional<std::string> language = UserInputRecord::detectTextLanguage(text);
    if (!language) {
        if (count < kLanguageAttemptLimit) {
            session->previousInputLanguageRecheck->nextAttemptLength = count + kLanguageAttemptStep;
        } else {
            session->previousInputLanguageRecheck.reset();
        }
        return;
    }
    PILR taken = std::move(*session->previousInputLanguageRecheck);
    session->previousInputLanguageRecheck.reset();
    std::set<std::string> remaining = taken.activationLanguagesBeingWritten;
    remaining.erase(*language);
    // The inputs were chosen for this language already, or for none at all.
    if (remaining.empty()) {
        verboseDebugEntry();
        return;
    }
    (void)Task<void>::spawn(
        CompletionManagerActor::shared(),
        [manager = shared_from_this(), taken = std::move(taken), fieldContext, snapshot]() mutable -> Task<void> {
            co_await reselectPreviousInputs(std::move(manager), std::move(taken), std::move(fieldContext),
                                            std::move(snapshot));
        });
}

Task<void> CompletionManager::reselectPreviousInputs(std::shared_ptr<CompletionManager> manager, PILR recheck,
                                                     PromptCoordinator::Context fieldContext,
                                                     CursorAttributes snapshot) {
    // The counts and limits of the selection at activation.
    const PromptTemplates::Config& configuration = manager->modelSpec.customProperties.promptTemplates.config;
    PreviousInputSelection::Request request;
    request.cutOffDate = fieldContext.date;
    request.typingContext = fieldContext.appProperties.typingContext;
    request.bundleIdentifier = fieldContext.appProperties.bundleIdentifier;
    request.fetchSize = static_cast<std::int64_t>(configuration.previousUserInputFetchSize);
    request.promptConfiguration = configuration;
    request.longestCount = static_cast<std::int64_t>(configuration.previousUserInputLongestCount);
    request.recentCount = static_cast<std::int64_t>(configuration.previousUserInputMostRecentCount);
    request.acrossAppsCount = static_cast<std::int64_t>(configuration.previousUserInputAcrossAppsRecentCount);
    std::optional<PreviousInputMatcher> matcher;
    if (const std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::shared())
        matcher = collector->fuzzyMatcher().previousInputMatcher();
    const PreviousInputSelection::Result selected = co_await PreviousInputSelection::selectPreviousInputs(
        std::move(request), snapshot, matcher, ActivationTask::database());
    co_await on(CompletionManagerActor::shared());

    // A late result for another session, or one that changes nothing, is dropped.
    std::optional<PromptCoordinator::Context> current = manager->context.value();
    if (!current || current->date != fieldContext.date || current->previousUserInputs == selected.texts) co_return;
    const std::shared_ptr<GenerationManager> generation = manager->generationManager();
    if (!generation || !manager->promptCoordinator) co_return;
    // The old and new counts are the entry's only content, and its format shows none.
    verboseDebugEntry();

    PromptCoordinator::Context rebuilt;
    rebuilt.appProperties = current->appProperties;
    rebuilt.textFieldProperties = current->textFieldProperties;
    rebuilt.screenshotImage = current->screenshotImage;
    rebuilt.date = current->date;
    rebuilt.previousUserInputs = selected.texts;
    rebuilt.serverDefaults = PromptTemplates::Config::ServerDefaultsSnapshot::current();
    rebuilt.screenshotText = current->screenshotText;
    buildFieldContextSections(rebuilt, recheck.pasteboardText, recheck.environmentContext,
                              recheck.environmentContextDescription, recheck.customInstructions, generation->tokenizer,
                              *manager->promptCoordinator);
    manager->context.withLock([&](auto& held) { held = std::move(rebuilt); });
    // The next decode job loads the rebuilt prompt.
    generation->beginFieldSession();
}

void CompletionManager::measureFieldTextLength(const std::optional<CursorAttributes>& snapshot,
                                               const AXUIElement& field, double cursorAttributesMs) {
    const std::shared_ptr<LatencyTelemetryCollector> collector = LatencyTelemetryCollector::shared();
    if (!collector || !collector->isCollectionEnabled()) return;
    LatencyTelemetry::ExtractionSample sample;
    sample.appSegment = telemetryAppSegment();
    sample.cursorAttributesMs = cursorAttributesMs;
    if (snapshot) {
        sample.path = extractionPath(snapshot->extractionApproach);
        sample.fieldCharacterCount = snapshot->fieldCharacterCount->value_or(
            static_cast<std::int64_t>(unicode::utf16Length(snapshot->textUpToCursorSanitized) +
                                      unicode::utf16Length(snapshot->textAfterCursorSanitized)));
    } else {
        const std::optional<CFNumber> count =
            UIElementUtilities::numberValueOfAttribute(NSAccessibilityNumberOfCharactersAttribute, field);
        const std::int64_t* integer = count ? std::get_if<std::int64_t>(&count->value) : nullptr;
        sample.fieldCharacterCount = integer ? *integer : 0;
        sample.path = LatencyTelemetry::ExtractionPath::unknown;
        sample.failed = true;
    }
    recordExtractionTelemetry(sample);
}

}  // namespace quillet
