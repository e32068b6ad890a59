/*
 * Turns the power-supply folder into a PowerSourcesInfo and tells listeners when it changes. Each
 * read lists the sub-folders, tells external supplies, batteries and UPSes apart by their type
 * attribute, and derives the providing type from flags gathered on the way. The first notification
 * source takes a baseline reading and starts a timer; each tick reads again, compares with the
 * last reading and notifies on a difference, and stops the timer once no source is live. mutex_
 * guards the timer and the last reading, while folder reads and notifications happen outside it.
 */
#include "platform/system/sysfs_power_sources.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/while_alive.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/timer.h"

namespace quillet {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute without its line end; none when it cannot be read.
std::optional<std::string> attribute(const fs::path& supply, const char* name) {
    std::ifstream in(supply / name);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

std::optional<std::int64_t> number(const fs::path& supply, const char* name) {
    const auto text = attribute(supply, name);
    if (!text || text->empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const long long value = std::stoll(*text, &used);
        // stoll stops at the first character it cannot use: "85%" uses 2 of 3 characters and is
        // refused. Text without digits or out of range throws and ends as none as well.
        if (used != text->size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Percent of a full charge: "capacity", else the energy or charge counters.
std::optional<std::int64_t> capacityPercent(const fs::path& supply) {
    // An out-of-range percentage is treated like a missing one and falls through to the counters.
    if (auto percent = number(supply, "capacity"); percent && *percent >= 0 && *percent <= 100) return percent;
    for (const auto& [now, full] : {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
        const auto n = number(supply, now);
        const auto f = number(supply, full);
        // Adding half of the divisor rounds to the nearest percent: 2 of 3 gives (200 + 1) / 3 =
        // 67. A counter above its full value, such as 52 of 50, gives 104 and is cut to 100.
        if (n && f && *f > 0 && *n >= 0) return std::min<std::int64_t>(100, (*n * 100 + *f / 2) / *f);
    }
    return std::nullopt;
}

bool isExternalType(const std::string& type) { return type == "Mains" || type.starts_with("USB"); }

PropertyList::Dictionary description(const std::string& name, const char* type, bool discharging,
                                     const std::optional<std::string>& status, std::optional<std::int64_t> capacity) {
    PropertyList::Dictionary d;
    d[kIOPSNameKey] = name;
    d[kIOPSTypeKey] = type;
    d[kIOPSIsPresentKey] = true;
    d[kIOPSPowerSourceStateKey] = discharging ? kIOPSBatteryPowerValue : kIOPSACPowerValue;
    d[kIOPSIsChargingKey] = status == "Charging";
    // The capacity is already a percentage, so the maximum is fixed at 100; without a percentage
    // both keys are left out.
    if (capacity) {
        d[kIOPSCurrentCapacityKey] = *capacity;
        d[kIOPSMaxCapacityKey] = std::int64_t{100};
    }
    return d;
}

}  // namespace

std::shared_ptr<SysfsPowerSources> SysfsPowerSources::machine() {
    static const auto backend = std::make_shared<SysfsPowerSources>("/sys/class/power_supply");
    return backend;
}

SysfsPowerSources::SysfsPowerSources(std::filesystem::path root) : root_(std::move(root)) {}

SysfsPowerSources::~SysfsPowerSources() {
    if (timer_) timer_->invalidate();
}

std::optional<PowerSourcesInfo> SysfsPowerSources::read(const std::filesystem::path& root) {
    std::error_code error;
    fs::directory_iterator it(root, error);
    if (error) return std::nullopt;
    std::vector<fs::path> supplies;
    for (const auto& entry : it) supplies.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the sources in a steady order, so that poll
    // does not see a change where only the listing order differs.
    std::sort(supplies.begin(), supplies.end());

    PowerSourcesInfo info;
    bool anySupply = false;
    bool external = false;
    bool batteryDischarging = false;
    bool upsDischarging = false;
    for (const fs::path& supply : supplies) {
        const auto type = attribute(supply, "type");
        if (!type) continue;
        const std::string name = supply.filename().string();
        if (isExternalType(*type)) {
            anySupply = true;
            // Only a clear 0 says the adapter is unplugged.
            if (attribute(supply, "online") != "0") external = true;
        } else if (*type == "Battery") {
            // An attribute that cannot be read compares unequal to any text, so a battery without
            // "present" or "scope" still counts.
            if (attribute(supply, "present") == "0" || attribute(supply, "scope") == "Device") continue;
            anySupply = true;
            const auto status = attribute(supply, "status");
            const bool discharging = status == "Discharging";
            batteryDischarging = batteryDischarging || discharging;
            info.sources.push_back(
                description(name, kIOPSInternalBatteryType, discharging, status, capacityPercent(supply)));
        } else if (*type == "UPS") {
            if (attribute(supply, "present") == "0") continue;
            anySupply = true;
            const auto status = attribute(supply, "status");
            const bool discharging = attribute(supply, "online") == "0" || status == "Discharging";
            upsDischarging = upsDischarging || discharging;
            info.sources.push_back(description(name, kIOPSUPSType, discharging, status, capacityPercent(supply)));
        }
    }
    if (external) {
        info.providingType = kIOPMACPowerKey;
    } else if (batteryDischarging) {
        info.providingType = kIOPMBatteryPowerKey;
    } else if (upsDischarging) {
        info.providingType = kIOPMUPSPowerKey;
    } else if (anySupply) {
        info.providingType = kIOPMACPowerKey;
    }
    return info;
}

std::optional<PowerSourcesInfo> SysfsPowerSources::copyPowerSourcesInfo() { return read(root_); }

bool SysfsPowerSources::addNotificationSource(const CFRunLoopSourceRef& source, PowerSourceNotifier::Fire fire) {
    if (!notifier_.add(source, std::move(fire))) return true;
    // The first live source: the timer starts (again) on the runtime that runs now.
    auto reading = read(root_);
    std::lock_guard lock(mutex_);
    // A timer from earlier may still be running if poll has not yet noticed that its sources went
    // away.
    if (timer_) timer_->invalidate();
    last_ = std::move(reading);
    // The callback holds only a weak reference, so the timer does not keep this object alive;
    // weak_from_this needs the object to be owned by a shared_ptr.
    timer_ = Timer::scheduled(mainQueue(), kPollInterval, true,
                              whileAlive(weak_from_this(), [](SysfsPowerSources& self, Timer&) { self.poll(); }));
    return true;
}

void SysfsPowerSources::poll() {
    auto reading = read(root_);
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = reading != last_;
        last_ = std::move(reading);
    }
    // mutex_ is free here, so a callback that leads back into addNotificationSource can take it.
    const bool live = changed ? notifier_.notify() : notifier_.hasSources();
    if (live) return;
    std::lock_guard lock(mutex_);
    // A source added meanwhile keeps the timer.
    if (notifier_.hasSources()) return;
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace quillet
