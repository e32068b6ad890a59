// The monitor's start, polling, detach and teardown, and the notification side: workspace
// activations, the attach with its enhanced-interface writes, focus changes and changes of the
// overrides.
#include <chrono>
#include <utility>

#include "accessibility/accessibility_constants.h"
#include "accessibility/app_categories.h"
#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/completion_eligibility.h"
#include "accessibility/eligibility/focus_tracking_support.h"
#include "accessibility/eligibility/monitored_completion_manager.h"
#include "accessibility/focus_tracking_settings.h"
#include "accessibility/make_ax_observer.h"
#include "accessibility/ui_element_utilities.h"
#include "foundation/while_alive.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/runtime.h"
#include "platform/system/bundle.h"
#include "runtime/completion_manager_actor.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {

namespace {

namespace Constants = AccessibilityConstants;
using Utilities = UIElementUtilities;

constexpr const char kWordBundleIdentifier[] = "com.microsoft.Word";
constexpr const char kMailBundleIdentifier[] = "com.apple.mail";
constexpr const char kNeedsEnhancedUserInterface[] = "needsEnhancedUserInterface";
constexpr const char kFocusedUIElementChanged[] = "AXFocusedUIElementChanged";
constexpr const char kFocusedWindowChanged[] = "AXFocusedWindowChanged";

Duration seconds(double value) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value)); }

// Works on an application's element and on the system-wide one alike. The result is none when the
// attribute cannot be read or its value is not an element.
std::optional<AXUIElement> focusedElementOf(const AXUIElement& element) {
    return anyAsAXUIElement(Utilities::valueOfAttribute(NSAccessibilityFocusedUIElementAttribute, element));
}

// A Boolean read counts as true only when the value is the Boolean true.
bool attributeIsTrue(const AXUIElement& element, const char* attribute) {
    const std::optional<CFType> value = Utilities::valueOfAttribute(attribute, element);
    return value && value->boolean() == true;
}

// Written as it stands: the element utilities' string write converts to the type of the value
// already there, and an application that never had the attribute holds none.
void writeString(const AXUIElement& application, const char* attribute) {
    (void)AXUIElementSetAttributeValue(
        application, attribute, CFType(std::string(CompletionAccessibilityMonitor::kEnhancedInterfaceStringValue)));
}

// Resolved without a domain, so only what holds for the whole application counts. A setting that
// is absent from both the stored and the built-in entries means no.
bool overridesNeedEnhancedInterface(const std::string& bundleIdentifier) {
    const AppOverridesStore::Snapshot stored = AppOverridesStore::shared().cache();
    static const AppOverridesByKey none;
    const AppOverrides effective = AppOverridesManager::resolveOverrides(
        AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier), std::nullopt, stored ? *stored : none,
        AppOverridesManager::inCodeOverrides());
    return effective.boolValue(kNeedsEnhancedUserInterface) == true;
}

// Keeps the poll away from this program's own windows and from a fixed set of applications. When
// nothing is in front, or the front application has no bundle identifier, nothing is excluded and
// the poll goes on.
bool isExcludedFrontmostApplication() {
    const std::shared_ptr<NSRunningApplication> front = NSWorkspace::shared().frontmostApplication();
    if (!front || !front->bundleIdentifier()) return false;
    const std::string& bundleIdentifier = *front->bundleIdentifier();
    const std::optional<std::string> own = Bundle::main().bundleIdentifier();
    if (own && *own == bundleIdentifier) return true;
    return AppOverridesManager::finalCutBundleIdentifiers().contains(bundleIdentifier);
}

}  // namespace

// ---- Start, polling, detach, teardown --------------------------------------------------------

