// The field session: what a start reads once about the application and the field, the
// context it builds from that, the registrations it makes, and the stop that undoes all of it
// so that nothing of one field reaches the next.
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/eligibility/completion_eligibility.h"
#include "accessibility/make_ax_observer.h"
#include "accessibility/ui_element_utilities.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "completion/manager/escape_behavior.h"
#include "completion/manager/event_tap_keystroke_monitor.h"
#include "completion/manager/global_keystroke_monitor.h"
#include "completion/manager/manager_facts.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "foundation/text/text_normalization.h"
#include "foundation/while_alive.h"
#include "generation/generation_manager.h"
#include "history/text_field_accessibility_info.h"
#include "history/training_data_collector.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "runtime/completion_manager_actor.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/user_input_record.h"
#include "ui/global_event_monitor.h"

namespace quillet {

namespace {

using Context = PromptCoordinator::Context;

constexpr NSEvent::EventTypeMask kScrollWheelMask = NSEvent::EventTypeMask{1} << 22;
constexpr NSEvent::EventTypeMask kLeftMouseUpMask = NSEvent::EventTypeMask{1} << 2;

const char* yesNo(bool value) { return value ? "yes" : "no"; }

void appendDiagnosticLine(const std::string& line) {
    DLS& capture = DLS::shared();
    if (capture.isCapturing()) capture.append(DLS::kEventLabel, line);
}

void append(std::vector<std::int32_t>& to, const std::vector<std::int32_t>& tokens) {
    to.insert(to.end(), tokens.begin(), tokens.end());
}

std::optional<std::string> windowTitle(const std::optional<AXUIElement>& window) {
    if (!window) return std::nullopt;
    const std::optional<std::string> title = stringAttribute(*window, NSAccessibilityTitleAttribute);
    return title ? nonEmptyTrimmed(*title) : std::nullopt;
}

}  // namespace

// The sections of a field's context that its start and the language recheck's rebuild make
// the same way from the same sources: screen text, phase-1 sections, general information,
// custom instructions, the lengths and the full prompt.
void buildFieldContextSections(Context& fieldContext, const std::optional<std::string>& pasteboardText,
                               const std::optional<std::string>& environmentContext,
                               const std::optional<std::string>& environmentContextDescription,
                               const std::optional<std::string>& customInstructions, TokenizerProtocol& tokenizer,
                               const PromptCoordinator& coordinator) {
    std::vector<std::int32_t> screenshotTokens;
    if (fieldContext.appProperties.isGoogleDocs()) {
        fieldContext.screenshotText.reset();
    } else if (fieldContext.screenshotText) {
        screenshotTokens =
            tokenizer.tokenize(PromptCoordinator::normalizeContextText(*fieldContext.screenshotText), false, false);
    }
    std::vector<std::int32_t> environmentTokens;
    std::vector<std::int32_t> headingTokens;
    if (environmentContext && !environmentContext->empty() && environmentContextDescription) {
        headingTokens = tokenizer.tokenize("\n\n" + *environmentContextDescription + "\n", false, false);
        environmentTokens = tokenizer.tokenize(*environmentContext, false, false);
    }
    const std::vector<std::int32_t> pasteboardTokens =
        pasteboardText ? tokenizer.tokenize(*pasteboardText, false, false) : std::vector<std::int32_t>{};
    fieldContext.adoptSections(CompletionManager::buildContextExtras(
        fieldContext.previousUserInputs, pasteboardTokens, screenshotTokens, environmentTokens, headingTokens,
        tokenizer, coordinator.templates, fieldContext.serverDefaults.maxScreenshotTokens));

    const std::vector<std::int32_t> generalContext = CompletionManager::environmentContextDescription(
        fieldContext.date, fieldContext.appProperties, coordinator.prefixHasInstructions, coordinator.longContextSize,
        tokenizer, coordinator.templates);
    std::vector<std::int32_t> instructions;
    if (const std::optional<std::string> trimmed =
            customInstructions ? nonEmptyTrimmed(*customInstructions) : std::nullopt)
        instructions = tokenizer.tokenize(*trimmed + "\n\n", false, false);

    fieldContext.promptPrefixLength = static_cast<std::int64_t>(coordinator.promptPrefix.size());
    fieldContext.customInstructionsLength = static_cast<std::int64_t>(instructions.size());
    fieldContext.generalContextLength = static_cast<std::int64_t>(generalContext.size());
    std::vector<std::int32_t> prompt = coordinator.promptPrefix;
    append(prompt, instructions);
    append(prompt, generalContext);
    append(prompt, fieldContext.previousUserInputsTokens);
    append(prompt, fieldContext.pasteboardTokens);
    append(prompt, fieldContext.screenshotTokens);
    append(prompt, fieldContext.environmentContextTokens);
    fieldContext.fullPrompt = std::move(prompt);
}

Signposts::CompletionManagerFacts managerFacts(const CompletionManager& manager) {
    Signposts::CompletionManagerFacts facts;
    if (const FieldSession* const session = manager.activeSession()) {
        if (session->decode.running()) facts.inFlightDecodeAnchorConfirmed = session->decode.running()->anchorConfirmed;
        facts.servedResult = session->shown.servedResult().has_value();
        facts.shownDisplay = session->shown.shownDisplay().has_value();
    }
    facts.context = manager.context.withLock([](const auto& held) { return held.has_value(); });
    facts.observedField =
        manager._observedUIElement.withLock([](const auto& held) { return held.value().has_value(); });
    facts.generationManager = manager.hasGenerationManager();
    facts.model = manager.model != nullptr;
    return facts;
}

namespace {

// The scroll bars whose moves shift the field: those of every scroll area the field lies in,
// vertical before horizontal, innermost area first. An area met twice (a parent loop) counts once.
std::vector<AXUIElement> enclosingScrollBars(const AXUIElement& field) {
    std::vector<AXUIElement> bars;
    std::unordered_set<AXUIElement> seen;
    for (const AXUIElement& ancestor : ancestors(field)) {
        if (!seen.insert(ancestor).second) break;
        if (role(ancestor) != std::optional<std::string>(NSAccessibilityScrollAreaRole)) continue;
        for (const char* attribute :
             {NSAccessibilityVerticalScrollBarAttribute, NSAccessibilityHorizontalScrollBarAttribute}) {
            if (const std::optional<AXUIElement> bar =
                    anyAsAXUIElement(UIElementUtilities::valueOfAttribute(attribute, ancestor)))
                bars.push_back(*bar);
        }
    }
    return bars;
}

void registerFieldObservers(FieldSession& session, CompletionManager& manager, const AXUIElement& element,
                            std::int32_t pid, const std::optional<AXUIElement>& fieldWindow) {
    session._textFieldObserverForCompletion.setValue(makeAXObserver(
        pid,
        {{element, NSAccessibilityValueChangedNotification}, {element, NSAccessibilitySelectedTextChangedNotification}},
        ownerTrampoline<CompletionManager>([](CompletionManager& owner, const AXObserver& observer,
                                              const AXUIElement& changed, const std::string& notification) {
            owner.handleTextFieldNotification(observer, changed, notification);
        }),
        manager.weak_from_this()));

    std::vector<AXObserverRegistration> layout;
    if (fieldWindow) {
        for (const char* notification :
             {NSAccessibilityWindowResizedNotification, NSAccessibilityWindowMovedNotification,
              NSAccessibilityWindowMiniaturizedNotification, NSAccessibilityUIElementDestroyedNotification})
            layout.emplace_back(*fieldWindow, notification);
    }
    layout.emplace_back(element, NSAccessibilityUIElementDestroyedNotification);
    for (const AXUIElement& bar : enclosingScrollBars(element))
        layout.emplace_back(bar, NSAccessibilityValueChangedNotification);
    session._layoutChangeObserver.setValue(
        makeAXObserver(pid, layout,
                       ownerTrampoline<CompletionManager>(
                           [](CompletionManager& owner, const AXObserver&, const AXUIElement&,
                              const std::string& notification) { owner.handleLayoutNotification(notification); }),
                       manager.weak_from_this()));
}

void switchMouseMonitorsOn(FieldSession& session, CompletionManager& manager) {
    session.scrollWheelMonitor = std::make_unique<GlobalEventMonitor>(
        kScrollWheelMask, whileAlive(manager.weak_from_this(),
                                     [](CompletionManager& owner, const NSEvent&) { owner.handleScrollWheel(); }));
    session.mouseClickMonitor = std::make_unique<GlobalEventMonitor>(
        kLeftMouseUpMask, whileAlive(manager.weak_from_this(),
                                     [](CompletionManager& owner, const NSEvent&) { owner.handleLeftMouseUp(); }));
    session.scrollWheelMonitor->active().withLock([](bool& on) { on = true; });
    session.mouseClickMonitor->active().withLock([](bool& on) { on = true; });
}

// The session's two telemetry records, the cycle bookkeeping's: the end of a session without a
// keystroke, and the configuration envelope.
void recordFieldSessionEnd(CompletionManager& manager) { manager.recordFieldSessionEndTelemetry(); }
void refreshFieldSessionTelemetryEnvelope(CompletionManager& manager) { manager.refreshTelemetryEnvelope(); }

// With Escape a hot key for the whole session, it is registered under the display epoch, so
// that a later session's shortcut work is not undone by this one's.
void registerSessionWideEscapeIfNeeded(CompletionManager& manager) {
    if (escapeOnlyWhileSuggestionShownSetting().value() || escapeBehaviorSetting().value() == EscapeBehavior::passToApp)
        return;
    const std::uint64_t epoch = ++manager.displayEpoch;
    mainQueue().enqueue(whileAlive(manager.weak_from_this(), [epoch](CompletionManager& owner) {
        if (!owner.overlayManager->acceptDisplayEpoch(epoch)) return;
        owner.shortcutManager->registerCancelShortcut(CompletionManager::makeCancelAction(owner.weak_from_this()));
    }));
}

void unregisterSessionShortcutsOnMain(CompletionManager& manager) {
    const std::uint64_t epoch = ++manager.displayEpoch;
    mainQueue().enqueue(whileAlive(manager.weak_from_this(), [epoch](CompletionManager& owner) {
        if (!owner.overlayManager->acceptDisplayEpoch(epoch)) return;
        owner.shortcutManager->unregisterMainShortcuts();
        owner.shortcutManager->unregisterCancelShortcut();
    }));
}

}  // namespace

PreferenceObserver<bool>& CompletionManager::globalEventPostingDetectionSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(
        CompletionManagerPreferenceKeys::globalEventPostingDetectionEnabled, true);
    return *observer;
}

