// SysfsThermalZones: the machine's thermal state from the thermal zones of Linux, read from
// /sys/class/thermal (or another folder of the same form, for tests).
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/system/system_backend.h"

namespace quillet {

class SysfsThermalZones {
public:
    static constexpr const char* kMachineRoot = "/sys/class/thermal";
    // A zone this close below a passive trip point is already warm (millidegrees Celsius).
    static constexpr std::int64_t kFairMargin = 5000;

    // Every "thermal_zone*" folder whose "mode" does not read "disabled" and whose "temp"
    // reads a number is weighed against its "trip_point_N_type" / "trip_point_N_temp" pairs,
    // in millidegrees Celsius, reaching a trip point counting as passing it (as the kernel
    // acts): critical at a "critical" or "hot" trip point, serious at a "passive" one, fair
    // within kFairMargin below a passive one, else nominal; "active" (fan) trip points do not
    // count. The machine's state is its most pressed zone's, so a cool zone with a low trip
    // point is not hidden by a hotter one with high trip points. Trip points at or below 0 °C
    // are the drivers' markers of unset ones and are skipped, as are unreadable files and
    // zones; no zones, or none readable, give nominal.
    static ThermalState read(const std::filesystem::path& root);
};

}  // namespace quillet