void CompletionAccessibilityMonitor::startMonitoring() {
    observeOverrides();
    // Polling comes before the check of the mode because it runs in both modes; the notifications
    // are an addition to it.
    restartPolling();
    if (pollingOnlyFocusTrackingSetting().value()) {
        // Declared outside the lock, so the old token is destroyed after the state has been
        // unlocked.
        std::optional<ObserverToken> dropped;
        state_.withLock([&](State& s) {
            dropped = std::exchange(s.applicationDidActivateObserver, std::nullopt);
            // Without a stored process identifier and observer, focusedElementChanged treats
            // notifications that are still queued as outdated and drops them.
            s.pidOfCurrentlyObservedApplication.reset();
            s.applicationObserverForFocusedUIElement.setValue(std::nullopt);
        });
        return;
    }
    std::optional<ObserverToken> token;
    // The call waits for the main queue, so the token has been filled in when it is stored below.
    mainQueue().sync([&] { token = addActivationObserver(); });
    std::optional<ObserverToken> previous;
    state_.withLock([&](State& s) { previous = std::exchange(s.applicationDidActivateObserver, std::move(token)); });
    // The observer reports only later activations. The application that is already in front has to
    // be attached here, or its focus changes would go unnoticed until the next switch.
    if (const std::shared_ptr<NSRunningApplication> front = NSWorkspace::shared().frontmostApplication()) {
        attachToApplication(front->processIdentifier());
    }
}

ObserverToken CompletionAccessibilityMonitor::addActivationObserver() {
    // The callback holds the monitor weakly, so the registration does not keep it alive. The
    // monitor must be owned by a shared pointer for this to work.
    return NSWorkspace::shared().notificationCenter().addObserver(
        std::string(NSWorkspaceDidActivateApplicationNotification), nullptr, nullptr,
        whileAlive(weak_from_this(), [](CompletionAccessibilityMonitor& monitor, const NSNotification& notification) {
            monitor.applicationDidActivate(notification);
        }));
}

void CompletionAccessibilityMonitor::observeOverrides() {
    AppOverridesManager& overrides = AppOverridesManager::shared();
    AppOverridesStore& store = overrides.store();
    // The entries the last change left: each change is judged against the one before it, on
    // the changing thread, whatever order the hops to the actor take.
    auto seen = std::make_shared<Locked<AppOverridesStore::Snapshot>>(store.cache());
    // The callback keeps a reference to the store, which therefore has to outlive the
    // registration.
    std::shared_ptr<ObserverToken> token = overrides.addObserver([weak = weak_from_this(), seen, &store] {
        AppOverridesStore::Snapshot after = store.cache();
        // Swapping the entries pairs each change with its predecessor. If the entries go from A to
        // B to C, the actor gets (A, B) and (B, C), and each pair is right even if the second
        // arrives first.
        AppOverridesStore::Snapshot before = seen->withLock([&](auto& held) { return std::exchange(held, after); });
        CompletionManagerActor::shared().enqueue(whileAlive(
            weak, [before = std::move(before), after = std::move(after)](CompletionAccessibilityMonitor& monitor) {
                // A missing snapshot counts as no entries. The empty map is static so that both
                // sides can be passed by reference without a copy.
                static const AppOverridesByKey none;
                monitor.overridesDidChange(before ? *before : none, after ? *after : none);
            }));
    });
    std::shared_ptr<ObserverToken> previous;
    state_.withLock([&](State& s) { previous = std::exchange(s.overridesObserver, std::move(token)); });
}

void CompletionAccessibilityMonitor::restartPolling() {
    const double value = focusedElementPollingIntervalSetting().value();
    // NaN counts as no interval too.
    if (!(value > 0)) return;
    // Positive values below the minimum are raised to it, so a tiny setting cannot turn the loop
    // into constant accessibility reads.
    const Duration interval = seconds(value <= kMinimumPollingInterval ? kMinimumPollingInterval : value);

    std::optional<TaskHandle<void>> previous;
    state_.withLock([&](State& s) {
        previous = std::exchange(s.focusedElementPollingTask, std::nullopt);
        if (previous) previous->cancel();
    });
    // The first poll comes at once and the interval follows it. The monitor is held strongly only
    // during a poll and not during the sleep, so a waiting task does not delay its destruction.
    TaskHandle<void> task =
        Task<void>::spawn(CompletionManagerActor::shared(), [weak = weak_from_this(), interval]() -> Task<void> {
            while (!TaskBase::isCurrentCancelled()) {
                if (const std::shared_ptr<CompletionAccessibilityMonitor> monitor = weak.lock()) {
                    monitor->pollFocusedElement();
                }
                try {
                    co_await sleepFor(interval);
                } catch (const CancellationError&) {
                    co_return;
                }
            }
        });
    std::optional<TaskHandle<void>> raced;
    state_.withLock([&](State& s) {
        // Another restart in between stored its task; the newest one stays.
        raced = std::exchange(s.focusedElementPollingTask, task);
        if (raced) raced->cancel();
    });
}

