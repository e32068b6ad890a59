/*
 * Keeps a locked on-battery flag current and turns a change of that flag, or of a battery setting,
 * into a job on the main queue that compares the present state with what was last applied. start()
 * takes a baseline and registers for both kinds of notice; both end in scheduleReevaluation(), and
 * reevaluate() then resets the completion manager or suspends or restarts its monitoring. The
 * query methods work out their answer on each call from the flag, the settings and the current
 * hooks, so a changed setting shows at once.
 */
#include "preferences/system/battery_power_manager.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "foundation/while_alive.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/power_sources.h"
#include "preferences/preference_keys.h"

namespace quillet {

const BatteryPowerManager::Settings& BatteryPowerManager::Settings::shared() {
    static const Settings settings{
        PreferenceObserver<bool>::makeBoolObserver(PreferenceKeys::batteryDisableAutoActivation, false),
        OptionalPreferenceObserver<std::string>::makeStringObserver(PreferenceKeys::batteryModel),
        PreferenceObserver<bool>::makeBoolObserver(PreferenceKeys::batteryShorterCompletions, false),
    };
    return settings;
}

const std::shared_ptr<BatteryPowerManager>& BatteryPowerManager::shared() {
    static const std::shared_ptr<BatteryPowerManager> manager = create();
    return manager;
}

BatteryPowerManager::Hooks BatteryPowerManager::installHooks(Hooks hooks) {
    // A caller that already took the old set through hooks() holds its own reference, so the swap
    // cannot destroy functions it is still calling.
    auto previous = shared()->hooks_.exchange(std::make_shared<const Hooks>(std::move(hooks)));
    return previous ? *previous : Hooks{};
}

std::shared_ptr<BatteryPowerManager> BatteryPowerManager::create(Hooks hooks, Settings settings) {
    // Shared ownership is required: start() and scheduleReevaluation() take weak and shared
    // pointers to the manager from itself.
    return std::make_shared<BatteryPowerManager>(Private{}, std::move(hooks), std::move(settings));
}

BatteryPowerManager::BatteryPowerManager(Private, Hooks hooks, Settings settings)
    : lockedOnBattery_(isOnBatteryPower()),
      settings_(std::move(settings)),
      hooks_(std::make_shared<const Hooks>(std::move(hooks))) {}

bool BatteryPowerManager::isOnBatteryPower() {
    const auto info = IOPSCopyPowerSourcesInfo();
    if (!info) return false;
    const auto type = IOPSGetProvidingPowerSourceType(info);
    return type == kIOPMBatteryPowerKey;
}

void BatteryPowerManager::start() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (hasStarted_) return;
    hasStarted_ = true;
    // Read again because the source may have changed since construction or a stop(), and before
    // the next line, which combines this flag with the setting.
    lockedOnBattery_.exchange(isOnBatteryPower());
    // The baseline: reevaluate() acts only on a difference from it, so automatic activation that
    // is already off at the start suspends nothing.
    lastAutoActivationDisabled_ = isAutoActivationDisabled();

    // The context is weak: a notice that arrives after the manager is gone does nothing.
    runLoopSource_ = IOPSNotificationCreateRunLoopSource(&BatteryPowerManager::powerSourceChanged,
                                                         std::weak_ptr<void>(weak_from_this()));
    // Without a source the flag stays as read above, while the settings are still observed.
    if (runLoopSource_) CFRunLoopAddSource(CFRunLoopGetMain(), runLoopSource_, kCFRunLoopDefaultMode);

    // Each closure runs on the thread that changed the setting, and only asks the main
    // thread for a re-evaluation.
    const auto changed =
        whileAlive(weak_from_this(), [](BatteryPowerManager& self, const auto&) { self.scheduleReevaluation(); });
    observerTokens_.push_back(settings_.disableAutoActivation->addObserver(changed));
    observerTokens_.push_back(settings_.batteryModel->addObserver(changed));
    observerTokens_.push_back(settings_.shorterCompletions->addObserver(changed));
}

void BatteryPowerManager::stop() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!hasStarted_) return;
    hasStarted_ = false;
    observerTokens_.clear();
    if (runLoopSource_) {
        CFRunLoopRemoveSource(CFRunLoopGetMain(), runLoopSource_, kCFRunLoopDefaultMode);
        CFRunLoopSourceInvalidate(runLoopSource_);
        // Left empty so that a later start() creates and adds a new source.
        runLoopSource_.reset();
    }
}

