// CompletionAccessibilityMonitor: a completion manager's tracking of the focused field. It
// follows the frontmost application (workspace activations and the application's focus
// notifications) and polls the system-wide focus; a field that passes the evaluation waits for
// its first edit, which hands it to the completion manager. It also answers the questions the
// tracking asks about a field: which application rules recognise it, whether it is big enough
// for completions to start by themselves, and its signature.
//
// The state sits in one lock, taken only to read or write it and never held across an
// accessibility call, a hop, a sleep or a callback. Notifications arrive on the main thread and
// only start tasks; polling, attaching and the focus handling run on CompletionManagerActor.
// The operations that reach the completion manager are defined beside the eligibility checks
// (eligibility/), which stand above this folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "accessibility/app_categories.h"
#include "accessibility/sticky_field_signature.h"
#include "foundation/locked.h"
#include "foundation/observer_list.h"
#include "platform/accessibility/ax_observer.h"
#include "platform/accessibility/ax_observer_deferred_release.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/release_deferred_to_main_thread.h"
#include "platform/concurrency/task.h"

namespace quillet {

class AppOverridesStore;
class MonitoredCompletionManager;
struct AppOverrides;
struct NSNotification;

// As storage/overrides/app_overrides.h declares it: this folder stands below the overrides.
using AppOverridesByKey = std::map<std::string, AppOverrides, std::less<>>;

class CompletionAccessibilityMonitor : public std::enable_shared_from_this<CompletionAccessibilityMonitor> {
public:
    enum class MonitoringSuspensionReason { battery };

    struct StickyForceActivatedField {
        AXUIElement element;
        std::optional<StickyFieldSignature> signature;
    };

    // The enhanced interface is asked for by writing this string to the string attribute.
    static constexpr const char kEnhancedInterfaceStringValue[] = "1";
    // After the enhanced-interface writes, and after Word's layout-area search: time for the
    // application to build its accessibility tree.
    static constexpr Duration kEnhancedInterfaceWritePause = std::chrono::milliseconds(10);
    static constexpr Duration kWordLayoutAreaPause = std::chrono::milliseconds(100);
    // An application launched less than this ago is attached only once it has had this long.
    static constexpr Duration kLaunchSettleTime = std::chrono::seconds(3);
    // Mail's window change is handled once the new window's focus has settled.
    static constexpr Duration kFocusedWindowSettleTime = std::chrono::seconds(1);
    // The quiet a waiting field needs after its last notification before it starts.
    static constexpr Duration kWaitingFieldSettleTime = std::chrono::milliseconds(5);
    // The shortest polling interval; shorter settings count as this.
    static constexpr double kMinimumPollingInterval = 0.05;

    CompletionAccessibilityMonitor();
    ~CompletionAccessibilityMonitor();
    CompletionAccessibilityMonitor(const CompletionAccessibilityMonitor&) = delete;
    CompletionAccessibilityMonitor& operator=(const CompletionAccessibilityMonitor&) = delete;

    // The owner; every operation does nothing once it is gone.
    void setCompletionManager(std::weak_ptr<MonitoredCompletionManager> manager);
    std::shared_ptr<MonitoredCompletionManager> completionManager() const;

    // ---- Following applications (eligibility/focused_field_monitor.cpp) ------------------------

    // The overrides observer, restartPolling, then (unless polling alone tracks the focus) the
    // activation observer, registered on the main queue, and an attach to the frontmost
    // application. Waits for the main queue: call it from CompletionManagerActor, never from
    // the main thread.
    void startMonitoring();
    // Starts the polling task afresh from the interval setting; an interval of 0 or less starts
    // none and leaves a running one running.
    void restartPolling();
    // Forgets the attached application and the waiting field and ends the manager's field
    // session.
    void detachFromApplication();
    // Teardown before the monitor goes; calls nothing on the manager.
    void removeObservers();
    // One tick of the polling task, on CompletionManagerActor.
    void pollFocusedElement();