// Catches focus changes that no notification reported. The cheap reasons to stop are checked
// before any accessibility read, and a field that is already observed or waited on is left as it
// is, so repeated polls do not restart it.
void CompletionAccessibilityMonitor::pollFocusedElement() {
    const std::shared_ptr<MonitoredCompletionManager> manager = completionManager();
    if (!manager || !manager->active) return;
    if (isTemporarilyDisabled(*manager)) return;
    if (isExcludedFrontmostApplication()) return;

    // The system-wide element gives the focus whichever application has it, so the poll does not
    // depend on an attachment.
    const std::optional<AXUIElement> focused = focusedElementOf(AXUIElementCreateSystemWide());
    pid_t pid = 0;
    // The process identifier is read only when there is a focused element. Zero is treated like a
    // failed read, and in both cases a session that still observes an element has its completions
    // hidden.
    if (!focused || AXUIElementGetPid(*focused, pid) != kAXErrorSuccess || pid == 0) {
        if (focus_tracking::observedElement(*manager)) manager->hideCompletionsForMonitorFieldRejection();
        return;
    }

    std::optional<AXUIElement> observed = focus_tracking::observedElement(*manager);
    const std::optional<std::string> bundleIdentifier = focus_tracking::bundleIdentifier(pid);
    if (observed) {
        // This has to come before the comparison below. Inside such an editor the focused element
        // may differ from the observed one, and the comparison would then hide the completions.
        if (editorClassAncestorWalk(*focused, bundleIdentifier)) return;
        if (!CFEqual(*observed, *focused)) manager->hideCompletionsForMonitorFocusChange();
    }

    // The pause belongs to one process and ends as soon as the focus is seen in another. If 501 is
    // paused, polls in 501 stop here; one poll in 620 lifts the pause, and 501 is polled normally
    // on return. Hiding after a focus change has already happened above and is not held back by
    // the pause.
    const bool paused = state_.withLock([&](State& s) {
        if (!s.pollingTemporarilySuspendedForPID) return false;
        if (*s.pollingTemporarilySuspendedForPID == pid) return true;
        s.pollingTemporarilySuspendedForPID.reset();
        return false;
    });
    if (paused) return;

    const std::shared_ptr<NSRunningApplication> app = NSRunningApplication::runningApplication(pid);
    if (!app) return;
    if (const std::optional<std::string>& b = app->bundleIdentifier()) {
        if (isCompletionDisabledForApp(*manager, *b)) return;
        const std::optional<std::string> domain = focus_tracking::contextDomain(*manager);
        if (isCompletionDisabledForAppAndDomain(*manager, *b, domain)) {
            const std::optional<std::string> host =
                focus_tracking::normalizedHostOf(focus_tracking::pageHost(*focused));
            if (isCompletionDisabledForAppAndDomain(*manager, *b, host)) return;
            if (host != domain) {
                manager->stopObservingFocusedElement(true);
                // Cleared because the comparison further down would otherwise still match the
                // session that was just stopped and end the poll.
                observed.reset();
            }
        }
    }

    const bool waiting = state_.withLock([&](const State& s) {
        const std::optional<AXUIElement>& held = s.currentlyObservedTextFieldForStarting.value();
        return held && CFEqual(*held, *focused);
    });
    if (waiting) return;
    if (observed && CFEqual(*observed, *focused)) return;

    if (evaluateFocusedField(*focused, pid)) {
        // The old field is let go before the new one is taken, so at most one field waits for its
        // first edit.
        stopObservingTextFieldForStarting();
        startObservingTextFieldForStarting(*focused, pid);
    }
}

