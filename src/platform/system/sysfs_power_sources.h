// SysfsPowerSources: the power sources of a Linux machine, read from /sys/class/power_supply
// (or another folder of the same form, for tests). Changes are found by reading again every
// five seconds on a main-queue timer, which runs while a notification source is live.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/concurrency/clock.h"
#include "platform/system/power_sources.h"

namespace quillet {

class Timer;

class SysfsPowerSources final : public PowerSourcesBackend, public std::enable_shared_from_this<SysfsPowerSources> {
public:
    static constexpr Duration kPollInterval = std::chrono::seconds(5);

    // The machine's own folder.
    static std::shared_ptr<SysfsPowerSources> machine();

    explicit SysfsPowerSources(std::filesystem::path root);
    ~SysfsPowerSources() override;
    SysfsPowerSources(const SysfsPowerSources&) = delete;
    SysfsPowerSources& operator=(const SysfsPowerSources&) = delete;

    // What the folder says now. Every supply is a sub-folder with a "type" file:
    //  - "Mains" or "USB…" supplies whose "online" reads 1 (or cannot be read) mean external
    //    power;
    //  - batteries count when "present" does not read 0 and "scope" is not "Device" (a
    //    mouse's or a keyboard's battery); only "Discharging" means running on one;
    //  - UPSes run on their battery when "online" reads 0 or "status" reads "Discharging".
    // The providing type: "AC Power" when an external supply is online; else "Battery Power"
    // when a battery discharges; else "UPS Power" when a UPS does; else "AC Power" when any
    // supply is there (a battery that charges, is full or reads something odd); none without
    // supplies. A folder that cannot be read gives none.
    static std::optional<PowerSourcesInfo> read(const std::filesystem::path& root);

    std::optional<PowerSourcesInfo> copyPowerSourcesInfo() override;
    bool addNotificationSource(const CFRunLoopSourceRef& source, PowerSourceNotifier::Fire fire) override;

private:
    void poll();

    const std::filesystem::path root_;
    PowerSourceNotifier notifier_;
    std::mutex mutex_;
    std::shared_ptr<Timer> timer_;
    std::optional<PowerSourcesInfo> last_;
};

}  // namespace quillet