    // Main thread: the workspace's activation, attached after the launch has settled.
    void applicationDidActivate(const NSNotification& notification);
    // Attaches to the application when it is frontmost and completions may run there: its
    // enhanced interface where it needs one, its focus observer, its focused field evaluated.
    void attachToApplication(std::int32_t pid);
    // Main thread, from the application observer: re-evaluates on CompletionManagerActor.
    void focusedElementChanged(const AXObserver& observer, const AXUIElement& element, const std::string& notification);
    // On CompletionManagerActor, after a change of the user's override entries from `before` to
    // `after`. A change that turns completions off for the field in use (the session's, else the
    // waiting one) ends its session and forgets it at once; with no field in use, the focused
    // field is evaluated again, so that one the change lets in starts at its next edit.
    void overridesDidChange(const AppOverridesByKey& before, const AppOverridesByKey& after);

    // ---- Field evaluation (eligibility/field_evaluation.cpp) -----------------------------------

    // Whether the element is an eligible text field; may show or hide the document editor's
    // accessibility prompt (on the main queue).
    bool evaluateFocusedField(const AXUIElement& element, std::int32_t pid);
    // The field waits for its first edit or caret move.
    void startObservingTextFieldForStarting(const AXUIElement& element, std::int32_t pid);
    void stopObservingTextFieldForStarting();
    void reevaluateFocusedElement(std::int32_t pid);

    // ---- Waiting-field trigger and suspension (eligibility/waiting_field_trigger.cpp) ----------

    // Main thread, from the waiting field's observer.
    void handleTextFieldNotification(const AXObserver& observer, const AXUIElement& element,
                                     const std::string& notification);
    // After kWaitingFieldSettleTime of quiet the field's size and text are checked on
    // CompletionManagerActor (one check at a time, a burst of notifications giving one), and
    // a field that passes the thresholds starts; the pending start sits in the manager's
    // currentCompletionTask. A field is checked at most kWaitingFieldChecksPerInput times
    // between two keys or clicks of the person's: one that changes by itself (whenever it is
    // read, say) is left alone until the next.
    void scheduleWaitingFieldActivation(const AXObserver& observer, const AXUIElement& element);
    static constexpr int kWaitingFieldChecksPerInput = 2;

    // Adds the reason and detaches; with notifications, polling stops too.
    void suspend(MonitoringSuspensionReason reason);
    // Removes the reason; the last one gone, polling and the attach to the frontmost
    // application come back.
    void resume(MonitoringSuspensionReason reason);
    // Completions pause in the application that has the field until another one has the focus.
    void suspendForCurrentApplication();
    // The start of a field's suspension: the activation task is cancelled and dropped, and a
    // suspension until the next application switch is lifted.
    void cancelActivationAndLiftApplicationSuspension();

    // ---- Forced activation and sticky fields ----------------------------------------------------

    // On CompletionManagerActor (eligibility/forced_activation.cpp). With an active manager, and
    // for an automatic caller not while on battery with completions off there: finds the focused
    // field's application (else the frontmost one), registers a field the person forced as
    // sticky, marks the manager completing, warms the model's tokenizer, takes the clipboard
    // context, cancels the previous activation task and starts the next one
    // (eligibility/activation_task.h), which hands the field to the manager. Each activation
    // that gets this far goes to the installed ForcedActivationLog, when there is one.
    void forceActivateInCurrentField(bool userForceActivated);
    // The most sticky fields kept; the oldest go first.
    static constexpr std::size_t kMaximumStickyFields = 32;
    // Remembers a text field the person forced completions in although the evaluation rejects
    // it (eligibility/forced_activation.cpp): not inside a code editor's editing region, once
    // per element and per signature. Runs the full evaluation, with its effects.
    void registerStickyField(const std::optional<AXUIElement>& element,
                             const std::optional<std::string>& bundleIdentifier, std::int32_t pid);
    // The element, or (with a bundle identifier) its signature, matches a remembered field.
    bool isStickyField(const AXUIElement& element, std::optional<std::string_view> bundleIdentifier) const;