// Leaves the current application but keeps the activation observer, the overrides observer and the
// polling, so the monitor can attach again. The manager is called after the lock is released, so
// its work does not run while the state is held.
void CompletionAccessibilityMonitor::detachFromApplication() {
    std::optional<TaskHandle<void>> activation;
    const std::shared_ptr<MonitoredCompletionManager> manager = state_.withLock([&](State& s) {
        // An activation still under way would otherwise hand over a field of the application being
        // left.
        activation = std::exchange(s.activationTask, std::nullopt);
        if (activation) activation->cancel();
        s.applicationObserverForFocusedUIElement.setValue(std::nullopt);
        s.currentlyObservedTextFieldForStarting.setValue(std::nullopt);
        s.textFieldObserverForStarting.setValue(std::nullopt);
        s.pidOfCurrentlyObservedApplication.reset();
        return s.completionManager.lock();
    });
    if (manager) manager->stopObservingFocusedElement(true);
}

// Full teardown: unlike a detach, it also ends the activation observer, the overrides observer,
// the polling and its pause. Everything is moved out under one lock and released after it. A
// second call finds nothing left and does nothing.
void CompletionAccessibilityMonitor::removeObservers() {
    std::optional<ObserverToken> token;
    std::shared_ptr<ObserverToken> overrides;
    std::optional<TaskHandle<void>> polling;
    std::optional<TaskHandle<void>> activation;
    state_.withLock([&](State& s) {
        token = std::exchange(s.applicationDidActivateObserver, std::nullopt);
        overrides = std::exchange(s.overridesObserver, nullptr);
        s.applicationObserverForFocusedUIElement.setValue(std::nullopt);
        s.currentlyObservedTextFieldForStarting.setValue(std::nullopt);
        s.textFieldObserverForStarting.setValue(std::nullopt);
        s.pidOfCurrentlyObservedApplication.reset();
        polling = std::exchange(s.focusedElementPollingTask, std::nullopt);
        activation = std::exchange(s.activationTask, std::nullopt);
        s.pollingTemporarilySuspendedForPID.reset();
    });
    if (token) NSWorkspace::shared().notificationCenter().removeObserver(*token);
    if (overrides) overrides->release();
    if (polling) polling->cancel();
    if (activation) activation->cancel();
}

// ---- Notifications and the attach -------------------------------------------------------------

void CompletionAccessibilityMonitor::applicationDidActivate(const NSNotification& notification) {
    const std::shared_ptr<NSRunningApplication> app = NSWorkspace::application(notification);
    if (!app) return;
    // The launch date and the process identifier are copied before the task starts, so the task
    // needs neither the notification nor the application object.
    const Date launchDate = app->launchDate();
    const std::int32_t pid = app->processIdentifier();
    // Held in no field: neither a later activation nor teardown cancels it.
    (void)Task<void>::spawn(globalExecutor(), [weak = weak_from_this(), launchDate, pid]() -> Task<void> {
        if (weak.expired()) co_return;
        // The wait is the launch time plus the settle time less the current time. With a settle
        // time of 2 seconds, an application launched at 1000 and activated at 1000.5 waits 1.5
        // seconds; one launched long ago gives a negative value and is attached without a wait.
        const double remaining = launchDate.timeIntervalSince1970 +
                                 std::chrono::duration<double>(kLaunchSettleTime).count() -
                                 Runtime::current().secondsSince1970();
        if (remaining > 0) {
            // The previous application is left right away, so its fields are not watched while the
            // new one settles.
            co_await on(CompletionManagerActor::shared());
            if (const std::shared_ptr<CompletionAccessibilityMonitor> monitor = weak.lock()) {
                monitor->detachFromApplication();
            }
            try {
                co_await sleepFor(seconds(remaining));
            } catch (const CancellationError&) {
                co_return;
            }
        }
        // Needed for the path without a wait too, which is still on the global executor here;
        // attaching belongs on the manager's actor.
        co_await on(CompletionManagerActor::shared());
        if (const std::shared_ptr<CompletionAccessibilityMonitor> monitor = weak.lock()) {
            monitor->attachToApplication(pid);
        }
    });
}

