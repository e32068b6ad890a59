// Power sources: the platform's IOKit power-source calls over the installed backend. The real
// backend reads /sys/class/power_supply (sysfs_power_sources.h); tests install a simulated one.
//
//   const auto info = IOPSCopyPowerSourcesInfo();
//   const bool onBattery = info && IOPSGetProvidingPowerSourceType(info) == kIOPMBatteryPowerKey;
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency/run_loop.h"
#include "platform/property_list.h"

namespace quillet {

// The types of the source that provides power now.
inline constexpr char kIOPMACPowerKey[] = "AC Power";
inline constexpr char kIOPMBatteryPowerKey[] = "Battery Power";
inline constexpr char kIOPMUPSPowerKey[] = "UPS Power";

// The keys of a power source's description, and their values.
inline constexpr char kIOPSNameKey[] = "Name";
inline constexpr char kIOPSTypeKey[] = "Type";
inline constexpr char kIOPSIsPresentKey[] = "Is Present";
inline constexpr char kIOPSPowerSourceStateKey[] = "Power Source State";
inline constexpr char kIOPSCurrentCapacityKey[] = "Current Capacity";
inline constexpr char kIOPSMaxCapacityKey[] = "Max Capacity";
inline constexpr char kIOPSIsChargingKey[] = "Is Charging";
inline constexpr char kIOPSInternalBatteryType[] = "InternalBattery";
inline constexpr char kIOPSUPSType[] = "UPS";
inline constexpr char kIOPSACPowerValue[] = "AC Power";
inline constexpr char kIOPSBatteryPowerValue[] = "Battery Power";
inline constexpr char kIOPSOffLineValue[] = "Off Line";

// One reading of every power source: which kind provides power now (none when nothing says),
// and the description of each battery and UPS, in a stable order.
struct PowerSourcesInfo {
    std::optional<std::string> providingType;
    std::vector<PropertyList::Dictionary> sources;

    friend bool operator==(const PowerSourcesInfo&, const PowerSourcesInfo&) = default;
};

using CFPowerSourcesInfoRef = std::shared_ptr<const PowerSourcesInfo>;
// One entry of IOPSCopyPowerSourcesList, valid with the reading it came from.
struct IOPSPowerSourceRef {
    std::size_t index = 0;
};

// None when the machine gives no power-source information.
CFPowerSourcesInfoRef IOPSCopyPowerSourcesInfo();
std::vector<IOPSPowerSourceRef> IOPSCopyPowerSourcesList(const CFPowerSourcesInfoRef& info);
// None for an entry that is not one of the reading's.
std::optional<PropertyList::Dictionary> IOPSGetPowerSourceDescription(const CFPowerSourcesInfoRef& info,
                                                                      IOPSPowerSourceRef source);
// "AC Power", "Battery Power" or "UPS Power"; none when there is no reading or it names none.
std::optional<std::string> IOPSGetProvidingPowerSourceType(const CFPowerSourcesInfoRef& info);

// Called on the main run loop with the context it was registered with.
using IOPowerSourceCallbackType = void (*)(const std::shared_ptr<void>& context);

// A run-loop source whose job calls `callback` after every change of the power-source
// information, once the caller has added it to the main run loop. The context is held weakly:
// once it is gone the callback is not called. None when the backend cannot notify (or no
// callback is given). The source keeps notifying until it is invalidated.
CFRunLoopSourceRef IOPSNotificationCreateRunLoopSource(IOPowerSourceCallbackType callback, std::weak_ptr<void> context);

// The run-loop sources of one backend, signalled together when its information changes.
// Sources that are gone or invalidated are dropped as they are found.
class PowerSourceNotifier {
public:
    using Fire = std::function<void()>;

    // Whether no live source was left before this one (the backend then starts watching).
    bool add(const CFRunLoopSourceRef& source, Fire fire);
    // Signals every live source; whether any was left.
    bool notify();
    bool hasSources();

private:
    struct Entry {
        std::weak_ptr<CFRunLoopSource> source;
        Fire fire;
    };
    void pruneLocked();

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

class PowerSourcesBackend {
public:
    virtual ~PowerSourcesBackend() = default;

    // A fresh reading; none when there is no information at all.
    virtual std::optional<PowerSourcesInfo> copyPowerSourcesInfo() = 0;
    // Has `source` signalled (with `fire` as its job) after each change from now on, until the
    // source is invalidated or gone. False when this backend cannot notify.
    virtual bool addNotificationSource(const CFRunLoopSourceRef& source, PowerSourceNotifier::Fire fire) = 0;

    // The installed backend; the machine's sysfs while nothing else is installed.
    static std::shared_ptr<PowerSourcesBackend> installed();
    // Returns the previous one (none for the machine's); none restores the machine's.
    static std::shared_ptr<PowerSourcesBackend> install(std::shared_ptr<PowerSourcesBackend> backend);
};

}  // namespace quillet
