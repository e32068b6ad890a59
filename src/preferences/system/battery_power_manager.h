// BatteryPowerManager: follows whether the machine runs on its battery and, while it does,
// applies three settings of its own: no automatic activation, shorter completions, another
// model. It evaluates again when the power source changes between battery and external power
// and when one of those settings changes, and its objectWillChange announces a change of power
// source (the battery settings pane redraws on it).
//
// The model repository, the completion manager and the maximum completion length lie above
// this folder, so the manager reaches them through Hooks, which start-up fills from their
// owners and tests fake. An unset hook changes no model, suspends nothing, and gives a maximum
// length of 4.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/locked.h"
#include "platform/concurrency/run_loop.h"
#include "platform/swiftui/observable_object.h"
#include "preferences/optional_preference_observer.h"
#include "preferences/preference_observer.h"
#include "preferences/preference_observer_token.h"

namespace quillet {

class BatteryPowerManager final : public ObservableObject, public std::enable_shared_from_this<BatteryPowerManager> {
    struct Private {};

public:
    // The completion-length ladder, and the most a length may be on battery.
    static constexpr std::int64_t kCompletionLengthLadder[] = {2, 4, 7, 10, 15};
    static constexpr std::int64_t kBatteryCompletionLengthCap = 4;
    static constexpr std::int64_t kDefaultMaxCompletionLength = 4;

    // The model the repository would run now.
    struct ModelChoice {
        std::string key;
        bool isDownloaded = false;
    };

    // What the manager asks of one completion manager, on CompletionManagerActor.
    struct CompletionManagerCalls {
        std::function<bool()> userForceActivatedCompletions;
        // Suspends the manager's focus tracking with the reason battery.
        std::function<void()> suspendMonitoringForBattery;
        std::function<void()> restartMonitoringFrontmostApplication;
    };

    struct Hooks {
        // The model repository; main thread.
        std::function<ModelChoice()> selectedModel;
        std::function<std::optional<std::string>()> lastInstantiatedModelName;
        std::function<std::optional<std::int64_t>()> lastInstantiatedCompletionLength;
        std::function<void()> resetCompletionManager;
        // Called on the main thread: takes the repository's current completion manager and,
        // when there is one, hops to CompletionManagerActor and runs `body` there with its
        // calls. Nothing happens without a manager.
        std::function<void(std::function<void(const CompletionManagerCalls&)> body)> withCompletionManager;
        // The maximum completion length setting; any thread.
        std::function<std::int64_t()> maxCompletionLength;
    };

    // The three battery settings, each an observer of its own key.
    struct Settings {
        std::shared_ptr<PreferenceObserver<bool>> disableAutoActivation;
        std::shared_ptr<OptionalPreferenceObserver<std::string>> batteryModel;  // a model key
        std::shared_ptr<PreferenceObserver<bool>> shorterCompletions;

        // Over the shared store, made on first use (disableAutoActivation and
        // shorterCompletions default to false, no battery model).
        static const Settings& shared();
    };

    // The process's manager, made on first use over the shared settings, without hooks.
    static const std::shared_ptr<BatteryPowerManager>& shared();
    // Replaces the shared manager's hooks and returns those it had.
    static Hooks installHooks(Hooks hooks);

    // A manager of its own (tests); its on-battery state is read now.
    static std::shared_ptr<BatteryPowerManager> create(Hooks hooks = {}, Settings settings = Settings::shared());
    BatteryPowerManager(Private, Hooks hooks, Settings settings);
    BatteryPowerManager(const BatteryPowerManager&) = delete;
    BatteryPowerManager& operator=(const BatteryPowerManager&) = delete;

    // Starts following the power source and the settings; main thread. Later calls do
    // nothing until stop(). It evaluates nothing itself.
    void start();
    // Stops following them (the run-loop source is invalidated, the setting closures
    // dropped), so that a start over another platform (a later Application of a test
    // process) begins afresh. Main thread.
    void stop();
    bool hasStarted() const { return hasStarted_; }

    // Any thread.
    bool isOnBattery() const { return lockedOnBattery_.value(); }
    bool isAutoActivationDisabled() const;
    // The completion length to use now.
    std::int64_t batteryClampedValue() const;
    // The key of the model to use instead of the selected one; none off battery or without
    // a battery model.
    std::optional<std::string> batteryModelOverride() const;

    // The rule of batteryClampedValue: v off battery or without shorter completions;
    // otherwise the first ladder value below v, from the top, capped at 4, else min(2, v).
    static std::int64_t clampedValue(std::int64_t maxCompletionLength, bool onBattery, bool shorterCompletions);

    // Asks the power sources directly: whether the providing source is the battery. No
    // information, or no providing type, counts as external power.
    static bool isOnBatteryPower();

    const Settings& settings() const { return settings_; }

private:
    static void powerSourceChanged(const std::shared_ptr<void>& context);
    void handlePowerSourceChange();
    void scheduleReevaluation();
    void reevaluate();
    std::shared_ptr<const Hooks> hooks() const { return hooks_.value(); }

    Locked<bool> lockedOnBattery_;
    CFRunLoopSourceRef runLoopSource_;
    std::vector<std::shared_ptr<PreferenceObserverToken>> observerTokens_;
    bool hasStarted_ = false;
    bool lastAutoActivationDisabled_ = false;
    const Settings settings_;
    Locked<std::shared_ptr<const Hooks>> hooks_;
};

}  // namespace quillet