// Starts from a detached state, so each early return leaves the monitor attached to nothing. Past
// the checks the order matters: the enhanced interface is switched on first, then the observer is
// stored, and the focus is evaluated last.
void CompletionAccessibilityMonitor::attachToApplication(std::int32_t pid) {
    detachFromApplication();
    state_.withLock([&](State& s) {
        if (s.pollingTemporarilySuspendedForPID && *s.pollingTemporarilySuspendedForPID != pid) {
            s.pollingTemporarilySuspendedForPID.reset();
        }
    });
    const std::shared_ptr<MonitoredCompletionManager> manager = completionManager();
    if (!manager || !manager->active) return;
    const std::shared_ptr<NSRunningApplication> front = NSWorkspace::shared().frontmostApplication();
    // The call may come after a settle wait, during which another application can have come to the
    // front. An application without a bundle identifier is not attached, since the rules below are
    // looked up by it.
    if (!front || front->processIdentifier() != pid || !front->bundleIdentifier()) return;
    const std::string bundleIdentifier = *front->bundleIdentifier();
    // This has to stay ahead of the clearing of the suspension reasons. Where completions are off,
    // an activation then leaves the suspension in place.
    if (isCompletionDisabledForAppAndDomain(*manager, bundleIdentifier, focus_tracking::contextDomain(*manager))) {
        return;
    }

    // Attaching lifts all suspension reasons at once. Polling is restarted after the block because
    // restartPolling takes the same lock itself.
    const bool wasSuspended = state_.withLock([](State& s) {
        if (s.suspensionReasons.empty()) return false;
        s.suspensionReasons.clear();
        return true;
    });
    if (wasSuspended) restartPolling();

    focus_tracking::trace();
    focus_tracking::captureLine(Constants::kFocusCaptureAttachFormat, bundleIdentifier, pid);

    state_.withLock([&](State& s) { s.pidOfCurrentlyObservedApplication = pid; });
    const AXUIElement application = AXUIElementCreateApplication(pid);
    const std::optional<AXUIElement> focused = focusedElementOf(application);

    bool switchOn = false;
    // The first matching reason is enough. Exemption covers only the missing focus: an exempt
    // application can still be switched on by an override, as a code editor, or as Word when its
    // focus is missing or is not a text area.
    if (!focused && !enhancedUIExemptApplicationsSetting().value().contains(bundleIdentifier)) {
        switchOn = true;
    } else if (overridesNeedEnhancedInterface(bundleIdentifier)) {
        switchOn = true;
    } else if (bundleIdentifier == kWordBundleIdentifier &&
               (!focused || role(*focused) != std::optional<std::string>(NSAccessibilityTextAreaRole))) {
        switchOn = true;
    } else if (codeEditorFamilyBundleIdentifiers().contains(bundleIdentifier) &&
               codeEditorEnhancedUISetting().value()) {
        switchOn = true;
    }
    // Done before the observer is made and the focus is evaluated, because the application may
    // present its elements differently afterwards.
    if (switchOn) switchOnEnhancedInterface(application, bundleIdentifier);

    std::vector<AXObserverRegistration> registrations{{application, kFocusedUIElementChanged}};
    // Mail is also watched for changes of its focused window; focusedElementChanged lets those
    // settle before it reads the focus.
    if (front->bundleIdentifier() == std::optional<std::string>(kMailBundleIdentifier)) {
        registrations.emplace_back(application, kFocusedWindowChanged);
    }
    std::optional<AXObserver> observer =
        makeAXObserver(pid, registrations, applicationObserverCallback(), weak_from_this());
    // From here on notifications are accepted, since focusedElementChanged asks for both this
    // observer and the process identifier stored above. When no observer could be made, none is
    // stored and the polling still follows the focus.
    state_.withLock([&](State& s) { s.applicationObserverForFocusedUIElement.setValue(std::move(observer)); });

    // A field that had the focus before the attach sends no change, so it is evaluated once here.
    reevaluateFocusedElement(pid);
}