bool CompletionManager::detectGlobalEventPosting(const AXUIElement& field, const std::optional<AXUIElement>& window) {
    if (!globalEventPostingDetectionSetting().value() || window) return false;
    std::unordered_set<AXUIElement> seen;
    std::optional<AXUIElement> current = field;
    for (int examined = 0; current && examined < kAncestorWalkLimit; ++examined) {
        if (!seen.insert(*current).second) return false;
        if (role(*current) == std::optional<std::string>(NSAccessibilityWindowRole)) {
            const std::optional<std::string> kind = subrole(*current);
            return kind && (*kind == NSAccessibilityDialogSubrole || *kind == NSAccessibilitySystemDialogSubrole ||
                            *kind == NSAccessibilitySystemFloatingWindowSubrole);
        }
        current = UIElementUtilities::parentOfUIElement(*current);
    }
    return false;
}

std::optional<std::string> CompletionManager::sessionUserName() { return ContextAppProperties::currentOsUsername(); }

void CompletionManager::observeApplicationForResetting(const NSRunningApplication& application) {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    FieldSession* const session = activeSession();
    if (!session) return;
    session->field.noteApplication(application.bundleIdentifier());
    const AXUIElement applicationElement = AXUIElementCreateApplication(application.processIdentifier());
    session->_applicationObserverForResetting.setValue(makeAXObserver(
        application.processIdentifier(),
        {{applicationElement, NSAccessibilityApplicationDeactivatedNotification},
         {applicationElement, NSAccessibilityApplicationHiddenNotification},
         {applicationElement, NSAccessibilityFocusedWindowChangedNotification}},
        ownerTrampoline<CompletionManager>([](CompletionManager& manager, const AXObserver& observer,
                                              const AXUIElement&,
                                              const std::string&) { manager.handleApplicationNotification(observer); }),
        weak_from_this()));
}

