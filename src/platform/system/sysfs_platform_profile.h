// SysfsPlatformProfile: whether the machine runs in its low-power mode, from the firmware's
// platform profile under /sys/firmware/acpi (or another folder of the same form, for tests).
#pragma once

#include <filesystem>

namespace quillet {

class SysfsPlatformProfile {
public:
    static constexpr const char* kMachineRoot = "/sys/firmware/acpi";

    // True when "platform_profile" reads "low-power"; false for any other profile and when the
    // file is missing or unreadable (machines without the firmware interface).
    static bool isLowPower(const std::filesystem::path& root);
};

}  // namespace quillet