bool BatteryPowerManager::isAutoActivationDisabled() const {
    return isOnBattery() && settings_.disableAutoActivation->value();
}

std::int64_t BatteryPowerManager::clampedValue(std::int64_t v, bool onBattery, bool shorterCompletions) {
    if (!onBattery || !shorterCompletions) return v;
    // From the top down to the rung above the foot; the foot, 2, is the fallback.
    for (auto it = std::rbegin(kCompletionLengthLadder); it != std::prev(std::rend(kCompletionLengthLadder)); ++it) {
        // The comparison is strict, so a length on a rung drops to the one below before the cap
        // applies: 5 gives 4, 7 also gives 4, and 16 finds 15, which the cap brings to 4.
        if (*it < v) return std::min(*it, kBatteryCompletionLengthCap);
    }
    // Reached for v up to 4, as 4 is not below itself: 3 and 4 give 2, while 1 and 0 stay as they
    // are.
    return std::min(kCompletionLengthLadder[0], v);
}

std::int64_t BatteryPowerManager::batteryClampedValue() const {
    const auto hooks = this->hooks();
    const std::int64_t v = hooks->maxCompletionLength ? hooks->maxCompletionLength() : kDefaultMaxCompletionLength;
    if (!isOnBattery()) return v;
    return clampedValue(v, true, settings_.shorterCompletions->value());
}

std::optional<std::string> BatteryPowerManager::batteryModelOverride() const {
    if (!isOnBattery()) return std::nullopt;
    return settings_.batteryModel->value();
}

void BatteryPowerManager::powerSourceChanged(const std::shared_ptr<void>& context) {
    if (!context) return;
    // The cast must name the very type that start() converted to void.
    static_cast<BatteryPowerManager*>(context.get())->handlePowerSourceChange();
}

void BatteryPowerManager::handlePowerSourceChange() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const bool now = isOnBatteryPower();
    // Stored before the announcement, so a subscriber that asks isOnBattery() in response gets the
    // new state.
    const bool old = lockedOnBattery_.exchange(now);
    if (old == now) return;
    objectWillChange().send();
    scheduleReevaluation();
}

void BatteryPowerManager::scheduleReevaluation() {
    // The job owns the manager until it has run.
    mainQueue().enqueue([self = shared_from_this()] { self->reevaluate(); });
}

void BatteryPowerManager::reevaluate() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto hooks = this->hooks();
    if (hooks->selectedModel) {
        const ModelChoice modelInfo = hooks->selectedModel();
        const std::int64_t length = batteryClampedValue();
        const auto lastName = hooks->lastInstantiatedModelName ? hooks->lastInstantiatedModelName() : std::nullopt;
        const auto lastLength =
            hooks->lastInstantiatedCompletionLength ? hooks->lastInstantiatedCompletionLength() : std::nullopt;
        // An empty optional differs from every value, so an unrecorded name or length counts as a
        // difference.
        const bool differs = lastName != modelInfo.key || lastLength != length;
        if (differs && modelInfo.isDownloaded && hooks->resetCompletionManager) hooks->resetCompletionManager();
    }

    const bool disabledNow = isAutoActivationDisabled();
    if (disabledNow != lastAutoActivationDisabled_) {
        const bool suspend = disabledNow;
        // Queued behind this job, after any reset above, with the direction fixed now.
        mainQueue().enqueue([hooks, suspend] {
            if (!hooks->withCompletionManager) return;
            hooks->withCompletionManager([suspend](const CompletionManagerCalls& manager) {
                if (suspend) {
                    // Completions the user forced on keep running on battery; an unset function
                    // counts as not forced.
                    const bool forced =
                        manager.userForceActivatedCompletions && manager.userForceActivatedCompletions();
                    if (!forced && manager.suspendMonitoringForBattery) manager.suspendMonitoringForBattery();
                } else if (manager.restartMonitoringFrontmostApplication) {
                    manager.restartMonitoringFrontmostApplication();
                }
            });
        });
    }
    // Recorded even when forcing prevented the suspension, so it is not tried again until the flag
    // flips.
    lastAutoActivationDisabled_ = disabledNow;
}

}  // namespace quillet