void CompletionManager::startObservingFocusedElement(const FieldSessionStart& sessionStart) {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    if (recordsFieldSessionStarts) {
        fieldSessionStarts_.withLock([&](auto& starts) { starts.push_back(sessionStart); });
    }
    Signposts::observeStartStep1(sessionStart.userForceActivated, [&] { return managerFacts(*this); });
    stopObservingFocusedElement(false);
    Signposts::observeStartStep2(sessionStart.userForceActivated, [&] { return managerFacts(*this); });

    const std::shared_ptr<NSRunningApplication> application =
        active ? NSRunningApplication::runningApplication(sessionStart.pid) : nullptr;
    const std::optional<std::string> bundleIdentifier =
        application ? application->bundleIdentifier() : std::optional<std::string>();
    const std::shared_ptr<GenerationManager> generation =
        bundleIdentifier ? generationManager() : std::shared_ptr<GenerationManager>();
    if (!generation || !promptCoordinator) {
        appendDiagnosticLine(std::string("Field session not started: active ") + yesNo(active) +
                             ", generation manager " + yesNo(generation != nullptr));
        return;
    }
    TokenizerProtocol& tokenizer = generation->tokenizer;
    const PromptCoordinator& coordinator = *promptCoordinator;
    FieldSession& session = fieldSession.emplace();

    userForceActivatedCompletions = sessionStart.userForceActivated;
    const std::string outcome = sessionStart.ocrOutcome.value_or("unknown");
    if (!sessionStart.omitFirstDisplayTelemetry)
        session.marks.awaitFirstDisplay({sessionStart.focusStart, outcome, sessionStart.modelColdLoad});
    if (!sessionStart.omitFirstDisplayTelemetry &&
        (CompletionManager::keystrokeTrackingEnabled() || Signposts::osSignpostsEnabled().value() ||
         Signposts::timelineEnabled().value()))
        session.marks.awaitFirstKeystroke({sessionStart.focusStart, outcome});
    session.decode.awaitFirstGeneration();
    generation->beginFieldSession();
    observeApplicationForResetting(*application);

    const std::optional<AXUIElement> fieldWindow = window(sessionStart.element);
    session.field.noteGlobalEventPosting(detectGlobalEventPosting(sessionStart.element, fieldWindow));
    if (session.field.takesGlobalEventsOnly())
        appendDiagnosticLine("Field requires global event posting: " + *bundleIdentifier);

    const std::optional<std::string> pageAddress =
        sessionStart.pageURL ? std::optional<std::string>(sessionStart.pageURL->absoluteString()) : std::nullopt;
    const std::optional<std::string> host =
        pageAddress ? AppOverridesManager::normalizedHost(*pageAddress) : std::nullopt;
    std::optional<CursorAttributes> snapshot;
    if (sessionStart.cursorAttributes && !CursorAttributes::terminalBundleIdentifiers().contains(*bundleIdentifier)) {
        snapshot = sessionStart.cursorAttributes;
    } else {
        ContextAppProperties page;
        page.url = pageAddress;
        const bool inDocs = page.isGoogleDocs();
        snapshot = buildCursorAttributes(sessionStart.element, *bundleIdentifier, inDocs);
    }
    const std::optional<std::string> customInstructions = AppOverridesManager::shared().resolvedValue(
        &AppOverrides::customInstructions, std::optional<std::string_view>(*bundleIdentifier),
        host ? std::optional<std::string_view>(*host) : std::nullopt);

    Context fieldContext;
    fieldContext.appProperties.osUsername = sessionUserName();
    fieldContext.appProperties.bundleIdentifier = *bundleIdentifier;
    fieldContext.appProperties.pid = sessionStart.pid;
    const std::optional<std::string>& localizedName = application->localizedName();
    fieldContext.appProperties.name = localizedName ? nonEmptyTrimmed(*localizedName) : std::nullopt;
    fieldContext.appProperties.windowTitle = windowTitle(fieldWindow);
    fieldContext.appProperties.url = pageAddress;
    fieldContext.appProperties.typingContext = sessionStart.domain;
    fieldContext.textFieldProperties = sessionStart.textFieldProperties
                                           ? *sessionStart.textFieldProperties
                                           : Context::TextFieldProperties::init(sessionStart.element);
    fieldContext.date = Date::now();
    fieldContext.serverDefaults = PromptTemplates::Config::ServerDefaultsSnapshot::current();
    fieldContext.screenshotImage = sessionStart.screenshotImage;
    fieldContext.previousUserInputs = sessionStart.previousUserInputs;
    fieldContext.screenshotText = sessionStart.screenshotText;
    const std::optional<std::string> environmentContext = snapshot ? snapshot->environmentContext : std::nullopt;
    const std::optional<std::string> environmentDescription =
        snapshot ? snapshot->environmentContextDescription : std::nullopt;
    buildFieldContextSections(fieldContext, sessionStart.pasteboardText, environmentContext, environmentDescription,
                              customInstructions, tokenizer, coordinator);

    context.withLock([&](auto& held) { held = fieldContext; });
    session.shown.forgetServedResult();
    armPreviousInputLanguageRecheck(snapshot, sessionStart.pasteboardText, environmentContext, environmentDescription,
                                    customInstructions, sessionStart.activationLanguagesBeingWritten);

    if (const std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::shared();
        collector && snapshot) {
        TextFieldAccessibilityInfo info;
        info.textFieldFrame = UIElementUtilities::frameOfUIElement(sessionStart.element);
        if (fieldWindow) info.windowFrame = UIElementUtilities::frameOfUIElement(*fieldWindow);
        // The collector's copy keeps the image; the stored context lets it go below.
        (void)Task<void>::detached([collector, handed = fieldContext, caret = *snapshot, info]() mutable -> Task<void> {
            co_await collector->handleContext(std::move(handed), std::move(caret), std::move(info));
        });
    }
    context.withLock([](auto& held) {
        if (held) held->screenshotImage.reset();
    });
    appendDiagnosticLine("Field session started: " + *bundleIdentifier + ", prompt of " +
                         std::to_string(fieldContext.fullPrompt.size()) + " tokens, screen text " +
                         yesNo(sessionStart.screenshotText.has_value()));

    _observedUIElement.withLock([&](auto& holder) { holder.setValue(sessionStart.element); });
    registerFieldObservers(session, *this, sessionStart.element, sessionStart.pid, fieldWindow);
    switchMouseMonitorsOn(session, *this);
    startKeystrokeMonitoring();
    refreshFieldSessionTelemetryEnvelope(*this);
    registerSessionWideEscapeIfNeeded(*this);

    currentCompletionTask.replace(Task<void>::spawn(
        CompletionManagerActor::shared(), [weak = weak_from_this(), element = sessionStart.element]() -> Task<void> {
            const std::shared_ptr<CompletionManager> manager = weak.lock();
            if (!manager) co_return;
            co_await manager->runUpdateCycle(element, false);
        }));
}

