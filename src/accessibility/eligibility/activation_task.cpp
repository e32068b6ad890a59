#include "accessibility/eligibility/activation_task.h"

#include <map>
#include <utility>
#include <vector>

#include "accessibility/accessibility_constants.h"
#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/activation_model.h"
#include "accessibility/eligibility/focus_tracking_support.h"
#include "accessibility/eligibility/monitored_completion_manager.h"
#include "accessibility/eligibility/prefill_prefix.h"
#include "accessibility/eligibility/previous_input_selection.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "foundation/locked.h"
#include "foundation/text/text_normalization.h"
#include "generation/generation_executor.h"
#include "history/training_data_collector.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "preferences/preference_observer.h"
#include "preferences/set_preference_observer.h"
#include "runtime/completion_manager_actor.h"
#include "screencontext/text_field_context_capture.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_overrides_manager.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "telemetry/latency/latency_telemetry_segments.h"

namespace quillet {

namespace {

using Capture = TextFieldContextCapture;
using ScreenshotContext = TextFieldContextCapture::ScreenshotContext;
using AppProperties = PromptCoordinator::Context::AppProperties;

constexpr const char kScreenshotStage[] = "screenshot";
constexpr const char kFetchUserInputsStage[] = "fetchUserInputs";
constexpr const char kPrefillStage[] = "kvPrefill";

// Milliseconds per stage, shared by the task and its children.
using Durations = Locked<std::map<std::string, double>>;

void storeDuration(Durations& durations, const char* stage, double since) {
    const double ms = (CACurrentMediaTime() - since) * 1000;
    durations.withLock([&](auto& d) { d[stage] = ms; });
}

std::optional<double> durationOf(const Durations& durations, const char* stage) {
    return durations.withLock([&](const auto& d) -> std::optional<double> {
        const auto it = d.find(stage);
        if (it == d.end()) return std::nullopt;
        return it->second;
    });
}

// What the earlier-input stage works with, copied into the stage.
struct EarlierInputWork {
    bool waitForEarlierInputs = false;
    std::shared_ptr<Durations> durations;
    std::optional<std::string> typingContext;
    std::optional<std::string> bundleIdentifier;
    PromptTemplates::Config configuration;
    std::optional<CursorAttributes> cursor;
    std::shared_ptr<MonitoredCompletionManager> manager;
    AppProperties app;
    std::optional<std::string> customInstructions;
    std::optional<std::string> clipboard;
    std::shared_ptr<TokenizerProtocol> tokenizer;
};

std::optional<PrefillPrefix::Coordinator> coordinatorOf(const MonitoredCompletionManager& manager) {
    const std::shared_ptr<PromptCoordinator> coordinator = manager.prefetchPromptCoordinator();
    if (!coordinator) return std::nullopt;
    return PrefillPrefix::Coordinator{coordinator->templates, coordinator->promptPrefix,
                                      coordinator->prefixHasInstructions, coordinator->longContextSize};
}

// Loads the tokens, dropping what the prefill throws (cancellation included): the stage goes
// on as after a prefill that worked.
Task<void> prefillDroppingErrors(std::shared_ptr<ActivationModel> model, std::vector<std::int32_t> tokens,
                                 std::optional<std::vector<PCH>> chunkMap) {
    try {
        co_await model->prefill(std::move(tokens), std::move(chunkMap));
    } catch (...) {
    }
}

Task<ScreenshotContext> screenContextStage(AXUIElement element, std::int32_t pid, std::string bundleIdentifier,
                                           bool isGoogleDocs, std::shared_ptr<Durations> durations) {
    const Signposts::Interval interval = Signposts::beginInterval(Signposts::makeID());
    const double start = CACurrentMediaTime();
    co_await on(mainQueue());
    ScreenshotContext result;
    if (Capture::screenshotContextEnabled().value() && !isGoogleDocs &&
        !CursorAttributes::terminalBundleIdentifiers().contains(bundleIdentifier) &&
        !Capture::screenshotExcludedBundleIdentifiers().value().contains(bundleIdentifier)) {
        try {
            result = co_await Capture::captureScreenshotContext(element, pid, CACurrentMediaTime());
        } catch (...) {
            // A cancelled capture leaves the empty context.
        }
    }
    Signposts::endInterval(interval);
    storeDuration(*durations, kScreenshotStage, start);
    co_return result;
}

Task<PreviousInputSelection::Result> fetchEarlierInputs(const EarlierInputWork& work) {
    const Signposts::Interval interval = Signposts::beginInterval(Signposts::makeID());
    const double start = CACurrentMediaTime();
    PreviousInputSelection::Request request;
    request.cutOffDate = Date::now();
    request.typingContext = work.typingContext;
    request.bundleIdentifier = work.bundleIdentifier;
    request.fetchSize = static_cast<std::int64_t>(work.configuration.previousUserInputFetchSize);
    request.promptConfiguration = work.configuration;
    request.longestCount = static_cast<std::int64_t>(work.configuration.previousUserInputLongestCount);
    request.recentCount = static_cast<std::int64_t>(work.configuration.previousUserInputMostRecentCount);
    request.acrossAppsCount = static_cast<std::int64_t>(work.configuration.previousUserInputAcrossAppsRecentCount);
    // Without a typing-history collector there is no matcher, and the similarity filters keep
    // every text.
    std::optional<PreviousInputMatcher> matcher;
    if (const std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::shared())
        matcher = collector->fuzzyMatcher().previousInputMatcher();
    PreviousInputSelection::Result result;
    try {
        result = co_await PreviousInputSelection::selectPreviousInputs(std::move(request), work.cursor, matcher,
                                                                       ActivationTask::database());
    } catch (...) {
    }
    Signposts::endInterval(interval);
    storeDuration(*work.durations, kFetchUserInputsStage, start);
    co_return result;
}

// The prefill alongside the lookup: the prompt prefix, the clipboard and the general
// information, without a chunk map.
Task<void> parallelPrefillStage(EarlierInputWork work) {
    const Signposts::Interval interval = Signposts::beginInterval(Signposts::makeID());
    const double start = CACurrentMediaTime();
    const Date date = Date::now();
    co_await on(CompletionManagerActor::shared());
    const std::optional<PrefillPrefix::Coordinator> coordinator = coordinatorOf(*work.manager);
    if (work.tokenizer && coordinator) {
        TokenizerProtocol& tokenizer = *work.tokenizer;
        const std::vector<std::int32_t> environment =
            work.manager->environmentContext(date, work.app, coordinator->prefixHasInstructions,
                                             coordinator->longContextSize, tokenizer, coordinator->templates);
        std::vector<std::int32_t> tokens = coordinator->promptPrefix;
        if (const std::optional<std::string> clip = work.clipboard ? nonEmptyTrimmed(*work.clipboard) : std::nullopt) {
            const std::vector<std::int32_t> clipTokens = tokenizer.tokenize(*clip + "\n\n", false, false);
            tokens.insert(tokens.end(), clipTokens.begin(), clipTokens.end());
        }
        tokens.insert(tokens.end(), environment.begin(), environment.end());
        const std::shared_ptr<ActivationModel> model = ActivationModel::source()->model(work.manager);
        static const std::optional<std::vector<PCH>> kNoChunkMap;
        Signposts::focusMonitorEvent3(tokens, model != nullptr, false, kNoChunkMap);
        if (model) {
            co_await prefillDroppingErrors(model, std::move(tokens), std::nullopt);
            co_await on(CompletionManagerActor::shared());
        }
    }
    Signposts::endInterval(interval);
    storeDuration(*work.durations, kPrefillStage, start);
}

Task<PreviousInputSelection::Result> earlierInputStage(EarlierInputWork work) {
    if (!work.waitForEarlierInputs) {
        auto prefill =
            Task<void>::spawnChild(globalExecutor(), [work]() -> Task<void> { co_await parallelPrefillStage(work); });
        PreviousInputSelection::Result result = co_await fetchEarlierInputs(work);
        try {
            co_await prefill;
        } catch (...) {
        }
        co_return result;
    }

    PreviousInputSelection::Result result = co_await fetchEarlierInputs(work);
    const Signposts::Interval interval = Signposts::beginInterval(Signposts::makeID());
    const double start = CACurrentMediaTime();
    const Date date = Date::now();
    co_await on(CompletionManagerActor::shared());
    const std::optional<PrefillPrefix::Coordinator> coordinator = coordinatorOf(*work.manager);
    if (work.tokenizer && coordinator) {
        PrefillPrefix prefix =
            PrefillPrefix::buildPrefillPrefix(date, work.app, work.customInstructions, result.texts, work.clipboard,
                                              *work.tokenizer, *coordinator, *work.manager);
        const std::shared_ptr<ActivationModel> model = ActivationModel::source()->model(work.manager);
        Signposts::event([&] {
            return work.manager->prefetchState(prefix.tokens, model != nullptr, result.texts, prefix.chunkMap);
        });
        if (model) {
            co_await prefillDroppingErrors(model, std::move(prefix.tokens), std::move(prefix.chunkMap));
            co_await on(CompletionManagerActor::shared());
        }
    }
    Signposts::endInterval(interval);
    storeDuration(*work.durations, kPrefillStage, start);
    co_return result;
}

std::optional<std::string> windowTitleOf(const AXUIElement& element) {
    const std::optional<AXUIElement> owner = window(element);
    if (!owner) return std::nullopt;
    const std::optional<std::string> title = stringAttribute(*owner, NSAccessibilityTitleAttribute);
    return title ? nonEmptyTrimmed(*title) : std::nullopt;
}

LatencyTelemetry::ActivationSample activationSample(const std::optional<std::string>& bundleIdentifier,
                                                    const std::string& status, double t0, double t1,
                                                    const ScreenshotContext& screen, const Durations& durations,
                                                    bool modelColdLoad) {
    LatencyTelemetry::ActivationSample sample;
    sample.appSegment = LatencyTelemetry::appSegmentLabel(bundleIdentifier);
    sample.ocrOutcome = status;
    sample.totalMs = (CACurrentMediaTime() - t1) * 1000;
    sample.prologueMs = (t1 - t0) * 1000;
    if (const std::optional<double> screenshot = durationOf(durations, kScreenshotStage))
        sample.captureMs = *screenshot - screen.ocrMs.value_or(0);
    sample.ocrMs = screen.ocrMs;
    sample.kvPrefillMs = durationOf(durations, kPrefillStage);
    sample.fetchUserInputsMs = durationOf(durations, kFetchUserInputsStage);
    sample.modelColdLoad = modelColdLoad;
    return sample;
}

Locked<std::shared_ptr<DatabaseManager>>& installedDatabase() {
    static Locked<std::shared_ptr<DatabaseManager>> database;
    return database;
}

}  // namespace

std::shared_ptr<DatabaseManager> ActivationTask::database() {
    if (std::shared_ptr<DatabaseManager> database = installedDatabase().value()) return database;
    return DatabaseManager::shared();
}

void ActivationTask::setDatabaseForTesting(std::shared_ptr<DatabaseManager> database) {
    installedDatabase().withLock([&](auto& held) { held = std::move(database); });
}

Task<void> ActivationTask::run(Inputs inputs) {
    const Signposts::Interval outer = Signposts::beginInterval(Signposts::makeID());
    const std::optional<std::string> bundleIdentifier = inputs.application->bundleIdentifier();
    Signposts::focusMonitorEvent2([&] { return bundleIdentifier; }, LatencyTelemetry::applicationSegments());
    const double t1 = CACurrentMediaTime();
    const auto durations = std::make_shared<Durations>();

    // The lookup reads on the main thread, where a missing focus is reported with a beep.
    const Signposts::Interval lookup = Signposts::beginInterval(Signposts::makeID());
    co_await on(mainQueue());
    const std::optional<AXUIElement> found = Capture::logFocusedElementDetails(inputs.pid);
    co_await on(globalExecutor());
    Signposts::endInterval(lookup);
    if (!found || TaskBase::isCurrentCancelled()) {
        Signposts::endInterval(outer);
        co_return;
    }
    const AXUIElement element = *found;
    const std::shared_ptr<MonitoredCompletionManager> manager = inputs.manager.lock();
    if (!manager) {
        Signposts::endInterval(outer);
        co_return;
    }

    const std::string bundle = bundleIdentifier.value_or("");
    const std::optional<URL> pageURL = focus_tracking::pageURL(element);
    const std::optional<std::string> pageHost = pageURL ? pageURL->percentEncodedHost() : std::nullopt;
    const bool isGoogleDocs =
        pageHost && focus_tracking::normalizedHost(*pageHost) == AccessibilityConstants::kDocsHost;

    auto screen = Task<ScreenshotContext>::spawnChild(
        globalExecutor(), [element, pid = inputs.pid, bundle, isGoogleDocs, durations]() -> Task<ScreenshotContext> {
            co_return co_await screenContextStage(element, pid, bundle, isGoogleDocs, durations);
        });

    const std::optional<std::string> typingContext = PromptCoordinator::domain(
        pageURL ? std::optional<std::string>(pageURL->absoluteString()) : std::nullopt, element);
    const Signposts::Interval caret = Signposts::beginInterval(Signposts::makeID());
    const std::optional<CursorAttributes> cursor = buildCursorAttributes(element, bundle, isGoogleDocs);
    Signposts::endInterval(caret);
    const PromptCoordinator::Context::TextFieldProperties fieldProperties =
        PromptCoordinator::Context::TextFieldProperties::init(element);

    AppProperties app;
    app.osUsername = CompletionAccessibilityMonitor::userFullName();
    app.bundleIdentifier = bundle;
    app.pid = inputs.pid;
    const std::optional<std::string>& localizedName = inputs.application->localizedName();
    app.name = localizedName ? nonEmptyTrimmed(*localizedName) : std::nullopt;
    app.windowTitle = windowTitleOf(element);
    if (pageURL) app.url = pageURL->absoluteString();
    app.typingContext = typingContext;

    const std::optional<std::string> host =
        pageURL ? AppOverridesManager::normalizedHost(pageURL->absoluteString()) : std::nullopt;
    const std::optional<std::string> customInstructions = AppOverridesManager::shared().resolvedValue(
        &AppOverrides::customInstructions, std::optional<std::string_view>(bundle),
        host ? std::optional<std::string_view>(*host) : std::nullopt);

    EarlierInputWork work;
    work.waitForEarlierInputs = GenerationExecutor::chunkMapEnabled() && manager->prefetchPrefillEnabled();
    work.durations = durations;
    work.typingContext = typingContext;
    work.bundleIdentifier = bundleIdentifier;
    work.configuration = inputs.configuration;
    work.cursor = cursor;
    work.manager = manager;
    work.app = app;
    work.customInstructions = customInstructions;
    work.clipboard = inputs.clipboardContext;
    work.tokenizer = inputs.tokenizer;
    auto earlier = Task<PreviousInputSelection::Result>::spawnChild(
        globalExecutor(),
        [work]() -> Task<PreviousInputSelection::Result> { co_return co_await earlierInputStage(work); });

    // Both stages are waited for, also when this task was cancelled meanwhile.
    ScreenshotContext screenContext;
    try {
        screenContext = co_await screen;
    } catch (...) {
    }
    PreviousInputSelection::Result previous;
    try {
        previous = co_await earlier;
    } catch (...) {
    }

    if (!screenContext.screenshotText && !isGoogleDocs) focus_tracking::trace();
    const std::string status = isGoogleDocs || !Capture::screenshotContextEnabled().value() ? kScreenshotDisabled
                               : screenContext.screenshotText                               ? kScreenshotRan
                                                                                            : kScreenshotNoText;
    if (TaskBase::isCurrentCancelled()) {
        Signposts::endInterval(outer);
        co_return;
    }

    const Signposts::Interval handOver = Signposts::beginInterval(Signposts::makeID());
    co_await on(CompletionManagerActor::shared());
    manager->startObservingFocusedElement({.element = element,
                                           .pid = inputs.pid,
                                           .pageURL = pageURL,
                                           .domain = typingContext,
                                           .screenshotText = screenContext.screenshotText,
                                           .screenshotImage = screenContext.screenshotImage,
                                           .previousUserInputs = previous.texts,
                                           .activationLanguagesBeingWritten = previous.languages,
                                           .pasteboardText = inputs.clipboardContext,
                                           .textFieldProperties = fieldProperties,
                                           .cursorAttributes = cursor,
                                           .userForceActivated = inputs.userForceActivated,
                                           .focusStart = t1,
                                           .omitFirstDisplayTelemetry = false,
                                           .ocrOutcome = status,
                                           .modelColdLoad = !inputs.modelWasLoaded});
    Signposts::endInterval(handOver);
    Signposts::endInterval(outer);

    const std::shared_ptr<LatencyTelemetryCollector> collector = LatencyTelemetryCollector::shared();
    if (!collector) co_return;
    LatencyTelemetry::ActivationSample sample = activationSample(bundleIdentifier, status, inputs.startTime, t1,
                                                                 screenContext, *durations, !inputs.modelWasLoaded);
    // Recorded from a task of its own: the activation does not wait for the telemetry.
    (void)Task<void>::detached([collector, sample = std::move(sample)] { collector->recordActivation(sample); });
}

}  // namespace quillet
