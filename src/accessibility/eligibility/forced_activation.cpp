// Forced activation's sticky fields: the fields the person forced completions in although the
// evaluation rejects them. Defined here because the check runs the full evaluation.
#include <iterator>
#include <utility>
#include <vector>

#include "accessibility/app_categories.h"
#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/activation_model.h"
#include "accessibility/eligibility/activation_task.h"
#include "accessibility/eligibility/completion_eligibility.h"
#include "accessibility/eligibility/focus_tracking_support.h"
#include "accessibility/eligibility/monitored_completion_manager.h"
#include "accessibility/ui_element_utilities.h"
#include "diagnostics/logging/cycle_counter.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "foundation/installed.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/runtime.h"
#include "platform/concurrency/task.h"
#include "preferences/system/battery_power_manager.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {

namespace {

bool batteryKeepsAutomaticActivationOff() {
    const std::shared_ptr<BatteryPowerManager> battery = BatteryPowerManager::shared();
    return battery && battery->isOnBattery() && battery->settings().disableAutoActivation->value();
}

// The least manager's facts: it holds no decode and no generation manager yet.
Signposts::CompletionManagerFacts managerFacts(const MonitoredCompletionManager& manager) {
    Signposts::CompletionManagerFacts facts;
    facts.context = manager.context.withLock([](const auto& c) { return c.has_value(); });
    facts.observedField = focus_tracking::observedElement(manager).has_value();
    return facts;
}

Installed<CompletionAccessibilityMonitor::ForcedActivationLog>& forcedActivationLog() {
    static Installed<CompletionAccessibilityMonitor::ForcedActivationLog> log;
    return log;
}

}  // namespace

void CompletionAccessibilityMonitor::forceActivateInCurrentField(bool userForceActivated) {
    const std::shared_ptr<MonitoredCompletionManager> manager = completionManager();
    if (!manager || !manager->active) return;
    const Clock::time_point startedAt = Runtime::current().now();
    const double t0 = CACurrentMediaTime();
    // The person's own request ignores the battery setting.
    if (!userForceActivated && batteryKeepsAutomaticActivationOff()) return;

    const std::optional<AXUIElement> focused = anyAsAXUIElement(
        UIElementUtilities::valueOfAttribute(NSAccessibilityFocusedUIElementAttribute, AXUIElementCreateSystemWide()));
    std::shared_ptr<NSRunningApplication> application;
    pid_t focusedPid = 0;
    if (focused && AXUIElementGetPid(*focused, focusedPid) == kAXErrorSuccess && focusedPid != 0) {
        application = NSRunningApplication::runningApplication(focusedPid);
    }
    if (!application) application = NSWorkspace::shared().frontmostApplication();
    if (!application) return;
    const std::int32_t pid = application->processIdentifier();

    if (userForceActivated) registerStickyField(focused, application->bundleIdentifier(), pid);
    Signposts::focusMonitorEvent1(userForceActivated, pid, hasActivationTask(), [&] { return managerFacts(*manager); });
    setIsCompletingOnMain(manager, true);

    ActivationTask::Inputs inputs;
    inputs.application = application;
    inputs.startTime = t0;
    inputs.pid = pid;
    inputs.manager = manager;
    inputs.configuration = manager->modelInfo().customProperties.promptTemplates.config;
    inputs.userForceActivated = userForceActivated;
    const std::shared_ptr<ActivationModel::Source> source = ActivationModel::source();
    inputs.modelWasLoaded = source->isLoaded(*manager);
    if (const std::shared_ptr<ActivationModel> model = source->model(manager)) {
        inputs.tokenizer = model->tokenizer();
        // Not kept: the warm-up runs to its end even when a newer activation starts.
        (void)Task<void>::detached([tokenizer = inputs.tokenizer] { (void)tokenizer->levelBreakTokens(); });
    }
    inputs.clipboardContext = TextFieldContextCapture::clipboardContext();
    focus_tracking::trace();

    // At most one activation is current: the previous one is cancelled before the next is kept.
    std::optional<TaskHandle<void>> previous =
        state_.withLock([](State& s) { return std::exchange(s.activationTask, std::nullopt); });
    if (previous) previous->cancel();
    Signposts::cycleCounter.fetch_add(1, std::memory_order_relaxed);
    TaskHandle<void> task = Task<void>::spawn(
        globalExecutor(), [inputs]() -> Task<void> { co_await ActivationTask::run(inputs); },
        TaskPriority::userInitiated);
    state_.withLock([&](State& s) { s.activationTask = std::move(task); });
    if (const std::shared_ptr<ForcedActivationLog> log = forcedActivationLog().get()) {
        log->record({startedAt, userForceActivated, pid});
    }
}

std::shared_ptr<CompletionAccessibilityMonitor::ForcedActivationLog>
CompletionAccessibilityMonitor::installForcedActivationLog(std::shared_ptr<ForcedActivationLog> log) {
    return forcedActivationLog().install(std::move(log));
}

void CompletionAccessibilityMonitor::registerStickyField(const std::optional<AXUIElement>& element,
                                                         const std::optional<std::string>& bundleIdentifier,
                                                         std::int32_t pid) {
    if (!element || !bundleIdentifier) return;
    const std::optional<std::string> elementRole = role(*element);
    if (!elementRole || !acceptedTextRoles().contains(*elementRole)) return;
    if (editorClassAncestorWalk(*element, *bundleIdentifier)) return;
    if (evaluateFocusedField(*element, pid)) return;
    const std::optional<StickyFieldSignature> signature = fieldSignature(*element, *bundleIdentifier);

    std::vector<StickyForceActivatedField> removed;
    const bool added = state_.withLock([&](State& s) {
        for (const StickyForceActivatedField& entry : s.stickyForceActivatedFields) {
            if (CFEqual(entry.element, *element)) return false;
            if (signature && entry.signature && *entry.signature == *signature) return false;
        }
        auto& fields = s.stickyForceActivatedFields;
        fields.push_back({*element, signature});
        if (fields.size() > kMaximumStickyFields) {
            const auto excess = static_cast<std::ptrdiff_t>(fields.size() - kMaximumStickyFields);
            removed.assign(std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.begin() + excess));
            fields.erase(fields.begin(), fields.begin() + excess);
        }
        return true;
    });
    // The elements let go of are released on the main thread.
    if (!removed.empty()) mainQueue().enqueue([held = std::move(removed)]() mutable { held.clear(); });
    if (added) focus_tracking::trace();
}

}  // namespace quillet