void CompletionManager::stopObservingFocusedElement(bool fieldLost) {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    Signposts::observeStopEvent(fieldLost, [&] { return managerFacts(*this); });
    currentCompletionTask.cancel();
    latestInput->withLock([](auto& input) { input.reset(); });
    // The end's record counts a session without a keystroke; a first display is no longer owed.
    if (FieldSession* const session = activeSession()) (void)session->marks.takeFirstDisplay();
    recordFieldSessionEnd(*this);
    unregisterSessionShortcutsOnMain(*this);

    if (fieldLost) {
        setIsCompletingOnMain(shared_from_this(), false);
        hideOverlayOnMainQueue(&CompletionManager::hideAccessoryButton);
    }
    if (TrainingDataCollector::shared()) {
        (void)Task<void>::detached([]() -> Task<void> {
            if (const std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::shared())
                co_await collector->recordInput(false);
        });
    }
    clearDisplayedCompletion(false);
    hideTextMirrorOnMainQueue();
    isMirrorModeActive = false;

    _observedUIElement.withLock([](auto& holder) { holder.setValue(std::nullopt); });
    context.withLock([](auto& held) { held.reset(); });
    // The key monitors stay for the next session; the stream goes with this one.
    stopKeystrokeInput();
    userForceActivatedCompletions = false;
    // Everything else of the field goes with its session: its tasks are cancelled, its
    // observers released on the main queue, its monitors removed.
    fieldSession.reset();

    hideFieldPromptWindowsOnMainQueue();
    Signposts::pointEvent();
}

}  // namespace quillet
