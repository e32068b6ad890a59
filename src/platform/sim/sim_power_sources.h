// SimPowerSources: the simulated machine's power: an internal battery (or none, a desktop)
// and whether the adapter is plugged in. It starts as a laptop on its adapter with a full
// battery. Every change signals the notification sources, whose jobs run on the next turns
// of the main run loop.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/system/power_sources.h"

namespace quillet::sim {

class SimPowerSources final : public PowerSourcesBackend {
public:
    struct Battery {
        std::int64_t currentCapacity = 100;  // percent
        bool isCharging = false;
    };

    // Unplugs (true) or plugs in the adapter. Throws std::logic_error on a machine without a
    // battery, which cannot run on one.
    void setOnBattery(bool onBattery);
    // The battery's charge and whether it charges, without a change of the power source.
    void setBattery(Battery battery);
    // None: a machine without a battery, on external power.
    void removeBattery();
    // No power-source information at all (IOPSCopyPowerSourcesInfo gives none).
    void setInformationUnavailable(bool unavailable);
    // IOPSNotificationCreateRunLoopSource gives none from now on.
    void refuseNotifications(bool refuse);
    // Signals the sources without changing anything.
    void notify();

    bool isOnBattery() const;
    // Live notification sources.
    bool hasNotificationSources();

    std::optional<PowerSourcesInfo> copyPowerSourcesInfo() override;
    bool addNotificationSource(const CFRunLoopSourceRef& source, PowerSourceNotifier::Fire fire) override;

private:
    struct State {
        std::optional<Battery> battery = Battery{};
        bool onBattery = false;
        bool unavailable = false;
        bool refuseNotifications = false;
    };
    template <class F>
    void change(F&& edit);

    mutable std::mutex mutex_;
    State state_;
    PowerSourceNotifier notifier_;
};

}  // namespace quillet::sim