// Writes an attribute only when it does not already read as the Boolean true. The results of the
// writes are ignored: an application may refuse them, and the attach goes on regardless.
void CompletionAccessibilityMonitor::switchOnEnhancedInterface(const AXUIElement& application,
                                                               const std::string& bundleIdentifier) {
    // Records that a write was attempted, not that it succeeded. The closing pause is spent only
    // in that case.
    bool wrote = false;
    if (!attributeIsTrue(application, Constants::kEnhancedInterfaceStringAttribute)) {
        focus_tracking::trace();
        writeString(application, Constants::kEnhancedInterfaceStringAttribute);
        wrote = true;
    }
    if (!attributeIsTrue(application, Constants::kEnhancedInterfaceBooleanAttribute)) {
        focus_tracking::trace();
        (void)AXUIElementSetAttributeValue(application, Constants::kEnhancedInterfaceBooleanAttribute, CFType(true));
        wrote = true;
    }
    // For this one application a second process gets the string attribute as well. Only the first
    // running instance of the companion is written to, and without one nothing happens.
    if (bundleIdentifier == Constants::kEnhancedInterfaceTriggerBundleIdentifier) {
        const auto companions =
            NSRunningApplication::runningApplications(Constants::kEnhancedInterfaceCompanionBundleIdentifier);
        if (!companions.empty()) {
            const AXUIElement companion = AXUIElementCreateApplication(companions.front()->processIdentifier());
            if (!attributeIsTrue(companion, Constants::kEnhancedInterfaceStringAttribute)) {
                focus_tracking::trace();
                writeString(companion, Constants::kEnhancedInterfaceStringAttribute);
                wrote = true;
            }
        }
    }
    // Runs whether or not an attribute was written. The area that is found is not used, and the
    // search is followed by its own pause, which adds to the one below.
    if (bundleIdentifier == kWordBundleIdentifier) {
        focus_tracking::trace();
        (void)layoutArea(application, layoutAreaSearchDepth());
        Runtime::current().blockFor(kWordLayoutAreaPause);
    }
    // This is a plain function and not a coroutine, so it blocks its thread. Work on the actor
    // waits meanwhile, which is a reason to write only where it is needed.
    if (wrote) Runtime::current().blockFor(kEnhancedInterfaceWritePause);
}

// Copies its arguments into a task on the manager's actor, because the work happens after the
// callback has returned. By then the attachment may have changed, so everything is checked again
// there.
void CompletionAccessibilityMonitor::focusedElementChanged(const AXObserver& observer, const AXUIElement& element,
                                                           const std::string& notification) {
    (void)Task<void>::spawn(
        CompletionManagerActor::shared(), [weak = weak_from_this(), observer, element, notification]() -> Task<void> {
            // When the window changes, the focus inside the new one may not be set yet, so it is
            // read only after a short wait.
            if (notification == kFocusedWindowChanged) {
                try {
                    co_await sleepFor(kFocusedWindowSettleTime);
                } catch (const CancellationError&) {
                    co_return;
                }
            }
            const std::shared_ptr<CompletionAccessibilityMonitor> monitor = weak.lock();
            if (!monitor) co_return;
            pid_t pid = 0;
            if (AXUIElementGetPid(element, pid) != kAXErrorSuccess || pid == 0) co_return;
            // The process identifier alone is not enough. After a switch from 501 to 620 and back,
            // a late notification from the first attachment still matches 501, but its observer is
            // no longer the stored one.
            const bool current = monitor->state_.withLock([&](const State& s) {
                const std::optional<AXObserver>& held = s.applicationObserverForFocusedUIElement.value();
                return held && *held == observer && s.pidOfCurrentlyObservedApplication == pid;
            });
            if (!current) co_return;

            // The focus is read afresh instead of being taken from the notification, because it
            // may have moved on during the hop or the wait.
            const std::optional<AXUIElement> focused = focusedElementOf(AXUIElementCreateApplication(pid));
            if (notification == kFocusedUIElementChanged && focused) {
                const std::shared_ptr<MonitoredCompletionManager> manager = monitor->completionManager();
                const std::optional<AXUIElement> observed =
                    manager ? focus_tracking::observedElement(*manager) : std::nullopt;
                // The session already observes this element, so evaluating it again would only
                // disturb it. A changed window does not take this shortcut.
                if (observed && CFEqual(*observed, *focused)) {
                    focus_tracking::trace();
                    co_return;
                }
            }
            focus_tracking::captureLine(AccessibilityConstants::kFocusCaptureFocusChangeFormat,
                                        focus_tracking::bundleIdentifier(pid), pid,
                                        focused ? role(*focused) : std::nullopt);
            monitor->reevaluateFocusedElement(pid);
        });
}

