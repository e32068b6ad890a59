/*
 * Keeps the simulated battery and mains state behind a mutex and answers power queries from it in
 * the form IOKit callers expect. Edits that alter the answer go through `change`, which then fires
 * the registered run-loop sources so that listeners read again.
 */
#include "platform/sim/sim_power_sources.h"

#include <stdexcept>
#include <utility>

namespace quillet::sim {

// The lock is released before notifying, so a listener may call `copyPowerSourcesInfo` straight
// away. An edit that throws skips the notification; one that changes nothing still sends it.
template <class F>
void SimPowerSources::change(F&& edit) {
    {
        std::lock_guard lock(mutex_);
        std::forward<F>(edit)(state_);
    }
    notifier_.notify();
}

void SimPowerSources::setOnBattery(bool onBattery) {
    change([&](State& s) {
        // Thrown before anything is written, so the state stays as it was.
        if (onBattery && !s.battery) throw std::logic_error("a machine without a battery cannot run on one");
        s.onBattery = onBattery;
        if (onBattery && s.battery) s.battery->isCharging = false;
    });
}

void SimPowerSources::setBattery(Battery battery) {
    change([&](State& s) { s.battery = battery; });
}

void SimPowerSources::removeBattery() {
    change([](State& s) {
        // Clears `onBattery` too, since a machine without a battery has to be on mains.
        s.battery.reset();
        s.onBattery = false;
    });
}

void SimPowerSources::setInformationUnavailable(bool unavailable) {
    change([&](State& s) { s.unavailable = unavailable; });
}

// Bypasses `change`: this affects later registrations only, so listeners have nothing to read
// again.
void SimPowerSources::refuseNotifications(bool refuse) {
    std::lock_guard lock(mutex_);
    state_.refuseNotifications = refuse;
}

void SimPowerSources::notify() { notifier_.notify(); }

bool SimPowerSources::isOnBattery() const {
    std::lock_guard lock(mutex_);
    return state_.onBattery;
}

bool SimPowerSources::hasNotificationSources() { return notifier_.hasSources(); }

std::optional<PowerSourcesInfo> SimPowerSources::copyPowerSourcesInfo() {
    std::lock_guard lock(mutex_);
    // `nullopt` means the query failed; a machine without a battery instead gives mains power and
    // an empty source list.
    if (state_.unavailable) return std::nullopt;
    PowerSourcesInfo info;
    info.providingType = state_.onBattery ? kIOPMBatteryPowerKey : kIOPMACPowerKey;
    if (state_.battery) {
        PropertyList::Dictionary d;
        d[kIOPSNameKey] = "InternalBattery-0";
        d[kIOPSTypeKey] = kIOPSInternalBatteryType;
        d[kIOPSIsPresentKey] = true;
        d[kIOPSPowerSourceStateKey] = state_.onBattery ? kIOPSBatteryPowerValue : kIOPSACPowerValue;
        d[kIOPSCurrentCapacityKey] = state_.battery->currentCapacity;
        // A maximum of 100 makes the current capacity a percentage.
        d[kIOPSMaxCapacityKey] = std::int64_t{100};
        d[kIOPSIsChargingKey] = state_.battery->isCharging;
        info.sources.push_back(std::move(d));
    }
    return info;
}

bool SimPowerSources::addNotificationSource(const CFRunLoopSourceRef& source, PowerSourceNotifier::Fire fire) {
    {
        std::lock_guard lock(mutex_);
        if (state_.refuseNotifications) return false;
    }
    notifier_.add(source, std::move(fire));
    return true;
}

}  // namespace quillet::sim