    struct ForcedActivation {
        Clock::time_point at;
        bool userForceActivated;
        std::int32_t pid = 0;
    };
    // The activations of every monitor, in order, while a test has one installed; the product
    // installs none, so nothing is kept.
    class ForcedActivationLog {
    public:
        void record(const ForcedActivation& activation) {
            activations_.withLock([&](auto& all) { all.push_back(activation); });
        }
        std::vector<ForcedActivation> activations() const { return activations_.value(); }

    private:
        Locked<std::vector<ForcedActivation>> activations_;
    };
    // Returns the log it replaces, for ScopedInstall.
    static std::shared_ptr<ForcedActivationLog> installForcedActivationLog(std::shared_ptr<ForcedActivationLog> log);

    // ---- Earlier inputs (eligibility/previous_inputs.cpp) --------------------------------------

    // The person's name for the prompt: the full name, with the login name in parentheses when
    // the full name does not contain it; either alone when the other is missing.
    static std::optional<std::string> userFullName();

    // ---- The state, read ----------------------------------------------------------------------

    std::set<MonitoringSuspensionReason> suspensionReasons() const {
        return state_.withLock([](const State& s) { return s.suspensionReasons; });
    }
    bool isSuspended() const {
        return state_.withLock([](const State& s) { return !s.suspensionReasons.empty(); });
    }
    std::optional<std::int32_t> pidOfCurrentlyObservedApplication() const {
        return state_.withLock([](const State& s) { return s.pidOfCurrentlyObservedApplication; });
    }
    std::optional<std::int32_t> pollingTemporarilySuspendedForPID() const {
        return state_.withLock([](const State& s) { return s.pollingTemporarilySuspendedForPID; });
    }
    bool hasPollingTask() const {
        return state_.withLock([](const State& s) { return s.focusedElementPollingTask.has_value(); });
    }
    bool hasActivationObserver() const {
        return state_.withLock([](const State& s) { return s.applicationDidActivateObserver.has_value(); });
    }
    bool hasActivationTask() const {
        return state_.withLock([](const State& s) { return s.activationTask.has_value(); });
    }
    std::optional<AXObserver> applicationObserverForFocusedUIElement() const {
        return state_.withLock([](const State& s) { return s.applicationObserverForFocusedUIElement.value(); });
    }
    std::optional<AXObserver> textFieldObserverForStarting() const {
        return state_.withLock([](const State& s) { return s.textFieldObserverForStarting.value(); });
    }
    std::optional<AXUIElement> currentlyObservedTextFieldForStarting() const {
        return state_.withLock([](const State& s) { return s.currentlyObservedTextFieldForStarting.value(); });
    }
    std::vector<StickyForceActivatedField> stickyForceActivatedFields() const {
        return state_.withLock([](const State& s) { return s.stickyForceActivatedFields; });
    }

    // The callbacks of the two observers: trampolines over the monitor, held weakly.
    static AXObserverCallback applicationObserverCallback();
    static AXObserverCallback textFieldObserverCallback();

    // ---- Field questions (field_rules.cpp) ------------------------------------------------------
    //
    // Every read goes through the element utilities; a failed or mistyped read counts as
    // absent. Every upward walk looks at the element and at most 49 ancestors, and each rule
    // looks up the bundle identifier or host before it reads anything, so an application
    // without a rule costs no read.

    // Page classes that only say what state a field is in, left out of signatures.
    static const StringSet& ignoredStateClasses();

    // The field's page classes without the state classes, else its page identifier (or, when it
    // has none, its accessibility identifier); none when neither gives a discriminator.
    static std::optional<StickyFieldSignature> fieldSignature(const AXUIElement& element,
                                                              std::string_view bundleIdentifier);