// Splits on whether there is a field at hand. With one, only a change from on to off matters: off
// to off and on to on return early. Without one, the change may have turned completions on, so the
// frontmost application is attached or polled.
void CompletionAccessibilityMonitor::overridesDidChange(const AppOverridesByKey& before,
                                                        const AppOverridesByKey& after) {
    const std::shared_ptr<MonitoredCompletionManager> manager = completionManager();
    if (!manager || !manager->active || isSuspended()) return;

    // The session's field comes before the waiting one. Its own process and page decide which
    // overrides apply, whatever is in front at the moment.
    std::optional<AXUIElement> field = focus_tracking::observedElement(*manager);
    if (!field) field = currentlyObservedTextFieldForStarting();
    if (field) {
        pid_t pid = 0;
        if (AXUIElementGetPid(*field, pid) != kAXErrorSuccess || pid == 0) return;
        const std::optional<std::string> bundleIdentifier = focus_tracking::bundleIdentifier(pid);
        const std::optional<std::string> host = focus_tracking::normalizedHostOf(focus_tracking::pageHost(*field));
        // Only a change that turns them off here counts: a session the person forced where they
        // were off already stays.
        if (overridesTurnCompletionsOff(bundleIdentifier, host, before) ||
            !overridesTurnCompletionsOff(bundleIdentifier, host, after))
            return;
        focus_tracking::trace();
        // An activation under way would hand the field over afterwards.
        std::optional<TaskHandle<void>> activation =
            state_.withLock([](State& s) { return std::exchange(s.activationTask, std::nullopt); });
        if (activation) activation->cancel();
        stopObservingTextFieldForStarting();
        return;
    }

    // An application left unattached because completions were off there when it came to the
    // front is attached now, as its activation would have; else the focused field is looked at
    // as the poll would.
    const std::shared_ptr<NSRunningApplication> front = NSWorkspace::shared().frontmostApplication();
    // Without an activation observer, as in polling-only mode, nothing is attached and the change
    // is left to the poll.
    if (front && hasActivationObserver()) {
        const std::int32_t pid = front->processIdentifier();
        // An application younger than the settle time is not attached early, because the task its
        // activation started does that once the wait is over.
        const bool settled =
            front->launchDate().timeIntervalSince1970 + std::chrono::duration<double>(kLaunchSettleTime).count() <=
            Runtime::current().secondsSince1970();
        // An application that is already attached needs no second attach, and one whose polling is
        // paused is not attached from here. Both go on to the poll, which respects the pause.
        if (settled && pidOfCurrentlyObservedApplication() != pid && pollingTemporarilySuspendedForPID() != pid) {
            attachToApplication(pid);
            return;
        }
    }
    // A field that was turned down before the change sends no new notification, so it is judged
    // again at once instead of at the next interval.
    pollFocusedElement();
}

}  // namespace quillet