    // A field an application or site rule recognises although its role alone might not.
    static bool isRecognizedEditorField(const AXUIElement& element, std::optional<std::string_view> bundleIdentifier,
                                        std::optional<std::string_view> host);
    // A code editor's agent panel: the nearest web area's parent is described "Codex" or
    // "Claude Code" (exactly).
    static bool agentFieldParentWalk(const AXUIElement& element, std::string_view bundleIdentifier);
    // A code editor's field carrying, or inside an element carrying, the editor field's page id.
    static bool editorIdentifierAncestorWalk(const AXUIElement& element, std::string_view bundleIdentifier);
    // None: the application restricts no classes; false: the field carries an allowed class
    // (and sits under an allowed page id where the application asks for one); true otherwise.
    static std::optional<bool> classRestrictionViolated(const AXUIElement& element, std::string_view bundleIdentifier);
    // None: the table has no entry for the application; false: the field's role is allowed.
    static std::optional<bool> roleRestrictionViolated(const AXUIElement& element, std::string_view bundleIdentifier,
                                                       const StringSetMap& table);
    // A code editor's text area with an editor text-area class or inside the text-area container.
    static bool textAreaEditorRule(const AXUIElement& element, std::string_view bundleIdentifier);
    // A code editor's element inside its editing region.
    static bool editorClassAncestorWalk(const AXUIElement& element, std::optional<std::string_view> bundleIdentifier);

    // The field's value when it is a non-empty string, else the non-empty text of the text-marker
    // range that covers it; none otherwise.
    static std::optional<std::string> fieldTextForThresholds(const AXUIElement& element);
    // A line, among the last 5000 UTF-16 units, that starts with blanks, "❯", a space or
    // no-break space, one or two digits, a full stop and a space: a choice menu's selected entry.
    static bool hasNumberedChoiceLine(std::u16string_view text);

    // ---- Size thresholds (eligibility/size_thresholds.cpp) -------------------------------------
    //
    // Defined with the eligibility checks: they read the field context and the overrides, which
    // stand above this folder.

    // Whether completions may start in the field by themselves: a recognised field, a terminal
    // as its mode says, a line ending in an emoji trigger, a long enough text with a space, or a
    // text of a few words in a field big enough (unless the application's overrides ignore the
    // size). The overrides are the shared store's, or the given store's.
    static bool passesSizeThresholds(const AXUIElement& element);
    static bool passesSizeThresholds(const AXUIElement& element, const AppOverridesStore& overridesStore);

private:
    struct State {
        std::weak_ptr<MonitoredCompletionManager> completionManager;
        std::optional<ObserverToken> applicationDidActivateObserver;
        std::shared_ptr<ObserverToken> overridesObserver;
        std::optional<TaskHandle<void>> focusedElementPollingTask;
        std::optional<TaskHandle<void>> activationTask;
        std::optional<std::int32_t> pollingTemporarilySuspendedForPID;
        std::set<MonitoringSuspensionReason> suspensionReasons;
        std::optional<std::int32_t> pidOfCurrentlyObservedApplication;
        // Their hand-off only posts to the main queue, so they are stored into under the lock.
        AXObserverDeferredRelease applicationObserverForFocusedUIElement;
        AXObserverDeferredRelease textFieldObserverForStarting;
        ReleaseDeferredToMainThread<AXUIElement> currentlyObservedTextFieldForStarting;
        // The waiting field's checks since the person's input count last moved.
        std::uint32_t inputCountAtLastCheck = 0;
        int checksSinceInput = 0;
        std::vector<StickyForceActivatedField> stickyForceActivatedFields;
    };

    // Registers the workspace's activation observer; main thread.
    ObserverToken addActivationObserver();
    // Follows the shared override entries: each change reaches overridesDidChange with the
    // entries before and after it.
    void observeOverrides();
    // Turns the enhanced interface on in the application (and its companion), as attach decides.
    void switchOnEnhancedInterface(const AXUIElement& application, const std::string& bundleIdentifier);

    Locked<State> state_;
};

// The operating system's major version, read once, is 14 and the process is the mail
// application.
bool isMailOnMacOS14(std::int32_t processIdentifier);

}  // namespace quillet
